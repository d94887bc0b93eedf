#pragma once

namespace daon::test {

// While it lives, the calling thread is subject to file permissions even when running as root:
// the capabilities that override permission bits and ownership checks (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER) leave its effective set, so a chmod 000 folder really cannot
// be read. Does nothing for other users.
class PermissionsEnforced {
 public:
  PermissionsEnforced();
  ~PermissionsEnforced();
  PermissionsEnforced(const PermissionsEnforced&) = delete;
  PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace daon::test
