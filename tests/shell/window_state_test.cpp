/*
 * Checks the state of the window that is kept outside the page, so that a page created later can
 * pick up where things stand. Events, answers to commands and the page's own view each change it,
 * first as plain function calls and then through a running application on the recording platform.
 * The last tests cover the notifications shown when nobody can see the window, and what closing or
 * starting does without a tray.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "shell/application.h"
#include "shell/background_notices.h"
#include "state/settings.h"
#include "support/recording_platform.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

// One finished rename as the events carry it. The messages depend only on how many of these a list
// holds.
const Json kOutcome =
    Json::parse(R"({"status":"success","originalName":"a","finalName":"b","reason":null})");

// The state as the page receives it, as a value.
Json as_json(const WindowState& state) { return Json::parse(to_json_text(state)); }

// The usual starting point: a selected folder with a plan on show. The targets are kept as JSON
// text, so "[1,2]" need not look like real targets.
WindowState planned_for(const std::string& folder) {
  WindowState state;
  state.folder = folder;
  state.plan = PendingPlan{folder, true, JsonTextValue{"[1,2]"}};
  state.shown = ResultList::plan;
  return state;
}

// Compares the text itself, not the parsed value, so the order of the fields and the unchanged
// target text count too.
TEST(WindowState, IsWrittenWithEveryFieldAndTheKeptTextsAsTheyAre) {
  WindowState state = planned_for("/srv/사진");
  state.tab = "folders";
  state.message = "2개 항목을 정리할 수 있습니다.";
  EXPECT_EQ(
      to_json_text(state),
      R"({"tab":"folders","folder":"/srv/사진","message":"2개 항목을 정리할 수 있습니다.",)"
      R"("messageError":false,"plan":{"folder":"/srv/사진","recursive":true,"targets":[1,2]},)"
      R"("outcomes":null,"shown":"plan","progress":null,"update":{},"trayHost":true})");
}

// Each case starts from a fresh planned state and lists only the fields that must differ; an empty
// object means that the event changes nothing.
TEST(WindowState, EventsChangeItAsThePageWould) {
  struct Case {
    std::string name;
    std::string event;
    Json payload;
    Json expected;  // the fields that differ from a selected folder with a plan
  };
  // The start of a run over the saved folders also brings the "folders" tab forward; the item
  // below only moves the progress.
  const Json started = {
      {"scope", "saved-folders"}, {"phase", "started"}, {"completed", 0}, {"total", 2}};
  const Json item = {{"scope", "folder"}, {"phase", "item"}, {"completed", 1}, {"total", 2}};
  // A tray pass drops the plan and reports even an empty result, while the watcher keeps the plan
  // and stays silent when it renamed nothing. A completed run sets the progress back to null,
  // which equals the starting state.
  const std::vector<Case> cases = {
      {"a run starts", "normalize-progress", started, {{"tab", "folders"}, {"progress", started}}},
      {"a run goes on", "normalize-progress", item, {{"progress", item}}},
      {"a run ends", "normalize-progress", {{"phase", "completed"}, {"total", 2}}, Json::object()},
      {"a progress without a phase", "normalize-progress", Json::array(), Json::object()},
      {"a tray pass with nothing to do",
       "manual-results",
       Json::array(),
       {{"tab", "logs"},
        {"message", "즉시 확인할 항목이 없습니다."},
        {"plan", nullptr},
        {"outcomes", Json::array()},
        {"shown", "outcomes"}}},
      {"a tray pass that renamed",
       "manual-results",
       Json::array({kOutcome}),
       {{"tab", "logs"},
        {"message", "즉시 확인 및 변경으로 1개 항목을 정리했습니다."},
        {"plan", nullptr},
        {"outcomes", Json::array({kOutcome})},
        {"shown", "outcomes"}}},
      {"the watcher with nothing", "watcher-results", Json::array(), Json::object()},
      {"the watcher renamed",
       "watcher-results",
       Json::array({kOutcome, kOutcome}),
       {{"tab", "logs"},
        {"message", "자동 감시로 2개 항목을 정리했습니다."},
        {"outcomes", Json::array({kOutcome, kOutcome})},
        {"shown", "outcomes"}}},
      {"another event", "settings-changed", Json::object(), Json::object()},
  };
  for (const auto& [name, event, payload, changes] : cases) {
    WindowState state = planned_for("/w");
    Json expected = as_json(state);
    // Laying the changes over the full state also catches a field that changed without being
    // listed.
    expected.update(changes);
    apply_event(state, event, payload);
    EXPECT_EQ(as_json(state), expected) << name;
  }
}

TEST(WindowState, FoldersATrayPassLeftAloneAreToldWithItsResultsOnce) {
  WindowState state = planned_for("/w");
  const std::string note = "버전 관리 중인 폴더 1개는 건드리지 않았습니다: 앱.";
  // Scope "folder" belongs to a run the page started itself, so its message is not held back for
  // the tray pass.
  apply_event(state, "skipped-folders", {{"scope", "folder"}, {"message", "the page's own"}});
  // This one is held until the next manual results, appended to their message and then forgotten:
  // the second pass below shows the plain text again.
  apply_event(state, "skipped-folders", {{"scope", "saved-folders"}, {"message", note}});
  apply_event(state, "manual-results", Json::array());
  EXPECT_EQ(state.message, "즉시 확인할 항목이 없습니다. " + note);
  apply_event(state, "manual-results", Json::array());
  EXPECT_EQ(state.message, "즉시 확인할 항목이 없습니다.");
}

TEST(WindowState, TheAnswersOfThePagesScansAndRunsAreKept) {
  WindowState state;
  state.folder = "/w";
  const std::string targets = R"([{"originalName":"a"}])";
  // The answer is for "/other" while "/w" is selected, as happens when the user picks another
  // folder during a scan.
  apply_answer(state, "scan_folder", {{"path", "/other"}, {"recursive", true}}, targets);
  EXPECT_FALSE(state.plan) << "a scan of a folder no longer selected plans nothing here";
  apply_answer(state, "scan_folder", {{"path", "/w"}, {"recursive", false}}, targets);
  ASSERT_TRUE(state.plan);
  // The plan joins two sources: the folder and the recursive flag come from the arguments, the
  // targets from the answer.
  EXPECT_EQ(as_json(state)["plan"],
            Json::parse(R"({"folder":"/w","recursive":false,"targets":[{"originalName":"a"}]})"));
  EXPECT_EQ(state.shown, ResultList::plan);

  // An empty list is still a result: the outcomes become [] rather than null, and they are what is
  // shown.
  apply_answer(state, "normalize_folder", {{"path", "/w"}}, "[]");
  EXPECT_FALSE(state.plan) << "a run ends the plan it carried out";
  EXPECT_EQ(as_json(state)["outcomes"], Json::array());
  EXPECT_EQ(state.shown, ResultList::outcomes);
}

TEST(WindowState, ThePagesViewReplacesItsPartsAndAnotherFolderDropsThePlan) {
  WindowState state = planned_for("/w");
  // The same folder as in the plan, so the plan and the list on show stay while the other parts
  // are replaced.
  apply_view(state, WindowView{"logs", "/w", "오류: x", true, {{"state", "최신 버전"}}});
  EXPECT_TRUE(state.plan);
  EXPECT_EQ(state.shown, ResultList::plan);
  EXPECT_EQ(as_json(state)["update"], Json({{"state", "최신 버전"}}));
  EXPECT_TRUE(state.message_error);

  // The plan was made for "/w"; with "/v" selected it no longer applies, and nothing is left to
  // show.
  apply_view(state, WindowView{"folders", "/v", "", false, Json::object()});
  EXPECT_FALSE(state.plan);
  EXPECT_EQ(state.shown, ResultList::none);
  EXPECT_EQ(state.folder, "/v");
  EXPECT_EQ(state.tab, "folders");
}

class WindowStateInTheApp : public ::testing::Test {
 protected:
  // Runs the real application on the recording platform and hands back its exit status. Settings
  // must be written and `while_running` set before this call, as it returns only after the run is
  // over.
  int start(test::RecordingPlatform& platform) {
    return run(platform, platform.events_, RunOptions{.end_process = false});
  }

  // Points HOME and the XDG folders to a temporary place for the whole test, so it has to exist
  // before the application starts.
  test::TestHome home;
};

// Only for commands that answer before `invoke` returns, since the callback writes to a local
// variable. An error comes back as a JSON string, which lets a test compare it like any other
// answer.
Json invoke_inline(Application& app, const std::string& name, const Json& args) {
  std::optional<Result<std::string>> answer;
  app.invoke(name, args, [&](const Result<std::string>& text) { answer = text; });
  EXPECT_TRUE(answer.has_value()) << name << " answers at once";
  if (!answer || !*answer) return Json(answer ? answer->error() : "no answer");
  return Json::parse(**answer);
}

TEST_F(WindowStateInTheApp, ATrayPassWhileNoPageExistsIsInTheStateTheNextPageAsksFor) {
  test::TempDir folder;
  test::write_file(folder.path() + "/" + test::nfd("가.txt"), "");
  // One name to put right and one working tree to leave alone: the two counts of 1 in the message
  // below.
  test::make_dirs(folder.path() + "/앱/.git");
  state::AppSettings settings;
  settings.stabilization_wait_ms = 1000;
  settings.watch_folders = {{folder.path(), true, true}};
  test::write_file(home.settings_path(), *state::render_settings_file(settings));

  test::RecordingPlatform platform;
  // The recording platform calls this after the setup step, so the tray menu can already be used
  // here.
  platform.while_running = [&](Application& app) {
    EXPECT_EQ(invoke_inline(app, "note_window_view",
                            {{"tab", "about"},
                             {"folder", folder.path()},
                             {"message", "검사"},
                             {"update", Json::object()}}),
              nullptr);
    // Plays the user choosing the tray's menu item; no page takes part from here on.
    platform.on_menu("scan_now");
    // The pass may still be going on when the menu callback returns, so the state is asked for
    // only once its results have been sent.
    ASSERT_TRUE(platform.events_.wait_for("manual-results"));
    // The pass has overwritten the noted tab "about" and the message, but the selected folder is
    // still the one from the note.
    Json state = invoke_inline(app, "window_state", Json::object());
    EXPECT_EQ(state["tab"], "logs");
    EXPECT_EQ(state["folder"], folder.path());
    EXPECT_EQ(state["message"],
              "즉시 확인 및 변경으로 1개 항목을 정리했습니다. "
              "버전 관리 중인 폴더 1개는 건드리지 않았습니다: 앱.");
    EXPECT_EQ(state["shown"], "outcomes");
    ASSERT_EQ(state["outcomes"].size(), 1u);
    EXPECT_EQ(state["outcomes"][0]["status"], "success");
    EXPECT_EQ(state["progress"], nullptr) << "the pass has ended";
  };
  EXPECT_EQ(start(platform), 0);
}

TEST_F(WindowStateInTheApp, TheViewNoteRefusesWhatIsNotAView) {
  test::write_file(home.settings_path(), *state::render_settings_file(state::AppSettings{}));
  test::RecordingPlatform platform;
  platform.while_running = [&](Application& app) {
    struct Case {
      Json args;
      std::string error;
    };
    // A view that is valid as a whole; `with` replaces single fields, so that each refusal has
    // exactly one cause.
    const Json view = {
        {"tab", "logs"}, {"folder", ""}, {"message", ""}, {"update", Json::object()}};
    auto with = [&](const Json& changes) {
      Json changed = view;
      changed.update(changes);
      return changed;
    };
    // The values are checked, not just their presence: an unknown tab and an update that is no
    // object are refused. With nothing given at all, the error names the tab.
    const std::vector<Case> cases = {
        {with({{"tab", "settings"}}),
         "invalid args `tab` for command `note_window_view`: expected one of general, folders, "
         "logs, about"},
        {with({{"update", "none"}}),
         "invalid args `update` for command `note_window_view`: expected an object"},
        {Json::object(),
         "invalid args `tab` for command `note_window_view`: command note_window_view missing "
         "required key tab"},
    };
    for (const auto& [args, error] : cases) {
      EXPECT_EQ(invoke_inline(app, "note_window_view", args), Json(error)) << args.dump();
    }
  };
  EXPECT_EQ(start(platform), 0);
}

}  // namespace
}  // namespace daon::shell

namespace daon::shell {
namespace {

using Calls = std::vector<std::string>;

// The first summary goes out at once. What follows within the minute is added up and told together
// when the minute is over.
TEST(BackgroundNotices, AtMostOneSummaryAMinuteWithWhatCameMeanwhile) {
  test::RecordingPlatform platform;
  BackgroundNotices notices(platform);
  notices.renamed("watcher-results", 2);
  EXPECT_EQ(platform.calls(), Calls{"notify summary: 자동 감시로 2개 항목을 정리했습니다."});

  platform.clear_calls();
  notices.renamed("watcher-results", 1);
  // Adds to the summary already waiting: 1 + 3 + 0 = 4, with both sources named in the text. The
  // call with 0 must not schedule anything either.
  notices.renamed("manual-results", 3);
  notices.renamed("watcher-results", 0);
  ASSERT_EQ(platform.later.size(), 1u) << "one summary waits for the minute to pass";
  EXPECT_EQ(platform.calls().size(), 1u);
  // Only the beginning is compared, because the seconds in the delay depend on how much of the
  // minute has already passed.
  EXPECT_TRUE(platform.calls()[0].starts_with("post_later ")) << platform.calls()[0];
  platform.clear_calls();
  // Runs the kept action by hand in place of waiting for the time to pass.
  platform.later[0]();
  EXPECT_EQ(platform.calls(),
            Calls{"notify summary: 자동 감시와 즉시 확인 및 변경으로 4개 항목을 정리했습니다."});
}

TEST(BackgroundNotices, WorkDoneWhileTheWindowIsShownIsSeenThere) {
  test::RecordingPlatform platform;
  platform.window_shown = true;
  BackgroundNotices notices(platform);
  // The window is visible, so these 5 are neither announced nor carried over: the next summary
  // says 1, not 6. It also comes at once, so the silent work did not start the minute's wait.
  notices.renamed("manual-results", 5);
  EXPECT_EQ(platform.calls(), Calls{});
  platform.window_shown = false;
  notices.renamed("manual-results", 1);
  EXPECT_EQ(platform.calls(),
            Calls{"notify summary: 즉시 확인 및 변경으로 1개 항목을 정리했습니다."});
}

TEST_F(WindowStateInTheApp, WithoutATrayClosingQuitsUnlessWatchingAndThenSaysSoOnce) {
  // The same two requests to close, first without watching and then with it, each time in a newly
  // started application.
  for (bool watching : {false, true}) {
    state::AppSettings settings;
    settings.auto_watch_enabled = watching;
    test::write_file(home.settings_path(), *state::render_settings_file(settings));
    test::RecordingPlatform platform;
    platform.tray_host = false;
    platform.while_running = [&](Application& app) {
      // Forgets what the start recorded, so that only the effects of closing are compared.
      platform.clear_calls();
      app.close_requested();
      app.close_requested();
    };
    EXPECT_EQ(start(platform), 0);
    // The platform only records an exit, so the application lives on and the second request
    // repeats the pair. While watching, each request hides the window but only the first one
    // notifies.
    const Calls expected =
        watching ? Calls{"hide_window",
                         "notify running: 창을 닫아도 다온결은 자동 감시를 계속합니다. 이 알림을 "
                         "누르면 창이 다시 열립니다.",
                         "hide_window"}
                 : Calls{"hide_window", "exit 0", "hide_window", "exit 0"};
    EXPECT_EQ(platform.calls(), expected) << "watching " << watching;
  }
}

TEST_F(WindowStateInTheApp, AStartAtLoginWithoutATraySaysTheAppIsThere) {
  test::write_file(home.settings_path(), *state::render_settings_file(state::AppSettings{}));
  test::RecordingPlatform platform;
  platform.tray_host = false;
  // Started at login and with no tray to show it, the application would otherwise give no sign of
  // running.
  platform.login_start = true;
  EXPECT_EQ(start(platform), 0);
  // Only the last call is compared; what the start asks of the platform before the notification is
  // left open.
  EXPECT_EQ(platform.calls().back(),
            "notify running: 다온결이 실행 중입니다. 이 알림을 누르면 창이 열립니다.");
}

}  // namespace
}  // namespace daon::shell
