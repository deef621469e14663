/*
 * Compresses a picture in bands of four pixel rows: each band is widened to RGBA in one reused
 * buffer, then passed to libsquish, which writes one row of 4 x 4 blocks. The mapping from format
 * to squish flags doubles as the validity test, since 0 stands for an unknown format in both
 * public functions. Nothing is kept between calls.
 */
#include <platform/tav_dxtn.h>

#include <squish.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tav_dxtn {
namespace {

int squish_flags(unsigned format) {
  switch (format) {
    case rgb_dxt1:
    case rgba_dxt1: return squish::kDxt1 | squish::kColourRangeFit;
    case rgba_dxt3: return squish::kDxt3 | squish::kColourRangeFit;
    case rgba_dxt5: return squish::kDxt5 | squish::kColourRangeFit;
    default: return 0;
  }
}

// An unknown format also gives 16 here, so callers test squish_flags first.
int block_bytes(unsigned format) { return format == rgb_dxt1 || format == rgba_dxt1 ? 8 : 16; }

// One strip of up to four pixel rows as RGBA. The opaque DXT1 format must not
// see alpha: libsquish would turn pixels below 128 into transparent texels.
void copy_strip(const uint8_t* pixels, int components, int width, int rows, bool opaque,
                std::vector<uint8_t>& strip) {
  strip.resize(static_cast<size_t>(width) * static_cast<size_t>(rows) * 4);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = pixels + i * static_cast<size_t>(components);
    uint8_t* out = strip.data() + i * 4;
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = components == 4 && !opaque ? in[3] : 255;
  }
}

}  // namespace

int64_t compressed_size(int width, int height, unsigned destination_format) {
  if (squish_flags(destination_format) == 0 || width <= 0 || height <= 0) return 0;
  // Partial edge blocks count as whole ones: 10 x 5 pixels give 3 * 2 = 6 blocks, 48 bytes in
  // DXT1. The cast makes the product 64-bit.
  const int64_t blocks = static_cast<int64_t>((width + 3) / 4) * ((height + 3) / 4);
  return blocks * block_bytes(destination_format);
}

bool compress(int source_components, int width, int height, const uint8_t* pixels,
              unsigned destination_format, uint8_t* destination, int dst_row_stride) {
  const int flags = squish_flags(destination_format);
  if (flags == 0 || (source_components != 3 && source_components != 4)) return false;
  if (width <= 0 || height <= 0 || pixels == nullptr || destination == nullptr) return false;
  const size_t packed_stride = static_cast<size_t>((width + 3) / 4) * block_bytes(destination_format);
  const size_t stride = dst_row_stride > 0 ? static_cast<size_t>(dst_row_stride) : packed_stride;
  const bool opaque = destination_format == rgb_dxt1;
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(source_components);
  std::vector<uint8_t> strip;
  for (int y = 0; y < height; y += 4) {
    // The last band may hold one to three rows. Passing the true count keeps squish from reading
    // past the strip.
    const int rows = std::min(4, height - y);
    copy_strip(pixels + static_cast<size_t>(y) * row_bytes, source_components, width, rows, opaque, strip);
    // y steps by 4, so y / 4 is the block row; with a stride wider than packed_stride, the bytes
    // between block rows stay untouched.
    squish::CompressImage(strip.data(), width, rows, destination + static_cast<size_t>(y / 4) * stride,
                          flags);
  }
  return true;
}

}  // namespace tav_dxtn
