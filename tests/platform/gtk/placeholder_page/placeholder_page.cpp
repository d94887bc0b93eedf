// A stand-in page for trying the desktop shell before the real page assets exist.
#include <array>

#include "ui/assets.h"

namespace daon::ui {

namespace {

constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>다온결</title>
<link rel="stylesheet" href="styles.css"><script src="main.js"></script></head>
<body><h1>다온결</h1><p id="state">loading</p></body></html>
)";
constexpr std::string_view kStyles = "body { font-family: sans-serif; background: #f4f0f3; }\n";
// The script is loaded from the head, before the body is parsed, so it waits for DOMContentLoaded;
// looking up "state" earlier would find nothing. The paragraph then shows either the app_info
// reply or the error.
constexpr std::string_view kScript = R"(
window.addEventListener("DOMContentLoaded", async () => {
  const state = document.getElementById("state");
  try {
    const info = await window.daongyeol.invoke("app_info", {});
    state.textContent = JSON.stringify(info);
  } catch (error) {
    state.textContent = "error: " + error;
  }
});
)";

const std::array<Asset, 3> kAssets{{
    {"/index.html", "text/html", kIndex},
    {"/styles.css", "text/css", kStyles},
    {"/main.js", "text/javascript", kScript},
}};

}  // namespace

// Paths match exactly, leading slash included: "/main.js" is found, while "main.js" and "/" give
// null. The returned pointer refers to a static array, so it stays valid while the program runs
// and the caller must not free it.
const Asset* find_page_asset(std::string_view path) {
  for (const auto& asset : kAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view tray_icon_png() { return {}; }

}  // namespace daon::ui
