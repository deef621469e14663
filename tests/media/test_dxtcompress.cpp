// The real-time compressor against a plain scalar transcription of its
// rules, on hand-made blocks and on random pictures, on 1, 2 and 4 threads.
#include <media/tav_dxtcompress.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// --- scalar reference, written from the rules without any shortcut ---

struct ref_block {
  // Pixels in row order, px[y * 4 + x], each with its bytes in R, G, B, A order.
  uint8_t px[16][4];
};

// bx and by count blocks, while width is the distance between rows in pixels. With width 16, block
// (1, 1) starts at byte (4 * 16 + 4) * 4 = 272. The caller must keep the block inside the image.
ref_block extract(const uint8_t* image, int width, int bx, int by) {
  ref_block b;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      std::memcpy(b.px[y * 4 + x], image + ((by * 4 + y) * width + bx * 4 + x) * 4, 4);
  return b;
}

void endpoints(const ref_block& b, int mn[4], int mx[4]) {
  for (int c = 0; c < 4; ++c) {
    mn[c] = 255;
    mx[c] = 0;
    for (const auto& p : b.px) {
      mn[c] = std::min<int>(mn[c], p[c]);
      mx[c] = std::max<int>(mx[c], p[c]);
    }
    // Pulls both ends inwards by a sixteenth of the range: 0 and 255 give 255 >> 4 = 15, hence 15
    // and 240. A range below 16 is left as it is, and the ends can never cross.
    const int inset = (mx[c] - mn[c]) >> 4;
    mn[c] += inset;
    mx[c] -= inset;
  }
}

// Drops the low bits and ignores alpha. For 200, 100, 50 the fields are 25, 25 and 6, giving
// 0xCB26. Inputs must lie in 0 to 255 or the fields would overlap.
int pack565(const int c[4]) { return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3); }

// Low byte first, whatever the byte order of the machine.
void write16(uint8_t* out, int v) {
  out[0] = static_cast<uint8_t>(v & 0xFF);
  out[1] = static_cast<uint8_t>(v >> 8);
}

// The maximum goes first. No channel of it is below the minimum, so the first packed value is
// never the smaller, and when they differ a DXT1 decoder uses its four-colour mode. When they are
// equal the four colours coincide and index 0 is chosen, which decodes the same in either mode.
void ref_colour(const ref_block& b, const int mn[4], const int mx[4], uint8_t* out) {
  write16(out, pack565(mx));
  write16(out + 2, pack565(mn));
  int col[4][3];
  for (int c = 0; c < 3; ++c) {
    const int mask = c == 1 ? 0xFC : 0xF8;
    const int shift = c == 1 ? 6 : 5;
    // Expands the stored bits back to 8 by repeating the top ones in the freed low bits, as a
    // decoder would: red 200 becomes 200 | 6 = 206. Distances are thus measured against colours
    // that will really appear.
    col[0][c] = (mx[c] & mask) | (mx[c] >> shift);
    col[1][c] = (mn[c] & mask) | (mn[c] >> shift);
    col[2][c] = (2 * col[0][c] + col[1][c]) / 3;
    col[3][c] = (col[0][c] + 2 * col[1][c]) / 3;
  }
  uint32_t word = 0;
  for (int i = 0; i < 16; ++i) {
    int d[4];
    for (int k = 0; k < 4; ++k)
      d[k] = std::abs(b.px[i][0] - col[k][0]) + std::abs(b.px[i][1] - col[k][1]) +
             std::abs(b.px[i][2] - col[k][2]);
    // Finds the nearest colour from five comparisons. With distances 90, 0, 60, 30, b0, b2 and b4
    // hold, so the low bit is set and the high bit is not: index 1, the minimum. Strict
    // comparisons make a four-way tie yield 0.
    const bool b0 = d[0] > d[3], b1 = d[1] > d[2], b2 = d[0] > d[2], b3 = d[1] > d[3], b4 = d[2] > d[3];
    const uint32_t index = static_cast<uint32_t>((b0 && b4) | (((b1 && b2) || (b0 && b3)) << 1));
    // Pixel 0 takes the lowest two bits.
    word |= index << (2 * i);
  }
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(word >> (8 * i));
}

// Takes the maximum before the minimum, the reverse of ref_colour's parameter order.
void ref_alpha(const ref_block& b, int mx, int mn, uint8_t* out) {
  out[0] = static_cast<uint8_t>(mx);
  out[1] = static_cast<uint8_t>(mn);
  // About half of one palette step, so each threshold lies midway between two neighbouring palette
  // values. For 240 and 15 it is 225 / 14 = 16.
  const int mid = (mx - mn) / 14;
  const int ab[7] = {mn + mid,
                     (6 * mx + mn) / 7 + mid,
                     (5 * mx + 2 * mn) / 7 + mid,
                     (4 * mx + 3 * mn) / 7 + mid,
                     (3 * mx + 4 * mn) / 7 + mid,
                     (2 * mx + 5 * mn) / 7 + mid,
                     (mx + 6 * mn) / 7 + mid};
  int idx[16];
  for (int i = 0; i < 16; ++i) {
    const int a = b.px[i][3];
    int n = 1;
    // Counts the thresholds not below the value. With ends 240 and 15, alpha 200 is under just the
    // highest, 223, so n is 2, the palette value 207. Alpha 255 gives n = 1, swapped to index 0,
    // the maximum; alpha 0 gives 8, masked to 0 and swapped to index 1, the minimum.
    for (int t : ab) n += a <= t;
    n &= 7;
    idx[i] = n < 2 ? n ^ 1 : n;
  }
  // Eight 3-bit indices fill three bytes, lowest bits first. Indices 2 and 5 straddle a byte
  // boundary, so the cast cuts off their upper bits and the next byte picks them up.
  for (int half = 0; half < 2; ++half) {
    const int* i = idx + half * 8;
    uint8_t* o = out + 2 + half * 3;
    o[0] = static_cast<uint8_t>(i[0] | i[1] << 3 | i[2] << 6);
    o[1] = static_cast<uint8_t>(i[2] >> 2 | i[3] << 1 | i[4] << 4 | i[5] << 7);
    o[2] = static_cast<uint8_t>(i[5] >> 1 | i[6] << 2 | i[7] << 5);
  }
}

bytes ref_ycocg(const bytes& in) {
  bytes out(in.size());
  for (size_t i = 0; i < in.size(); i += 4) {
    const int r = in[i], g = in[i + 1], b = in[i + 2];
    // Division truncates towards zero, unlike a right shift, which matters for negative
    // differences. Pure red gives co 255, t 127, cg -127 and y 64; co + 128 and cg + 96 are then
    // clamped to 255 and 0. y needs no clamp, as it always lies between the input channels.
    const int co = r - b, t = b + co / 2, cg = g - t, y = t + cg / 2;
    out[i] = static_cast<uint8_t>(std::clamp(co + 128, 0, 255));
    out[i + 1] = static_cast<uint8_t>(std::clamp(cg + 96, 0, 255));
    out[i + 2] = 0;
    out[i + 3] = static_cast<uint8_t>(y);
  }
  return out;
}

// The reference reads rows 4 x (width & ~3) bytes apart, as the compressor does.
bytes reference(const bytes& image, int width, int height, int type) {
  // Leftover columns and rows are dropped: 1922 becomes 1920. With that as row distance, row 1
  // starts two pixels before the end of the picture's own row 0.
  const int w = width & ~3, h = height & ~3;
  const bytes source = type == 3 ? ref_ycocg(image) : image;
  const int block_bytes = type == 1 ? 8 : 16;
  bytes out(static_cast<size_t>(w / 4) * (h / 4) * block_bytes);
  uint8_t* o = out.data();
  for (int by = 0; by < h / 4; ++by)
    for (int bx = 0; bx < w / 4; ++bx, o += block_bytes) {
      const ref_block b = extract(source.data(), w, bx, by);
      int mn[4], mx[4];
      endpoints(b, mn, mx);
      if (type == 1) {
        ref_colour(b, mn, mx, o);
      } else {
        // Types 2 and 3 put the alpha half first and the colour half 8 bytes later.
        ref_alpha(b, mx[3], mn[3], o);
        ref_colour(b, mn, mx, o + 8);
      }
    }
  return out;
}

bytes random_image(int width, int height, unsigned seed, int spread) {
  std::mt19937 rng(seed);
  bytes image(static_cast<size_t>(width) * height * 4);
  // Smooth areas with noise of varying strength, so that all index paths,
  // equal 5:6:5 endpoints and full ranges all occur.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        const int base = (x * (c + 3) + y * (7 - c) + static_cast<int>(seed)) % 256;
        // The cast comes before the subtraction so that noise can be negative; in unsigned
        // arithmetic it would wrap. A spread of 6 gives -6 to 6, and 0 draws no random numbers at
        // all.
        const int noise = spread > 0 ? static_cast<int>(rng() % (2 * spread + 1)) - spread : 0;
        image[(static_cast<size_t>(y) * width + x) * 4 + c] =
            static_cast<uint8_t>(std::clamp(base + noise, 0, 255));
      }
  return image;
}

bytes compress(const bytes& image, int width, int height, int type, int threads) {
  const int w = width & ~3, h = height & ~3;
  // The 16-byte formats need exactly w * h bytes, DXT1 half of that. Cutting the result to the
  // returned count makes a wrong count fail the comparison too.
  bytes out(static_cast<size_t>(w) * h + 64, 0xCD);
  const int written = dxt_compress_image(image.data(), out.data(), width, height, type, threads);
  out.resize(static_cast<size_t>(std::max(written, 0)));
  return out;
}

// The lowest byte is red and the highest alpha: 0x110000EE is red 0xEE with alpha 0x11. Callers
// pass 16 values.
bytes one_block(std::initializer_list<uint32_t> pixels) {
  bytes b;
  for (uint32_t p : pixels)
    for (int c = 0; c < 4; ++c) b.push_back(static_cast<uint8_t>(p >> (8 * c)));
  return b;
}

}  // namespace

// The expected bytes are worked out by hand here, independently of the reference functions.
TEST(DxtCompress, FlatBlockHasEqualEndpointsAndZeroIndices) {
  bytes block;
  for (int i = 0; i < 16; ++i) block.insert(block.end(), {200, 100, 50, 77});
  const bytes dxt5 = compress(block, 4, 4, 2, 1);
  ASSERT_EQ(dxt5.size(), 16u);
  EXPECT_EQ(dxt5[0], 77);
  EXPECT_EQ(dxt5[1], 77);
  // Every alpha index 1: the 3-bit pattern 001 repeated.
  const uint8_t ones[6] = {0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
  EXPECT_EQ(0, std::memcmp(dxt5.data() + 2, ones, 6));
  const int c565 = ((200 >> 3) << 11) | ((100 >> 2) << 5) | (50 >> 3);
  EXPECT_EQ(dxt5[8] | dxt5[9] << 8, c565);
  EXPECT_EQ(dxt5[10] | dxt5[11] << 8, c565);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(dxt5[i], 0);
}

TEST(DxtCompress, AlphaEndpointsAreInset) {
  bytes block;
  for (int i = 0; i < 16; ++i) block.insert(block.end(), {0, 0, 0, static_cast<uint8_t>(i < 8 ? 0 : 255)});
  const bytes dxt5 = compress(block, 4, 4, 2, 1);
  EXPECT_EQ(dxt5[0], 240);
  EXPECT_EQ(dxt5[1], 15);
  EXPECT_EQ(dxt5, reference(block, 4, 4, 2));
}

TEST(DxtCompress, YcocgOfGreyPixel) {
  bytes block;
  for (int i = 0; i < 16; ++i) block.insert(block.end(), {90, 90, 90, 3});
  const bytes out = compress(block, 4, 4, 3, 1);
  // Alpha block carries Y = 90; colour carries Co 128 in red, Cg 96 in green.
  EXPECT_EQ(out[0], 90);
  EXPECT_EQ(out[1], 90);
  const int c565 = ((128 >> 3) << 11) | ((96 >> 2) << 5);
  EXPECT_EQ(out[8] | out[9] << 8, c565);
}

// In the third block colours run from 16 to 19, which all shift down to 2 for red and blue and 4
// for green.
TEST(DxtCompress, HandMadeBlocksMatchTheRules) {
  const std::vector<bytes> blocks = {
      // two colours, black and white
      one_block({0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                 0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0xFF404040,
                 0xFFC0C0C0, 0xFF202020}),
      // a red-to-blue ramp with alpha steps
      one_block({0x000000FF, 0x110000EE, 0x220000DD, 0x330000CC, 0x440011BB, 0x550022AA, 0x66003399,
                 0x77004488, 0x88005577, 0x99006666, 0xAA007755, 0xBB008844, 0xCC009933, 0xDD00AA22,
                 0xEE00BB11, 0xFF00CC00}),
      // a narrow range that rounds to equal 5:6:5 endpoints
      one_block({0x10101010, 0x10111111, 0x10121212, 0x10131313, 0x10101010, 0x10111111, 0x10121212,
                 0x10131313, 0x10101010, 0x10111111, 0x10121212, 0x10131313, 0x10101010, 0x10111111,
                 0x10121212, 0x10131313}),
  };
  for (size_t i = 0; i < blocks.size(); ++i)
    for (int type = 1; type <= 3; ++type)
      EXPECT_EQ(compress(blocks[i], 4, 4, type, 1), reference(blocks[i], 4, 4, type))
          << "block " << i << " type " << type;
}

TEST(DxtCompress, RandomPicturesMatchTheRulesOnEveryThreadCount) {
  struct picture {
    int width, height, spread;
    unsigned seed;
  };
  // Fields are width, height, spread, seed. The 8 x 8 picture has two block rows, fewer than four
  // threads, and 44 and 36 rows give 11 and 9 block rows, which do not divide evenly.
  const picture pictures[] = {
      {64, 48, 0, 1}, {64, 48, 6, 2}, {60, 44, 40, 3}, {128, 36, 128, 4}, {1922, 20, 20, 5}, {8, 8, 255, 6},
  };
  for (const picture& p : pictures) {
    const bytes image = random_image(p.width, p.height, p.seed, p.spread);
    for (int type = 1; type <= 3; ++type) {
      const bytes expected = reference(image, p.width, p.height, type);
      for (int threads : {1, 2, 4})
        EXPECT_EQ(compress(image, p.width, p.height, type, threads), expected)
            << p.width << "x" << p.height << " spread " << p.spread << " type " << type << " on " << threads
            << " threads";
    }
  }
}

TEST(DxtCompress, StripesCoverTheRoundedPicture) {
  // 1920 x 1080 on 4 threads: stripes of 268 rows, the last one also takes
  // the 8 rows below 4 x 268.
  const bytes image = random_image(1920, 1080, 9, 30);
  const bytes expected = reference(image, 1920, 1080, 1);
  // 480 x 270 blocks of 8 bytes. The 270 block rows leave a remainder of 2 when split in four, so
  // the last stripe has 276 pixel rows.
  ASSERT_EQ(expected.size(), 1036800u);
  EXPECT_EQ(compress(image, 1920, 1080, 1, 4), expected);
}

TEST(DxtCompress, ThreadCountsAndTypesOutsideTheRange) {
  const bytes image = random_image(16, 16, 11, 50);
  const bytes expected = reference(image, 16, 16, 1);
  struct row {
    int threads;
    int type;
    int result;
  };
  // 16 x 16 pixels make 16 blocks, 128 bytes in type 1. Positive counts other than 1, 2 and 4 are
  // reported but still compress; zero and negative ones are reported and write nothing; a bad type
  // returns 0 without that message.
  const row rows[] = {{3, 1, 128}, {5, 1, 128}, {8, 1, 128}, {0, 1, 0}, {-2, 1, 0}, {1, 0, 0}, {1, 4, 0}};
  for (const row& r : rows) {
    bytes out(256, 0xCD);
    testing::internal::CaptureStderr();
    const int written = dxt_compress_image(image.data(), out.data(), 16, 16, r.type, r.threads);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, r.result) << r.threads << " threads, type " << r.type;
    const bool reported = r.threads != 1 && r.threads != 2 && r.threads != 4;
    EXPECT_EQ(err.find("number of thread should be 1, 2 or 4") != std::string::npos, reported);
    if (r.result == 0) {
      EXPECT_EQ(out, bytes(256, 0xCD)) << "output must stay untouched";
    } else {
      EXPECT_EQ(bytes(out.begin(), out.begin() + r.result), expected);
    }
  }
}
