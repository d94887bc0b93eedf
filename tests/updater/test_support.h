#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_dir.h"
#include "support/json.h"

namespace daon::updater::testing {

std::string to_base64(std::string_view bytes);

// Runs a program without a shell; fails the test when it does not exit with 0.
void run_checked(const std::vector<std::string>& argv);

// A minisign key pair made by the minisign tool, and signatures made with it.
class MinisignKeyPair {
 public:
  explicit MinisignKeyPair(const std::string& folder);
  // Base64 of the whole public-key file, as the application's configuration holds it.
  std::string public_key_base64() const;
  // The signature file's text; pre-hashed unless `legacy`.
  std::string sign(std::string_view data, bool legacy = false,
                   const std::string& trusted_comment = "") const;

 private:
  std::string folder_;
};

// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made once per test process.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};
const TestCertificates& test_certificates();

struct Route {
  Route() = default;
  Route(int status, std::string body) : status(status), body(std::move(body)) {}

  int status = 200;
  std::string body;
  std::optional<std::string> body_file;
  std::string content_length = "auto";  // "auto", "none" or a raw header value
  std::map<std::string, std::string> headers;
};

// The HTTPS server of https_server.py on a free loopback port, stopped with the object.
class HttpsServer {
 public:
  // `host` is a loopback address to listen on.
  explicit HttpsServer(const std::string& host = "127.0.0.1");
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void set_routes(const std::map<std::string, Route>& routes);
  std::string url(std::string_view path) const;
  std::string url(std::string_view path, std::string_view host) const;
  int port() const { return port_; }
  // The requests received so far: {"path", "headers"}.
  std::vector<Json> requests() const;

 private:
  test::TempDir dir_;
  std::string host_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port with nothing listening on it.
int closed_port();

// Entries of a test archive.
struct TarEntry {
  enum class Kind { file, directory, symlink, hardlink, fifo };
  TarEntry(std::string path, Kind kind, std::string content = "", mode_t mode = 0644)
      : path(std::move(path)), kind(kind), content(std::move(content)), mode(mode) {}

  std::string path;
  Kind kind = Kind::file;
  std::string content;  // file data, or the link target
  mode_t mode = 0644;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// An app folder at `bundle`: an executable `bin/daongyeol` holding `program` and the marker file.
// Answers the program's path.
std::string make_bundle(const std::string& bundle, const std::string& program = "#!/bin/sh\n");

// The entries of an app folder archive whose top folder is `top`, with `program` as its
// `bin/daongyeol` and a marker that names `version` (none when empty).
std::vector<TarEntry> bundle_entries(const std::string& top, const std::string& program,
                                     const std::string& version = "0.2.0");

}  // namespace daon::updater::testing
