#pragma once
// Converts one source into frame-cache blocks of 50 frames in its cache
// folder and, when the end of the source is reached, a video-info file.
// Decoding and writing run on the calling thread, compression on every core.
#include <standalone_encoder/tavse_task.h>

#include <chrono>
#include <functional>
#include <string>

class tavse_events;

// Result texts.
namespace tavse_text {
constexpr const char* no_error = "No error";
constexpr const char* not_multiple_of_four =
    "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media.";
constexpr const char* no_cache_path = "Cannot get cachepath.\nPlease set cache path.";
constexpr const char* cancel_counting = "User canceled first decoding loop";
constexpr const char* cancel_encoding = "User canceled second encoding loop";
constexpr const char* too_fast = "Detected video framerate above 100 FPS / suspect damaged video";
constexpr const char* cannot_create = "Cannot create cache files";
constexpr const char* cannot_write = "Cannot write cache files";
constexpr const char* no_frames = "No frame can be decoded from this video";
constexpr const char* no_frame_rate = "The video reports no frame rate";
constexpr const char* picture_open = "FreeImage open error";
constexpr const char* picture_opening = "FreeImage opening error";
constexpr const char* severe = "severe error during encoding";
}  // namespace tavse_text

struct t_encoder_context {
  std::string cache_path;           // base folder for movies
  std::function<bool()> cancelled;  // stop asked or running flag off
  tavse_events* events = nullptr;   // may be null
  int threads = 0;                  // 0: one per processor
};

// "%D:%H:%M:%S" of a span of milliseconds.
std::string tavse_format_time(int64_t ms);

class tavse_encoder {
public:
  explicit tavse_encoder(t_encoder_context context);
  // Sets the task's state to 5 at once and to 4 on success; returns
  // "No error" or what went wrong.
  std::string encode_task(compressiontask& task);

private:
  std::string encode(compressiontask& task);
  void status(const std::string& text);
  // Steady clock and floating point: elapsed / done - elapsed.
  void remaining_time(std::chrono::steady_clock::time_point started, int written, int count);
  bool cancelled() const { return context_.cancelled && context_.cancelled(); }

  t_encoder_context context_;
};
