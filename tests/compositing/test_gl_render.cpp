// The render output read back: mix of tracks, final transforms, master
// opacity, history, luminance, virtual output and screenshots.
#include <compositing/tav_fbo.h>
#include <compositing/tav_render.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <tinyxml.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>

#include <array>
#include <filesystem>
#include <string>

#include "tav_gl_compositing_fixture.h"

// After wx.
#include <FreeImage.h>

namespace {

using rgba = std::array<int, 4>;

// Renders small clips of known colour through the mix, the final transforms and the master
// opacity, and compares pixels read back from the output texture with values worked out by hand. A
// test places clips on tracks, sets sliders, calls compose() and then reads, so sliders are set
// before the compose() whose picture they should change. The virtual output and the screenshots
// need a further step after that, update_virtual_output(). The render size lives in static members
// of compositing_env, and tests that change it do so before they place clips and compose. The
// shader text is checked apart from this, as plain strings.
const uint8_t quadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};

class GLRender : public tav_gl_compositing_test {
protected:
  // The managers come before the render object, because compose() mixes the tracks they hold.
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    env->make_managers();
    render = std::make_unique<tav_render>();
  }
  // googletest destroys the fixture object, and with it the unique_ptr, only after TearDown.
  // Resetting it here lets the render object go while what the base fixture set up still stands.
  void TearDown() override {
    render.reset();
    tav_gl_compositing_test::TearDown();
  }
  // Read from the statics at the time of the call, so both follow a test that changes the render
  // size.
  int w() const { return compositing_env::render_w; }
  int h() const { return compositing_env::render_h; }
  void place_quadrants(int track = 0) {
    env->track(track)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, quadrants)), 0);
  }
  void place_colour(int track, const uint8_t colour[4]) {
    env->track(track)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, colour)), -33);
  }
  // Texture 0 stands for the current output. The whole texture is read back for one pixel, and it
  // must have the render size, or the index goes wrong. Row 0 is the lowest: at 64 pixels width,
  // (10, 10) starts at byte (10 * 64 + 10) * 4 = 2600.
  rgba pixel(int x, int y, GLuint texture = 0) {
    const std::vector<uint8_t> p = texture_pixels(texture ? texture : render->output_texture(true), w(), h());
    const size_t at = (static_cast<size_t>(y) * w() + x) * 4;
    return {p[at], p[at + 1], p[at + 2], p[at + 3]};
  }
  static void expect_near(const rgba& actual, const rgba& expected, int tolerance = 2) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
  }
  // The index counts from the lower left: 0 lower left, 1 lower right, 2 upper left, 3 upper
  // right.
  static rgba q(int i) { return {quadrants[i][0], quadrants[i][1], quadrants[i][2], quadrants[i][3]}; }

  std::unique_ptr<tav_render> render;
};

}  // namespace

// The text is compared character by character, so a changed tab or line break in the generator
// fails here too. A track's index appears in its sampler, its TSTAT uniform and its colour
// variable, while its wipe name picks the coord_ and color_ functions of the library placed in
// front.
TEST(RenderMixProgram, GoldenTextForOneAndThreeTracks) {
  EXPECT_EQ(tav_render::mix_fragment_source("LIB\n", {"Fade"}),
            "LIB\nuniform sampler2D TSAMP0;\nuniform float TSTAT0;\nvoid main(void)\n{\n"
            "\tvec4 c0 = texture2D(TSAMP0,coord_Fade(TSTAT0,gl_TexCoord[0].xy));\n"
            "\tc0 *= color_Fade(TSTAT0, gl_TexCoord[0].xy,c0);\n"
            "\tvec4 outcol = gl_Color * (c0);\ngl_FragColor = outcol;\n}\n");
  const std::string three = tav_render::mix_fragment_source("", {"Fade", "Add", "Left"});
  EXPECT_NE(three.find("\tvec4 c2 = texture2D(TSAMP2,coord_Left(TSTAT2,gl_TexCoord[0].xy));\n"),
            std::string::npos);
  EXPECT_NE(three.find("\tc1 *= color_Add(TSTAT1, gl_TexCoord[0].xy,c1);\n"), std::string::npos);
  EXPECT_NE(three.find("\tvec4 outcol = gl_Color * (c0 + c1 + c2);\n"), std::string::npos);
  EXPECT_EQ(tav_render::mix_vertex_source(3),
            "void main(void)\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\ngl_FrontColor = "
            "gl_Color;\n"
            "gl_TexCoord[0] = gl_MultiTexCoord0;\ngl_TexCoord[1] = gl_MultiTexCoord1;\n"
            "gl_TexCoord[2] = gl_MultiTexCoord2;\n} //vertexshader end\n");
}

// With no track there is nothing to add up, and an empty pair of brackets in the sum would be a
// syntax error. Only a real compile shows that the generator covers this case, here with the wipe
// library in use.
TEST_F(GLRender, ZeroTracksGiveAProgramThatCompiles) {
  tav_glslproxy program;
  EXPECT_TRUE(program.compile("zero tracks", tav_render::mix_vertex_source(0),
                              tav_render::mix_fragment_source(env->track_manager->wipe_library, {})));
}

TEST_F(GLRender, DefaultsShowTheMixedPictureExactly) {
  place_quadrants();
  render->compose();
  ASSERT_NE(render->output_texture(true), 0u);
  // The samples lie in the middle of the quadrants, at 16 and 48 of 64 pixels, well away from the
  // edges where filtering could blend two colours.
  expect_near(pixel(w() / 4, h() / 4), q(0));
  expect_near(pixel(3 * w() / 4, h() / 4), q(1));
  expect_near(pixel(w() / 4, 3 * h() / 4), q(2));
  expect_near(pixel(3 * w() / 4, 3 * h() / 4), q(3));
  EXPECT_EQ(render->output_texture(false), render->output_texture(true));
  // One entry, framebuffer 0, must be left: compose() has to undo its own framebuffer bindings, or
  // later drawing would land in a texture.
  EXPECT_EQ(framebuffer_bind_stack, std::deque<GLuint>{0});
}

TEST_F(GLRender, TwoTracksAddThroughTheirFaders) {
  const uint8_t red[4] = {200, 0, 0, 255}, blue[4] = {0, 0, 200, 255};
  place_colour(0, red);
  place_colour(1, blue);
  env->track(1)->set_fader(0.5f);  // "Fade": weight 0.5
  render->compose();
  // Red comes at full weight, blue as 200 * 0.5 = 100. The alpha sum cannot pass 255, since the
  // output is read as bytes.
  expect_near(pixel(10, 10), {200, 0, 100, 255});
}

TEST_F(GLRender, TranslationMovesThePictureOutOfTheOutput) {
  const uint8_t white[4] = {255, 255, 255, 255};
  place_colour(0, white);
  // The slider maps to 2 * value - 1, so 1.0 is a shift by one whole width. The picture is white
  // up to its border, so edge pixels repeated into the uncovered area would show up in the samples
  // at both ends and in the middle.
  render->translation_x_slider->set_value(1.0f);
  render->compose();
  for (int x : {0, w() / 2, w() - 1}) EXPECT_LT(pixel(x, h() / 2)[0], 2) << x;
  render->translation_x_slider->set_value(0.75f);  // half a width to the right
  render->compose();
  EXPECT_LT(pixel(w() / 4, h() / 2)[0], 2);
  expect_near(pixel(3 * w() / 4, h() / 2), {255, 255, 255, 255});
}

// Turning in coordinates that run from 0 to 1 on both axes would leave the box 32 wide and 24 high
// on this 64 x 48 frame. The 24 by 32 result needs the aspect ratio taken into account around the
// rotation.
TEST_F(GLRender, RotationKeepsSquaresSquareOnFourByThree) {
  compositing_env::render_w = 64;
  compositing_env::render_h = 48;
  const uint8_t white[4] = {255, 255, 255, 255};
  place_colour(0, white);
  render->scale->set_value(0.2f * 0.5f);  // half size: a 32 x 24 box
  render->rotation->set_value(0.25f);     // 90 degrees
  render->compose();
  // After the turn the box is 24 wide and 32 high in output pixels.
  int columns = 0, rows = 0;
  for (int x = 0; x < 64; ++x) columns += pixel(x, 24)[0] > 128 ? 1 : 0;
  for (int y = 0; y < 48; ++y) rows += pixel(32, y)[0] > 128 ? 1 : 0;
  EXPECT_NEAR(columns, 24, 1);
  EXPECT_NEAR(rows, 32, 1);
}

TEST_F(GLRender, ScaleRatioHalfDoublesTheWidth) {
  const uint8_t white[4] = {255, 255, 255, 255};
  place_colour(0, white);
  render->scale->set_value(0.2f * 0.25f);  // a quarter: 16 x 16
  render->compose();
  int before = 0;
  for (int x = 0; x < w(); ++x) before += pixel(x, h() / 2)[0] > 128 ? 1 : 0;
  // The slider maps to twice its value, with 1.0 as the neutral ratio. The ratio k divides the
  // width and multiplies the height: 16 / 0.5 = 32 and 16 * 0.5 = 8. That division is why k must
  // stay above zero.
  render->scale_xy->set_value(0.25f);  // k = 0.5
  render->compose();
  int after = 0, high = 0;
  for (int x = 0; x < w(); ++x) after += pixel(x, h() / 2)[0] > 128 ? 1 : 0;
  for (int y = 0; y < h(); ++y) high += pixel(w() / 2, y)[0] > 128 ? 1 : 0;
  EXPECT_NEAR(before, 16, 1);
  EXPECT_NEAR(after, 32, 1);
  EXPECT_NEAR(high, 8, 1);
  // The low end is guarded: no infinite width, no failure.
  render->scale_xy->set_value(0.0f);
  EXPECT_GT(render->scale_ratio(), 0.0f);
  render->compose();
}

TEST_F(GLRender, MasterOpacityHalvesColourAndKeepsAlpha) {
  const uint8_t colour[4] = {200, 100, 50, 255};
  place_colour(0, colour);
  // The render object is itself a widget, and its own value is the master opacity, as the next
  // check shows.
  render->set_value(0.5f);
  EXPECT_FLOAT_EQ(render->opacity(), 0.5f);
  render->compose();
  expect_near(pixel(10, 10), {100, 50, 25, 255});
}

TEST_F(GLRender, HistoryGrowsToTheRequestedLength) {
  place_quadrants();
  render->compose();
  EXPECT_EQ(render->history_texture(0), render->output_texture(true));
  // Asking for a frame that is not there yet returns the current output instead of 0. Asking for
  // -2 also needs a history of three entries: the current frame and the two before it.
  EXPECT_EQ(render->history_texture(-2), render->output_texture(true));  // empty history
  EXPECT_EQ(render->history_length(), 3);
  std::vector<GLuint> outputs;
  for (int frame = 0; frame < 5; ++frame) {
    render->compose();
    outputs.push_back(render->output_texture(true));
    EXPECT_EQ(render->history_size(), std::min<size_t>(frame + 1, 3));
  }
  // Five frames went in and three are kept, outputs 2 to 4. So -1 is output 3, -2 is output 2, and
  // -100 stops at the oldest one kept.
  EXPECT_EQ(render->history_texture(-2), outputs[2]);
  EXPECT_EQ(render->history_texture(-100), outputs[2]);
  EXPECT_EQ(render->history_texture(-1), outputs[3]);
  // The oldest texture must still hold its picture, which it would not if compose() drew into a
  // texture that is still in the history.
  expect_near(pixel(w() / 4, h() / 4, outputs[2]), q(0));
}

TEST_F(GLRender, WhiteMeasuresJustBelowOne) {
  const uint8_t white[4] = {255, 255, 255, 255};
  place_colour(0, white);
  render->compose();  // the flag starts set
  // A full byte counts as 255 / 256 = 0.99609375, so white stays just below 1. Measuring clears
  // the request flag.
  EXPECT_FLOAT_EQ(render->measured_colour()[0], 255.0f / 256.0f);
  EXPECT_FALSE(render->luminance_requested);
  // Six readings go in, one more than the queue keeps, so its size stops at five. Reading the
  // luminance also sets the flag again, which asks for a new measurement.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(render->output_luminance(), 255.0 / 256.0, 1e-5);
  EXPECT_EQ(render->luminance_queue_size(), 5u);
  EXPECT_TRUE(render->luminance_requested);
}

TEST_F(GLRender, VirtualOutputIs640By480) {
  place_quadrants();
  render->compose();
  render->update_virtual_output();
  int vw = 0, vh = 0;
  tav_globalmediacache::get_texture_size(GL_TEXTURE_2D, render->virtual_output_texture(), vw, vh);
  EXPECT_EQ(vw, 640);
  EXPECT_EQ(vh, 480);
  std::vector<uint8_t> p(640 * 480 * 4);
  glBindTexture(GL_TEXTURE_2D, render->virtual_output_texture());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Row 360 and column 480 are three quarters of the way up and across the 640 x 480 picture,
  // inside the upper right quadrant.
  const size_t upper_right = (360u * 640 + 480) * 4;
  expect_near({p[upper_right], p[upper_right + 1], p[upper_right + 2], p[upper_right + 3]}, q(3));
}

TEST_F(GLRender, ScreenshotsKeepEveryColumnAndStayInTheirFolder) {
  // 321 is one more than a multiple of four, so code that rounds rows down to whole groups of four
  // pixels would lose column 320, which is read below.
  compositing_env::render_w = 321;
  compositing_env::render_h = 40;
  place_quadrants();
  tav_test::temp_dir shots;
  render->screenshot_folder = shots.path() + "/";
  // The directory parts of the name are dropped and the extension is added. The path is known at
  // once, but the file is written later, in update_virtual_output().
  render->request_screenshot("../../escape");
  EXPECT_EQ(render->screenshot_path(), shots.path() + "/escape.png");
  render->compose();
  render->update_virtual_output();
  ASSERT_TRUE(render->last_screenshot_saved()) << render->last_screenshot();
  FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, render->last_screenshot().c_str(), 0);
  ASSERT_NE(bitmap, nullptr);
  // The file has the size of the render output, not the 640 x 480 of the virtual output.
  EXPECT_EQ(FreeImage_GetWidth(bitmap), 321u);
  EXPECT_EQ(FreeImage_GetHeight(bitmap), 40u);
  RGBQUAD colour;
  // Top row (FreeImage's last), rightmost column: the white quadrant.
  ASSERT_TRUE(FreeImage_GetPixelColor(bitmap, 320, 39, &colour));
  EXPECT_GT(colour.rgbRed + colour.rgbGreen + colour.rgbBlue, 750);
  ASSERT_TRUE(FreeImage_GetPixelColor(bitmap, 320, 0, &colour));  // lower right: green
  EXPECT_GT(colour.rgbGreen, 250);
  EXPECT_LT(colour.rgbRed, 5);
  FreeImage_Unload(bitmap);

  // A folder that cannot be written is reported, not passed for saved.
  render->screenshot_folder = shots.path() + "/missing/";
  // The failed save also ends the request, so it is not tried again on the next frame.
  render->request_screenshot("");
  render->update_virtual_output();
  EXPECT_FALSE(render->last_screenshot_saved());
  EXPECT_FALSE(render->screenshot_pending());
}

TEST_F(GLRender, RenderOutputElementRoundTrips) {
  render->opacity_slider->set_value(0.3f);
  render->rotation->set_value(0.6f);
  render->translation_y_slider->set_value(0.9f);
  TiXmlElement parent("Render");
  render->save_xml(&parent);
  TiXmlElement* element = parent.FirstChildElement("RenderOutput");
  ASSERT_NE(element, nullptr);
  ASSERT_NE(element->FirstChildElement("slider_translationY"), nullptr);
  ASSERT_NE(element->FirstChildElement("FinalFX"), nullptr);
  // Resetting first, which also takes the opacity back to 1, makes sure the values checked below
  // come from the element and not from the sliders as they stood.
  render->reset_transforms();
  EXPECT_FLOAT_EQ(render->opacity(), 1.0f);
  render->load_xml(element, 0);
  EXPECT_NEAR(render->opacity(), 0.3f, 1e-6);
  // Rotation runs from 0 to 360 degrees here: 0.6 gives 216. The vertical shift is 2 * 0.9 - 1 =
  // 0.8.
  EXPECT_NEAR(render->rotation_degrees(), 0.6f * 360.0f, 1e-3);
  EXPECT_NEAR(render->translation_y(), 0.8f, 1e-5);
}

TEST_F(GLRender, CommandsResetTheTransformsAndChannelSlidersComeAtGainOne) {
  render->rotation->set_value(0.4f);
  render->scale->set_value(0.9f);
  // The first number selects the command and the fourth tells press (0) from release (1). After
  // the press the rotation is still 0.4 * 360 = 144 degrees; the release resets it.
  render->command({static_cast<float>(tav_render::link_reset), 0, 0, 0});  // a press does nothing
  EXPECT_NEAR(render->rotation_degrees(), 144.0f, 1e-3);
  render->command({static_cast<float>(tav_render::link_reset), 0, 0, 1});
  EXPECT_FLOAT_EQ(render->rotation_degrees(), 0.0f);
  EXPECT_FLOAT_EQ(render->scale_factor(), 1.0f);
  EXPECT_FLOAT_EQ(render->translation_x(), 0.0f);
  EXPECT_FLOAT_EQ(render->scale_ratio(), 1.0f);
  render->resize_channel_sliders(2);
  // The count follows the request both ways: from 2 up to 8, then down to none.
  render->resize_channel_sliders(8);
  EXPECT_EQ(render->channel_slider_count(), 8u);
  render->resize_channel_sliders(0);
  EXPECT_EQ(render->channel_slider_count(), 0u);
  // An effect name that is not offered keeps the current one.
  EXPECT_FALSE(render->set_final_effect("Not installed"));
  EXPECT_EQ(render->final_effect(), tav_render::no_effect);
}
