#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace daon::shell {

// A small pool of blocking worker threads owned by the shell. Tasks run in submission order on
// whichever worker is free; the destructor finishes queued tasks and joins the workers.
class TaskPool {
 public:
  explicit TaskPool(size_t thread_count = 4);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  void submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace daon::shell
