// The text renderer without a GL context: font loading, baking, the
// character conversion and the box layout. Nothing here may touch OpenGL,
// which is the point of several of these tests.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_text.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string test_font() { return std::string(TAV_TEST_RESOURCES_DIR) + "/skin/font/DejaVuSans-Bold.ttf"; }

TEST(TextRenderer, DefaultFontComesFromTheResources) {
  tav_test::scoped_env resources("TAVOSCOPE_RESOURCES", TAV_TEST_RESOURCES_DIR);
  reset_resource_path_cache();
  tav_textrenderer renderer;
  // The constructor has looked up the font by now. Dropping the cached path again keeps later
  // tests from inheriting this test's directory.
  reset_resource_path_cache();
  EXPECT_TRUE(renderer.font_loaded());
  for (unsigned size : {13u, 16u, 20u}) EXPECT_TRUE(renderer.has_glyphs(size)) << size;
  // 14 lies between two baked sizes, so this shows that a size is matched exactly and not rounded
  // to the nearest one.
  EXPECT_FALSE(renderer.has_glyphs(14));
}

TEST(TextRenderer, ConstructionAndHeadlessUseMakeNoGLObjects) {
  tav_textrenderer renderer(test_font());
  // GL entry points are unresolved in this process: any GL call would crash.
  for (unsigned size : tav_textrenderer::baked_sizes) EXPECT_EQ(renderer.atlas_texture(size), 0u);
  EXPECT_EQ(renderer.geometry_cache_size(), 0u);
  // Freeing an empty cache must not reach GL either.
  renderer.gltext_free_geometry();
}

TEST(TextRenderer, MissingFontIsReportedAndDrawsNothing) {
  tav_test::temp_dir dir;
  tav_textrenderer renderer(dir.file("no-such-font.ttf"));
  EXPECT_FALSE(renderer.font_loaded());
  EXPECT_FALSE(renderer.has_glyphs(13));
  // Baking on request needs the font data too, so it fails and does not fall back to another size.
  EXPECT_FALSE(renderer.gltext_bake_size(13));
  // Without glyphs the draw calls return before any GL work.
  renderer.gltext_draw_string("caption", 13);
  renderer.gltext_draw_in_box("caption", 13, 0, 0, 100, 20, 1);
  EXPECT_EQ(renderer.geometry_cache_size(), 0u);
}

TEST(TextRenderer, DamagedFontFilesAreRejectedWithoutReadingPastThem) {
  const std::string font = tav_test::read_file(test_font());
  // Makes sure the real font was read. With an empty string the edit of byte 4 below would be out
  // of range and the cut variants would prove nothing.
  ASSERT_GT(font.size(), 100000u);
  std::string many_tables = font.substr(0, 12);
  // Bytes 4 and 5 of the header hold the table count, high byte first, so this claims at least
  // 0x7F00 or 32512 entries of 16 bytes each, in a string of 12 bytes.
  many_tables[4] = '\x7F';  // a directory far longer than the file
  // Each entry fails at a different depth. "directory only" keeps the 12 byte header and four 16
  // byte entries, so what is left of the directory reads well but the tables it points to are
  // gone.
  const std::pair<const char*, std::string> cases[] = {
      {"text", "this is not a font"},
      {"empty", ""},
      {"cut short", font.substr(0, font.size() / 2)},
      {"directory only", font.substr(0, 12 + 16 * 4)},
      {"huge directory", many_tables},
  };
  tav_test::temp_dir dir;
  for (const auto& [name, contents] : cases) {
    tav_test::write_file(dir.file("bad.ttf"), contents);
    tav_textrenderer renderer(dir.file("bad.ttf"));
    EXPECT_FALSE(renderer.font_loaded()) << name;
  }
}

TEST(TextRenderer, GlyphTablesScaleWithSize) {
  tav_textrenderer renderer(test_font());
  const float small = renderer.glyph_advance("Hello", 13);
  const float large = renderer.glyph_advance("Hello", 20);
  EXPECT_GT(small, 20.0f);
  // 20 / 13 is about 1.54; asking for 1.4 leaves room for advances rounded to whole pixels.
  EXPECT_GT(large, small * 1.4f);
  float bounds[4];
  ASSERT_TRUE(renderer.text_bounds("H", 13, bounds));
  // A capital stands on the baseline (y grows downwards).
  EXPECT_LT(bounds[1], -7.0f);
  EXPECT_NEAR(bounds[3], 0.0f, 1.0f);
  // A space moves the pen but has no ink, so there is no box to report.
  EXPECT_FALSE(renderer.text_bounds(" ", 13, bounds));
  // Latin-1 letters above 127 were baked too.
  EXPECT_TRUE(renderer.text_bounds("\xE9", 13, bounds));
}

TEST(TextRenderer, EscapePercentDoublesEverySign) {
  const std::pair<std::string, std::string> cases[] = {
      {"100%", "100%%"}, {"%%", "%%%%"}, {"", ""}, {"a%b%c", "a%%b%%c"}, {"plain", "plain"}};
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    // Works in place and does not notice signs that are already doubled: "%%" becomes "%%%%". A
    // text must therefore pass through it only once.
    tav_textrenderer::gltext_escape_percent(text);
    EXPECT_EQ(text, expected) << input;
  }
}

TEST(TextRenderer, Utf8BecomesLatin1) {
  // C3 A9 decodes to 3 * 64 + 41 = 233, the byte E9. A valid character above FF becomes a single
  // question mark whatever its length, while bytes that are not valid UTF-8 pass through
  // unchanged, so text already in Latin-1 survives. Two literals are split because C and 5 are hex
  // digits and would otherwise be read as part of the escape before them.
  const std::pair<std::string, std::string> cases[] = {
      {"Caf\xC3\xA9", "Caf\xE9"},  // U+00E9
      {"\xC2\xB0"
       "C",
       "\xB0"
       "C"},  // degree sign
      {"\xE2\x82\xAC"
       "5",
       "?5"},                            // euro sign is beyond Latin-1
      {"\xF0\x9F\x8E\xA5", "?"},         // four-byte sequence
      {"Caf\xE9", "Caf\xE9"},            // already Latin-1: kept
      {"\xC3", "\xC3"},                  // cut sequence: kept as a byte
      {"\xC0\xAF", "\xC0\xAF"},          // overlong form: not decoded
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // surrogate: not decoded
      {"ascii 100%", "ascii 100%"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(tav_textrenderer::utf8_to_latin1(input), expected) << input;
}

class TextBoxLayout : public ::testing::Test {
protected:
  // Built anew for each test, so no test starts with measurements cached by another.
  tav_textrenderer renderer{test_font()};
};

TEST_F(TextBoxLayout, AlignmentOffsetsFollowTheMeasuredWidth) {
  const auto probe = renderer.gltext_layout_in_box("Level", 13, 0, 0, 1000, 20, 0);
  ASSERT_GT(probe.width, 0);
  ASSERT_GT(probe.height, 0);
  const double w = probe.width;
  // The left margin is 4, centring halves the spare width, and right alignment keeps 4 free. For a
  // text 30 wide in a box of 200 that gives 4, 85 and 166. When the text does not fit, or fits
  // exactly, centring uses 2 and right alignment 4. An unknown alignment such as 7 acts like 0.
  struct layout_case {
    float box_width;
    int alignment;
    double dx;
  } cases[] = {
      {200, 0, 4.0}, {200, 1, (200 - w) * 0.5}, {200, 2, 200 - w - 4.0}, {10, 0, 4.0},  {10, 1, 2.0},
      {10, 2, 4.0},  {float(w), 1, 2.0},        {float(w), 2, 4.0},      {200, 7, 4.0},
  };
  for (const auto& c : cases) {
    // The box starts at x = 10 but the expected offsets do not contain it: dx counts from the left
    // edge of the box.
    const auto layout = renderer.gltext_layout_in_box("Level", 13, 10, 5, 10 + c.box_width, 25, c.alignment);
    EXPECT_DOUBLE_EQ(layout.dx, c.dx) << "width " << c.box_width << " alignment " << c.alignment;
  }
}

TEST_F(TextBoxLayout, VerticalOffsetCentresTheScaledHeight) {
  const auto probe = renderer.gltext_layout_in_box("Level", 13, 0, 0, 100, 20, 0);
  // The scaled height is cut to a whole number before centring, as in 30 * 0.38 = 11.4, which
  // becomes 11. The box below is 10 higher than that, so dy comes to 10 * 0.5 + 1 = 6.
  const int scaled = static_cast<int>(probe.height * 0.38095238095238093);
  const float roomy = static_cast<float>(scaled + 10);
  EXPECT_DOUBLE_EQ(renderer.gltext_layout_in_box("Level", 13, 0, 0, 100, roomy, 0).dy,
                   (roomy - scaled) * 0.5 + 1.0);
  // At most 2 pixels to spare: the baseline sits 4 pixels up.
  EXPECT_DOUBLE_EQ(renderer.gltext_layout_in_box("Level", 13, 0, 0, 100, scaled + 2.0f, 0).dy, 4.0);
  // A box without height has negative room to spare and takes the same fixed offset.
  EXPECT_DOUBLE_EQ(renderer.gltext_layout_in_box("Level", 13, 0, 0, 100, 0, 0).dy, 4.0);
}

TEST_F(TextBoxLayout, ConvertsMeasuresAndCutsLikeTheDrawnText) {
  const auto accented = renderer.gltext_layout_in_box("\xC3\xA9t\xC3\xA9", 13, 0, 0, 100, 20, 0);
  EXPECT_EQ(accented.text, "\xE9t\xE9");
  const auto percent = renderer.gltext_layout_in_box("100%", 13, 0, 0, 100, 20, 0);
  EXPECT_EQ(percent.text, "100%");
  // Text for a box is not a format: both signs are kept and measured, which makes it wider than
  // the single one.
  const auto wider = renderer.gltext_layout_in_box("100%%", 13, 0, 0, 100, 20, 0);
  EXPECT_GT(wider.width, percent.width);
  const auto longer = renderer.gltext_layout_in_box(std::string(300, 'x'), 13, 0, 0, 100, 20, 0);
  // The text is cut at 255 bytes, and the layout reports the cut text so that it agrees with what
  // is drawn.
  EXPECT_EQ(longer.text.size(), 255u);
  const auto larger = renderer.gltext_layout_in_box("Level", 20, 0, 0, 100, 20, 0);
  EXPECT_GT(larger.width, renderer.gltext_layout_in_box("Level", 13, 0, 0, 100, 20, 0).width);
}

TEST_F(TextBoxLayout, MeasuresOfChangingValuesStayBounded) {
  const auto first = renderer.gltext_layout_in_box("frame 0", 13, 0, 0, 100, 20, 1);
  // More distinct texts than the cache may hold, like a running frame counter would produce, so
  // the limit is certain to be reached.
  const size_t shown = tav_textrenderer::extent_capacity + 1000;
  for (size_t i = 1; i < shown; ++i)
    renderer.gltext_layout_in_box("frame " + std::to_string(i), 13, 0, 0, 100, 20, 1);
  EXPECT_LE(renderer.extent_cache_size(13), tav_textrenderer::extent_capacity);
  EXPECT_GT(renderer.extent_cache_size(13), 0u);
  const auto again = renderer.gltext_layout_in_box("frame 0", 13, 0, 0, 100, 20, 1);
  EXPECT_EQ(again.width, first.width);  // measured afresh, the same
  EXPECT_DOUBLE_EQ(again.dx, first.dx);
}

}  // namespace

namespace {

TEST(TextRenderer, ViewSizeInInterfaceUnits) {
  // The function table and the hooks belong to the whole process, so both are saved here and put
  // back at the end.
  const gl_api_table saved_api = gl_api();
  const gl_host_hooks saved_hooks = gl_get_host_hooks();
  gl_api().Viewport = [](GLint, GLint, GLsizei, GLsizei) {};
  gl_host_hooks hooks;
  hooks.canvas_width = [] { return 1700; };
  gl_set_host_hooks(hooks);

  double w = -1, h = -1;
  // A canvas 1700 pixels wide has 100 pixels per unit, so 850 by 300 gives 8.5 by 3.
  gl_viewport(0, 0, 850, 300);  // half the canvas
  tav_textrenderer::gltext_view_size_units(w, h);
  EXPECT_DOUBLE_EQ(w, 8.5);
  EXPECT_DOUBLE_EQ(h, 3.0);
  gl_viewport(0, 0, 0, 0);  // nothing to show: no division by zero
  tav_textrenderer::gltext_view_size_units(w, h);
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(h, 0.0);

  gl_set_host_hooks(saved_hooks);
  gl_api() = saved_api;
  gl_state_reset();
}

}  // namespace
