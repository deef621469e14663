#pragma once
// Compresses one decoded frame for a frame-cache record: turns it upside
// down (the stored frame begins with its bottom row), compresses it to
// opaque DXT1 with the compressor the quality names (or keeps the raw
// pixels for "Lossless") and packs the result with LZF.
//
// The work splits into bands of four rows, so that frames can spread over
// every core whatever their size (the compression queue hands the bands to
// the real-time compressor's worker pool).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class tavse_framecompressor {
public:
  // Copies width x height x 4 bytes of BGRA pixels, rows top to bottom; the
  // caller may reuse its frame as soon as this returns.
  tavse_framecompressor(int width, int height, int quality, const uint8_t* pixels);
  // Buffers only; load() brings the frame. A compressor is reused from one
  // frame to the next, so its buffers are allocated (and paged in) once.
  tavse_framecompressor(int width, int height, int quality);
  void load(const uint8_t* pixels);
  // Its own frame buffer (width x height x 4 bytes), made on first use, for
  // a source that writes the frame in place.
  uint8_t* frame_buffer();
  // Compresses rows held elsewhere instead: top row first, `stride` bytes
  // apart, kept alive by `owner` until the frame is packed.
  void use_rows(const uint8_t* first_row, std::ptrdiff_t stride, std::shared_ptr<const void> owner);

  // Block rows (bands of four pixel rows, the last one shorter for odd
  // heights of lossless frames).
  int band_count() const { return (height_ + 3) / 4; }
  // Flips, fixes up and compresses bands [first, first + count) into the
  // intermediate buffer. Bands may be done in any order, on any thread.
  void compress_bands(int first, int count);
  // LZF of the whole intermediate frame into the output buffer.
  void pack();
  // Everything on the calling thread.
  void run();
  // Lets go of the rows (and their owner) once the frame is packed.
  void release_rows();

  // Bytes of the unpacked frame: DXT1 (width x height / 2) or raw pixels.
  int64_t intermediate_size() const { return static_cast<int64_t>(intermediate_.size()); }
  const uint8_t* intermediate() const { return intermediate_.data(); }
  const uint8_t* output() const { return output_.data(); }
  // Packed bytes; 0 only when packing failed.
  int64_t output_size() const { return output_size_; }
  int64_t output_capacity() const { return static_cast<int64_t>(output_.size()); }

  static int64_t dxt1_size(int width, int height);

private:
  void fix_up_row(const uint8_t* in, uint8_t* out) const;
  // DXT1 of `rows` (at most 4) fixed-up rows into one block row.
  void compress_stripe(const uint8_t* rgba, int rows, uint8_t* out) const;

  int width_;
  int height_;
  int quality_;
  std::vector<uint8_t> pixels_;  // own frame, empty until needed
  const uint8_t* first_row_ = nullptr;
  std::ptrdiff_t stride_ = 0;
  std::shared_ptr<const void> owner_;
  std::vector<uint8_t> intermediate_;
  std::vector<uint8_t> output_;
  int64_t output_size_ = 0;
};
