/*
 * Reduces a stat result to the few fields that reveal writing, and compares two such samples.
 * Paths and folder entries take the same route: a failed stat becomes a status through status_of,
 * a good one a sample through sample_of. Links are followed, so the object behind a link is what
 * gets sampled.
 */
#include "engine/settle/stability_sample.h"

#include "engine/plan/names.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

tl::expected<StabilitySample, StabilityStatus> sample_or_status(
    const fs::SysResult<fs::FileStat>& info) {
  if (!info) return tl::unexpected(status_of(info.error()));
  return sample_of(*info);
}

}  // namespace

StabilityStatus status_of(const fs::SysError& error) {
  if (error.not_found()) return {StabilityStatus::Kind::missing, {}};
  return {StabilityStatus::Kind::inaccessible, error.text()};
}

// Returns the whole stat result where take_sample keeps three fields, since callers also need the
// device, file number and change time.
tl::expected<fs::FileStat, StabilityStatus> examine(const EntryFolder& folder,
                                                    const ScanTarget& target) {
  auto info = folder.stat_entry(target, fs::Links::follow);
  if (!info) return tl::unexpected(status_of(info.error()));
  return *info;
}

StabilitySample sample_of(const fs::FileStat& info) {
  return StabilitySample{info.type == fs::FileType::directory, info.size, info.modified};
}

tl::expected<StabilitySample, StabilityStatus> take_sample(const std::string& path) {
  return sample_or_status(fs::stat_path(path, fs::Links::follow));
}

tl::expected<StabilitySample, StabilityStatus> take_sample(const EntryFolder& folder,
                                                           const ScanTarget& target) {
  return sample_or_status(folder.stat_entry(target, fs::Links::follow));
}

StabilityStatus compare_samples(const StabilitySample& earlier, const StabilitySample& later) {
  const StabilityStatus changing{StabilityStatus::Kind::changing, {}};
  if (earlier.size != later.size) return changing;
  // A time present in only one sample counts as a change. Past this test both have one or neither
  // does, so the next test may read later.modified after checking only the earlier.
  if (earlier.modified.has_value() != later.modified.has_value()) return changing;
  if (earlier.modified && (earlier.modified->tv_sec != later.modified->tv_sec ||
                           earlier.modified->tv_nsec != later.modified->tv_nsec)) {
    return changing;
  }
  return {};
}

bool has_ignored_last_name(const std::string& path) {
  std::string_view name = file_name(path);
  // An empty or non-UTF-8 name is not treated as ignored, and the name rules are only asked about
  // valid text.
  return !name.empty() && is_valid_utf8(name) && is_temporary_or_ignored_name(name);
}

}  // namespace daon::engine
