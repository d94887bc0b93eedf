/*
 * Gives the updater tests real counterparts to work against: minisign signatures, a local HTTPS
 * server with its own certificate authority, tar.gz archives built in memory and app folders on
 * disk. External tools run through run_checked(), and set-up failures surface as exceptions. The
 * server is a child process that shares a temporary folder with its HttpsServer object: routes go
 * in through one file, the port and the request log come back through others.
 */
#include "test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/file_helpers.h"
#include "common/run_program.h"

// Handed to posix_spawn() below, so the child sees the no_proxy value set just before.
extern char** environ;

namespace daon::updater::testing {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// Throws because constructors and functions that return a value cannot use ASSERT. GoogleTest
// reports an exception that leaves a test or its fixture as a failure.
[[noreturn]] void die(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

std::string to_base64(std::string_view bytes) {
  // The length libsodium gives includes the terminating NUL: 3 bytes need 4 characters and so a
  // buffer of 5. The NUL is cut off again below, or it would become part of the string.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

void run_checked(const std::vector<std::string>& argv) {
  const test::RunResult run = test::run_program(argv);
  // The program's error output goes into the message, as the exit status alone would not tell what
  // went wrong.
  if (run.status != 0) die(argv[0] + " failed: " + run.err);
}

MinisignKeyPair::MinisignKeyPair(const std::string& folder) : folder_(folder) {
  // -W leaves the secret key without a password, so neither this call nor the later signing stops
  // to ask for one. The key files have fixed names: a second pair in the same folder would collide
  // with the first. The folder must outlive the object, since sign() reads the key from it each
  // time.
  run_checked({"minisign", "-G", "-W", "-p", folder_ + "/key.pub", "-s", folder_ + "/key.sec"});
}

std::string MinisignKeyPair::public_key_base64() const {
  return to_base64(read_file(folder_ + "/key.pub"));
}

std::string MinisignKeyPair::sign(std::string_view data, bool legacy,
                                  const std::string& trusted_comment) const {
  // Shared by all key pairs in the process, so each call writes to new file names and leaves
  // earlier signatures alone.
  static int counter = 0;
  std::string file = folder_ + "/data-" + std::to_string(++counter);
  write_file(file, data);
  std::vector<std::string> argv = {"minisign", "-S", "-s", folder_ + "/key.sec",
                                   "-m",       file, "-x", file + ".minisig"};
  if (legacy) argv.push_back("-l");
  // Without -t, minisign writes a trusted comment of its own, so an empty argument does not mean
  // an empty comment.
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  run_checked(argv);
  return read_file(file + ".minisig");
}

const TestCertificates& test_certificates() {
  // Static like the paths that point into it, so the folder is not gone while they are in use. If
  // the script fails, the exception leaves certificates uninitialised and the next call tries
  // again.
  static TempDir dir;
  static TestCertificates certificates = [] {
    run_checked({"bash", DAON_UPDATER_TEST_DIR "/make_test_certs.sh", dir.path()});
    return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  }();
  return certificates;
}

HttpsServer::HttpsServer(const std::string& host) : host_(host) {
  const auto& certificates = test_certificates();
  // Loopback only, whatever proxy the environment names.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  std::string ready = dir_ / "ready";
  std::vector<std::string> argv = {DAON_PYTHON3, DAON_UPDATER_TEST_DIR "/https_server.py",
                                   "--cert",     certificates.cert_file,
                                   "--key",      certificates.key_file,
                                   "--routes",   dir_ / "routes.json",
                                   "--ready",    ready,
                                   "--log",      dir_ / "requests.jsonl",
                                   "--host",     host_};
  // posix_spawn() wants mutable pointers and a null at the end. They point into the strings of
  // argv, which therefore must not change or go away before the spawn.
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  // args[0] is taken as a path, with no search through PATH. The call returns an error number
  // rather than setting errno.
  if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    die("cannot start the test server");
  }
  // Generous: the machine may be busy with parallel builds and tests.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(ready)) {
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. Getting the pid back means it has ended,
    // and waiting out the deadline would be pointless.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped and the system may reuse its number, so it is forgotten.
      pid_ = -1;
      die("the test server ended before it was ready");
    }
    if (std::chrono::steady_clock::now() > deadline) die("the test server did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The ready file holds the port the server listens on, which url() then puts into addresses.
  port_ = std::stoi(read_file(ready));
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it has ended before dir_, destroyed after this body,
    // goes away with the files it uses.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Replaces the whole table, so a path left out of the new map is no longer listed. The rename
// swaps the finished file in at one stroke: a reader finds the old table or the new one, not half
// of one.
void HttpsServer::set_routes(const std::map<std::string, Route>& routes) {
  Json json = Json::object();
  for (const auto& [path, route] : routes) {
    Json entry = {{"status", route.status},
                  {"body", route.body},
                  {"content_length", route.content_length},
                  {"headers", route.headers}};
    if (route.body_file) entry["body_file"] = *route.body_file;
    json[path] = entry;
  }
  std::string file = dir_ / "routes.json";
  write_file(file + ".tmp", json.dump());
  fs::rename(file + ".tmp", file);
}

std::string HttpsServer::url(std::string_view path) const { return url(path, host_); }

std::string HttpsServer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

// The log holds one JSON object per line. Before it exists the answer is an empty list.
std::vector<Json> HttpsServer::requests() const {
  std::vector<Json> result;
  std::string log = dir_ / "requests.jsonl";
  if (!fs::exists(log)) return result;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) result.push_back(Json::parse(line));
  }
  return result;
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname() below reads back which one it was.
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound but never listening: connections to it are refused
  return ntohs(address.sin_port);
}

namespace {

la_ssize_t append_output(archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  // Reporting the full size tells libarchive that the block was taken completely.
  return static_cast<la_ssize_t>(size);
}

}  // namespace

// Builds the archive in memory, one header per entry and data for regular files. Filter and format
// must be set before the writer is opened. No path or link target is altered here, so a test can
// also ask for odd ones.
std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string output;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A last block of 1 byte means no padding, so the output ends with the gzip stream.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &output, nullptr, append_output, nullptr) != ARCHIVE_OK) {
    die("cannot open the archive writer");
  }
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, item.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header states the size, so it has to be known before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case TarEntry::Kind::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case TarEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        // For links, content is the target and not data. That is why the data step below asks for
        // the file kind.
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
      case TarEntry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
      die(std::string("cannot write an archive entry: ") + archive_error_string(writer));
    }
    if (item.kind == TarEntry::Kind::file && !item.content.empty()) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing flushes what is still buffered through append_output(), so output is complete only
  // from here on.
  archive_write_close(writer);
  archive_write_free(writer);
  return output;
}

std::string make_bundle(const std::string& bundle, const std::string& program) {
  std::filesystem::create_directories(bundle + "/bin");
  std::string executable = bundle + "/bin/daongyeol";
  test::write_file(executable, program);
  ::chmod(executable.c_str(), 0755);
  // This marker has no version line, unlike the one bundle_entries() writes by default.
  test::write_file(bundle + "/daongyeol.bundle", "DaonGyeol app folder\n");
  return executable;
}

std::vector<TarEntry> bundle_entries(const std::string& top, const std::string& program,
                                     const std::string& version) {
  using Kind = TarEntry::Kind;
  std::string marker = "DaonGyeol app folder\n";
  // For 0.2.0 the marker reads "DaonGyeol app folder", then "version: 0.2.0" on a second line.
  if (!version.empty()) marker += "version: " + version + "\n";
  return {
      {top + "/", Kind::directory, "", 0755},
      {top + "/bin/", Kind::directory, "", 0755},
      {top + "/bin/daongyeol", Kind::file, program, 0755},
      {top + "/daongyeol.bundle", Kind::file, marker, 0644},
  };
}

}  // namespace daon::updater::testing
