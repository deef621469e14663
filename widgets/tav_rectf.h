#pragma once
// The four-float rectangle of the toolkit: widget geometry, scissor boxes,
// list areas and drag rectangles. Interface units or window pixels, as the
// user decides; the corners need not be sorted.
#include <algorithm>

struct t_rectf {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  void inset(float d) {
    x1 += d;
    x2 -= d;
    y1 += d;
    y2 -= d;
  }
  // The former first corner becomes the centre.
  void center_on_corner() {
    const float half_w = (x2 - x1) * 0.5f;
    const float half_h = (y2 - y1) * 0.5f;
    x1 -= half_w;
    x2 -= half_w;
    y1 -= half_h;
    y2 -= half_h;
  }
  void move_to_origin() {
    const float mx = std::min(x1, x2);
    const float my = std::min(y1, y2);
    x1 -= mx;
    x2 -= mx;
    y1 -= my;
    y2 -= my;
  }
  // Touching edges count as overlapping.
  bool overlaps(const t_rectf& o) const { return !(x1 > o.x2 || o.x1 > x2 || y1 > o.y2 || o.y1 > y2); }
  // (0, 0, 0, 0) when the two are apart.
  t_rectf intersection(const t_rectf& o) const {
    if (x1 <= o.x2 && x2 >= o.x1 && y1 <= o.y2 && y2 >= o.y1)
      return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
    return {};
  }
  void unite(const t_rectf& o) {
    x1 = std::min(x1, o.x1);
    y1 = std::min(y1, o.y1);
    x2 = std::max(x2, o.x2);
    y2 = std::max(y2, o.y2);
  }
  // Either corner order; edges inside.
  bool contains(float x, float y) const {
    return x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) && y <= std::max(y1, y2);
  }
  float width() const { return x2 - x1; }
  float height() const { return y2 - y1; }
  bool operator==(const t_rectf& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  bool operator!=(const t_rectf& o) const { return !(*this == o); }
};

// Corners (x1, y1), (x1, y2), (x2, y2), (x2, y1) in the current colour.
void draw_rect_outline(const t_rectf& r);
void draw_rect_filled(const t_rectf& r);
