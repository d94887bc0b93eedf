#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace daon::engine {

struct TransparentStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The names occupied in one folder; membership is byte-for-byte equality.
using TakenNames = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

// Whether a name is taken in one folder, asked one name at a time.
using NameLookup = std::function<bool(std::string_view name)>;

// The plan of one name.
struct NameAnalysis {
  std::string normalized_name;
  bool needs_rename = false;
  std::string final_name;
  bool collision = false;
};

// Names the engine never renames and never descends into (system files, dot-names, "~$" owner
// files and the endings of files still being written).
bool is_temporary_or_ignored_name(std::string_view name);

// The NFC form of a valid UTF-8 name.
std::string to_nfc(std::string_view name);

// Whether a valid UTF-8 name is in NFC already, without building its NFC form.
bool is_nfc(std::string_view name);

// Plans one name against the names already taken in its folder; does not add to `taken`.
NameAnalysis create_rename_plan(std::string_view name, const TakenNames& taken);
// The same plan against names kept elsewhere (a folder listing being walked).
NameAnalysis create_rename_plan_in_listing(std::string_view name, const NameLookup& is_taken);

// `name` when free, else the first free "base_N.ext" variant.
std::string build_collision_safe_name(std::string_view name, const TakenNames& taken);

}  // namespace daon::engine
