/*
 * Keeps a shadow copy of the fixed-function GL state, so that redundant changes can be skipped and
 * matrices, colour, scissor and viewport read back without asking the driver. State changes update
 * the shared cache and go to the driver through a replaceable function table; the guard types
 * restore what they changed when their scope ends. The cache holds only as long as state is
 * changed through these functions, so an attribute pop or a context switch has to be followed by
 * the matching resync call. The drawing functions at the end use the same cache but send their
 * vertices straight to GL, so they need a real context whatever table is installed.
 */
#include <app/tav_glstate.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The default entries resolve GLEW's pointers when called, not when the
// table is built, because the table exists before any context does.
void api_matrix_mode(GLenum mode) { glMatrixMode(mode); }
void api_load_identity() { glLoadIdentity(); }
void api_push_matrix() { glPushMatrix(); }
void api_pop_matrix() { glPopMatrix(); }
void api_ortho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  glOrtho(l, r, b, t, n, f);
}
void api_translated(GLdouble x, GLdouble y, GLdouble z) { glTranslated(x, y, z); }
void api_scaled(GLdouble x, GLdouble y, GLdouble z) { glScaled(x, y, z); }
void api_rotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) { glRotated(a, x, y, z); }
void api_enable(GLenum cap) { glEnable(cap); }
void api_disable(GLenum cap) { glDisable(cap); }
void api_get_booleanv(GLenum name, GLboolean* out) { glGetBooleanv(name, out); }
void api_get_integerv(GLenum name, GLint* out) { glGetIntegerv(name, out); }
void api_color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glColor4f(r, g, b, a); }
void api_scissor(GLint x, GLint y, GLsizei w, GLsizei h) { glScissor(x, y, w, h); }
void api_viewport(GLint x, GLint y, GLsizei w, GLsizei h) { glViewport(x, y, w, h); }
void api_push_attrib(GLbitfield mask) { glPushAttrib(mask); }
void api_pop_attrib() { glPopAttrib(); }
void api_use_program(GLuint program) { glUseProgram(program); }
void api_active_texture(GLenum unit) { glActiveTexture(unit); }
void api_draw_buffer(GLenum buffer) { glDrawBuffer(buffer); }
void api_read_buffer(GLenum buffer) { glReadBuffer(buffer); }
void api_load_matrixd(const GLdouble* m) { glLoadMatrixd(m); }

// Filled by position, so the order must follow the member order of gl_api_table. Several
// neighbours share a signature (Enable and Disable, Translated and Scaled), and swapping two of
// them would still compile.
const gl_api_table default_api = {
    api_matrix_mode,  api_load_identity, api_push_matrix, api_pop_matrix,     api_ortho,
    api_translated,   api_scaled,        api_rotated,     api_enable,         api_disable,
    api_get_booleanv, api_get_integerv,  api_color4f,     api_scissor,        api_viewport,
    api_push_attrib,  api_pop_attrib,    api_use_program, api_active_texture, api_draw_buffer,
    api_read_buffer,  api_load_matrixd,
};

// Starts as a copy of the defaults; gl_api() hands out a reference to it, so a replaced entry
// takes effect at the next call. Replacing it does not touch the cache, which then still describes
// the state set through the former table.
gl_api_table current_api = default_api;
gl_state_cache cache;
gl_host_hooks hooks;

constexpr GLenum texture_rectangle = 0x84F5;
// Upper bound for the loops over texture units: a driver that reports 32 coordinate sets gets
// units 7 down to 0 reset, and higher units are left alone.
constexpr int max_reset_units = 8;

// Capabilities listed here bypass the capability cache. One whose value depends on the active
// texture unit belongs here, since a single cached flag would otherwise stand for every unit.
bool is_texture_target(GLenum capability) {
  return capability == GL_TEXTURE_2D || capability == texture_rectangle;
}

// Indexing creates an empty stack for a mode not met before, which is why current_top has to check
// for emptiness.
gl_matrix_stack& current_stack() { return cache.matrix_stacks[cache.matrix_mode]; }

// The stack of the current mode with at least one matrix on it.
glm::dmat4& current_top() {
  gl_matrix_stack& stack = current_stack();
  // Identity is also what GL starts its own stacks with, so the mirror created here agrees with a
  // fresh context.
  if (stack.empty()) stack.push(glm::dmat4(1.0));
  return stack.top();
}

// The mode is sent only when it differs from the cached one. Storing 0, which is no matrix mode,
// in the cache therefore forces the next call through; gl_pop_attribs_and_resync relies on that.
void set_matrix_mode(GLenum mode) {
  if (cache.matrix_mode == mode) return;
  current_api.MatrixMode(mode);
  cache.matrix_mode = mode;
}

// Compares and caches the values as requested, before the casts cut off their fractions. A change
// from 10.2 to 10.7 thus reaches the driver although both send 10, and gl_get_scissor returns
// 10.7. `force` is for the case where the driver's rectangle may have changed without the cache
// knowing.
void apply_scissor(float x, float y, float w, float h, bool force) {
  if (!force && cache.scissor[0] == x && cache.scissor[1] == y && cache.scissor[2] == w &&
      cache.scissor[3] == h)
    return;
  cache.scissor[0] = x;
  cache.scissor[1] = y;
  cache.scissor[2] = w;
  cache.scissor[3] = h;
  current_api.Scissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                      static_cast<GLsizei>(h));
}

// The call is skipped only if the cached colour is equal and still known to be the driver's. Each
// call that gets through clears the stale mark again.
void set_color(const float rgba[4], bool force) {
  if (!force && !cache.color_stale && std::equal(rgba, rgba + 4, cache.color)) return;
  current_api.Color4f(rgba[0], rgba[1], rgba[2], rgba[3]);
  std::copy(rgba, rgba + 4, cache.color);
  cache.color_stale = false;
}

// Expects GL_VERTEX_ARRAY to be enabled already, as do the other drawing functions here. The local
// array is sufficient because glDrawArrays reads client memory before it returns.
void draw_rect_outline(float x1, float y1, float x2, float y2) {
  const GLfloat vertices[8] = {x1, y1, x1, y2, x2, y2, x2, y1};
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glDrawArrays(GL_LINE_LOOP, 0, 4);
}

}  // namespace

// ---------------------------------------------------------------------------

void gl_set_host_hooks(const gl_host_hooks& new_hooks) { hooks = new_hooks; }
const gl_host_hooks& gl_get_host_hooks() { return hooks; }

// Without a hook the canvas is taken to be as wide as the last viewport recorded in the cache, so
// the fallback follows gl_viewport.
int gl_canvas_width() {
  return hooks.canvas_width ? hooks.canvas_width() : static_cast<int>(cache.viewport[2]);
}
int gl_canvas_height() {
  return hooks.canvas_height ? hooks.canvas_height() : static_cast<int>(cache.viewport[3]);
}
// Without a hook the time stands still at 0, which gives gl_color_pulsing a constant offset of
// -0.15.
int64_t gl_frame_clock_ms() { return hooks.frame_clock_ms ? hooks.frame_clock_ms() : 0; }

gl_api_table& gl_api() { return current_api; }
const gl_api_table& gl_default_api() { return default_api; }

namespace {
// The lambdas of the headless table capture nothing, so the size lives outside them. Every
// headless table shares it, and the latest gl_headless_api call decides it for all.
GLint headless_viewport[4] = {0, 0, 0, 0};
}  // namespace

// Builds a table that does nothing in the driver while the cache and the matrix mirror keep
// working, so state logic can run without a context. It is only returned; the caller has to assign
// it to gl_api() to use it.
gl_api_table gl_headless_api(int viewport_width, int viewport_height) {
  headless_viewport[2] = viewport_width;
  headless_viewport[3] = viewport_height;
  gl_api_table api;
  api.MatrixMode = [](GLenum) {};
  api.LoadIdentity = [] {};
  api.PushMatrix = [] {};
  api.PopMatrix = [] {};
  api.Ortho = [](GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {};
  api.Translated = [](GLdouble, GLdouble, GLdouble) {};
  api.Scaled = [](GLdouble, GLdouble, GLdouble) {};
  api.Rotated = [](GLdouble, GLdouble, GLdouble, GLdouble) {};
  api.Enable = [](GLenum) {};
  api.Disable = [](GLenum) {};
  // A capability asked for the first time therefore reads as off; from then on its answer comes
  // from the cache.
  api.GetBooleanv = [](GLenum, GLboolean* out) { *out = GL_FALSE; };
  // Queries other than the viewport answer 1, so gl_reset_texture_units counts one unit and visits
  // unit 0 only.
  api.GetIntegerv = [](GLenum name, GLint* out) {
    if (name == GL_VIEWPORT)
      std::copy(headless_viewport, headless_viewport + 4, out);
    else
      *out = 1;
  };
  api.Color4f = [](GLfloat, GLfloat, GLfloat, GLfloat) {};
  api.Scissor = [](GLint, GLint, GLsizei, GLsizei) {};
  api.Viewport = [](GLint, GLint, GLsizei, GLsizei) {};
  api.PushAttrib = [](GLbitfield) {};
  api.PopAttrib = [] {};
  api.UseProgram = [](GLuint) {};
  api.ActiveTexture = [](GLenum) {};
  api.DrawBuffer = [](GLenum) {};
  api.ReadBuffer = [](GLenum) {};
  api.LoadMatrixd = [](const GLdouble*) {};
  return api;
}

const gl_state_cache& gl_state() { return cache; }
void gl_state_reset() {
  // The nesting count survives because releases for earlier gl_make_main_context_current calls are
  // still to come. Only the cache is reset; the driver's state stays as it is.
  const int nesting = cache.main_context_nesting;
  cache = gl_state_cache();
  cache.main_context_nesting = nesting;
}

// ---------------------------------------------------------------------------
// Matrices

void gl_matrix_mode_projection() { set_matrix_mode(GL_PROJECTION); }
void gl_matrix_mode_modelview() { set_matrix_mode(GL_MODELVIEW); }
void gl_matrix_mode_texture() { set_matrix_mode(GL_TEXTURE); }

void gl_load_identity() {
  current_top() = glm::dmat4(1.0);
  current_api.LoadIdentity();
}

void gl_load_matrix(const glm::dmat4& m) {
  current_top() = m;
  // glm stores matrices column by column, the layout glLoadMatrixd expects, so no transposing is
  // needed.
  current_api.LoadMatrixd(&m[0][0]);
}

void gl_push_matrix() {
  // On a mode not used before, current_top first puts an identity there, so the depth after this
  // push is 2: the identity and its copy.
  const glm::dmat4 top = current_top();
  current_stack().push(top);
  current_api.PushMatrix();
}

void gl_pop_matrix() {
  gl_matrix_stack& stack = current_stack();
  // The driver's pop is issued even if the mirror is empty, as it can be after gl_state_reset,
  // when the driver's stack may still be deeper.
  if (!stack.empty()) stack.pop();
  current_api.PopMatrix();
}

// Builds the matrix glOrtho defines, with the column as first index, so o[3] is the translation.
// For left 0 and right 800 the x scale is 0.0025 and the x offset -1, which maps 0 to -1 and 800
// to 1. The two values of each pair must differ, or the divisions are by zero.
void gl_ortho(double left, double right, double bottom, double top, double near_plane, double far_plane) {
  glm::dmat4 o(0.0);
  o[0][0] = 2.0 / (right - left);
  o[1][1] = 2.0 / (top - bottom);
  o[2][2] = -2.0 / (far_plane - near_plane);
  o[3][0] = -(right + left) / (right - left);
  o[3][1] = -(top + bottom) / (top - bottom);
  o[3][2] = -(far_plane + near_plane) / (far_plane - near_plane);
  o[3][3] = 1.0;
  glm::dmat4& m = current_top();
  // Multiplied on the right, as GL does, so the newest transformation is applied to the vertices
  // first.
  m = m * o;
  current_api.Ortho(left, right, bottom, top, near_plane, far_plane);
}

void gl_translate(double x, double y, double z) {
  if (x == 0.0 && y == 0.0 && z == 0.0) return;
  glm::dmat4& m = current_top();
  // The product with a translation matrix changes only the last column. Under an earlier scale of
  // 2, m[0] is (2, 0, 0, 0), so a translation by 5 in x moves the origin by 10.
  m[3] = x * m[0] + y * m[1] + z * m[2] + m[3];
  current_api.Translated(x, y, z);
}

void gl_scale(double x, double y, double z) {
  if (x == 1.0 && y == 1.0 && z == 1.0) return;
  glm::dmat4& m = current_top();
  // Scaling from the right multiplies the three axis columns and leaves the translation in m[3]
  // unchanged.
  m[0] *= x;
  m[1] *= y;
  m[2] *= z;
  current_api.Scaled(x, y, z);
}

void gl_rotate(double angle_degrees, double x, double y, double z) {
  if (angle_degrees == 0.0) return;
  // The test below is written in negated form so that a NaN length, for which each comparison is
  // false, returns as well. Letting one through would fill the mirrored matrix with NaN.
  const double length = std::sqrt(x * x + y * y + z * z);
  // A null axis rotates about nothing; the driver ignores it too.
  if (!(length > 0.0) || !std::isfinite(length)) return;
  glm::dmat4& m = current_top();
  // glm wants radians, so 90 degrees becomes about 1.5708. The driver gets degrees and the axis as
  // passed, because glRotated normalises the axis itself.
  m = glm::rotate(m, angle_degrees * M_PI / 180.0, glm::dvec3(x, y, z) / length);
  current_api.Rotated(angle_degrees, x, y, z);
}

// Answers from the mirror without a driver query, in GL's column order, so the translation is in
// out[12] to out[14]. For a name other than the modelview or projection matrix, `out` is left
// untouched.
void gl_get_matrix(GLenum name, double out[16]) {
  GLenum mode = 0;
  if (name == GL_MODELVIEW_MATRIX)
    mode = GL_MODELVIEW;
  else if (name == GL_PROJECTION_MATRIX)
    mode = GL_PROJECTION;
  else
    return;
  gl_matrix_stack& stack = cache.matrix_stacks[mode];
  if (stack.empty()) stack.push(glm::dmat4(1.0));
  const glm::dmat4& m = stack.top();
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) out[column * 4 + row] = m[column][row];
}

// Must be paired with gl_pop_identity_2d. Modelview comes second so that it is the current mode on
// return, ready for drawing.
void gl_push_identity_2d() {
  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
}

void gl_pop_identity_2d() {
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  // Counts down so that unit 0 is the active one afterwards. The driver is called directly because
  // the mirror has one texture stack for all units, not one for each.
  for (int unit = cache.texture_unit_last; unit >= 0; --unit) {
    current_api.ActiveTexture(GL_TEXTURE0 + unit);
    current_api.LoadIdentity();
  }
  gl_matrix_mode_modelview();
  gl_pop_matrix();
}

size_t gl_matrix_stack_depth(GLenum mode) {
  // Uses find rather than indexing, so asking about an unused mode does not create a stack for it.
  const auto found = cache.matrix_stacks.find(mode);
  return found == cache.matrix_stacks.end() ? 0 : found->second.size();
}

// ---------------------------------------------------------------------------
// Capabilities

bool gl_is_enabled(GLenum capability) {
  // Texturing is per texture unit and never cached (see gl_set_enabled).
  if (is_texture_target(capability)) {
    GLboolean value = GL_FALSE;
    current_api.GetBooleanv(capability, &value);
    return value != GL_FALSE;
  }
  // The driver is asked once for each capability and the answer kept. A raw glEnable elsewhere
  // would go unnoticed until gl_pop_attribs_and_resync clears the map.
  const auto found = cache.capabilities.find(capability);
  if (found != cache.capabilities.end()) return found->second != 0;
  GLboolean value = GL_FALSE;
  current_api.GetBooleanv(capability, &value);
  cache.capabilities[capability] = value != GL_FALSE ? 1 : 0;
  return value != GL_FALSE;
}

// Returns the state to restore later. For the texture targets this is simply the opposite of
// `state`, not a queried value, and the driver call is made each time.
bool gl_set_enabled(GLenum capability, bool state) {
  if (is_texture_target(capability)) {
    if (state)
      current_api.Enable(capability);
    else
      current_api.Disable(capability);
    return !state;
  }
  // On first use this asks the driver, so the comparison below is made against the real state and
  // not an assumed default.
  const bool previous = gl_is_enabled(capability);
  cache.capabilities[capability] = state ? 1 : 0;
  if (state != previous) {
    if (state)
      current_api.Enable(capability);
    else
      current_api.Disable(capability);
  }
  return previous;
}

void gl_enable(GLenum capability) { gl_set_enabled(capability, true); }
void gl_disable(GLenum capability) { gl_set_enabled(capability, false); }
bool gl_scissor_enabled() { return gl_is_enabled(GL_SCISSOR_TEST); }
void gl_enable_scissor() { gl_set_enabled(GL_SCISSOR_TEST, true); }
void gl_disable_scissor() { gl_set_enabled(GL_SCISSOR_TEST, false); }

// The previous state is whatever gl_set_enabled returns, so for a texture target the destructor
// sets the opposite of `state`, whatever was set before.
t_gl_enable_guard::t_gl_enable_guard(GLenum capability, bool state)
    : capability_(capability), previous_(gl_set_enabled(capability, state)) {}

t_gl_enable_guard::~t_gl_enable_guard() { gl_set_enabled(capability_, previous_); }

// ---------------------------------------------------------------------------
// Colour

void gl_color(const float rgba[4]) { set_color(rgba, false); }

// Marks only the colour; the other cached values are kept as they are. The next gl_color then
// reaches the driver even if it asks for the same colour.
void gl_context_switched() { cache.color_stale = true; }

void gl_get_color(float out[4]) { std::copy(cache.color, cache.color + 4, out); }

void gl_color_pulsing(const float rgba[4]) {
  // A sawtooth with a period of one second: the offset climbs from -0.15 at 0 ms through 0 at 500
  // ms to nearly 0.15 at 999 ms, then jumps back. Alpha stays as given, and gl_get_color goes on
  // returning the colour set before.
  const double d = (static_cast<double>(gl_frame_clock_ms() % 1000) - 500.0) * 0.001 * 0.3;
  current_api.Color4f(static_cast<GLfloat>(rgba[0] + d), static_cast<GLfloat>(rgba[1] + d),
                      static_cast<GLfloat>(rgba[2] + d), rgba[3]);
  // The driver's colour no longer matches the cache; the next gl_color must
  // reach it even when it asks for the cached colour.
  cache.color_stale = true;
}

// ---------------------------------------------------------------------------
// Scissor and viewport

void gl_scissor(float x, float y, float w, float h) { apply_scissor(x, y, w, h, false); }

void gl_get_scissor(float out[4]) { std::copy(cache.scissor, cache.scissor + 4, out); }

void gl_get_scissor_bounds(float out[4]) {
  out[0] = cache.scissor[0];
  out[1] = cache.scissor[1];
  out[2] = cache.scissor[0] + cache.scissor[2];
  out[3] = cache.scissor[1] + cache.scissor[3];
}

// The rectangle is saved only if the test is on; otherwise the destructor uses the whole canvas
// and does not read the saved fields.
t_scissor_guard::t_scissor_guard() : was_on_(gl_is_enabled(GL_SCISSOR_TEST)) {
  if (!was_on_) return;
  x_ = cache.scissor[0];
  y_ = cache.scissor[1];
  w_ = cache.scissor[2];
  h_ = cache.scissor[3];
}

// Delegates first, so the outer rectangle is saved before it is narrowed. An outer scissor at (10,
// 10) sized 100 by 50 and a request from (0, 0) to (60, 100) leave (10, 10) sized 50 by 50, so a
// nested guard cannot draw outside its parent.
t_scissor_guard::t_scissor_guard(float x1, float y1, float x2, float y2) : t_scissor_guard() {
  if (was_on_) {
    const float ix1 = std::max(x1, x_);
    const float iy1 = std::max(y1, y_);
    const float ix2 = std::min(x2, x_ + w_);
    const float iy2 = std::min(y2, y_ + h_);
    // Rectangles that do not overlap would give a negative size, which GL rejects; the empty
    // rectangle clips everything instead.
    if (ix1 < ix2 && iy1 < iy2)
      apply_scissor(ix1, iy1, ix2 - ix1, iy2 - iy1, false);
    else
      apply_scissor(0, 0, 0, 0, false);
  } else {
    // With no outer scissor the request is used as it stands, so x2 and y2 must not be smaller
    // than x1 and y1.
    gl_set_enabled(GL_SCISSOR_TEST, true);
    apply_scissor(x1, y1, x2 - x1, y2 - y1, false);
  }
}

t_scissor_guard::~t_scissor_guard() {
  if (was_on_) {
    // Enabled again explicitly, because code inside the scope may have switched the test off.
    gl_set_enabled(GL_SCISSOR_TEST, true);
    apply_scissor(x_, y_, w_, h_, false);
  } else {
    gl_set_enabled(GL_SCISSOR_TEST, false);
    apply_scissor(0, 0, static_cast<float>(gl_canvas_width()), static_cast<float>(gl_canvas_height()), false);
  }
}

// Sent on each call without comparing, unlike the scissor. The cached copy is also the canvas size
// when no host hook supplies one.
void gl_viewport(int x, int y, int w, int h) {
  current_api.Viewport(x, y, w, h);
  cache.viewport[0] = static_cast<float>(x);
  cache.viewport[1] = static_cast<float>(y);
  cache.viewport[2] = static_cast<float>(w);
  cache.viewport[3] = static_cast<float>(h);
}

void gl_get_viewport(float out[4]) { std::copy(cache.viewport, cache.viewport + 4, out); }

t_saved_viewport::t_saved_viewport()
    : x(cache.viewport[0]), y(cache.viewport[1]), w(cache.viewport[2]), h(cache.viewport[3]) {}

t_saved_viewport::~t_saved_viewport() {
  gl_viewport(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

// ---------------------------------------------------------------------------
// Attributes and texture units

void gl_push_all_attribs() { current_api.PushAttrib(GL_ALL_ATTRIB_BITS); }

void gl_pop_attribs_and_resync() {
  current_api.PopAttrib();
  // The pop restored enables, matrix mode, colour, scissor and viewport
  // behind the cache's back: forget what it knew and re-assert the rest,
  // so no later call is skipped on the strength of stale values.
  cache.matrix_mode = 0;
  cache.capabilities.clear();
  // Read back before the scissor is set below, because gl_canvas_width and gl_canvas_height may
  // fall back on this cached viewport.
  GLint viewport[4] = {0, 0, 0, 0};
  current_api.GetIntegerv(GL_VIEWPORT, viewport);
  for (int i = 0; i < 4; ++i) cache.viewport[i] = static_cast<float>(viewport[i]);

  current_api.UseProgram(0);
  set_color(ui_palette[ui_red], true);
  gl_reset_texture_units();
  // The capability map was just cleared, so this asks the driver for the restored state and
  // switches the test off only if it is on.
  gl_disable_scissor();
  apply_scissor(0, 0, static_cast<float>(gl_canvas_width()), static_cast<float>(gl_canvas_height()), true);
  gl_matrix_mode_modelview();
  // An attribute pop does not restore matrix contents. The caller's current modelview matrix is
  // replaced here, so it must be set again before further drawing.
  gl_load_identity();
  current_api.DrawBuffer(GL_BACK);
  current_api.ReadBuffer(GL_BACK);
}

void gl_reset_texture_units() {
  // The driver is asked once and the result kept in the cache, where gl_pop_identity_2d uses it
  // too.
  if (!cache.texture_units_counted) {
    GLint units = 1;
    current_api.GetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
    units = std::clamp(units, 1, max_reset_units);
    cache.texture_unit_last = units - 1;
    cache.texture_units_counted = true;
  }
  // Has to come before the loop, so that each gl_load_identity clears the texture matrix of the
  // unit just made active.
  gl_matrix_mode_texture();
  for (int unit = cache.texture_unit_last; unit >= 0; --unit) {
    current_api.ActiveTexture(GL_TEXTURE0 + unit);
    gl_set_enabled(GL_TEXTURE_2D, false);
    gl_set_enabled(texture_rectangle, false);
    gl_load_identity();
  }
  // Unit 0 and modelview mode are the resting state in which later drawing expects to find the
  // context.
  current_api.ActiveTexture(GL_TEXTURE0);
  gl_matrix_mode_modelview();
}

// ---------------------------------------------------------------------------
// The main context

void gl_make_main_context_current() {
  if (hooks.make_main_context_current) hooks.make_main_context_current();
  // Counted even when no hook is installed, so makes and releases balance in either case.
  ++cache.main_context_nesting;
}

void gl_release_main_context() {
  // Only lowers the count, with 0 as its floor; no other context is made current here.
  if (cache.main_context_nesting > 0) --cache.main_context_nesting;
}

// ---------------------------------------------------------------------------
// Drawing

void gl_draw_texture_rect(const t_texture_rect& rect) {
  // For a texture target the returned value is the opposite of the request, so `previous` is false
  // and texturing is off after the draw.
  const bool previous = gl_set_enabled(GL_TEXTURE_2D, true);
  // Texture 0 means the quad uses whatever is bound already, and that binding is then left in
  // place below.
  if (rect.texture != 0) glBindTexture(GL_TEXTURE_2D, rect.texture);
  const float color[4] = {rect.r, rect.g, rect.b, rect.a};
  gl_color(color);

  // The corners run around the edge, as the triangle fan requires, and the coordinates below
  // follow the same order. Changing one array without the other would twist the picture.
  const GLfloat vertices[8] = {rect.x1, rect.y1, rect.x1, rect.y2, rect.x2, rect.y2, rect.x2, rect.y1};
  const GLfloat coords[8] = {rect.s1, rect.t1, rect.s1, rect.t2, rect.s2, rect.t2, rect.s2, rect.t1};
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coords);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);

  if (rect.texture != 0) glBindTexture(GL_TEXTURE_2D, 0);
  gl_set_enabled(GL_TEXTURE_2D, previous);

  if (rect.outline) {
    // Lifts the outline slightly in z so that it does not share the quad's depth. The opposite
    // translation undoes it without a matrix push; both act on the current matrix mode.
    gl_translate(0, 0, 0.01);
    gl_color(ui_mid_grey);
    draw_rect_outline(rect.x1, rect.y1, rect.x2, rect.y2);
    gl_translate(0, 0, -0.01);
  }
}

void gl_draw_texture(float x1, float y1, float x2, float y2, double s2, double t2, GLuint texture) {
  const float* c = ui_palette[ui_outline];
  gl_draw_texture_rect({x1, y1, x2, y2, 0, 0, static_cast<float>(s2), static_cast<float>(t2), texture, false,
                        c[0], c[1], c[2], c[3]});
}

void gl_draw_texture_region(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2,
                            GLuint texture) {
  const float* c = ui_palette[ui_outline];
  gl_draw_texture_rect({x1, y1, x2, y2, s1, t1, s2, t2, texture, false, c[0], c[1], c[2], c[3]});
}

void gl_draw_texture_colored(float x1, float y1, float x2, float y2, double s2, double t2, GLuint texture,
                             bool outline, float r, float g, float b, float a) {
  gl_draw_texture_rect(
      {x1, y1, x2, y2, 0, 0, static_cast<float>(s2), static_cast<float>(t2), texture, outline, r, g, b, a});
}

namespace {

// Selects modelview before popping, so the right stack is popped even if the drawing in between
// left another mode current.
struct t_modelview_pop {
  ~t_modelview_pop() {
    gl_matrix_mode_modelview();
    gl_pop_matrix();
  }
};

}  // namespace

void gl_draw_texture_fitted(GLuint texture, float bottom_margin, float s2, float t2, float x1, float y1,
                            float x2, float y2) {
  const float w = x2 - x1;
  const float h = y2 - y1;
  // The canvas size is the starting value, which the hook may replace with the size actually
  // rendered.
  int render_width = gl_canvas_width();
  int render_height = gl_canvas_height();
  if (hooks.query_render_size) hooks.query_render_size(render_width, render_height);
  if (render_width <= 0 || render_height <= 0) return;  // nothing to fit
  const float ratio = static_cast<float>(render_height) / static_cast<float>(render_width);

  float qx1, qx2, qy1, qy2;
  // Landscape output fills the width: at 1920 by 1080 the ratio is 0.5625, so a box 400 wide gets
  // a quad 225 high. Square or portrait output fills the height: at 1080 by 1920 a box 320 high
  // gets a quad 180 wide. Both are centred on the origin for the translation below.
  if (render_height < render_width) {
    qx1 = -w / 2;
    qx2 = w / 2;
    qy1 = -w * ratio / 2;
    qy2 = w * ratio / 2;
  } else {
    qy1 = -h / 2;
    qy2 = h / 2;
    qx1 = -h / ratio / 2;
    qx2 = h / ratio / 2;
  }

  gl_matrix_mode_modelview();
  gl_push_matrix();
  t_modelview_pop pop;
  const float m = bottom_margin;
  // Moves the origin to the middle of what the margin leaves: with a height of 200 and a margin of
  // 20, to y1 + 110.
  gl_translate(x1 + w / 2, y1 + m + (h - m) / 2, 0);
  const float quad_height = qy2 - qy1;
  if (quad_height > h - m) {
    // One factor for both axes keeps the proportions: a quad 400 by 225 with 180 available is
    // scaled by 0.8 to 320 by 180.
    const double s = (h - m) / quad_height;
    gl_scale(s, s, 1);
  }
  const float* c = ui_palette[ui_outline];
  gl_draw_texture_rect({qx1, qy1, qx2, qy2, 0, 0, s2, t2, texture, true, c[0], c[1], c[2], c[3]});
}

void gl_draw_textured_quad(int units, float tw, float th, float a, float b) {
  const GLfloat vertices[8] = {a, a, a, b, b, b, b, a};
  const GLfloat coords[8] = {0, 0, 0, th, tw, th, tw, 0};
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  // Gives each unit the same coordinates. Counting down leaves client unit 0 selected, the one
  // whose coordinate array gl_draw_texture_rect expects to switch.
  for (int unit = units - 1; unit >= 0; --unit) {
    glClientActiveTexture(GL_TEXTURE0 + unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
  }
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  for (int unit = units - 1; unit >= 0; --unit) {
    glClientActiveTexture(GL_TEXTURE0 + unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

namespace {

// Restores GL's default width on each way out, including the early return for a circle without
// segments.
struct t_line_width_reset {
  ~t_line_width_reset() { glLineWidth(1.0f); }
};

}  // namespace

void gl_draw_point_and_circle(float radius, int segments) {
  float remembered[4];
  // Read before gl_color(ui_black) overwrites the cached colour; the circle needs the caller's
  // colour again.
  gl_get_color(remembered);
  t_gl_enable_guard smooth(GL_POINT_SMOOTH, true);

  const GLfloat origin[2] = {0, 0};
  glVertexPointer(2, GL_FLOAT, 0, origin);
  // A 5 pixel dot in the caller's colour with a 3 pixel black one on top leaves a coloured rim
  // about one pixel wide.
  glPointSize(5.0f);
  glDrawArrays(GL_POINTS, 0, 1);
  gl_color(ui_black);
  glPointSize(3.0f);
  glDrawArrays(GL_POINTS, 0, 1);

  gl_color(remembered);
  t_line_width_reset line_width;
  glLineWidth(3.0f);
  if (segments <= 0) return;
  const float pi = 3.1415927410125732f;
  std::vector<GLfloat> circle(static_cast<size_t>(segments) * 2);
  for (int i = 0; i < segments; ++i) {
    // Sine gives x and cosine y, so the circle starts on the positive y axis: 4 segments and
    // radius 2 give about (0, 2), (2, 0), (0, -2) and (-2, 0). The line loop closes the figure, so
    // the first point is not repeated.
    const float angle = static_cast<float>(i) / static_cast<float>(segments) * 2.0f * pi;
    circle[2 * i] = radius * std::sin(angle);
    circle[2 * i + 1] = radius * std::cos(angle);
  }
  glVertexPointer(2, GL_FLOAT, 0, circle.data());
  glDrawArrays(GL_LINE_LOOP, 0, segments);
}
