// DefineShape records: style arrays, then style-change and edge records.
// Each edge is added to the region of the fill style on each of its sides
// and to the outline of its line style; curves are flattened here, so the
// render side only ever sees straight segments.
#include <platform/swf/tav_swf_bits.h>
#include <platform/swf/tav_swf_movie.h>

#include <cmath>

namespace tav_swf {
namespace {
// Every curve becomes this many segments whatever its size; a higher number gives smoother
// outlines and more segments to draw.
constexpr int curve_steps = 12;

t_rgba read_color(bit_reader& in, bool alpha) {
  t_rgba c;
  c.r = in.u8();
  c.g = in.u8();
  c.b = in.u8();
  // Without alpha the record holds three bytes only; reading a fourth would shift everything after
  // it.
  c.a = alpha ? in.u8() : 255;
  return c;
}

// The values are not used, but their bits must be consumed to reach the next field. Scale and
// rotate-skew are each preceded by a presence bit, while the translation is always there; each
// pair is led by its own 5-bit width.
void skip_matrix(bit_reader& in) {
  in.align();
  if (in.ub(1)) {
    const int bits = static_cast<int>(in.ub(5));
    in.ub(bits);
    in.ub(bits);
  }
  if (in.ub(1)) {
    const int bits = static_cast<int>(in.ub(5));
    in.ub(bits);
    in.ub(bits);
  }
  const int bits = static_cast<int>(in.ub(5));
  in.ub(bits);
  in.ub(bits);
  in.align();
}

// Whatever the style, its bytes must be read to the end, since the next style follows directly.
// Styles the kit does not draw as such are marked not solid and get one substitute colour.
t_fill_path read_fill_style(bit_reader& in, int shape_version) {
  const bool alpha = shape_version >= 3;
  t_fill_path fill;
  const uint8_t type = in.u8();
  if (type == 0x00) {
    fill.color = read_color(in, alpha);
  } else if (type == 0x10 || type == 0x12 || type == 0x13) {
    fill.solid = false;
    skip_matrix(in);
    // Only the low four bits are the count, so a byte of 0x43 means 3 colour stops.
    const int count = in.u8() & 0x0F;
    for (int i = 0; i < count; ++i) {
      in.u8();  // ratio
      const t_rgba c = read_color(in, alpha);
      // The first stop's colour stands for the whole gradient; the others are read just to move
      // on.
      if (i == 0) fill.color = c;
    }
    if (type == 0x13) in.u16();  // focal point
  } else if (type >= 0x40 && type <= 0x43) {
    fill.solid = false;
    fill.color = {128, 128, 128, 255};
    in.u16();  // bitmap id
    skip_matrix(in);
  } else {
    fill.solid = false;
  }
  return fill;
}

int read_count(bit_reader& in, int shape_version) {
  int count = in.u8();
  // From version 2 on, 255 announces a 16-bit count, so 255 followed by 300 means 300 styles. In
  // version 1 it is simply 255.
  if (count == 0xFF && shape_version >= 2) count = in.u16();
  return count;
}

// Appends the style arrays; the returned offsets map the record's 1-based
// style numbers onto the shape's vectors.
void read_styles(bit_reader& in, int shape_version, t_shape& shape, size_t& fill_base, size_t& line_base) {
  // Taken before anything is appended: with 3 fills already in the shape, style 1 of the new array
  // is fills[3]. The loops below also stop at the end of the data, so a damaged count cannot add
  // thousands of empty styles.
  fill_base = shape.fills.size();
  const int fills = read_count(in, shape_version);
  for (int i = 0; i < fills && !in.overrun(); ++i) shape.fills.push_back(read_fill_style(in, shape_version));
  line_base = shape.lines.size();
  const int lines = read_count(in, shape_version);
  for (int i = 0; i < lines && !in.overrun(); ++i) {
    t_line_path line;
    line.width = in.u16();
    if (shape_version == 4) {
      const uint32_t flags = in.ub(16);
      const bool has_fill = (flags >> 3) & 1;
      const uint32_t join = (flags >> 12) & 3;
      in.align();
      if (join == 2) in.u16();  // miter limit
      if (has_fill)
        line.color = read_fill_style(in, shape_version).color;
      else
        line.color = read_color(in, true);
    } else {
      line.color = read_color(in, shape_version >= 3);
    }
    shape.lines.push_back(line);
  }
}

// The styles in force while the edge records are read. Style 0 means none, and a number past the
// end of the vectors is ignored. The bases are added at each use, so with fill_base 3 style 2 goes
// to fills[4].
struct edge_target {
  t_shape& shape;
  size_t fill_base = 0, line_base = 0;
  uint32_t fill0 = 0, fill1 = 0, line = 0;

  void add(t_point from, t_point to) {
    const t_segment segment{from, to};
    // An edge with the same style on both sides is inside the region and
    // cancels out under even-odd filling: leave it out.
    if (fill0 != fill1) {
      // An edge between styles 1 and 2 bounds both regions and is stored in each. Its direction
      // need not be turned, because even-odd filling ignores it.
      for (uint32_t style : {fill0, fill1})
        if (style != 0 && fill_base + style - 1 < shape.fills.size())
          shape.fills[fill_base + style - 1].segments.push_back(segment);
    }
    if (line != 0 && line_base + line - 1 < shape.lines.size())
      shape.lines[line_base + line - 1].segments.push_back(segment);
  }
};
}  // namespace

bool parse_shape(int tag_code, const uint8_t* data, size_t length, t_shape& shape) {
  // Any code other than 2, 22 and 32 is read as version 4, so the caller must pass shape tags
  // only.
  const int version = tag_code == 2 ? 1 : tag_code == 22 ? 2 : tag_code == 32 ? 3 : 4;
  bit_reader in(data, length);
  shape.id = in.u16();
  in.align();
  {
    const int bits = static_cast<int>(in.ub(5));
    shape.bounds.x_min = in.sb(bits);
    shape.bounds.x_max = in.sb(bits);
    shape.bounds.y_min = in.sb(bits);
    shape.bounds.y_max = in.sb(bits);
  }
  if (version == 4) {
    in.align();
    const int bits = static_cast<int>(in.ub(5));
    // A second rectangle and a flags byte come only in version 4; they are dropped, but the style
    // arrays start right after them.
    for (int i = 0; i < 4; ++i) in.sb(bits);
    in.u8();  // flags
  }
  edge_target target{shape};
  read_styles(in, version, shape, target.fill_base, target.line_base);
  in.align();
  int fill_bits = static_cast<int>(in.ub(4));
  int line_bits = static_cast<int>(in.ub(4));
  t_point pen;
  while (!in.overrun()) {
    if (in.ub(1) == 0) {
      const uint32_t flags = in.ub(5);
      // A style-change record that changes nothing marks the end of the shape.
      if (flags == 0) break;  // end of shape
      if (flags & 0x01) {
        const int bits = static_cast<int>(in.ub(5));
        // A move sets the pen to a position in the shape's own coordinates, whereas the edges
        // below are relative to the pen.
        pen.x = static_cast<float>(in.sb(bits));
        pen.y = static_cast<float>(in.sb(bits));
      }
      if (flags & 0x02) target.fill0 = in.ub(fill_bits);
      if (flags & 0x04) target.fill1 = in.ub(fill_bits);
      if (flags & 0x08) target.line = in.ub(line_bits);
      if ((flags & 0x10) && version >= 2) {
        // The style numbers above were read with the old bit widths; the new widths come only
        // after the new arrays. Earlier styles stay in the shape, and later edges count from the
        // new bases.
        read_styles(in, version, shape, target.fill_base, target.line_base);
        in.align();
        fill_bits = static_cast<int>(in.ub(4));
        line_bits = static_cast<int>(in.ub(4));
      }
      continue;
    }
    const bool straight = in.ub(1) != 0;
    // The width is stored less 2, so the four bits cover 2 to 17.
    const int bits = static_cast<int>(in.ub(4)) + 2;
    if (straight) {
      t_point to = pen;
      if (in.ub(1)) {  // general line
        to.x += static_cast<float>(in.sb(bits));
        to.y += static_cast<float>(in.sb(bits));
      } else if (in.ub(1)) {
        to.y += static_cast<float>(in.sb(bits));
      } else {
        to.x += static_cast<float>(in.sb(bits));
      }
      target.add(pen, to);
      pen = to;
    } else {
      // The control point is relative to the pen, the anchor to the control point. Braces evaluate
      // from left to right, so x is read before y; the arguments of an ordinary call would not
      // promise that order.
      const t_point control{pen.x + static_cast<float>(in.sb(bits)), pen.y + static_cast<float>(in.sb(bits))};
      const t_point anchor{control.x + static_cast<float>(in.sb(bits)),
                           control.y + static_cast<float>(in.sb(bits))};
      t_point from = pen;
      for (int i = 1; i <= curve_steps; ++i) {
        // A quadratic Bezier curve. Halfway, at i = 6, the weights are 0.25, 0.5 and 0.25: pen (0,
        // 0), control (100, 200) and anchor (200, 0) give (100, 100). The pen must not move before
        // the loop ends, as every point is computed from it.
        const float t = static_cast<float>(i) / curve_steps, u = 1 - t;
        const t_point p{u * u * pen.x + 2 * u * t * control.x + t * t * anchor.x,
                        u * u * pen.y + 2 * u * t * control.y + t * t * anchor.y};
        target.add(from, p);
        from = p;
      }
      pen = anchor;
    }
  }
  // On false the shape still holds the styles and edges read up to that point.
  return !in.overrun();
}

}  // namespace tav_swf
