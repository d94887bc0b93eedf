/*
 * Reads a command's JSON arguments with typed checks and runs commands by name so that the outcome
 * reaches the caller as a value or an error text. Handlers are registered first; worker names and
 * text forms are then attached to existing entries. A request enters through start or start_text:
 * a deferred command keeps the reply and answers later, while other commands, and unknown names,
 * are answered before the call returns. An argument reader can also run in a recording mode, where
 * each read notes the argument's name, type and default instead of depending on real input.
 */
#include "shell/command_table.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

#include "support/json_reading.h"

namespace daon::shell {

namespace {

// Static, because a reader built on this reference may outlive the call that made it.
const Json& no_arguments() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

ArgReader::ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

// In recording mode the arguments are an empty object, so every lookup finds nothing and reads
// with a fallback return it. The caller's vector is kept by pointer and must outlive the reader.
ArgReader::ArgReader(std::string_view command, std::vector<ArgSpec>& recorded)
    : ArgReader(command, no_arguments()) {
  recorded_ = &recorded;
}

// An absent key, a JSON null and arguments that are not an object all give a null pointer, so
// {"path": null} reads as if "path" had been left out.
const Json* ArgReader::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto found = args_.find(key);
  if (found == args_.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string ArgReader::invalid(std::string_view key, std::string_view expected) const {
  const Json* value = find(key);
  return fmt::format("invalid args `{}` for command `{}`: expected {}, found {}", key, command_,
                     expected, value ? json_type_with_article(*value) : "nothing");
}

std::string ArgReader::missing(std::string_view key) const {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     command_, command_, key);
}

Result<std::string> ArgReader::text(std::string_view key) const {
  // Returns early with a placeholder: the lookup below would fail as missing, and a handler that
  // stops at the first error would never record its later arguments.
  if (recorded_) {
    recorded_->push_back(ArgSpec{std::string(key), "string", std::nullopt});
    return std::string();
  }
  const Json* value = find(key);
  if (value == nullptr) return fail(missing(key));
  if (!value->is_string()) return fail(invalid(key, "a string"));
  return value->get<std::string>();
}

Result<bool> ArgReader::flag(std::string_view key, bool fallback) const {
  if (recorded_) recorded_->push_back(ArgSpec{std::string(key), "boolean", Json(fallback)});
  const Json* value = find(key);
  if (value == nullptr) return fallback;
  // A value of the wrong type is an error; the fallback stands in only for an absent or null one.
  if (!value->is_boolean()) return fail(invalid(key, "a boolean"));
  return value->get<bool>();
}

Result<uint64_t> ArgReader::count(std::string_view key, uint64_t fallback) const {
  if (recorded_) recorded_->push_back(ArgSpec{std::string(key), "integer", Json(fallback)});
  const Json* value = find(key);
  if (value == nullptr) return fallback;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // A number can be held as signed although it is not negative, for example one built from an int.
  // So a signed 5 passes here, while -1 and the floating-point 2.0 fall through to the error.
  if (value->is_number_integer() && value->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(value->get<int64_t>());
  }
  return fail(invalid(key, "a non-negative integer"));
}

// Accepts a value of any type except null; checking its shape is left to the caller.
Result<const Json*> ArgReader::value(std::string_view key) const {
  if (recorded_) {
    recorded_->push_back(ArgSpec{std::string(key), "object", std::nullopt});
    static const Json empty = Json::object();
    return &empty;
  }
  const Json* found = find(key);
  if (found == nullptr) return fail(missing(key));
  return found;
}

const Json* ArgReader::optional_value(std::string_view key) const {
  if (recorded_) recorded_->push_back(ArgSpec{std::string(key), "object", Json(nullptr)});
  return find(key);
}

// Replaces the whole entry, so registering a name again also drops its worker name and text form;
// set those afterwards.
void CommandTable::add_handler(const std::string& name, Runs runs, Handler handler) {
  entries_[name] = Entry{runs, std::move(handler), {}, {}, {}, {}, {}};
}

// The ordinary handler stays empty, which is how invoke recognises a command that cannot answer at
// once.
void CommandTable::add_deferred(const std::string& name, DeferredHandler handler) {
  entries_[name] = Entry{Runs::deferred, {}, std::move(handler), {}, {}, {}, {}};
}

void CommandTable::name_worker(const std::string& name, std::string worker_name) {
  auto found = entries_.find(name);
  if (found == entries_.end()) throw std::logic_error("worker of an unknown command: " + name);
  found->second.worker_name = std::move(worker_name);
}

void CommandTable::set_text_handler(const std::string& name, TextHandler handler) {
  auto found = entries_.find(name);
  if (found == entries_.end()) throw std::logic_error("text form of an unknown command: " + name);
  found->second.text_handler = std::move(handler);
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

std::string CommandTable::unknown_command_text(std::string_view name) {
  return fmt::format("command {} not found", name);
}

// With the worker name "scan" and the text "disk full" this gives "scan failed: disk full";
// without a worker name, command "x" gives "command x failed: disk full". A null `what` selects a
// fixed text.
std::string CommandTable::escaped_failure_text(std::string_view name, const Entry& entry,
                                               const char* what) {
  if (!entry.worker_name.empty()) {
    return fmt::format("{} failed: {}", entry.worker_name, what ? what : "task panicked");
  }
  return fmt::format("command {} failed: {}", name, what ? what : "unknown error");
}

Result<Json> CommandTable::invoke(std::string_view name, const Json& args,
                                  CommandContext& context) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return fail(unknown_command_text(name));
  if (!entry->handler) return fail(fmt::format("command {} answers later", name));
  return guarded(name, *entry, [&] { return entry->handler(args, context); });
}

void CommandTable::start(std::string_view name, const Json& args, CommandContext& context,
                         Reply reply) const {
  const Entry* entry = find(name);
  // Unknown names take this path too, and invoke turns them into the not-found error.
  if (entry == nullptr || !entry->deferred) return reply(invoke(name, args, context));
  // The reply is passed on once; a command that throws before replying is answered with text.
  auto replied = std::make_shared<bool>(false);
  // The flag is shared because the handler may copy this callback and keep it after start has
  // returned. It is a plain bool, so replies must not be made concurrently.
  auto once = [replied, reply](Result<Json> outcome) {
    if (*replied) return;
    *replied = true;
    reply(std::move(outcome));
  };
  auto started = guarded(name, *entry, [&]() -> Status {
    entry->deferred(args, context, once);
    return {};
  });
  // If the handler replied before it threw, the flag drops this second answer.
  if (!started) once(fail(std::move(started.error())));
}

// For commands that are not deferred, the reply is made before this returns; Application::invoke
// relies on that when its worker task captures the answer by reference.
void CommandTable::start_text(std::string_view name, const Json& args, CommandContext& context,
                              TextReply reply) const {
  auto as_text = [](const Json& value) {
    std::string text;
    JsonTextWriter(text).value(value);
    return text;
  };
  const Entry* entry = find(name);
  if (entry != nullptr && entry->deferred) {
    return start(name, args, context, [reply, as_text](Result<Json> outcome) {
      if (!outcome) return reply(fail(std::move(outcome.error())));
      reply(as_text(*outcome));
    });
  }
  auto answer = invoke_for_text(name, args, context);
  if (!answer) return reply(fail(std::move(answer.error())));
  // An unknown name has already returned above, so `entry` is not null here. Writing is guarded
  // separately because it runs after the handler has finished; if it fails, the partly written
  // text is discarded and the error is sent.
  auto text = guarded(name, *entry, [&]() -> Result<std::string> {
    std::string written;
    JsonTextWriter out(written);
    (*answer)(out);
    return written;
  });
  reply(std::move(text));
}

Result<CommandTable::TextAnswer> CommandTable::invoke_for_text(std::string_view name,
                                                               const Json& args,
                                                               CommandContext& context) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return fail(unknown_command_text(name));
  // A text form takes precedence over the ordinary handler, which is then not run.
  if (entry->text_handler) {
    return guarded(name, *entry, [&] { return entry->text_handler(args, context); });
  }
  auto answer = invoke(name, args, context);
  if (!answer) return fail(std::move(answer.error()));
  // The value is moved into the closure because it must live until the caller writes it out.
  return TextAnswer([value = std::move(*answer)](JsonTextWriter& out) { out.value(value); });
}

}  // namespace daon::shell
