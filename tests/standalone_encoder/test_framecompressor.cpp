#include <gtest/gtest.h>
#include <media/tav_framecachefile.h>
#include <standalone_encoder/tavse_compressqueue.h>
#include <standalone_encoder/tavse_framecompressor.h>
#include <standalone_encoder/tavse_task.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "encoder_test_support.h"

namespace {

// A 16 x 8 BGRA frame: top half orange, bottom half dark blue, alpha 0 so
// that a compressor reading alpha would show it.
std::vector<uint8_t> halves_frame(int width = 16, int height = 8, uint8_t alpha = 0) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = frame.data() + (static_cast<size_t>(y) * width + x) * 4;
      const bool top = y < height / 2;
      p[0] = top ? 0 : 160;   // blue
      p[1] = top ? 128 : 32;  // green
      p[2] = top ? 255 : 16;  // red
      p[3] = alpha;
    }
  return frame;
}

std::vector<uint8_t> unpack(const tavse_framecompressor& c) {
  std::vector<uint8_t> out(static_cast<size_t>(c.intermediate_size()));
  EXPECT_TRUE(tav_framecache::unpack_record(c.output(), c.output_size(), out.data(), c.intermediate_size()));
  return out;
}

class FrameCompressorQuality : public ::testing::TestWithParam<int> {};

// Every DXT quality: the packed frame unpacks to exactly the DXT1 size, the
// stored frame begins with the source's bottom row, colours survive within
// DXT1 tolerance, and every texel is opaque whatever alpha came in.
TEST_P(FrameCompressorQuality, PacksOpaqueDxt1BottomRowFirst) {
  const std::vector<uint8_t> frame = halves_frame();
  tavse_framecompressor compressor(16, 8, GetParam(), frame.data());
  compressor.run();
  ASSERT_GT(compressor.output_size(), 0);
  EXPECT_EQ(compressor.intermediate_size(), 16 * 8 / 2);
  const std::vector<uint8_t> dxt = unpack(compressor);
  ASSERT_EQ(dxt.size(), 64u);
  const std::vector<uint8_t> rgba = encoder_test::decode_dxt1(dxt.data(), 16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = rgba.data() + (y * 16 + x) * 4;
      // Stored row y is source row 7 - y: the first four stored rows are the
      // bottom (blue) half.
      const uint8_t* source = frame.data() + ((7 - y) * 16 + x) * 4;
      EXPECT_NEAR(p[0], source[2], 8) << "red at " << x << "," << y;
      EXPECT_NEAR(p[1], source[1], 8) << "green at " << x << "," << y;
      EXPECT_NEAR(p[2], source[0], 8) << "blue at " << x << "," << y;
      EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, FrameCompressorQuality,
                         ::testing::Values(quality_fast, quality_quality, quality_high, quality_ultra),
                         [](const auto& info) {
                           return std::string(1, static_cast<char>('0' + info.param));
                         });

TEST(FrameCompressor, LosslessIsTheFlippedFrameAnySize) {
  for (const auto& size : {std::pair<int, int>{16, 8}, {7, 5}, {1, 1}}) {
    std::vector<uint8_t> frame(static_cast<size_t>(size.first) * size.second * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + 11);
    tavse_framecompressor compressor(size.first, size.second, quality_lossless, frame.data());
    compressor.run();
    ASSERT_GT(compressor.output_size(), 0) << "even a single pixel packs";
    const std::vector<uint8_t> raw = unpack(compressor);
    ASSERT_EQ(raw.size(), frame.size());
    const size_t row = static_cast<size_t>(size.first) * 4;
    for (int y = 0; y < size.second; ++y)
      EXPECT_EQ(0, std::memcmp(raw.data() + row * y, frame.data() + row * (size.second - 1 - y), row)) << y;
  }
}

// Noise LZF cannot shrink still fits the output buffer.
TEST(FrameCompressor, IncompressibleFramesStillPack) {
  std::vector<uint8_t> frame(64 * 64 * 4);
  uint32_t seed = 7;
  for (uint8_t& b : frame) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  tavse_framecompressor compressor(64, 64, quality_lossless, frame.data());
  compressor.run();
  EXPECT_GT(compressor.output_size(), compressor.intermediate_size());
  EXPECT_EQ(unpack(compressor).size(), frame.size());
}

// Frames streamed through the queue come back in the order they went in,
// each exactly as it compresses alone, with rows borrowed from an owner
// (with a stride wider than the frame) that is let go of once compressed;
// more frames than compressors make the caller take frames back first. One
// thread runs everything on the caller.
TEST(FrameCompressor, QueueGivesFramesBackInOrderAsAlone) {
  constexpr int width = 32, height = 24, padded = (width + 3) * 4, frame_count = 11;
  for (const int quality : {quality_fast, quality_high, quality_lossless})
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(quality) + "/" + std::to_string(threads));
      std::vector<std::shared_ptr<std::vector<uint8_t>>> rows;
      std::vector<std::vector<uint8_t>> expected;
      for (int f = 0; f < frame_count; ++f) {
        std::vector<uint8_t> frame = halves_frame(width, height, 255);
        for (size_t i = 0; i < frame.size(); i += 5) frame[i] = static_cast<uint8_t>(f * 23 + i);
        auto padded_rows = std::make_shared<std::vector<uint8_t>>(size_t{padded} * height, 0xEE);
        for (int y = 0; y < height; ++y)
          std::memcpy(padded_rows->data() + size_t{padded} * y, frame.data() + size_t{width} * 4 * y,
                      width * 4);
        rows.push_back(padded_rows);
        tavse_framecompressor alone(width, height, quality, frame.data());
        alone.run();
        expected.emplace_back(alone.output(), alone.output() + alone.output_size());
      }
      tavse_compressqueue queue(width, height, quality, threads);
      std::vector<std::vector<uint8_t>> got;
      auto take = [&](bool wait) {
        while (tavse_framecompressor* frame = queue.take_finished(wait))
          got.emplace_back(frame->output(), frame->output() + frame->output_size());
      };
      for (int f = 0; f < frame_count; ++f) {
        tavse_framecompressor* frame = queue.free_compressor();
        while (frame == nullptr) {
          tavse_framecompressor* oldest = queue.take_finished(true);
          ASSERT_NE(oldest, nullptr);
          got.emplace_back(oldest->output(), oldest->output() + oldest->output_size());
          frame = queue.free_compressor();
        }
        frame->use_rows(rows[f]->data(), padded, rows[f]);
        queue.submit(frame);
        take(false);
      }
      take(true);
      EXPECT_TRUE(queue.empty());
      ASSERT_EQ(got.size(), expected.size());
      for (int f = 0; f < frame_count; ++f) {
        EXPECT_EQ(got[f], expected[f]) << "frame " << f;
        EXPECT_EQ(rows[f].use_count(), 1) << "frame " << f << " still held";
      }
    }
}

}  // namespace
