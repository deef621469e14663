/*
 * Checks what a button stores, what it sends to the widget it is linked to, and how text buttons
 * shorten their labels. Commands land in the owner_ probe's list, which tests clear after their
 * setup so that the counts cover just the step under test. The host and the facet drop handler
 * live outside any one button, so the fixture's TearDown resets them after tests that replace
 * them.
 */
#include "test_route_fixture.h"

#include <widgets/tav_button.h>
#include <widgets/tav_textbutton.h>

#include <tinyxml.h>

#include <cmath>
#include <string>

using namespace tav_widget_test;

namespace {

// saved_host_ is taken after the base SetUp, so TearDown gives back the host as the base left it,
// before the base's own TearDown runs.
class Buttons : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    owner_ = new probe_widget;
    saved_host_ = widget_host();
  }
  void TearDown() override {
    set_widget_host(saved_host_);
    tav_button::set_facet_drop_handler(nullptr);
    widget_test::TearDown();
  }
  // The link index comes back as the command number: a button linked with 7 sends commands whose
  // command field is 7.
  template <typename B>
  B* linked(int link_index = 7) {
    B* b = new B;
    b->set_link(ptr(owner_), link_index);
    return b;
  }
  probe_widget* owner_ = nullptr;
  tav_widget_host saved_host_;
};

void expect_command(const t_widget_command& c, float command, float value, float kind) {
  EXPECT_FLOAT_EQ(c.command, command);
  EXPECT_FLOAT_EQ(c.value, value);
  EXPECT_FLOAT_EQ(c.reserved, 0.0f);
  EXPECT_FLOAT_EQ(c.kind, kind);
}

// The kind follows the stored value: 0.01 and below gives 1, anything above gives 0. Values are
// clamped first, so 1.5 is stored as 1, and NaN and -3 as 0. The NaN and -3 rows both store 0 in
// turn, yet the second still expects a command, so setting an unchanged value must send too.
TEST_F(Buttons, ValueChangeSendsPressOrReleaseKind) {
  const struct {
    float set;
    float stored;
    float kind;
  } cases[] = {
      {0.01f, 0.01f, 1}, {0.0100001f, 0.0100001f, 0},
      {1.5f, 1.0f, 0},   {std::nanf(""), 0.0f, 1},
      {-3.0f, 0.0f, 1},  {0.5f, 0.5f, 0},
  };
  tav_button* b = linked<tav_button>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    owner_->commands.clear();
    b->set_value(c.set);
    EXPECT_FLOAT_EQ(b->get_value(), c.stored);
    // ASSERT rather than EXPECT, because the next line indexes the first command and must not run
    // on an empty list.
    ASSERT_EQ(owner_->commands.size(), 1u);
    expect_command(owner_->commands[0], 7, c.stored, c.kind);
  }
}

TEST_F(Buttons, WithoutLinkNothingIsSent) {
  tav_button* b = new tav_button;
  EXPECT_EQ(b->type_id(), 1);
  EXPECT_EQ(b->get_value(), 0.0f);
  b->set_value(1.0f);
  b->handle_event(mouse(widget_event_press, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(owner_->commands.empty());
}

TEST_F(Buttons, ForwardsEveryEventKindWithTheUnchangedValue) {
  tav_button* b = linked<tav_button>(3);
  b->set_value(0.25f);
  // Drops the command that set_value itself sent; otherwise ten commands would be counted for the
  // nine events.
  owner_->commands.clear();
  const int kinds[] = {widget_event_press,
                       widget_event_release,
                       widget_event_double_click,
                       widget_event_leave,
                       widget_event_pressed_elsewhere,
                       widget_event_right_press,
                       widget_event_right_release,
                       widget_event_drag,
                       widget_event_move};
  // The event kind travels as the command's kind, while the value stays at 0.25 whatever the
  // event.
  for (int kind : kinds) b->handle_event(mouse(kind, 0, 0, 10, 10, 5, 5));
  ASSERT_EQ(owner_->commands.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i)
    expect_command(owner_->commands[i], 3, 0.25f, static_cast<float>(kinds[i]));
  EXPECT_FLOAT_EQ(b->get_value(), 0.25f);
}

// hover_since is stamped when the pointer arrives, not on each move: entering at 1234 and moving
// again at 2000 leaves 1234. The release at (50, 50) is outside the 10 by 10 box, so it clears
// mouse_over as well as mouse_down.
TEST_F(Buttons, PointerFlagsFollowTheEvents) {
  tav_button* b = new tav_button;
  test_clock_ms() = 1234;
  b->handle_event(mouse(widget_event_move, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(b->mouse_over);
  EXPECT_EQ(b->hover_since, 1234);
  test_clock_ms() = 2000;
  b->handle_event(mouse(widget_event_move, 0, 0, 10, 10, 6, 5));
  EXPECT_EQ(b->hover_since, 1234) << "further moves do not restamp";
  b->handle_event(mouse(widget_event_press, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(b->mouse_down);
  b->handle_event(mouse(widget_event_pressed_elsewhere, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(b->mouse_down) << "kind 5 changes no flag";
  b->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 50, 50));
  EXPECT_FALSE(b->mouse_down);
  EXPECT_FALSE(b->mouse_over);
  // Turns mouse_over on again so that the leave event has a flag to clear.
  b->handle_event(mouse(widget_event_move, 0, 0, 10, 10, 5, 5));
  b->handle_event(mouse(widget_event_leave, 0, 0, 10, 10, 5, 5));
  EXPECT_FALSE(b->mouse_over);
}

// record_drop is a free function, so it leaves its arguments in these variables for the test to
// read.
tav_widget* dropped_facet = nullptr;
tav_widget* dropped_receiver = nullptr;
void record_drop(tav_widget* facet, tav_wptr<tav_widget> receiver) {
  dropped_facet = facet;
  dropped_receiver = receiver.get_or_null();
}

// Releasing a button while a widget of the map facet type is hovered must hand that facet and the
// button to the handler. A widget of another type, the button itself, or no hovered widget must
// not lead to a call.
TEST_F(Buttons, ReleaseOverAMapFacetAssignsTheButton) {
  tav_button::set_facet_drop_handler(&record_drop);
  tav_button* b = new tav_button;
  probe_widget* facet = new probe_widget(tav_button::map_facet_type_id);
  probe_widget* other = new probe_widget(3);
  const struct {
    tav_widget* hovered;
    tav_widget* expected_facet;
  } cases[] = {{facet, facet}, {other, nullptr}, {b, nullptr}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    // Reset for each case, so that a handler that was not called reads as null and not as the
    // previous case's result.
    dropped_facet = dropped_receiver = nullptr;
    set_hovered(c.hovered);
    b->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5));
    EXPECT_EQ(dropped_facet, c.expected_facet);
    EXPECT_EQ(dropped_receiver, c.expected_facet ? b : nullptr);
  }
  set_hovered(nullptr);
}

// save_xml adds a "Button" child to the element it is given, while load_xml takes the "Button"
// element itself.
TEST_F(Buttons, XmlKeepsTheValueAndNestsTheWidgetPart) {
  tav_button* b = new tav_button;
  b->set_value(1.0f);
  TiXmlElement parent("Parent");
  b->save_xml(&parent);
  TiXmlElement* saved = parent.FirstChildElement("Button");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("value"), "1");
  EXPECT_NE(saved->FirstChildElement("InnerWidget"), nullptr);

  tav_button* loaded = linked<tav_button>(2);
  owner_->commands.clear();
  TiXmlElement element("Button");
  element.SetAttribute("value", "0.333333");
  loaded->load_xml(&element, 0);
  EXPECT_NEAR(loaded->get_value(), 0.333333, 1e-6);
  ASSERT_EQ(owner_->commands.size(), 1u) << "loading reaches the linked widget";

  TiXmlElement bare("Button");
  loaded->load_xml(&bare, 0);
  EXPECT_NEAR(loaded->get_value(), 0.333333, 1e-6) << "no value attribute keeps the value";
}

// M, the number of characters that fit, is twice the width over the text size: 2 * 65 / 13 = 10. A
// path is first reduced to its last component. A longer label then keeps k = (M - 2) / 2
// characters at each end around "..", so M = 10 keeps four and four, and M = 3 keeps none.
TEST(TextButtonLabel, CapacityCutShorteningAndScrolling) {
  const std::string long_label = "Background_sequence_A";  // 21 characters
  // Scrolling starts after 500 ms and moves one character per 100 ms over the label with a space
  // in front. The 21 characters plus that space make 22, and a window of 10 has 22 - 10 + 1 = 13
  // positions: 1700 ms is step 12, the last one, and 1800 ms wraps to step 0.
  const struct {
    std::string label;
    float width_px;
    unsigned size;
    bool scrolling;
    int64_t hover_ms;
    std::string shown;
  } cases[] = {
      {long_label, 65, 13, false, 0, "Back..ce_A"},
      {"/Volumes/show/media/intro.mov", 65, 13, false, 0, "intro.mov"},
      {"/a/very_long_file_name.mov", 65, 13, false, 0, "very...mov"},
      {"abcdefghij", 65, 13, false, 0, "abcdefghij"},   // exactly M
      {"abcdefghijk", 65, 13, false, 0, "abcd..hijk"},  // one more
      {"abcdef", 0, 13, false, 0, "a..f"},              // unmeasured: M = 5
      {"abcd", 19.5f, 13, false, 0, ".."},              // M = 3: k = 0
      {"short", 65, 13, true, 5000, "short"},           // fits: never scrolls
      {long_label, 65, 13, true, 501, " Backgroun"},
      {long_label, 65, 13, true, 600, "Background"},
      {long_label, 65, 13, true, 1700, "sequence_A"},
      {long_label, 65, 13, true, 1800, " Backgroun"},  // 13 steps: back at the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " @" + std::to_string(c.hover_ms));
    EXPECT_EQ(tav_textbutton::visible_label(c.label, c.width_px, c.size, c.scrolling, c.hover_ms), c.shown);
  }
  EXPECT_EQ(tav_textbutton::label_capacity(65, 13), 10);
  EXPECT_EQ(tav_textbutton::label_capacity(0, 13), 5);
}

std::string info_line;
void record_info(const std::string& text) { info_line = text; }

TEST_F(Buttons, TextButtonWritesTheInfoLineOnMoves) {
  // Copies the current host and replaces one hook, so the other hooks keep working during the
  // test.
  tav_widget_host host = widget_host();
  host.set_info_text = &record_info;
  set_widget_host(host);
  tav_textbutton* t = linked<tav_textbutton>();
  EXPECT_EQ(t->text_size, 13u);
  EXPECT_EQ(t->alignment, 0);
  const struct {
    std::string label;
    std::string line;
  } cases[] = {{"", "[  ]"}, {"Layer 1", "[ Layer 1 ]"}};
  for (const auto& c : cases) {
    // A marker no label produces, which shows that the press writes nothing, not even an empty
    // line.
    info_line = "untouched";
    t->set_text(c.label);
    t->handle_event(mouse(widget_event_press, 0, 0, 10, 10, 5, 5));
    EXPECT_EQ(info_line, "untouched");
    t->handle_event(mouse(widget_event_move, 0, 0, 10, 10, 5, 5));
    EXPECT_EQ(info_line, c.line);
  }
  // Two cases with a press and a move each make four; set_text must add none.
  EXPECT_EQ(owner_->commands.size(), 4u) << "the events are still forwarded";
}

}  // namespace
