#pragma once

#include <chrono>
#include <functional>

namespace daon::test {

// Polls `condition` until it holds or `limit` passes; for tests about real time only.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace daon::test
