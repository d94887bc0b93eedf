#pragma once

#include <string>
#include <vector>

#include "shell/login_item.h"

namespace daon::shell {

// The macOS form: ~/Library/LaunchAgents/{name}.plist, a launch agent that runs the executable
// at load.
class LaunchAgentLoginItem final : public LoginItem {
 public:
  LaunchAgentLoginItem(std::string name, std::string executable);

  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

 private:
  Result<std::string> folder() const;

  std::string name_;
  std::string executable_;
};

// The property list's exact text: twelve lines, no line feed after the last.
std::string launch_agent_plist(const std::string& label, const std::vector<std::string>& arguments);

// "&", "<" and ">" as character references.
std::string xml_escape(const std::string& text);

}  // namespace daon::shell
