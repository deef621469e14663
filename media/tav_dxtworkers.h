#pragma once
// Worker threads of the real-time DXT compressor, kept from one call to the
// next. A 1080p frame compresses in well under a millisecond on four cores,
// about what starting and joining four threads costs, so the workers wait
// on a condition variable between calls instead of being created per call.
//
// A pool serves one call at a time. Callers borrow a pool through
// tav_dxtworker_lease: concurrent callers get pools of their own, and pools
// given back are kept for the next call. The idle pools are joined when the
// process exits; a call made after that (from a static destructor) gets no
// pool and runs its work on the calling thread.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class tav_dxtworkers {
public:
  using task_function = void (*)(void* context, int worker);

  // priority: on wxThread's scale 0..100, 50 being normal; below 50 the
  // workers lower their own nice value once, when they start.
  explicit tav_dxtworkers(int priority);
  ~tav_dxtworkers();
  tav_dxtworkers(const tav_dxtworkers&) = delete;
  tav_dxtworkers& operator=(const tav_dxtworkers&) = delete;

  // Runs task(context, i) for every i below count, each on a thread of its
  // own, and returns once all of them have returned. With caller_takes_part
  // the calling thread runs the last one itself while count - 1 workers run
  // the others. Workers that cannot be started are left out: returns how
  // many threads ran a task (0 when none did).
  int run(int count, task_function task, void* context, bool caller_takes_part);

  // Whether the calling thread already runs at no higher a priority than
  // workers at `priority` would, so that it may as well do a share of the
  // work rather than wait for it.
  static bool caller_may_take_part(int priority);

  int priority() const { return priority_; }
  int worker_count() const { return static_cast<int>(threads_.size()); }

  // At most this many workers in a pool, whatever count is asked for.
  static constexpr int max_workers = 64;

private:
  void start_workers(int count);
  void worker_loop(int index, uint64_t seen);

  const int priority_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  uint64_t generation_ = 0;  // one step per run
  int active_ = 0;           // workers taking part in the current run
  int pending_ = 0;          // of those, still running
  bool stopping_ = false;
  task_function task_ = nullptr;
  void* context_ = nullptr;
};

// A pool of workers at one priority, lent to one caller for one call.
class tav_dxtworker_lease {
public:
  explicit tav_dxtworker_lease(int priority);
  ~tav_dxtworker_lease();
  tav_dxtworker_lease(const tav_dxtworker_lease&) = delete;
  tav_dxtworker_lease& operator=(const tav_dxtworker_lease&) = delete;

  // Null once the process is shutting down.
  tav_dxtworkers* pool() const { return pool_.get(); }

private:
  std::unique_ptr<tav_dxtworkers> pool_;
};
