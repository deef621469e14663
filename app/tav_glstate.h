#pragma once
// OpenGL state helpers: a process-wide cache of the state the program
// changes most (matrix mode, capabilities, colour, scissor box, viewport)
// that skips calls which would change nothing, emulated matrix stacks in
// double precision so that drawing code reads matrices without querying
// the driver, scoped guards, and textured-rectangle drawing.
//
// Main thread only, with the main context current; nothing is locked. The
// cache is correct only while the state it describes changes through it:
// code that calls OpenGL behind its back (a plug-in, a push/pop of
// attributes) re-synchronises with gl_pop_attribs_and_resync.
//
// Two contexts, one cache. The main canvas's context and the output
// window's share textures, not state, while the cache is process-wide and
// describes the main context. While the output window's context is current:
//   - its drawing sets every state it depends on with direct OpenGL calls
//     (matrix mode and matrices, viewport, depth test, 2D texturing, client
//     arrays), never through the cached operations that skip a call;
//   - the cache's matrix mode, matrix stacks, capabilities, scissor box and
//     viewport keep describing the main context, which the output's direct
//     calls do not touch; t_saved_viewport around the output's drawing
//     therefore restores the main context's cached viewport unchanged;
//   - the one cached call it makes is the colour (gl_draw_texture): both
//     switches, to the output context and back, call gl_context_switched(),
//     so that the next gl_color of either context reaches the driver
//     whatever the cache held;
//   - 2D and rectangle texturing bypass the cache anyway (per texture unit).
//
// Every OpenGL call made by the cache goes through gl_api(), a table of
// function pointers; tests replace entries to count or stub the calls.
#include <GL/glew.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <stack>

#include <app/tav_palette.h>

class wxWindow;

// ---------------------------------------------------------------------------
// What the GL utilities and the text renderer need of the main canvas and
// the application, which sit above this library. The program installs the
// hooks when it creates the main canvas; unset hooks fall back as noted.
struct gl_host_hooks {
  // Main canvas client size in pixels. Unset: the cached viewport's size.
  int (*canvas_width)() = nullptr;
  int (*canvas_height)() = nullptr;
  // The frame clock in milliseconds, fixed for the whole frame. Unset: 0.
  int64_t (*frame_clock_ms)() = nullptr;
  // Makes the main canvas's context current when the canvas exists and its
  // context is not the current one. Unset: nothing.
  void (*make_main_context_current)() = nullptr;
  // The render (output) size in pixels. Unset: the canvas size.
  void (*query_render_size)(int& width, int& height) = nullptr;
  // The main window, whose font measures texts laid out in boxes. Unset or
  // null: the toolkit's default GUI font (or glyph metrics without a GUI).
  wxWindow* (*main_window)() = nullptr;
};
void gl_set_host_hooks(const gl_host_hooks& hooks);
const gl_host_hooks& gl_get_host_hooks();
int gl_canvas_width();
int gl_canvas_height();
int64_t gl_frame_clock_ms();

// ---------------------------------------------------------------------------
// The OpenGL entry points the cache uses. gl_api() starts as a copy of
// gl_default_api(), whose entries call the driver (GLEW entries resolved at
// call time, so the table may be built before glewInit).
struct gl_api_table {
  void (*MatrixMode)(GLenum mode);
  void (*LoadIdentity)();
  void (*PushMatrix)();
  void (*PopMatrix)();
  void (*Ortho)(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane,
                GLdouble far_plane);
  void (*Translated)(GLdouble x, GLdouble y, GLdouble z);
  void (*Scaled)(GLdouble x, GLdouble y, GLdouble z);
  void (*Rotated)(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
  void (*Enable)(GLenum capability);
  void (*Disable)(GLenum capability);
  void (*GetBooleanv)(GLenum name, GLboolean* out);
  void (*GetIntegerv)(GLenum name, GLint* out);
  void (*Color4f)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
  void (*Scissor)(GLint x, GLint y, GLsizei w, GLsizei h);
  void (*Viewport)(GLint x, GLint y, GLsizei w, GLsizei h);
  void (*PushAttrib)(GLbitfield mask);
  void (*PopAttrib)();
  void (*UseProgram)(GLuint program);
  void (*ActiveTexture)(GLenum unit);
  void (*DrawBuffer)(GLenum buffer);
  void (*ReadBuffer)(GLenum buffer);
  void (*LoadMatrixd)(const GLdouble* m);  // column-major
};
gl_api_table& gl_api();
const gl_api_table& gl_default_api();
// A table whose calls do nothing, for running the toolkit without a context
// (headless tests and benchmarks): capabilities read as on, booleans as
// false, and the viewport as (0, 0, width, height).
gl_api_table gl_headless_api(int viewport_width, int viewport_height);

// ---------------------------------------------------------------------------
// The cached state. Readable for diagnostics and tests; change it only
// through the operations below.
using gl_matrix_stack = std::stack<glm::dmat4, std::deque<glm::dmat4>>;

struct gl_state_cache {
  GLenum matrix_mode = 0;  // none: the first mode request always reaches OpenGL
  std::map<unsigned int, gl_matrix_stack> matrix_stacks;
  std::map<GLenum, uint8_t> capabilities;  // 0 off, 1 on; filled on first query
  float color[4] = {0, 0, 0, 0};
  // The driver may hold a colour other than `color`: a pulsing colour, or
  // its own initial white before the first gl_color of a context.
  bool color_stale = true;
  float scissor[4] = {0, 0, 0, 0};   // x, y, w, h in pixels
  float viewport[4] = {0, 0, 0, 0};  // x, y, w, h in pixels
  int texture_unit_last = 0;         // units to reset minus one; 0 until counted
  bool texture_units_counted = false;
  int main_context_nesting = 0;
};
const gl_state_cache& gl_state();
// Forgets everything cached (a new context, a test's fresh start). Makes no
// OpenGL call.
void gl_state_reset();
// Another context became current (or the main one again): the colour of the
// one now current is unknown, so the next gl_color reaches the driver. The
// rest of the cache keeps describing the main context (see the top).
void gl_context_switched();

// ---------------------------------------------------------------------------
// Matrix mode and stacks: each operation acts on the stack of the current
// cached mode and then issues the equivalent OpenGL call.
void gl_matrix_mode_projection();
void gl_matrix_mode_modelview();
void gl_matrix_mode_texture();
void gl_load_identity();
// Replaces the top of the current mode's stack (and the driver's matrix).
void gl_load_matrix(const glm::dmat4& m);
void gl_push_matrix();
void gl_pop_matrix();
void gl_ortho(double left, double right, double bottom, double top, double near_plane, double far_plane);
void gl_translate(double x, double y, double z);
void gl_scale(double x, double y, double z);
void gl_rotate(double angle_degrees, double x, double y, double z);
// GL_MODELVIEW_MATRIX or GL_PROJECTION_MATRIX: the top of that emulated
// stack, column-major; any other name leaves out unchanged.
void gl_get_matrix(GLenum name, double out[16]);
void gl_push_identity_2d();
void gl_pop_identity_2d();
// Depth of a mode's emulated stack (0 for a mode never used).
size_t gl_matrix_stack_depth(GLenum mode);

// ---------------------------------------------------------------------------
// Capabilities. GL_TEXTURE_2D and GL_TEXTURE_RECTANGLE bypass the cache
// (their state belongs to the active texture unit): the call is always made
// and the "previous" state returned is the opposite of the request.
bool gl_is_enabled(GLenum capability);
bool gl_set_enabled(GLenum capability, bool state);  // returns the previous state
void gl_enable(GLenum capability);
void gl_disable(GLenum capability);
bool gl_scissor_enabled();
void gl_enable_scissor();
void gl_disable_scissor();

class t_gl_enable_guard {
public:
  t_gl_enable_guard(GLenum capability, bool state);
  ~t_gl_enable_guard();
  t_gl_enable_guard(const t_gl_enable_guard&) = delete;
  t_gl_enable_guard& operator=(const t_gl_enable_guard&) = delete;

private:
  GLenum capability_;
  bool previous_;
};

// ---------------------------------------------------------------------------
// Colour.
void gl_color(const float rgba[4]);
inline void gl_color(ui_palette_entry entry) { gl_color(ui_palette[entry]); }
void gl_get_color(float out[4]);
// The colour brightened by ((frame clock mod 1000) - 500) * 0.0003, so it
// ramps once per second. The cached colour stays, but the next gl_color
// reaches the driver whatever it asks for.
void gl_color_pulsing(const float rgba[4]);

// ---------------------------------------------------------------------------
// Scissor and viewport, in pixels.
void gl_scissor(float x, float y, float w, float h);
void gl_get_scissor(float out[4]);         // x, y, w, h
void gl_get_scissor_bounds(float out[4]);  // x, y, x + w, y + h

class t_scissor_guard {
public:
  t_scissor_guard();
  // Narrows the scissor box to the clip rectangle (corners, pixels).
  t_scissor_guard(float x1, float y1, float x2, float y2);
  ~t_scissor_guard();
  t_scissor_guard(const t_scissor_guard&) = delete;
  t_scissor_guard& operator=(const t_scissor_guard&) = delete;

private:
  bool was_on_ = false;
  float x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

void gl_viewport(int x, int y, int w, int h);
void gl_get_viewport(float out[4]);

class t_saved_viewport {
public:
  t_saved_viewport();
  ~t_saved_viewport();
  t_saved_viewport(const t_saved_viewport&) = delete;
  t_saved_viewport& operator=(const t_saved_viewport&) = delete;
  float x, y, w, h;
};

// ---------------------------------------------------------------------------
// Attributes and texture units.
void gl_push_all_attribs();
void gl_pop_attribs_and_resync();
// Disables 2D and rectangle texturing and loads an identity texture matrix
// on every counted unit (GL_MAX_TEXTURE_COORDS, at most 8), last to first;
// ends with unit 0 active in modelview mode.
void gl_reset_texture_units();

// ---------------------------------------------------------------------------
// The main context. Code that may run while another context is current
// brackets its work with this pair (or a t_main_context_scope).
void gl_make_main_context_current();
void gl_release_main_context();

class t_main_context_scope {
public:
  t_main_context_scope() { gl_make_main_context_current(); }
  ~t_main_context_scope() { gl_release_main_context(); }
  t_main_context_scope(const t_main_context_scope&) = delete;
  t_main_context_scope& operator=(const t_main_context_scope&) = delete;
};

// ---------------------------------------------------------------------------
// Drawing. The vertex array client state is expected on (the engine's
// OpenGL defaults).
struct t_texture_rect {
  float x1, y1, x2, y2;
  float s1, t1, s2, t2;
  GLuint texture;  // 0: keep the bound one
  bool outline;
  float r, g, b, a;
};
void gl_draw_texture_rect(const t_texture_rect& rect);
void gl_draw_texture(float x1, float y1, float x2, float y2, double s2, double t2, GLuint texture);
void gl_draw_texture_region(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2,
                            GLuint texture);
void gl_draw_texture_colored(float x1, float y1, float x2, float y2, double s2, double t2, GLuint texture,
                             bool outline, float r, float g, float b, float a);
// Fits the render size's aspect into the rectangle above a bottom margin.
void gl_draw_texture_fitted(GLuint texture, float bottom_margin, float s2, float t2, float x1, float y1,
                            float x2, float y2);
// Corners (a, a) .. (b, b), coordinates (0, 0) .. (tw, th) on units 0 .. units-1.
void gl_draw_textured_quad(int units, float tw, float th, float a, float b);
// A point with a black centre and a circle around the modelview origin.
void gl_draw_point_and_circle(float radius, int segments);
