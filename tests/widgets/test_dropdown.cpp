/*
 * Drives a drop-down list through the inputs it gets from the mouse, its rows, its owner's side
 * and XML, then checks the selection, the first visible element and the commands sent on. The
 * fixture links a new list to a probe widget that records those commands. Tests set the elements
 * first and, where rows matter, build the rows next, as row texts and the scrollbar come from the
 * element count. The owner's record is cleared just before a checked step, so commands sent by the
 * setup are not counted.
 */
#include "test_route_fixture.h"

#include <widgets/tav_dropdown.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_textbutton.h>

#include <tinyxml.h>
#include <wx/event.h>

#include <limits>

using namespace tav_widget_test;

namespace {

// The text carries the index, so a row's text shows which element it holds: numbered(3) gives
// "item 0" to "item 2".
wxArrayString numbered(int n) {
  wxArrayString list;
  for (int i = 0; i < n; ++i) list.Add(wxString::Format("item %d", i));
  return list;
}

class DropDown : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    owner_ = new probe_widget;
    list_ = new tav_choice2;
    // The 8 comes back as the command number in whatever the list sends to the owner.
    list_->set_link(ptr(owner_), 8);
  }
  // The same release opens a closed list and closes an open one, so calling it twice makes a round
  // trip.
  void release_box() { list_->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5)); }
  // Rows answer to link indices from 10 up, so row 1 sends 11 and row -10 reaches index 0.
  void row_command(int row, int kind) {
    list_->command(t_widget_command{static_cast<float>(10 + row), 0, 0, static_cast<float>(kind)});
  }
  // Hands the event straight to the list, bypassing the event dispatcher. In wxWidgets 120 is one
  // usual notch, and a negative rotation turns toward the user.
  void wheel(int rotation) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = rotation;
    list_->receive(event);
  }
  probe_widget* owner_ = nullptr;
  tav_choice2* list_ = nullptr;
};

TEST_F(DropDown, RowsAndScrollbarFollowTheElementCount) {
  EXPECT_EQ(list_->type_id(), 21);
  EXPECT_EQ(choice2_set.count(list_), 1u);
  wxArrayString three = numbered(3);
  list_->set_elements(&three);
  list_->build_rows(4);
  ASSERT_EQ(list_->rows.size(), 4u);
  EXPECT_EQ(list_->rows[2]->text, "item 2");
  // Four rows for three elements: the spare row exists but stays blank.
  EXPECT_EQ(list_->rows[3]->text, "");
  EXPECT_FALSE(list_->show_scrollbar);
  EXPECT_FLOAT_EQ(list_->rows[0]->bbox.x2, 8.0f);

  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  EXPECT_TRUE(list_->show_scrollbar);
  // Four visible rows out of ten elements make a thumb of 4 / 10 = 0.4. The rows shrink from 8 to
  // 7 wide, which leaves 7.1 to 8 for the scrollbar, and the bar is as tall as the four rows.
  EXPECT_FLOAT_EQ(list_->scrollbar->thumb_fraction, 0.4f);
  EXPECT_FLOAT_EQ(list_->rows[0]->bbox.x2, 7.0f);
  EXPECT_EQ(list_->scrollbar->bbox, (t_rectf{7.1f, -4.0f, 8.0f, 0.0f}));
  for (size_t i = 0; i < list_->rows.size(); ++i)
    EXPECT_EQ(list_->rows[i]->link_index, static_cast<int>(10 + i));

  // Passing null removes the rows and puts the selection back to 0.
  list_->set_elements(nullptr);
  EXPECT_TRUE(list_->rows.empty());
  EXPECT_EQ(list_->selection, 0);
}

TEST_F(DropDown, OpeningAndClosingWithoutChoosingRestoresTheTop) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  list_->select(5);
  release_box();
  EXPECT_TRUE(list_->open);
  list_->top = 2;  // scrolled while open
  release_box();
  EXPECT_FALSE(list_->open);
  // Closing without a choice drops the scrolled position 2 and returns to the selected element 5,
  // and the rows are refilled to match.
  EXPECT_FLOAT_EQ(list_->top, 5.0f);
  EXPECT_EQ(list_->rows[0]->text, "item 5");
}

TEST_F(DropDown, ChoosingARowSelectsAndTellsTheOwner) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  list_->select(5);
  release_box();
  owner_->commands.clear();
  // The selected element 5 is on top, so row 1 stands for element 5 + 1 = 6.
  row_command(1, widget_event_release);
  EXPECT_EQ(list_->get_selection(), 6);
  EXPECT_EQ(list_->get_selected_text(), "item 6");
  EXPECT_FALSE(list_->open);
  ASSERT_EQ(owner_->commands.size(), 1u);
  EXPECT_FLOAT_EQ(owner_->commands[0].command, 8);
  // The value stays 0 although element 6 was chosen: the command announces a change, and the index
  // has to be read from the list.
  EXPECT_FLOAT_EQ(owner_->commands[0].value, 0);
  EXPECT_FLOAT_EQ(owner_->commands[0].kind, 1);

  owner_->commands.clear();
  row_command(-10, widget_event_release);  // the scrollbar's link index 0
  row_command(4, widget_event_release);    // past the last row
  EXPECT_TRUE(owner_->commands.empty());
  EXPECT_EQ(list_->get_selection(), 6);
}

TEST_F(DropDown, LabelReleaseChoosesTheFirstVisibleElement) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  list_->top = 3;
  list_->fill_rows();
  owner_->commands.clear();
  // The label stands for the element on top, so with top at 3 a release selects 3, whatever was
  // selected before.
  list_->label->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5));
  EXPECT_EQ(list_->get_selection(), 3);
  // Only the last command is checked here, so the count of commands is left open.
  ASSERT_FALSE(owner_->commands.empty());
  EXPECT_FLOAT_EQ(owner_->commands.back().kind, 1);
}

TEST_F(DropDown, SelectTextIsCaseSensitive) {
  wxArrayString words;
  words.Add("add");
  words.Add("Add");
  list_->set_elements(&words);
  list_->select_text("ADD");
  EXPECT_EQ(list_->get_selection(), 0);
  // A match that ignored case would stop at "add" and leave the selection at 0.
  list_->select_text("Add");
  EXPECT_EQ(list_->get_selection(), 1);
  EXPECT_EQ(list_->get_selected_text(), "Add");
}

TEST_F(DropDown, SelectDoesNothingWhileTopEqualsTheIndex) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  list_->select(4);
  // Top is still 4 while the selection is now 1. The next select(4) compares with top, finds
  // nothing to do and leaves the selection at 1.
  list_->selection = 1;  // scrolled and closed by a press elsewhere
  list_->select(4);
  EXPECT_EQ(list_->selection, 1);
  // Indices run from 0 to 9, so 10 and -1 are ignored rather than moved to the nearest end.
  list_->select(10);
  list_->select(-1);
  EXPECT_EQ(list_->selection, 1);
}

TEST_F(DropDown, ValueFromOutsideSelectsByNumberOrHundredths) {
  // From 1 up, the value is a number counted from one: 3.0 gives index 2. Below 1 it counts in
  // hundredths: 0.29 is number 29, index 28. Results are held to the list, so 0.5 means number 50
  // and ends at index 4 of five elements, and 0.0 ends at 0.
  const struct {
    int count;
    float value;
    int index;
  } cases[] = {{5, 3.0f, 2},
               {5, 0.5f, 4},
               {5, 0.0f, 0},
               {5, 1.0f, 0},
               {30, 0.29f, 28},
               {30, 0.03f, 2},
               {5, 99.0f, 4},
               // Values from OSC or routes beyond any index: still the ends.
               {5, 1e10f, 4},
               {5, -1e10f, 0},
               {5, -0.5f, 0},
               {5, std::numeric_limits<float>::quiet_NaN(), 0},
               {5, std::numeric_limits<float>::infinity(), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    wxArrayString list = numbered(c.count);
    list_->set_elements(&list);
    // Selecting the index already on top does nothing, so each case starts from another element to
    // make the change and its command visible.
    list_->select(c.index == 0 ? 1 : 0);  // start elsewhere
    owner_->commands.clear();
    list_->set_value(c.value);
    EXPECT_EQ(list_->get_selection(), c.index);
    ASSERT_EQ(owner_->commands.size(), 1u);
    EXPECT_FLOAT_EQ(owner_->commands[0].kind, 1);
    // The list reads the array through the pointer it was given, so it must let go before the
    // array of this round is destroyed.
    list_->set_elements(nullptr);
  }
  // The base class call stores 0.7 without the list's own handling, which gives a known value to
  // compare with afterwards.
  list_->tav_widget::set_value(0.7f);
  owner_->commands.clear();
  list_->set_value(0.2f);
  EXPECT_FLOAT_EQ(list_->get_value(), 0.7f) << "without elements nothing happens";
  EXPECT_TRUE(owner_->commands.empty());
}

TEST_F(DropDown, XmlSavesTheIndexAndLoadsBothForms) {
  wxArrayString seven = numbered(7);
  list_->set_elements(&seven);
  list_->select(3);
  TiXmlElement parent("Parent");
  list_->save_xml(&parent);
  TiXmlElement* saved = parent.FirstChildElement("Choice2");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("value"), "3");
  EXPECT_NE(saved->FirstChildElement("InnerWidget"), nullptr);

  // With an "elements" attribute the value is a fraction of that count: 8 * 0.5 = 4. Without it
  // the value is the index itself, as saved above. An index the list does not have, such as 6
  // among five elements, gives 0.
  const struct {
    const char* elements;
    const char* value;
    int list_size;
    int index;
  } cases[] = {{"8", "0.5", 7, 4},
               {nullptr, "6", 7, 6},
               {nullptr, "6", 5, 0},
               {nullptr, nullptr, 7, 0},
               // A damaged file: the product is no index, nothing is selected.
               {"8", "1e300", 7, 0},
               {"8", "-3", 7, 0},
               {"8", "nan", 7, 0}};
  for (const auto& c : cases) {
    wxArrayString list = numbered(c.list_size);
    list_->set_elements(&list);
    // Going through 1 keeps select(0) from being ignored because 0 is already on top.
    list_->select(1);
    list_->select(0);
    TiXmlElement element("Choice2");
    if (c.elements) element.SetAttribute("elements", c.elements);
    if (c.value) element.SetAttribute("value", c.value);
    owner_->commands.clear();
    list_->load_xml(&element, 0);
    EXPECT_EQ(list_->get_selection(), c.index) << (c.value ? c.value : "-");
    EXPECT_TRUE(owner_->commands.empty()) << "loading sends nothing";
    list_->set_elements(nullptr);
  }
}

TEST_F(DropDown, WheelScrollsTwoRowsPerNotchOverAnOpenList) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  release_box();
  // The wheel acts only while a row is hovered, and this move sets the hovered text.
  row_command(0, widget_event_move);
  EXPECT_EQ(list_->hovered_text, "item 0");
  // The scrollbar stands at 1 at the top of the list. Two rows of ten elements make a step of 2 /
  // 10 = 0.2, so five notches reach 0 and the sixth stays there.
  const float expected_down[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
  for (float expected : expected_down) {
    wheel(-120);
    EXPECT_NEAR(list_->scrollbar->get_value(), expected, 1e-5);
  }
  const float expected_up[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
  for (float expected : expected_up) {
    wheel(120);
    EXPECT_NEAR(list_->scrollbar->get_value(), expected, 1e-5);
  }
  row_command(0, widget_event_leave);
  EXPECT_EQ(list_->hovered_text, "");
  wheel(-120);
  EXPECT_NEAR(list_->scrollbar->get_value(), 1.0f, 1e-6) << "no row under the pointer";

  wxArrayString short_names;
  for (const char* s : {"a", "b", "c", "d", "e", "f"}) short_names.Add(s);
  // Six elements in four rows would leave room to scroll, so it is the one-character text that
  // stops the wheel.
  list_->set_elements(&short_names);
  row_command(0, widget_event_move);
  EXPECT_EQ(list_->hovered_text, "a");
  wheel(-120);
  EXPECT_NEAR(list_->scrollbar->get_value(), 1.0f, 1e-6) << "one-character rows do not scroll";
}

TEST_F(DropDown, PressElsewhereClosesOnlyOutsideTheList) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->build_rows(4);
  release_box();
  // The y values run from 200 down to 100. A press at y 150 is inside and keeps the list open,
  // while one at y 250 is outside and closes it.
  list_->list_rect = t_rectf{100, 200, 300, 100};  // either corner order
  list_->handle_event(mouse(widget_event_pressed_elsewhere, 0, 0, 1, 1, 150, 150));
  EXPECT_TRUE(list_->open);
  list_->handle_event(mouse(widget_event_pressed_elsewhere, 0, 0, 1, 1, 150, 250));
  EXPECT_FALSE(list_->open);
}

TEST_F(DropDown, DisabledListDoesNotOpen) {
  wxArrayString ten = numbered(10);
  list_->set_elements(&ten);
  list_->enabled = false;
  release_box();
  EXPECT_FALSE(list_->open);
}

TEST_F(DropDown, RefreshRefillsEveryList) {
  wxArrayString names = numbered(3);
  list_->set_elements(&names);
  list_->build_rows(3);
  // Changes the array in place. The refresh alone brings the new text into the row, with no second
  // set_elements.
  names[1] = "renamed";
  refresh_all_choice2();
  EXPECT_EQ(list_->rows[1]->text, "renamed");
  destroy(list_);
  // The pointer serves only as a key here. An entry left behind would outlast its list.
  EXPECT_EQ(choice2_set.count(list_), 0u);
}

}  // namespace
