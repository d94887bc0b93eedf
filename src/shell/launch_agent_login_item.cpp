/*
 * Turns the macOS login item on and off by writing or deleting one property list in the user's
 * LaunchAgents folder. The file's existence is the whole state: nothing is cached, and each call
 * works out the folder again from the home directory. Enabling fills the file with the name as
 * label and the executable as the sole program argument, both escaped for XML.
 */
#include "shell/launch_agent_login_item.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/fs.h"
#include "support/os_error.h"
#include "support/path_text.h"

namespace daon::shell {

// Works in one pass over the input, so an ampersand it has just written is not escaped again:
// "R&D" becomes "R&amp;D".
std::string xml_escape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string launch_agent_plist(const std::string& label,
                               const std::vector<std::string>& arguments) {
  std::string array;
  // Each argument gets an element of its own, so a path with spaces stays one argument.
  for (const auto& argument : arguments) array += "<string>" + xml_escape(argument) + "</string>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "  <dict>\n"
         "  <key>Label</key>\n"
         "  <string>" + xml_escape(label) + "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>" + array + "</array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "  </dict>\n"
         "</plist>";
}

LaunchAgentLoginItem::LaunchAgentLoginItem(std::string name, std::string executable)
    : name_(std::move(name)), executable_(std::move(executable)) {}

Result<std::string> LaunchAgentLoginItem::folder() const {
  auto home = home_directory();
  if (!home) return home;
  return join_path(join_path(*home, "Library"), "LaunchAgents");
}

Result<bool> LaunchAgentLoginItem::is_enabled() {
  auto dir = folder();
  if (!dir) return fail(dir.error());
  return fs::exists(join_path(*dir, name_ + ".plist"));
}

Status LaunchAgentLoginItem::enable() {
  // Checked before anything is created: a bad path leaves neither folder nor file behind.
  if (auto checked = check_executable_path(executable_); !checked) return checked;
  auto dir = folder();
  if (!dir) return fail(dir.error());
  // One level only: the user's Library folder is expected to exist.
  if (!fs::exists(*dir) && ::mkdir(dir->c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(last_os_error_text());
  }
  // Truncating drops an earlier, longer text, whose tail would otherwise follow the new one.
  auto file = fs::open_file(join_path(*dir, name_ + ".plist"), O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return fail(file.error().text());
  auto written = fs::write_all(file->get(), launch_agent_plist(name_, {executable_}));
  if (!written) return fail(written.error().text());
  return {};
}

Status LaunchAgentLoginItem::disable() {
  auto dir = folder();
  if (!dir) return fail(dir.error());
  std::string path = join_path(*dir, name_ + ".plist");
  // An item that is already off counts as success.
  if (!fs::exists(path)) return {};
  auto removed = fs::remove_file(path);
  if (!removed) return fail(removed.error().text());
  return {};
}

}  // namespace daon::shell
