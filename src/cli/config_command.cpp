/*
 * Runs the `config` subcommand: shows, reads or changes one of a fixed table of settings. The
 * table ties a key's text to a member of the settings record, so listing, reading and writing
 * share one path, with a null member pointer leading to the numeric wait instead of a
 * true-or-false switch. Action, operand count, key and value are checked before a session is
 * opened, so a usage error returns 2 without touching the saved settings. What is printed
 * afterwards comes from the settings record handed back by the load or the change, not from the
 * words typed.
 */
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "cli/folder_command.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/settings_commands.h"
#include "cli/suggest.h"
#include "support/terminal_escape.h"

namespace daon::cli {

namespace {

constexpr const char* kConfigUsage =
    "usage: daongyeol-cli config [list]\n"
    "       daongyeol-cli config get KEY\n"
    "       daongyeol-cli config set KEY VALUE\n"
    "\n"
    "Shows and changes the app's switches, saved as the app saves them (a running app or watcher\n"
    "takes them up). The keys:\n"
    "\n"
    "  autoWatchEnabled      true or false: the app watches the enabled saved folders\n"
    "  stabilizationWaitMs   milliseconds a file must stay unchanged, 1000 to 10000\n"
    "  defaultRecursive      true or false: new folders include their subfolders\n"
    "  launchAtLogin         true or false: the app starts at login\n"
    "\n"
    "'set' prints the value as saved; a wait out of range is brought into it, and standard\n"
    "error says so.\n"
    "\n"
    "exit status: 0 when done, 1 when the settings could not be read or saved, 2 on a usage\n"
    "error (an unknown key or a value of the wrong kind)\n";

// The switches, with their JSON names.
struct Switch {
  std::string_view key;
  bool state::AppSettings::*flag = nullptr;  // null: the wait
};
// Table order is the order `list` prints. A new key also has to be added by hand to the usage text
// and to the message in unknown_key. A null flag means the wait to value_of and set_value alike,
// so a second numeric setting could not be added with null alone.
constexpr Switch kSwitches[] = {
    {"autoWatchEnabled", &state::AppSettings::auto_watch_enabled},
    {"stabilizationWaitMs", nullptr},
    {"defaultRecursive", &state::AppSettings::default_recursive},
    {"launchAtLogin", &state::AppSettings::launch_at_login},
};

// The match is exact and case-sensitive. The pointer refers into the static table, so it stays
// valid for as long as the program runs.
const Switch* find_switch(std::string_view key) {
  for (const auto& entry : kSwitches) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Gives switches in the same two words that set_value accepts, so a printed value can be passed
// back to `set`.
std::string value_of(const state::AppSettings& settings, const Switch& entry) {
  if (entry.flag == nullptr) return std::to_string(settings.stabilization_wait_ms);
  return settings.*entry.flag ? "true" : "false";
}

// The record is written only once the whole text has passed, so a failure leaves it as it was. The
// wait gets no range check here: "5" is accepted and stored as 5 in this record.
Status set_value(state::AppSettings& settings, const Switch& entry, std::string_view text) {
  if (entry.flag == nullptr) {
    uint64_t value = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit: "1500ms" yields 1500 with `stop`
    // at the "m", so only the comparison with the end refuses it. "-5" and a number too large for
    // 64 bits are refused through `error`.
    if (text.empty() || error != std::errc() || stop != text.data() + text.size()) {
      return fail(fmt::format("{} takes a whole number of milliseconds, not '{}'", entry.key,
                              escape_for_terminal(text)));
    }
    settings.stabilization_wait_ms = value;
    return {};
  }
  // Without this check the comparison below would take words such as "True" or "1" for false.
  if (text != "true" && text != "false") {
    return fail(
        fmt::format("{} takes true or false, not '{}'", entry.key, escape_for_terminal(text)));
  }
  settings.*entry.flag = text == "true";
  return {};
}

std::string unknown_key(std::string_view key) {
  std::vector<std::string_view> keys;
  for (const auto& entry : kSwitches) keys.push_back(entry.key);
  return fmt::format(
      "unknown key '{}'{} (the keys: autoWatchEnabled, stabilizationWaitMs, "
      "defaultRecursive, launchAtLogin)",
      escape_for_terminal(key), did_you_mean(key, keys));
}

// Said when the saved wait is not the one asked for: the settings keep it in its range.
void note_stored_wait(std::string_view asked_text, uint64_t stored) {
  // The text has already passed set_value by now, so this second parse cannot fail and its result
  // is ignored.
  uint64_t asked = 0;
  (void)std::from_chars(asked_text.data(), asked_text.data() + asked_text.size(), asked);
  if (asked == stored) return;
  // A stored value above the asked one means the lower bound applied: 500 saved as 1000 reads "at
  // least 1000 ms", 20000 saved as 10000 reads "at most 10000 ms".
  print_line(stderr, fmt::format("daongyeol-cli config: stored stabilizationWaitMs = {}, not {}: "
                                 "the wait is at {} {} ms",
                                 stored, asked, asked < stored ? "least" : "most", stored));
}

}  // namespace

int run_config(const Arguments& args) {
  auto parsed = parse_options(args, {"--help"}, {});
  if (parsed && parsed->has("--help")) {
    std::fputs(kConfigUsage, stdout);
    return 0;
  }
  if (!parsed) return usage_error("config", parsed.error());
  const auto& operands = parsed->operands;
  const std::string action = operands.empty() ? "list" : operands.front();
  // The count includes the action word itself, and 0 marks an unknown action.
  const size_t expected = action == "list" ? 1 : action == "get" ? 2 : action == "set" ? 3 : 0;
  if (expected == 0) {
    return usage_error("config", "unknown action '" + escape_for_terminal(action) + "'" +
                                     did_you_mean(action, {"list", "get", "set"}));
  }
  // With no operands the action is an implied `list`, so a size of 0 is raised to 1 to match its
  // expected count.
  if (std::max<size_t>(operands.size(), 1) != expected) {
    return usage_error("config", action == "list"  ? "list takes nothing more"
                                 : action == "get" ? "get needs one KEY"
                                                   : "set needs a KEY and a VALUE");
  }
  const Switch* entry = nullptr;
  if (action != "list") {
    entry = find_switch(operands[1]);
    if (entry == nullptr) return usage_error("config", unknown_key(operands[1]));
  }
  if (action == "set") {
    // Tries the value on a throwaway record, so that a value of the wrong kind is a usage error
    // with status 2 and not a failed save with status 1.
    state::AppSettings probe;
    if (auto valid = set_value(probe, *entry, operands[2]); !valid) {
      return usage_error("config", valid.error());
    }
  }

  NullEventSink events;
  auto session = TableSession::open(events);
  if (!session) {
    print_error("failed to build the application configuration: " + session.error());
    return 101;
  }
  // The edit repeats the one already tried on the probe with the same text, so an error here comes
  // from loading or saving, not from the value.
  auto settings = action == "set" ? change_settings(**session,
                                                    [&](state::AppSettings& record) {
                                                      return set_value(record, *entry, operands[2]);
                                                    })
                                  : load_settings(**session);
  if (!settings) {
    print_error(settings.error());
    return 1;
  }
  if (action == "list") {
    for (const auto& each : kSwitches) {
      print_line(stdout, fmt::format("{} = {}", each.key, value_of(*settings, each)));
    }
  } else {
    const std::string stored = value_of(*settings, *entry);
    print_line(stdout, stored);
    // Only the wait is numeric; the note would parse "true" as 0 and compare that.
    if (action == "set" && entry->flag == nullptr) {
      note_stored_wait(operands[2], settings->stabilization_wait_ms);
    }
  }
  return 0;
}

}  // namespace daon::cli
