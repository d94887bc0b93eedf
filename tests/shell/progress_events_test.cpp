/*
 * Runs the rename engine with the listener made by progress_events and checks what reaches an
 * EventSink. The engine calls the listener at each step, and the listener turns the step into a
 * JSON payload sent as a normalize-progress event. One sink records, one throws and one stands for
 * nobody listening.
 */
#include "shell/progress_events.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"

namespace daon::shell {
namespace {

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }

  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Mutable so that the const events() can take the lock too.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

class ThrowingSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override { throw std::runtime_error("window gone"); }
};

TEST(ProgressEvents, SendsEachStepAsANormalizeProgressEventWithItsScope) {
  test::TempDir dir;
  test::write_file(dir / test::nfd("가.txt"), "a");
  auto targets = engine::scan_directory(dir.path(), true).value();
  for (std::string_view scope : {kScopeFolder, kScopeSavedFolders}) {
    RecordingSink sink;
    // This is a dry run, so the file keeps its name and the same scanned targets serve both
    // scopes.
    engine::run_targets_with_progress(targets, {0, true, true}, progress_events(sink, scope));
    auto events = sink.events();
    // One target gives three events: started, item and completed. Index 1 below is therefore the
    // item.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& [name, payload] : events) {
      EXPECT_EQ(name, "normalize-progress");
      EXPECT_EQ(payload["scope"], scope);
    }
    EXPECT_EQ(events[1].second.dump(),
              R"({"scope":")" + std::string(scope) +
                  R"(","phase":"item","completed":1,"total":1,"currentName":")" +
                  test::nfd("가.txt") +
                  R"(","finalName":"가.txt","status":"dry-run","reason":null})");
  }
}

TEST(ProgressEvents, TheRunGoesOnWhenEventsCannotBeSent) {
  test::TempDir dir;
  test::write_file(dir / test::nfd("가.txt"), "a");
  ThrowingSink throwing;
  auto targets = engine::scan_directory(dir.path(), true).value();
  // Not a dry run this time: the rename has to succeed although the sink throws on every event.
  auto results = engine::run_targets_with_progress(targets, {0, true, false},
                                                   progress_events(throwing, kScopeFolder));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, engine::RenameStatus::success);
}

TEST(ProgressEvents, NobodyListeningMeansNoListener) {
  NullEventSink nobody;
  // The returned listener is empty and tests as false, so the engine gets nothing to call.
  EXPECT_FALSE(progress_events(nobody, kScopeFolder));
}

}  // namespace
}  // namespace daon::shell
