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

namespace {

// A path as JSON text: moved when it is valid UTF-8, else in display form.
Json path_text(std::string&& path) {
  if (is_valid_utf8(path)) return Json(std::move(path));
  return Json(display_path(path));
}

}  // namespace

Json to_json(std::vector<ScanTarget>&& targets) {
  Json array = Json::array();
  auto& elements = array.get_ref<Json::array_t&>();
  elements.reserve(targets.size());
  for (auto& target : targets) {
    Json value = Json::object();
    auto& fields = value.get_ref<Json::object_t&>();
    fields.reserve(7);
    fields.emplace_back("kind", std::move(target.kind));
    fields.emplace_back("path", path_text(std::move(target.path)));
    fields.emplace_back("parentPath", path_text(std::move(target.parent_path)));
    fields.emplace_back("originalName", std::move(target.original_name));
    fields.emplace_back("normalizedName", std::move(target.normalized_name));
    fields.emplace_back("finalName", std::move(target.final_name));
    fields.emplace_back("collision", target.collision);
    elements.push_back(std::move(value));
  }
  targets.clear();
  return array;
}

Json to_json(std::vector<RenameResult>&& results) {
  Json array = Json::array();
  auto& elements = array.get_ref<Json::array_t&>();
  elements.reserve(results.size());
  for (auto& result : results) {
    Json value = Json::object();
    auto& fields = value.get_ref<Json::object_t&>();
    fields.reserve(8);
    fields.emplace_back("status", std::move(result.status));
    fields.emplace_back("kind", std::move(result.kind));
    fields.emplace_back("originalPath", path_text(std::move(result.original_path)));
    fields.emplace_back("finalPath", result.final_path ? path_text(std::move(*result.final_path))
                                                       : Json(nullptr));
    fields.emplace_back("originalName", std::move(result.original_name));
    fields.emplace_back("finalName", std::move(result.final_name));
    fields.emplace_back("collision", result.collision);
    fields.emplace_back("reason",
                        result.reason ? path_text(std::move(*result.reason)) : Json(nullptr));
    elements.push_back(std::move(value));
  }
  results.clear();
  return array;
}

Json to_json(const std::vector<RenameResult>& results) {
  Json array = Json::array();
  for (const auto& result : results) array.push_back(to_json(result));
  return array;
}

namespace {

void write_path(JsonTextWriter& out, const std::string& path) {
  if (is_valid_utf8(path)) {
    out.string(path);
  } else {
    out.string(display_path(path));
  }
}

void write_optional_path(JsonTextWriter& out, const std::optional<std::string>& text) {
  if (text) {
    write_path(out, *text);
  } else {
    out.raw("null");
  }
}

}  // namespace

void write_json(JsonTextWriter& out, const RenameResult& result) {
  out.raw(R"({"status":)");
  out.string(result.status);
  out.raw(R"(,"kind":)");
  out.string(result.kind);
  out.raw(R"(,"originalPath":)");
  write_path(out, result.original_path);
  out.raw(R"(,"finalPath":)");
  write_optional_path(out, result.final_path);
  out.raw(R"(,"originalName":)");
  out.string(result.original_name);
  out.raw(R"(,"finalName":)");
  out.string(result.final_name);
  out.raw(result.collision ? R"(,"collision":true,"reason":)" : R"(,"collision":false,"reason":)");
  write_optional_path(out, result.reason);
  out.raw('}');
}

void write_json(JsonTextWriter& out, const std::vector<RenameResult>& results) {
  out.raw('[');
  bool first = true;
  for (const auto& result : results) {
    if (!first) out.raw(',');
    first = false;
    write_json(out, result);
  }
  out.raw(']');
}

}  // namespace daon::engine
