// The spline curve's model: evaluation per curve type and loop mode, the
// resampling sizes, the XML form, address lookup and the editing rules.
#include <tinyxml.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_splinecontrol.h>
#include <wx/tokenzr.h>

#include <cmath>

#include "test_route_fixture.h"

using namespace tav_widget_test;

namespace {

using points = std::vector<std::pair<double, double>>;

class SplineCurve : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    // The drag group is static and shared by all curves, so pivots selected in an earlier test
    // would otherwise still be in it.
    tav_pivot::drag_group.clear();
  }
  // Types are 0 for catmull, 1 for linear and 2 for flat. Loop modes are 0 for keep, 1 for repeat
  // and 2 for bounce.
  tav_splinecontrol* curve(const points& p, int type = 0, int loop = 0) {
    auto* c = new tav_splinecontrol(p);
    c->set_loop_mode(loop);
    c->set_curve_type(type);
    return c;
  }
};

struct evaluation_case {
  const char* what;
  points pivots;
  int type;
  int loop;
  double x;
  double expected;
};

TEST_F(SplineCurve, EvaluatesEveryTypeAndLoopMode) {
  const points diagonal = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
  const points peak = {{0, 0}, {0.5, 1}, {1, 0}};
  // Flat holds the last pivot's y until x reaches the next one, so 0.49 still gives 0 and 0.5
  // gives 1. A single pivot yields its own y whatever the type, loop mode or x, and an unknown
  // type yields 0.
  const evaluation_case cases[] = {
      {"catmull middle", diagonal, 0, 0, 0.5, 0.5},
      {"catmull before the span (keep)", diagonal, 0, 0, -1, 0},
      {"catmull after the span (keep)", diagonal, 0, 0, 2, 1},
      {"linear between", peak, 1, 0, 0.25, 0.5},
      {"linear on a pivot", peak, 1, 0, 0.5, 1},
      {"linear at the end", peak, 1, 0, 1, 0},
      {"flat before a pivot", peak, 2, 0, 0.49, 0},
      {"flat on a pivot", peak, 2, 0, 0.5, 1},
      {"flat at the end", peak, 2, 0, 1, 0},
      {"single pivot catmull", {{0.3, 0.8}}, 0, 0, 0.1, 0.8},
      {"single pivot linear repeat", {{0.3, 0.8}}, 1, 1, 0.9, 0.8},
      {"single pivot flat bounce", {{0.3, 0.8}}, 2, 2, 5, 0.8},
      {"unknown type", peak, 7, 0, 0.25, 0},
  };
  for (const auto& c : cases) {
    tav_splinecontrol* s = curve(c.pivots, c.type, c.loop);
    EXPECT_NEAR(s->evaluate(c.x), c.expected, 1e-6) << c.what;
  }
}

TEST_F(SplineCurve, LoopModesMapTimeIntoTheSpan) {
  // The span is 0.25 to 0.75, and map_time returns the place within it as 0 to 1. For 0.875 this
  // is (0.875 - 0.25) / 0.5 = 1.25, which repeat turns into 0.25 and bounce into 2 - 1.25 = 0.75.
  // An unknown mode such as 5 returns x unchanged.
  tav_splinecontrol* s = curve({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}}, 1);
  struct {
    int loop;
    double x, mapped;
  } cases[] = {
      {0, 0.1, 0},  {0, 0.5, 0.5}, {0, 0.9, 1},      {1, 0.875, 0.25}, {1, 0.25, 0},  {2, 0.875, 0.75},
      {2, 0.25, 0}, {2, 0.75, 1},  {2, 0.125, 0.25}, {2, 1.375, 0.25}, {5, 0.3, 0.3},
  };
  for (const auto& c : cases) {
    s->set_loop_mode(c.loop);
    EXPECT_NEAR(s->map_time(c.x), c.mapped, 1e-6) << "loop " << c.loop << " at " << c.x;
  }
  s->set_loop_mode(1);
  // Repeat makes times one span apart equal, here 0.5. Bounce, tested below, mirrors around the
  // end at 0.75, so 0.875 matches 0.625.
  EXPECT_DOUBLE_EQ(s->evaluate(0.875), s->evaluate(0.375));
  s->set_loop_mode(2);
  EXPECT_DOUBLE_EQ(s->evaluate(0.875), s->evaluate(0.625));
}

TEST_F(SplineCurve, PivotsAtOneXMapToTheirMeanY) {
  // With a span of zero there is nothing to divide by, so every x gives the mean of 0.2 and 0.6.
  tav_splinecontrol* s = curve({{0.1, 0.2}, {0.1, 0.6}});
  for (double x : {-1.0, 0.1, 0.7}) EXPECT_NEAR(s->map_time(x), 0.4, 1e-6);
}

TEST_F(SplineCurve, ResamplingRespacesPivotsAndSizesThePolyline) {
  struct {
    // Shorter spans get more intervals, in multiples of 15 held between 60 and 4095. A span of 0.1
    // gives 150, and a span of zero gives the upper limit.
    float span;
    int intervals;
  } sizes[] = {{1.0f, 60}, {0.25f, 60}, {0.1f, 150}, {0.002f, 4095}, {0.0f, 4095}, {0.05f, 315}};
  for (const auto& c : sizes) {
    const int n = tav_splinecontrol::interval_count(c.span);
    EXPECT_EQ(n, c.intervals) << "span " << c.span;
    EXPECT_EQ(n % 15, 0);
    EXPECT_GE(n, 60);
    EXPECT_LE(n, 4095);
  }
  tav_splinecontrol* s = curve({{0.2, 0.1}, {0.9, 0.5}, {0.3, 0.7}, {0.6, 0.9}});
  s->resample();
  EXPECT_FALSE(s->is_dirty());
  // The first and last pivots keep their x, and those between are spread evenly in list order: 0.2
  // + 0.4 / 3 = 0.3333. The 0.9 of the second pivot is therefore replaced.
  const float expected_x[] = {0.2f, 0.3333333f, 0.4666667f, 0.6f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(s->pivot(i)->x, expected_x[i], 1e-5) << "pivot " << i;
  }
  EXPECT_NEAR(s->pivot(1)->y, 0.5f, 1e-6);  // y untouched
  const int n = tav_splinecontrol::interval_count(0.4f);
  // There is one more sample than intervals, with five floats each. The check is fatal because the
  // lines below index into the data.
  ASSERT_EQ(s->sample_data().size(), 5u * static_cast<size_t>(n + 1));
  // Inside the pivots' span yellow, outside white.
  const std::vector<float>& d = s->sample_data();
  EXPECT_EQ(d[4], 1.0f);  // t = 0: white (blue 1)
  // Multiplying a whole sample number by 5 lands on the start of a sample, and adding 4 reaches
  // its blue component, which is 0 for yellow.
  const size_t middle = 5 * static_cast<size_t>(n / 2);
  EXPECT_EQ(d[middle + 4], 0.0f);
}

TEST_F(SplineCurve, SetPointsResetsTheTypeAndTheMemoFollowsChanges) {
  tav_splinecontrol* s = curve({{0, 0}, {1, 1}}, 2);
  s->set_points({{0, 0}, {0.5, 1}, {1, 0}}, 0);
  EXPECT_EQ(s->curve_type, 0);
  s->set_curve_type(1);
  EXPECT_NEAR(s->evaluate(0.25), 0.5, 1e-6);
  s->set_curve_type(2);
  // The same x as before is used on purpose: a remembered linear result would still give 0.5,
  // while flat holds the first pivot's 0.
  EXPECT_NEAR(s->evaluate(0.25), 0.0, 1e-6);  // no stale memo after a change
}

TEST_F(SplineCurve, MemoStaysBounded) {
  tav_splinecontrol* s = curve({{0, 0}, {1, 1}}, 1);
  // Each x is new, so without a limit the memo would grow by one entry per call.
  for (int frame = 0; frame < 20000; ++frame) s->evaluate(frame / 20000.0);
  EXPECT_LE(s->memo_size(), tav_splinecontrol::memo_limit);
  EXPECT_NEAR(s->evaluate(0.5), 0.5, 1e-6);
}

TEST_F(SplineCurve, XmlRoundTripAndFailedLoadKeepsThePivots) {
  tav_splinecontrol* a = curve({{0.1, 0.2}, {0.5, 0.9}, {0.8, 0.3}}, 1, 2);
  TiXmlElement parent("Sequence");
  a->save_xml(&parent);
  TiXmlElement* saved = parent.FirstChildElement("SplineCurve");
  ASSERT_NE(saved, nullptr);
  ASSERT_NE(saved->FirstChildElement("Pivot"), nullptr);
  EXPECT_NE(saved->FirstChildElement("Pivot")->Attribute("transX"), nullptr);

  // Type and loop mode differ from those of the saved curve, so a load that touched them would
  // show in the checks below.
  tav_splinecontrol* b = curve({{0, 0}, {1, 1}}, 2, 1);
  b->load_xml(&parent, 0);
  ASSERT_EQ(b->pivot_count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(b->pivot(i)->x, a->pivot(i)->x);
    EXPECT_FLOAT_EQ(b->pivot(i)->y, a->pivot(i)->y);
  }
  EXPECT_EQ(b->curve_type, 2);  // type and loop are not part of the form
  EXPECT_EQ(b->loop_mode, 1);

  // No "SplineCurve": nothing changes.
  TiXmlElement empty("Sequence");
  b->load_xml(&empty, 0);
  EXPECT_EQ(b->pivot_count(), 3);

  // A pivot that cannot be read: the old pivots stay, the new ones go.
  const size_t widgets_before = tav_widgetregistry::widget_count();
  TiXmlElement broken("Sequence");
  TiXmlElement curve_element("SplineCurve");
  // The readable pivot comes first, so the load fails only after it has met a good one. The widget
  // count below shows that nothing made on the way is left behind.
  TiXmlElement good("Pivot");
  good.SetAttribute("transX", "0.5");
  TiXmlElement bad("Pivot");
  bad.SetAttribute("transX", "nan");
  // InsertEndChild stores a copy, so the curve element must have both pivots before it is itself
  // inserted into its parent.
  curve_element.InsertEndChild(good);
  curve_element.InsertEndChild(bad);
  broken.InsertEndChild(curve_element);
  b->load_xml(&broken, 0);
  ASSERT_EQ(b->pivot_count(), 3);
  EXPECT_FLOAT_EQ(b->pivot(1)->y, a->pivot(1)->y);
  EXPECT_EQ(tav_widgetregistry::widget_count(), widgets_before);

  // A "SplineCurve" without children leaves no pivots.
  TiXmlElement bare("Sequence");
  TiXmlElement bare_curve("SplineCurve");
  bare.InsertEndChild(bare_curve);
  b->load_xml(&bare, 0);
  EXPECT_EQ(b->pivot_count(), 0);
}

TEST_F(SplineCurve, ResolvesAPivotChildByAddress) {
  tav_splinecontrol* s = curve({{0, 0}, {0.5, 0.5}, {1, 1}});
  // Pivot numbers in an address start at 1, so "2" means pivot(1), and both 0 and 4 are out of
  // range for three pivots. A number without a child name finds nothing.
  struct {
    const char* address;
    bool found;
  } cases[] = {{"2/xposition", true},
               {"3/yposition", true},
               {"0/xposition", false},
               {"first/xposition", false},
               {"4/xposition", false},
               {"2/zposition", false},
               {"", false},
               {"2", false}};
  for (const auto& c : cases) {
    // Reading tokens uses them up, so every address needs a fresh tokenizer.
    wxStringTokenizer tokens(c.address, "/");
    tav_wptr<tav_widget> child = s->resolve_pivot_child(tokens);
    EXPECT_EQ(static_cast<bool>(child), c.found) << c.address;
  }
  wxStringTokenizer tokens("2/xposition", "/");
  tav_wptr<tav_widget> x = s->resolve_pivot_child(tokens);
  ASSERT_TRUE(x);
  EXPECT_EQ(x.get(), static_cast<tav_widget*>(s->pivot(1)->x_forwarder()));
}

TEST_F(SplineCurve, DoubleClickInsertsIntoTheFirstPairHoldingX) {
  tav_splinecontrol* s = curve({{0.2, 0}, {0.5, 0.5}, {0.8, 1}});
  EXPECT_FALSE(s->insert_pivot_at(0.1f, 0.5f));  // left of the span
  EXPECT_FALSE(s->insert_pivot_at(0.9f, 0.5f));
  EXPECT_EQ(s->pivot_count(), 3);
  // Through the mouse: extents 100..300 x 0..100 pixels, click at (150, 30).
  s->handle_event(mouse(widget_event_double_click, 100, 0, 300, 100, 150, 30));
  ASSERT_EQ(s->pivot_count(), 4);
  // The click is turned into curve coordinates by its extents: (150 - 100) / 200 = 0.25 and 30 /
  // 100 = 0.3. That x lies between 0.2 and 0.5, so the new pivot gets index 1.
  EXPECT_FLOAT_EQ(s->pivot(1)->x, 0.25f);
  EXPECT_FLOAT_EQ(s->pivot(1)->y, 0.3f);
  EXPECT_TRUE(s->pivot(1)->keep_in_unit_square);
  // Exactly on a pivot's x: into the first pair that contains it.
  EXPECT_TRUE(s->insert_pivot_at(0.5f, 0.9f));
  // The pair 0.25 to 0.5 is the first to contain 0.5, so the new pivot goes to index 2, ahead of
  // the old one at the same x.
  EXPECT_FLOAT_EQ(s->pivot(2)->y, 0.9f);
  tav_splinecontrol* single = curve({{0.5, 0.5}});
  // One pivot forms no pair, so there is nowhere to insert even at its own x.
  EXPECT_FALSE(single->insert_pivot_at(0.5f, 0.5f));
}

TEST_F(SplineCurve, RemovalKeepsTheEndPivots) {
  tav_splinecontrol* s = curve({{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}});
  // The end pivots are selected too, which shows that removal skips them rather than relying on
  // the selection to leave them out.
  for (int i = 0; i < 5; ++i) tav_pivot::drag_group.insert(s->pivot(i));
  wxCommandEvent none;
  s->on_remove_selected_pivots(none);
  ASSERT_EQ(s->pivot_count(), 2);
  EXPECT_FLOAT_EQ(s->pivot(0)->x, 0.0f);
  EXPECT_FLOAT_EQ(s->pivot(1)->x, 1.0f);
  frame_pass();  // the removed pivots are destroyed by the next pass
  // Destroyed pivots drop out of the group, while the two end pivots stay selected. The second
  // removal therefore meets a selection of end pivots alone and must change nothing.
  EXPECT_EQ(tav_pivot::drag_group.size(), 2u);
  s->on_remove_selected_pivots(none);
  EXPECT_EQ(s->pivot_count(), 2);
}

TEST_F(SplineCurve, CommandsFromPivotsAndTypeControls) {
  auto* s = new tav_splinecontrol;
  auto* owner = new probe_widget;
  s->set_link(ptr(owner), 7);
  // Resampling clears the dirty flag, so finding it set later proves that the command did it.
  s->resample();
  t_widget_command drag;
  drag.command = 0;
  drag.kind = -1;
  s->command(drag);
  EXPECT_TRUE(s->is_dirty());
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_EQ(owner->commands[0].kind, 1.0f);  // a drag goes on as kind 1
  // The owner receives the curve's own link number, 7, not the 0 that the pivot's command carried.
  EXPECT_EQ(owner->commands[0].command, 7.0f);
  t_widget_command icon;
  icon.command = tav_splinecontrol::link_flat_button;
  icon.kind = 1;
  s->command(icon);
  EXPECT_EQ(s->curve_type, 2);
  s->set_value(0.7f);  // ignored
  EXPECT_EQ(s->get_value(), 0.0f);
}

}  // namespace
