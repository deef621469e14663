// The number control: label, clamping, notification, pools, drag steps,
// time formats and its settings dialog driven through the dialog seam.
#include <widgets/tav_intcontrol.h>

#include <cstdlib>
#include <set>

#include "test_route_fixture.h"

using namespace tav_widget_test;

namespace {

using NumberControl = widget_test;

TEST_F(NumberControl, LabelClampAndNotification) {
  auto* n = new tav_intcontrol;
  // The label is the prefix, a blank and the number, so without a prefix it starts with the blank.
  EXPECT_EQ(n->get_text(), " 0");
  EXPECT_EQ(n->type_id(), 28);
  auto* owner = new probe_widget;
  // The 5 comes back as the command field of the notifications, which lets an owner tell its
  // controls apart.
  n->set_link(ptr(owner), 5);
  n->set_value(42);
  // Narrowing the range applies to the value already held: 42 is pulled down to 10 and the label
  // is rebuilt.
  n->set_range(0, 10, 1);
  EXPECT_EQ(n->get_int_value(), 10);
  EXPECT_EQ(n->get_text(), " 10");
  ASSERT_FALSE(owner->commands.empty());
  EXPECT_EQ(owner->commands.back().kind, 2.0f);
  EXPECT_EQ(owner->commands.back().command, 5.0f);
  n->set_prefix("Layer");
  EXPECT_EQ(n->get_text(), "Layer 10");
  const size_t before = owner->commands.size();
  n->set_enabled(false);
  EXPECT_EQ(n->get_text(), "---");
  // The value is still stored while disabled, as the label shows once the control is enabled
  // again. Only the notification is held back.
  n->set_value(3);
  EXPECT_EQ(owner->commands.size(), before);  // disabled: no notification
  n->set_enabled(true);
  EXPECT_EQ(n->get_text(), "Layer 3");
  EXPECT_FLOAT_EQ(n->width(), 8.0f);  // 6 + the two step buttons
}

TEST_F(NumberControl, StepButtonsAndDragOnMultiplesOfTheStep) {
  auto* n = new tav_intcontrol;
  n->set_range(0, 30000, 250);
  t_widget_command plus;
  // With kind 1, command 0 is the step up and command 1 the step down.
  plus.command = 0;
  plus.kind = 1;
  n->command(plus);
  EXPECT_EQ(n->get_int_value(), 250);
  t_widget_command minus = plus;
  minus.command = 1;
  n->command(minus);
  // The first step down reaches 0, and the second would give -250 but stops at the lower limit.
  n->command(minus);
  EXPECT_EQ(n->get_int_value(), 0);
  n->handle_event(mouse(widget_event_press, 0, 100, 200, 120, 50, 100));
  // The positions include a far overshoot (500) and one on the other side of the press (30), so
  // both limits are hit as well as the rounding to steps.
  for (int y : {101, 113, 160, 500, 30}) {
    n->handle_event(mouse(widget_event_drag, 0, 100, 200, 120, 50, y));
    const int v = n->get_int_value();
    EXPECT_EQ(v % 250, 0) << y;
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 30000);
  }
  // The box is 20 pixels high, so 60 pixels from the press are 3 heights, and 3 / 6 of 30000 is
  // 15000. The distance counts from the press at 100, not from the last drag, which ended at 30.
  n->handle_event(mouse(widget_event_drag, 0, 100, 200, 120, 50, 160));  // 3 of 6 heights up
  EXPECT_EQ(n->get_int_value(), 15000);
  n->handle_event(mouse(widget_event_drag, 0, 100, 200, 120, 50, 400));
  EXPECT_EQ(n->get_int_value(), 30000);
}

TEST_F(NumberControl, PoolTextsLockTheValue) {
  auto* n = new tav_intcontrol(tav_intcontrol::entry_pool);
  n->set_range(0, 100, 1);
  // A single number, signed or with a fraction, is an ordinary value and must not lock the
  // control.
  for (const char* plain : {"5", "-2.5", "+7"}) {
    n->set_pool_text(plain);
    EXPECT_FALSE(n->is_pool_expression()) << plain;
  }
  n->set_value(4);
  EXPECT_EQ(n->pool(), "4");  // the pool text follows the value
  n->set_pool_text("1-3,4,5,2x6-8");
  EXPECT_TRUE(n->is_pool_expression());
  t_widget_command plus;
  plus.kind = 1;
  // While the text is an expression, neither a step nor the drag below may change the value, since
  // the pool text follows the value and would be overwritten.
  n->command(plus);
  EXPECT_EQ(n->get_int_value(), 4);
  n->handle_event(mouse(widget_event_press, 0, 0, 100, 20, 0, 0));
  n->handle_event(mouse(widget_event_drag, 0, 0, 100, 20, 0, 100));
  EXPECT_EQ(n->get_int_value(), 4);
  EXPECT_EQ(n->pool(), "1-3,4,5,2x6-8");  // survives the label rebuild
}

TEST_F(NumberControl, PickFromPoolByMembership) {
  struct {
    const char* text;
    int expected;
  } fixed[] = {{"", 0}, {",,x,a-b", 0}, {"0x5", 0}, {"3", 3}, {"2x7", 7}, {" 4", 4}, {"4 ,5", 5}, {"-3", 0}};
  // Entries that do not parse are skipped, and 0 is the answer when none is left. "0x5" is no
  // copies of 5, and in "4 ,5" the blank after the 4 spoils that entry, so only 5 can be drawn.
  for (const auto& c : fixed) EXPECT_EQ(tav_intcontrol::pick_from_pool(c.text), c.expected) << c.text;
  // A fixed seed keeps the draws the same from run to run on one platform.
  std::srand(1234);
  std::set<int> seen;
  for (int i = 0; i < 400; ++i) {
    const int v = tav_intcontrol::pick_from_pool("1,2,3,3x4,2-4,5x7-9");
    EXPECT_TRUE((v >= 1 && v <= 4) || (v >= 7 && v <= 9)) << v;
    seen.insert(v);
  }
  // Seven values are possible: 1 to 4 and 7 to 9. One may be missed without failing the test.
  EXPECT_GE(seen.size(), 6u);
  // Cut to the caps, and said so.
  std::string cut;
  // The count is cut to 1000 copies of 5, and the two copies of 6 after it still take part, so
  // either result is right.
  const int v = tav_intcontrol::pick_from_pool("99999999x5,2x6", &cut);
  EXPECT_TRUE(v == 5 || v == 6);
  EXPECT_NE(cut.find("cut to 1000"), std::string::npos) << cut;
  cut.clear();
  // Ten entries of 1000 copies fill the pool to exactly 10000, so the last entry no longer fits
  // and the text must mention the total cap.
  tav_intcontrol::pick_from_pool(
      "1000x1,1000x2,1000x3,1000x4,1000x5,1000x6,1000x7,1000x8,1000x9,1000x10,5x11", &cut);
  EXPECT_NE(cut.find("10000 entries"), std::string::npos) << cut;
}

TEST_F(NumberControl, TimeFormats) {
  auto* n = new tav_intcontrol(tav_intcontrol::entry_time);
  n->set_range(0, 10000000, 1);
  // 61040 milliseconds are 1 minute, 1 second and 40 milliseconds. The 40 left over appear as 01
  // in the last field of the formatted label.
  n->set_value(61040);
  EXPECT_EQ(n->get_text(), " 61040");
  n->display_mode = 2;
  n->update_text();
  EXPECT_EQ(n->get_text(), " 00:01:01:01");
  // Units in the text are added up: 2 * 1000 + 500 = 2500.
  n->set_value_from_text("2s 500ms");
  EXPECT_EQ(n->get_int_value(), 2500);
  n->set_pool_text("1-3");
  EXPECT_FALSE(n->is_pool_expression());  // never for a time entry
}

}  // namespace
