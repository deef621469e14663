// The texture pool and pooled media uploads, with a real GL context.
#include "media_test_support.h"

#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <platform/tav_dxtn.h>

#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

using media_test::pattern_movie;
using pool = tav_globalmediacache;

namespace {

// Compressed sizes count whole 4x4 blocks of 8 bytes for DXT1 and 16 for DXT5, with both sides
// rounded up. 102x66 becomes 26 by 17 blocks, 442 * 8 = 3536 bytes, and a single pixel still costs
// one block. An uncompressed format gives 0.
TEST(TexturePoolSizes, CompressedTextureSizes) {
  const struct {
    int w, h;
    GLenum format;
    int64_t bytes;
  } rows[] = {
      {1, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
      {1, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
      {1920, 1080, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1036800},
      {1920, 1080, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 2073600},
      {102, 66, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 104 * 68 / 2},
      {100, 64, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3200},
      {16, 16, GL_RGBA, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(compressed_texture_size(r.w, r.h, r.format), r.bytes) << r.w << "x" << r.h;
  // 4x2 is 8 pixels: 24 bytes as RGB and 32 as BGRA. Half a block high, it still takes one full
  // block when compressed, and GL_LUMINANCE is a format that counts as 0.
  pool::tex_proxy proxy;
  proxy.width = 4;
  proxy.height = 2;
  const struct {
    int compression;
    GLenum format;
    int64_t bytes;
  } proxies[] = {
      {texture_uncompressed, GL_RGB, 24},
      {texture_uncompressed, GL_BGRA, 32},
      {texture_uncompressed, GL_LUMINANCE, 0},
      {texture_dxt1, 0, 8},
      {texture_dxt5, 0, 16},
  };
  for (const auto& p : proxies) {
    proxy.compression = p.compression;
    proxy.pixel_format = p.format;
    EXPECT_EQ(proxy.byte_size(), p.bytes);
  }
}

class GLTexturePool : public tav_gl_test {
protected:
  // The base class comes first because creating the pool's textures needs its GL context.
  void SetUp() override {
    tav_gl_test::SetUp();
    media_test::set_frame_clock(1000);
    pool::init_texture_pool();
  }
  // The reverse order of SetUp: the pool deletes its textures before the base class is torn down.
  void TearDown() override {
    pool::delete_all_textures();
    tav_gl_test::TearDown();
  }
  media_test::config_scope config;
};

// A per-frame texture stays taken until sort_textures ends the frame, which is why two equal
// requests in one frame get different ids. Afterwards both are free, and the lower id is handed
// out first.
TEST_F(GLTexturePool, PerFrameTexturesComeBackLowestFirst) {
  const GLuint a = pool::get_texture(64, 32, texture_per_frame, texture_uncompressed, GL_RGBA);
  const GLuint b = pool::get_texture(64, 32, texture_per_frame, texture_uncompressed, GL_RGBA);
  ASSERT_NE(a, b);
  pool::sort_textures(texture_per_frame);  // end of frame
  EXPECT_EQ(pool::get_texture(64, 32, texture_per_frame, texture_uncompressed, GL_RGBA), std::min(a, b));
  EXPECT_EQ(pool::get_texture(64, 32, texture_per_frame, texture_uncompressed, GL_RGBA), std::max(a, b));
  EXPECT_NE(pool::get_texture(64, 32, texture_per_frame, texture_dxt1, GL_RGBA), a) << "exact match only";
}

TEST_F(GLTexturePool, KeptTexturesLiveUntilReleasedAndPurged) {
  const int64_t before = pool::texture_bytes;
  GLuint kept = pool::get_texture(16, 16, texture_kept, texture_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  // 16x16 is 4 by 4 blocks, 16 * 16 bytes = 256 for DXT5.
  EXPECT_EQ(pool::texture_bytes - before, 256);
  pool::sort_textures(texture_per_frame);
  pool::purge_free_textures();
  EXPECT_TRUE(glIsTexture(kept));
  // release_texture zeroes the variable passed to it, so the id is saved for looking up the record
  // afterwards.
  const GLuint id = kept;
  pool::release_texture(kept);
  EXPECT_EQ(kept, 0u);
  // Releasing only marks the record; the GL texture and its share of texture_bytes last until the
  // purge.
  EXPECT_EQ(pool::all_textures.at(id).lifetime, texture_released);
  GLuint again = id;
  pool::release_texture(again);  // twice: only the id is zeroed
  EXPECT_EQ(again, 0u);
  pool::purge_free_textures();
  EXPECT_FALSE(glIsTexture(id));
  EXPECT_EQ(pool::texture_bytes, before);

  // Works on a copy, since the release zeroes its argument. The caller's id is cleared, but the
  // shared placeholder stays in use for everyone else.
  GLuint placeholder = pool::placeholder_texture;
  pool::release_texture(placeholder);
  EXPECT_EQ(placeholder, 0u);
  EXPECT_EQ(pool::used_textures.count(pool::placeholder_texture), 1u);
  // An id unknown to the pool is left as it is, not even zeroed, so whoever generated it still has
  // to delete it.
  GLuint foreign = 0;
  glGenTextures(1, &foreign);
  GLuint copy = foreign;
  pool::release_texture(copy);
  EXPECT_EQ(copy, foreign) << "a texture the pool did not make";
  EXPECT_FALSE(pool::texture_has_format(foreign, GL_RGBA));
  glDeleteTextures(1, &foreign);
}

TEST_F(GLTexturePool, PlaceholdersAreOneBlackAndOneTransparentPixel) {
  struct {
    GLuint texture;
    GLenum format;
    uint8_t alpha;
  } rows[] = {{pool::placeholder_texture, GL_RGB, 255}, {pool::placeholder_texture_rgba, GL_RGBA, 0}};
  for (const auto& r : rows) {
    ASSERT_NE(r.texture, 0u);
    EXPECT_TRUE(pool::texture_has_format(r.texture, r.format));
    EXPECT_EQ(pool::all_textures.at(r.texture).lifetime, texture_kept);
    int w = 0, h = 0;
    pool::get_texture_size(GL_TEXTURE_2D, r.texture, w, h);
    EXPECT_EQ(w * h, 1);
    // Filled with 9 so that a read that writes nothing fails the checks. The GL_RGB texture has no
    // alpha of its own, and GL reads that back as 255.
    uint8_t pixel[4] = {9, 9, 9, 9};
    glBindTexture(GL_TEXTURE_2D, r.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0);
    EXPECT_EQ(pixel[3], r.alpha);
  }
  // A per-frame pass and a purge leave both alone.
  pool::sort_textures(texture_per_frame);
  pool::purge_free_textures();
  EXPECT_TRUE(glIsTexture(pool::placeholder_texture));
  EXPECT_TRUE(glIsTexture(pool::placeholder_texture_rgba));
}

class GLPooledMedia : public GLTexturePool {
protected:
  // Stands in for a clip. The movie keeps its per-user state, such as the kept texture, under this
  // object's address.
  struct user : tav_media_user {
    void reset_controls() override {}
  } clip;
  tav_test::temp_dir dir;

  // Reads level 0 at four bytes per pixel, so the format passed must have four channels. Leaves
  // the texture bound and the pack alignment at 1.
  std::vector<uint8_t> read_texture(GLuint texture, GLenum format) {
    int w = 0, h = 0;
    pool::get_texture_size(GL_TEXTURE_2D, texture, w, h);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
};

TEST_F(GLPooledMedia, UploadsRawBgraFramesTopRowFirst) {
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("raw.mov"), 20, 12, 2));
  movie.request_frame(1, 0);
  // The argument works both ways: it goes in as a frame number and comes back as a texture id. It
  // therefore has to be set again before every call.
  int frame = 1;
  movie.get_frame_texture(frame, &clip, 0);
  const GLuint texture = static_cast<GLuint>(frame);
  ASSERT_NE(texture, 0u);
  // Reading back as BGRA keeps the channel order of the source, so the whole frame can be compared
  // byte for byte.
  EXPECT_EQ(read_texture(texture, GL_BGRA), media_test::pattern_frame(1, 20, 12));
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The first draw for a user fills its kept texture. Drawing again with the frame clock unchanged
// takes a per-frame texture, so the one already handed out is not overwritten.
TEST_F(GLPooledMedia, KeptThenPerFrameTexturesAndFormatChange) {
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("k.mov"), 8, 8, 2));
  movie.request_frame(0, 0);
  int frame = 0;
  movie.get_frame_texture(frame, &clip, 0);
  const GLuint kept = movie.users().at(&clip).kept_texture;
  EXPECT_EQ(static_cast<GLuint>(frame), kept);
  EXPECT_EQ(pool::all_textures.at(kept).lifetime, texture_kept);
  frame = 0;
  movie.get_frame_texture(frame, &clip, 0);
  EXPECT_NE(static_cast<GLuint>(frame), kept);
  EXPECT_EQ(pool::all_textures.at(static_cast<GLuint>(frame)).lifetime, texture_per_frame);
  EXPECT_EQ(movie.users().at(&clip).kept_texture, kept) << "kept texture stays";

  // A frame that is not loaded: the kept texture, nothing uploaded.
  frame = 1;
  movie.get_frame_texture(frame, &clip, 0);
  EXPECT_EQ(static_cast<GLuint>(frame), kept);

  // The record turns into a DXT1 frame: a new kept texture, the old one back.
  std::vector<uint8_t> dxt(static_cast<size_t>(movie.compressed_frame_bytes()), 0);
  // The buffer has room for the largest packed result; pack_record returns the length really used,
  // and only that much is attached.
  std::vector<uint8_t> packed(static_cast<size_t>(tav_framecache::packed_capacity(dxt.size())));
  const int64_t length = tav_framecache::pack_record(dxt.data(), static_cast<int64_t>(dxt.size()),
                                                     packed.data(), static_cast<int64_t>(packed.size()));
  movie.get_frame(0)->attach(packed.data(), length, 0x83F0);
  frame = 0;
  movie.get_frame_texture(frame, &clip, 0);
  // A kept texture can be reused only while its format fits. The replaced one goes back to the
  // pool's free list instead of being deleted.
  EXPECT_NE(movie.users().at(&clip).kept_texture, kept);
  EXPECT_EQ(pool::free_textures.count(kept), 1u);
  // packed is declared after movie and so destroyed before it; the record is cleared while those
  // bytes still exist.
  movie.get_frame(0)->clear();

  // Deactivating the user gives up its kept texture, which leaves 0 in its entry.
  movie.set_active_user(false, &clip);
  EXPECT_EQ(movie.users().at(&clip).kept_texture, 0u);
}

TEST_F(GLPooledMedia, UploadsDxtFramesInWholeBlocks) {
  // Upper half red, lower half blue, left column strip green, as RGBA, and
  // compressed whole as the compression thread does: 26 blocks a row, of
  // which the upload keeps the first 25 of the first 16 rows.
  std::vector<uint8_t> rgba(102 * 66 * 4);
  // The edges at x = 8 and y = 32 fall on block borders, so each 4x4 block holds a single colour
  // and compression does not blend neighbours. The strip ends up yellow above and cyan below.
  for (int y = 0; y < 66; ++y)
    for (int x = 0; x < 102; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * 102 + x) * 4];
      p[0] = y < 32 ? 255 : 0;
      p[1] = x < 8 ? 255 : 0;
      p[2] = y < 32 ? 0 : 255;
      p[3] = x < 8 ? 128 : 255;
    }
  // The upload covers 25 * 16 = 400 blocks, which makes 3200 or 6400 bytes, while the stored frame
  // has 26 * 17 = 442 blocks.
  const struct {
    bool alpha;
    unsigned format;
    int64_t upload_bytes;
    size_t block_bytes;
  } rows[] = {{false, tav_dxtn::rgb_dxt1, 3200, 8}, {true, tav_dxtn::rgba_dxt5, 6400, 16}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.alpha ? "DXT5" : "DXT1");
    pattern_movie movie;
    ASSERT_TRUE(movie.setup(dir.file(r.alpha ? "dxt5.mov" : "dxt1.mov"), 102, 66, 1, r.alpha));
    ASSERT_EQ(movie.compressed_upload_size(), r.upload_bytes);
    std::vector<uint8_t> dxt(static_cast<size_t>(movie.compressed_frame_bytes()), 0);
    ASSERT_EQ(dxt.size(), 26u * 17u * r.block_bytes);
    ASSERT_TRUE(tav_dxtn::compress(4, 102, 66, rgba.data(), r.format, dxt.data()));
    std::vector<uint8_t> packed(static_cast<size_t>(tav_framecache::packed_capacity(dxt.size())));
    const int64_t length = tav_framecache::pack_record(dxt.data(), static_cast<int64_t>(dxt.size()),
                                                       packed.data(), static_cast<int64_t>(packed.size()));
    movie.get_frame(0)->attach(packed.data(), length, r.format);
    int frame = 0;
    movie.get_frame_texture(frame, &clip, 0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> texels = read_texture(static_cast<GLuint>(frame), GL_RGBA);
    // Steps 102 texels per row, so it relies on the texture having the movie's full width and not
    // the 100 that the blocks cover.
    auto at = [&](int x, int y) {
      const uint8_t* p = &texels[(static_cast<size_t>(y) * 102 + x) * 4];
      return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(50, 5), (std::vector<int>{255, 0, 0})) << "first rows are red";
    EXPECT_EQ(at(50, 60), (std::vector<int>{0, 0, 255})) << "later rows are blue";
    EXPECT_EQ(at(2, 5), (std::vector<int>{255, 255, 0})) << "left strip has green";
    // Catches a wrong row pitch. y = 60 is block row 15; reading the source 25 blocks a row
    // instead of 26 would shift the strip 15 blocks, or 60 pixels, to the right, and this texel
    // would be blue.
    EXPECT_EQ(at(2, 60), (std::vector<int>{0, 255, 255})) << "the strip stays at the left in every block row";
    // x = 97 lies in block 24, the last column uploaded.
    EXPECT_EQ(at(97, 60), (std::vector<int>{0, 0, 255})) << "nothing of the strip at the right";
    if (r.alpha) {
      // DXT5 alpha is lossy, hence the tolerance of 2.
      EXPECT_NEAR(texels[(60 * 102 + 2) * 4 + 3], 128, 2) << "alpha of the strip";
    }
    movie.get_frame(0)->clear();
  }
}

}  // namespace
