#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace daon::test {

// Keeps doing `step` every few milliseconds on its own thread until destroyed.
class Repeating {
 public:
  template <class Step>
  explicit Repeating(Step step)
      : thread_([this, step]() mutable {
          while (!stop_) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Repeating() {
    stop_ = true;
    thread_.join();
  }
  Repeating(const Repeating&) = delete;
  Repeating& operator=(const Repeating&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace daon::test
