#pragma once

#include <chrono>
#include <ctime>
#include <optional>

#include "engine/settle/stability_sample.h"
#include "engine/settle/stability_status.h"

namespace daon::engine {

// The wall clock, which file modification times are stamped with.
timespec wall_clock_now();

// Whether a modification time tells of a write within `wait` before `now`. A time ahead of `now`
// by less than an hour counts as recent too (the clock of a network file system may run ahead);
// one further ahead was set by hand and tells nothing about writers.
bool modified_within(const std::optional<timespec>& modified, const timespec& now,
                     std::chrono::milliseconds wait);

// The outcome of a file's two samples: Stable only when they agree and the later one shows no
// modification within `wait` before now. A file is renamed only once it has been left alone for
// the whole wait, however slowly its writer writes.
StabilityStatus judge_samples(const StabilitySample& earlier, const StabilitySample& later,
                              std::chrono::milliseconds wait);

}  // namespace daon::engine
