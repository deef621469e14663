#pragma once
// The loader threads of still pictures: a small pool, at most one thread
// per processor (and no more than 8), that decodes the pictures queued by
// opening them. A show that opens hundreds of pictures at once decodes a
// few at a time instead of starting a thread, and holding a decoded
// picture, for every one of them. Threads run at low priority.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class tav_cached_pic;

class tav_pictureloaders {
public:
  static tav_pictureloaders& instance();
  ~tav_pictureloaders();  // stops and joins the threads

  // Queues the picture's loader (run_loader on a pool thread).
  void submit(tav_cached_pic* picture);
  // Waits until the picture's loader has run (or is no longer queued).
  void wait(tav_cached_pic* picture);
  // Takes a queued picture off the queue, or waits for its running loader:
  // afterwards no thread of the pool touches it.
  void forget(tav_cached_pic* picture);

private:
  tav_pictureloaders() = default;
  void work();
  bool pending(tav_cached_pic* picture) const;

  mutable std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<tav_cached_pic*> queue_;
  std::set<tav_cached_pic*> running_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};
