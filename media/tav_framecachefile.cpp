/*
 * Turns block headers into their bytes and back, judges a whole block held in memory, and writes
 * new blocks. Records form a chain: each starts with the offset at which it ends, which is also
 * where the next one starts, so neither reader nor writer needs an index. The writer keeps that
 * position and a sticky failure flag, and expects open, write_header, append_record for each frame
 * in order, then commit. The scanner walks the same chain and compares it with both the header's
 * frame count and the movie's length.
 */
#include <media/tav_framecachefile.h>

#include <lzf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

namespace tav_framecache {
namespace {

// Field offsets of the header.
enum : size_t {
  // The fields are contiguous: the name field at 0x044 runs 256 bytes up to the platform field at
  // 0x144. That one ends at 328, so the last 4 of the 332 header bytes belong to no field and stay
  // zero.
  at_product = 0x000,
  at_format = 0x020,
  at_version = 0x024,
  at_time = 0x028,
  at_frames = 0x02C,
  at_first_record = 0x030,
  at_codec = 0x034,
  at_width = 0x038,
  at_height = 0x03C,
  at_duration = 0x040,
  at_source = 0x044,
  at_platform = 0x144,
  product_bytes = 32,
  source_bytes = 256,
};

// Shifting the unsigned value gives the same bytes on every host and for negative numbers: 333 is
// 0x14D and is stored as 4D 01 00 00.
void put_i32(uint8_t* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more never shifts
// into the sign bit of an int.
int32_t get_i32(const uint8_t* in) {
  const uint32_t v = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                     (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
  return static_cast<int32_t>(v);
}

// Writes no terminator and no padding; the caller must have zeroed the field beforehand. Longer
// text is cut at max_bytes.
void put_text(uint8_t* out, const std::string& text, size_t max_bytes) {
  std::memcpy(out, text.data(), std::min(text.size(), max_bytes));
}

// A field without a zero byte is taken whole, so the read never runs into the next field.
std::string get_text(const uint8_t* in, size_t field_bytes) {
  const void* end = std::memchr(in, 0, field_bytes);
  const size_t length = end == nullptr ? field_bytes : static_cast<const uint8_t*>(end) - in;
  return std::string(reinterpret_cast<const char*>(in), length);
}

// How the record scan ends.
enum class t_scan_end { records_done, missing_record, truncated };

}  // namespace

// Frame 120 of a 130-frame movie lies in the block starting at 100, which holds min(50, 30) = 30
// frames.
int block_frame_count(int frame, int frame_count) {
  return std::min(frames_per_block, frame_count - block_first_frame(frame));
}

std::string block_file_name(int frame) { return "__" + std::to_string(block_first_frame(frame)) + ".tvc"; }

int32_t local_time_seconds() { return local_time_seconds(static_cast<int64_t>(std::time(nullptr))); }

int32_t local_time_seconds(int64_t utc_seconds) {
  const time_t moment = static_cast<time_t>(utc_seconds);
  std::tm local{};
  localtime_r(&moment, &local);
  // tm_gmtoff is the zone's offset east of UTC at that very moment, daylight saving included, so
  // summer and winter times shift differently. The sum is made in 64 bits and clamped to what the
  // int32 field can hold.
  const int64_t seconds = utc_seconds + local.tm_gmtoff;
  return seconds > INT32_MAX ? INT32_MAX : (seconds < INT32_MIN ? INT32_MIN : static_cast<int32_t>(seconds));
}

int32_t duration_us_from_ms(float frame_duration_ms) {
  return static_cast<int32_t>(frame_duration_ms * 1000.0f);
}

t_header encoder_header(const std::string& block_path, int width, int height, int frame_count,
                        int frame_duration_ms, int frame, bool lossless) {
  // Product, format, first record offset and platform keep the defaults of t_header.
  t_header h;
  h.version = version_standalone_encoder;
  h.written_time = local_time_seconds();
  h.frames = block_frame_count(frame, frame_count);
  h.codec = lossless ? tag_lossless : tag_dxt1;
  h.width = width;
  h.height = height;
  h.frame_duration_us = frame_duration_ms * 1000;
  h.source_name = block_path;
  h.terminate_source_name = false;
  return h;
}

void encode_header(const t_header& h, uint8_t out[header_bytes]) {
  // The zero fill supplies the terminators and padding that put_text leaves out. The
  // one-byte-shorter limits below (31 for the product, 3 for the platform) rely on it.
  std::memset(out, 0, header_bytes);
  put_text(out + at_product, h.product, product_bytes - 1);
  put_i32(out + at_format, h.format);
  put_i32(out + at_version, h.version);
  put_i32(out + at_time, h.written_time);
  put_i32(out + at_frames, h.frames);
  put_i32(out + at_first_record, h.first_record);
  put_text(out + at_codec, h.codec, 4);
  put_i32(out + at_width, h.width);
  put_i32(out + at_height, h.height);
  put_i32(out + at_duration, h.frame_duration_us);
  put_text(out + at_source, h.source_name, h.terminate_source_name ? source_bytes - 1 : source_bytes);
  put_text(out + at_platform, h.platform, 3);
}

bool decode_header(const uint8_t* data, size_t length, t_header& h) {
  if (data == nullptr || length == 0) return false;
  // A file shorter than the header reads as if zeros followed it, so its absent fields come out as
  // 0 or empty.
  uint8_t raw[header_bytes] = {};
  std::memcpy(raw, data, std::min(length, static_cast<size_t>(header_bytes)));
  h.product = get_text(raw + at_product, product_bytes);
  h.format = get_i32(raw + at_format);
  h.version = get_i32(raw + at_version);
  h.written_time = get_i32(raw + at_time);
  h.frames = get_i32(raw + at_frames);
  h.first_record = get_i32(raw + at_first_record);
  // The tag fills its field without a terminator, so exactly four characters are taken, zeros
  // included.
  h.codec.assign(reinterpret_cast<const char*>(raw + at_codec), 4);
  h.width = get_i32(raw + at_width);
  h.height = get_i32(raw + at_height);
  h.frame_duration_us = get_i32(raw + at_duration);
  h.source_name = get_text(raw + at_source, source_bytes);
  // A name shorter than the field had a terminator. Keeping that fact lets encode_header write the
  // same name field again.
  h.terminate_source_name = h.source_name.size() < source_bytes;
  h.platform = get_text(raw + at_platform, 4);
  return true;
}

t_scan scan_block(const uint8_t* data, size_t length, int frame, int frame_count) {
  t_scan scan;
  scan.first_frame = block_first_frame(frame);
  if (!decode_header(data, length, scan.header)) return scan;
  const t_header& h = scan.header;
  // The verdict is still the default, rejected. Lower format numbers pass; only higher ones are
  // refused.
  if (h.product != product_name || h.format > format_number) return scan;

  const int announced = h.frames;
  int64_t start = h.first_record;
  if (h.version > 1543 && start > 331) {
    scan.has_codec = true;
    scan.lossless = h.codec == tag_lossless;
    scan.frame_duration_ms = h.frame_duration_us / 1000.0;
  }
  const int first = scan.first_frame;
  // What the movie's length calls for, as opposed to what the header announces. It decides below
  // whether a cut file counts as truncated.
  const int expected = std::min(frames_per_block, frame_count - first);
  const int64_t file_length = static_cast<int64_t>(length);
  // Records after the 50th would belong to the next block.
  const int last = std::min(announced, frames_per_block);
  int i = 0;
  t_scan_end end = t_scan_end::records_done;
  if (announced > 0 && frame_count > first) {
    for (;;) {
      // Nothing can be read at `start`: a clean end of the file, or a start
      // the file cannot hold.
      if (start < first_record_offset || start >= file_length) {
        end = t_scan_end::missing_record;
        break;
      }
      if (start + 4 > file_length) {  // the file ends inside the end offset
        end = i < expected - 1 ? t_scan_end::truncated : t_scan_end::missing_record;
        break;
      }
      // A record at 333 with 1000 packed bytes stores 1337: its data starts at 337 and the next
      // record at 1337.
      const int64_t record_end = get_i32(data + start);
      // Refusing an end before the record's own data also makes every pass move forward, so the
      // loop ends.
      if (record_end < start + 4) {  // also the end offset that equals its start
        end = t_scan_end::missing_record;
        break;
      }
      if ((start + 4 == file_length || record_end > file_length) && i < expected - 1) {
        end = t_scan_end::truncated;
        break;
      }
      if (record_end > file_length) {  // the last record, cut inside its data
        end = t_scan_end::missing_record;
        break;
      }
      scan.records.push_back({start + 4, record_end - start - 4, first + i});
      scan.total_bytes += record_end - start - 4;
      start = record_end;
      ++i;
      // Stops at the announced count, at 50 records or at the movie's last frame, whichever comes
      // first.
      if (i >= last || first + i == frame_count) break;
    }
  }
  if (end == t_scan_end::truncated) {
    scan.records.clear();
    scan.verdict = t_verdict::delete_file;
    return scan;
  }
  // One missing record is tolerated: with 50 announced, 49 found are kept, while 48 found reject
  // the file.
  if (end == t_scan_end::missing_record && announced - i > 1) {
    scan.records.clear();
    scan.verdict = t_verdict::rejected;
    return scan;
  }
  scan.records_scanned = true;
  scan.verdict = scan.records.empty() ? t_verdict::rejected : t_verdict::accepted;
  return scan;
}

bool unpack_record(const uint8_t* packed, int64_t packed_size, uint8_t* out, int64_t expected) {
  if (packed == nullptr || out == nullptr || packed_size <= 0 || expected <= 0) return false;
  // LZF takes unsigned int lengths, so larger values are refused before the casts could cut them.
  if (packed_size > UINT_MAX || expected > UINT_MAX) return false;
  const unsigned int decoded = lzf_decompress(packed, static_cast<unsigned int>(packed_size), out,
                                              static_cast<unsigned int>(expected));
  // lzf_decompress returns 0 on failure, which never equals expected because that is above 0 here.
  return static_cast<int64_t>(decoded) == expected;
}

int64_t pack_record(const uint8_t* in, int64_t bytes, uint8_t* out, int64_t capacity) {
  if (in == nullptr || out == nullptr || bytes <= 0 || capacity <= 0) return 0;
  if (bytes > INT_MAX || capacity > UINT_MAX) return 0;
  return lzf_compress(in, static_cast<unsigned int>(bytes), out, static_cast<unsigned int>(capacity));
}

// ---- writer -----------------------------------------------------------------

tav_framecache_writer::~tav_framecache_writer() { abort(); }

bool tav_framecache_writer::open(const std::string& path) {
  abort();
  // Ending an earlier block first lets one writer serve several blocks in turn.
  path_ = path;
  position_ = first_record_offset;
  failed_ = !file_.open(path);
  return !failed_;
}

bool tav_framecache_writer::write_header(const t_header& header) {
  std::FILE* file = file_.stream();
  if (file == nullptr) return false;
  uint8_t raw[header_bytes];
  encode_header(header, raw);
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(raw, 1, header_bytes, file) != header_bytes)
    failed_ = true;
  // The record position goes back to the start, so the header has to be written before the first
  // record.
  position_ = first_record_offset;
  return !failed_;
}

bool tav_framecache_writer::append_record(const uint8_t* data, int64_t length) {
  std::FILE* file = file_.stream();
  if (file == nullptr || length < 0 || (length > 0 && data == nullptr)) return false;
  const int64_t record_end = position_ + 4 + length;
  // End offsets are stored as int32, so a block that would grow past that range fails as a whole.
  if (record_end > INT32_MAX) {
    failed_ = true;
    return false;
  }
  uint8_t offset[4];
  put_i32(offset, static_cast<int32_t>(record_end));
  // Seeking to the position leaves byte 332 unwritten before the first record. A record of length
  // 0 consists of its end offset alone.
  if (std::fseek(file, static_cast<long>(position_), SEEK_SET) != 0 || std::fwrite(offset, 1, 4, file) != 4 ||
      (length > 0 && std::fwrite(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)))
    failed_ = true;
  position_ = record_end;
  return !failed_;
}

bool tav_framecache_writer::commit() {
  if (!file_.is_open()) return false;
  // Any earlier write error is passed to the atomic file before its commit, so callers may check
  // commit() alone.
  if (failed_) file_.fail();
  return file_.commit();
}

void tav_framecache_writer::abort() { file_.abort(); }

}  // namespace tav_framecache
