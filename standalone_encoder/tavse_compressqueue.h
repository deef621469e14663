#pragma once
// Streams frames through the real-time compressor's worker pool: the
// encoding thread hands in each frame as soon as it is decoded and takes the
// compressed frames back in the order it handed them in. The workers take
// the frames' block rows in shares from one queue for as long as the queue
// lives, so no frame waits for a whole batch to finish (or the decoder for
// the slowest frame of one) and a lone frame still spreads over every core.
//
// Used by one thread (the encoding thread); the workers touch only the
// compressors handed in and the queue's own state, under its lock.
#include <standalone_encoder/tavse_framecompressor.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class tav_dxtworker_lease;

class tavse_compressqueue {
public:
  // Up to `threads` workers; two compressors more than workers take turns.
  tavse_compressqueue(int width, int height, int quality, int threads);
  // Finishes the frames under way and gives the workers back.
  ~tavse_compressqueue();
  tavse_compressqueue(const tavse_compressqueue&) = delete;
  tavse_compressqueue& operator=(const tavse_compressqueue&) = delete;

  // A compressor to load the next frame into; null while every one is in
  // flight or not yet taken back (take the oldest first).
  tavse_framecompressor* free_compressor();
  // Starts compressing a loaded compressor from free_compressor().
  void submit(tavse_framecompressor* frame);
  // The oldest frame handed in, once compressed and packed (waiting for it
  // when `wait`); null when none is in flight, or without `wait` when the
  // oldest is still under way. The frame stays valid until the next call
  // of free_compressor().
  tavse_framecompressor* take_finished(bool wait);
  bool empty() const { return in_order_.empty(); }

private:
  struct t_share {
    size_t slot = 0;
    int first_band = 0;
    int bands = 0;
  };
  struct t_slot {
    std::unique_ptr<tavse_framecompressor> frame;
    bool busy = false;      // handed in and not yet taken back
    bool finished = false;  // packed
    int shares_left = 0;
  };

  static void worker_entry(void* context, int index);
  void work_loop();
  // Does one share on the calling thread; false when none is queued.
  bool do_one_share(std::unique_lock<std::mutex>& guard);
  void start_workers();

  int shares_per_frame_ = 1;
  int jobs_ = 1;
  std::vector<t_slot> slots_;
  std::deque<size_t> in_order_;  // slots handed in, oldest first

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable frame_done_;
  std::deque<t_share> shares_;
  bool closing_ = false;
  bool workers_gone_ = false;  // the pool returned (or never started): the caller works
  std::unique_ptr<tav_dxtworker_lease> lease_;
  std::future<void> workers_;
};
