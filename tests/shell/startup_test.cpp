/*
 * Runs the shell's start-up against a recording platform in a temporary home and checks the
 * platform calls, the files left behind and the running services. Control goes from start()
 * through run() into RecordingPlatform::run, which performs the setup, then the test's
 * `while_running` hook, then returns the status. Files that shape a start must therefore be
 * written before start(), the live application is examined inside the hook, and checks after
 * start() see what remains.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "common/unicode_forms.h"
#include "shell/application.h"
#include "shell/tray.h"
#include "state/settings.h"
#include "support/desktop_entry_reading.h"
#include "support/recording_platform.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

using test::exists;
using test::read_file;
using test::write_file;
using Calls = std::vector<std::string>;

class StartUp : public ::testing::Test {
 protected:
  int start(test::RecordingPlatform& platform) {
    // With `end_process` off the status comes back to the test, which goes on to look at files and
    // calls.
    return run(platform, platform.events_, RunOptions{.end_process = false});
  }

  void store_settings(const state::AppSettings& settings) {
    write_file(home.settings_path(), *state::render_settings_file(settings));
  }

  state::AppSettings stored_settings() {
    // The parsed result is dereferenced unchecked, so call this only when the file is expected to
    // hold valid settings.
    return *state::settings_from_json_text(read_file(home.settings_path()));
  }

  test::TestHome home;
};

TEST_F(StartUp, FirstStartWritesDefaultSettingsAndShowsTheWindow) {
  test::RecordingPlatform first;
  // A login start would normally hide the window; with no settings file yet, the first start shows
  // it all the same.
  first.login_start = true;
  EXPECT_EQ(start(first), 0);
  EXPECT_EQ(first.calls(), (Calls{"hide_from_taskbar", "listen_for_later_launches", "create_tray",
                                  "show_window", "focus_window"}));
  EXPECT_EQ(read_file(home.settings_path()), *state::render_settings_file(state::AppSettings{}));
  ASSERT_TRUE(first.tray);
  EXPECT_EQ(first.tray->id, "main-tray");
  EXPECT_EQ(first.tray->tooltip, "다온결");
}

// After the first start, only the login item's start keeps the window hidden, with a tray or
// without one; a start from the menu or a terminal shows it.
TEST_F(StartUp, LaterStartsShowTheWindowUnlessTheLoginItemStartedThem) {
  struct Case {
    bool login_start;
    bool tray_host;
    Calls window;
  };
  const std::vector<Case> cases = {
      {false, true, {"show_window", "focus_window"}},
      {false, false, {"show_window", "focus_window"}},
      {true, true, {"hide_window"}},
      {true, false, {"hide_window"}},
  };
  // Stored before the loop so that none of the cases counts as a first start, which would show the
  // window even at login.
  store_settings(state::AppSettings{});
  for (const auto& [login_start, tray_host, window] : cases) {
    // A new platform for each case starts with an empty call log. For {true, false} the whole log
    // must be the three common calls followed by "hide_window".
    test::RecordingPlatform platform;
    platform.login_start = login_start;
    platform.tray_host = tray_host;
    EXPECT_EQ(start(platform), 0);
    Calls expected = {"hide_from_taskbar", "listen_for_later_launches", "create_tray"};
    expected.insert(expected.end(), window.begin(), window.end());
    EXPECT_EQ(platform.calls(), expected) << "login start " << login_start << ", tray "
                                          << tray_host;
  }
}

TEST_F(StartUp, ALoginItemOfAnEarlierVersionIsWrittenAgainWithTheLoginStartsArgument) {
  state::AppSettings settings;
  settings.launch_at_login = true;
  store_settings(settings);
  write_file(home.autostart_entry(),
             "[Desktop Entry]\nType=Application\nName=DaonGyeol\nExec=\"/old/daongyeol\"\n");
  test::RecordingPlatform platform;
  EXPECT_EQ(start(platform), 0);
  // Read as a launcher would read it, so the check is on the arguments that result and not on how
  // they are quoted. The old entry yields one argument, the rewritten one two.
  const auto argv = test::launcher_argv(read_file(home.autostart_entry()));
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[1], "--login");
  EXPECT_TRUE(stored_settings().launch_at_login);
}

TEST_F(StartUp, WithoutAWindowNothingIsShownOrHidden) {
  test::RecordingPlatform platform;
  // No settings are stored, so this is a first start that would show the window; only the missing
  // window keeps the show and focus calls out.
  platform.has_window = false;
  EXPECT_EQ(start(platform), 0);
  EXPECT_EQ(platform.calls(),
            (Calls{"hide_from_taskbar", "listen_for_later_launches", "create_tray"}));
}

TEST_F(StartUp, ASecondInstanceEndsWithStatusZeroHavingTouchedNothing) {
  state::AppSettings settings;
  settings.launch_at_login = true;  // and no login item: a first instance would store false
  store_settings(settings);
  // A first instance would remove this former item, so its survival in the snapshot shows that the
  // second one stopped before that step.
  write_file(home.launch_agents() + "/com.ollan.nurimatch.plist", "former");
  // The running instance: another open file description holding the lock.
  const std::string lock_path = home.data_dir() + "/daongyeol.instance.lock";
  // A flock lock belongs to the open file description, so start() is refused when it opens the
  // file anew, even though the holder is in the same process.
  int holder = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // Private, as the running instance keeps them (a later start would make them so).
  ::chmod(home.data_dir().c_str(), 0700);
  ::chmod(lock_path.c_str(), 0600);
  ::chmod((home.data_dir() + "/settings.json").c_str(), 0600);
  // Taken after the lock file and the modes are in place, so that a difference can only come from
  // start().
  const auto before = test::snapshot_tree(home.root());

  test::RecordingPlatform platform;
  EXPECT_EQ(start(platform), 0);
  EXPECT_EQ(platform.calls(), (Calls{"hide_from_taskbar", "activate_running_instance"}))
      << "the running instance is asked to show its window";
  EXPECT_EQ(test::snapshot_tree(home.root()), before);
  ::close(holder);
}

TEST_F(StartUp, UnparsableSettingsAbandonStartUpWithTheParseError) {
  write_file(home.settings_path(), "{ not json");
  test::RecordingPlatform platform;
  ::testing::internal::CaptureStderr();
  const int status = start(platform);
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(status, 0);
  EXPECT_EQ(errors.rfind("failed to parse settings " + home.settings_path() + ": ", 0), 0u)
      << errors;
  // The first newline must be the last character, which means exactly one line. For empty text
  // both sides would equal npos, but the prefix check above already fails then.
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line";
  // The broken file must stay as it was and not be replaced by defaults, or the user's text would
  // be lost.
  EXPECT_EQ(read_file(home.settings_path()), "{ not json");
  // The tray is already created when the settings fail to parse; the window is neither shown nor
  // hidden.
  EXPECT_EQ(platform.calls(),
            (Calls{"hide_from_taskbar", "listen_for_later_launches", "create_tray"}));
}

TEST_F(StartUp, AFormerLoginItemIsReplacedByTheCurrentOne) {
  state::AppSettings settings;
  settings.launch_at_login = true;
  store_settings(settings);
  // The former item is what keeps the wish alive: with the same stored wish and no item of either
  // kind, the next test expects false to be stored.
  write_file(home.launch_agents() + "/com.ollan.nurimatch.plist", "<plist/>");

  test::RecordingPlatform platform;
  EXPECT_EQ(start(platform), 0);
  EXPECT_FALSE(exists(home.launch_agents() + "/com.ollan.nurimatch.plist"));
  EXPECT_TRUE(exists(home.autostart_entry()));
  EXPECT_TRUE(stored_settings().launch_at_login);
}

TEST_F(StartUp, WithoutAFormerLoginItemTheStoredWishFollowsTheRealItem) {
  state::AppSettings settings;
  settings.launch_at_login = true;  // the user removed the login item by hand
  store_settings(settings);
  test::RecordingPlatform platform;
  EXPECT_EQ(start(platform), 0);
  EXPECT_FALSE(exists(home.autostart_entry()));
  EXPECT_FALSE(stored_settings().launch_at_login);

  settings.launch_at_login = false;
  store_settings(settings);
  // The text is no desktop entry; the file's presence is enough to turn the stored wish from false
  // to true.
  write_file(home.autostart_entry(), "made by the user");
  test::RecordingPlatform again;
  EXPECT_EQ(start(again), 0);
  EXPECT_TRUE(stored_settings().launch_at_login);
}

TEST_F(StartUp, FormerItemRemovedWithLaunchAtLoginOffCreatesNothing) {
  store_settings(state::AppSettings{});
  // A different former name from the one used above, and an empty file: the name alone decides
  // that it is removed.
  write_file(home.launch_agents() + "/com.daongyeol.app.plist", "");
  test::RecordingPlatform platform;
  EXPECT_EQ(start(platform), 0);
  EXPECT_FALSE(exists(home.launch_agents() + "/com.daongyeol.app.plist"));
  EXPECT_FALSE(exists(home.autostart_entry()));
}

TEST_F(StartUp, TheWatchServiceFollowsTheStoredSettings) {
  test::make_dirs(home.root() + "/watched");
  state::AppSettings settings;
  settings.auto_watch_enabled = true;
  settings.watch_folders = {{home.root() + "/watched", true, true}};
  store_settings(settings);

  test::RecordingPlatform platform;
  std::optional<watcher::WatchStatus> status;
  platform.while_running = [&](Application& app) {
    // The status is copied out while the application runs. The optional stays empty if the hook
    // never runs, which the check after start() would catch.
    status = *app.state().watch.with([](watcher::WatchService& watch) { return watch.status(); });
  };
  EXPECT_EQ(start(platform), 0);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->running);
  EXPECT_EQ(status->folder_count, 1u);
}

TEST_F(StartUp, ALaterLaunchShowsTheWindow) {
  store_settings(state::AppSettings{});
  test::RecordingPlatform platform;
  platform.while_running = [&](Application&) {
    // Drops the calls made during start-up, so the comparison below covers the later launch alone.
    platform.clear_calls();
    // Leaves only the lambda when it fails; it also keeps an empty std::function from being called
    // on the next line.
    ASSERT_TRUE(platform.on_later_launch);
    platform.on_later_launch();
    EXPECT_EQ(platform.calls(), (Calls{"show_window", "focus_window"}));
  };
  EXPECT_EQ(start(platform), 0);
}

TEST_F(StartUp, QuitStopsTheWatcherAndFreesTheLockBeforeExiting) {
  test::make_dirs(home.root() + "/watched");
  state::AppSettings settings;
  settings.auto_watch_enabled = true;
  settings.watch_folders = {{home.root() + "/watched", true, true}};
  store_settings(settings);
  test::RecordingPlatform platform;
  platform.while_running = [&](Application& app) {
    platform.clear_calls();
    // The recording platform's exit() only notes the status and returns, so the state after
    // quitting can still be examined here.
    app.quit();
    EXPECT_EQ(platform.calls(), Calls{"exit 0"});
    EXPECT_FALSE(app.state()
                     .watch.with([](watcher::WatchService& watch) { return watch.status(); })
                     ->running);
    // Tried inside the hook, before run() returns, so quit() itself must have let go of the lock.
    // The result has two layers: an error and an empty optional, meaning no lock was obtained,
    // both fail the check.
    auto lock = state::acquire_single_instance_lock(state::DataPaths::from_environment());
    EXPECT_TRUE(lock && lock->has_value()) << "the lock is free";
  };
  EXPECT_EQ(start(platform), 0);
}

TEST_F(StartUp, SettingsAnotherProcessSavesReachTheWatcherAndThePage) {
  test::make_dirs(home.root() + "/first");
  test::make_dirs(home.root() + "/second");
  state::AppSettings settings;
  settings.auto_watch_enabled = true;
  settings.watch_folders = {{home.root() + "/first", true, true}};
  store_settings(settings);
  test::RecordingPlatform platform;
  platform.while_running = [&](Application& app) {
    settings.watch_folders.push_back({home.root() + "/second", true, true});
    store_settings(settings);
    // The follower works on its own time, so the test waits for the event before it reads
    // anything.
    ASSERT_TRUE(platform.events_.wait_for("settings-changed"));
    EXPECT_EQ(platform.events_.payloads("settings-changed"),
              std::vector<Json>{state::to_json(settings)});
    // Checked straight after the event without another wait: the watcher has to take over both
    // folders before the page is told.
    EXPECT_EQ(*app.state().watch.with([](watcher::WatchService& watch) { return watch.status(); }),
              (watcher::WatchStatus{true, 2}));
  };
  EXPECT_EQ(start(platform), 0);
}

TEST_F(StartUp, ClosingTheWindowOnlyHidesIt) {
  test::RecordingPlatform platform;
  platform.while_running = [&](Application& app) {
    platform.clear_calls();
    app.close_requested();
  };
  EXPECT_EQ(start(platform), 0);
  // The absence of an "exit" entry shows that closing the window leaves the application running.
  EXPECT_EQ(platform.calls(), Calls{"hide_window"});
}

TEST_F(StartUp, TrayActions) {
  store_settings(state::AppSettings{});
  test::RecordingPlatform platform;
  platform.while_running = [&](Application&) {
    platform.clear_calls();
    platform.on_left_click();
    platform.on_menu("show_settings");
    platform.on_menu("no_such_item");
    // The click and "show_settings" each add a show and focus pair; the unknown item adds nothing,
    // which makes four calls.
    EXPECT_EQ(platform.calls(),
              (Calls{"show_window", "focus_window", "show_window", "focus_window"}));

    platform.clear_calls();
    platform.on_menu("scan_now");
    EXPECT_EQ(platform.calls(), (Calls{"show_window", "focus_window"}))
        << "the window shows without waiting for the pass";
    EXPECT_TRUE(platform.events_.wait_for("manual-results"));

    platform.clear_calls();
    // Comes last because quitting stops the services that the earlier actions rely on.
    platform.on_menu("quit");
    EXPECT_EQ(platform.calls(), Calls{"exit 0"});
  };
  EXPECT_EQ(start(platform), 0);
}

TEST_F(StartUp, PageRequestsAreAnsweredOnceWhereverTheyRun) {
  store_settings(state::AppSettings{});
  test::RecordingPlatform platform;
  platform.while_running = [&](Application& app) {
    std::vector<Result<std::string>> answers;
    // Serves the commands that answer on this thread, so the plain vector needs no lock. The
    // workers further down get a guarded slot instead.
    auto keep = [&](const Result<std::string>& answer) { answers.push_back(answer); };
    app.invoke("no_such_command", Json::object(), keep);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error(), "command no_such_command not found");

    // A command that answers later (a dialog) is answered once, however often it replies.
    CommandTable::Reply later;
    app.add_platform_commands([&](CommandTable& table) {
      table.add_deferred("ask", [&](const Json&, CommandContext&, CommandTable::Reply reply) {
        // Moving the reply out lets the test answer after invoke() has returned, as a dialog
        // would.
        later = std::move(reply);
      });
    });
    answers.clear();
    app.invoke("ask", Json::object(), keep);
    EXPECT_TRUE(answers.empty());
    later(Json("chosen"));
    later(Json("again"));
    // The second reply is dropped: one answer remains, holding "chosen" as JSON text, quotes
    // included.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(*answers[0], "\"chosen\"");

    // A worker writes its answer out itself: the text is the dump of the command's answer.
    test::TempDir folder;
    write_file(folder.path() + "/" + test::nfd("가.txt"), "");
    const Json scan_args{{"path", folder.path()}};
    for (const char* name : {"normalize_saved_folders", "scan_folder"}) {
      const Json args = std::string(name) == "scan_folder" ? scan_args : Json::object();
      // Reset for each command, so the count at the end of the loop body belongs to this one.
      platform.posts = 0;
      std::mutex mutex;
      std::condition_variable done;
      std::optional<Result<std::string>> worker_answer;
      // RecordingPlatform::post runs its action on the thread that posts, so this callback can run
      // on the worker. That is why the answer goes through a mutex and a condition variable.
      app.invoke(name, args, [&](const Result<std::string>& answer) {
        std::lock_guard lock(mutex);
        worker_answer = answer;
        // Notified with the lock held: the waiting test cannot go on and destroy `done` while this
        // call is still using it.
        done.notify_all();
      });
      std::unique_lock lock(mutex);
      ASSERT_TRUE(
          done.wait_for(lock, std::chrono::seconds(60), [&] { return worker_answer.has_value(); }));
      ASSERT_TRUE(*worker_answer) << name;
      // Runs the same command again directly through the table and compares the dump, so the
      // command has to give the same answer both times.
      EXPECT_EQ(**worker_answer, app.table().invoke(name, args, app.context())->dump()) << name;
      EXPECT_EQ(platform.posts, 1) << name << ": a worker's answer crosses to the loop once";
    }
  };
  EXPECT_EQ(start(platform), 0);
}

}  // namespace
}  // namespace daon::shell
