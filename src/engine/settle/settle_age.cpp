#include "engine/settle/settle_age.h"

#include <vector>

#include "support/fs.h"

namespace daon::engine {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

// Trees deeper than this are examined down to this depth only.
constexpr size_t kDeepestLevel = 256;

Nanoseconds since_epoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + Nanoseconds(time.tv_nsec);
}

StabilityStatus status_of(const fs::SysError& error) {
  if (error.not_found()) return {StabilityStatus::Kind::missing, {}};
  return {StabilityStatus::Kind::inaccessible, error.text()};
}

}  // namespace

timespec wall_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool modified_within(const std::optional<timespec>& modified, const timespec& now,
                     std::chrono::milliseconds wait) {
  if (!modified) return false;
  const Nanoseconds at = since_epoch(*modified);
  const Nanoseconds current = since_epoch(now);
  if (at > current) return at - current < std::chrono::hours(1);
  return current - at < wait;
}

StabilityStatus judge_samples(const StabilitySample& earlier, const StabilitySample& later,
                              std::chrono::milliseconds wait) {
  StabilityStatus compared = compare_samples(earlier, later);
  if (!compared.is_stable() || later.is_folder) return compared;
  if (modified_within(later.modified, wall_clock_now(), wait)) {
    return {StabilityStatus::Kind::changing, {}};
  }
  return compared;
}

StabilityStatus settle_folder_tree(int parent, const std::string& name, const timespec& now,
                                   std::chrono::milliseconds wait, SettleScope scope) {
  const StabilityStatus changing{StabilityStatus::Kind::changing, {}};
  auto top = fs::open_listing_no_follow(parent, name);
  if (!top) return status_of(top.error());
  if (scope == SettleScope::everything) {
    auto own = fs::stat_at(top->get(), ".", fs::Links::no_follow);
    if (!own) return status_of(own.error());
    if (modified_within(own->modified, now, wait)) return changing;
  }
  // Depth first, one open folder per level.
  struct Level {
    int fd;
    fs::DirectoryReader reader;
  };
  std::vector<Level> levels;
  auto descend = [&](fs::UniqueFd folder) {
    const int fd = folder.get();
    if (auto reader = fs::DirectoryReader::open(std::move(folder))) {
      levels.push_back(Level{fd, std::move(*reader)});
    }
  };
  descend(std::move(*top));
  while (!levels.empty()) {
    auto entry = levels.back().reader.next();
    if (!entry || !*entry) {
      levels.pop_back();
      continue;
    }
    const int at = levels.back().fd;
    const std::string& child = (*entry)->name;
    auto info = fs::stat_at(at, child, fs::Links::no_follow);
    if (!info) continue;
    const bool is_folder = info->type == fs::FileType::directory;
    if ((!is_folder || scope == SettleScope::everything) &&
        modified_within(info->modified, now, wait)) {
      return changing;
    }
    if (is_folder && levels.size() < kDeepestLevel) {
      if (auto opened = fs::open_listing_no_follow(at, child)) descend(std::move(*opened));
    }
  }
  return {};
}

}  // namespace daon::engine
