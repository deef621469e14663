#include <media/tav_dxtcompress.h>
#include <media/tav_dxtworkers.h>
#include <standalone_encoder/tavse_compressqueue.h>

#include <algorithm>

tavse_compressqueue::tavse_compressqueue(int width, int height, int quality, int threads) {
  jobs_ = std::clamp(threads, 1, int{tav_dxtworkers::max_workers});
  // Compression keeps up with decoding on all but the slowest qualities, so
  // a couple of frames beyond one per worker keep every worker busy.
  slots_.resize(static_cast<size_t>(jobs_ + 2));
  for (t_slot& slot : slots_) slot.frame = std::make_unique<tavse_framecompressor>(width, height, quality);
  shares_per_frame_ = std::max(1, std::min(jobs_, slots_.front().frame->band_count()));
}

tavse_compressqueue::~tavse_compressqueue() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing_ = true;
  }
  work_ready_.notify_all();
  if (workers_.valid()) workers_.get();
}

void tavse_compressqueue::start_workers() {
  if (workers_.valid() || workers_gone_) return;
  if (jobs_ < 2) {
    workers_gone_ = true;  // one thread: all on the caller
    return;
  }
  lease_ = std::make_unique<tav_dxtworker_lease>(dxt_worker_priority());
  tav_dxtworkers* pool = lease_->pool();
  if (pool == nullptr) {
    workers_gone_ = true;  // shutting down: the caller does the work
    return;
  }
  try {
    workers_ = std::async(std::launch::async, [this, pool] {
      pool->run(jobs_, &tavse_compressqueue::worker_entry, this, false);
      std::lock_guard<std::mutex> guard(lock_);
      workers_gone_ = true;  // workers missing or closing: what is left falls to the caller
      frame_done_.notify_all();
    });
  } catch (...) {
    workers_gone_ = true;
  }
}

void tavse_compressqueue::worker_entry(void* context, int) {
  static_cast<tavse_compressqueue*>(context)->work_loop();
}

void tavse_compressqueue::work_loop() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    work_ready_.wait(guard, [this] { return closing_ || !shares_.empty(); });
    if (shares_.empty()) return;  // closing and nothing left
    do_one_share(guard);
  }
}

bool tavse_compressqueue::do_one_share(std::unique_lock<std::mutex>& guard) {
  if (shares_.empty()) return false;
  const t_share share = shares_.front();
  shares_.pop_front();
  t_slot& slot = slots_[share.slot];
  guard.unlock();
  slot.frame->compress_bands(share.first_band, share.bands);
  guard.lock();
  if (--slot.shares_left > 0) return true;
  // The last share of a frame lets go of the decoded picture at once (the
  // decoder's buffers come back while the frame is still packed) and packs
  // it; frames overlap, so packing spreads over the workers too.
  guard.unlock();
  slot.frame->release_rows();
  slot.frame->pack();
  guard.lock();
  slot.finished = true;
  frame_done_.notify_all();
  return true;
}

tavse_framecompressor* tavse_compressqueue::free_compressor() {
  for (t_slot& slot : slots_)
    if (!slot.busy) return slot.frame.get();
  return nullptr;
}

void tavse_compressqueue::submit(tavse_framecompressor* frame) {
  size_t index = 0;
  while (index < slots_.size() && slots_[index].frame.get() != frame) ++index;
  if (index == slots_.size() || slots_[index].busy) return;
  start_workers();
  const int bands = frame->band_count();
  {
    std::lock_guard<std::mutex> guard(lock_);
    t_slot& slot = slots_[index];
    slot.busy = true;
    slot.finished = false;
    slot.shares_left = shares_per_frame_;
    for (int share = 0; share < shares_per_frame_; ++share) {
      const int first = bands * share / shares_per_frame_;
      const int last = bands * (share + 1) / shares_per_frame_;
      shares_.push_back(t_share{index, first, last - first});
    }
  }
  in_order_.push_back(index);
  work_ready_.notify_all();
}

tavse_framecompressor* tavse_compressqueue::take_finished(bool wait) {
  if (in_order_.empty()) return nullptr;
  t_slot& oldest = slots_[in_order_.front()];
  std::unique_lock<std::mutex> guard(lock_);
  while (!oldest.finished) {
    if (!wait) return nullptr;
    // Without workers, the caller does the queued shares itself.
    if (workers_gone_) {
      if (!do_one_share(guard)) return nullptr;  // cannot happen: the oldest has shares left
      continue;
    }
    frame_done_.wait(guard, [&] { return oldest.finished || workers_gone_; });
  }
  oldest.busy = false;
  in_order_.pop_front();
  return oldest.frame.get();
}
