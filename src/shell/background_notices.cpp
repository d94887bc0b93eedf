/*
 * Turns counts of renamed names into notifications, shown only while the window is not visible. A
 * reported batch adds to one of two counters, then either sends a summary at once or posts a
 * single delayed one. Sending empties both counters even when the window has become visible and
 * nothing is shown.
 */
#include "shell/background_notices.h"

#include <fmt/format.h>

#include "shell/saved_folders_pass.h"
#include "shell/window_state.h"
#include "watcher/watch_loop.h"

namespace daon::shell {

std::string background_summary_text(size_t by_watcher, size_t by_pass) {
  if (by_pass == 0) return watcher_results_message(by_watcher);
  if (by_watcher == 0) return manual_results_message(by_pass);
  return fmt::format("자동 감시와 즉시 확인 및 변경으로 {}개 항목을 정리했습니다.",
                     by_watcher + by_pass);
}

void BackgroundNotices::announce_running(bool after_close) {
  if (announced_) return;
  announced_ = true;
  platform_.notify(kRunningNoticeTag,
                   after_close ? "창을 닫아도 다온결은 자동 감시를 계속합니다. 이 알림을 누르면 "
                                 "창이 다시 열립니다."
                               : "다온결이 실행 중입니다. 이 알림을 누르면 창이 열립니다.");
}

void BackgroundNotices::renamed(std::string_view event, size_t count) {
  if (count == 0 || platform_.window_visible()) return;
  if (event == watcher::kWatcherResultsEvent) {
    by_watcher_ += count;
  } else if (event == kManualResultsEvent) {
    by_pass_ += count;
  } else {
    return;
  }
  // A delayed summary is already posted and will read the counters when it runs, so adding to them
  // was enough.
  if (summary_due_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last_summary_ || now - *last_summary_ >= kSummaryInterval) {
    send_summary();
    return;
  }
  // With the last summary at 0 s, a batch at 20 s posts a call 40 s ahead; another at 50 s joins
  // that same summary.
  summary_due_ = true;
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(*last_summary_ + kSummaryInterval - now);
  platform_.post_later(wait, [this] {
    summary_due_ = false;
    send_summary();
  });
}

void BackgroundNotices::send_summary() {
  if (by_watcher_ + by_pass_ == 0) return;
  // What was done while the user looked at the window was seen there.
  if (!platform_.window_visible()) {
    platform_.notify(kSummaryNoticeTag, background_summary_text(by_watcher_, by_pass_));
    last_summary_ = std::chrono::steady_clock::now();
  }
  by_watcher_ = 0;
  by_pass_ = 0;
}

}  // namespace daon::shell
