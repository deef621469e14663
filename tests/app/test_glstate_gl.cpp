// The state cache against a real driver: the emulated matrices must equal
// OpenGL's own, and the guards must leave the driver as they found it.
#include <app/tav_gldebug.h>
#include <app/tav_glstate.h>
#include <tests/support/tav_gl_fixture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// SetUp puts the driver in a known state with raw GL calls, which go past the gl_ wrappers, and
// only then resets the cache. Every suite aliased to this fixture therefore starts with identity
// matrices, the listed capabilities off and a viewport over the whole window.
class gl_state_test : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    // Modelview comes last in the list, so the loop also leaves it as the current matrix mode.
    for (GLenum mode : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
      glMatrixMode(mode);
      glLoadIdentity();
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // The palette test sets a vertex pointer and draws without enabling this array itself, so it
    // relies on this line.
    glEnableClientState(GL_VERTEX_ARRAY);
    // This has to follow the raw calls above, because the cache has no way to notice them. The
    // viewport is then set through the wrapper, so cache and driver both learn it.
    gl_state_reset();
    gl_viewport(0, 0, width(), height());
  }
  void TearDown() override {
    // The cache is reset before the base class tears down, the reverse of the order in SetUp.
    gl_state_reset();
    tav_gl_test::TearDown();
  }

  // A pixel-space projection for the drawing helpers: one unit, one pixel.
  static void pixel_projection() {
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, width(), 0, height(), -1, 1);
    // Modelview stays current on return, so a caller's gl_translate moves the drawing and leaves
    // the projection alone.
    gl_matrix_mode_modelview();
    gl_load_identity();
  }

  // Both matrices are asked for by name, so the comparison works in any matrix mode and changes
  // neither stack. A test can call it after each step to find the first operation that drifts.
  static void expect_driver_matrices_match() {
    for (GLenum name : {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX}) {
      double emulated[16], driver[16];
      gl_get_matrix(name, emulated);
      glGetDoublev(name, driver);
      // The tolerance is absolute near zero and relative for large elements: a driver value of 0
      // allows 1e-6, a value of 99 allows 1e-4. This leaves room for a driver that keeps its
      // matrices in single precision.
      for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(emulated[i], driver[i], 1e-6 * (1.0 + std::fabs(driver[i])))
            << (name == GL_MODELVIEW_MATRIX ? "modelview" : "projection") << " element " << i;
    }
  }
};

using GLMatrixStack = gl_state_test;

// The two stacks are pushed and popped interleaved: modelview, projection, projection, modelview.
// An emulation that mixed the stacks up, or restored the wrong level, would differ from the driver
// at one of the checks.
TEST_F(GLMatrixStack, EmulationEqualsTheDriverThroughPushAndPop) {
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(0, 17, 0, 12.75, -10, 10);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_translate(2.5, 1.25, -0.5);
  gl_rotate(33.0, 0.2, 0.9, 0.4);
  expect_driver_matrices_match();

  gl_push_matrix();
  gl_scale(1.5, 0.75, 2.0);
  gl_rotate(-120.0, 0, 0, 1);
  gl_translate(-3, 4, 0.01);
  expect_driver_matrices_match();

  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_translate(0.5, 0, 0);
  // An ortho call multiplies the current matrix instead of replacing it, so the expected
  // projection still contains the earlier ortho and the translation by 0.5.
  gl_ortho(-1, 1, -2, 2, 0.5, 100);
  expect_driver_matrices_match();

  // A pop acts on the stack of the current mode, which is still projection here. The mode has to
  // change before the second pop can restore the modelview.
  gl_pop_matrix();
  expect_driver_matrices_match();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
  expect_driver_matrices_match();

  gl_push_identity_2d();
  expect_driver_matrices_match();
  gl_pop_identity_2d();
  expect_driver_matrices_match();
  // The 2D helper pair must also hand back the matrix mode. Matching matrices alone would not show
  // a mode left on projection.
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

using GLStateGuards = gl_state_test;

// Depth testing is off after SetUp, so the first guard shows an ordinary return to the old state.
// The second starts with the capability already on, where restoring and inverting the request give
// different results.
TEST_F(GLStateGuards, EnableGuardRestoresTheDriver) {
  {
    t_gl_enable_guard depth(GL_DEPTH_TEST, true);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  }
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  // This raw call leaves texturing on before the guard is built. A guard that merely restored the
  // old value would leave it on, and the last check would fail.
  glEnable(GL_TEXTURE_2D);
  {
    t_gl_enable_guard texturing(GL_TEXTURE_2D, true);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  }
  // Texturing guards end opposite to their request, whatever was before.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// A guard's rectangle is intersected with the scissor box already in force, and the outer box
// returns when the guard ends. The second half covers a guard created while scissoring is off.
TEST_F(GLStateGuards, ScissorGuardClipsDrawingAndRestores) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_enable_scissor();
  // gl_scissor takes an origin and a size, so this box spans 100 to 300 on both axes.
  gl_scissor(100, 100, 200, 200);
  {
    // The guard takes two corners, not a size: x 250..400 and y 50..150. Cut with the outer
    // 100..300 this leaves x 250..300 and y 100..150, which the driver reports as origin (250,
    // 100) and size 50 by 50.
    t_scissor_guard clip(250, 50, 400, 150);  // overlaps the box at (250..300, 100..150)
    glClearColor(1, 0, 0, 1);
    // glClear obeys the scissor box, so only the intersection turns red and the pixels can show
    // where clipping took place.
    glClear(GL_COLOR_BUFFER_BIT);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{250, 100, 50, 50}));
  }
  // One probe lies inside the intersection and three outside it: left of it and above it but still
  // within the outer box, and one to the right of both boxes. Pixels are compared as packed RGBA,
  // so 0xFF0000FF is opaque red.
  EXPECT_EQ(pixel(275, 125), 0xFF0000FFu);
  EXPECT_EQ(pixel(240, 125), 0x000000FFu);
  EXPECT_EQ(pixel(275, 160), 0x000000FFu);
  EXPECT_EQ(pixel(320, 125), 0x000000FFu);
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{100, 100, 200, 200}));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

  gl_disable_scissor();
  { t_scissor_guard clip(0, 0, 10, 10); }
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  glGetIntegerv(GL_SCISSOR_BOX, box);
  // With no scissor active beforehand, the guard ends with the test off and the box covering the
  // whole window, not the 10 by 10 rectangle.
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, width(), height()}));
  glClearColor(0, 0, 0, 1);
}

// Every coordinate unit gets texturing on and a translated matrix, so the check can tell the units
// that were reset from those left alone.
TEST_F(GLStateGuards, TextureResetClearsEightUnits) {
  GLint max_coords = 0;
  glGetIntegerv(GL_MAX_TEXTURE_COORDS, &max_coords);
  // The driver has to offer at least eight coordinate units, or the loops below could not reach
  // all the units that are reset.
  ASSERT_GE(max_coords, 8);
  glMatrixMode(GL_TEXTURE);
  for (int unit = 0; unit < max_coords; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glEnable(GL_TEXTURE_2D);
    glLoadIdentity();
    glTranslated(1, 2, 3);
  }
  // A unit other than zero is left active and texture mode current, so the function under test
  // cannot depend on finding unit 0 or modelview selected.
  glActiveTexture(GL_TEXTURE3);
  gl_state_reset();

  gl_reset_texture_units();

  for (int unit = 0; unit < max_coords; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    double m[16];
    glGetDoublev(GL_TEXTURE_MATRIX, m);
    // Units 0 to 7 must be back to identity with texturing off. Where the driver has more, unit 8
    // and above must keep their state, which pins the upper limit too.
    const bool reset = unit < 8;
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_FALSE, reset) << "unit " << unit;
    // Matrices are stored by column, so element 12 is the x translation: 1 from the glTranslated
    // above, 0 after a reset.
    EXPECT_EQ(m[12], reset ? 0.0 : 1.0) << "unit " << unit;
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTexture(GL_TEXTURE0);
  // The checking loop moved the active unit, so the function runs once more before its final
  // active unit and matrix mode are examined.
  gl_reset_texture_units();
  GLint active = 0, mode = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_EQ(mode, GL_MODELVIEW);
  // Units from 8 upward still hold the translation. SetUp loads identity only for the unit that is
  // active, so all of them are cleared here.
  glMatrixMode(GL_TEXTURE);
  for (int unit = 0; unit < max_coords; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glLoadIdentity();
  }
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_MODELVIEW);
}

// State is changed through the cache between push and pop. The pop changes the driver underneath
// the cache, so the test checks that the two agree again afterwards.
TEST_F(GLStateGuards, PopAttribsResyncsTheCache) {
  gl_push_all_attribs();
  gl_enable(GL_BLEND);
  gl_viewport(0, 0, 64, 64);
  gl_matrix_mode_projection();
  gl_pop_attribs_and_resync();
  // The pop turned blending off; the cache must not claim otherwise.
  EXPECT_FALSE(gl_is_enabled(GL_BLEND));
  // If the cache still held blending as on, it could drop this call as redundant and the driver
  // would stay off. Asking the driver directly exposes that.
  gl_enable(GL_BLEND);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  gl_disable(GL_BLEND);
  float viewport[4];
  gl_get_viewport(viewport);
  // The cached viewport must show the window's width again, not the 64 set after the push.
  EXPECT_EQ(viewport[2], static_cast<float>(width()));
  GLint mode = 0, program = -1;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(program, 0);
  float color[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  // After the resync the current colour is the palette's red. Its first component is 0.6, which
  // GL's initial white would not match.
  EXPECT_FLOAT_EQ(color[0], ui_palette[ui_red][0]);
}

using GLDrawing = gl_state_test;

TEST_F(GLDrawing, TextureRectDrawsTheTextureAndLeavesTexturingOff) {
  // The first row of texels is the bottom one in GL: red and green below, blue and white above.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter needs mipmaps. With a single level uploaded the texture would be
  // incomplete, and nearest sampling also keeps the four colours unmixed.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Nothing is bound before the draw, so the helper has to bind the texture itself and must leave
  // binding 0 behind.
  glBindTexture(GL_TEXTURE_2D, 0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  // Under identity matrices the rectangle from -1 to 1 fills the window, which is why probes ten
  // pixels from the corners each hit a known texel.
  gl_push_identity_2d();
  gl_draw_texture(-1, -1, 1, 1, 1.0, 1.0, texture);
  gl_pop_identity_2d();

  EXPECT_EQ(pixel(10, 10), 0xFF0000FFu);             // texel (0, 0)
  EXPECT_EQ(pixel(width() - 10, 10), 0x00FF00FFu);   // texel (1, 0)
  EXPECT_EQ(pixel(10, height() - 10), 0x0000FFFFu);  // texel (0, 1)
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  glDeleteTextures(1, &texture);
}

TEST_F(GLDrawing, PaletteColoursReachTheFramebufferExactly) {
  // No palette entry has a component of 0.5, so a first quad that failed to draw would show up as
  // grey.
  glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_push_identity_2d();
  // The corners run around the edge of the window, the order a triangle fan needs to cover it
  // completely.
  const GLfloat quad[8] = {-1, -1, -1, 1, 1, 1, 1, -1};
  // GL keeps the pointer and reads the array at each draw, so quad must stay alive until the loop
  // ends.
  glVertexPointer(2, GL_FLOAT, 0, quad);
  // Each quad overwrites the one before. Blending is off from SetUp, so the entry with zero alpha
  // is written as it is instead of vanishing.
  for (int entry = 0; entry < ui_palette_size; ++entry) {
    gl_color(static_cast<ui_palette_entry>(entry));
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // The driver holds the entry's floats bit for bit; the 8-bit
    // framebuffer within its rounding (0.3 * 255 sits on a half).
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(0, std::memcmp(current, ui_palette[entry], sizeof current)) << ui_palette_name(entry);
    const std::vector<uint8_t> p = read_pixels(width() / 2, height() / 2, 1, 1);
    // The red of ui_dark_red is 0.3, giving 76.5, so a stored 76 or 77 is half a step away and
    // both pass under 0.51.
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(p[channel], ui_palette[entry][channel] * 255.0f, 0.51f)
          << ui_palette_name(entry) << " channel " << channel;
  }
  gl_pop_identity_2d();
  glClearColor(0, 0, 0, 1);
}

TEST_F(GLDrawing, PointAndCircleMarkerRestoresItsState) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  pixel_projection();
  // The extra half unit puts the marker's origin on the centre of pixel (100, 100), not on a
  // corner shared by four pixels.
  gl_translate(100.5, 100.5, 0);
  gl_color(ui_highlight);
  gl_draw_point_and_circle(30, 64);

  EXPECT_EQ(pixel(100, 100), 0x000000FFu);                     // black centre over the yellow point
  // The mask keeps red and green, both full in yellow, and ignores blue and alpha.
  EXPECT_EQ(pixel(100, 100 + 30) & 0xFFFF0000u, 0xFFFF0000u);  // the circle, straight up
  EXPECT_EQ(pixel(100 + 30, 100) & 0xFFFF0000u, 0xFFFF0000u);  // and to the right
  // This pixel is about 21 units from the centre, well within the radius of 30, so it stays black
  // only if the circle is an outline.
  EXPECT_EQ(pixel(100 + 15, 100 + 15), 0x000000FFu);           // nothing inside
  EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
  GLfloat line_width = 0, point_size = 0, color[4];
  glGetFloatv(GL_LINE_WIDTH, &line_width);
  glGetFloatv(GL_POINT_SIZE, &point_size);
  glGetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_EQ(line_width, 1.0f);
  // Unlike line width and colour, the point size remains at 3 after the call, so the test sets it
  // back to 1 itself.
  EXPECT_EQ(point_size, 3.0f);
  EXPECT_EQ(0, std::memcmp(color, ui_palette[ui_highlight], sizeof color));
  glPointSize(1.0f);
}

TEST_F(GLDrawing, FittedTextureKeepsTheRenderAspect) {
  // Static variables can be used by a lambda without capturing them, so the hook reads whatever
  // size the loop last stored.
  static int render_w = 0, render_h = 0;
  gl_host_hooks hooks;
  hooks.query_render_size = [](int& w, int& h) { w = render_w, h = render_h; };
  gl_set_host_hooks(hooks);
  const uint8_t white[4] = {255, 255, 255, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glBindTexture(GL_TEXTURE_2D, 0);

  // In the first case the picture is 112.5 high and spans y 43.75 to 156.25. In the second, 160
  // pixels of height give a width of 160 * 9/16 = 90, so it spans x 55 to 145 and y 40 to 200. The
  // probes lie a few pixels either side of these edges.
  struct fit_case {
    int render_w, render_h;
    float margin;
    int inside[2][2];   // pixels inside the picture
    int outside[2][2];  // pixels of the rectangle left black
  } cases[] = {
      // Wide output: full width, 200 * 9/16 high, centred.
      {1600, 900, 0, {{100, 50}, {100, 150}}, {{100, 40}, {100, 160}}},
      // Tall output above a 40 pixel margin: scaled down to fit 160 pixels.
      {900, 1600, 40, {{100, 45}, {60, 120}}, {{100, 35}, {50, 120}}},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.render_w);
    render_w = c.render_w, render_h = c.render_h;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pixel_projection();
    gl_draw_texture_fitted(texture, c.margin, 1, 1, 0, 0, 200, 200);
    for (const auto& p : c.inside) EXPECT_EQ(pixel(p[0], p[1]), 0xFFFFFFFFu) << p[0] << "," << p[1];
    for (const auto& p : c.outside) EXPECT_EQ(pixel(p[0], p[1]), 0x000000FFu) << p[0] << "," << p[1];
    // The helper must leave no offset or scale in the modelview, or later drawing would inherit
    // the fit.
    double m[16];
    gl_get_matrix(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0);
    EXPECT_EQ(m[0], 1.0);
  }
  // The hooks are global and would outlive the test, so default ones replace them.
  gl_set_host_hooks(gl_host_hooks());
  glDeleteTextures(1, &texture);
}

TEST_F(GLDrawing, TexturedQuadFeedsEveryUnitAndEndsOnUnitZero) {
  pixel_projection();
  gl_draw_textured_quad(3, 1, 1, 10, 20);
  for (int unit = 0; unit < 3; ++unit) {
    // The coordinate array switch belongs to the selected client unit, so each unit has to be
    // selected before it is queried.
    glClientActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << unit;
  }
  // The loop above left unit 2 selected. Starting again from unit 0 makes the final check depend
  // only on what the two-unit draw does.
  glClientActiveTexture(GL_TEXTURE0);
  gl_draw_textured_quad(2, 1, 1, 10, 20);
  GLint client_active = 0;
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_active);
  EXPECT_EQ(client_active, GL_TEXTURE0);
}

}  // namespace

namespace {

// A GL error says which drawing caused it, and fails the test it happened in.
class GLErrorReports : public tav_gl_test {};

// The report is read after both scopes have closed, yet it must name them. The scope path
// therefore has to be recorded when the error happens, not when the report is collected.
TEST_F(GLErrorReports, AnErrorNamesTheScopesThatWereDrawing) {
  // Without active debug output there would be no reports, and the later checks would fail for an
  // unrelated reason.
  ASSERT_TRUE(gl_debug_active());
  {
    const t_gl_scope frame("widget pass");
    const t_gl_scope widget("widget 12 \"opacity\"");
    EXPECT_EQ(gl_debug_scope_path(), "widget pass > widget 12 \"opacity\"");
    glEnable(0x1234);  // no such capability: GL_INVALID_ENUM
  }
  EXPECT_EQ(gl_debug_scope_path(), "");
  // Collecting reports is separate from GL's own error flag. The flag is drained here so it does
  // not stay set for a later check.
  while (glGetError() != GL_NO_ERROR) {
  }
  const std::vector<std::string> reports = take_gl_error_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("GL_INVALID_ENUM"), std::string::npos) << reports[0];
  // Scopes are joined from outermost to innermost, and quotes inside a name appear unchanged.
  EXPECT_NE(reports[0].find("in widget pass > widget 12 \"opacity\": "), std::string::npos) << reports[0];

  glBindTexture(GL_TEXTURE_2D, 0);  // a correct call reports nothing
  // An empty result also shows that taking the reports removed the earlier one from the list.
  EXPECT_TRUE(take_gl_error_reports().empty());
}

// Failed compilation and linking are recorded in the objects' status and raise no GL error, so
// nothing may be reported up to that point. Using the unlinked program then must produce exactly
// one report.
TEST_F(GLErrorReports, ACompileFailureIsNoErrorButAMisusedShaderCallIs) {
  // The compiler's own message reaches the info log, not the error reports.
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const GLchar* broken = "void main(){ gl_FragColor = undefined_thing; }";
  glShaderSource(shader, 1, &broken, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_TRUE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled, GL_FALSE);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  EXPECT_TRUE(take_gl_error_reports().empty());

  // A call the API refuses still is one.
  glUseProgram(program);  // not linked: GL_INVALID_OPERATION
  while (glGetError() != GL_NO_ERROR) {
  }
  const std::vector<std::string> reports = take_gl_error_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("GL_INVALID_OPERATION"), std::string::npos) << reports[0];
  glDeleteProgram(program);
  glDeleteShader(shader);
}

// No t_gl_scope is alive here, so the report has to say so in words instead of showing an empty
// path.
TEST_F(GLErrorReports, AnErrorOutsideEveryScopeSaysSo) {
  glMatrixMode(0x4321);
  while (glGetError() != GL_NO_ERROR) {
  }
  const std::vector<std::string> reports = take_gl_error_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("in no named scope"), std::string::npos) << reports[0];
}

}  // namespace
