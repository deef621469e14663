// Mouse kinds, the wheel rule, the minimum size and the layout of the
// top-level widgets.
#include <app/program/tav_canvas_layout.h>
#include <app/program/tav_mouse_input.h>

#include <gtest/gtest.h>

namespace {

// Runs scripted mouse samples through a tav_mouse_translator and compares the button and kind
// pairs that come out, then checks the wheel step, the minimum client size and the placing of the
// top-level widgets. The translator keeps state between samples, so the order inside a list
// matters, and a second feed of the same translator carries on where the first one stopped. The
// layout tests give pixel sizes and compare rectangles in canvas units.
t_mouse_sample sample(tav_mouse_event_type type, int button = 1, bool down = false) {
  t_mouse_sample s;
  s.type = type;
  s.button = button;
  s.any_button_down = down;
  s.x = 12;
  s.y = 34;
  return s;
}

struct delivered {
  int button, kind;
  bool operator==(const delivered& o) const { return button == o.button && kind == o.kind; }
};

// A sample that is not to be delivered leaves no entry, so the expected lists also show what was
// held back.
std::vector<delivered> feed(tav_mouse_translator& translator, const std::vector<t_mouse_sample>& samples) {
  std::vector<delivered> out;
  for (const t_mouse_sample& s : samples) {
    const t_mouse_input input = translator.translate(s);
    if (input.deliver) out.push_back({input.button, input.kind});
  }
  return out;
}

using T = tav_mouse_event_type;

}  // namespace

TEST(MouseInput, DoubleClickSwallowsTheReleaseAndLaterDrags) {
  tav_mouse_translator translator;
  const auto out =
      feed(translator, {sample(T::press), sample(T::release), sample(T::double_click),
                        sample(T::motion, 0, true), sample(T::release), sample(T::motion, 0, false)});
  // Six samples give four entries: the drag and the release after the double click are missing,
  // and the motion with no button down arrives as {-1, -2}.
  EXPECT_EQ(out, (std::vector<delivered>{{0, 0}, {0, 1}, {0, 2}, {-1, -2}}));
  EXPECT_TRUE(translator.double_click_flag());
  // The next press clears the flag: drags count again.
  const auto after = feed(translator, {sample(T::press), sample(T::motion, 0, true), sample(T::release)});
  // With a button held the motion has kind -1, where the free motion above had -2.
  EXPECT_EQ(after, (std::vector<delivered>{{0, 0}, {-1, -1}, {0, 1}}));
}

TEST(MouseInput, KindsPerButton) {
  tav_mouse_translator translator;
  const auto out = feed(translator, {sample(T::press, 3), sample(T::release, 3), sample(T::press, 2),
                                     sample(T::release, 2), sample(T::double_click, 3)});
  // The delivered button is one less than the sample's. The kind depends on the button too: press
  // and release give 6 and 7 for button 3, but 0 and 1 for button 2.
  EXPECT_EQ(out, (std::vector<delivered>{{2, 6}, {2, 7}, {1, 0}, {1, 1}, {2, 2}}));
  EXPECT_TRUE(feed(translator, {sample(T::enter), sample(T::leave), sample(T::wheel)}).empty());
}

TEST(MouseInput, PressCapturesAndClearsFocusReleaseLetsGo) {
  tav_mouse_translator translator;
  const t_mouse_input press = translator.translate(sample(T::press));
  EXPECT_TRUE(press.capture);
  EXPECT_TRUE(press.clear_focus);
  EXPECT_EQ(press.x, 12);
  EXPECT_EQ(press.y, 34);
  const t_mouse_input drag = translator.translate(sample(T::motion, 0, true));
  EXPECT_TRUE(drag.record_drag);
  EXPECT_TRUE(translator.translate(sample(T::release)).release_capture);
}

TEST(MouseInput, WheelMovesOnlyWholeNotches) {
  // The step is the sensitivity divided by 1000 with the sign of the rotation: 120 at 50 gives
  // 0.05. Rotations of 240 and 60 give nothing.
  struct {
    int rotation;
    int sensitivity;
    double step;
  } cases[] = {{120, 50, 0.05}, {-120, 50, -0.05}, {240, 50, 0.0}, {60, 50, 0.0},
               {0, 50, 0.0},    {120, 200, 0.2},   {-120, 0, 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(wheel_step(c.rotation, c.sensitivity), c.step) << c.rotation;
}

TEST(CanvasLayout, MinimumClientSize) {
  // Each side is raised by itself: 1200 x 400 keeps its width and becomes 1200 x 600.
  struct {
    t_pixel_size in, out;
  } cases[] = {{{800, 500}, {900, 600}},
               {{1200, 400}, {1200, 600}},
               {{899, 900}, {900, 900}},
               {{1920, 1080}, {1920, 1080}},
               {{0, 0}, {900, 600}}};
  for (const auto& c : cases) {
    const t_pixel_size size = enforce_min_client_size(c.in);
    EXPECT_EQ(size.width, c.out.width);
    EXPECT_EQ(size.height, c.out.height);
  }
}

TEST(CanvasLayout, TopLevelWidgetsTileTheCanvas) {
  t_top_level_layout layout;
  layout.set = {14.0f, 3.0f, 17.0f, 4.0f};
  layout.lower_panel = {0.0f, 0.0f, 2.0f, 9.0f};
  layout.layer_manager = {1.0f, 0.25f, 2.0f, 3.0f};
  // The canvas is 17 units wide, so 1000 pixels of height are 1000 * 17 / 1700 = 10 units. The
  // set's left edge at 14 bounds the middle column.
  layout_top_level(1700, 1000, layout);

  EXPECT_FLOAT_EQ(layout.set.x1, 14.0f);  // the set's own
  EXPECT_FLOAT_EQ(layout.set.y1, 0.0f);
  EXPECT_FLOAT_EQ(layout.set.y2, 10.0f);
  EXPECT_FLOAT_EQ(layout.lower_panel.x2, 8.5f);
  EXPECT_FLOAT_EQ(layout.lower_panel.y2, 0.3f);
  EXPECT_FLOAT_EQ(layout.lower_panel.y1, 0.0f);  // kept
  EXPECT_FLOAT_EQ(layout.layer_manager.x1, 8.5f);
  EXPECT_FLOAT_EQ(layout.layer_manager.x2, 14.0f);
  EXPECT_FLOAT_EQ(layout.layer_manager.y1, 0.25f);  // kept
  EXPECT_FLOAT_EQ(layout.layer_manager.y2, 5.0f);
  // The middle column is shared out by height: half to the layer manager, then a quarter each to
  // the track manager and the render widget.
  const t_unit_rect track = layout.track_manager;
  EXPECT_FLOAT_EQ(track.x1, 8.5f);
  EXPECT_FLOAT_EQ(track.x2, 14.0f);
  EXPECT_FLOAT_EQ(track.y1, 5.0f);
  EXPECT_FLOAT_EQ(track.y2, 7.5f);
  const t_unit_rect render = layout.render;
  EXPECT_FLOAT_EQ(render.x1, 8.5f);
  EXPECT_FLOAT_EQ(render.x2, 14.0f);
  EXPECT_FLOAT_EQ(render.y1, 7.5f);
  EXPECT_FLOAT_EQ(render.y2, 10.0f);
  const t_unit_rect editor = layout.editor;
  EXPECT_FLOAT_EQ(editor.x1, 0.0f);
  EXPECT_FLOAT_EQ(editor.x2, 8.5f);
  EXPECT_FLOAT_EQ(editor.y1, 0.3f);
  EXPECT_FLOAT_EQ(editor.y2, 10.0f);
}

TEST(CanvasLayout, HeightInUnits) {
  EXPECT_FLOAT_EQ(canvas_height_units(1700, 1000), 10.0f);
  EXPECT_FLOAT_EQ(canvas_height_units(1024, 650), 650.0f * 17.0f / 1024.0f);
  // A width of zero must give zero, not a division by it.
  EXPECT_FLOAT_EQ(canvas_height_units(0, 600), 0.0f);
}
