#pragma once
// The frame-cache compression thread: takes requested blocks of 50 frames
// one at a time, skips blocks whose file already reads back cleanly, and
// otherwise has the media decode each frame, compresses it to DXT1 / DXT5
// (or keeps raw pixels for lossless media), packs it with LZF and writes
// the block file. Progress goes to the editor's compression list and out as
// an OSC reply. One such thread per process.
#include <media/tav_media_hooks.h>
#include <platform/tav_critical_region.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>

class tav_cached_media;
namespace tav_framecache {
class tav_framecache_writer;
}

// The work queued for one media.
struct t_cachetask {
  bool suspended = false;
  int total = 0;          // frames requested so far
  int done = 0;           // frames written so far
  std::set<long> blocks;  // first frames of the blocks still waiting
};

class tav_compressthread {
public:
  tav_compressthread();
  ~tav_compressthread();  // stops the thread, returns the work buffers
  tav_compressthread(const tav_compressthread&) = delete;
  tav_compressthread& operator=(const tav_compressthread&) = delete;

  // Starts the thread body at low priority and publishes the instance.
  void start();
  // Asks the thread to end and waits for it.
  void stop();
  static tav_compressthread* instance();

  // Queues the block that holds `frame` (movie kinds only).
  void request_block(tav_cached_media* media, int frame);
  // The next block to build: first unsuspended task in media order, its
  // smallest first frame (left queued while the media is still opening).
  bool next_request(tav_cached_media*& media, int& frame);
  void remove_media(tav_cached_media* media);
  // Flips a media's suspended flag (an empty task when it has none).
  void toggle_suspended(tav_cached_media* media);
  void report_progress(tav_cached_media* media);
  bool ensure_buffers(int64_t compressed_bytes, int64_t raw_bytes);
  void release_buffers();

  // Writes the 332 header bytes; returns the offset of the first record.
  static int write_cache_header(tav_framecache::tav_framecache_writer& writer, tav_cached_media* media,
                                int block_frame);
  // The high-quality compressor: libsquish cluster fit, DXT5 with alpha,
  // else DXT1 of the pixels made opaque.
  static void compress_squish(tav_cached_media* media, uint8_t* pixels, uint8_t* output);

  // Builds one block (the body of one pass of the loop): false when it
  // failed or the thread was asked to stop.
  bool build_block(tav_cached_media* media, int frame);
  // One pass of the loop without the sleep; true when a request was taken.
  bool run_once();

  tav_critical_region& task_lock() { return task_lock_; }
  tav_cachetask_map tasks();
  bool stop_requested() const { return stop_requested_; }
  // The thread ended on its own (a block file could not be created).
  bool has_ended() const { return ended_; }

private:
  void entry();
  void notify_tasks_changed();  // task lock held
  bool prepare_frame(tav_cached_media* media, int frame, int64_t& packed_length);
  bool wait_for_frame(tav_cached_media* media, int frame);
  void fail_block(tav_cached_media* media, int first);
  // Frames of skipped or failed blocks count toward the task's progress.
  void count_frames_done(tav_cached_media* media, int frames);

  tav_cachetask_map tasks_;
  tav_critical_region task_lock_;
  std::thread thread_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> ended_{false};
  uint8_t* input_ = nullptr;   // the frame to pack
  uint8_t* output_ = nullptr;  // raw pixels before DXT, then the LZF output
  int64_t input_capacity_ = 0;
  int64_t output_capacity_ = 0;
};
