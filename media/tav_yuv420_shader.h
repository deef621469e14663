#pragma once
// The fragment program that shows a packed 4:2:0 frame: the Y, U and V
// planes lie one after another as bytes in the rows of a BGRA texture of
// the picture's width (see tav_streamtexture). Texture coordinate 0 runs
// over the picture (0..1 both ways, top row first). Uniforms:
//   "packed_frame" sampler2D, the ring texture
//   "texels"      vec2, the texture's width and rows
//   "picture"     vec2, the picture's width and height
//   "luma_bytes"  float, bytes before the U plane
//   "full_range"  float, 1 for JPEG levels, 0 for the video range
// Generated as a plain text without a version line, like every program of
// the frame road.
#include <string>

const std::string& yuv420_packed_fragment_source();

// Bytes before the U plane of a packed frame of that size.
inline int yuv420_packed_luma_bytes(int width, int height) { return (height / 16 * 16 + 16) * width; }
