/*
 * Generates test media and reads back what the encoder made of it. Movies carry their frame number
 * as a colour, so a test can decode a stored frame and ask which frame it was. Block files go
 * through the program's own scan and unpack functions, while DXT1 images are decoded here
 * independently. The configuration holder writes a small "config.xml" and keeps the store acquired
 * for as long as it lives.
 */
#include "encoder_test_support.h"

#include <FreeImage.h>
#include <media/tav_framecachefile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace encoder_test {

// Writes the frame number as digits: red holds frame % 8, green the next base-8 digit, blue the
// 64s. Frame 77 gives red 5*32+16=176, green 1*32+16=48 and blue 1*128+64=192. Frame 128 would
// wrap to blue 64 and look like frame 0, so only 0 to 127 are distinct.
void frame_colour(int frame, uint8_t bgr[3]) {
  bgr[2] = static_cast<uint8_t>(frame % 8 * 32 + 16);
  bgr[1] = static_cast<uint8_t>(frame / 8 % 8 * 32 + 16);
  bgr[0] = static_cast<uint8_t>(frame / 64 * 128 + 64);
}

int frame_of_colour(const uint8_t bgr[3]) {
  for (int frame = 0; frame < 128; ++frame) {
    uint8_t want[3];
    frame_colour(frame, want);
    bool close = true;
    // Levels lie at least 32 apart, so with a tolerance of 10 no colour can match two frames.
    for (int c = 0; c < 3; ++c) close = close && std::abs(int{want[c]} - int{bgr[c]}) <= 10;
    if (close) return frame;
  }
  return -1;
}

bool make_movie(const std::string& path, int width, int height, int frames, int fps) {
  // The geq expressions repeat the arithmetic of frame_colour with N as the frame number; change
  // both together or frames will no longer be recognised.
  const std::string filter =
      "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
      ":r=" + std::to_string(fps) +
      ",geq=r='mod(N,8)*32+16':g='mod(trunc(N/8),8)*32+16':" + "b='trunc(N/64)*128+64'";
  // The bgr0 format keeps full 8-bit colour for every pixel, and the redirected input stops ffmpeg
  // from reading the terminal. The path is in single quotes, so it must not contain one.
  const std::string command = "ffmpeg -v error -y -f lavfi -i \"" + filter + "\" -frames:v " +
                              std::to_string(frames) + " -c:v ffv1 -pix_fmt bgr0 '" + path + "' </dev/null";
  return std::system(command.c_str()) == 0 && tav_test::file_exists(path);
}

bool make_picture(const std::string& path, int width, int height, const uint8_t bgra[4]) {
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 32);
  if (bitmap == nullptr) return false;
  for (int y = 0; y < height; ++y) {
    // Rows are fetched one at a time because FreeImage may pad them. It stores them bottom-up,
    // which does not matter for a flat colour.
    uint8_t* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < width; ++x) std::memcpy(row + 4 * x, bgra, 4);
  }
  const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

namespace {
// Stretches the 5, 6 and 5 bit fields to 0..255 in the order red, green, blue; a red field of 16
// becomes 16*255/31 = 131.
void colour565(uint16_t c, int out[3]) {
  out[0] = (c >> 11 & 31) * 255 / 31;
  out[1] = (c >> 5 & 63) * 255 / 63;
  out[2] = (c & 31) * 255 / 31;
}
}  // namespace

std::vector<uint8_t> decode_dxt1(const uint8_t* blocks, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  // Sizes round up to whole blocks: a width of 638 takes 160 blocks, and the last one's two
  // surplus columns are skipped below.
  const int bw = (width + 3) / 4;
  for (int by = 0; by < (height + 3) / 4; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const uint8_t* b = blocks + (static_cast<size_t>(by) * bw + bx) * 8;
      const uint16_t c0 = static_cast<uint16_t>(b[0] | b[1] << 8);
      const uint16_t c1 = static_cast<uint16_t>(b[2] | b[3] << 8);
      int p[4][4];
      colour565(c0, p[0]);
      colour565(c1, p[1]);
      for (int c = 0; c < 3; ++c) {
        // The order of the two stored colours selects the mode. With c0 above c1 there are two
        // blends, so 255 and 0 give 170 and 85; otherwise there is one midpoint, 127, and the
        // fourth entry is transparent black.
        p[2][c] = c0 > c1 ? (2 * p[0][c] + p[1][c]) / 3 : (p[0][c] + p[1][c]) / 2;
        p[3][c] = c0 > c1 ? (p[0][c] + 2 * p[1][c]) / 3 : 0;
      }
      p[0][3] = p[1][3] = p[2][3] = 255;
      p[3][3] = c0 > c1 ? 255 : 0;
      // The top byte is widened before the shift, since shifting a value of 128 or more by 24
      // would overflow a signed int.
      const uint32_t bits = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16) | static_cast<uint32_t>(b[7])
                                                                                       << 24;
      // Two bits per pixel, lowest first, row by row: pixel 6 uses bits 12 and 13 and lands in
      // column 2 of row 1.
      for (int i = 0; i < 16; ++i) {
        const int x = bx * 4 + i % 4;
        const int y = by * 4 + i / 4;
        if (x >= width || y >= height) continue;
        const int* colour = p[bits >> (2 * i) & 3];
        uint8_t* o = out.data() + (static_cast<size_t>(y) * width + x) * 4;
        for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(colour[c]);
      }
    }
  return out;
}

// Either early return leaves ok false, so callers must check it first. The raw bytes are filled in
// even then, and records unpacked before a failure remain.
t_block read_block(const std::string& path, int frame, int frame_count, int64_t frame_bytes) {
  t_block block;
  const std::string bytes = tav_test::read_file(path);
  block.bytes.assign(bytes.begin(), bytes.end());
  const tav_framecache::t_scan scan =
      tav_framecache::scan_block(block.bytes.data(), block.bytes.size(), frame, frame_count);
  if (scan.verdict != tav_framecache::t_verdict::accepted) return block;
  block.frames = scan.header.frames;
  block.codec = scan.header.codec;
  for (const tav_framecache::t_record& record : scan.records) {
    std::vector<uint8_t> unpacked(static_cast<size_t>(frame_bytes));
    if (!tav_framecache::unpack_record(block.bytes.data() + record.offset, record.size, unpacked.data(),
                                       frame_bytes))
      return block;
    block.records.push_back(std::move(unpacked));
  }
  block.ok = true;
  return block;
}

// The file has to be in place before the store is acquired. The folder is passed without a
// trailing slash, which is added here.
config_scope::config_scope(const std::string& folder, const std::string& filecache_attributes) {
  mkdir(folder.c_str(), 0755);
  tav_test::write_file(folder + "/config.xml",
                       "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0><filecache " +
                           filecache_attributes + "/></Configuration0></TavoscopeConfiguration20>\n");
  tav_config::set_config_folder(folder + "/");
  config_ = Singleton<tav_config>::acquire();
}

config_scope::~config_scope() {
  Singleton<tav_config>::release();
  tav_config::set_config_folder("");
}

}  // namespace encoder_test
