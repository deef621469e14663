#pragma once
// Pictures written at test time for the still-media tests.
#include <media/tav_freeimage.h>

#include <cstdint>
#include <string>

namespace media_test {

// The colour the test pictures hold at (x, y) of picture `index`, BGR.
inline void still_colour(int index, int x, int y, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(x * 7 + index);
  out[1] = static_cast<uint8_t>(y * 5);
  out[2] = static_cast<uint8_t>(200 - index);
}

// A 24-bit picture of still_colour, in the format the extension names.
inline bool write_still(const std::string& path, int width, int height, int index = 0) {
  FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
  if (dib == nullptr) return false;
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < width; ++x) still_colour(index, x, y, row + x * 3);
  }
  const bool saved = FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), dib, path.c_str(), 0) != 0;
  FreeImage_Unload(dib);
  return saved;
}

}  // namespace media_test
