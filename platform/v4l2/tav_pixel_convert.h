#pragma once
// Camera pixel formats to the 32-bit A R G B pictures the live media hands
// on. Rows of the source may be padded (bytes_per_line); the output rows are
// width x 4 bytes without gaps. Alpha is always 255.
#include <cstddef>
#include <cstdint>

namespace tav_capture {

// Packed 24-bit R G B (libv4l2's conversion target for MJPEG and YUV).
void rgb24_to_argb(const uint8_t* rgb, size_t bytes_per_line, int width, int height, uint8_t* argb);
void bgr24_to_argb(const uint8_t* bgr, size_t bytes_per_line, int width, int height, uint8_t* argb);
// YUYV 4:2:2 with BT.601 limited-range coefficients; an odd width uses the
// last pair's second luma for nothing.
void yuyv_to_argb(const uint8_t* yuyv, size_t bytes_per_line, int width, int height, uint8_t* argb);

}  // namespace tav_capture
