/*
 * Turns requested blocks of 50 frames into cache files on one low-priority thread. Requests enter
 * a task map guarded by the task lock; each pass of the loop takes one block, counts it as done if
 * its file reads back, and otherwise builds it frame by frame: request the decode, wait, compress,
 * pack, append. Progress is counted under the same lock, and reaching the total releases the
 * media. The two work buffers are used by the building code without a lock, so they may be freed
 * from outside only after the thread has been joined. The stop flag is polled between frames and
 * inside the waits.
 */
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_sysutils.h>
#include <media/tav_cached_media.h>
#include <media/tav_compressthread.h>
#include <media/tav_framecachefile.h>
#include <media/tav_heapmanager.h>
#include <platform/tav_dxtn.h>
#include <platform/tav_host_clock.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <squish.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Set by start and cleared by the destructor, so instance() gives null before the first start. The
// destructor's compare-and-exchange clears it only if it still points to the object being
// destroyed.
std::atomic<tav_compressthread*> published{nullptr};

// At 4 bytes per pixel, 1024 x 512 is exactly 2097152 bytes and stays in memory; 1920 x 1080 is
// 8294400 and is cleared.
constexpr int64_t drop_after_bytes = 2097152;  // frames above 2 MiB raw leave memory once written

// On Linux the nice value belongs to a single thread, so this must run on the compression thread
// itself; called elsewhere it would slow down the caller. The result is not checked: on failure
// the thread just keeps its priority.
void lower_priority() {
  // Priority 10 of 0..100: well below normal, the frame loop comes first.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 16);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Frame records first .. first + 49 that exist, locked or unlocked.
void lock_block_frames(tav_cached_media* media, int first, bool locked) {
  const int count = static_cast<int>(media->frame_count());
  for (int frame = first; frame < first + tav_framecache::frames_per_block && frame < count; ++frame)
    if (tav_cachedmediaframe* record = media->get_frame(static_cast<unsigned>(frame)))
      record->locked = locked;
}

// Called after the task lock is released, with numbers copied under it, so a slow sink does not
// hold up the queue. A total of 0 sends 0.0 instead of dividing by it.
void send_progress_reply(tav_cached_media* media, int done, int total) {
  tav_osc_reply_sink* sink = osc_reply_sink();
  if (sink == nullptr) return;
  char buffer[8192];
  try {
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginBundleImmediate << osc::BeginMessage("/tav/reply") << osc::TimeTag(1)
           << "compressionstatus" << media->source_file.full_path().c_str()
           << static_cast<float>(total > 0 ? static_cast<double>(done) / total : 0.0) << osc::EndMessage
           << osc::EndBundle;
    sink->send_reply(packet.Data(), packet.Size());
  } catch (const osc::Exception&) {
    // A path too long for one packet: no reply for this frame.
  }
}

}  // namespace

tav_compressthread::tav_compressthread() = default;

// The thread must be joined before the buffers go, since it reads and writes them without a lock.
tav_compressthread::~tav_compressthread() {
  stop();
  release_buffers();
  tav_compressthread* self = this;
  published.compare_exchange_strong(self, nullptr);
}

void tav_compressthread::start() {
  // A thread whose body has ended by itself is still joinable, so start does nothing until stop
  // has joined it.
  if (thread_.joinable()) return;
  // Cleared before the thread exists; a flag left over from an earlier stop would end the loop at
  // once.
  stop_requested_ = false;
  published = this;
  thread_ = std::thread([this] {
    lower_priority();
    entry();
  });
}

// Can block for as long as the current frame takes to compress, plus up to 100 ms of a wait for
// decoding. It must not be called on the compression thread, which cannot join itself.
void tav_compressthread::stop() {
  stop_requested_ = true;
  if (thread_.joinable()) thread_.join();
}

tav_compressthread* tav_compressthread::instance() { return published; }

// ---- the queue ---------------------------------------------------------------

void tav_compressthread::notify_tasks_changed() {
  if (tav_compression_listener* listener = compression_listener())
    listener->compression_tasks_changed(tasks_);
}

void tav_compressthread::request_block(tav_cached_media* media, int frame) {
  if (media == nullptr || media->get_kind() >= 4) return;
  tav_region_guard guard(task_lock_);
  t_cachetask& task = tasks_[media];
  const long first = tav_framecache::block_first_frame(frame);
  // The set's insert tells whether the block is new: frames 70 and 90 both belong to block 50, and
  // the second request adds nothing to the total. Counting it twice would keep done from reaching
  // total.
  if (task.blocks.insert(first).second)
    task.total += tav_framecache::block_frame_count(frame, static_cast<int>(media->frame_count()));
  notify_tasks_changed();
}

// A suspended task is passed over before its blocks are looked at, so it survives even when empty.
// The first unsuspended task decides the pass: when it is empty it is erased together with its
// counts and the pass ends, and the next media gets its turn one pass later. While a media is
// opening, its block stays queued and the caller must check the flag again; media behind it wait
// too.
bool tav_compressthread::next_request(tav_cached_media*& media, int& frame) {
  tav_region_guard guard(task_lock_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->second.suspended) continue;
    if (it->second.blocks.empty()) {
      tasks_.erase(it);
      return false;
    }
    media = it->first;
    frame = static_cast<int>(*it->second.blocks.begin());
    if (!media->opening) it->second.blocks.erase(it->second.blocks.begin());
    return true;
  }
  return false;
}

// Drops the waiting blocks and the counts. A block that next_request has already handed out is not
// interrupted by this.
void tav_compressthread::remove_media(tav_cached_media* media) {
  tav_region_guard guard(task_lock_);
  tasks_.erase(media);
  notify_tasks_changed();
}

void tav_compressthread::toggle_suspended(tav_cached_media* media) {
  tav_region_guard guard(task_lock_);
  t_cachetask& task = tasks_[media];
  task.suspended = !task.suspended;
}

// Returns a copy made under the lock, so the caller can walk it while the thread goes on changing
// the queue.
tav_cachetask_map tav_compressthread::tasks() {
  tav_region_guard guard(task_lock_);
  return tasks_;
}

// Counts one written frame. The listener and set_released are called with the task lock held, the
// OSC reply is sent without it.
void tav_compressthread::report_progress(tav_cached_media* media) {
  int done = 0, total = 0;
  {
    tav_region_guard guard(task_lock_);
    t_cachetask& task = tasks_[media];
    task.done += 1;
    done = task.done;
    total = task.total;
    if (tav_compression_listener* listener = compression_listener())
      listener->compression_progress_update(media, total, done);
    if (done == total) media->set_released(true);
  }
  send_progress_reply(media, done, total);
}

// ---- buffers -----------------------------------------------------------------

bool tav_compressthread::ensure_buffers(int64_t compressed_bytes, int64_t raw_bytes) {
  // A DXT frame of a picture a few pixels wide is larger than its raw
  // pixels (whole 4x4 blocks); the input buffer holds either.
  raw_bytes = std::max(raw_bytes, compressed_bytes);
  // The output buffer also takes the LZF output of a raw frame, which can
  // be a little larger than the frame when it does not compress.
  const int64_t output_bytes = tav_framecache::packed_capacity(raw_bytes);
  tav_heap_hold heap;
  // Buffers only grow, and growing discards their contents, so this runs before the first frame of
  // a block and not between the steps of one.
  if (input_ == nullptr || input_capacity_ < raw_bytes) {
    heap->release(input_);
    input_ = static_cast<uint8_t*>(heap->acquire(raw_bytes));
    input_capacity_ = raw_bytes;
  }
  if (output_ == nullptr || output_capacity_ < output_bytes) {
    heap->release(output_);
    output_ = static_cast<uint8_t*>(heap->acquire(output_bytes));
    output_capacity_ = output_bytes;
  }
  if (input_ == nullptr || output_ == nullptr) {
    report_error("compressor: no memory allocable");
    // With both capacities at 0 the next call acquires both buffers anew, including the one that
    // succeeded here.
    input_capacity_ = 0;
    output_capacity_ = 0;
    return false;
  }
  return true;
}

void tav_compressthread::release_buffers() {
  tav_heap_hold heap;
  heap->release(input_);
  heap->release(output_);
  input_ = output_ = nullptr;
  input_capacity_ = output_capacity_ = 0;
}

// ---- writing -----------------------------------------------------------------

int tav_compressthread::write_cache_header(tav_framecache::tav_framecache_writer& writer,
                                           tav_cached_media* media, int block_frame) {
  // The frame count is that of this block, not of the media. Lossless is tested before alpha, so a
  // lossless media with alpha still gets the lossless tag.
  tav_framecache::t_header header;
  header.version = tav_framecache::version_main_program;
  header.written_time = tav_framecache::local_time_seconds();
  header.frames = tav_framecache::block_frame_count(block_frame, static_cast<int>(media->frame_count()));
  header.codec = media->is_lossless() ? tav_framecache::tag_lossless
                 : media->has_alpha() ? tav_framecache::tag_dxt5
                                      : tav_framecache::tag_dxt1;
  header.width = media->width();
  header.height = media->height();
  header.frame_duration_us = tav_framecache::duration_us_from_ms(media->frame_duration_ms());
  header.source_name = media->source_file.full_name();
  header.terminate_source_name = true;
  writer.write_header(header);
  return tav_framecache::first_record_offset;
}

void tav_compressthread::compress_squish(tav_cached_media* media, uint8_t* pixels, uint8_t* output) {
  const int w = media->width(), h = media->height();
  if (media->has_alpha()) {
    squish::CompressImage(pixels, w, h, output, squish::kDxt5 | squish::kColourClusterFit);
    return;
  }
  // In DXT1, squish turns pixels with alpha below 128 into transparent ones, so alpha is forced to
  // opaque first. This changes the caller's pixels in place.
  rgba_set_opaque(pixels, static_cast<size_t>(w) * h * 4);
  squish::CompressImage(pixels, w, h, output, squish::kDxt1 | squish::kColourClusterFit);
}

// Decoding happens elsewhere after request_frame; this polls the record every 100 ms for at most 5
// seconds. A stop request, a missing record or the timeout gives false, which ends the block.
bool tav_compressthread::wait_for_frame(tav_cached_media* media, int frame) {
  tav_cachedmediaframe* record = media->get_frame(static_cast<unsigned>(frame));
  if (record == nullptr) return false;
  const int64_t deadline = tav_host_clock::now_us() + 5000 * 1000;
  while (record->is_empty()) {
    if (stop_requested_) return false;
    if (tav_host_clock::now_us() >= deadline) {
      log_message("no frame data during compression of frame %i file %s", frame,
                  tav_cache_locks::write_locked_path().c_str());
      return false;
    }
    sleep_ms(100);
  }
  return true;
}

// Puts the frame's packed record into the output buffer.
bool tav_compressthread::prepare_frame(tav_cached_media* media, int frame, int64_t& packed_length) {
  // Three routes leave the bytes to pack in input_: raw pixels for lossless media, frames that are
  // already DXT taken over as they are, and all others compressed here.
  tav_cachedmediaframe* record = media->get_frame(static_cast<unsigned>(frame));
  const int64_t c = media->compressed_frame_bytes();
  const int64_t r = media->raw_frame_bytes();
  const unsigned format = record->format();
  int64_t input_length = c;
  if (media->is_lossless()) {
    input_length = r;
    if (!record->fetch(input_, r)) return false;
  } else if (format == tav_framecache::frame_dxt1 || format == tav_framecache::frame_dxt5) {
    if (!record->fetch(input_, c)) return false;
  } else {
    // The buffers trade roles on this route: raw pixels go into output_, their DXT form into
    // input_, and packing then overwrites output_. This works because output_ is sized from the
    // raw frame too.
    if (!record->fetch(output_, r)) return false;
    // Records hold B G R A (the order they are uploaded in); the compressor
    // reads R G B A.
    if (media->get_kind() >= 1) rgba_swap_red_blue(output_, static_cast<size_t>(r));
    // Read again for each frame, so a changed setting takes effect in the middle of a block.
    // Quality 2, "Excellent" in the dialog, selects squish; other values use the faster
    // compressor.
    int quality = 0;
    {
      tav_singleton_hold<tav_config> config;
      quality = config->get_int("/compression/", "quality", 0);
    }
    if (quality == 2)
      compress_squish(media, output_, input_);
    else
      tav_dxtn::compress(4, media->width(), media->height(), output_,
                         media->has_alpha() ? tav_dxtn::rgba_dxt5 : tav_dxtn::rgb_dxt1, input_);
  }
  packed_length = tav_framecache::pack_record(input_, input_length, output_, output_capacity_);
  return packed_length > 0;
}

// Adds several frames in one step, for a block that was skipped or has failed. If a block of 50
// fails after 12 written frames, those 12 were already reported one by one and 38 are added here.
// A block that fails only at the commit adds 0 and returns early.
void tav_compressthread::count_frames_done(tav_cached_media* media, int frames) {
  if (frames <= 0) return;
  int done = 0, total = 0;
  {
    tav_region_guard guard(task_lock_);
    t_cachetask& task = tasks_[media];
    task.done += frames;
    done = task.done;
    total = task.total;
    if (tav_compression_listener* listener = compression_listener())
      listener->compression_progress_update(media, total, done);
    if (done >= total) media->set_released(true);
  }
  send_progress_reply(media, done, total);
}

void tav_compressthread::fail_block(tav_cached_media* media, int first) {
  const std::string text = "Compression of " + media->source_file.name + " frames " + std::to_string(first) +
                           "-" + std::to_string(first + 49) + " failed.\n" +
                           "Built in encoder failed. Please use the standalone encoder.";
  report_error(text.c_str());
  release_buffers();
}

bool tav_compressthread::build_block(tav_cached_media* media, int frame) {
  const std::string path = media->make_cache_file_name(frame);
  const int first = tav_framecache::block_first_frame(frame);
  tav_framecache::tav_framecache_writer writer;
  // If the file cannot be created the whole thread ends, not just this block: the stop flag leaves
  // the loop, and ended_ tells this apart from a requested stop.
  if (!writer.open(path)) {
    ended_ = true;
    stop_requested_ = true;
    return false;
  }
  // The path stays write-locked from here until after the commit or abort, and the timeout message
  // in wait_for_frame takes its file name from this lock.
  while (!tav_cache_locks::try_lock_write(path)) {
    if (stop_requested_) return false;
    sleep_ms(1);
  }
  write_cache_header(writer, media, frame);
  bool ok = ensure_buffers(media->compressed_frame_bytes(), media->raw_frame_bytes());
  if (!ok) report_error("compressor: no memory allocable");
  // The block's records stay locked while it is built. From here on there must be no early return:
  // errors only clear ok, so that the records and the path are unlocked below.
  lock_block_frames(media, first, true);
  const int count = static_cast<int>(media->frame_count());
  int written = 0;
  for (int i = 0; ok && i < tav_framecache::frames_per_block && first + i < count; ++i) {
    const int current = first + i;
    if (stop_requested_) {
      ok = false;
      break;
    }
    // An exception from decoding becomes a failed block; if it left this function, the records and
    // the path would stay locked.
    try {
      media->request_frame(current, 4);
    } catch (...) {
      report_error("compressor: _crm->loadFrame crashed, restart recommended");
      ok = false;
      break;
    }
    int64_t packed_length = 0;
    // The order matters: the record must hold data before it is packed, and packing sets the
    // length that append_record writes.
    ok = wait_for_frame(media, current) && prepare_frame(media, current, packed_length) &&
         writer.append_record(output_, packed_length);
    if (!ok) break;
    if (media->raw_frame_bytes() > drop_after_bytes)
      media->get_frame(static_cast<unsigned>(current))->clear();
    report_progress(media);
    ++written;
  }
  lock_block_frames(media, first, false);
  // Only a block with all its frames is committed.
  if (ok) ok = writer.commit();
  writer.abort();
  tav_cache_locks::unlock_write();
  // A stop is not a failure: it shows no error, removes no file and counts no frames.
  if (!ok && !stop_requested_) {
    std::remove(path.c_str());  // the old, unreadable block goes too
    fail_block(media, first);
    // A failed block counts as done, so a movie whose blocks all ended is
    // released and its progress reaches the end.
    count_frames_done(media, tav_framecache::block_frame_count(first, count) - written);
  }
  return ok;
}

// Takes nothing while no listener is registered, so requests wait in the queue. True means a
// request was handled, even if building it failed.
bool tav_compressthread::run_once() {
  if (compression_listener() == nullptr) return false;
  tav_cached_media* media = nullptr;
  int frame = 0;
  if (!next_request(media, frame) || media->opening) return false;
  if (media->read_cache_block(frame)) {
    // The block is on disk already: skipped, and counted as done.
    count_frames_done(media,
                      tav_framecache::block_frame_count(frame, static_cast<int>(media->frame_count())));
    return true;
  }
  log_message("corrupt or missing cache, re-build");
  build_block(media, frame);
  return true;
}

void tav_compressthread::entry() {
  tav_singleton_hold<tav_config> config;
  tav_heap_hold heap;
  while (!stop_requested_) {
    // Sleeping before each pass keeps an idle loop from spinning; a queue of blocks that are all
    // on disk is worked off at no more than about 100 per second.
    sleep_ms(10);
    run_once();
  }
}
