#pragma once
// The cache loader: one worker thread per process that reads, ahead of
// playback, the frame-cache blocks the playing clips will reach next, so
// their frames are in memory before the engine asks for them. It sleeps
// 10 ms per pass and per media so that it never competes with rendering.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class tav_cached_media;

class tav_queueingcacheloader {
public:
  // What the loader walks: the registered media, each held for the pass.
  using t_snapshot = std::function<std::vector<std::shared_ptr<tav_cached_media>>()>;

  explicit tav_queueingcacheloader(t_snapshot snapshot);
  ~tav_queueingcacheloader();  // stop()
  tav_queueingcacheloader(const tav_queueingcacheloader&) = delete;
  tav_queueingcacheloader& operator=(const tav_queueingcacheloader&) = delete;

  // Starts the thread at low priority; a second start does nothing.
  void start();
  // Asks the thread to end and joins it; safe to call twice.
  void stop();
  bool running() const { return thread_.joinable(); }

  // One pass over the media without the sleeps; returns the blocks read.
  int run_once();
  // Reads the look-ahead blocks of one media (movie kinds only).
  static int load_ahead(tav_cached_media& media);
  // Passes finished by the thread (tests wait for it).
  int passes() const;

private:
  void entry();
  // Waits `ms` or until asked to stop; false when asked to stop.
  bool pause(int ms);

  t_snapshot snapshot_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  int passes_ = 0;
};
