#pragma once

#include <string>

namespace daon::test {

// `behind` mounted at `at` with bindfs (a real FUSE file system) for as long as it lives; where
// FUSE or bindfs is missing, nothing is mounted and `why_not` says why.
class BindfsMount {
 public:
  BindfsMount(const std::string& behind, const std::string& at);
  ~BindfsMount();
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace daon::test
