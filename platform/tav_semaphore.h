#pragma once
// A semaphore with a maximum count and timed waits, for hand-overs between
// a producer thread and the main thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

class tav_semaphore {
public:
  explicit tav_semaphore(int initial = 0, int maximum = 1) : count_(initial), maximum_(maximum) {}
  tav_semaphore(const tav_semaphore&) = delete;
  tav_semaphore& operator=(const tav_semaphore&) = delete;

  // Counts one up unless the maximum is reached.
  void post() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (count_ >= maximum_) return;
      ++count_;
    }
    changed_.notify_one();
  }
  // Takes one count, waiting at most `timeout_ms`; false on time-out.
  bool wait_for_ms(long timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return count_ > 0; }))
      return false;
    --count_;
    return true;
  }
  bool try_wait() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ == 0) return false;
    --count_;
    return true;
  }
  int count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_;
  int maximum_;
};
