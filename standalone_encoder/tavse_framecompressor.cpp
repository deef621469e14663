#include <media/tav_dxtcompress.h>
#include <media/tav_framecachefile.h>
#include <platform/tav_dxtn.h>
#include <squish.h>
#include <standalone_encoder/tavse_framecompressor.h>
#include <standalone_encoder/tavse_task.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr int band_rows = 4;
}

int64_t tavse_framecompressor::dxt1_size(int width, int height) {
  return static_cast<int64_t>((width + 3) / 4) * ((height + 3) / 4) * 8;
}

tavse_framecompressor::tavse_framecompressor(int width, int height, int quality, const uint8_t* pixels)
    : tavse_framecompressor(width, height, quality) {
  load(pixels);
}

uint8_t* tavse_framecompressor::frame_buffer() {
  if (pixels_.empty()) pixels_.resize(static_cast<size_t>(width_) * height_ * 4);
  return pixels_.data();
}

void tavse_framecompressor::load(const uint8_t* pixels) {
  uint8_t* own = frame_buffer();
  std::memcpy(own, pixels, pixels_.size());
  use_rows(own, static_cast<std::ptrdiff_t>(width_) * 4, nullptr);
}

void tavse_framecompressor::use_rows(const uint8_t* first_row, std::ptrdiff_t stride,
                                     std::shared_ptr<const void> owner) {
  first_row_ = first_row;
  stride_ = stride;
  owner_ = std::move(owner);
  output_size_ = 0;
}

tavse_framecompressor::tavse_framecompressor(int width, int height, int quality)
    : width_(width), height_(height), quality_(quality) {
  const size_t raw = static_cast<size_t>(width) * height * 4;
  intermediate_.resize(quality == quality_lossless ? raw : static_cast<size_t>(dxt1_size(width, height)));
  // Worst case for data LZF cannot shrink, so packing never runs out of room.
  output_.resize(
      static_cast<size_t>(tav_framecache::packed_capacity(static_cast<int64_t>(intermediate_.size()))));
}

// The compressors take red, green, blue, alpha; the two libsquish qualities
// make every pixel opaque first, so that DXT1 never picks its transparent
// mode. The other two ignore alpha for opaque DXT1 anyway. Copies a source
// row into `out` on the way; whole pixels as words, so the loop vectorises.
void tavse_framecompressor::fix_up_row(const uint8_t* in, uint8_t* out) const {
  const uint32_t alpha = quality_ == quality_high || quality_ == quality_ultra ? 0xFF000000u : 0u;
  for (int x = 0; x < width_; ++x) {
    uint32_t v;
    std::memcpy(&v, in + 4 * x, 4);
    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16) | alpha;
    std::memcpy(out + 4 * x, &v, 4);
  }
}

void tavse_framecompressor::compress_bands(int first, int count) {
  const size_t row_bytes = static_cast<size_t>(width_) * 4;
  const int first_row = first * band_rows;
  const int rows = std::min(count * band_rows, height_ - first_row);
  if (rows <= 0) return;
  if (first_row_ == nullptr) return;
  auto source_row = [&](int stored_row) { return first_row_ + stride_ * (height_ - 1 - stored_row); };

  if (quality_ == quality_lossless) {
    for (int r = 0; r < rows; ++r)
      std::memcpy(intermediate_.data() + row_bytes * (first_row + r), source_row(first_row + r), row_bytes);
    return;
  }
  // One block row at a time through a buffer of four rows, which stays in
  // the cache; kept per thread, since the pool's workers do this per frame.
  thread_local std::vector<uint8_t> stripe;
  if (stripe.size() < row_bytes * band_rows) stripe.resize(row_bytes * band_rows);
  const size_t block_row_bytes = static_cast<size_t>((width_ + 3) / 4) * 8;
  for (int band = first; band < first + count && band * band_rows < height_; ++band) {
    const int band_first_row = band * band_rows;
    const int rows_here = std::min(band_rows, height_ - band_first_row);
    for (int r = 0; r < rows_here; ++r) {
      fix_up_row(source_row(band_first_row + r), stripe.data() + row_bytes * r);
    }
    compress_stripe(stripe.data(), rows_here, intermediate_.data() + block_row_bytes * band);
  }
}

void tavse_framecompressor::compress_stripe(const uint8_t* rgba, int rows, uint8_t* out) const {
  switch (quality_) {
    case quality_fast: {
      t_dxtjob job;
      job.width = width_;
      job.stripe_height = rows;
      job.input = rgba;
      job.output = out;
      dxt_compress_stripe_dxt1(&job);
      break;
    }
    case quality_quality: tav_dxtn::compress(4, width_, rows, rgba, tav_dxtn::rgb_dxt1, out); break;
    case quality_high:
      squish::CompressImage(rgba, width_, rows, out, squish::kDxt1 | squish::kColourClusterFit);
      break;
    default:
      squish::CompressImage(rgba, width_, rows, out, squish::kDxt1 | squish::kColourIterativeClusterFit);
      break;
  }
}

void tavse_framecompressor::pack() {
  output_size_ = tav_framecache::pack_record(intermediate_.data(), static_cast<int64_t>(intermediate_.size()),
                                             output_.data(), static_cast<int64_t>(output_.size()));
}

void tavse_framecompressor::release_rows() {
  owner_.reset();
  first_row_ = nullptr;
}

void tavse_framecompressor::run() {
  compress_bands(0, band_count());
  pack();
}
