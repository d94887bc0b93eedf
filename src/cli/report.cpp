#include "cli/report.h"

#include <fmt/format.h>

#include "cli/terminal_text.h"
#include "support/json_text.h"

namespace daon::cli {

namespace {

std::string plural(size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

std::string shown_path(std::string_view path, const std::string& folder) {
  return printable(relative_to(path, folder));
}

}  // namespace

void print_plan(std::FILE* out, const std::string& folder,
                const std::vector<engine::ScanTarget>& targets) {
  size_t collisions = 0;
  for (const auto& target : targets) {
    const bool is_folder = target.kind == "directory";
    fmt::print(out, "{}{} → {}{}{}\n", shown_path(target.path, folder), is_folder ? "/" : "",
               printable(target.final_name), is_folder ? "/" : "",
               target.collision ? "  (collision: name taken)" : "");
    if (target.collision) ++collisions;
  }
  if (targets.empty()) {
    fmt::print(out, "nothing to compose in {}\n", printable(folder));
    return;
  }
  fmt::print(out, "{} to compose", plural(targets.size(), "name", "names"));
  if (collisions > 0) fmt::print(out, ", {} with a numbered name", collisions);
  fmt::print(out, "\n");
}

void print_results(std::FILE* out, const std::string& folder,
                   const std::vector<engine::RenameResult>& results, bool dry_run) {
  size_t renamed = 0, collisions = 0, failed = 0;
  for (const auto& result : results) {
    const std::string from = shown_path(result.original_path, folder);
    if (result.status == "failed") {
      ++failed;
      fmt::print(out, "failed     {}: {}\n", from, printable(result.reason.value_or("")));
      continue;
    }
    if (result.status == "collision") ++collisions;
    if (result.status != "dry-run") ++renamed;
    fmt::print(out, "{:<10} {} → {}\n", result.status, from, printable(result.final_name));
  }
  if (results.empty()) {
    fmt::print(out, "nothing to compose in {}\n", printable(folder));
  } else if (dry_run) {
    fmt::print(out, "{} would be composed (dry run, nothing renamed)\n",
               plural(results.size(), "name", "names"));
  } else {
    fmt::print(out, "{} renamed", plural(renamed, "name", "names"));
    if (collisions > 0) fmt::print(out, " ({} to a numbered name)", collisions);
    fmt::print(out, ", {} failed\n", failed);
  }
}

void print_json(std::FILE* out, const Json& value) {
  JsonTextWriter writer(out);
  writer.value(value);
  writer.raw('\n');
  writer.flush();
}

void print_json(std::FILE* out, const std::vector<engine::RenameResult>& results) {
  JsonTextWriter writer(out);
  engine::write_json(writer, results);
  writer.raw('\n');
  writer.flush();
}

}  // namespace daon::cli
