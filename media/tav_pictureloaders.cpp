/*
 * Decodes still pictures on worker threads that are added as work arrives. submit() queues a
 * picture; work() moves it to the running set, runs its loader without the lock, then wakes wait()
 * and forget(). Queue, running set and stop flag change only under lock_.
 */
#include <media/tav_cached_pic.h>
#include <media/tav_pictureloaders.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {
// Priority 10 of 100.
void lower_priority() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 16); }

// hardware_concurrency() may return 0 when the count is unknown; the clamp then still allows one
// thread.
size_t thread_limit() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8); }
}  // namespace

tav_pictureloaders& tav_pictureloaders::instance() {
  static tav_pictureloaders loaders;
  return loaders;
}

tav_pictureloaders::~tav_pictureloaders() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    queue_.clear();
  }
  // Queued pictures are dropped unloaded, but a running loader finishes before its join. The lock
  // is already released here, since work() needs it to see stop_.
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void tav_pictureloaders::submit(tav_cached_pic* picture) {
  std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back(picture);
  // One more thread while every thread is busy and the limit allows.
  if (threads_.size() < thread_limit() && running_.size() + queue_.size() > threads_.size())
    threads_.emplace_back([this] { work(); });
  work_ready_.notify_one();
}

// The caller holds lock_.
bool tav_pictureloaders::pending(tav_cached_pic* picture) const {
  return running_.count(picture) != 0 || std::find(queue_.begin(), queue_.end(), picture) != queue_.end();
}

void tav_pictureloaders::wait(tav_cached_pic* picture) {
  std::unique_lock<std::mutex> guard(lock_);
  work_done_.wait(guard, [&] { return !pending(picture); });
}

// Must not be called from the picture's own loader: it stays in running_ until run_loader()
// returns, so the wait would never end.
void tav_pictureloaders::forget(tav_cached_pic* picture) {
  std::unique_lock<std::mutex> guard(lock_);
  queue_.erase(std::remove(queue_.begin(), queue_.end(), picture), queue_.end());
  work_done_.wait(guard, [&] { return running_.count(picture) == 0; });
}

void tav_pictureloaders::work() {
  lower_priority();
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    work_ready_.wait(guard, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    tav_cached_pic* picture = queue_.front();
    queue_.pop_front();
    running_.insert(picture);
    guard.unlock();
    picture->run_loader();
    guard.lock();
    running_.erase(picture);
    work_done_.notify_all();
  }
}
