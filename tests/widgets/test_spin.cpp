/*
 * Checks the number field that edits the value of a button or slider. Attaching a target fills the
 * text from the target's value. Keys then change the text and cursor, or step the target directly,
 * and Enter writes the text back to the target. The fixture supplies a control, a button with the
 * range 0 to 10 and a probe that records link commands. Keyboard focus is a weak pointer shared by
 * all controls, so it is emptied after each test.
 */
#include "test_route_fixture.h"

#include <widgets/tav_button.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_spincontrol.h>

#include <wx/defs.h>

using namespace tav_widget_test;

namespace {

class SpinControl : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    spin_ = new tav_spinctrl;
    target_ = new tav_button;
    target_->set_range(0.0, 10.0);
    target_->set_value(0.05f);  // 0.5 in range
    owner_ = new probe_widget;
  }
  void TearDown() override {
    spin_focus.reset();
    widget_test::TearDown();
  }
  void key(int code, bool shift = false) { spin_->handle_key_code(code, shift); }
  void set_text(const std::string& text, int cursor) {
    spin_->text = text;
    spin_->cursor = cursor;
    // Equal ends mean that nothing is selected, so the next key acts at the cursor alone.
    spin_->sel_start = spin_->sel_end = 0;
  }
  tav_spinctrl* spin_ = nullptr;
  tav_button* target_ = nullptr;
  probe_widget* owner_ = nullptr;
};

TEST_F(SpinControl, AttachesButtonsAndSlidersOnly) {
  EXPECT_EQ(spin_->type_id(), 20);
  EXPECT_FLOAT_EQ(spin_->bbox.x2, 4.0f);
  spin_->attach(ptr(target_));
  EXPECT_EQ(spin_->text, "0.500000");
  // The cursor lands behind the first decimal: index 3 in "0.500000" and 4 in "-2.500000", where
  // the sign takes one place. The slider's text comes from -5 + 0.25 * 10 = -2.5.
  EXPECT_EQ(spin_->cursor, 3);

  tav_slider* slider = new tav_slider;
  slider->set_range(-5.0, 5.0);
  slider->tav_widget::set_value(0.25f);
  spin_->attach(ptr(slider));
  EXPECT_EQ(spin_->target.get_or_null(), slider);
  EXPECT_EQ(spin_->text, "-2.500000");
  EXPECT_EQ(spin_->cursor, 4);

  spin_->attach(ptr(owner_));  // a widget of another type
  // A widget of an unsuitable type leaves the present target in place, whereas the empty pointer
  // below detaches it and clears the text.
  EXPECT_EQ(spin_->target.get_or_null(), slider);

  spin_->attach(tav_wptr<tav_widget>());
  EXPECT_FALSE(spin_->target);
  EXPECT_EQ(spin_->text, "");
}

TEST(SpinFormat, TwoDecimalsAboveFiveElseFour) {
  // The limit is strict: 5.0 still gets four decimals and 5.01 gets two. A step with Up or Down
  // shows its result in this format, while attach writes six decimals.
  const struct {
    float value;
    const char* text;
  } cases[] = {{12.5f, "12.50"}, {5.0f, "5.0000"}, {5.01f, "5.01"}, {-3.25f, "-3.2500"}, {0.5f, "0.5000"}};
  for (const auto& c : cases) EXPECT_EQ(tav_spinctrl::format_value(c.value), c.text);
}

TEST_F(SpinControl, CharacterPositions) {
  // The index depends on the width of the characters: the step from 0 to 1 comes at pixel 10, and
  // the narrow point is passed at 13. A position far to the right gives the text length, and an
  // empty text gives 0.
  const struct {
    std::string text;
    int pixels;
    int index;
  } cases[] = {{"0.5000", 20, 2}, {"0.5000", 0, 0},   {"0.5000", 9, 0}, {"0.5000", 10, 1}, {"0.5000", 12, 1},
               {"0.5000", 13, 2}, {"0.5000", 500, 6}, {"", 30, 0},      {"-1", 10, 1}};
  for (const auto& c : cases) {
    spin_->text = c.text;
    EXPECT_EQ(spin_->char_index_at(c.pixels), c.index) << c.text << " @" << c.pixels;
  }
  spin_->text = "0.5000";
  EXPECT_EQ(spin_->text_width_px(), 51);
}

TEST_F(SpinControl, TypingKeepsTheTextANumber) {
  const struct {
    const char* text;
    int cursor;
    int key;
    const char* text_after;
    int cursor_after;
  } cases[] = {
      {"", 0, '.', "0.", 3},
      {"", 0, '-', "-", 1},
      {"-", 1, '.', "-.", 2},
      {"", 0, 'a', "", 0},
      {"1234567", 7, '8', "1234567", 8},
      {"12", 2, '3', "123", 3},
      {"0.5", 3, WXK_BACK, "0.", 2},
      {"0.5", 0, WXK_BACK, "0.5", 0},
      {"0.5", 0, WXK_DELETE, ".5", 0},
      {"0.5", 3, WXK_DELETE, "0.5", 3},
      {"0.5", 0, WXK_LEFT, "0.5", 0},
      {"0.5", 1, WXK_LEFT, "0.5", 0},
      {"0.5", 1, WXK_RIGHT, "0.5", 2},
      {"0.5", 3, WXK_RIGHT, "0.5", 3},
      {"1", 1, WXK_NUMPAD5, "15", 2},
      {"1", 1, WXK_NUMPAD_DECIMAL, "1.", 2},
      {"1.5", 1, '.', "1.5", 1},  // a second point is refused
      {"15", 2, WXK_HOME, "15", 2},
      {"15", 2, WXK_ALT, "15", 2},  // would otherwise type "3"
      {"15", 2, WXK_F1, "15", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' key " << c.key);
    // Each row starts from its own text and cursor with no selection, so no row depends on the one
    // before. A letter, a second point and keys such as Home or F1 must leave both as they were.
    set_text(c.text, c.cursor);
    key(c.key);
    EXPECT_EQ(spin_->text, c.text_after);
    EXPECT_EQ(spin_->cursor, c.cursor_after);
  }
}

TEST_F(SpinControl, SelectionIsReplacedByTheNextKey) {
  set_text("0.5000", 0);
  spin_->handle_event(mouse(widget_event_double_click, 100, 10, 180, 30, 120, 20));
  // The selection runs from the end back to the start, so sel_start can be the larger index and
  // the editing code has to accept either order.
  EXPECT_EQ(spin_->sel_start, 6);
  EXPECT_EQ(spin_->sel_end, 0);
  // The text is 51 pixels wide, and the 80 pixels of the control stand for its 4 units, which
  // gives 2.55 units.
  EXPECT_FLOAT_EQ(spin_->sel_start_x, 51.0f * 4.0f / 80.0f);
  key('7');
  EXPECT_EQ(spin_->text, "7");
  EXPECT_EQ(spin_->cursor, 1);

  set_text("12.5", 0);
  spin_->sel_start = 1;
  spin_->sel_end = 3;
  key('x');  // rejected: the selection is forgotten, its characters stay
  EXPECT_EQ(spin_->text, "12.5");
  EXPECT_EQ(spin_->sel_start, spin_->sel_end);

  set_text("12.5", 0);
  // Indices 1 to 3 cover "2.", so deleting them leaves "15" with the cursor at the lower end, 1.
  spin_->sel_start = 3;
  spin_->sel_end = 1;
  key(WXK_SHIFT);  // modifiers alone keep everything
  EXPECT_EQ(spin_->sel_start, 3);
  key(WXK_DELETE);
  EXPECT_EQ(spin_->text, "15") << "only the selection goes";
  EXPECT_EQ(spin_->cursor, 1);

  set_text("12.5", 0);
  spin_->sel_start = 4;
  spin_->sel_end = 2;
  key(WXK_BACK);
  EXPECT_EQ(spin_->text, "12");
  EXPECT_EQ(spin_->cursor, 2);
}

TEST_F(SpinControl, UpAndDownStepTheDigitAtTheCursor) {
  // The step is the place of the digit left of the cursor: behind the first decimal it is 0.1, one
  // further 0.01, and at the very start 1. Shift makes it ten times larger, so 0.5 becomes 1.5, or
  // 1.0 where the range ends at 1.
  const struct {
    double range_hi;
    const char* text;
    int cursor;
    int key;
    bool shift;
    float value_after;  // in range
    const char* text_after;
  } cases[] = {
      {10, "0.5000", 3, WXK_UP, false, 0.6f, "0.6000"},
      {10, "0.5000", 3, WXK_DOWN, false, 0.4f, "0.4000"},
      {10, "0.5000", 0, WXK_UP, false, 1.5f, "1.5000"},
      {10, "0.5000", 4, WXK_UP, false, 0.51f, "0.5100"},
      {10, "0.5000", 3, WXK_UP, true, 1.5f, "1.5000"},
      {1, "0.5000", 3, WXK_UP, true, 1.0f, "1.0000"},  // the target clamps
      {100, "5", 1, WXK_UP, false, 5.1f, "5.10"},      // no point: tenths
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " cursor " << c.cursor << " key " << c.key);
    target_->set_range(0.0, c.range_hi);
    target_->set_value_in_range(0.5, false);
    if (c.text == std::string("5")) target_->set_value_in_range(5.0, false);
    spin_->attach(ptr(target_));
    // This has to follow attach, which writes its own text and cursor.
    set_text(c.text, c.cursor);
    key(c.key, c.shift);
    EXPECT_NEAR(target_->get_value_in_range(), c.value_after, 1e-4);
    EXPECT_EQ(spin_->text, c.text_after);
    EXPECT_EQ(spin_->cursor, c.cursor);
  }
}

TEST_F(SpinControl, EnterSetsTheValueAndGivesUpTheFocus) {
  spin_->attach(ptr(target_));
  spin_->handle_event(mouse(widget_event_press, 100, 10, 180, 30, 120, 20));
  EXPECT_TRUE(spin_->has_focus());
  EXPECT_EQ(spin_->cursor, 2) << "20 pixels into 0.500000";
  set_text("7.25", 4);
  key(WXK_RETURN);
  EXPECT_NEAR(target_->get_value_in_range(), 7.25, 1e-6);
  EXPECT_FALSE(spin_focus);

  // The first Enter gave up the focus, so it is set again by hand to show that an empty text also
  // releases it.
  spin_focus = tav_wptr<tav_spinctrl>(spin_);
  set_text("", 0);
  key(WXK_NUMPAD_ENTER);
  EXPECT_NEAR(target_->get_value_in_range(), 7.25, 1e-6) << "an empty text sets nothing";
  EXPECT_FALSE(spin_focus);
}

TEST_F(SpinControl, EveryKeyNotifiesTheLink) {
  spin_->set_link(ptr(owner_), 6);
  // A refused letter and a mere cursor move are included on purpose: the link hears of the key,
  // not of a change in the text.
  for (int code : {int('1'), int('a'), int(WXK_LEFT)}) key(code);
  ASSERT_EQ(owner_->commands.size(), 3u);
  for (const t_widget_command& c : owner_->commands) {
    EXPECT_FLOAT_EQ(c.command, 6);
    EXPECT_FLOAT_EQ(c.kind, 0);
  }
}

TEST_F(SpinControl, FocusEmptiesWhenTheControlDies) {
  spin_->handle_event(mouse(widget_event_press, 100, 10, 180, 30, 100, 20));
  EXPECT_TRUE(spin_focus);
  destroy(spin_);
  // There is no frame pass before this check, so the focus must be empty as soon as destroy
  // returns.
  EXPECT_FALSE(spin_focus);
}

}  // namespace
