#pragma once
// Movies made with the ffmpeg command line at test time, once per test
// executable, in a folder that goes away at the end of the run. Pictures
// carry their frame number as eight vertical stripes (bit b of the number
// white in stripe b, least significant on the left), so every decoded
// picture says which frame it is.
#include <cstdint>
#include <string>

namespace movie_test {

enum class movie {
  pattern,      // 64x48 H.264 yuv420p, 25 fps, 2 s, stereo 440 Hz tone (AAC)
  audio_only,   // 2 s stereo tone, WAV
  odd_size,     // 63x37 FFV1 yuv420p, 25 fps, 1 s
  yuvj,         // 64x48 MJPEG yuvj420p, 25 fps, 1 s
  alpha,        // 64x48 PNG rgba in QuickTime, 25 fps, 1 s
  ten_seconds,  // 32x32 MPEG-4, 25 fps, 10 s
  no_count,     // 64x48 H.264 in Matroska: no frame count in the container
  colours,      // 64x64 H.264 yuv420p, four colour quadrants, 1 s
  short_sound,  // as pattern, but the tone stops after 0.3 s
};

// The file, made on first use; empty when ffmpeg failed.
std::string path(movie which);

// The frame number that a BGRA picture of `width` shows (read along row `row`).
int stripes_bgra(const uint8_t* pixels, int width, int row);
// The same from a plane of luma bytes.
int stripes_luma(const uint8_t* luma, int width, int row);

// Output of a command's standard output (ffprobe).
std::string run_command(const std::string& command);

}  // namespace movie_test
