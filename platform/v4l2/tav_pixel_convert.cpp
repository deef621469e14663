/*
 * Turns rows of packed 24-bit or YUYV pixels into A R G B bytes with alpha 255. Source rows start
 * bytes_per_line apart, so padding is skipped, while output rows are contiguous.
 */
#include <platform/v4l2/tav_pixel_convert.h>

#include <algorithm>

namespace tav_capture {
namespace {
uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Integer BT.601: 298, 409, 100, 208, 516 are the coefficients x 256.
void yuv_pixel(int y, int u, int v, uint8_t* out) {
  // Luma 16 is black and 235 is white: 219 * 298 + 128 = 65390, and >> 8 gives 255. Adding 128
  // rounds to nearest; values outside the range are clamped.
  const int c = (y - 16) * 298;
  const int d = u - 128;
  const int e = v - 128;
  out[0] = 255;
  out[1] = clamp_byte((c + 409 * e + 128) >> 8);
  out[2] = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
  out[3] = clamp_byte((c + 516 * d + 128) >> 8);
}

void packed24_to_argb(const uint8_t* src, size_t bytes_per_line, int width, int height, uint8_t* argb,
                      int red, int blue) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * bytes_per_line;
    uint8_t* out = argb + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = 255;
      out[1] = in[red];
      out[2] = in[1];
      out[3] = in[blue];
    }
  }
}
}  // namespace

void rgb24_to_argb(const uint8_t* rgb, size_t bytes_per_line, int width, int height, uint8_t* argb) {
  packed24_to_argb(rgb, bytes_per_line, width, height, argb, 0, 2);
}

void bgr24_to_argb(const uint8_t* bgr, size_t bytes_per_line, int width, int height, uint8_t* argb) {
  packed24_to_argb(bgr, bytes_per_line, width, height, argb, 2, 0);
}

void yuyv_to_argb(const uint8_t* yuyv, size_t bytes_per_line, int width, int height, uint8_t* argb) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = yuyv + static_cast<size_t>(y) * bytes_per_line;
    uint8_t* out = argb + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; x += 2, in += 4) {
      // Four bytes carry two lumas, at 0 and 2, which share the U at 1 and the V at 3.
      yuv_pixel(in[0], in[1], in[3], out + x * 4);
      // With an odd width the last group's second pixel is dropped, as it would land beyond the
      // output row.
      if (x + 1 < width) yuv_pixel(in[2], in[1], in[3], out + (x + 1) * 4);
    }
  }
}

}  // namespace tav_capture
