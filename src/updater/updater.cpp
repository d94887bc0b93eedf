/*
 * Finds a newer release over HTTPS, downloads its archive into memory, and installs it once its
 * signature and version hold. A check asks the endpoints in turn, collecting each manifest in a
 * size-limited sink, and turns a usable one into an offer. The offer then drives the download,
 * whose sink reports events, and the verification that comes before the installer. Configuration
 * and installation place are settled in `create` and only read afterwards, so later steps rely on
 * its checks of the endpoints and the current version.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include "support/path_text.h"
#include "support/terminal_escape.h"
#include "updater/http_client.h"
#include "updater/installer.h"
#include "updater/minisign.h"
#include "updater/url.h"

namespace daon::updater {
namespace {

// A release manifest is small; a body beyond this is not one.
constexpr uint64_t kMaxManifestBytes = 16 * 1024 * 1024;

bool is_success(long status) { return status >= 200 && status < 300; }

// Collects a release JSON body; other statuses leave the body unread.
class ManifestSink final : public ResponseSink {
 public:
  explicit ManifestSink(std::string_view url) : url_(url) {}

  Result<bool> on_head(const ResponseHead& head) override {
    if (head.content_length && *head.content_length > kMaxManifestBytes) return too_large();
    // 204 is a success without content, so there is nothing to collect; `check` handles that
    // status itself.
    return is_success(head.status) && head.status != 204;
  }

  Status on_piece(std::string_view piece) override {
    // Counts the real bytes as well, because the head may announce no length.
    if (body.size() + piece.size() > kMaxManifestBytes) return too_large();
    body.append(piece);
    return {};
  }

  std::string body;

 private:
  tl::unexpected<std::string> too_large() const {
    return fail(display_path(
        fmt::format("failed to read the release JSON from {}: it is larger than {} bytes", url_,
                    kMaxManifestBytes)));
  }

  std::string_view url_;
};

// Gathers the archive in memory within `limit` bytes and reports progress as it grows. It holds
// the address as a view and the handler by reference, so both must outlive it, as the arguments of
// `download` do.
class ArchiveSink final : public ResponseSink {
 public:
  ArchiveSink(std::string_view url, uint64_t limit, const DownloadEventHandler& on_event)
      : url_(url), limit_(limit), on_event_(on_event) {}

  Result<bool> on_head(const ResponseHead& head) override {
    if (!is_success(head.status)) return false;
    content_length_ = head.content_length;
    if (content_length_ && *content_length_ > limit_) {
      return fail(display_path(fmt::format(
          "failed to download {}: the archive announces {} bytes, more than the limit of {} bytes",
          url_, *content_length_, limit_)));
    }
    return true;
  }

  Status on_piece(std::string_view piece) override {
    // Tested before appending, so the archive never grows past the limit even when no length was
    // announced.
    if (archive.size() + piece.size() > limit_) {
      return fail(display_path(
          fmt::format("failed to download {}: the archive is larger than the limit of {} bytes",
                      url_, limit_)));
    }
    // Started waits for the first piece, so an empty body yields Finished alone.
    if (!started_) {
      started_ = true;
      emit({DownloadEvent::Kind::started, content_length_, 0});
    }
    archive.append(piece);
    emit({DownloadEvent::Kind::progress, std::nullopt, piece.size()});
    return {};
  }

  void emit(const DownloadEvent& event) const {
    if (on_event_) on_event_(event);
  }

  std::string archive;

 private:
  std::string_view url_;
  uint64_t limit_;
  const DownloadEventHandler& on_event_;
  std::optional<uint64_t> content_length_;
  bool started_ = false;
};

}  // namespace

std::string build_platform() { return fmt::format("{}-{}", DAON_UPDATE_TARGET, DAON_UPDATE_ARCH); }

std::vector<std::string> build_platform_keys() {
  std::string platform = build_platform();
  return {platform + "-app", platform};
}

std::string release_signature_comment(std::string_view version, std::string_view platform) {
  return fmt::format("DaonGyeol {} {}", version, platform);
}

std::string updater_user_agent() { return "daongyeol-updater/" DAON_UPDATER_VERSION; }

Json UpdateOffer::to_json() const { return record_json(*this); }

Json DownloadEvent::to_json() const {
  Json json = Json::object();
  switch (kind) {
    case Kind::started:
      json["event"] = "Started";
      json["data"] = {{"contentLength", content_length ? Json(*content_length) : Json(nullptr)}};
      break;
    case Kind::progress:
      json["event"] = "Progress";
      json["data"] = {{"chunkLength", chunk_length}};
      break;
    case Kind::finished:
      json["event"] = "Finished";
      break;
  }
  return json;
}

Result<Updater> Updater::create(UpdaterConfig config) {
  for (const auto& endpoint : config.endpoints) {
    auto scheme = url_scheme(endpoint);
    if (!scheme) {
      return fail(
          display_path(fmt::format("invalid updater endpoint `{}`: {}", endpoint, scheme.error())));
    }
    if (*scheme != "https") {
      return fail("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  // Parsed only to test it; the text is kept and parsed again where it is compared.
  if (auto version = Version::parse(config.current_version); !version) {
    return fail(display_path(
        fmt::format("invalid current version `{}`: {}", config.current_version, version.error())));
  }
  // Must come before the return, which moves `config` and its strings away.
  auto location = locate_installation(config.executable_path, config.dpkg_info);
  return Updater(std::move(config), std::move(location));
}

Result<std::optional<UpdateOffer>> Updater::check() const {
  if (config_.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  // A copy managed by the system passes without a bundle, since it is still told of updates.
  if (!location_.bundle && !location_.managed_by) {
    return fail("Failed to determine updater package extract path.");
  }

  // Holds the latest failure of an endpoint and is cleared by a usable manifest, so it is reported
  // only when the loop ends without one.
  std::optional<std::string> remembered_error;
  std::optional<Json> raw_json;
  std::optional<ReleaseManifest> manifest;
  for (const auto& endpoint : config_.endpoints) {
    ManifestSink sink(endpoint);
    HttpRequest request{endpoint, "application/json", updater_user_agent(), "https",
                        config_.ca_file};
    auto status = http_get(request, sink);
    if (!status) {
      remembered_error = status.error();
      continue;
    }
    // Such a status is passed over without a note; if no endpoint fails in another way, the
    // general message after the loop is used.
    if (!is_success(*status)) continue;
    // 204 is taken as "no update" and ends the search without asking the remaining endpoints.
    if (*status == 204) return std::optional<UpdateOffer>();
    auto json = parse_release_json(sink.body);
    // A body that parse_release_json refuses ends the check at once, while JSON that is not a
    // valid manifest gives the next endpoint its turn.
    if (!json) return fail(json.error());
    auto read = read_release_manifest(*json);
    if (!read) {
      remembered_error = read.error();
      continue;
    }
    remembered_error.reset();
    raw_json = std::move(*json);
    manifest = std::move(*read);
    break;
  }
  if (remembered_error) return fail(*remembered_error);
  if (!manifest) return fail("Could not fetch a valid release JSON from the remote");

  auto current = Version::parse(config_.current_version);
  bool later = current && manifest->version > *current;
  // The platform lookup comes first: a release without a file for this platform is an error
  // even when it is not later.
  auto file = find_platform_entry(*manifest, config_.platform_keys);
  if (!file) return fail(file.error());
  if (!later) return std::optional<UpdateOffer>();

  UpdateOffer offer;
  offer.current_version = config_.current_version;
  offer.version = manifest->version.to_string();
  offer.date = manifest->pub_date;
  offer.body = manifest->notes;
  offer.raw_json = std::move(*raw_json);
  offer.file = std::move(*file);
  return std::optional<UpdateOffer>(std::move(offer));
}

// Checks the address itself because it comes from the offer, while `create` tests only the
// endpoints. The bytes returned are not yet verified; verify_and_install does that.
Result<std::string> Updater::download(const UpdateOffer& offer,
                                      const DownloadEventHandler& on_event) const {
  // Redirects are held to https by the request's protocol list.
  if (auto scheme = url_scheme(offer.file.url); !scheme || *scheme != "https") {
    return fail(display_path(
        fmt::format("the update archive's address must use https: {}", offer.file.url)));
  }
  ArchiveSink sink(offer.file.url, config_.max_download_bytes, on_event);
  HttpRequest request{offer.file.url, "application/octet-stream", updater_user_agent(), "https",
                      config_.ca_file};
  auto status = http_get(request, sink);
  if (!status) return fail(status.error());
  if (!is_success(*status)) {
    return fail(fmt::format("`Download request failed with status: {}`", status_text(*status)));
  }
  // Reached only after a success status, so a refused download ends without Finished.
  sink.emit({DownloadEvent::Kind::finished, std::nullopt, 0});
  // A member of a local object is not moved by itself on return; without std::move the whole
  // archive would be copied.
  return std::move(sink.archive);
}

// The order matters: first the signature over the archive, then its comment against version and
// platform, then the version against the running one, and last the place to install to. The
// installer is called only when all of these hold, so a refusal leaves the installed bundle as it
// was.
Status Updater::verify_and_install(const UpdateOffer& offer, const std::string& archive) const {
  auto comment = verify_update_signature(archive, offer.file.signature, config_.public_key);
  if (!comment) return fail(comment.error());
  // The manifest's version is not signed: only the signed comment tells which release this is.
  const std::string expected = release_signature_comment(offer.version, config_.release_platform);
  // The comparison is exact, so a correctly signed archive of another version or platform is
  // refused too.
  if (*comment != expected) {
    return fail(escape_for_terminal(fmt::format(
        "the update was refused: its signature is for \"{}\", not for \"{}\"", *comment,
        expected)));
  }
  auto version = Version::parse(offer.version);
  auto current = Version::parse(config_.current_version);
  // Repeats the comparison of `check`, since this method accepts an offer from any caller; an
  // equal version is refused as well.
  if (!version || !current || !(*version > *current)) {
    return fail(escape_for_terminal(
        fmt::format("the update was refused: version {} is not later than the running {}",
                    offer.version, config_.current_version)));
  }
  if (location_.managed_by) return fail(std::string(kSystemManagedText));
  if (!location_.bundle) return fail("Failed to determine updater package extract path.");
  InstallOptions options;
  options.version = offer.version;
  options.on_step = config_.on_install_step;
  return install_update_archive(archive, *location_.bundle, options);
}

Status Updater::download_and_install(const UpdateOffer& offer,
                                     const DownloadEventHandler& on_event) const {
  // The archive is complete in memory before verification starts, and a failed download never gets
  // that far.
  auto archive = download(offer, on_event);
  if (!archive) return fail(archive.error());
  return verify_and_install(offer, *archive);
}

}  // namespace daon::updater
