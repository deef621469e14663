// One widget pass and one mouse dispatch over 10,000 registered widgets.
// Every widget is top-level and in the update set, so the pass updates and
// "draws" each (the drawing records its hit-test rectangle; OpenGL calls
// are swallowed). The dispatch visits every widget, as it must: the target
// gets the event, the others a leave the first time and nothing after.
#include <app/tav_glstate.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetinput.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int widget_count = 10000;
constexpr int canvas_w = 1700;
constexpr int canvas_h = 900;

class bench_widget : public tav_widget {
public:
  int type_id() override { return 23; }
  void render() override { record_window_extents(); }
};

int64_t clock_ms = 0;

void interface_projection() {
  gl_viewport(0, 0, canvas_w, canvas_h);
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(0.0, 17.0, 0.0, 17.0 * canvas_h / canvas_w, -10.0, 10.0);
  gl_matrix_mode_modelview();
  gl_load_identity();
}

template <typename F>
double median_us(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  gl_api() = gl_headless_api(canvas_w, canvas_h);
  gl_host_hooks hooks;
  hooks.canvas_width = [] { return canvas_w; };
  hooks.canvas_height = [] { return canvas_h; };
  hooks.frame_clock_ms = [] { return clock_ms; };
  gl_set_host_hooks(hooks);
  tav_widget_host host;
  host.mouse_position_gl = [](int* x, int* y) { *x = *y = -1000; };
  host.key_down = [](int) { return false; };
  set_widget_host(host);

  tav_widgetregistry::create();
  for (int i = 0; i < widget_count; ++i) {
    auto* w = new bench_widget;
    const float x = static_cast<float>(i % 100) * 0.17f;
    const float y = static_cast<float>(i / 100) * 0.09f;
    w->set_bbox(x, y, x + 0.15f, y + 0.08f);
    w->make_top_level();
    tav_widgetregistry::add_to_update_set(tav_wptr<tav_widget>(w));
  }

  const int runs = 51;
  const double pass_us = median_us(runs, [] {
    clock_ms += 40;
    clear_widget_extents();
    interface_projection();
    widget_frame_pass();
  });
  // A press (every other widget hears kind 5), then motions: the first
  // sends everyone the leave, the later ones reach the target alone, but
  // every widget is still visited.
  widget_mouse_input(0, widget_event_press, 10, canvas_h - 10);
  widget_mouse_input(0, widget_event_release, 10, canvas_h - 10);
  const double press_us = median_us(runs,
                                    [] {
                                      widget_mouse_input(0, widget_event_press, 10, canvas_h - 10);
                                      widget_mouse_input(0, widget_event_release, 10, canvas_h - 10);
                                    }) /
                          2.0;
  const double move_us =
      median_us(runs, [] { widget_mouse_input(-1, widget_event_move, 10, canvas_h - 10); });

  std::printf("widgets: %d (all top-level and updated every frame)\n", widget_count);
  std::printf("frame pass:          %9.1f us  %6.3f us per widget\n", pass_us, pass_us / widget_count);
  std::printf("press/release event: %9.1f us  %6.3f us per widget\n", press_us, press_us / widget_count);
  std::printf("move event:          %9.1f us  %6.3f us per widget\n", move_us, move_us / widget_count);
  tav_widgetregistry::destroy();
  return 0;
}
