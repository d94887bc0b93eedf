#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daon::test {

// Writes `content` as the whole file, making missing parent folders first; throws on failure.
void write_file(const std::string& path, std::string_view content);
void append_file(const std::string& path, std::string_view content);
// The whole file; throws when it cannot be read.
std::string read_file(const std::string& path);
// The whole file, or nothing when it is absent or cannot be read.
std::optional<std::string> read_file_if_present(const std::string& path);
// The file's lines without their line feeds; none for an absent file.
std::vector<std::string> read_lines(const std::string& path);
// Whether an entry of any kind is there (a dangling symbolic link counts).
bool exists(const std::string& path);
void make_dirs(const std::string& path);
// The names in a folder, sorted byte-wise; none for a folder that cannot be listed.
std::vector<std::string> list_names(const std::string& folder);

}  // namespace daon::test
