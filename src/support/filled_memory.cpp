#include "support/filled_memory.h"

#include <sys/mman.h>

#include <new>

namespace daon {

void* FilledMemoryResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Mappings start on a page, and no page is smaller than this.
  constexpr std::size_t kSmallestPage = 4096;
  if (alignment > kSmallestPage) throw std::bad_alloc();
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void FilledMemoryResource::do_deallocate(void* block, std::size_t bytes, std::size_t) {
  ::munmap(block, bytes);
}

}  // namespace daon
