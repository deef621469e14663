// The state cache without a driver: every GL entry point is replaced by a
// recorder, so these tests see exactly which calls reach OpenGL.
#include <app/tav_glstate.h>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One GL call as it would have reached the driver. Arguments are kept as double, which holds
// enums, integers and floats exactly, so one comparison serves all the signatures.
struct recorded_call {
  std::string name;
  std::vector<double> args;
};

// Kept at file scope because the recorder lambdas capture nothing and so cannot carry a pointer to
// the fixture.
std::vector<recorded_call> calls;
std::map<GLenum, GLboolean> driver_booleans;  // what GetBooleanv answers
GLint driver_max_texture_coords = 8;
GLint driver_viewport[4] = {0, 0, 0, 0};

void record(const char* name, std::vector<double> args = {}) { calls.push_back({name, std::move(args)}); }

// Queries are recorded like other calls, so a test can also prove that the driver was not asked.
gl_api_table recording_api() {
  gl_api_table api;
  api.MatrixMode = [](GLenum m) { record("MatrixMode", {double(m)}); };
  api.LoadIdentity = [] { record("LoadIdentity"); };
  api.PushMatrix = [] { record("PushMatrix"); };
  api.PopMatrix = [] { record("PopMatrix"); };
  api.Ortho = [](GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    record("Ortho", {l, r, b, t, n, f});
  };
  api.Translated = [](GLdouble x, GLdouble y, GLdouble z) { record("Translated", {x, y, z}); };
  api.Scaled = [](GLdouble x, GLdouble y, GLdouble z) { record("Scaled", {x, y, z}); };
  api.Rotated = [](GLdouble a, GLdouble x, GLdouble y, GLdouble z) { record("Rotated", {a, x, y, z}); };
  api.Enable = [](GLenum c) { record("Enable", {double(c)}); };
  api.Disable = [](GLenum c) { record("Disable", {double(c)}); };
  api.GetBooleanv = [](GLenum n, GLboolean* out) {
    record("GetBooleanv", {double(n)});
    *out = driver_booleans.count(n) ? driver_booleans[n] : GL_FALSE;
  };
  // Answers two names only; for others the caller's buffer keeps what it held.
  api.GetIntegerv = [](GLenum n, GLint* out) {
    record("GetIntegerv", {double(n)});
    if (n == GL_MAX_TEXTURE_COORDS) *out = driver_max_texture_coords;
    if (n == GL_VIEWPORT) std::copy(driver_viewport, driver_viewport + 4, out);
  };
  api.Color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { record("Color4f", {r, g, b, a}); };
  api.Scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) {
    record("Scissor", {double(x), double(y), double(w), double(h)});
  };
  api.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
    record("Viewport", {double(x), double(y), double(w), double(h)});
  };
  api.PushAttrib = [](GLbitfield m) { record("PushAttrib", {double(m)}); };
  api.PopAttrib = [] { record("PopAttrib"); };
  api.UseProgram = [](GLuint p) { record("UseProgram", {double(p)}); };
  // Stored relative to GL_TEXTURE0, so unit 3 is recorded as 3.
  api.ActiveTexture = [](GLenum u) { record("ActiveTexture", {double(u - GL_TEXTURE0)}); };
  api.DrawBuffer = [](GLenum b) { record("DrawBuffer", {double(b)}); };
  api.ReadBuffer = [](GLenum b) { record("ReadBuffer", {double(b)}); };
  return api;
}

// The size the host hooks report; the scissor tests expect it as the full-canvas box.
int canvas_w = 1700, canvas_h = 900;
int64_t clock_ms = 0;

class recorded_gl : public ::testing::Test {
protected:
  // The recorder and hooks are in place before the reset, so nothing can reach a real driver. The
  // call list is cleared after it, so calls made by the reset are not counted in the test.
  void SetUp() override {
    saved_api_ = gl_api();
    saved_hooks_ = gl_get_host_hooks();
    gl_api() = recording_api();
    gl_host_hooks hooks;
    hooks.canvas_width = [] { return canvas_w; };
    hooks.canvas_height = [] { return canvas_h; };
    hooks.frame_clock_ms = [] { return clock_ms; };
    gl_set_host_hooks(hooks);
    gl_state_reset();
    calls.clear();
    driver_booleans.clear();
    driver_max_texture_coords = 8;
    clock_ms = 0;
  }
  // Resets once more after restoring the table and hooks, so that state cached against the
  // recorder does not carry over into later tests.
  void TearDown() override {
    gl_api() = saved_api_;
    gl_set_host_hooks(saved_hooks_);
    gl_state_reset();
  }

  static size_t count(const std::string& name) {
    size_t n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }
  // Both gl_get_matrix and glm use column-major order, so the 16 values convert directly. The
  // buffer has no initial value and a texture matrix request leaves it untouched, so use this for
  // projection and modelview only.
  static glm::dmat4 top(GLenum name) {
    double m[16];
    gl_get_matrix(name, m);
    return glm::make_mat4(m);
  }

private:
  gl_api_table saved_api_{};
  gl_host_hooks saved_hooks_;
};

// The tolerance absorbs rounding that builds up when the same product is computed in a different
// order of operations. glm indexes the column first.
void expect_matrix_near(const glm::dmat4& actual, const glm::dmat4& expected) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-12) << "column " << c << " row " << r;
}

using MatrixStack = recorded_gl;

TEST_F(MatrixStack, ModeRequestsReachOpenGLOnlyOnChange) {
  // The first request is sent even though nothing preceded it, then each change: modelview,
  // projection, texture, modelview make 4 calls out of 6 requests.
  gl_matrix_mode_modelview();
  gl_matrix_mode_modelview();
  gl_matrix_mode_projection();
  gl_matrix_mode_projection();
  gl_matrix_mode_texture();
  gl_matrix_mode_modelview();
  EXPECT_EQ(count("MatrixMode"), 4u);
}

TEST_F(MatrixStack, PushOnAnUnusedModeLeavesTwoIdentities) {
  gl_matrix_mode_projection();
  // An unused stack has depth 0 but counts as holding an identity. The push first makes that one
  // real and then copies it, which gives depth 2, so two pops empty it again.
  gl_push_matrix();
  EXPECT_EQ(gl_matrix_stack_depth(GL_PROJECTION), 2u);
  expect_matrix_near(top(GL_PROJECTION_MATRIX), glm::dmat4(1.0));
  gl_pop_matrix();
  gl_pop_matrix();
  EXPECT_EQ(gl_matrix_stack_depth(GL_PROJECTION), 0u);
  // Popping an empty stack keeps it empty and still tells the driver.
  gl_pop_matrix();
  EXPECT_EQ(gl_matrix_stack_depth(GL_PROJECTION), 0u);
  EXPECT_EQ(count("PopMatrix"), 3u);
}

TEST_F(MatrixStack, TransformsComposeLikeTheFixedFunctionPipeline) {
  gl_matrix_mode_modelview();
  gl_load_identity();
  // Each transform multiplies the top from the right, as in OpenGL, so the one given last acts
  // first on a vertex. Swapping two of these lines changes the result.
  gl_translate(1.5, -2.0, 0.25);
  gl_rotate(30.0, 0.0, 0.0, 2.0);  // the axis is normalised
  gl_scale(2.0, 0.5, 3.0);
  gl_rotate(-45.0, 1.0, 1.0, 0.0);

  glm::dmat4 expected(1.0);
  expected = glm::translate(expected, glm::dvec3(1.5, -2.0, 0.25));
  expected = glm::rotate(expected, glm::radians(30.0), glm::dvec3(0, 0, 1));
  expected = glm::scale(expected, glm::dvec3(2.0, 0.5, 3.0));
  expected = glm::rotate(expected, glm::radians(-45.0), glm::normalize(glm::dvec3(1, 1, 0)));
  expect_matrix_near(top(GL_MODELVIEW_MATRIX), expected);
  EXPECT_EQ(count("Translated"), 1u);
  EXPECT_EQ(count("Rotated"), 2u);
  EXPECT_EQ(count("Scaled"), 1u);
}

TEST_F(MatrixStack, OrthoMultipliesTheTop) {
  gl_matrix_mode_projection();
  // A translation is put there first to show that the projection is multiplied onto the top and
  // does not replace it.
  gl_translate(3, 4, 5);
  gl_ortho(0, 17, 0, 9, -10, 10);
  const glm::dmat4 expected =
      glm::translate(glm::dmat4(1.0), glm::dvec3(3, 4, 5)) * glm::ortho(0.0, 17.0, 0.0, 9.0, -10.0, 10.0);
  expect_matrix_near(top(GL_PROJECTION_MATRIX), expected);
  ASSERT_EQ(count("Ortho"), 1u);
  EXPECT_EQ(calls.back().args, (std::vector<double>{0, 17, 0, 9, -10, 10}));
}

TEST_F(MatrixStack, NeutralTransformsMakeNoCallAtAll) {
  gl_matrix_mode_modelview();
  // Starts from a matrix other than the identity, so a neutral call that wrongly reset the top
  // would be noticed.
  gl_translate(2, 0, 0);
  calls.clear();
  const glm::dmat4 before = top(GL_MODELVIEW_MATRIX);
  gl_translate(0, 0, 0);
  gl_scale(1, 1, 1);
  gl_rotate(0, 1, 0, 0);
  gl_rotate(45, 0, 0, 0);  // no axis: nothing to rotate about
  EXPECT_TRUE(calls.empty());
  expect_matrix_near(top(GL_MODELVIEW_MATRIX), before);
}

TEST_F(MatrixStack, GetMatrixAnswersFromTheEmulationOnly) {
  double out[16];
  // A marker value that shows whether the buffer was written. A texture matrix request leaves all
  // 16 entries alone, as that stack is not readable here.
  for (double& v : out) v = 42.0;
  gl_get_matrix(GL_TEXTURE_MATRIX, out);
  for (double v : out) EXPECT_EQ(v, 42.0);
  gl_get_matrix(GL_MODELVIEW_MATRIX, out);  // never used: identity
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[15], 1.0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MatrixStack, PushAndPopIdentity2dKeepTheOuterMatrices) {
  // Both outer matrices differ from the identity, so a pop that failed to bring them back could
  // not go unnoticed.
  gl_matrix_mode_projection();
  gl_ortho(0, 17, 0, 10, -1, 1);
  gl_matrix_mode_modelview();
  gl_translate(1, 2, 3);
  const glm::dmat4 projection = top(GL_PROJECTION_MATRIX);
  const glm::dmat4 modelview = top(GL_MODELVIEW_MATRIX);

  gl_push_identity_2d();
  expect_matrix_near(top(GL_PROJECTION_MATRIX), glm::dmat4(1.0));
  expect_matrix_near(top(GL_MODELVIEW_MATRIX), glm::dmat4(1.0));
  EXPECT_EQ(gl_state().matrix_mode, static_cast<GLenum>(GL_MODELVIEW));
  calls.clear();
  // Only mode changes are sent: projection is popped first, then the texture matrix is reset, and
  // modelview comes last. That order leaves modelview as the current mode without a further call.
  gl_pop_identity_2d();
  expect_matrix_near(top(GL_PROJECTION_MATRIX), projection);
  expect_matrix_near(top(GL_MODELVIEW_MATRIX), modelview);
  EXPECT_EQ(gl_state().matrix_mode, static_cast<GLenum>(GL_MODELVIEW));
  // Units were never counted: only unit 0 gets its texture matrix reset.
  EXPECT_EQ(names(), (std::vector<std::string>{"MatrixMode", "PopMatrix", "MatrixMode", "ActiveTexture",
                                               "LoadIdentity", "MatrixMode", "PopMatrix"}));
}

using StateCache = recorded_gl;

TEST_F(StateCache, EnableGuardCallsOnceEachWayAndNestsSilently) {
  {
    // The outer guard asks the driver, finds the test off and enables it. The inner one finds it
    // already on, so it sends nothing and must not switch it off at its end; only the outer guard
    // disables it.
    t_gl_enable_guard outer(GL_DEPTH_TEST, true);
    EXPECT_TRUE(gl_is_enabled(GL_DEPTH_TEST));
    { t_gl_enable_guard inner(GL_DEPTH_TEST, true); }
    EXPECT_TRUE(gl_is_enabled(GL_DEPTH_TEST));
  }
  EXPECT_FALSE(gl_is_enabled(GL_DEPTH_TEST));
  EXPECT_EQ(names(), (std::vector<std::string>{"GetBooleanv", "Enable", "Disable"}));
}

TEST_F(StateCache, CapabilityIsAskedOnceThenServedFromTheCache) {
  // The driver reports blending as already on, so the enable is redundant and sends nothing. The
  // first disable goes out and the second is a repeat.
  driver_booleans[GL_BLEND] = GL_TRUE;
  EXPECT_TRUE(gl_is_enabled(GL_BLEND));
  EXPECT_TRUE(gl_is_enabled(GL_BLEND));
  gl_enable(GL_BLEND);
  gl_disable(GL_BLEND);
  gl_disable(GL_BLEND);
  EXPECT_EQ(names(), (std::vector<std::string>{"GetBooleanv", "Disable"}));
}

TEST_F(StateCache, TexturingBypassesTheCacheAndGuardEndsOppositeToItsRequest) {
  // The driver is set to report texturing as on, yet no GetBooleanv appears: these capabilities
  // are switched without a query. The first guard therefore ends with Disable although texturing
  // was on before, and the second one ends with Enable.
  driver_booleans[GL_TEXTURE_2D] = GL_TRUE;
  { t_gl_enable_guard guard(GL_TEXTURE_2D, true); }
  { t_gl_enable_guard guard(0x84F5, false); }
  EXPECT_EQ(names(), (std::vector<std::string>{"Enable", "Disable", "Disable", "Enable"}));
  EXPECT_EQ(calls[1].args[0], double(GL_TEXTURE_2D));
}

TEST_F(StateCache, RepeatedColourReachesOpenGLOnce) {
  gl_color(ui_face);
  // A palette index and the palette entry itself give the same four floats, so the second request
  // is recognised as a repeat.
  gl_color(ui_palette[ui_face]);
  float out[4];
  gl_get_color(out);
  EXPECT_EQ(0, std::memcmp(out, ui_palette[ui_face], sizeof out));
  EXPECT_EQ(count("Color4f"), 1u);
}

TEST_F(StateCache, FirstColourOfAContextReachesOpenGLEvenWhenItEqualsTheCache) {
  // The cache starts at (0, 0, 0, 0) but a fresh context draws in white: a
  // transparent colour asked for first must not be skipped.
  float cached[4];
  gl_get_color(cached);
  EXPECT_EQ(0, std::memcmp(cached, ui_palette[ui_clear], sizeof cached));
  gl_color(ui_clear);
  EXPECT_EQ(count("Color4f"), 1u);
  gl_color(ui_clear);
  EXPECT_EQ(count("Color4f"), 1u);
}

TEST_F(StateCache, PulsingColourRampsWithTheFrameClockAndInvalidatesTheCache) {
  const float base[4] = {0.5f, 0.4f, 0.3f, 0.8f};
  gl_color(base);
  // With d = -0.075, red goes from 0.5 to 0.425 and blue from 0.3 to 0.225, while alpha stays at
  // 0.8.
  clock_ms = 12250;  // 250 ms into the second: d = -0.075
  gl_color_pulsing(base);
  ASSERT_EQ(calls.back().name, "Color4f");
  EXPECT_NEAR(calls.back().args[0], 0.425, 1e-6);
  EXPECT_NEAR(calls.back().args[2], 0.225, 1e-6);
  EXPECT_FLOAT_EQ(static_cast<float>(calls.back().args[3]), 0.8f);
  float cached[4];
  // The pulsed colour does not replace the cached one, so gl_get_color still answers with the
  // base.
  gl_get_color(cached);
  EXPECT_EQ(cached[0], 0.5f);
  // The driver now holds the pulsed colour, so the cached one must be sent.
  gl_color(base);
  // The three calls are the base, the pulsed colour and the base again; the repeat after that is
  // skipped.
  EXPECT_EQ(count("Color4f"), 3u);
  gl_color(base);
  EXPECT_EQ(count("Color4f"), 3u);
}

using ScissorGuard = recorded_gl;

TEST_F(ScissorGuard, ClipsToTheIntersectionAndRestores) {
  gl_enable_scissor();
  // gl_scissor takes a corner and a size, so this box spans x 10 to 110 and y 20 to 70.
  gl_scissor(10, 20, 100, 50);
  calls.clear();
  {
    // The guard takes edges instead of a size: x 50 to 300 and y 0 to 40. The overlap is x 50 to
    // 110 and y 20 to 40, so the box is 60 wide and 20 high.
    t_scissor_guard clip(50, 0, 300, 40);
    float box[4];
    gl_get_scissor(box);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{50, 20, 60, 20}));
  }
  float box[4];
  // This getter answers with edges, so the restored box of 100 by 50 reads as 110 and 70.
  gl_get_scissor_bounds(box);
  EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{10, 20, 110, 70}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Scissor", "Scissor"}));
}

TEST_F(ScissorGuard, DisjointClipGivesAnEmptyBox) {
  gl_enable_scissor();
  gl_scissor(10, 10, 20, 20);
  {
    // The outer box ends at 30 and the clip starts at 100. A plain subtraction would give a width
    // of -70, which OpenGL rejects as an error, so the box becomes all zeros.
    t_scissor_guard clip(100, 100, 200, 200);
    float box[4];
    gl_get_scissor(box);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, 0, 0, 0}));
  }
  float box[4];
  gl_get_scissor(box);
  EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{10, 10, 20, 20}));
  EXPECT_TRUE(gl_scissor_enabled());
}

TEST_F(ScissorGuard, GuardStartedWithScissoringOffEndsOffOverTheWholeCanvas) {
  {
    // No box was in force, so the clip is used whole: 25 - 5 = 20 wide and 46 - 6 = 40 high.
    t_scissor_guard clip(5, 6, 25, 46);
    EXPECT_TRUE(gl_scissor_enabled());
    float box[4];
    gl_get_scissor(box);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{5, 6, 20, 40}));
  }
  EXPECT_FALSE(gl_scissor_enabled());
  float box[4];
  gl_get_scissor(box);
  EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, 0, 1700, 900}));
  // At its end the guard switches scissoring off again and sets the box to the canvas size from
  // the host hooks, so that no small box is left behind for the next user.
  EXPECT_EQ(names(), (std::vector<std::string>{"GetBooleanv", "Enable", "Scissor", "Disable", "Scissor"}));
}

TEST_F(ScissorGuard, SameBoxTwiceIsOneCallAndValuesAreTruncated) {
  // Fractions are cut, not rounded: 1.9 becomes 1 and 30.7 becomes 30. The second, equal request
  // is skipped.
  gl_scissor(1.9f, 2.5f, 30.7f, 40.2f);
  gl_scissor(1.9f, 2.5f, 30.7f, 40.2f);
  ASSERT_EQ(count("Scissor"), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<double>{1, 2, 30, 40}));
}

TEST_F(StateCache, SavedViewportComesBack) {
  gl_viewport(0, 0, 800, 600);
  {
    t_saved_viewport saved;
    gl_viewport(10, 10, 64, 64);
  }
  float viewport[4];
  gl_get_viewport(viewport);
  EXPECT_EQ(std::vector<float>(viewport, viewport + 4), (std::vector<float>{0, 0, 800, 600}));
  // Restoring the cached value is not enough; the old viewport must also be the last thing sent to
  // the driver.
  EXPECT_EQ(calls.back().args, (std::vector<double>{0, 0, 800, 600}));
}

TEST_F(StateCache, TextureResetCoversAtMostEightUnitsLastToFirst) {
  // The driver offers 16 units, but the reset stops at 8. It runs from unit 7 down to 0 and then
  // selects unit 0 once more, which leaves that unit active. Two disables per unit make 16.
  driver_max_texture_coords = 16;
  gl_reset_texture_units();
  std::vector<double> units;
  for (const auto& c : calls)
    if (c.name == "ActiveTexture") units.push_back(c.args[0]);
  EXPECT_EQ(units, (std::vector<double>{7, 6, 5, 4, 3, 2, 1, 0, 0}));
  EXPECT_EQ(count("Disable"), 16u);
  EXPECT_EQ(count("LoadIdentity"), 8u);
  EXPECT_EQ(gl_state().matrix_mode, static_cast<GLenum>(GL_MODELVIEW));
  calls.clear();
  // The number of units is asked from the driver once and remembered, so a second reset makes no
  // GetIntegerv call.
  gl_reset_texture_units();  // counted once
  EXPECT_EQ(count("GetIntegerv"), 0u);
}

TEST_F(StateCache, ResyncAfterPopForgetsWhatThePopChanged) {
  // Fills the cache with blending on, red and modelview before the push, so the test can see which
  // of these entries survive the pop.
  gl_enable(GL_BLEND);
  gl_color(ui_red);
  gl_matrix_mode_modelview();
  gl_push_all_attribs();
  // Stands for a viewport the pop brought back: the cache never saw 320 by 200, so it can only
  // learn it by asking the driver.
  driver_viewport[2] = 320;
  driver_viewport[3] = 200;
  calls.clear();

  gl_pop_attribs_and_resync();
  const std::vector<std::string> sequence = names();
  ASSERT_GE(sequence.size(), 4u);
  // The pop has to come first. Anything sent before it would be overwritten by the attributes it
  // restores.
  EXPECT_EQ(sequence[0], "PopAttrib");
  EXPECT_EQ(count("UseProgram"), 1u);
  EXPECT_EQ(count("Color4f"), 1u);  // red is sent although it was cached
  EXPECT_EQ(calls.back().name, "ReadBuffer");
  EXPECT_FALSE(gl_scissor_enabled());
  float viewport[4];
  gl_get_viewport(viewport);
  EXPECT_EQ(viewport[2], 320.0f);

  // The pop may have turned blending off: the next request asks the driver.
  calls.clear();
  gl_enable(GL_BLEND);
  EXPECT_EQ(names(), (std::vector<std::string>{"GetBooleanv", "Enable"}));
}

TEST_F(StateCache, MainContextNestingCountsPairs) {
  // Static so that the hook lambda can count without capturing anything.
  static int made_current = 0;
  // Starts from a copy of the current hooks, because setting them replaces the whole set and the
  // canvas and clock hooks must stay.
  gl_host_hooks hooks = gl_get_host_hooks();
  hooks.make_main_context_current = [] { ++made_current; };
  gl_set_host_hooks(hooks);
  {
    t_main_context_scope outer;
    t_main_context_scope inner;
    EXPECT_EQ(gl_state().main_context_nesting, 2);
  }
  EXPECT_EQ(gl_state().main_context_nesting, 0);
  gl_release_main_context();  // unbalanced: stays at 0
  EXPECT_EQ(gl_state().main_context_nesting, 0);
  // Each scope makes the context current, the nested one too; nesting affects the counter, not the
  // call.
  EXPECT_EQ(made_current, 2);
}

}  // namespace
