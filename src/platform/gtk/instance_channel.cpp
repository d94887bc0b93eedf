#include "platform/gtk/instance_channel.h"

#include <fmt/format.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/runtime_dir.h"
#include "state/data_dir.h"
#include "support/fs.h"

namespace daon::gtk {

namespace {

constexpr std::string_view kActivate = "activate";
constexpr size_t kLongestStartupId = 512;
// The longest request line read: "activate", a space and a startup id.
constexpr size_t kLongestLine = kActivate.size() + 1 + kLongestStartupId;
// A connection that sends no whole line within this time is closed.
constexpr guint kIdleTimeoutMs = 2000;
// Connections beyond this many at once are closed at once: a launch needs one for a moment.
constexpr int kMostLiveConnections = 16;
constexpr guint kAnswerTimeoutSeconds = 5;
constexpr auto kConnectRetry = std::chrono::milliseconds(100);

Result<std::string> channel_path(const state::DataPaths& paths) {
  auto folder = private_runtime_dir();
  if (!folder) return fail(folder.error());
  const auto& data_dir = paths.folder();
  if (!data_dir) return fail("failed to resolve app data directory: " + data_dir.error());
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_dir->c_str(), -1));
  return fmt::format("{}/instance-{}.socket", *folder, std::string_view(digest.get(), 16));
}

// A startup id is a short printable word; anything else is dropped.
std::string clean_startup_id(std::string_view text) {
  if (text.size() > kLongestStartupId) return "";
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return "";
  }
  return std::string(text);
}

// The uid of the process at the other end of a Unix socket connection (SO_PEERCRED), nothing
// when it cannot be told.
std::optional<uid_t> peer_user(GSocketConnection* connection) {
  GObjectPtr<GCredentials> credentials(
      g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr));
  if (!credentials) return std::nullopt;
  const uid_t user = g_credentials_get_unix_user(credentials.get(), nullptr);
  if (user == static_cast<uid_t>(-1)) return std::nullopt;
  return user;
}

bool is_own_user(GSocketConnection* connection) {
  return peer_user(connection) == fs::effective_user();
}

}  // namespace

// What the door's connections share with it; it outlives the door while a connection is open.
struct InstanceChannel::Shared {
  std::function<void(const std::string&)> on_activate;
  int live = 0;
  bool closed = false;
};

namespace {

// One connection: at most one short line is read, within the idle time, then answered.
struct Visit {
  std::shared_ptr<InstanceChannel::Shared> shared;
  GObjectPtr<GSocketConnection> connection;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint timeout = 0;
  std::string line;
  std::array<char, kLongestLine + 1> buffer{};
};

void end_visit(Visit* visit) {
  if (visit->timeout != 0) g_source_remove(visit->timeout);
  g_io_stream_close(G_IO_STREAM(visit->connection.get()), nullptr, nullptr);
  --visit->shared->live;
  delete visit;
}

void answer(Visit* visit, std::string_view text) {
  if (text != kActivate && !text.starts_with(std::string(kActivate) + " ")) return;
  std::string startup_id =
      text.size() > kActivate.size() ? clean_startup_id(text.substr(kActivate.size() + 1)) : "";
  if (visit->shared->closed) return;
  visit->shared->on_activate(startup_id);
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(visit->connection.get()));
  g_output_stream_write_all(output, "ok\n", 3, nullptr, nullptr, nullptr);
}

void read_more(Visit* visit);

void on_read(GObject* input, GAsyncResult* result, gpointer data) {
  auto* visit = static_cast<Visit*>(data);
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(input), result, nullptr);
  // An error, the end, or the idle time over (the read was cancelled).
  if (count <= 0) return end_visit(visit);
  visit->line.append(visit->buffer.data(), static_cast<size_t>(count));
  if (auto end = visit->line.find('\n'); end != std::string::npos) {
    answer(visit, std::string_view(visit->line).substr(0, end));
    return end_visit(visit);
  }
  // No request is this long: the rest is not read.
  if (visit->line.size() > kLongestLine) return end_visit(visit);
  read_more(visit);
}

void read_more(Visit* visit) {
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(visit->connection.get()));
  g_input_stream_read_async(input, visit->buffer.data(), kLongestLine + 1 - visit->line.size(),
                            G_PRIORITY_DEFAULT, visit->cancellable.get(), &on_read, visit);
}

gboolean on_idle_too_long(gpointer data) {
  auto* visit = static_cast<Visit*>(data);
  visit->timeout = 0;
  g_cancellable_cancel(visit->cancellable.get());  // on_read ends the visit
  return G_SOURCE_REMOVE;
}

}  // namespace

InstanceChannel::~InstanceChannel() {
  if (service_ == nullptr) return;
  shared_->closed = true;
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  // The socket file stays: a newer instance may have put its own in its place already, and a
  // socket nobody listens on only sends a later launch on to take the lock itself.
}

Status InstanceChannel::listen(const state::DataPaths& paths,
                               std::function<void(const std::string& startup_id)> on_activate) {
  if (service_ != nullptr) return {};
  auto path = channel_path(paths);
  if (!path) return fail(path.error());
  g_unlink(path->c_str());

  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path->c_str()));
  GSocketService* service = g_socket_service_new();
  GError* raw_error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    g_object_unref(service);
    return fail(fmt::format("failed to listen on {}: {}", *path, error->message));
  }
  service_ = service;
  shared_ = std::make_shared<Shared>();
  shared_->on_activate = std::move(on_activate);
  g_signal_connect(service_, "incoming", G_CALLBACK(&InstanceChannel::on_incoming), this);
  g_socket_service_start(service_);
  return {};
}

gboolean InstanceChannel::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                      gpointer self) {
  auto* channel = static_cast<InstanceChannel*>(self);
  // Only this user's own launches may call the window up; and however many connect, only a
  // few are served at once, each briefly.
  if (channel->shared_->live >= kMostLiveConnections || !is_own_user(connection)) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  ++channel->shared_->live;
  auto* visit = new Visit;
  visit->shared = channel->shared_;
  visit->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
  visit->timeout = g_timeout_add(kIdleTimeoutMs, &on_idle_too_long, visit);
  read_more(visit);
  return TRUE;
}

Status activate_running_instance(const state::DataPaths& paths, const std::string& startup_id,
                                 std::chrono::milliseconds patience) {
  auto path = channel_path(paths);
  if (!path) return fail(path.error());
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path->c_str()));
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), kAnswerTimeoutSeconds);

  // The running instance opens its door right after taking the lock; a launch that comes just
  // then waits a moment for it.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  GObjectPtr<GSocketConnection> connection;
  std::string last_error;
  while (!connection) {
    GError* raw_error = nullptr;
    connection.reset(g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()),
                                             nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (connection) break;
    last_error = error ? error->message : "unknown error";
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(fmt::format("failed to reach the running instance at {}: {}", *path, last_error));
    }
    std::this_thread::sleep_for(kConnectRetry);
  }

  // The door must be this user's running instance, not a socket another user put there.
  if (auto owner = peer_user(connection.get()); owner != fs::effective_user()) {
    return fail(fmt::format("failed to ask the running instance: the socket {} is served by {}",
                            *path, owner ? fmt::format("user {}", *owner) : "an unknown user"));
  }
  std::string request = std::string(kActivate);
  if (!startup_id.empty()) request += " " + startup_id;
  request += "\n";
  GError* raw_error = nullptr;
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
  if (!g_output_stream_write_all(output, request.data(), request.size(), nullptr, nullptr,
                                 &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(fmt::format("failed to ask the running instance: {}", error->message));
  }
  GObjectPtr<GDataInputStream> input(
      g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection.get()))));
  GCharPtr answer(g_data_input_stream_read_line(input.get(), nullptr, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!answer || std::string_view(answer.get()) != "ok") {
    return fail(fmt::format("the running instance did not answer: {}",
                            error ? error->message : "the connection ended"));
  }
  return {};
}

std::string launch_startup_id() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return clean_startup_id(value);
  }
  return "";
}

}  // namespace daon::gtk
