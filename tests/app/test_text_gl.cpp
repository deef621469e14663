// Text drawn into the framebuffer: where the glyphs land, and that the
// cached path draws what the CPU path draws.
#include <app/tav_glstate.h>
#include <app/tav_text.h>
#include <tests/support/tav_gl_fixture.h>

#include <wx/glcanvas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The limits start out reversed, so the first inked pixel sets all four through min and max. As
// long as none is found right stays -1, which is what empty() tests.
struct ink_box {
  int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;  // inclusive, y up
  bool empty() const { return right < 0; }
};

// One renderer serves the whole suite, so its cached texts and use counts carry over from test to
// test. Tests that count draws therefore use a caption of their own or free the geometry first.
class text_test : public tav_gl_test {
protected:
  static void SetUpTestSuite() {
    tav_gl_test::SetUpTestSuite();
    if (!renderer)
      renderer = std::make_unique<tav_textrenderer>(std::string(TAV_TEST_RESOURCES_DIR) +
                                                    "/skin/font/DejaVuSans-Bold.ttf");
  }
  static void TearDownTestSuite() {
    ASSERT_TRUE(context()->SetCurrent(*canvas()));
    renderer.reset();  // deletes its vertex arrays with the context current
  }

  void SetUp() override {
    tav_gl_test::SetUp();
    ASSERT_TRUE(renderer->font_loaded());
    // GL_MODELVIEW comes last so that it stays the current matrix mode, which the tests rely on.
    for (GLenum mode : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
      glMatrixMode(mode);
      glLoadIdentity();
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The calls above go straight to GL, past the gl_ wrappers and the state they track. The reset
    // therefore comes after them and before the wrappers are used again.
    gl_state_reset();
    set_interface_projection();
    gl_color(ui_text);
    clear();
  }
  void TearDown() override {
    glDisable(GL_BLEND);
    gl_state_reset();
    tav_gl_test::TearDown();
  }

  static void clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  static std::vector<uint8_t> frame_pixels() { return read_pixels(0, 0, width(), height()); }
  // Rows come bottom first with four bytes per pixel, so at a width of 800 the pixel x = 3, y = 2
  // starts at (2 * 800 + 3) * 4 = 6412. Only the red byte is tested, and the threshold of 40
  // ignores the faintest edge pixels.
  static ink_box find_ink(const std::vector<uint8_t>& pixels) {
    ink_box box;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        if (pixels[(static_cast<size_t>(y) * width() + x) * 4] > 40) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.bottom = std::min(box.bottom, y);
          box.top = std::max(box.top, y);
        }
    return box;
  }
  static double unit_px() { return width() / 17.0; }

  static std::unique_ptr<tav_textrenderer> renderer;
};
std::unique_ptr<tav_textrenderer> text_test::renderer;

using GLText = text_test;

TEST_F(GLText, TextInABoxLandsAtTheAlignedOffsets) {
  const std::string caption = "Hxl";
  float bounds[4];
  ASSERT_TRUE(renderer->text_bounds(caption, 13, bounds));
  for (int alignment : {0, 1, 2}) {
    SCOPED_TRACE(alignment);
    clear();
    const float box_w = 260, box_h = 30;
    gl_push_matrix();
    gl_translate(2.0, 3.0, 0);  // the box's lower-left corner
    const auto layout = renderer->gltext_layout_in_box(caption, 13, 0, 0, box_w, box_h, alignment);
    renderer->gltext_draw_in_box(caption, 13, 0, 0, box_w, box_h, alignment);
    gl_pop_matrix();

    const ink_box ink = find_ink(frame_pixels());
    ASSERT_FALSE(ink.empty());
    // The origin of the text is snapped to a whole pixel before dx is added. On a canvas 850 wide
    // a unit is 50 pixels, so x = 2 with dx = 4 puts the pen at 104.
    const double pen_x = std::floor(unit_px() * 2.0) + layout.dx;
    const double baseline = std::floor(unit_px() * 3.0 + layout.dy);  // pixels from the bottom
    EXPECT_NEAR(ink.left, pen_x + bounds[0], 2.0);
    EXPECT_NEAR(ink.right + 1, pen_x + bounds[2], 2.0);
    // Glyph bounds grow downwards and framebuffer rows upwards, hence the subtraction. The 1 is
    // added because the ink limits are inclusive while the bounds name the outer edge.
    EXPECT_NEAR(ink.top + 1, baseline - bounds[1], 2.0);
    EXPECT_NEAR(ink.bottom, baseline - bounds[3], 2.0);
  }
}

TEST_F(GLText, DrawingLeavesMatricesAndTexturingAsItFoundThem) {
  gl_translate(1.5, 2.5, 0.25);
  double before[16], after[16], driver[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, before);
  renderer->gltext_draw_string("state", 13);
  gl_get_matrix(GL_MODELVIEW_MATRIX, after);
  glGetDoublev(GL_MODELVIEW_MATRIX, driver);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(before[i], after[i]);
    // The tracked matrix must come back exactly, but the driver may keep floats, so its copy is
    // compared with a tolerance.
    EXPECT_NEAR(driver[i], after[i], 1e-6);
  }
  glGetDoublev(GL_PROJECTION_MATRIX, driver);
  gl_get_matrix(GL_PROJECTION_MATRIX, after);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(driver[i], after[i], 1e-6);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(GLText, HundredthDrawMovesTheTextToAVertexArray) {
  const std::string text = "cached caption";
  gl_translate(3.0, 4.0, 0);
  renderer->gltext_draw_string(text, 13);
  // Taken after a single draw on purpose: blending the same text again darkens or brightens its
  // soft edges, so a picture of several draws would not match the one drawn after clear() below.
  const std::vector<uint8_t> cpu_image = frame_pixels();
  ASSERT_FALSE(find_ink(cpu_image).empty());

  for (int draw = 2; draw <= 99; ++draw) renderer->gltext_draw_string(text, 13);
  const vao_text* entry = renderer->cached_text(13, text);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->use_count, 99u);
  EXPECT_EQ(entry->vertex_array, 0u);

  // The counter tells the two paths apart: it rises by one for the 100th draw and stays put for
  // the 101st, which uses the vertex array.
  const uint64_t builds = renderer->cpu_builds();
  renderer->gltext_draw_string(text, 13);  // the 100th: built once more, then uploaded
  EXPECT_EQ(renderer->cpu_builds(), builds + 1);
  EXPECT_NE(entry->vertex_array, 0u);
  EXPECT_EQ(entry->length, static_cast<int>(text.size()));

  clear();
  renderer->gltext_draw_string(text, 13);  // the 101st: from the vertex array
  EXPECT_EQ(renderer->cpu_builds(), builds + 1);
  // Draws from the vertex array are no longer counted, so the number stays at 100.
  EXPECT_EQ(entry->use_count, 100u);
  EXPECT_TRUE(frame_pixels() == cpu_image) << "the cached path draws other pixels";
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(GLText, EmptyTextGetsAnEmptyVertexArray) {
  // An empty text goes through the same hundred draws and gets an array of length 0, so it is not
  // rebuilt for ever.
  for (int draw = 0; draw < 100; ++draw) renderer->gltext_draw_printf(13, 0, 0, "%s", "");
  const vao_text* entry = renderer->cached_text(13, "");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->vertex_array, 0u);
  EXPECT_EQ(entry->length, 0);
  renderer->gltext_draw_printf(13, 0, 0, "%s", "");
  EXPECT_TRUE(find_ink(frame_pixels()).empty());
}

TEST_F(GLText, PercentSignDrawnOnce) {
  gl_translate(2.0, 2.0, 0);
  renderer->gltext_draw_string("100%", 13);
  const std::vector<uint8_t> literal = frame_pixels();
  clear();
  // gltext_draw_string puts its text at the offset 0, 4, so the same offset is needed here for
  // equal pixels.
  renderer->gltext_draw_printf(13, 0.0, 4.0, "100%%");
  EXPECT_TRUE(frame_pixels() == literal);
  float bounds[4];
  ASSERT_TRUE(renderer->text_bounds("100%", 13, bounds));
  const ink_box ink = find_ink(literal);
  EXPECT_NEAR(ink.right + 1 - ink.left, bounds[2] - bounds[0], 3.0);
  // Entries are stored under the text as drawn, "100%", and never under the format.
  EXPECT_EQ(renderer->cached_text(13, "100%%"), nullptr);
}

TEST_F(GLText, GeometryCacheEvictsTheLeastRecentlyDrawn) {
  renderer->gltext_free_geometry();
  renderer->set_geometry_capacity(3);
  for (int draw = 0; draw < 100; ++draw) renderer->gltext_draw_string("alpha", 13);
  // The name is copied because the entry holding it is gone by the time it is checked at the end.
  const GLuint alpha_vao = renderer->cached_text(13, "alpha")->vertex_array;
  ASSERT_NE(alpha_vao, 0u);
  EXPECT_TRUE(glIsVertexArray(alpha_vao));
  renderer->gltext_draw_string("beta", 13);
  renderer->gltext_draw_string("gamma", 13);
  // This draw comes from the vertex array and must still refresh the entry's age. The order is now
  // beta, gamma, alpha, so beta goes next, even though delta has another size: the sizes share one
  // limit.
  renderer->gltext_draw_string("alpha", 13);  // most recent again
  renderer->gltext_draw_string("delta", 16);  // evicts beta
  EXPECT_EQ(renderer->geometry_cache_size(), 3u);
  EXPECT_EQ(renderer->cached_text(13, "beta"), nullptr);
  ASSERT_NE(renderer->cached_text(13, "alpha"), nullptr);
  // The first three values push out gamma, alpha and delta in turn, and at the end only 47, 48 and
  // 49 remain.
  for (int value = 0; value < 50; ++value) renderer->gltext_draw_printf(13, 0, 4, "%d", value);
  EXPECT_EQ(renderer->geometry_cache_size(), 3u);
  EXPECT_EQ(renderer->cached_text(13, "alpha"), nullptr);
  EXPECT_FALSE(glIsVertexArray(alpha_vao));  // deleted with its entry
  ASSERT_NE(renderer->cached_text(13, "49"), nullptr);
  // The renderer is shared, so a limit of 3 left behind would evict the entries other tests count
  // on.
  renderer->set_geometry_capacity(tav_textrenderer::default_geometry_capacity);
  renderer->gltext_free_geometry();
  EXPECT_EQ(renderer->geometry_cache_size(), 0u);
}

TEST_F(GLText, AccentedCaptionInABoxUsesTheLatin1Glyph) {
  gl_translate(2.0, 2.0, 0);
  renderer->gltext_draw_in_box("\xC3\xA9", 13, 0, 0, 40, 20, 0);
  const std::vector<uint8_t> boxed = frame_pixels();
  ASSERT_FALSE(find_ink(boxed).empty());
  const auto layout = renderer->gltext_layout_in_box("\xC3\xA9", 13, 0, 0, 40, 20, 0);
  clear();
  // The box converts UTF-8 itself, while the printf call is given the Latin-1 byte directly. Drawn
  // at the offsets the layout reports, both must give the same pixels.
  renderer->gltext_draw_printf(13, layout.dx, layout.dy, "\xE9");
  EXPECT_TRUE(frame_pixels() == boxed);
}

}  // namespace
