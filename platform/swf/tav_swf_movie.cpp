/*
 * Reads an SWF file into a definition a player can use: header data, shapes, video streams and a
 * list of frames holding display-list changes. The bytes are first brought to uncompressed form,
 * then the header is parsed, then the tags are walked in order. Definition tags fill maps keyed by
 * id, while place, remove and video tags collect in the current frame until a show-frame tag
 * closes it. The info-only functions stop after the header. Bit readers record overruns instead of
 * failing at once, so each record is checked after its fields have been read.
 */
#include <platform/swf/tav_swf_bits.h>
#include <platform/swf/tav_swf_movie.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tav_swf {
namespace {
// Both logging settings are atomic because they are process-wide and may be changed while another
// thread is parsing.
std::atomic<log_function> log_target{nullptr};
std::atomic<bool> parse_logging{false};

// Larger files are refused: a show's animations are far smaller, and a
// damaged length field must not make us allocate gigabytes.
constexpr uint32_t max_file_bytes = 256u << 20;

// Codes absent from this list fall to the default case of parse_tag and are passed over without
// being reported as damage.
enum tag_code : int {
  tag_end = 0,
  tag_show_frame = 1,
  tag_define_shape = 2,
  tag_place_object = 4,
  tag_remove_object = 5,
  tag_set_background = 9,
  tag_define_shape2 = 22,
  tag_place_object2 = 26,
  tag_remove_object2 = 28,
  tag_define_shape3 = 32,
  tag_define_sprite = 39,
  tag_define_video_stream = 60,
  tag_video_frame = 61,
  tag_place_object3 = 70,
  tag_define_shape4 = 83,
};

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Checked before the resize, so an oversized file costs no allocation. A negative size means
  // that the position could not be read.
  if (size < 0 || static_cast<uint64_t>(size) > max_file_bytes) {
    if (error) *error = "file too large";
    return false;
  }
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(out.data()), size);
  return static_cast<bool>(in);
}

// The file as it would be uncompressed: header and body. For "CWS" the
// body after the 8-byte header is inflated to the length the header gives.
bool uncompressed_file(const std::vector<uint8_t>& file, std::vector<uint8_t>& out, bool& compressed,
                       std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (file.size() < 8) return fail("file too short for an SWF header");
  const char s0 = static_cast<char>(file[0]);
  if (file[1] != 'W' || file[2] != 'S' || (s0 != 'F' && s0 != 'C' && s0 != 'Z'))
    return fail("not an SWF file");
  if (s0 == 'Z') return fail("LZMA-compressed SWF files are not supported");
  // Little-endian length of the whole uncompressed file, its 8 header bytes included. That is why
  // a value below 8 is refused, and why a compressed file giving 1000 inflates to at most 992
  // bytes after the header.
  const uint32_t length = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uint32_t>(file[7]) << 24);
  if (length < 8 || length > max_file_bytes) return fail("bad SWF file length");
  compressed = s0 == 'C';
  if (!compressed) {
    // A file shorter than its header says is read as far as it goes.
    out.assign(file.begin(), file.begin() + std::min<size_t>(file.size(), length));
    return true;
  }
  out.assign(file.begin(), file.begin() + 8);
  out.resize(length);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return fail("zlib failed");
  z.next_in = const_cast<Bytef*>(file.data() + 8);
  z.avail_in = static_cast<uInt>(file.size() - 8);
  z.next_out = out.data() + 8;
  z.avail_out = length - 8;
  const int r = inflate(&z, Z_FINISH);
  // Counts what inflate really wrote. It must be worked out from avail_out, since a body that ends
  // early leaves the rest of the buffer unfilled.
  const size_t produced = 8 + (length - 8 - z.avail_out);
  inflateEnd(&z);
  // Z_BUF_ERROR is accepted because it is what a truncated stream, or one longer than the stated
  // length, returns under Z_FINISH. The part that was inflated is kept, just as a short
  // uncompressed file is.
  if (r != Z_STREAM_END && r != Z_OK && r != Z_BUF_ERROR) return fail("damaged compressed SWF body");
  // Trims the zero padding left by the earlier resize, so the tag loop does not take it for data.
  out.resize(produced);
  return true;
}

// The first 5 bits give the width of the four signed fields that follow, x before y and minimum
// before maximum. The closing align drops the unused bits of the last byte, as the next field
// starts on a whole byte.
t_rect read_rect(bit_reader& in) {
  in.align();
  const int bits = static_cast<int>(in.ub(5));
  t_rect r;
  r.x_min = in.sb(bits);
  r.x_max = in.sb(bits);
  r.y_min = in.sb(bits);
  r.y_max = in.sb(bits);
  in.align();
  return r;
}

// Header fields after the 8 signature bytes: frame rectangle, rate, count.
bool parse_header(const std::vector<uint8_t>& file, t_movie_info& info, t_rect& rect, size_t& body_start,
                  std::string* error) {
  bit_reader in(file.data(), file.size());
  // Skips the signature, version and length, which were dealt with before.
  in.seek(8);
  rect = read_rect(in);
  const uint16_t rate = in.u16();  // 8.8 fixed point
  const uint16_t count = in.u16();
  if (in.overrun()) {
    if (error) *error = "SWF header cut short";
    return false;
  }
  info.version = file[3];
  // Rectangle units are twentieths of a pixel, so a width of 11000 becomes 550 pixels. An inverted
  // rectangle gives 0 instead of a negative size.
  info.width = static_cast<int>(std::lround(std::max(0, rect.width()) / 20.0));
  info.height = static_cast<int>(std::lround(std::max(0, rect.height()) / 20.0));
  // A stored rate of 0x0C00 is 3072, and 3072 / 256 gives 12 frames per second.
  info.frames_per_second = rate / 256.0;
  info.frame_count = count;
  body_start = in.position();
  // Version 0 still returns true, so each caller has to test info.version for itself.
  if (info.version == 0 && error) *error = "SWF version 0";
  return true;
}

// Scale and skew are each preceded by a presence bit and have their own field width; when absent,
// the defaults of t_matrix stay. The translation is always stored, and as plain integers, not
// 16.16 fractions.
t_matrix read_matrix(bit_reader& in) {
  in.align();
  t_matrix m;
  // A scale of 1.5 is stored as 0x18000, which fb divides by 65536. As the fields are signed, it
  // needs 18 bits.
  if (in.ub(1)) {
    const int bits = static_cast<int>(in.ub(5));
    m.a = in.fb(bits);
    m.d = in.fb(bits);
  }
  if (in.ub(1)) {
    const int bits = static_cast<int>(in.ub(5));
    m.b = in.fb(bits);
    m.c = in.fb(bits);
  }
  const int bits = static_cast<int>(in.ub(5));
  m.tx = in.sb(bits);
  m.ty = in.sb(bits);
  in.align();
  return m;
}

// The presence bits come with add first, but the multiply terms come first in the data, so the
// order of the two loops matters. Without alpha, three terms are read and the fourth keeps its
// default.
t_cxform read_cxform(bit_reader& in, bool alpha) {
  in.align();
  t_cxform x;
  const bool has_add = in.ub(1) != 0;
  const bool has_mul = in.ub(1) != 0;
  const int bits = static_cast<int>(in.ub(4));
  const int terms = alpha ? 4 : 3;
  if (has_mul)
    for (int i = 0; i < terms; ++i) x.mul[i] = in.sb(bits) / 256.0;
  if (has_add)
    for (int i = 0; i < terms; ++i) x.add[i] = in.sb(bits);
  in.align();
  return x;
}
}  // namespace

// The square root of the area factor, one average scale for lengths: stretching by 2 and 8 gives
// 4. The absolute value keeps mirrored matrices, whose determinant is negative, from producing
// NaN.
double t_matrix::length_scale() const { return std::sqrt(std::fabs(a * d - b * c)); }

t_rgba t_cxform::apply(t_rgba c) const {
  auto channel = [&](uint8_t v, int i) {
    // A value of 200 with multiplier 0.5 and add 30 gives 130. The clamp must come before the
    // cast, since a result such as 300 would otherwise wrap around in 8 bits.
    const double out = v * mul[i] + add[i];
    return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, out))));
  };
  return {channel(c.r, 0), channel(c.g, 1), channel(c.b, 2), channel(c.a, 3)};
}

void set_log_function(log_function function) { log_target = function; }
void set_parse_logging(bool on) { parse_logging = on; }
void log_parse(const std::string& text) {
  // The pointer is loaded once, so the value tested is the value called even if another thread
  // resets the function in between.
  const log_function f = log_target;
  if (parse_logging && f != nullptr) f(text.c_str());
}

t_movie_info parse_movie_info(const std::vector<uint8_t>& file, std::string* error) {
  std::vector<uint8_t> whole;
  t_movie_info info;
  t_rect rect;
  size_t body = 0;
  bool compressed = false;
  // Any failure yields a default-constructed record, so values read before the failure do not leak
  // out to the caller.
  if (!uncompressed_file(file, whole, compressed, error) || !parse_header(whole, info, rect, body, error))
    return t_movie_info{};
  info.compressed = compressed;
  if (info.version == 0) return t_movie_info{};
  return info;
}

t_movie_info read_movie_info(const std::string& path, std::string* error) {
  std::vector<uint8_t> file;
  if (!read_file(path, file, error)) return t_movie_info{};
  return parse_movie_info(file, error);
}

std::shared_ptr<movie_definition> movie_definition::create(const std::string& path, std::string* error) {
  std::vector<uint8_t> file;
  if (!read_file(path, file, error)) return nullptr;
  return create_from_memory(file, error);
}

std::shared_ptr<movie_definition> movie_definition::create_from_memory(const std::vector<uint8_t>& file,
                                                                       std::string* error) {
  std::vector<uint8_t> whole;
  bool compressed = false;
  if (!uncompressed_file(file, whole, compressed, error)) return nullptr;
  auto movie = std::make_shared<movie_definition>();
  movie->info_.compressed = compressed;
  if (!movie->parse(whole, error)) return nullptr;
  return movie;
}

const t_shape* movie_definition::shape(uint16_t id) const {
  const auto it = shapes_.find(id);
  return it != shapes_.end() ? &it->second : nullptr;
}

bool movie_definition::parse(const std::vector<uint8_t>& whole, std::string* error) {
  size_t body = 0;
  const bool compressed = info_.compressed;
  if (!parse_header(whole, info_, frame_rect_, body, error)) return false;
  info_.compressed = compressed;
  if (info_.version == 0) return false;
  bit_reader in(whole.data(), whole.size());
  in.seek(body);
  t_frame frame;
  // A tag header takes at least two bytes, so a single stray byte at the end finishes the loop.
  while (in.remaining() >= 2) {
    const uint16_t header = in.u16();
    // The upper 10 bits are the code and the lower 6 the length: 0x0243 is code 9 with 3 bytes of
    // data. A length of 0x3F means that the real one follows in 32 bits.
    const int code = header >> 6;
    uint32_t length = header & 0x3F;
    if (length == 0x3F) length = in.u32();
    // This check guarantees that the pointer and length given to parse_tag stay within the buffer.
    // Failing it ends the loop but not the load: the frames gathered so far are kept.
    if (in.overrun() || length > in.remaining()) {
      log_parse("tag " + std::to_string(code) + " runs past the end of the file");
      break;
    }
    const size_t start = in.position();
    if (code == tag_end) break;
    if (code == tag_show_frame) {
      frames_.push_back(std::move(frame));
      // A moved-from frame has no specified content, so a fresh one is assigned before further
      // tags add to it.
      frame = t_frame{};
    } else if (!parse_tag(code, whole.data() + start, length, frame)) {
      log_parse("damaged tag " + std::to_string(code) + " skipped");
    }
    // Continues from the tag's stated length, whatever parse_tag consumed. This steps over fields
    // that are not read and gets past a damaged tag.
    in.seek(start + length);
  }
  // Changes after the last shown frame belong to no frame; a movie without
  // any shown frame still has its first.
  if (frames_.empty()) frames_.push_back(std::move(frame));
  return true;
}

const t_video_stream* movie_definition::video_stream(uint16_t id) const {
  const auto found = video_streams_.find(id);
  return found == video_streams_.end() ? nullptr : &found->second;
}

bool movie_definition::parse_tag(int code, const uint8_t* data, size_t length, t_frame& frame) {
  // The reader covers this tag's data alone, so a field that runs over reads as zero and sets the
  // overrun mark instead of taking bytes from the next tag.
  bit_reader in(data, length);
  switch (code) {
    case tag_set_background:
      background_.r = in.u8();
      background_.g = in.u8();
      background_.b = in.u8();
      background_.a = 255;
      return !in.overrun();
    case tag_define_shape:
    case tag_define_shape2:
    case tag_define_shape3:
    case tag_define_shape4: {
      t_shape shape;
      if (!parse_shape(code, data, length, shape)) return false;
      // A later definition with the same id replaces the earlier one.
      shapes_[shape.id] = std::move(shape);
      return true;
    }
    case tag_place_object: {
      t_control c;
      c.character = in.u16();
      c.has_character = true;
      c.depth = in.u16();
      c.has_matrix = true;
      c.matrix = read_matrix(in);
      // No flag announces the colour transform in this older tag; bytes left after the matrix mean
      // that it is there. The test relies on read_matrix ending on a byte boundary.
      if (in.position() < length) {
        c.has_cxform = true;
        c.cxform = read_cxform(in, false);
      }
      // Checked before the push, here and in the cases below, so a truncated tag adds nothing to
      // the frame.
      if (in.overrun()) return false;
      frame.controls.push_back(c);
      return true;
    }
    case tag_place_object2:
    case tag_place_object3: {
      t_control c;
      // Each bit announces an optional field, and those fields follow without offsets, so the
      // reads below must keep this order. Flags of 0x06 mean a character and a matrix but no
      // colour transform or ratio. Whatever follows the ratio is left to the caller's seek.
      const uint8_t flags = in.u8();
      uint8_t flags2 = 0;
      if (code == tag_place_object3) flags2 = in.u8();
      c.depth = in.u16();
      c.move = (flags & 0x01) != 0;
      c.has_character = (flags & 0x02) != 0;
      c.has_matrix = (flags & 0x04) != 0;
      c.has_cxform = (flags & 0x08) != 0;
      // The string sits between the depth and the character id. Its text is not used, but it has
      // to be consumed or the id would be taken from its first two bytes. For the older tag flags2
      // stays 0, so nothing is read here.
      if (code == tag_place_object3 && ((flags2 & 0x08) || ((flags2 & 0x10) && c.has_character))) in.string();
      if (c.has_character) c.character = in.u16();
      if (c.has_matrix) c.matrix = read_matrix(in);
      if (c.has_cxform) c.cxform = read_cxform(in, true);
      c.has_ratio = (flags & 0x10) != 0;
      if (c.has_ratio) c.ratio = in.u16();
      if (in.overrun()) return false;
      frame.controls.push_back(c);
      return true;
    }
    case tag_remove_object:
    case tag_remove_object2: {
      t_control c;
      c.kind = t_control::remove;
      // The older form stores a character id ahead of the depth. It is read just to step over it;
      // the control records the depth alone.
      if (code == tag_remove_object) in.u16();
      c.depth = in.u16();
      if (in.overrun()) return false;
      frame.controls.push_back(c);
      return true;
    }
    case tag_define_video_stream: {
      t_video_stream stream;
      stream.id = in.u16();
      stream.frame_count = in.u16();
      stream.width = in.u16();
      stream.height = in.u16();
      // Read to move on to the codec byte behind it.
      in.u8();  // deblocking and smoothing flags
      stream.codec = in.u8();
      if (in.overrun()) return false;
      video_streams_[stream.id] = stream;
      return true;
    }
    case tag_video_frame: {
      // Just the stream id and frame number are kept; the encoded picture after them is not stored
      // in the frame.
      t_video_frame picture;
      picture.stream = in.u16();
      picture.frame = in.u16();
      if (in.overrun()) return false;
      frame.video_frames.push_back(picture);
      return true;
    }
    // Returns true so that the parser does not also report the tag as damaged.
    case tag_define_sprite: log_parse("movie clips (sprites) are not played"); return true;
    default: return true;  // actions, fonts, sounds, ...: not played
  }
}

}  // namespace tav_swf
