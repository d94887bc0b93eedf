#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// Where a command runs: on the thread that delivers the request, or on the shell's task pool.
enum class Runs { inline_call, worker };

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

 private:
  const Json* find(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view expected) const;
  std::string missing(std::string_view key) const;

  std::string command_;
  const Json& args_;
  std::vector<ArgSpec>* recorded_ = nullptr;
};

// A typed table from a command name to one JSON answer or one error text.
class CommandTable {
 public:
  using Handler = std::function<Result<Json>(const Json& args, CommandContext& context)>;

  // An answer kept in the command's own compact form, written out as JSON text on demand.
  using TextAnswer = std::function<void(JsonTextWriter& out)>;
  using TextHandler = std::function<Result<TextAnswer>(const Json& args, CommandContext& context)>;

  struct Entry {
    Runs runs = Runs::inline_call;
    Handler handler;
    // Optional: the same command for callers that only write the answer out, for answers too
    // large to hold as a Json value. Its text is the dump of what `handler` answers.
    TextHandler text_handler;
    std::vector<ArgSpec> arguments;  // in the order the decoder reads them
    // How a failure that escapes the command is named: "command {name} failed: …" unless the
    // command is one of the named workers ("normalization worker failed: …").
    std::string worker_name;
  };

  // `decode` builds the argument struct from the reader; `run` is the command itself.
  template <class Args>
  void add(const std::string& name, Runs runs, Result<Args> (*decode)(const ArgReader&),
           Result<Json> (*run)(const Args&, CommandContext&)) {
    add_handler(name, runs, decoding(name, decode, run));
    record_arguments(name, decode);
  }

  // The text form of a command added before, decoding its arguments the same way.
  template <class Args>
  void add_text_form(const std::string& name, Result<Args> (*decode)(const ArgReader&),
                     Result<TextAnswer> (*run)(const Args&, CommandContext&)) {
    set_text_handler(name, decoding(name, decode, run));
  }

  // For commands without arguments.
  void add(const std::string& name, Runs runs, Result<Json> (*run)(CommandContext&));

  void add_handler(const std::string& name, Runs runs, Handler handler);
  // Names the worker of a command added before, for the text of a failure that escapes it.
  void name_worker(const std::string& name, std::string worker_name);
  void set_text_handler(const std::string& name, TextHandler handler);

  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Decodes and runs the command on the calling thread. An unknown name, a decode failure or an
  // exception becomes an error text; the caller answers exactly once with what this returns.
  Result<Json> invoke(std::string_view name, const Json& args, CommandContext& context) const;

  // As `invoke`, for a caller that writes the answer out as JSON text: the command's text form
  // when it has one, else its Json answer. The errors are those `invoke` gives.
  Result<TextAnswer> invoke_for_text(std::string_view name, const Json& args,
                                     CommandContext& context) const;

  static std::string unknown_command_text(std::string_view name);

 private:
  template <class Answer, class Args>
  static auto decoding(const std::string& command, Result<Args> (*decode)(const ArgReader&),
                       Result<Answer> (*run)(const Args&, CommandContext&)) {
    return [command, decode, run](const Json& args, CommandContext& context) -> Result<Answer> {
      ArgReader reader(command, args);
      auto decoded = decode(reader);
      if (!decoded) return fail(decoded.error());
      return run(*decoded, context);
    };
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

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace daon::shell
