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

namespace {

int fixture_w = 640;
int fixture_h = 480;
int64_t fixture_clock = 0;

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
    host.mouse_position_gl = [](int* x, int* y) { *x = *y = -1000; };
    host.key_down = [](int) { return false; };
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
    gl_viewport(0, 0, width(), height());
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 17, 0, 17.0 * height() / width(), -10, 10);
    gl_matrix_mode_modelview();
    gl_load_identity();
    widget_frame_pass();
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
