#include "platform/gtk/instance_channel.h"

#include <fmt/format.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/runtime_dir.h"
#include "state/data_dir.h"

namespace daon::gtk {

namespace {

constexpr std::string_view kActivate = "activate";
constexpr size_t kLongestStartupId = 512;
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

// One connection: its line is read, then answered.
struct Visit {
  GObjectPtr<GSocketConnection> connection;
  GObjectPtr<GDataInputStream> input;
  std::function<void(const std::string&)>* on_activate = nullptr;
};

void on_line(GObject* input, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Visit> visit(static_cast<Visit*>(data));
  gsize length = 0;
  GCharPtr line(g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(input), result,
                                                          &length, nullptr));
  if (!line) return;
  std::string_view text(line.get(), length);
  if (text != kActivate && !text.starts_with(std::string(kActivate) + " ")) return;
  std::string startup_id =
      text.size() > kActivate.size() ? clean_startup_id(text.substr(kActivate.size() + 1)) : "";
  (*visit->on_activate)(startup_id);
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(visit->connection.get()));
  g_output_stream_write_all(output, "ok\n", 3, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(visit->connection.get()), nullptr, nullptr);
}

}  // namespace

InstanceChannel::~InstanceChannel() {
  if (service_ == nullptr) return;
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
  on_activate_ = std::move(on_activate);
  g_signal_connect(service_, "incoming", G_CALLBACK(&InstanceChannel::on_incoming), this);
  g_socket_service_start(service_);
  return {};
}

gboolean InstanceChannel::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                      gpointer self) {
  auto* channel = static_cast<InstanceChannel*>(self);
  auto* visit = new Visit;
  visit->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
  visit->input.reset(
      g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
  g_data_input_stream_set_newline_type(visit->input.get(), G_DATA_STREAM_NEWLINE_TYPE_LF);
  g_buffered_input_stream_set_buffer_size(G_BUFFERED_INPUT_STREAM(visit->input.get()),
                                          kLongestStartupId + 64);
  visit->on_activate = &channel->on_activate_;
  g_data_input_stream_read_line_async(visit->input.get(), G_PRIORITY_DEFAULT, nullptr, &on_line,
                                      visit);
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
