/*
 * Replaces the OpenGL table, the host hooks and the widget host by scripted ones for the length of
 * a test, and puts the saved ones back afterwards. The hooks are free functions working on the
 * single object behind host(): tests set mouse, Shift and clock there and read back cursors and
 * info texts. SetUp resets that object, the journal and the probe counter, since they live as long
 * as the program.
 */
#include "test_widget_fixture.h"

#include <limits>

namespace tav_core_test {

scripted_host& host() {
  static scripted_host h;
  return h;
}

std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

namespace {

int width_hook() { return canvas_w; }
int height_hook() { return canvas_h; }
int64_t clock_hook() { return host().clock_ms; }
void mouse_hook(int* x, int* y) {
  *x = host().mouse_x;
  *y = host().mouse_y;
}
void cursor_hook(widget_cursor c) { host().cursors.push_back(c); }
void info_hook(const std::string& text) { host().info_texts.push_back(text); }
bool key_hook(int code) { return code == 306 && host().shift; }
std::string translate_hook(const std::string& text) { return text == "Opacity" ? "Deckkraft" : text; }

// The frame handler's interface projection: 17 units wide, y up, and depth
// growing away from the viewer.
void set_interface_projection() {
  gl_viewport(0, 0, canvas_w, canvas_h);
  gl_matrix_mode_projection();
  gl_load_identity();
  // The height is 17 * 900 / 1700 = 9 units, so a unit is 100 pixels in both directions.
  gl_ortho(0.0, 17.0, 0.0, 17.0 * canvas_h / canvas_w, -10.0, 10.0);
  gl_matrix_mode_modelview();
  gl_load_identity();
}

}  // namespace

void destroy_now(tav_widget* widget) {
  tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(widget));
  tav_widgetregistry::run_deletions();
}

void run_pass(int64_t clock_ms, GLenum mode_left) {
  host().clock_ms = clock_ms;
  clear_widget_extents();
  set_interface_projection();
  // Comes after the projection set-up, which ends in modelview mode and would overwrite the
  // requested one.
  if (mode_left == GL_PROJECTION) gl_matrix_mode_projection();
  if (mode_left == GL_TEXTURE) gl_matrix_mode_texture();
  widget_frame_pass();
}

void widget_core_test::SetUp() {
  saved_api_ = gl_api();
  // Installed before the state reset, so that what the reset does already meets the headless
  // table.
  gl_api() = gl_headless_api(canvas_w, canvas_h);
  gl_state_reset();
  saved_hooks_ = gl_get_host_hooks();
  gl_host_hooks hooks;
  hooks.canvas_width = &width_hook;
  hooks.canvas_height = &height_hook;
  hooks.frame_clock_ms = &clock_hook;
  gl_set_host_hooks(hooks);
  saved_widget_host_ = widget_host();
  tav_widget_host wh;
  wh.mouse_position_gl = &mouse_hook;
  wh.set_cursor = &cursor_hook;
  wh.set_info_text = &info_hook;
  wh.key_down = &key_hook;
  wh.translate = &translate_hook;
  set_widget_host(wh);
  host() = scripted_host();
  journal().clear();
  probe::destroyed() = 0;
  set_interface_projection();
  // The projection of hit testing is kept between passes; a test that draws
  // without a pass must not see the previous test's.
  capture_view_state();
  clear_widget_extents();
  clear_frame_time_samples();
  tav_widgetregistry::create();
  set_log_receiver(&log);
}

void widget_core_test::TearDown() {
  // The receiver is a member of the fixture and must be detached before it is destroyed.
  set_log_receiver(nullptr);
  // Widgets die here while the headless table and the scripted hooks are still installed.
  tav_widgetregistry::destroy();
  // Forget the touches of this test's (now dead) widgets.
  expire_touched_widgets(std::numeric_limits<int64_t>::max() / 2);
  clear_widget_extents();
  set_widget_host(saved_widget_host_);
  gl_set_host_hooks(saved_hooks_);
  gl_state_reset();
  gl_api() = saved_api_;
}

}  // namespace tav_core_test
