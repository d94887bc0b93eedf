#pragma once

#include <string>

#include "common/child_process.h"

namespace daon::test {

// Another process that holds `path` open (as its standard input), or works in it when it is a
// folder, until destroyed; made only once a pass over /proc sees it.
class Holder {
 public:
  enum class How { open, working_folder };
  Holder(const std::string& path, How how);

 private:
  ChildProcess process_;
};

}  // namespace daon::test
