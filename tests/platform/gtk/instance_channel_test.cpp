// The second-launch door of a running instance as another user or a careless script would try
// it: a real socket in a real runtime folder, served by the real main loop.
#include "platform/gtk/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "platform/gtk/runtime_dir.h"

namespace daon::gtk {
namespace {

namespace stdfs = std::filesystem;

// GLib reads XDG_RUNTIME_DIR once, so the whole test program shares one runtime folder, made
// before any test runs.
const std::string& runtime_root() {
  static test::TempDir dir;
  return dir.path();
}
const bool kRuntimeSet = [] {
  ::setenv("XDG_RUNTIME_DIR", runtime_root().c_str(), 1);
  return true;
}();

std::string channel_folder() { return runtime_root() + "/com.daongyeol.desktop"; }

// Runs the main context until `done` is ready, as the app's main loop would.
template <class T>
T serve_until(std::future<T>& done) {
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done.get();
}

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the other end closes: what it sent, or nothing when it does not close in time.
std::optional<std::string> read_to_end(int fd, std::chrono::seconds limit) {
  timeval timeout{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return text;
    if (count < 0) return errno == ECONNRESET ? std::optional<std::string>(text) : std::nullopt;
    text.append(buffer, static_cast<size_t>(count));
  }
}

std::string socket_path() {
  for (const auto& entry : stdfs::directory_iterator(channel_folder())) {
    if (entry.path().filename().string().starts_with("instance-")) return entry.path().string();
  }
  return "";
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRuntimeSet);
    stdfs::remove_all(channel_folder());
    auto listening = channel_.listen(paths_, [this](const std::string& id) {
      activations_.push_back(id);
    });
    ASSERT_TRUE(listening) << listening.error();
    path_ = socket_path();
    ASSERT_FALSE(path_.empty());
  }

  state::DataPaths paths_{std::string("/home/someone/.local/share/com.daongyeol.desktop")};
  InstanceChannel channel_;
  std::vector<std::string> activations_;
  std::string path_;
};

TEST_F(InstanceChannelTest, ALaunchOfTheSameUserBringsTheWindowUp) {
  auto asked = std::async(std::launch::async, [this] {
    return activate_running_instance(paths_, "launch-1");
  });
  auto status = serve_until(asked);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(activations_, std::vector<std::string>{"launch-1"});
}

// A line without an end is not read past a few hundred bytes: the connection is closed, and the
// sender finds out long before it has sent 64 MiB.
TEST_F(InstanceChannelTest, AnEndlessLineIsNotReadIntoMemory) {
  auto sent = std::async(std::launch::async, [this] {
    const int fd = connect_to(path_);
    const std::string chunk(1 << 20, 'a');
    size_t total = 0;
    while (total < (size_t{64} << 20)) {
      const ssize_t count = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (count < 0) break;
      total += static_cast<size_t>(count);
    }
    ::close(fd);
    return total;
  });
  EXPECT_LT(serve_until(sent), size_t{64} << 20);
  EXPECT_TRUE(activations_.empty());
}

// A connection that sends nothing is closed after a short while, and however many connect at
// once, only a few are held open: the rest are closed unanswered.
TEST_F(InstanceChannelTest, IdleConnectionsAreClosedAndTheirNumberIsCapped) {
  auto idle = std::async(std::launch::async, [this] {
    const int fd = connect_to(path_);
    auto answer = read_to_end(fd, std::chrono::seconds(60));
    ::close(fd);
    return answer;
  });
  EXPECT_EQ(serve_until(idle), std::optional<std::string>(""));

  auto crowd = std::async(std::launch::async, [this] {
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) held.push_back(connect_to(path_));
    // One more, with a real request: no room for it while the others are open.
    const int late = connect_to(path_);
    const std::string request = "activate late\n";
    (void)::send(late, request.data(), request.size(), MSG_NOSIGNAL);
    auto answer = read_to_end(late, std::chrono::seconds(60));
    ::close(late);
    for (int fd : held) ::close(fd);
    return answer;
  });
  auto answer = serve_until(crowd);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "");
  EXPECT_TRUE(activations_.empty());

  // Once they are gone, a launch is served again.
  auto asked = std::async(std::launch::async, [this] {
    return activate_running_instance(paths_, "");
  });
  auto status = serve_until(asked);
  EXPECT_TRUE(status) << status.error();
  EXPECT_EQ(activations_, std::vector<std::string>{""});
}

// Runs a short python program as the user nobody.
std::vector<std::string> as_nobody(const std::string& program, const std::string& argument) {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
          "/usr/bin/python3", "-c", program, argument};
}

// Another user who can reach the socket (a runtime folder opened up by hand) is not answered.
TEST_F(InstanceChannelTest, AnotherUsersConnectionIsNotAnswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  ::chmod(runtime_root().c_str(), 0755);
  ::chmod(channel_folder().c_str(), 0755);
  ::chmod(path_.c_str(), 0777);
  auto ran = std::async(std::launch::async, [this] {
    test::ChildProcess client(as_nobody(
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "s.sendall(b'activate intruder\\n')\n"
        "s.settimeout(60)\n"
        "try:\n"
        "    answer = s.recv(16)\n"
        "except ConnectionResetError:\n"
        "    answer = b''\n"
        "print('answer:' + answer.decode(), flush=True)\n",
        path_));
    client.close_input();
    auto line = client.read_line();
    client.wait();
    return line;
  });
  auto line = serve_until(ran);
  EXPECT_EQ(line, std::optional<std::string>("answer:"));
  EXPECT_TRUE(activations_.empty());
}

// A socket another user serves in the runtime folder is not taken for the running instance.
TEST(InstanceChannelClient, ASocketServedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  ASSERT_TRUE(kRuntimeSet);
  stdfs::remove_all(channel_folder());
  auto folder = private_runtime_dir();
  ASSERT_TRUE(folder) << folder.error();
  const state::DataPaths paths(std::string("/home/someone/.local/share/com.daongyeol.desktop"));
  InstanceChannel probe;  // names the socket as the app does
  ASSERT_TRUE(probe.listen(paths, [](const std::string&) {}));
  const std::string path = socket_path();
  stdfs::remove(path);
  ::chmod(runtime_root().c_str(), 0755);
  ::chmod(channel_folder().c_str(), 0777);  // as it was before the folder was made private
  test::ChildProcess server(as_nobody(
      "import socket, sys\n"
      "s = socket.socket(socket.AF_UNIX)\n"
      "s.bind(sys.argv[1])\n"
      "s.listen(4)\n"
      "print('ready', flush=True)\n"
      "while True:\n"
      "    c, _ = s.accept()\n"
      "    try:\n"
      "        c.recv(600)\n"
      "        c.sendall(b'ok\\n')\n"
      "    except OSError:\n"
      "        pass\n"
      "    c.close()\n",
      path));
  ASSERT_EQ(server.read_line(), std::optional<std::string>("ready"));
  auto status = activate_running_instance(paths, "", std::chrono::milliseconds(0));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "failed to ask the running instance: the socket " + path +
                                " is served by user 65534");
}

struct RuntimeFolderCase {
  const char* name;
  std::function<void(const std::string& folder)> plant;
  std::string expected_error;  // with {} for the folder; empty: the folder is used
};

void PrintTo(const RuntimeFolderCase& c, std::ostream* out) { *out << c.name; }

class RuntimeFolder : public ::testing::TestWithParam<RuntimeFolderCase> {};

// A runtime folder another user made first (a shared or careless XDG_RUNTIME_DIR) is refused;
// one of the user's own that others may enter is made private.
TEST_P(RuntimeFolder, OnlyAPrivateFolderOfTheUsersIsUsed) {
  const RuntimeFolderCase& c = GetParam();
  if (::geteuid() != 0 && std::string(c.name) == "AnotherUsersFolder") {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  ASSERT_TRUE(kRuntimeSet);
  stdfs::remove_all(channel_folder());
  c.plant(channel_folder());
  auto folder = private_runtime_dir();
  if (c.expected_error.empty()) {
    ASSERT_TRUE(folder) << folder.error();
    struct stat info {};
    ASSERT_EQ(::lstat(channel_folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  } else {
    ASSERT_FALSE(folder);
    std::string expected = c.expected_error;
    expected.replace(expected.find("{}"), 2, channel_folder());
    EXPECT_EQ(folder.error(), expected);
  }
  stdfs::remove_all(channel_folder());
}

const RuntimeFolderCase kRuntimeFolders[] = {
    {"AnotherUsersFolder",
     [](const std::string& folder) {
       stdfs::create_directory(folder);
       ::chmod(folder.c_str(), 0777);
       ::chown(folder.c_str(), 65534, 65534);
     },
     "failed to use runtime folder {}: it belongs to another user"},
    {"ALinkToAFolder",
     [](const std::string& folder) {
       stdfs::create_directory(folder + "-elsewhere");
       stdfs::create_directory_symlink(folder + "-elsewhere", folder);
     },
     "failed to use runtime folder {}: it is not a folder"},
    {"OwnFolderOpenToOthers",
     [](const std::string& folder) {
       stdfs::create_directory(folder);
       ::chmod(folder.c_str(), 0777);
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Gtk, RuntimeFolder, ::testing::ValuesIn(kRuntimeFolders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace daon::gtk
