/*
 * Runs a whole-folder rename while three threads create and delete files under the very names it
 * wants. Each racer notes what it has created and still owns, and each file on either side carries
 * content that tells its origin. Once the run is over and the threads have been joined, the folder
 * is compared with those notes: no file may be lost, doubled or overwritten, whichever side won a
 * name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/run/normalize.h"

namespace daon::engine {
namespace {

using test::nfd;
using test::read_file;

constexpr int kFiles = 300;
constexpr int kRacers = 3;

// Variant 0 is the plain name and others add a number: index 7 with variant 2 gives "파일7_2.txt".
// That is the form the engine uses for a taken name, so racers compete for its fallbacks as well.
std::string composed_name(int index, int variant) {
  std::string name = "파일" + std::to_string(index);
  if (variant > 0) name += "_" + std::to_string(variant);
  return name + ".txt";
}

// Another program that keeps creating (and sometimes removing again) the names the batch is
// about to take, each file with its own content. It never replaces anything either.
class Racer {
 public:
  // The id seeds the generator, so each racer draws its own sequence of names.
  Racer(std::string folder, int id) : folder_(std::move(folder)), id_(id), random_(id) {}

  void run(const std::atomic<bool>& stop) {
    std::uniform_int_distribution<int> pick_index(0, kFiles - 1), pick_variant(0, 2);
    for (int serial = 0; !stop; ++serial) {
      const std::string path =
          folder_ + "/" + composed_name(pick_index(random_), pick_variant(random_));
      // Only a path this racer created is removed. When it owns the path but the serial is not a
      // multiple of 3, control falls through to the exclusive open, which fails while the file
      // exists.
      if (auto owned = alive_.find(path); owned != alive_.end() && serial % 3 == 0) {
        // Read before the unlink, since deleting the file would hide that someone had replaced it.
        ASSERT_EQ(read_file(path), owned->second);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        alive_.erase(owned);
        continue;
      }
      const std::string content = "racer " + std::to_string(id_) + " #" + std::to_string(serial);
      // O_EXCL makes the open fail on an existing name, so a descriptor proves that the file is
      // new and belongs to this racer.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      ::close(fd);
      alive_[path] = content;
    }
  }

  const std::map<std::string, std::string>& alive() const { return alive_; }

 private:
  std::string folder_;
  int id_;
  std::mt19937 random_;
  std::map<std::string, std::string> alive_;
};

TEST(RenameRace, NeverReplacesAFileThatAnotherProgramCreates) {
  test::TempDir dir;
  for (int index = 0; index < kFiles; ++index) {
    test::write_file(dir / nfd(composed_name(index, 0)), "engine " + std::to_string(index));
  }

  std::atomic<bool> stop{false};
  std::vector<Racer> racers;
  // All racers are in place before a thread starts, because growing the vector would move objects
  // that threads refer to.
  for (int id = 0; id < kRacers; ++id) racers.emplace_back(dir.path(), id);
  std::vector<std::thread> threads;
  for (auto& racer : racers) threads.emplace_back([&] { racer.run(stop); });
  auto results = normalize_directory(dir.path(), {0, true, false});
  // Stopped and joined before the first ASSERT: an early return with joinable threads would end
  // the process.
  stop = true;
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), static_cast<size_t>(kFiles));

  // Every file either side left behind is where it was put, with its own content.
  size_t racer_files = 0;
  for (const auto& racer : racers) {
    for (const auto& [path, content] : racer.alive()) EXPECT_EQ(read_file(path), content) << path;
    racer_files += racer.alive().size();
  }
  std::map<std::string, int> engine_contents;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    const std::string content = read_file(entry.path());
    if (content.starts_with("engine ")) ++engine_contents[content];
  }
  // As many distinct contents as files made means none was lost; a count of 1 for each means none
  // was doubled.
  EXPECT_EQ(engine_contents.size(), static_cast<size_t>(kFiles));
  for (const auto& [content, count] : engine_contents) EXPECT_EQ(count, 1) << content;
  EXPECT_EQ(files, kFiles + racer_files);

  for (const auto& result : *results) {
    // Cuts the number out of the decomposed name by dropping the prefix and the 4 bytes of ".txt",
    // so index 12 gives "engine 12".
    const std::string expected =
        "engine " + result.original_name.substr(
                        nfd("파일").size(), result.original_name.size() - nfd("파일").size() - 4);
    // Losing the race for a name is the one failure allowed, and the file must then still be at
    // its old path.
    if (result.status == RenameStatus::failed) {
      EXPECT_EQ(read_file(result.original_path), expected);
      EXPECT_EQ(result.reason, "File exists (os error 17)");
    } else {
      EXPECT_EQ(read_file(*result.final_path), expected) << *result.final_path;
    }
  }
}

}  // namespace
}  // namespace daon::engine
