#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform.h"

namespace daon::shell {

// The desktop notifications that tell of the app while its window is away: that it goes on
// running where no tray shows it, and what it renamed in the background. Event-loop thread only.
class BackgroundNotices {
 public:
  // At most one summary of background work per this interval; what comes meanwhile is added to
  // the next one.
  static constexpr std::chrono::minutes kSummaryInterval{1};

  explicit BackgroundNotices(Platform& platform) : platform_(platform) {}

  // Says once per run that the app goes on without a window: after the window was closed with
  // automatic watching on, or after a start at login that kept the window hidden.
  void announce_running(bool after_close);

  // Names renamed by the watcher ("watcher-results") or a tray pass ("manual-results"): told in a
  // summary while the window is not shown.
  void renamed(std::string_view event, size_t count);

 private:
  void send_summary();

  Platform& platform_;
  bool announced_ = false;
  size_t by_watcher_ = 0;
  size_t by_pass_ = 0;
  bool summary_due_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_summary_;
};

inline constexpr std::string_view kRunningNoticeTag = "running";
inline constexpr std::string_view kSummaryNoticeTag = "summary";

// The summary's text: the page's own message when one kind of work did it all.
std::string background_summary_text(size_t by_watcher, size_t by_pass);

}  // namespace daon::shell
