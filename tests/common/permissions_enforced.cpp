/*
 * Takes three capabilities out of the thread's effective set through capget and capset, and raises
 * them again when the object ends. The permitted set is left as it was, which is what allows
 * raising them again.
 */
#include "common/permissions_enforced.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace daon::test {

namespace {

constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool set_overrides(bool enabled) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (unsigned cap : kOverrides) {
    // Each data element holds 32 capabilities: CAP_DAC_OVERRIDE is 1, so element 0, bit 1.
    const unsigned bit = 1u << (cap % 32);
    auto& set = data[cap / 32];
    if (enabled) {
      set.effective |= bit & set.permitted;
    } else {
      set.effective &= ~bit;
    }
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsEnforced::PermissionsEnforced() {
  if (::geteuid() == 0) dropped_ = set_overrides(false);
}

PermissionsEnforced::~PermissionsEnforced() {
  if (dropped_) set_overrides(true);
}

}  // namespace daon::test
