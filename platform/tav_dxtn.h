#pragma once
// S3TC compression of whole pictures for the frame cache's "quality"
// setting, with the calling convention the frame cache was written against:
// source components, size, pixels, destination GL format, destination and
// its row stride. Built on libsquish's range fit, which produces the same
// DXT1 / DXT5 block formats.
#include <cstdint>

namespace tav_dxtn {

// GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
// GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT.
enum : unsigned {
  rgb_dxt1 = 0x83F0,
  rgba_dxt1 = 0x83F1,
  rgba_dxt3 = 0x83F2,
  rgba_dxt5 = 0x83F3,
};

// Compresses a width x height picture of 3 or 4 components per pixel (rows
// tightly packed, red first) into `destination`. dst_row_stride is the byte
// distance between two block rows; 0 means tightly packed. Width and height
// need not be multiples of 4 (edge blocks are fitted to the pixels inside
// the picture only; the texels outside it are left to chance).
// Returns false for an unknown format or component count.
bool compress(int source_components, int width, int height, const uint8_t* pixels,
              unsigned destination_format, uint8_t* destination, int dst_row_stride = 0);

// Bytes compress() writes for a tightly packed destination.
int64_t compressed_size(int width, int height, unsigned destination_format);

}  // namespace tav_dxtn
