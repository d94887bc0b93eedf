#include "engine/settle/open_objects.h"

#include <cerrno>
#include <string>

namespace daon::engine {

namespace {

bool is_process_id(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

OpenObjects OpenObjects::take() {
  OpenObjects objects;
  auto proc = fs::open_listing("/proc");
  if (!proc) return objects;
  auto processes = fs::read_compact_listing(proc->get());
  if (!processes) return objects;
  const auto self = fs::read_link("/proc/self");
  std::string name;
  for (const fs::ListedName& listed : processes->entries()) {
    if (!is_process_id(listed.name) || (self && listed.name == *self)) continue;
    name.assign(listed.name);
    // A process that ended meanwhile, or one of another user, is simply passed over.
    auto process = fs::open_listing_no_follow(proc->get(), name);
    if (!process) continue;
    if (auto cwd = fs::stat_at(process->get(), "cwd", fs::Links::follow)) objects.add(*cwd);
    auto descriptors = fs::open_listing_no_follow(process->get(), "fd");
    if (!descriptors) continue;
    auto listing = fs::read_compact_listing(descriptors->get());
    if (!listing) continue;
    for (const fs::ListedName& fd : listing->entries()) {
      name.assign(fd.name);
      // Following the descriptor's link reaches the object itself, whatever its name is now.
      auto info = fs::stat_at(descriptors->get(), name, fs::Links::follow);
      if (info) {
        objects.add(*info);
      } else if (info.error().code == EACCES || info.error().code == EPERM) {
        break;  // a process whose descriptors may be listed but not followed: none of them may
      }
    }
  }
  return objects;
}

std::shared_ptr<const OpenObjects> OpenObjectsView::now() {
  const std::lock_guard lock(mutex_);
  if (!objects_ || Clock::now() - taken_ >= freshness_) {
    objects_ = std::make_shared<const OpenObjects>(OpenObjects::take());
    taken_ = Clock::now();
  }
  return objects_;
}

}  // namespace daon::engine
