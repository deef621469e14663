// The whole widget pass with a real context: the base render fills the box
// and records the rectangle the hit test then finds, in window pixels.
#include <tests/support/tav_gl_fixture.h>

#include <app/tav_glstate.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetinput.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>

#include <cmath>
#include <deque>
#include <vector>

namespace {

int fixture_w = 640;
int fixture_h = 480;
int64_t fixture_clock = 0;
int mouse_x = -1000;
int mouse_y = -1000;
bool shift_held = false;

class typed_widget : public tav_widget {
public:
  explicit typed_widget(int type) : type_(type) {}
  int type_id() override { return type_; }

private:
  int type_;
};

class plain_widget : public tav_widget {
public:
  int type_id() override { return 23; }
};

// A panel that draws its child lifted and clipped to its own extents.
class clipping_panel : public plain_widget {
public:
  void render() override {
    tav_widget::render();
    gl_push_matrix();
    gl_translate(0, 0, 0.01);
    scissor_to_extents();
    const float white[4] = {1, 1, 1, 1};
    gl_color(white);
    for (int i = 0; i < child_count(); ++i) get_child(i)->render();
    gl_disable_scissor();
    gl_pop_matrix();
  }
};

// Draws as the text renderer does inside a widget: its own push of the
// modelview, a detour through the texture mode, back to modelview.
class mode_switching_widget : public plain_widget {
public:
  void render() override {
    mode_seen = gl_state().matrix_mode;
    GLint driver = 0;
    glGetIntegerv(GL_MATRIX_MODE, &driver);
    driver_mode_seen = static_cast<GLenum>(driver);
    gl_push_matrix();
    gl_translate(2, 1, 0);
    gl_matrix_mode_texture();
    gl_push_matrix();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
    tav_widget::render();
    gl_pop_matrix();
  }
  GLenum mode_seen = 0;
  GLenum driver_mode_seen = 0;
};

class GLWidgetPass : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    fixture_w = width();
    fixture_h = height();
    saved_hooks_ = gl_get_host_hooks();
    gl_host_hooks hooks = saved_hooks_;
    hooks.canvas_width = [] { return fixture_w; };
    hooks.canvas_height = [] { return fixture_h; };
    hooks.frame_clock_ms = [] { return fixture_clock; };
    gl_set_host_hooks(hooks);
    saved_host_ = widget_host();
    tav_widget_host host;
    mouse_x = mouse_y = -1000;
    shift_held = false;
    host.mouse_position_gl = [](int* x, int* y) {
      *x = mouse_x;
      *y = mouse_y;
    };
    host.key_down = [](int code) { return code == 306 && shift_held; };
    set_widget_host(host);
    gl_state_reset();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tav_widgetregistry::create();
  }
  void TearDown() override {
    tav_widgetregistry::destroy();
    clear_widget_extents();
    set_widget_host(saved_host_);
    gl_set_host_hooks(saved_hooks_);
    gl_state_reset();
    tav_gl_test::TearDown();
  }
  void pass() {
    fixture_clock += 40;
    clear_widget_extents();
    set_interface_projection();
    widget_frame_pass();
  }
  static void place(tav_widget* w, float x1, float y1, float x2, float y2) {
    const float e[4] = {static_cast<float>(px(x1)), static_cast<float>(px(y1)), static_cast<float>(px(x2)),
                        static_cast<float>(px(y2))};
    std::copy(e, e + 4, w->window_extents);
  }
  // Whether one of the rows around y shows the colour at x.
  static bool row_near_has(int x, int y, uint32_t rgb) {
    for (int dy = -2; dy <= 2; ++dy)
      if ((pixel(x, y + dy) >> 8) == rgb) return true;
    return false;
  }
  static int px(float units) { return static_cast<int>(std::lround(units * width() / 17.0f)); }

private:
  gl_host_hooks saved_hooks_;
  tav_widget_host saved_host_;
};

}  // namespace

TEST_F(GLWidgetPass, DrawnWidgetsAreFilledAndHitWhereTheyAre) {
  auto* panel = new clipping_panel;
  auto* child = new plain_widget;
  panel->set_bbox(1, 1, 5, 5);
  child->set_bbox(4, 2, 8, 3);  // sticks out of the panel on the right
  panel->add_child("child", child);
  panel->make_top_level();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  gl_color(grey);
  pass();

  EXPECT_NE(pixel(px(2), px(2)) >> 8, 0u) << "the panel is filled";
  EXPECT_EQ(pixel(px(4.5f), px(2.5f)) >> 8, 0xFFFFFFu) << "the child inside the panel";
  EXPECT_EQ(pixel(px(6.5f), px(2.5f)) >> 8, 0u) << "the child is clipped outside it";
  EXPECT_NEAR(panel->window_extents[0], px(1), 1.0f);
  EXPECT_NEAR(panel->window_extents[3], px(5), 1.0f);

  EXPECT_EQ(widgets_at_point(px(4.5f), px(2.5f)), (std::deque<int>{child->id, panel->id}));
  EXPECT_TRUE(widgets_at_point(px(6.5f), px(2.5f)).empty());

  // A press in the child's visible part makes it the pressed widget.
  widget_mouse_input(0, widget_event_press, px(4.5f), height() - px(2.5f));
  EXPECT_EQ(tav_widgetregistry::pressed_widget().get(), child);
  EXPECT_TRUE(child->pressed);
  widget_mouse_input(0, widget_event_release, px(12), height() - px(8));
  EXPECT_FALSE(child->pressed);
  EXPECT_FALSE(tav_widgetregistry::pressed_widget());
}

TEST_F(GLWidgetPass, EveryTopLevelWidgetDrawsInModelviewWhateverModeThePassStartsIn) {
  // The program's frame set-up may end with the projection mode selected.
  std::vector<mode_switching_widget*> widgets;
  for (int i = 0; i < 2; ++i) {
    widgets.push_back(new mode_switching_widget);
    widgets.back()->set_bbox(1.0f + 6.0f * i, 1, 3.0f + 6.0f * i, 2);
    widgets.back()->make_top_level();
  }
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  gl_color(grey);
  fixture_clock += 40;
  clear_widget_extents();
  set_interface_projection();
  gl_matrix_mode_projection();
  widget_frame_pass();

  for (mode_switching_widget* w : widgets) {
    EXPECT_EQ(w->mode_seen, static_cast<GLenum>(GL_MODELVIEW));
    EXPECT_EQ(w->driver_mode_seen, static_cast<GLenum>(GL_MODELVIEW));
    // Its translation moved it on the screen, not the projection.
    EXPECT_NEAR(w->window_extents[0], px(w->bbox.x1 + 2), 1.0f);
    EXPECT_NE(pixel(px(w->bbox.x1 + 3), px(2.5f)) >> 8, 0u);
  }
  // A pop of the modelview below its bottom fails the test by itself (the
  // fixture's error reporting); the stack is back where it was.
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
}

TEST_F(GLWidgetPass, ShiftDragFromASliderOverAnotherDrawsTheRouteLine) {
  auto* from = new typed_widget(3);
  auto* over = new typed_widget(3);
  auto* button = new typed_widget(1);
  place(from, 1, 1, 2, 5);
  place(over, 9, 0, 12, 3);
  place(button, 13, 0, 14, 1);
  tav_widgetregistry::set_pressed(tav_wptr<tav_widget>(from));
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(over));
  mouse_x = px(10);
  mouse_y = px(1);
  const uint32_t yellow = 0xFFFF00u;

  pass();
  EXPECT_FALSE(row_near_has(px(5), px(1), yellow)) << "no line without Shift";

  shift_held = true;
  glClear(GL_COLOR_BUFFER_BIT);
  pass();
  EXPECT_TRUE(row_near_has(px(5), px(1), yellow)) << "line from the mouse to the slider";

  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(button));
  glClear(GL_COLOR_BUFFER_BIT);
  pass();
  EXPECT_FALSE(row_near_has(px(5), px(1), yellow)) << "no line over a button";
}

TEST_F(GLWidgetPass, PressedButtonLeftByTheMouseShowsTheMarker) {
  auto* button = new typed_widget(1);
  place(button, 1, 1, 2, 2);
  tav_widgetregistry::set_pressed(tav_wptr<tav_widget>(button));
  mouse_x = px(10);
  mouse_y = px(6);
  pass();
  EXPECT_EQ(pixel(mouse_x, mouse_y) >> 8, 0x404040u) << "marker filled in the mid grey";
  // Within 20 pixels of the button no marker is drawn.
  glClear(GL_COLOR_BUFFER_BIT);
  mouse_x = px(2) + 15;
  mouse_y = px(2);
  pass();
  EXPECT_EQ(pixel(mouse_x + 3, mouse_y) >> 8, 0u);
}
