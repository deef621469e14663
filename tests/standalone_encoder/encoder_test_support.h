#pragma once
// Shared pieces of the encoder tests: generated movies and pictures whose
// colour encodes the frame index, a DXT1 decoder, and block-file reading.
#include <app/tav_config.h>
#include <tests/support/tav_test_support.h>

#include <cstdint>
#include <string>
#include <vector>

namespace encoder_test {

// The colour of frame f (BGR bytes): levels 32 apart in each channel, so a
// DXT1 round trip still names the frame.
void frame_colour(int frame, uint8_t bgr[3]);
// The frame a colour names; -1 when it is not close to any.
int frame_of_colour(const uint8_t bgr[3]);

// A movie of `frames` frames of frame_colour, losslessly coded (FFV1 in
// Matroska) by the ffmpeg program; false when ffmpeg failed.
bool make_movie(const std::string& path, int width, int height, int frames, int fps = 25);
// A PNG of one flat colour (BGRA), written with FreeImage.
bool make_picture(const std::string& path, int width, int height, const uint8_t bgra[4]);

// RGBA pixels of a DXT1 image, rows in stored order.
std::vector<uint8_t> decode_dxt1(const uint8_t* blocks, int width, int height);

struct t_block {
  bool ok = false;
  std::vector<uint8_t> bytes;
  int frames = 0;                             // header field
  std::string codec;                          // header field
  std::vector<std::vector<uint8_t>> records;  // unpacked
};
// Reads a block file with the program's reader and unpacks every record to
// `frame_bytes`.
t_block read_block(const std::string& path, int frame, int frame_count, int64_t frame_bytes);

// Holds the configuration store of a test folder ("config.xml" there).
class config_scope {
public:
  explicit config_scope(const std::string& folder, const std::string& filecache_attributes = "");
  ~config_scope();
  tav_config* operator->() const { return config_; }

private:
  tav_config* config_;
};

}  // namespace encoder_test
