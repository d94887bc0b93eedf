#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "state/data_dir.h"
#include "support/event_sink.h"
#include "support/expected.h"
#include "support/json.h"
#include "support/json_text.h"

namespace daon::shell {

struct AppState;
class ShellServices;

// What the shell hands to every command besides its arguments.
struct CommandContext {
  EventSink& events;
  AppState& app;
  ShellServices* services = nullptr;  // platform-facing facilities; absent in the engine's tests
  state::DataPaths data_paths = state::DataPaths::from_environment();  // resolved at start-up
};

// Where a command runs: on the thread that delivers the request; on the shell's task pool; or
// started on the delivering thread and answered later on it (a dialog the user answers).
enum class Runs { inline_call, worker, deferred };

// One argument as a command's decoder reads it: key, JSON type ("string", "boolean", "integer",
// "object") and default (none when the key is required).
struct ArgSpec {
  std::string key;
  std::string type;
  std::optional<Json> fallback;
};

// Decodes one command's argument object. Keys a command does not know are ignored; absent and
// null optional keys take the given default.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args);
  // A reader that writes down every key a decoder asks for, answering each with its default or
  // an empty value, so that a command's arguments are described by its own decoder.
  ArgReader(std::string_view command, std::vector<ArgSpec>& recorded);

  Result<std::string> text(std::string_view key) const;
  Result<bool> flag(std::string_view key, bool fallback) const;
  Result<uint64_t> count(std::string_view key, uint64_t fallback) const;
  // The value itself, not a copy: it lives as long as the arguments.
  Result<const Json*> value(std::string_view key) const;
  // The same for a key that may be absent or null: nullptr then.
  const Json* optional_value(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view expected) const;
  std::string missing(std::string_view key) const;

  std::string command_;
  const Json& args_;
  std::vector<ArgSpec>* recorded_ = nullptr;
};

// Converts a command's answer record to its JSON form: a Json answer is itself; any other record
// is written by the `to_json` found beside it (which may refuse it with text).
template <class Answer>
Result<Json> answer_json(Answer&& answer) {
  if constexpr (std::is_same_v<std::decay_t<Answer>, Json>) {
    return std::forward<Answer>(answer);
  } else {
    return to_json(std::forward<Answer>(answer));
  }
}

// The typed binder: each command is registered with its argument record (through its decoder),
// its answer record and where it runs. Every front reaches commands through it: the page's
// bridge and `invoke` by name with JSON arguments, the command line's human subcommands by name
// with the argument record itself. Every call is answered exactly once: an unknown name, a
// decode failure or an escaping exception becomes a rejection with text.
class CommandTable {
 public:
  using Handler = std::function<Result<Json>(const Json& args, CommandContext& context)>;

  // An answer kept in the command's own compact form, written out as JSON text on demand.
  using TextAnswer = std::function<void(JsonTextWriter& out)>;
  using TextHandler = std::function<Result<TextAnswer>(const Json& args, CommandContext& context)>;

  // How a deferred command answers: exactly once, on the thread that started it.
  using Reply = std::function<void(Result<Json>)>;
  using DeferredHandler =
      std::function<void(const Json& args, CommandContext& context, Reply reply)>;

  struct Entry {
    Runs runs = Runs::inline_call;
    Handler handler;           // the answer as a Json value; empty for deferred commands
    DeferredHandler deferred;  // set for deferred commands only
    // Optional: the same command for callers that only write the answer out, for answers too
    // large to hold as a Json value. Its text is the dump of what `handler` answers.
    TextHandler text_handler;
    // The command as its argument and answer records, for callers in this program:
    // std::function<Result<Answer>(const Args&, CommandContext&)>.
    std::any typed;
    std::vector<ArgSpec> arguments;  // in the order the decoder reads them
    // How a failure that escapes the command is named: "command {name} failed: …" unless the
    // command is one of the named workers ("normalization worker failed: …").
    std::string worker_name;
  };

  // `decode` builds the argument record from the reader; `run` is the command itself, answering
  // its answer record.
  template <class Args, class Answer>
  void add(const std::string& name, Runs runs, Result<Args> (*decode)(const ArgReader&),
           Result<Answer> (*run)(const Args&, CommandContext&)) {
    add_handler(name, runs, [name, decode, run](const Json& args, CommandContext& context) {
      return decoded(name, args, decode).and_then([&](const Args& decoded_args) -> Result<Json> {
        auto answer = run(decoded_args, context);
        if (!answer) return fail(std::move(answer.error()));
        return answer_json(std::move(*answer));
      });
    });
    entries_[name].typed = std::function<Result<Answer>(const Args&, CommandContext&)>(run);
    record_arguments(name, decode);
  }

  // The text form of a command added before, decoding its arguments the same way.
  template <class Args>
  void add_text_form(const std::string& name, Result<Args> (*decode)(const ArgReader&),
                     Result<TextAnswer> (*run)(const Args&, CommandContext&)) {
    set_text_handler(name, [name, decode, run](const Json& args, CommandContext& context) {
      return decoded(name, args, decode).and_then([&](const Args& decoded_args) {
        return run(decoded_args, context);
      });
    });
  }

  // For commands without arguments; typed callers pass NoArgs.
  struct NoArgs {};
  template <class Answer>
  void add(const std::string& name, Runs runs, Result<Answer> (*run)(CommandContext&)) {
    add_handler(name, runs, [run](const Json&, CommandContext& context) -> Result<Json> {
      auto answer = run(context);
      if (!answer) return fail(std::move(answer.error()));
      return answer_json(std::move(*answer));
    });
    entries_[name].typed = std::function<Result<Answer>(const NoArgs&, CommandContext&)>(
        [run](const NoArgs&, CommandContext& context) { return run(context); });
  }

  void add_handler(const std::string& name, Runs runs, Handler handler);
  // A command that answers later through its reply, on the thread that started it.
  void add_deferred(const std::string& name, DeferredHandler handler);
  // Names the worker of a command added before, for the text of a failure that escapes it.
  void name_worker(const std::string& name, std::string worker_name);
  void set_text_handler(const std::string& name, TextHandler handler);

  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Decodes and runs the command on the calling thread. An unknown name, a decode failure or an
  // exception becomes an error text; the caller answers exactly once with what this returns.
  // A deferred command cannot be run this way: use `start`.
  Result<Json> invoke(std::string_view name, const Json& args, CommandContext& context) const;

  // Starts any command on the calling thread and replies exactly once: before returning for a
  // command that answers at once, later (on this thread) for a deferred one. Worker commands
  // are run here too; callers that keep a thread free send them to a worker first.
  void start(std::string_view name, const Json& args, CommandContext& context, Reply reply) const;

  // As `start`, replying with the answer's JSON text (or the error text): the command's text
  // form writes a large answer out on the thread that runs it, so that the replying thread only
  // passes text on.
  using TextReply = std::function<void(Result<std::string>)>;
  void start_text(std::string_view name, const Json& args, CommandContext& context,
                  TextReply reply) const;

  // As `invoke`, for a caller that writes the answer out as JSON text: the command's text form
  // when it has one, else its Json answer. The errors are those `invoke` gives.
  Result<TextAnswer> invoke_for_text(std::string_view name, const Json& args,
                                     CommandContext& context) const;

  // Runs the command with its argument record and answers its answer record, for a front of
  // this program that renders answers for people. The types must be those it was added with.
  template <class Answer, class Args>
  Result<Answer> call(std::string_view name, const Args& args, CommandContext& context) const {
    const Entry* entry = find(name);
    if (entry == nullptr) return fail(unknown_command_text(name));
    using Typed = std::function<Result<Answer>(const Args&, CommandContext&)>;
    const auto* typed = std::any_cast<Typed>(&entry->typed);
    if (typed == nullptr) throw std::logic_error("typed call of a command with other types");
    return guarded(name, *entry, [&] { return (*typed)(args, context); });
  }

  static std::string unknown_command_text(std::string_view name);

 private:
  template <class Args>
  static Result<Args> decoded(const std::string& command, const Json& args,
                              Result<Args> (*decode)(const ArgReader&)) {
    ArgReader reader(command, args);
    return decode(reader);
  }
  template <class Args>
  void record_arguments(const std::string& name, Result<Args> (*decode)(const ArgReader&)) {
    std::vector<ArgSpec> recorded;
    try {
      (void)decode(ArgReader(name, recorded));
    } catch (const std::exception&) {
    }
    entries_[name].arguments = std::move(recorded);
  }

  // Runs `call`, turning an exception into the command's error text.
  template <class Call>
  static auto guarded(std::string_view name, const Entry& entry, Call&& call) -> decltype(call()) {
    try {
      return call();
    } catch (const std::exception& error) {
      return fail(escaped_failure_text(name, entry, error.what()));
    } catch (...) {
      return fail(escaped_failure_text(name, entry, nullptr));
    }
  }
  static std::string escaped_failure_text(std::string_view name, const Entry& entry,
                                          const char* what);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace daon::shell
