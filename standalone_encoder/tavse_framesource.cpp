/*
 * Supplies the message table for result codes and the default behaviour that frame sources
 * inherit. Skipping is built on next_frame(), and sharing on picture() plus one copy, so a source
 * overrides either only when it has a cheaper way.
 */
#include <standalone_encoder/tavse_framesource.h>

#include <cstring>

std::string tavse_result_text(int code) {
  static const char* const texts[] = {"Ok",
                                      "Codec generic error",
                                      "Format is not supported",
                                      "No video stream found",
                                      "Codec unsupported",
                                      "Video end reached",
                                      "Frame action error",
                                      "Decoder generic error",
                                      "Encoder generic error",
                                      "Frame buffer is empty",
                                      "Memory error",
                                      "Not initialized",
                                      "Generic error",
                                      "File open error",
                                      "Incorrect arguments",
                                      "Already initialized",
                                      "File write error",
                                      "No media stream found",
                                      "No frame"};
  // The array index is the code, so the order of the texts is fixed: 5 gives "Video end reached",
  // 18 "No frame", while -1 and 19 fall back here.
  if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0])) return "Generic error";
  return texts[code];
}

// Stops at the first failure and returns its code, with the frames before it already consumed. A
// count of zero or less does nothing and succeeds.
int tavse_framesource::skip_frames(int count) {
  for (int i = 0; i < count; ++i) {
    const int result = next_frame();
    if (result != source_ok) return result;
  }
  return source_ok;
}

bool tavse_framesource::share_picture(uint8_t* scratch, const uint8_t*& first_row, std::ptrdiff_t& stride,
                                      std::shared_ptr<const void>& owner) {
  if (scratch == nullptr) return false;
  const uint8_t* pixels = picture();
  if (pixels == nullptr) return false;
  stride = static_cast<std::ptrdiff_t>(width()) * 4;
  std::memcpy(scratch, pixels, static_cast<size_t>(stride) * height());
  first_row = scratch;
  // An empty owner tells the consumer that the rows live in its own scratch.
  owner.reset();
  return true;
}
