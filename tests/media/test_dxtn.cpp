// The S3TC stand-in of the frame cache's "quality" setting.
#include <platform/tav_dxtn.h>

#include <gtest/gtest.h>

#include <squish.h>

#include <cstdlib>
#include <vector>

TEST(Dxtn, CompressesToDecodableBlocks) {
  // Sizes round up to whole blocks here: 10 x 6 needs 3 x 2. The ramps below stay within a byte,
  // since 59 * 4 = 236.
  const int w = 10, h = 6;  // edge blocks are partial
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    rgba[i * 4 + 0] = static_cast<uint8_t>(i * 4);
    rgba[i * 4 + 1] = static_cast<uint8_t>(255 - i * 4);
    rgba[i * 4 + 2] = 128;
    rgba[i * 4 + 3] = 0;  // the opaque format must not see this
  }
  struct row {
    unsigned format;
    int flags;
    int alpha;
  };
  // The same zero alpha goes into both formats; DXT1 must decode as opaque 255, while DXT5 must
  // keep the 0.
  const row rows[] = {{tav_dxtn::rgb_dxt1, squish::kDxt1, 255}, {tav_dxtn::rgba_dxt5, squish::kDxt5, 0}};
  for (const row& r : rows) {
    const int64_t bytes = tav_dxtn::compressed_size(w, h, r.format);
    EXPECT_EQ(bytes, 3 * 2 * (r.format == tav_dxtn::rgb_dxt1 ? 8 : 16));
    std::vector<uint8_t> blocks(static_cast<size_t>(bytes));
    ASSERT_TRUE(tav_dxtn::compress(4, w, h, rgba.data(), r.format, blocks.data()));
    std::vector<uint8_t> decoded(rgba.size());
    squish::DecompressImage(decoded.data(), w, h, blocks.data(), r.flags);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      // Block compression is lossy, so colours may differ by up to 24, but alpha is compared
      // exactly.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(decoded[i + c], rgba[i + c], 24) << i;
      EXPECT_EQ(decoded[i + 3], r.alpha) << i;
    }
  }
  std::vector<uint8_t> out(64);
  // An unknown format and a first argument of 2 instead of 4 must both be refused.
  EXPECT_FALSE(tav_dxtn::compress(4, 4, 4, rgba.data(), 0x1234, out.data()));
  EXPECT_FALSE(tav_dxtn::compress(2, 4, 4, rgba.data(), tav_dxtn::rgb_dxt1, out.data()));
}
