#pragma once

#include <cstddef>
#include <memory_resource>

namespace daon {

// Memory for stores that are written to their end (a plan of thousands of names): each block is
// mapped with its pages already present, so filling it costs one call instead of a fault per
// page. Meant as the upstream of a monotonic resource, which asks for few, growing blocks.
class FilledMemoryResource final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace daon
