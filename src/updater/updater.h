#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/json.h"
#include "support/record.h"
#include "updater/install_location.h"
#include "updater/installer.h"
#include "updater/manifest.h"

namespace daon::updater {

inline constexpr uint64_t kDefaultMaxDownloadBytes = uint64_t{1} << 30;  // 1 GiB

// The platform keys of this build, most specific first: "{target}-{arch}-app", "{target}-{arch}".
std::vector<std::string> build_platform_keys();

// This build's platform as a release names it: "{target}-{arch}".
std::string build_platform();

// The trusted comment a release's signature carries (scripts/release writes it): "DaonGyeol
// {version} {platform}". The signature covers it, so it binds the archive to one version and one
// platform, which the manifest around it does not.
std::string release_signature_comment(std::string_view version, std::string_view platform);

// The User-Agent of every request: "daongyeol-updater/{version}".
std::string updater_user_agent();

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // tried in order; each must be https
  std::string public_key;              // base64 of the minisign public-key file
  std::string current_version;         // the running application's version
  std::vector<std::string> platform_keys = build_platform_keys();
  std::string release_platform = build_platform();  // what a release's signature must name
  std::string executable_path;  // real path of the running executable
  // Where the Debian package database lists installed files (tests point it elsewhere).
  std::string dpkg_info = "/var/lib/dpkg/info";
  // Trust anchors used in place of the system's bundle. Only tests set it: the application's
  // configuration never does, and certificate and host-name checks cannot be turned off.
  std::optional<std::string> ca_file;
  uint64_t max_download_bytes = kDefaultMaxDownloadBytes;
  // Told each step an install reaches; only tests set it.
  std::function<void(InstallStep)> on_install_step;
};

// The install refusal of a copy the system updates.
inline constexpr std::string_view kSystemManagedText =
    "this copy of the app is managed by the system: install the new version with the package "
    "manager that installed it";

// A later release found by a check, with what its download needs.
struct UpdateOffer {
  uint32_t rid = 0;  // given by the OfferStore that keeps it
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // RFC 3339
  std::optional<std::string> body;  // the release notes
  Json raw_json;                    // the manifest as received
  PlatformEntry file;               // archive address and signature for this platform

  // The page's form of the offer: the fields below, not the download's file.
  Json to_json() const;
};

template <RecordRef<UpdateOffer> Self, class Visit>
void visit_fields(Self& offer, Visit&& visit) {
  visit("rid", offer.rid);
  visit("currentVersion", offer.current_version);
  visit("version", offer.version);
  visit("date", offer.date);
  visit("body", offer.body);
  visit("rawJson", offer.raw_json);
}

// "Started" {contentLength} with the first piece, "Progress" {chunkLength} for every piece,
// "Finished" after the last.
struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::progress;
  std::optional<uint64_t> content_length;  // Started only
  uint64_t chunk_length = 0;               // Progress only

  // {"event": "Started", "data": {"contentLength": n|null}}, {"event": "Progress", "data":
  // {"chunkLength": n}}, {"event": "Finished"}.
  Json to_json() const;
};

using DownloadEventHandler = std::function<void(const DownloadEvent&)>;

// The update facility. Every operation blocks (network, disk) and belongs on a worker thread;
// none touches the user interface. The object is immutable and may be shared between threads.
class Updater {
 public:
  // Refuses endpoints that are not https ("The configured updater endpoint must use a secure
  // protocol like `https`.") and a current version that is not a semantic version.
  static Result<Updater> create(UpdaterConfig config);

  const UpdaterConfig& config() const { return config_; }

  // Who updates the running copy, worked out once when the updater was made.
  const InstallLocation& location() const { return location_; }

  // Asks the endpoints in order; an offer when a later release exists for this platform,
  // nothing when the installed version is current. A copy the system manages is told of a later
  // release too, though it cannot install it.
  Result<std::optional<UpdateOffer>> check() const;

  // Downloads the offer's archive into memory (events go to `on_event` on the calling thread),
  // verifies its signature, and replaces the installed bundle with it. Nothing is written before
  // the signature holds, and its trusted comment names exactly the offer's version and this
  // platform, a version later than the running one; the unpacked app folder must say the same
  // version before it is put in place.
  Status download_and_install(const UpdateOffer& offer, const DownloadEventHandler& on_event) const;

  // The two halves of `download_and_install`, for callers that want them apart.
  Result<std::string> download(const UpdateOffer& offer,
                               const DownloadEventHandler& on_event) const;
  Status verify_and_install(const UpdateOffer& offer, const std::string& archive) const;

 private:
  Updater(UpdaterConfig config, InstallLocation location)
      : config_(std::move(config)), location_(std::move(location)) {}
  UpdaterConfig config_;
  InstallLocation location_;
};

}  // namespace daon::updater
