#include "engine/records.h"

#include "support/path_text.h"

namespace daon::engine {

namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(display_path(*text)) : Json(nullptr);
}

}  // namespace

Json to_json(const ScanTarget& target) {
  Json value = Json::object();
  value["kind"] = target.kind;
  value["path"] = display_path(target.path);
  value["parentPath"] = display_path(target.parent_path);
  value["originalName"] = target.original_name;
  value["normalizedName"] = target.normalized_name;
  value["finalName"] = target.final_name;
  value["collision"] = target.collision;
  return value;
}

Json to_json(const RenameResult& result) {
  Json value = Json::object();
  value["status"] = result.status;
  value["kind"] = result.kind;
  value["originalPath"] = display_path(result.original_path);
  value["finalPath"] = optional_text(result.final_path);
  value["originalName"] = result.original_name;
  value["finalName"] = result.final_name;
  value["collision"] = result.collision;
  value["reason"] = optional_text(result.reason);
  return value;
}

Json to_json(const std::vector<ScanTarget>& targets) {
  Json array = Json::array();
  for (const auto& target : targets) array.push_back(to_json(target));
  return array;
}

Json to_json(const std::vector<RenameResult>& results) {
  Json array = Json::array();
  for (const auto& result : results) array.push_back(to_json(result));
  return array;
}

}  // namespace daon::engine
