/*
 * Implements the shared fixture: widget_env puts a fresh registry and a test clock in place for
 * each test and takes them away again. The free functions wrap the registry calls that the tests
 * need, so these can pass plain widget pointers.
 */
#include "test_route_fixture.h"

#include <widgets/tav_widgetregistry.h>

namespace tav_widget_test {

namespace {
int64_t clock_hook() { return test_clock_ms(); }
}  // namespace

void widget_env::start() {
  // The old hooks are kept for stop(); only the frame clock is replaced in the copy.
  saved_hooks_ = gl_get_host_hooks();
  gl_host_hooks hooks = saved_hooks_;
  hooks.frame_clock_ms = &clock_hook;
  gl_set_host_hooks(hooks);
  test_clock_ms() = 0;
  tav_widgetregistry::create();
}

void widget_env::stop() {
  // Widgets have to go while the registry still exists, so it is destroyed after them. The hooks
  // come back last.
  tav_widgetregistry::clear();
  tav_widgetregistry::destroy_all_widgets();
  tav_widgetregistry::destroy();
  gl_set_host_hooks(saved_hooks_);
}

void frame_pass() {
  // Deletions run first, so no queued widget is updated again.
  tav_widgetregistry::run_deletions();
  tav_widgetregistry::run_updates();
}

void set_hovered(tav_widget* widget) {
  tav_widgetregistry::set_hovered(widget ? tav_wptr<tav_widget>(widget) : tav_wptr<tav_widget>());
}

void destroy(tav_widget* widget) {
  tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(widget));
  tav_widgetregistry::run_deletions();
}

void record_saved_id(tav_widget* widget, int saved_id, int load_offset) {
  tav_widgetregistry::record_saved_id(tav_wptr<tav_widget>(widget), saved_id, load_offset);
}

t_widget_mouse_event mouse(int kind, float x1, float y1, float x2, float y2, float x, float y) {
  t_widget_mouse_event event;
  event.canvas_width = 1700;
  event.canvas_height = 1000;
  event.kind = kind;
  event.x1 = x1;
  event.y1 = y1;
  event.x2 = x2;
  event.y2 = y2;
  event.x = static_cast<int>(x);
  event.y = static_cast<int>(y);
  event.button = 0;
  return event;
}

}  // namespace tav_widget_test
