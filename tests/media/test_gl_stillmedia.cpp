// Still pictures, text media and preview thumbnails with a real GL context:
// what ends up in the textures.
#include <app/tav_dialog_seam.h>
#include <app/tav_glstate.h>
#include <gtest/gtest.h>
#include <media/tav_cached_pic.h>
#include <media/tav_cachedtext.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_previewable.h>
#include <media/tav_stillkinds.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>
#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/font.h>
#include <wx/intl.h>

#include <chrono>
#include <random>
#include <thread>

#include "media_test_support.h"

// Last: FreeImage defines Windows names that wx would take for a Windows build.
#include "still_test_support.h"

using pool = tav_globalmediacache;

namespace {

// Reads level 0 as four bytes a texel, so format must have four components, as GL_BGRA and GL_RGBA
// do. GL writes the whole level whatever the vector holds, hence width and height must be the
// texture's own size, not that of a picture placed inside it. Texel (x, y) starts at byte (y *
// width + x) * 4.
std::vector<uint8_t> texture_bytes(GLuint texture, int width, int height, GLenum format) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

// Each test gets a fresh pool with the still kinds registered. The kinds go in before the pool is
// made, and the pool goes before the kinds are cleared and before the base fixture ends, so media
// are released while both are still there.
class GLStillMedia : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    media_test::set_frame_clock(1000);
    tav_test::dialogs().clear();
    pool::clear_media_kinds();
    tav_register_still_media_kinds();
    config->set_bool("/media/imagesequences/", "open", false);
    cache = std::make_unique<pool>();
  }
  void TearDown() override {
    cache.reset();
    pool::clear_media_kinds();
    // Some tests lower this limit to force compression; putting 67108864 back keeps it from
    // reaching the tests that run later.
    config->set_int("/media/images/", "image_maxbytes_for_static_texture", 67108864);
    tav_gl_test::TearDown();
  }
  // Asks for the frame texture until the loader's picture is uploaded.
  GLuint shown_texture(tav_cached_pic* picture) {
    // Waiting for the loader is not enough, because the texture is made by get_frame_texture on
    // this thread. Three rounds of asking and ending the frame give the upload time to happen. The
    // result can still be the placeholder, so callers check for it before they use the id.
    picture->wait_loaded();
    int texture = 0;
    for (int frame = 0; frame < 3; ++frame) {
      picture->get_frame_texture(texture, nullptr, 0);
      pool::end_frame();
    }
    return static_cast<GLuint>(texture);
  }

  tav_test::temp_dir dir;
  media_test::config_scope config;
  std::unique_ptr<pool> cache;
};

TEST_F(GLStillMedia, PictureBecomesAKeptRawTextureUploadedOnce) {
  ASSERT_TRUE(media_test::write_still(dir.file("logo.png"), 1000, 750));
  std::string name = dir.file("logo.png");
  tav_media_handle* handle = cache->get_media(name);
  ASSERT_NE(handle, nullptr);
  auto* picture = static_cast<tav_cached_pic*>(handle->get());
  int first = -1;
  picture->get_frame_texture(first, nullptr, 0);
  // The loader may win the race, so the placeholder is expected only if the picture is still
  // unloaded after the call; in that case it was unloaded during the call too.
  if (!picture->loaded()) EXPECT_EQ(static_cast<GLuint>(first), pool::placeholder_texture);
  const GLuint texture = shown_texture(picture);
  ASSERT_NE(texture, pool::placeholder_texture);
  const pool::tex_proxy& proxy = pool::all_textures.at(texture);
  EXPECT_EQ(proxy.lifetime, texture_kept);
  EXPECT_EQ(proxy.compression, texture_uncompressed);
  EXPECT_EQ(proxy.width, 1000);
  EXPECT_EQ(proxy.height, 750);
  EXPECT_FALSE(picture->is_compressed());
  // Picture row 0 is texture row 0; BGR as written.
  const std::vector<uint8_t> bytes = texture_bytes(texture, 1000, 750, GL_BGRA);
  // Two ends of the top row, one texel of the last row and one inside: a flipped, shifted or badly
  // strided upload would miss at least one of them.
  for (const auto& [x, y] : {std::pair{0, 0}, {999, 0}, {512, 749}, {37, 400}}) {
    uint8_t expected[3];
    media_test::still_colour(0, x, y, expected);
    // For (37, 400) the texel starts at byte (400 * 1000 + 37) * 4 = 1600148. The fourth byte,
    // alpha, is not compared.
    const uint8_t* texel = &bytes[(static_cast<size_t>(y) * 1000 + x) * 4];
    EXPECT_EQ(texel[0], expected[0]) << x << "," << y;
    EXPECT_EQ(texel[1], expected[1]) << x << "," << y;
    EXPECT_EQ(texel[2], expected[2]) << x << "," << y;
  }
  // Later frames keep the texture.
  int again = 0;
  picture->get_frame_texture(again, nullptr, 0);
  EXPECT_EQ(static_cast<GLuint>(again), texture);
}

TEST_F(GLStillMedia, LargePictureBecomesDxt5AtMultiplesOfFourAndIsKept) {
  // 402 x 301 is 121002 pixels, above 100000 even at one byte each, so this picture must take the
  // compressed path.
  config->set_int("/media/images/", "image_maxbytes_for_static_texture", 100000);
  ASSERT_TRUE(media_test::write_still(dir.file("big.png"), 402, 301));
  std::string name = dir.file("big.png");
  tav_media_handle* handle = cache->get_media(name);
  ASSERT_NE(handle, nullptr);
  auto* picture = static_cast<tav_cached_pic*>(handle->get());
  const GLuint texture = shown_texture(picture);
  ASSERT_NE(texture, pool::placeholder_texture);
  EXPECT_TRUE(picture->is_compressed());
  // DXT5 stores blocks of 4 x 4 texels, and the size is taken down to whole blocks: 402 becomes
  // 400 and 301 becomes 300.
  EXPECT_EQ(picture->width(), 400);
  EXPECT_EQ(picture->height(), 300);
  const pool::tex_proxy& proxy = pool::all_textures.at(texture);
  EXPECT_EQ(proxy.compression, texture_dxt5);
  EXPECT_EQ(proxy.lifetime, texture_kept);
  // The per-frame pass gives nothing back: the next frames show the same
  // texture, never one the pool handed to somebody else.
  for (int frame = 0; frame < 3; ++frame) {
    pool::end_frame();
    // A request with the same size, compression and format is the one that would receive the
    // picture's texture if the pool counted it as free.
    const GLuint other =
        pool::get_texture(400, 300, texture_per_frame, texture_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    EXPECT_NE(other, texture);
    int shown = 0;
    picture->get_frame_texture(shown, nullptr, 0);
    EXPECT_EQ(static_cast<GLuint>(shown), texture);
  }
  // Decoded, the blocks give the picture back (red channel within DXT error).
  const std::vector<uint8_t> bytes = texture_bytes(texture, 400, 300, GL_BGRA);
  uint8_t expected[3];
  media_test::still_colour(0, 200, 150, expected);
  // Byte 2 of a BGRA texel is red: (150 * 400 + 200) * 4 + 2 = 240802. The tolerance of 12 covers
  // the loss in block compression.
  EXPECT_NEAR(bytes[(150 * 400 + 200) * 4 + 2], expected[2], 12);
}

// A reload keeps the handle but may replace the medium behind it, so the picture is fetched
// through handle->get() again instead of keeping the earlier pointer. The two versions differ in
// size and colour seed, which shows which of them was uploaded.
TEST_F(GLStillMedia, ReloadedPictureShowsThroughTheSameHandle) {
  ASSERT_TRUE(media_test::write_still(dir.file("slide.png"), 32, 16, 1));
  std::string name = dir.file("slide.png");
  tav_media_handle* handle = cache->get_media(name);
  ASSERT_NE(handle, nullptr);
  const GLuint before = shown_texture(static_cast<tav_cached_pic*>(handle->get()));
  ASSERT_NE(before, pool::placeholder_texture);
  ASSERT_TRUE(media_test::write_still(dir.file("slide.png"), 64, 32, 9));
  ASSERT_EQ(cache->reload_media(name), handle);
  const GLuint after = shown_texture(static_cast<tav_cached_pic*>(handle->get()));
  ASSERT_NE(after, pool::placeholder_texture);
  EXPECT_EQ(pool::all_textures.at(after).width, 64);
  // The old picture gives its texture back when it goes, on the main thread
  // once the loader that finished it has let go of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline only ends the wait; the check after the loop is what fails if the texture never
  // comes back. end_frame has to run in each round, since the return happens on this thread.
  while (pool::free_textures.count(before) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pool::end_frame();
  }
  EXPECT_EQ(pool::free_textures.count(before), 1u);
  const std::vector<uint8_t> bytes = texture_bytes(after, 64, 32, GL_BGRA);
  uint8_t expected[3];
  media_test::still_colour(9, 3, 2, expected);
  // Texel (3, 2) of a 64 wide picture: (2 * 64 + 3) * 4 + 2 = 526, its red byte. The match is
  // exact because this small picture stays uncompressed.
  EXPECT_EQ(bytes[(2 * 64 + 3) * 4 + 2], expected[2]);
}

TEST_F(GLStillMedia, InternalPicturesAreNeverCompressed) {
  config->set_int("/media/images/", "image_maxbytes_for_static_texture", 1000);
  ASSERT_TRUE(media_test::write_still(dir.file("skin.png"), 101, 50));
  std::string name = dir.file("skin.png");
  // The second argument marks the picture as internal. At 101 x 50 it has 5050 pixels, well over
  // the limit of 1000 bytes, so only that mark keeps it uncompressed. The width staying 101 also
  // shows that it was not cut to a multiple of four.
  tav_media_handle* handle = cache->get_media(name, true);
  ASSERT_NE(handle, nullptr);
  auto* picture = static_cast<tav_cached_pic*>(handle->get());
  shown_texture(picture);
  EXPECT_FALSE(picture->is_compressed());
  EXPECT_EQ(picture->width(), 101);
}

// ---- text media ---------------------------------------------------------

class GLTextMedia : public GLStillMedia {
protected:
  void SetUp() override {
    GLStillMedia::SetUp();
    // With a background alpha of 0, alpha alone separates glyph pixels from the background, which
    // the counting below relies on.
    config->set_int("/media/text/", "text_bg_alpha", 0);
  }
  void TearDown() override {
    // The text settings are put back before the base teardown, whichever test changed them, so
    // that no later test draws with a clear background or an odd font.
    config->set_int("/media/text/", "text_bg_alpha", 255);
    config->set_string("/media/text/", "font_string", "");
    GLStillMedia::TearDown();
  }
};

TEST_F(GLTextMedia, NewTextDrawsOpaqueGlyphsOnTransparentBackground) {
  // The answer must be queued before get_media, because asking for the translated "New Text" name
  // opens the text dialog. get_media then rewrites the name passed in to the text that was
  // entered.
  tav_test::dialogs().push(wxID_OK, "H;H");
  std::string name = wxGetTranslation("New Text").ToStdString();
  tav_media_handle* handle = cache->get_media(name);
  ASSERT_NE(handle, nullptr);
  auto* text = static_cast<tav_cachedtext*>(handle->get());
  EXPECT_EQ(text->get_kind(), media_kind_text);
  EXPECT_EQ(text->get_name(), "H\nH");  // ";" breaks the line
  EXPECT_EQ(name, "H\nH");              // the registry key is the text as stored
  EXPECT_EQ(text->source_file.full_name(), "(tav_text)H\nH0");
  EXPECT_EQ(cache->all_names, std::vector<std::string>{"H\nH"});
  EXPECT_TRUE(cache->picture_names.empty());

  int opaque = 0, clear = 0, other = 0;
  // Sorts the pixels by alpha. Opaque ones must be pure white, and the count of partly transparent
  // ones must end at zero, so glyph edges are hard and not smoothed.
  for (size_t i = 0; i < text->pixels().size(); i += 4) {
    const uint8_t* p = &text->pixels()[i];
    if (p[3] == 255) {
      EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255);
      ++opaque;
    } else if (p[3] == 0) {
      ++clear;
    } else {
      ++other;
    }
  }
  EXPECT_GT(opaque, 4);
  EXPECT_GT(clear, opaque);
  EXPECT_EQ(other, 0);
  // Two lines: the picture is taller than wide for two short lines of "H".
  EXPECT_GT(text->image_height(), text->image_width() / 2);

  int texture = 0;
  text->get_frame_texture(texture, nullptr, 0);
  // Text has no texture of its own here: it is drawn into one shared texture at placed_x,
  // placed_y. The comparison therefore uses the texture's width as row length and adds the
  // placement. With placed_y 20, text row 0 is found in texture row 20.
  ASSERT_EQ(static_cast<GLuint>(texture), tav_cachedtext::shared_texture());
  const pool::tex_proxy& proxy = pool::all_textures.at(static_cast<GLuint>(texture));
  const std::vector<uint8_t> bytes = texture_bytes(texture, proxy.width, proxy.height, GL_RGBA);
  int texture_opaque = 0;
  for (int y = 0; y < text->image_height(); ++y)
    for (int x = 0; x < text->image_width(); ++x) {
      const uint8_t* t =
          &bytes[(static_cast<size_t>(y + text->placed_y()) * proxy.width + x + text->placed_x()) * 4];
      const uint8_t* p = &text->pixels()[(static_cast<size_t>(y) * text->image_width() + x) * 4];
      // An assertion rather than an expectation, so a misplaced text stops at its first wrong
      // pixel instead of reporting thousands.
      ASSERT_EQ(t[3], p[3]) << x << "," << y;
      texture_opaque += t[3] == 255;
    }
  EXPECT_EQ(texture_opaque, opaque);
  EXPECT_EQ(text->placed_y(), 20);  // the default vertical anchor
}

// Cancelling must leave no half-made entry behind: the caller gets null and the pool still counts
// no media.
TEST_F(GLTextMedia, CancelledNewTextRegistersNothing) {
  tav_test::dialogs().push(wxID_CANCEL);
  std::string name = wxGetTranslation("New Text").ToStdString();
  EXPECT_EQ(cache->get_media(name), nullptr);
  EXPECT_EQ(cache->media_count(), 0u);
}

TEST_F(GLTextMedia, CommandsXmlAndAnUnusableFontDescription) {
  // Built directly, without the pool, so commands and XML are tested on the object alone.
  tav_cachedtext text;
  text.open("greeting");
  // An empty command counts as handled, an unknown one does not.
  EXPECT_TRUE(text.handle_command({}, ""));
  EXPECT_FALSE(text.handle_command({"color", "x"}, ""));
  EXPECT_TRUE(text.handle_command({"settext", "Hello"}, ""));
  EXPECT_EQ(text.get_name(), "Hello");
  // Given with a "/sub" prefix, the command still works with a number in front of its name.
  EXPECT_TRUE(text.handle_command({"7", "settext", "Bye"}, "/sub"));
  EXPECT_EQ(text.get_name(), "Bye");
  text.set_text("");
  // Empty text is stored as a single space, so the name never becomes empty this way.
  EXPECT_EQ(text.get_name(), " ");

  TiXmlElement clip("Clip");
  text.set_text("saved");
  text.write_xml(&clip);
  tav_cachedtext restored;
  restored.read_xml(&clip);
  EXPECT_EQ(restored.get_name(), "saved");

  // A font description that cannot be parsed must still lead to a usable font with a positive
  // size, and text set afterwards must be drawn with a real width.
  config->set_string("/media/text/", "font_string", "%%% not a font ;;; -12");
  const wxFont font = tav_cachedtext::get_font();
  EXPECT_TRUE(font.IsOk());
  EXPECT_GT(font.GetPointSize(), 0);
  text.set_text("still drawn");
  EXPECT_GT(text.image_width(), 10);
}

// Pure arithmetic, so no GL fixture. For x, 2 aligns right (1024 - 100 = 924), 1 centres ((1024 -
// 100) / 2 = 462) and 0 takes the given offset. For y, 0 measures up from the bottom (768 - 40 -
// 20 = 708) and 1 down from the top. Any other value tried returns the last argument.
TEST(TextPlacement, AlignmentAndAnchors) {
  EXPECT_EQ(tav_cachedtext::place_x(2, 0, 1024, 100, 7), 924);
  EXPECT_EQ(tav_cachedtext::place_x(1, 0, 1024, 100, 7), 462);
  EXPECT_EQ(tav_cachedtext::place_x(0, 15, 1024, 100, 7), 15);
  EXPECT_EQ(tav_cachedtext::place_x(9, 15, 1024, 100, 7), 7);
  // Centring text wider than the picture gives a negative start: (1024 - 1500) / 2 = -238.
  EXPECT_EQ(tav_cachedtext::place_x(1, 0, 1024, 1500, 7), -238);  // its left columns are cut
  EXPECT_EQ(tav_cachedtext::place_y(0, 20, 768, 40, 3), 708);
  EXPECT_EQ(tav_cachedtext::place_y(1, 20, 768, 40, 3), 20);
  EXPECT_EQ(tav_cachedtext::place_y(5, 20, 768, 40, 3), 3);
}

// ---- preview thumbnails ----------------------------------------------------

struct test_preview : tav_previewable {
  GLuint source = 0;
  int size = 128;
  void render_preview() override { draw_to_preview(source, size, size); }
};

// Copies each packet, so the replies can be parsed after send_preview has returned.
struct reply_catcher : tav_osc_reply_sink {
  std::vector<std::vector<char>> packets;
  void send_reply(const char* packet, size_t size) override { packets.emplace_back(packet, packet + size); }
};

// The fixed seed gives the same noise in every run, and noise is about the worst input for JPEG.
// The texture is asked for as kept because it has to survive the end_frame calls between two
// renderings.
GLuint noise_texture(int size) {
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  std::mt19937 rng(3);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng());
  const GLuint texture = pool::get_texture(size, size, texture_kept, texture_uncompressed, GL_RGBA);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

TEST_F(GLStillMedia, PreviewKeepsItsTextureAndRepliesWithinTheJpegLimit) {
  test_preview preview;
  // Before anything has been drawn, the preview shows the placeholder.
  EXPECT_EQ(preview.get_preview_texture(), pool::placeholder_texture);
  preview.source = noise_texture(256);
  preview.render_preview();
  const GLuint first = preview.get_preview_texture();
  ASSERT_NE(first, pool::placeholder_texture);
  EXPECT_EQ(pool::all_textures.at(first).width, 128);
  EXPECT_EQ(pool::all_textures.at(first).lifetime, texture_kept);
  pool::end_frame();
  preview.render_preview();
  // At an unchanged size the second rendering draws into the same texture, even with a frame end
  // in between.
  EXPECT_EQ(preview.get_preview_texture(), first);
  // The placeholder leaves the preview alone.
  preview.draw_to_preview(pool::placeholder_texture, 64, 64);
  // The call asked for 64 x 64, so a width still at 128 shows that it was ignored.
  EXPECT_EQ(preview.preview_width(), 128);

  // Noise does not fit good quality into 4096 bytes: the ladder steps down.
  uint8_t* jpeg = nullptr;
  size_t bytes = 0;
  ASSERT_TRUE(preview.encode_preview(jpeg, bytes, 1.0, 1.0));
  EXPECT_LE(bytes, 4096u);
  ASSERT_GT(bytes, 2u);
  // 0xFF 0xD8 is the marker that begins every JPEG stream.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  reply_catcher catcher;
  set_osc_reply_sink(&catcher);
  preview.send_preview("/tav/layer/1", "", 1.0, 1.0);
  // 3000 bytes of prefix come on top of a picture of up to 4096 bytes, so the reply buffer must
  // grow with the prefix.
  const std::string long_prefix(3000, 'p');
  preview.send_preview("/tav/layer/1", long_prefix, 0.5, 1.0);
  // The sink is a global pointer to a local object, so it is taken out before any assertion can
  // leave the test.
  set_osc_reply_sink(nullptr);
  ASSERT_EQ(catcher.packets.size(), 2u);
  // A reply without a prefix has three arguments; a prefix adds a fourth.
  const size_t counts[] = {3, 4};
  for (size_t i = 0; i < 2; ++i) {
    // oscpack reads in place and copies nothing, so the caught packets must outlive these objects.
    // The message is the first element of a bundle.
    osc::ReceivedPacket packet(catcher.packets[i].data(),
                               static_cast<osc::osc_bundle_element_size_t>(catcher.packets[i].size()));
    osc::ReceivedBundle bundle(packet);
    osc::ReceivedMessage message(*bundle.ElementsBegin());
    EXPECT_STREQ(message.AddressPattern(), "/tav/reply");
    EXPECT_EQ(message.ArgumentCount(), counts[i]);
  }

  // Another size gives the old texture back and makes a new one.
  preview.size = 64;
  preview.render_preview();
  EXPECT_EQ(pool::all_textures.at(preview.get_preview_texture()).width, 64);
}

TEST_F(GLStillMedia, PreviewLeavesTheMatrixModeAndStacksAsTheCallerHadThem) {
  // Asked for from inside a drawing that has selected the texture matrix.
  test_preview preview;
  preview.source = noise_texture(64);
  preview.size = 64;
  // The pushes go to the modelview stack first and then to the texture stack, which leaves the
  // texture matrix selected when the preview is rendered.
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_matrix_mode_texture();
  gl_push_matrix();
  GLint depth_before[2] = {0, 0};
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before[0]);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &depth_before[1]);
  preview.render_preview();
  GLint driver_mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &driver_mode);
  EXPECT_EQ(static_cast<GLenum>(driver_mode), static_cast<GLenum>(GL_TEXTURE));
  // The mode is compared in the driver and in the program's own record of it. If the two parted, a
  // later mode change could act on the wrong stack.
  EXPECT_EQ(gl_state().matrix_mode, static_cast<GLenum>(GL_TEXTURE));
  GLint depth_after[2] = {0, 0};
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after[0]);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &depth_after[1]);
  EXPECT_EQ(depth_after[0], depth_before[0]);
  EXPECT_EQ(depth_after[1], depth_before[1]);
  // The caller's pops land where its pushes went (an underflow fails the
  // test through the fixture's error reporting).
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
  // It drew in white: the caller's colour, asked for again, reaches the
  // driver.
  gl_color(ui_palette[ui_red]);
  preview.render_preview();
  gl_color(ui_palette[ui_red]);
  float colour[4] = {0, 0, 0, 0};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  // White would read 1.0 in green, so this channel shows whether the caller's colour replaced it.
  EXPECT_FLOAT_EQ(colour[1], ui_palette[ui_red][1]);
}

// reply_capacity must be enough for whatever build_reply writes. With the 5000 byte prefix and the
// 4000 byte picture, the packet has to exceed 9000 bytes and still fit.
TEST(PreviewReply, BufferHoldsPrefixAddressAndPicture) {
  const std::vector<uint8_t> jpeg(4000, 7);
  for (const std::string& prefix : {std::string(), std::string(5000, 'x')}) {
    const std::string address = "/tav/track/" + std::string(300, 'a');
    const size_t capacity = tav_previewable::reply_capacity(prefix, address, jpeg.size());
    std::vector<char> buffer(capacity);
    const size_t size =
        tav_previewable::build_reply(buffer.data(), capacity, prefix, address, jpeg.data(), jpeg.size());
    EXPECT_GT(size, jpeg.size() + prefix.size());
    EXPECT_LE(size, capacity);
  }
}

}  // namespace
