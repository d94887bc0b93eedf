#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app_state.h"
#include "shell/commands/commands.h"

namespace daon::shell {
namespace {

struct SilentSink final : EventSink {
  void emit(std::string_view, const Json&) override {}
};

// Work that can take long (listing a large folder, renaming, waiting for the watch worker to
// stop) runs on the task pool, never on the thread that serves the window.
TEST(CommandTableThreads, SlowCommandsRunOnWorkers) {
  const CommandTable table = build_command_table();
  for (const char* name :
       {"scan_folder", "normalize_folder", "normalize_saved_folders", "stop_auto_watch"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->runs, Runs::worker) << name;
  }
}

TEST(CommandTableFailures, AnEscapedFailureIsNamedByTheCommandOrItsWorker) {
  struct Case {
    bool named_worker;
    bool standard_exception;
    std::string expected;
  };
  const Case cases[] = {
      {false, true, "command explode failed: boom"},
      {false, false, "command explode failed: unknown error"},
      {true, true, "normalization worker failed: boom"},
      {true, false, "normalization worker failed: task panicked"},
  };
  SilentSink events;
  AppState app;
  CommandContext context{events, app};
  for (const Case& c : cases) {
    CommandTable table;
    table.add_handler("explode", Runs::worker, [&c](const Json&, CommandContext&) -> Result<Json> {
      if (c.standard_exception) throw std::runtime_error("boom");
      throw 42;
    });
    if (c.named_worker) table.name_worker("explode", "normalization worker");
    auto answer = table.invoke("explode", Json::object(), context);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
  }
}

struct Greeting {
  std::string name;
};

Result<Greeting> decode_greeting(const ArgReader& args) {
  auto name = args.text("name");
  if (!name) return fail(name.error());
  return Greeting{*name};
}

// An answer record with a JSON form of its own; a refused greeting has none.
struct Welcome {
  std::string text;
  bool refused = false;
};

Result<Json> to_json(Welcome&& welcome) {
  if (welcome.refused) return fail("refused: " + welcome.text);
  return Json{{"text", welcome.text}};
}

Result<Welcome> greet(const Greeting& greeting, CommandContext&) {
  if (greeting.name == "boom") throw std::runtime_error("exploded");
  return Welcome{"hello " + greeting.name, greeting.name == "nobody"};
}

// Every front reaches a command through its records: by name with JSON for the page and
// `invoke`, by name with the records themselves for the command line.
TEST(CommandTableBinder, OneCommandServesTheJsonAndTheTypedFront) {
  SilentSink events;
  AppState app;
  CommandContext context{events, app};
  CommandTable table;
  table.add<Greeting>("greet", Runs::inline_call, decode_greeting, greet);

  EXPECT_EQ(*table.invoke("greet", Json{{"name", "you"}}, context), (Json{{"text", "hello you"}}));
  EXPECT_EQ(table.call<Welcome>("greet", Greeting{"you"}, context)->text, "hello you");

  // An answer its JSON form refuses fails the JSON front; the typed front still has the record.
  EXPECT_EQ(table.invoke("greet", Json{{"name", "nobody"}}, context).error(),
            "refused: hello nobody");
  EXPECT_TRUE(table.call<Welcome>("greet", Greeting{"nobody"}, context)->refused);

  struct Case {
    std::string what;
    Result<Json> json;
    std::optional<Result<Welcome>> typed;  // none: typed callers hand over decoded records
    std::string expected;
  };
  const Case failures[] = {
      {"a decode failure", table.invoke("greet", Json{{"name", 1}}, context), std::nullopt,
       "invalid args `name` for command `greet`: expected a string, found an integer"},
      {"an escaped exception", table.invoke("greet", Json{{"name", "boom"}}, context),
       table.call<Welcome>("greet", Greeting{"boom"}, context), "command greet failed: exploded"},
      {"an unknown name", table.invoke("nothing", Json::object(), context),
       table.call<Welcome>("nothing", Greeting{"you"}, context), "command nothing not found"},
  };
  for (const Case& c : failures) {
    ASSERT_FALSE(c.json) << c.what;
    EXPECT_EQ(c.json.error(), c.expected) << c.what;
    if (!c.typed) continue;
    ASSERT_FALSE(*c.typed) << c.what;
    EXPECT_EQ(c.typed->error(), c.expected) << c.what;
  }
  EXPECT_THROW((void)table.call<Json>("greet", Greeting{"you"}, context), std::logic_error)
      << "a typed call with other records is a programming error";
}

TEST(CommandTableBinder, ADeferredCommandRepliesOnceEvenWhenItFailsBeforeReplying) {
  SilentSink events;
  AppState app;
  CommandContext context{events, app};
  CommandTable table;
  table.add_deferred("ask", [](const Json& args, CommandContext&, CommandTable::Reply reply) {
    if (args.contains("explode")) throw std::runtime_error("no dialog");
    reply(Json("chosen"));
    reply(Json("twice"));
  });

  std::vector<Result<Json>> replies;
  auto record = [&](Result<Json> reply) { replies.push_back(std::move(reply)); };
  table.start("ask", Json::object(), context, record);
  table.start("ask", Json{{"explode", true}}, context, record);
  table.start("nothing", Json::object(), context, record);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(*replies[0], Json("chosen"));
  EXPECT_EQ(replies[1].error(), "command ask failed: no dialog");
  EXPECT_EQ(replies[2].error(), "command nothing not found");
}

}  // namespace
}  // namespace daon::shell
