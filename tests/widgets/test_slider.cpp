/*
 * Checks how sliders turn pointer events, XML and direct calls into a value, and what they pass on
 * to linked widgets, routes and other sliders. The fixture copies the widget host, replaces its
 * Shift query with a flag the test sets, and puts the copy back afterwards. Most tests build a
 * slider, send it mouse events through handle_event and then read its value, its box or the
 * commands that a linked probe recorded. The host, the propagator and the facet assigner outlive a
 * single test, so each has to be restored or cleared.
 */
#include "test_route_fixture.h"

#include <widgets/tav_route.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>

#include <tinyxml.h>
#include <wx/defs.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tav_widget_test;

namespace {

// The host takes a plain function pointer, which cannot carry state, so the simulated key lives at
// namespace scope. SetUp clears it because a test that sets it leaves it set.
bool shift_down = false;
bool key_down(int code) { return code == WXK_SHIFT && shift_down; }

class Sliders : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    shift_down = false;
    saved_host_ = widget_host();
    // Starting from a copy of the current host keeps its other callbacks working; only the key
    // query is replaced.
    tav_widget_host host = saved_host_;
    host.key_down = &key_down;
    set_widget_host(host);
  }
  void TearDown() override {
    set_widget_host(saved_host_);
    set_chained_slider_propagator(nullptr);
    widget_test::TearDown();
  }
  // Press, drag or release across a wide window rectangle 100..300 x 10..30.
  void pointer(tav_slider* s, int kind, float fraction) {
    // The rectangle is wider than it is high, so the horizontal position decides the value. A
    // fraction of 0.25 gives x = 150, which is 50 of 200 pixels into the box.
    s->handle_event(mouse(kind, 100, 10, 300, 30, 100 + 200 * fraction, 20));
  }
  tav_widget_host saved_host_;
};

// A slider of a chained layer stands in for the compositing side.
class test_layerslider : public tav_slider_ext {};

// These are raw pointers, so the test that fills the list also clears it, before and after use, to
// keep pointers to its widgets from reaching another test.
std::vector<test_layerslider*> chained;
int propagation_calls = 0;

// Copies the value to the sliders with the same link_index and skips the one that started the
// change. Each set_value here could lead back into this function, and the call counter lets the
// test see whether it did.
void propagate_to_chain(tav_widget&, tav_layerslider& from, tav_widget*) {
  ++propagation_calls;
  for (test_layerslider* s : chained) {
    if (s != &from && s->link_index == from.link_index) s->set_value(from.get_value());
  }
}

}  // namespace

TEST(SliderPointer, ThousandthStepsAlongTheLongerSide) {
  // Positions are cut down to whole thousandths, not rounded: 999.9 of 1000 gives 0.999, and 1.0
  // needs the pointer at or past the far edge. In the tall box the x of 0 lies outside, yet only
  // 50 / 200 = 0.25 counts.
  const struct {
    float x1, y1, x2, y2, x, y;
    double expected;
  } cases[] = {
      {0, 0, 1000, 10, 999.9f, 5, 0.999},  // 0.9999 of the way
      {0, 0, 1000, 10, 1000, 5, 1.0},      // the right edge
      {0, 0, 1000, 10, 1500, 5, 1.0},      // beyond
      {0, 0, 1000, 10, -20, 5, 0.0},       // left of the box
      {0, 0, 1000, 10, 123.45f, 5, 0.123},
      {0, 0, 100, 100, 90, 25, 0.25},  // square: the vertical position counts
      {10, 0, 20, 200, 0, 50, 0.25},   // tall
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_DOUBLE_EQ(tav_slider::pointer_value(c.x1, c.y1, c.x2, c.y2, c.x, c.y), c.expected);
  }
}

TEST_F(Sliders, NewSliderDefaultsAndRange) {
  auto* s = new tav_slider;
  EXPECT_EQ(s->type_id(), 3);
  EXPECT_FLOAT_EQ(s->get_value(), 0.5f);
  EXPECT_FALSE(s->horizontal);
  s->loval = 2;
  s->hival = 4;
  // The stored value stays at 0.5 and is scaled on reading: 2 + 0.5 * (4 - 2) = 3.
  EXPECT_FLOAT_EQ(s->get_value(), 3.0f);
}

TEST_F(Sliders, XmlWritesOnlyWhatDiffersFromTheDefaults) {
  auto* s = new tav_slider;
  TiXmlElement parent("root");
  s->save_xml(&parent);
  const TiXmlElement* saved = parent.FirstChildElement("Slider");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("value"), "0.5");
  EXPECT_EQ(saved->Attribute("loval"), nullptr);
  EXPECT_EQ(saved->Attribute("hival"), nullptr);
  EXPECT_NE(saved->FirstChildElement("InnerWidget"), nullptr);

  // Only the lower end moves away from its default, so it alone appears in the second element. The
  // two ends are compared with their defaults separately.
  s->loval = -1;
  TiXmlElement second("root");
  s->save_xml(&second);
  EXPECT_STREQ(second.FirstChildElement("Slider")->Attribute("loval"), "-1");
  EXPECT_EQ(second.FirstChildElement("Slider")->Attribute("hival"), nullptr);
}

TEST_F(Sliders, XmlLoadSetsValueAndRangeAndTellsTheLink) {
  auto* owner = new probe_widget;
  auto* s = new tav_slider;
  s->set_link(ptr(owner), 12);
  TiXmlElement element("Slider");
  element.SetAttribute("value", "0.25");
  element.SetAttribute("loval", "-2");
  element.SetAttribute("hival", "6");
  s->load_xml(&element, 0);
  // The attribute holds the position within the range, not the scaled value: -2 + 0.25 * (6 - -2)
  // = 0.
  EXPECT_FLOAT_EQ(s->get_value(), 0.0f);
  EXPECT_FLOAT_EQ(s->loval, -2.0f);
  // Guards the back() calls below, which are undefined on an empty vector.
  ASSERT_FALSE(owner->commands.empty());
  EXPECT_EQ(owner->commands.back().command, 12.0f);
  EXPECT_EQ(owner->commands.back().kind, 4.0f);
}

TEST_F(Sliders, XmlLoadKeepsTheRangeForNumbersThatAreNotFinite) {
  struct load_case {
    const char* value;
    const char* range_end;
    float expected_value;
  };
  // A value is forced into 0..1, with NaN becoming 0, while an unusable range end is dropped and
  // the old one stays. 1e300 is finite as a double but too large for a float, so it is treated
  // like infinity.
  const load_case cases[] = {{"nan", "nan", 0.0f},
                             {"inf", "inf", 1.0f},
                             {"-inf", "-inf", 0.0f},
                             {"1e300", "1e300", 1.0f},
                             {"-1e300", "-1e300", 0.0f}};
  for (const load_case& c : cases) {
    auto* s = new tav_slider;
    s->loval = -2.0f;
    s->hival = 6.0f;
    TiXmlElement element("Slider");
    element.SetAttribute("value", c.value);
    element.SetAttribute("loval", c.range_end);
    element.SetAttribute("hival", c.range_end);
    s->load_xml(&element, 0);
    EXPECT_EQ(s->value, c.expected_value) << c.value;
    EXPECT_EQ(s->loval, -2.0f) << c.range_end;
    EXPECT_EQ(s->hival, 6.0f) << c.range_end;
    // Scaling with an infinite or NaN range end would spoil the result even though the stored
    // value itself is in order.
    EXPECT_TRUE(std::isfinite(s->get_value())) << c.range_end;
  }
  // Text that is no number takes nothing from the attribute read before it.
  auto* s = new tav_slider;
  TiXmlElement element("Slider");
  element.SetAttribute("value", "0.7");
  element.SetAttribute("loval", "abc");
  element.SetAttribute("hival", "");
  s->load_xml(&element, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(s->value), 0.7f);
  EXPECT_EQ(s->loval, 0.0f);
  EXPECT_EQ(s->hival, 1.0f);
}

TEST_F(Sliders, PointerSetsTheValueAndTellsTheLink) {
  auto* owner = new probe_widget;
  auto* s = new tav_slider;
  s->set_bbox(0, 0, 8, 1);  // touched_rect follows: the slider never grows
  s->set_link(ptr(owner), 5);
  pointer(s, 0, 0.25f);
  EXPECT_FLOAT_EQ(s->get_value(), 0.25f);
  // The event is forwarded first (with the old value), then the change.
  ASSERT_EQ(owner->commands.size(), 2u);
  EXPECT_EQ(owner->commands[0].kind, 0.0f);
  EXPECT_FLOAT_EQ(owner->commands[0].value, 0.5f);
  EXPECT_EQ(owner->commands[1].command, 5.0f);
  // The change command carries 0 although the slider now stands at 0.25, so a receiver has to ask
  // the slider for the new value.
  EXPECT_EQ(owner->commands[1].value, 0.0f);
  EXPECT_EQ(owner->commands[1].kind, 4.0f);
  pointer(s, -1, 0.75f);
  EXPECT_FLOAT_EQ(s->get_value(), 0.75f);
}

TEST_F(Sliders, TouchedRectangleGatesThePointer) {
  auto* s = new tav_slider;
  auto* other = new probe_widget;
  s->set_bbox(0, 0, 1, 1);
  // The touched rectangle is taller than the normal box, so the slider starts out untouched and
  // has room to grow.
  s->touched_rect = t_rectf{0, -2, 1, 4};
  pointer(s, 0, 0.75f);
  EXPECT_FLOAT_EQ(s->get_value(), 0.5f) << "the first press only touches";
  // With the slider hovered, the release (kind 1) swaps in the larger rectangle. The same press
  // that was ignored before then sets the value.
  set_hovered(s);
  pointer(s, 1, 0.75f);
  EXPECT_TRUE(s->is_touched());
  EXPECT_EQ(s->box(), (t_rectf{0, -2, 1, 4}));
  pointer(s, 0, 0.75f);
  EXPECT_FLOAT_EQ(s->get_value(), 0.75f);
  // A press on another widget reaches the slider as kind 5.
  (void)other;
  s->handle_event(mouse(5, 0, 0, 10, 10, 5, 5));
  EXPECT_FALSE(s->is_touched());
  EXPECT_EQ(s->box(), (t_rectf{0, 0, 1, 1}));
}

TEST_F(Sliders, UntouchWithoutANormalBoxKeepsTheEnlargedOne) {
  auto* s = new tav_slider;
  // A normal rectangle of zero height would leave nothing to draw or hit, so untouch must not
  // switch to it.
  s->normal_rect = t_rectf{0, 0, 1, 0};
  s->set_box(s->touched_rect);
  s->untouch();
  EXPECT_TRUE(s->is_touched());
}

TEST_F(Sliders, ShiftReleaseOverASliderMakesOneRoute) {
  auto* from = new tav_slider;
  auto* to = new tav_slider;
  auto* scroll = new tav_scrollbar;
  from->set_bbox(0, 0, 8, 1);
  // The route's target is the hovered widget. The pointer coordinates stay the same through the
  // whole test, and only the hovered widget and Shift change.
  set_hovered(to);
  pointer(from, 1, 0.5f);
  EXPECT_FALSE(from->get_route_out(0)) << "no Shift, no route";
  shift_down = true;
  pointer(from, 1, 0.5f);
  EXPECT_TRUE(from->get_route_out(0));
  pointer(from, 1, 0.5f);
  EXPECT_FALSE(from->get_route_out(1)) << "one route per target";
  // A scrollbar is accepted as a second target and takes the next free index, 1. The plain probe
  // further down is refused, so index 2 stays empty.
  set_hovered(scroll);
  pointer(from, 1, 0.5f);
  ASSERT_TRUE(from->get_route_out(1));
  EXPECT_EQ(from->get_route_out(1)->target().get(), scroll);
  auto* plain = new probe_widget;
  set_hovered(plain);
  pointer(from, 1, 0.5f);
  EXPECT_FALSE(from->get_route_out(2));
}

TEST_F(Sliders, ChainedLayersAreSetOnceWithoutRecursion) {
  auto* track = new probe_widget(11);
  chained.clear();
  propagation_calls = 0;
  for (int i = 0; i < 3; ++i) {
    auto* s = new test_layerslider;
    s->link_index = 4;  // opacity
    s->track = ptr(track);
    chained.push_back(s);
  }
  auto* lone = new test_layerslider;  // another kind of slider of the layer
  // It shares the track but not the link index, so it must keep its initial 0.5 when the others
  // move to 0.8.
  lone->link_index = 9;
  lone->track = ptr(track);
  chained.push_back(lone);
  set_chained_slider_propagator(&propagate_to_chain);

  chained[0]->set_value(0.8f);
  // The propagator sets two more sliders, and neither may start a propagation of its own. Without
  // that guard the sliders would keep setting one another.
  EXPECT_EQ(propagation_calls, 1);
  EXPECT_FLOAT_EQ(chained[1]->get_value(), 0.8f);
  EXPECT_FLOAT_EQ(chained[2]->get_value(), 0.8f);
  EXPECT_FLOAT_EQ(lone->get_value(), 0.5f);
  EXPECT_FALSE(tav_layerslider::propagation_running());
  chained.clear();
}

TEST_F(Sliders, LayerSliderKnowsOnlyALayer) {
  auto* layer = new probe_widget(6);
  auto* button = new probe_widget(1);
  auto* s = new test_layerslider;
  s->set_link(ptr(layer), 4);
  EXPECT_EQ(s->layer.get(), layer);
  EXPECT_EQ(s->link_index, 4);
  s->set_link(ptr(button), 5);
  // Linking to something other than a layer clears the earlier layer, while the general link still
  // follows the new widget.
  EXPECT_FALSE(s->layer);
  EXPECT_EQ(s->linked.get(), button);
}

TEST_F(Sliders, ExtendedSliderLayout) {
  auto* s = new tav_slider_ext;
  EXPECT_TRUE(s->horizontal);
  EXPECT_FLOAT_EQ(s->width(), 20.0f);
  // The 16 units are split into 6 for the text, 6 for the slider and 4 for the number field.
  s->set_right(16);
  EXPECT_FLOAT_EQ(s->box().width(), 6.0f);
  EXPECT_FLOAT_EQ(s->text_rect.width(), 6.0f);
  EXPECT_FLOAT_EQ(s->spin->bbox.width(), 4.0f);
  EXPECT_FLOAT_EQ(s->box().height(), 1.0f);
  EXPECT_FLOAT_EQ(s->width(), 16.0f);
  EXPECT_TRUE(s->is_touched()) << "an extended slider does not grow";
  // The new lower edge reaches the slider and the field, but the text area keeps its height of 1.
  s->set_bottom(0.5f);
  EXPECT_FLOAT_EQ(s->box().y2, 0.5f);
  EXPECT_FLOAT_EQ(s->spin->bbox.y2, 0.5f);
  EXPECT_FLOAT_EQ(s->text_rect.y2, 1.0f);
}

TEST_F(Sliders, ExtendedSliderLoadKeepsItsLayout) {
  auto* s = new tav_slider_ext;
  s->set_right(16);
  TiXmlElement element("Slider");
  element.SetAttribute("value", "0.75");
  element.SetAttribute("loval", "1");
  element.SetAttribute("hival", "3");
  TiXmlElement* inner = new TiXmlElement("InnerWidget");
  inner->SetAttribute("id", "000001");
  inner->SetAttribute("bboxx2", "2");
  inner->SetAttribute("bboxy2", "7");
  // TinyXML takes ownership of a linked child and deletes it with its parent, so inner has to come
  // from the heap and is not deleted here.
  element.LinkEndChild(inner);
  s->load_xml(&element, 0);
  // The 2 x 7 box in the inner element is ignored in favour of the layout made by set_right. The
  // value is still loaded: 1 + 0.75 * 2 = 2.5.
  EXPECT_EQ(s->box(), (t_rectf{0, 0, 6, 1}));
  EXPECT_FLOAT_EQ(s->get_value(), 2.5f);
}

namespace {
tav_widget* assigned_facet = nullptr;
tav_slider* assigned_slider = nullptr;
void assign(tav_widget& facet, tav_slider& slider) {
  assigned_facet = &facet;
  assigned_slider = &slider;
}
}  // namespace

TEST_F(Sliders, ReleaseOverAMapFacetAssignsTheSlider) {
  auto* s = new tav_slider;
  auto* facet = new probe_widget(19);
  set_hovered(facet);
  pointer(s, 1, 0.5f);  // no assigner installed: nothing happens
  tav_slider::set_facet_assigner(&assign);
  pointer(s, 1, 0.5f);
  // The assigner is static and the fixture's TearDown does not reset it, so it has to be removed
  // here or later tests would still call it.
  tav_slider::set_facet_assigner(nullptr);
  EXPECT_EQ(assigned_facet, facet);
  EXPECT_EQ(assigned_slider, s);
  EXPECT_FALSE(s->get_route_out(0));
}

TEST_F(Sliders, DoubleClickTakesTheSecondaryValue) {
  auto* s = new tav_slider;
  s->set_secondary_value(0.125f);
  s->handle_event(mouse(2, 0, 0, 10, 10, 5, 5));
  // The click lies in the middle of its box, which would give 0.5 as a position, so 0.125 can only
  // come from the secondary value.
  EXPECT_FLOAT_EQ(s->get_value(), 0.125f);
}

TEST_F(Sliders, ExtendedSliderFieldShowsItAndGoesWithIt) {
  auto* s = new tav_slider_ext;
  ASSERT_TRUE(s->spin);
  EXPECT_EQ(s->spin->target.get_or_null(), s);
  // A weak pointer does not keep the field alive, so it shows whether the field went together with
  // its slider.
  tav_wptr<tav_widget> field = ptr(s->spin.get());
  destroy(s);
  frame_pass();
  EXPECT_FALSE(field);
}
