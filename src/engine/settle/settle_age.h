#pragma once

#include <chrono>
#include <ctime>
#include <optional>

#include "engine/settle/stability_sample.h"
#include "engine/settle/stability_status.h"
#include "support/fs.h"

namespace daon::engine {

// The wall clock, which file modification times are stamped with.
timespec wall_clock_now();

// Whether a modification time tells of a write within `wait` before `now`. A time ahead of `now`
// (a network file system or a camera whose clock runs ahead) tells nothing by itself: such a file
// counts from when the run first sampled it instead (see is_ahead).
bool modified_within(const std::optional<timespec>& modified, const timespec& now,
                     std::chrono::milliseconds wait);

// Whether a modification time lies ahead of `now`: the file's two samples must then lie `wait`
// apart, and agree, for it to be stable.
bool is_ahead(const std::optional<timespec>& modified, const timespec& now);

// Whether the entry was written, or itself changed (renamed into place, linked, its mode set),
// within `wait` before `now`: what any event about it would have told.
bool touched_within(const fs::FileStat& info, const timespec& now, std::chrono::milliseconds wait);

// The outcome of a file's two samples: Stable only when they agree and the later one shows no
// modification within `wait` before now. A file is renamed only once it has been left alone for
// the whole wait, however slowly its writer writes.
StabilityStatus judge_samples(const StabilitySample& earlier, const StabilitySample& later,
                              std::chrono::milliseconds wait);

}  // namespace daon::engine
