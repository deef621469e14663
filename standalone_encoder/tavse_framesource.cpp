#include <standalone_encoder/tavse_framesource.h>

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
  if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0])) return "Generic error";
  return texts[code];
}

int tavse_framesource::skip_frames(int count) {
  for (int i = 0; i < count; ++i) {
    const int result = next_frame();
    if (result != source_ok) return result;
  }
  return source_ok;
}
