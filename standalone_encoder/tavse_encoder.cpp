#include <media/tav_framecachefile.h>
#include <standalone_encoder/tavse_cachefiles.h>
#include <standalone_encoder/tavse_compressqueue.h>
#include <standalone_encoder/tavse_encoder.h>
#include <standalone_encoder/tavse_events.h>
#include <standalone_encoder/tavse_framecompressor.h>
#include <standalone_encoder/tavse_framesource.h>
#include <sys/stat.h>
#include <wx/datetime.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Pictures are timed by the task's rate; movies by their own rate, or, above
// 100 frames per second, by their duration over their frames.
int movie_frame_duration_ms(const tavse_framesource& source, int64_t count) {
  const double rate = source.frame_rate();
  if (rate <= 100.0) return static_cast<int>(1000.0 / rate);
  return count > 0 ? static_cast<int>(source.duration_ms() / count) : 0;
}

// Everything one conversion holds, so that every way out releases it.
struct t_run {
  std::unique_ptr<tavse_framesource> source;
  bool picture = false;
  int width = 0;
  int height = 0;
  int64_t count = 0;
  int frame_duration_ms = 0;
  std::string folder;
  tav_framecache::tav_framecache_writer writer;  // aborts an unfinished block
  ~t_run() {
    if (source) source->close();
  }
};

// Decoded frames of many megabytes come and go at the frame rate. glibc
// would map each one afresh and fault its pages in (2048 faults for a 1080p
// frame, costlier than decoding a raw one), then unmap it again: keep them
// on the heap and the heap's pages mapped. Once per process; the encoder's
// process does nothing else.
void keep_frames_on_the_heap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
  });
}

}  // namespace

std::string tavse_format_time(int64_t ms) {
  return wxTimeSpan::Milliseconds(static_cast<wxLongLong_t>(ms)).Format("%D:%H:%M:%S").utf8_string();
}

tavse_encoder::tavse_encoder(t_encoder_context context) : context_(std::move(context)) {
  if (context_.threads <= 0)
    context_.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void tavse_encoder::remaining_time(std::chrono::steady_clock::time_point started, int written, int count) {
  if (context_.events == nullptr || written <= 0 || count <= 0) return;
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const double done = static_cast<double>(written) / count;
  context_.events->remaining_time(tavse_format_time(static_cast<int64_t>(elapsed_ms / done - elapsed_ms)));
}

void tavse_encoder::status(const std::string& text) {
  if (context_.events != nullptr) context_.events->status_text(text);
}

std::string tavse_encoder::encode_task(compressiontask& task) {
  keep_frames_on_the_heap();
  task.state = state_error;
  std::string result;
  try {
    result = encode(task);
  } catch (...) {
    result = tavse_text::severe;
  }
  if (result == tavse_text::no_error) task.state = state_ready;
  return result;
}

std::string tavse_encoder::encode(compressiontask& task) {
  t_run run;
  const bool lossless = task.quality == quality_lossless;

  // The source.
  run.picture = tavse_is_picture_file(task.file_name);
  if (run.picture) {
    const int fps = tavse_names::frame_rate(task.fps);
    run.source = tavse_make_picture_source(task.file_name, fps);
    if (run.source->open() != source_ok) return tavse_text::picture_open;
    run.frame_duration_ms = 1000 / fps;
  } else {
    run.source = tavse_make_movie_source(task.file_name);
    const int code = run.source->open();
    if (code != source_ok) return "FFMPeg open error: " + tavse_result_text(code);
  }
  run.width = run.source->width();
  run.height = run.source->height();
  if (!lossless && (run.width % 4 != 0 || run.height % 4 != 0)) return tavse_text::not_multiple_of_four;

  // The cache folder. An unset cache path would put a movie's blocks into
  // whatever the working folder happens to be: refused instead.
  if (!run.picture && context_.cache_path.empty()) return tavse_text::no_cache_path;
  run.folder = tavse_cachefiles::cache_directory(task.file_name, run.picture, context_.cache_path);
  if (run.folder.empty()) return tavse_text::no_cache_path;

  // Counting.
  if (run.picture) {
    run.count = run.source->frame_count();
  } else {
    int code = run.source->next_frame();
    while (code == source_ok) {
      code = run.source->next_frame();
      ++run.count;
      if (run.count % 5 == 0) status("Prerun, Frame " + std::to_string(run.count));
      if (cancelled()) return tavse_text::cancel_counting;
    }
    if (code != source_end && run.count == 0) return "FFMPeg decoding error: " + tavse_result_text(code);
    if (run.count == 0) return tavse_text::no_frames;
    if (run.source->frame_rate() <= 0.0) return tavse_text::no_frame_rate;
    run.frame_duration_ms = movie_frame_duration_ms(*run.source, run.count);
    if (run.frame_duration_ms < 10) return tavse_text::too_fast;
    const int rewound = run.source->rewind();
    if (rewound != source_ok) return "FFMPeg open error: " + tavse_result_text(rewound);
  }
  if (run.count <= 0 || run.count > INT32_MAX / 2) return tavse_text::no_frames;

  // Compression.
  const auto started = std::chrono::steady_clock::now();
  const int count = static_cast<int>(run.count);
  const int status_step = task.quality == quality_fast || lossless ? 10 : 2;
  bool wrote_last_block = false;
  int written = 0;  // records in files (or skipped)
  int decoded = 0;  // frames taken from the source
  tavse_compressqueue queue(run.width, run.height, task.quality, context_.threads);
  auto write_one = [&](tavse_framecompressor* frame) {
    if (frame == nullptr) return false;
    frame->release_rows();
    if (frame->output_size() <= 0 || !run.writer.append_record(frame->output(), frame->output_size()))
      return false;
    ++written;
    if (written % status_step == 0) status("Compress, Frame " + std::to_string(written));
    return true;
  };
  // The frames compressed so far, in order; with `all`, every frame handed in.
  auto write_finished = [&](bool all) {
    bool any = false;
    while (tavse_framecompressor* frame = queue.take_finished(all)) {
      if (!write_one(frame)) return false;
      any = true;
    }
    if (any) remaining_time(started, written, count);
    return true;
  };
  while (decoded < count) {
    if (cancelled()) return tavse_text::cancel_encoding;
    const int block_end =
        std::min(tavse_cachefiles::block_first_frame(decoded) + tav_framecache::frames_per_block, count);
    if (decoded % tav_framecache::frames_per_block == 0) {
      if (!write_finished(true)) return tavse_text::cannot_write;
      if (run.writer.is_open() && !tavse_cachefiles::commit_block(run.writer))
        return tavse_text::cannot_write;
      const std::string path = run.folder + tavse_cachefiles::cache_file_name(decoded);
      if (file_exists(path) && !task.overwrite) {
        const int code = run.source->skip_frames(block_end - decoded);
        if (code != source_ok) return "FFMPeg decoding error: " + tavse_result_text(code);
        decoded = written = block_end;
        continue;
      }
      if (!run.writer.open(path)) return tavse_text::cannot_create;
      const auto header = tav_framecache::encoder_header(path, run.width, run.height, count,
                                                         run.frame_duration_ms, decoded, lossless);
      if (!run.writer.write_header(header)) return tavse_text::cannot_write;
      wrote_last_block = block_end == count;
    }

    // A frame per core, within the block, each handed to the workers as
    // soon as it is decoded; what they finished meanwhile is written.
    for (int frames = 0; decoded < block_end && frames < context_.threads; ++frames) {
      const int code = run.source->next_frame();
      if (code != source_ok) {
        if (run.picture) return tavse_text::picture_opening;
        return "FFMPeg decoding error: " + tavse_result_text(code);
      }
      tavse_framecompressor* frame = queue.free_compressor();
      while (frame == nullptr) {
        if (!write_one(queue.take_finished(true))) return tavse_text::cannot_write;
        frame = queue.free_compressor();
      }
      // Shared with the decoder where it can: no copy of the frame.
      const uint8_t* first_row = nullptr;
      std::ptrdiff_t stride = 0;
      std::shared_ptr<const void> owner;
      if (!run.source->share_picture(nullptr, first_row, stride, owner) &&
          !run.source->share_picture(frame->frame_buffer(), first_row, stride, owner))
        return run.picture ? tavse_text::picture_opening : tavse_text::severe;
      frame->use_rows(first_row, stride, std::move(owner));
      queue.submit(frame);
      ++decoded;
    }
    if (!write_finished(false)) return tavse_text::cannot_write;
  }
  if (!write_finished(true)) return tavse_text::cannot_write;
  if (run.writer.is_open() && !tavse_cachefiles::commit_block(run.writer)) return tavse_text::cannot_write;
  if (wrote_last_block &&
      !tavse_cachefiles::write_video_info(run.folder, run.width, run.height, count, run.frame_duration_ms))
    return tavse_text::cannot_write;
  return tavse_text::no_error;
}
