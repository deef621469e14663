/*
 * Encodes SWF movies in memory, tag by tag, and writes them to a file on request. A shape_path
 * collects edges in twips, swf_writer turns it and the other calls into tags with the help of
 * bit_writer, and finish puts the header in front of the collected tags. Tags land in the movie in
 * the order of the calls, so a shape has to be defined before it is placed, and placed before it
 * is moved or recoloured. A frame ends with each show_frame.
 */
#pragma once
// Writes small SWF movies for tests: solid-filled shapes with outlines from
// straight and curved edges, placed, moved and removed over frames. Plain
// ("FWS") or zlib-compressed ("CWS"). Coordinates are pixels.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace swf_test {

class bit_writer {
public:
  // Writes the lowest bits of value, highest first, filling each byte from its top bit. From an
  // aligned position ub(5, 3) writes 101 and gives the byte 0xA0; the next ub goes on at bit 4.
  void ub(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (bit_ == 0) bytes.push_back(0);
      bit_ = bit_ == 0 ? 7 : bit_ - 1;
      if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(1u << bit_);
    }
  }
  void sb(int32_t value, int bits) {
    // Keeps the low bits of the two's complement form: -3 in 4 bits is 1101. Width 32 is handled
    // apart because shifting a 32-bit value by 32 is undefined.
    ub(static_cast<uint32_t>(value) & (bits >= 32 ? ~0u : ((1u << bits) - 1)), bits);
  }
  // The unused low bits of the last byte are already 0, since bytes are added as 0. The next write
  // opens a new byte.
  void align() { bit_ = 0; }
  void u8(uint8_t v) {
    align();
    bytes.push_back(v);
  }
  // Low byte first, as SWF stores its whole numbers, while bit fields go highest bit first.
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  // Smallest two's complement width that holds all the values: 0 needs 1 bit, 1 needs 2 and 256
  // needs 10, as the sign takes one.
  static int signed_bits(std::initializer_list<int32_t> values) {
    int bits = 1;
    for (int32_t v : values) {
      int n = 1;
      while (v < -(1 << (n - 1)) || v >= (1 << (n - 1))) ++n;
      bits = std::max(bits, n);
    }
    return bits;
  }
  // The order is both x values, then both y values, not two corners. A 100x50 pixel stage has a
  // largest value of 2000 twips, so each field takes 12 bits: 5 + 4 * 12 = 53 bits, padded to 7
  // bytes.
  void rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    align();
    const int bits = signed_bits({x0, x1, y0, y1});
    ub(static_cast<uint32_t>(bits), 5);
    sb(x0, bits);
    sb(x1, bits);
    sb(y0, bits);
    sb(y1, bits);
    align();
  }

  std::vector<uint8_t> bytes;

private:
  // Position of the last bit written in the last byte, from 7 down to 0. A 0 means that the byte
  // is full or closed.
  int bit_ = 0;
};

struct rgba {
  uint8_t r, g, b, a;
};

// One shape's outline, built edge by edge (pixels, converted to twips).
class shape_path {
public:
  shape_path& move_to(double x, double y) {
    steps_.push_back({0, tw(x), tw(y), 0, 0});
    return *this;
  }
  shape_path& line_to(double x, double y) {
    steps_.push_back({1, tw(x), tw(y), 0, 0});
    return *this;
  }
  shape_path& curve_to(double cx, double cy, double x, double y) {
    steps_.push_back({2, tw(cx), tw(cy), tw(x), tw(y)});
    return *this;
  }
  static shape_path rectangle(double x, double y, double w, double h) {
    shape_path p;
    // Ends where it began, as the outline has to be closed for the fill. It runs the same way
    // round as circle, because shape puts the fill on one fixed side of the edges.
    p.move_to(x, y).line_to(x + w, y).line_to(x + w, y + h).line_to(x, y + h).line_to(x, y);
    return p;
  }
  // A circle from eight quadratic curves.
  static shape_path circle(double cx, double cy, double r) {
    shape_path p;
    // Each curve spans 45 degrees, and its control point lies where the tangents at both ends
    // meet, at half the angle and r / cos(22.5°), about 1.082 r, from the centre.
    const double k = r / std::cos(3.14159265358979 / 8);
    p.move_to(cx + r, cy);
    for (int i = 1; i <= 8; ++i) {
      const double a = i * 3.14159265358979 / 4, m = a - 3.14159265358979 / 8;
      p.curve_to(cx + k * std::cos(m), cy + k * std::sin(m), cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return p;
  }

  struct step {
    // 0 moves to (x, y), 1 draws a line to it, and 2 draws a curve with (x, y) as control point
    // and (x2, y2) as end.
    int kind;
    int32_t x, y, x2, y2;
  };
  const std::vector<step>& steps() const { return steps_; }

private:
  // A pixel is 20 twips. Positions are rounded here as absolute values and shape takes differences
  // afterwards, so rounding errors do not add up along a path.
  static int32_t tw(double px) { return static_cast<int32_t>(std::lround(px * 20)); }
  std::vector<step> steps_;
};

class swf_writer {
public:
  // header_frames < 0: the number of shown frames.
  swf_writer(int version, int width, int height, double fps, int header_frames = -1)
      : version_(version), width_(width), height_(height), fps_(fps), header_frames_(header_frames) {}

  void background(uint8_t r, uint8_t g, uint8_t b) {
    bit_writer t;
    t.u8(r);
    t.u8(g);
    t.u8(b);
    tag(9, t.bytes);
  }

  // DefineShape3 (with alpha) with one fill and, when line_width > 0, one
  // line style. fill.a == 0 with no fill: outline only.
  void shape(uint16_t id, const shape_path& path, rgba fill, double line_width = 0,
             rgba line = {0, 0, 0, 255}, bool no_fill = false) {
    bit_writer t;
    t.u16(id);
    // The stated bounds are the whole stage, not the extent of the path.
    t.rect(0, width_ * 20, 0, height_ * 20);
    t.u8(no_fill ? 0 : 1);
    if (!no_fill) {
      t.u8(0);
      t.u8(fill.r), t.u8(fill.g), t.u8(fill.b), t.u8(fill.a);
    }
    const bool has_line = line_width > 0;
    t.u8(has_line ? 1 : 0);
    if (has_line) {
      t.u16(static_cast<uint16_t>(std::lround(line_width * 20)));
      t.u8(line.r), t.u8(line.g), t.u8(line.b), t.u8(line.a);
    }
    t.align();
    // One bit is enough for each index: 0 means no style and 1 the only one in the list.
    t.ub(1, 4);  // fill index bits
    t.ub(1, 4);  // line index bits
    int32_t px = 0, py = 0;
    bool first = true;
    for (const auto& s : path.steps()) {
      if (s.kind == 0) {
        t.ub(0, 1);
        const bool styles = first;
        // 0x0B is 01011: a line style, a first fill and a move follow. Later moves send only 00001
        // and keep the styles. So a path has to begin with move_to, as nothing else selects them.
        t.ub(styles ? 0x0B : 0x01, 5);  // line, fill0 (first time) and move
        // A move is given from the shape's origin, while the edges below are given from the pen
        // position.
        const int bits = bit_writer::signed_bits({s.x, s.y});
        t.ub(static_cast<uint32_t>(bits), 5);
        t.sb(s.x, bits);
        t.sb(s.y, bits);
        if (styles) {
          t.ub(no_fill ? 0 : 1, 1);  // fill0
          t.ub(has_line ? 1 : 0, 1);
        }
        first = false;
        px = s.x, py = s.y;
      } else if (s.kind == 1) {
        const int32_t dx = s.x - px, dy = s.y - py;
        // The 4-bit field stores the width minus 2, so widths run from 2 to 17. One edge can
        // therefore span at most 65535 twips, about 3276 pixels, along an axis.
        const int bits = std::max(2, bit_writer::signed_bits({dx, dy}));
        // The bits say edge, straight, width, then general line, which means that both dx and dy
        // follow even when one of them is 0.
        t.ub(1, 1), t.ub(1, 1), t.ub(static_cast<uint32_t>(bits - 2), 4), t.ub(1, 1);
        t.sb(dx, bits), t.sb(dy, bits);
        px = s.x, py = s.y;
      } else {
        // The end point is stored relative to the control point, not to the pen.
        const int32_t cdx = s.x - px, cdy = s.y - py, adx = s.x2 - s.x, ady = s.y2 - s.y;
        const int bits = std::max(2, bit_writer::signed_bits({cdx, cdy, adx, ady}));
        t.ub(1, 1), t.ub(0, 1), t.ub(static_cast<uint32_t>(bits - 2), 4);
        t.sb(cdx, bits), t.sb(cdy, bits), t.sb(adx, bits), t.sb(ady, bits);
        px = s.x2, py = s.y2;
      }
    }
    // A 0 for "not an edge" and five empty flags mark the end of the shape.
    t.ub(0, 6);  // end of shape
    t.align();
    tag(32, t.bytes);
  }

  // The flag bits are 4 for a matrix, 2 for a character id and 1 for changing what is already at
  // that depth. So place sends 6, and move sends 5 without an id.
  void place(uint16_t depth, uint16_t id, double tx = 0, double ty = 0) { place2(0x06, depth, id, tx, ty); }
  void move(uint16_t depth, double tx, double ty) { place2(0x05, depth, 0, tx, ty); }
  // Moves with a colour transform multiplying every channel and adding.
  void recolor(uint16_t depth, int mul256, int add_r, int add_g, int add_b) {
    bit_writer t;
    // 8 for the colour transform plus 1 for changing an existing object. No matrix is sent, so the
    // object keeps its position.
    t.u8(0x09);
    t.u16(depth);
    t.align();
    // Multipliers are in 256ths: 128 halves a channel. The 256 is listed because the alpha
    // multiplier below is written with the same width, which makes that at least 10 bits. The
    // 4-bit width field allows up to 15.
    const int bits = bit_writer::signed_bits({mul256, add_r, add_g, add_b, 256});
    t.ub(1, 1), t.ub(1, 1), t.ub(static_cast<uint32_t>(bits), 4);
    // The multipliers for red, green, blue and alpha come first, then the four added values. Alpha
    // gets 256 and 0, so it stays as it is.
    for (int i = 0; i < 3; ++i) t.sb(mul256, bits);
    t.sb(256, bits);
    t.sb(add_r, bits), t.sb(add_g, bits), t.sb(add_b, bits), t.sb(0, bits);
    t.align();
    tag(26, t.bytes);
  }
  void remove(uint16_t depth) {
    bit_writer t;
    t.u16(depth);
    tag(28, t.bytes);
  }
  void show_frame() {
    tag(1, {});
    ++frames_;
  }
  // A video stream character and one of its pictures (placeholder bytes in
  // place of coded data: the kit does not decode them).
  void video_stream(uint16_t id, uint16_t frames, uint16_t width, uint16_t height, uint8_t codec = 2) {
    bit_writer t;
    t.u16(id), t.u16(frames), t.u16(width), t.u16(height);
    t.u8(0), t.u8(codec);
    tag(60, t.bytes);
  }
  void video_frame(uint16_t stream, uint16_t picture) {
    bit_writer t;
    t.u16(stream), t.u16(picture);
    for (int i = 0; i < 8; ++i) t.u8(0x42);
    tag(61, t.bytes);
  }
  // A tag the kit skips (an action block), with a long-form header.
  void opaque_tag(int code, size_t length) { tag(code, std::vector<uint8_t>(length, 0x42), true); }

  std::vector<uint8_t> finish(bool compressed) const {
    bit_writer body;
    body.rect(0, width_ * 20, 0, height_ * 20);
    // Frame rate in 8.8 fixed point: 25 fps becomes 6400, and 12.5 becomes 3200.
    body.u16(static_cast<uint16_t>(std::lround(fps_ * 256)));
    body.u16(static_cast<uint16_t>(header_frames_ >= 0 ? header_frames_ : frames_));
    body.bytes.insert(body.bytes.end(), tags_.begin(), tags_.end());
    body.u16(0);  // End
    std::vector<uint8_t> file = {static_cast<uint8_t>(compressed ? 'C' : 'F'), 'W', 'S',
                                 static_cast<uint8_t>(version_)};
    // The length counts the 8 header bytes and the uncompressed body, also in a compressed file,
    // whose size on disk differs.
    const uint32_t length = static_cast<uint32_t>(8 + body.bytes.size());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(length >> (8 * i)));
    if (!compressed) {
      file.insert(file.end(), body.bytes.begin(), body.bytes.end());
      return file;
    }
    // Starts as the worst-case size for the buffer; compress then sets it to the bytes really
    // used, and only those are appended.
    uLongf packed = compressBound(static_cast<uLong>(body.bytes.size()));
    std::vector<uint8_t> z(packed);
    compress(z.data(), &packed, body.bytes.data(), static_cast<uLong>(body.bytes.size()));
    file.insert(file.end(), z.begin(), z.begin() + static_cast<long>(packed));
    return file;
  }

  bool save(const std::string& path, bool compressed) const {
    const std::vector<uint8_t> file = finish(compressed);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
  }

private:
  void place2(uint8_t flags, uint16_t depth, uint16_t id, double tx, double ty) {
    bit_writer t;
    t.u8(flags);
    t.u16(depth);
    // The id is written only when the flags announce it, so the 0 that move passes never reaches
    // the file.
    if (flags & 0x02) t.u16(id);
    t.align();
    // No scale and no rotation; only the translation in twips follows.
    t.ub(0, 1), t.ub(0, 1);
    const int32_t x = static_cast<int32_t>(std::lround(tx * 20)),
                  y = static_cast<int32_t>(std::lround(ty * 20));
    const int bits = bit_writer::signed_bits({x, y});
    t.ub(static_cast<uint32_t>(bits), 5);
    t.sb(x, bits), t.sb(y, bits);
    t.align();
    tag(26, t.bytes);
  }
  void tag(int code, const std::vector<uint8_t>& data, bool long_form = false) {
    bit_writer h;
    if (data.size() < 0x3F && !long_form) {
      // The code goes in the upper 10 bits and the length in the lower 6. A background tag, code 9
      // with 3 bytes, gives 0x0243. A length field of 0x3F announces a separate 32-bit length, so
      // data of 63 bytes or more needs the long form.
      h.u16(static_cast<uint16_t>((code << 6) | data.size()));
    } else {
      h.u16(static_cast<uint16_t>((code << 6) | 0x3F));
      h.u32(static_cast<uint32_t>(data.size()));
    }
    tags_.insert(tags_.end(), h.bytes.begin(), h.bytes.end());
    tags_.insert(tags_.end(), data.begin(), data.end());
  }

  int version_, width_, height_;
  double fps_;
  int header_frames_;
  int frames_ = 0;
  // Encoded tags in call order, without the End tag. finish works on a copy, so more tags can be
  // added after it and finish called again.
  std::vector<uint8_t> tags_;
};

}  // namespace swf_test
