// A second process for the state tests:
//   lock                        takes the instance lock, says how it went, holds it until its
//                               input closes
//   append PATH COUNT TAG       appends COUNT results one call at a time, names TAG-0, TAG-1, ...
//   save-loop PATH              saves two different records in turn, forever
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "state/activity_log.h"
#include "state/data_dir.h"
#include "state/settings.h"

namespace {

using namespace daon;

int hold_lock() {
  auto lock = state::acquire_single_instance_lock(state::DataPaths::from_environment());
  if (!lock) {
    std::printf("error: %s\n", lock.error().c_str());
  } else if (!*lock) {
    std::printf("another instance\n");
  } else {
    std::printf("locked\n");
  }
  std::fflush(stdout);
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}

int append(const std::string& path, long count, const std::string& tag) {
  for (long i = 0; i < count; ++i) {
    engine::RenameResult result;
    result.status = engine::RenameStatus::success;
    result.kind = engine::EntryKind::file;
    result.original_name = tag + "-" + std::to_string(i);
    result.original_path = "/folder/" + result.original_name;
    result.final_name = result.original_name;
    result.final_path = result.original_path;
    if (auto appended = state::append_rename_results(path, {result}); !appended) {
      std::fprintf(stderr, "%s\n", appended.error().c_str());
      return 1;
    }
  }
  return 0;
}

int save_loop(const std::string& path) {
  state::AppSettings first;
  first.watch_folders = {{"/first/folder", true, true}};
  state::AppSettings second;
  second.watch_folders = {{"/second/folder/with/a/longer/path", false, true},
                          {"/second/other", true, false}};
  second.auto_watch_enabled = true;
  second.stabilization_wait_ms = 5000;
  for (unsigned long round = 0;; ++round) {
    if (auto saved = state::save_settings_to_file(path, round % 2 ? second : first); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
    if (round == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lock" && argc == 2) return hold_lock();
  if (mode == "append" && argc == 5) return append(argv[2], std::atol(argv[3]), argv[4]);
  if (mode == "save-loop" && argc == 3) return save_loop(argv[2]);
  std::fprintf(stderr, "usage: state_test_helper lock | append PATH COUNT TAG | save-loop PATH\n");
  return 2;
}
