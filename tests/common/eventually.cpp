/*
 * Tests the condition before the clock, so it runs at least once even with a zero limit, then
 * sleeps 20 ms between tries.
 */
#include "common/eventually.h"

#include <thread>

namespace daon::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace daon::test
