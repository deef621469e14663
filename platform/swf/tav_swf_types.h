#pragma once
// What the SWF kit keeps of a movie: shapes as flattened outlines per fill
// and line style, and the timeline as the display-list changes of each
// frame. Coordinates are in twips (1/20 pixel), y downwards, as in the file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tav_swf {

struct t_rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const t_rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct t_point {
  float x = 0, y = 0;
};

struct t_segment {
  t_point from, to;
};

struct t_rect {
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  int32_t width() const { return x_max - x_min; }
  int32_t height() const { return y_max - y_min; }
};

// x' = a x + c y + tx; y' = b x + d y + ty (the file's scale, rotate-skew
// and translate fields).
struct t_matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  t_point apply(t_point p) const {
    return {static_cast<float>(a * p.x + c * p.y + tx), static_cast<float>(b * p.x + d * p.y + ty)};
  }
  // Scale of lengths (line widths) under the matrix.
  double length_scale() const;
};

struct t_cxform {
  double mul[4] = {1, 1, 1, 1};  // r, g, b, a
  double add[4] = {0, 0, 0, 0};
  t_rgba apply(t_rgba c) const;
};

// One fill style's region: every edge that has the style on either side.
// Even-odd filling of these edges gives the region.
struct t_fill_path {
  t_rgba color;
  bool solid = true;  // gradients and bitmaps are drawn in their first colour
  std::vector<t_segment> segments;
};

struct t_line_path {
  float width = 20;  // twips
  t_rgba color;
  std::vector<t_segment> segments;
};

struct t_shape {
  uint16_t id = 0;
  t_rect bounds;
  std::vector<t_fill_path> fills;
  std::vector<t_line_path> lines;
};

// One display-list change of a frame.
struct t_control {
  enum kind_t { place, remove } kind = place;
  uint16_t depth = 0;
  bool move = false;  // changes the object already at the depth
  bool has_character = false;
  uint16_t character = 0;
  bool has_matrix = false;
  t_matrix matrix;
  bool has_cxform = false;
  t_cxform cxform;
  // Of a video character: the frame of the stream to show.
  bool has_ratio = false;
  uint16_t ratio = 0;
};

// A video stream character (DefineVideoStream). Its pictures are not kept
// by the kit: the frames only say which picture of the stream they show.
struct t_video_stream {
  uint16_t id = 0;
  int frame_count = 0;
  int width = 0;  // pixels of the stream's pictures
  int height = 0;
  int codec = 0;  // the file's codec number (2 Sorenson H.263, 3 screen video, 4 and 5 VP6)
};

// A VideoFrame tag: the stream's picture `frame` arrives in this frame.
struct t_video_frame {
  uint16_t stream = 0;
  int frame = 0;
};

struct t_frame {
  std::vector<t_control> controls;
  std::vector<t_video_frame> video_frames;
};

// An object on the display list.
struct t_placed {
  uint16_t character = 0;
  t_matrix matrix;
  t_cxform cxform;
  bool has_ratio = false;
  uint16_t ratio = 0;
};

}  // namespace tav_swf
