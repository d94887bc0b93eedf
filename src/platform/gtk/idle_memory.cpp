#include "platform/gtk/idle_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "support/free_heap.h"

namespace daon::gtk {

namespace {

struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  std::string permissions;
  std::string path;
};

// One line of /proc/self/maps: "start-end perms offset dev inode path".
bool read_mapping(const std::string& line, Mapping& mapping) {
  std::istringstream fields(line);
  std::string range, offset, device, inode;
  if (!(fields >> range >> mapping.permissions >> offset >> device >> inode)) return false;
  std::getline(fields >> std::ws, mapping.path);
  const auto dash = range.find('-');
  if (dash == std::string::npos) return false;
  mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
  mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
  return true;
}

// Library code and constants: a private, read-only mapping of a file.
bool clean_file_pages(const Mapping& mapping) {
  return mapping.path.rfind("/usr/", 0) == 0 && mapping.permissions.size() == 4 &&
         mapping.permissions[1] == '-' && mapping.permissions[3] == 'p';
}

}  // namespace

void return_idle_memory() {
  give_back_free_heap();
#ifdef MADV_PAGEOUT
  std::ifstream maps("/proc/self/maps");
  std::string line;
  Mapping mapping;
  while (std::getline(maps, line)) {
    if (!read_mapping(line, mapping) || !clean_file_pages(mapping)) continue;
    // Only a hint: a kernel without page-out, or a mapping it will not touch, changes nothing.
    (void)madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start,
                  MADV_PAGEOUT);
  }
#endif
}

}  // namespace daon::gtk
