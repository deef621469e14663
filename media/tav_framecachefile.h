#pragma once
// The frame-cache file ".tvc": one block of up to 50 consecutive frames of
// a movie, a 332-byte header and one LZF-packed record per frame (DXT1,
// DXT5 or raw 32-bit pixels). This is the one reader and the one writer of
// the format, used by the main program and by the standalone encoder, so it
// knows nothing of media objects, OpenGL or widgets. Every integer of the
// file is a little-endian int32.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <platform/tav_atomic_file.h>

namespace tav_framecache {

constexpr int header_bytes = 332;
constexpr int first_record_offset = 333;  // byte 332 is never written nor read
constexpr int frames_per_block = 50;
constexpr int format_number = 4;
constexpr int version_main_program = 2610;
constexpr int version_standalone_encoder = 2604;
constexpr const char* product_name = "tavoscope";

// Codec tags.
constexpr const char* tag_dxt1 = "tav2";
constexpr const char* tag_dxt5 = "tav3";
constexpr const char* tag_lossless = "tav4";

// Frame-record formats (GL enums, and 0xFFFF for packed raw pixels).
enum : unsigned {
  frame_empty = 0,
  frame_dxt1 = 0x83F0,
  frame_dxt5 = 0x83F3,
  frame_lossless = 0xFFFF,
  frame_raw_rgb = 0x1907,
  frame_raw_bgra = 0x80E1,
};

inline bool is_packed_format(unsigned format) {
  return format == frame_dxt1 || format == frame_dxt5 || format == frame_lossless;
}

// First frame of the block that holds `frame`: (frame / 50) x 50.
inline int block_first_frame(int frame) { return frame / frames_per_block * frames_per_block; }
// Frames of that block for a movie of `frame_count` frames: min(50, count - first).
int block_frame_count(int frame, int frame_count);
// "__<first frame>.tvc".
std::string block_file_name(int frame);

struct t_header {
  std::string product = product_name;
  int32_t format = format_number;
  int32_t version = version_main_program;
  int32_t written_time = 0;  // seconds since 1970, local time
  int32_t frames = 0;        // frames in this file
  int32_t first_record = first_record_offset;
  std::string codec = tag_dxt1;  // four characters
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_duration_us = 0;
  // The 256-byte name field. The main program stores the source's name and
  // extension, at most 255 bytes and a terminator; the encoder the block's
  // own path, up to all 256 bytes (then without terminator).
  std::string source_name;
  bool terminate_source_name = true;
  std::string platform = "osx";
};

// Seconds since 1 January 1970 00:00 in local time, as the header stores it:
// now, or the moment `utc_seconds` (a file's modification time, say).
int32_t local_time_seconds();
int32_t local_time_seconds(int64_t utc_seconds);
// Frame duration field of the main program: ms x 1000 in single precision,
// truncated.
int32_t duration_us_from_ms(float frame_duration_ms);

// The header the standalone encoder writes for the block that holds
// `frame`: its version, the block file's own path as the name field (all
// 256 bytes when that long), "tav4" for lossless frames and "tav2" for
// every other quality, a whole number of milliseconds per frame.
t_header encoder_header(const std::string& block_path, int width, int height, int frame_count,
                        int frame_duration_ms, int frame, bool lossless);

void encode_header(const t_header& header, uint8_t out[header_bytes]);
// Parses whatever part of the header `length` bytes hold into a zeroed
// record; false when not one byte is there.
bool decode_header(const uint8_t* data, size_t length, t_header& header);

// What reading a block decided.
enum class t_verdict {
  accepted,    // at least one record; use it
  rejected,    // leave the file alone and do not use it
  delete_file  // the file is empty or truncated before its last record
};

struct t_record {
  int64_t offset = 0;  // of the packed data within the file
  int64_t size = 0;    // packed bytes
  int frame = 0;
};

struct t_scan {
  t_verdict verdict = t_verdict::rejected;
  t_header header;
  // Set when the header is new enough to carry a codec tag and duration.
  bool has_codec = false;
  bool lossless = false;
  double frame_duration_ms = 0.0;
  int first_frame = 0;
  std::vector<t_record> records;
  int64_t total_bytes = 0;       // sum of the records' packed lengths
  bool records_scanned = false;  // the record scan ran to its end (load log)
};

// Scans a whole block file held in memory. `frame` is the (wrapped) frame
// the block was read for, `frame_count` the media's frame count. Never
// reads outside [data, data + length): an end offset that lies before its
// record's data or beyond the file ends the scan as a missing record.
t_scan scan_block(const uint8_t* data, size_t length, int frame, int frame_count);

// Unpacks one record into exactly `expected` bytes; false (and the record
// counts as missing) when the data does not decode to that size.
bool unpack_record(const uint8_t* packed, int64_t packed_size, uint8_t* out, int64_t expected);

// Capacity an LZF output buffer needs for `bytes` of incompressible input.
inline int64_t packed_capacity(int64_t bytes) { return bytes + bytes / 16 + 64; }
// Packs `bytes` of input; returns the packed length (never 0 for input of
// at least one byte when `capacity` >= packed_capacity(bytes)), 0 on failure.
int64_t pack_record(const uint8_t* in, int64_t bytes, uint8_t* out, int64_t capacity);

// Writes one block: under a temporary name beside it (tav_atomic_file)
// until commit() syncs it and renames it, so a run stopped half-way never
// leaves a file that a reader would take for a whole block.
class tav_framecache_writer {
public:
  tav_framecache_writer() = default;
  ~tav_framecache_writer();  // abort() unless committed
  tav_framecache_writer(const tav_framecache_writer&) = delete;
  tav_framecache_writer& operator=(const tav_framecache_writer&) = delete;

  // Creates (truncates) the temporary file; false when it cannot be created.
  bool open(const std::string& path);
  // The 332 header bytes at offset 0; the next record goes to 333.
  bool write_header(const t_header& header);
  // One record at the current position: its end offset, then the data.
  bool append_record(const uint8_t* data, int64_t length);
  // Closes the file and renames it to its final name.
  bool commit();
  // Closes and deletes the temporary file.
  void abort();

  bool is_open() const { return file_.is_open(); }
  int64_t position() const { return position_; }
  const std::string& path() const { return path_; }
  // The name written to until commit(); empty when not open.
  const std::string& temporary_path() const { return file_.temporary_path(); }

private:
  tav_atomic_file file_;
  std::string path_;
  int64_t position_ = first_record_offset;
  bool failed_ = false;
};

}  // namespace tav_framecache
