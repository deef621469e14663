/*
 * Drives the text and file name buttons with mouse events while tav_test::dialogs() plays the
 * user. A test pushes the answers it wants, sends the event, then checks the button's text, the
 * recorded requests and the command kinds that reached owner_. Requests and queued answers live in
 * that one shared object, so it is cleared before each test and between table cases. An answer has
 * to be queued before the event, because the dialog is asked and answered inside handle_event().
 */
#include "test_route_fixture.h"

#include <app/tav_dialog_seam.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_editablelabel.h>

#include <wx/defs.h>
#include <wx/msgdlg.h>

using namespace tav_widget_test;

namespace {

class TextEntryButtons : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    owner_ = new probe_widget;
    tav_test::dialogs().clear();
  }
  void TearDown() override {
    // Both checks come before clear(): a question nobody scripted, or an answer nobody fetched,
    // fails the test here.
    EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
    EXPECT_EQ(tav_test::dialogs().pending(), 0u);
    tav_test::dialogs().clear();
    widget_test::TearDown();
  }
  // Links the new button to owner_, so that whatever it sends can be read back from
  // owner_->commands.
  template <typename B, typename... A>
  B* linked(A... args) {
    B* b = new B(args...);
    b->set_link(ptr(owner_), 4);
    return b;
  }
  // Reduces the commands to their kinds in order of arrival, so a whole exchange compares at once,
  // as in {2, 9}.
  std::vector<float> kinds() const {
    std::vector<float> k;
    for (const t_widget_command& c : owner_->commands) k.push_back(c.kind);
    return k;
  }
  const std::vector<t_dialog_request>& asked() const { return tav_test::dialogs().asked(); }
  probe_widget* owner_ = nullptr;
};

// The double click itself sends kind 2, and an accepted dialog adds kind 9. A cancel therefore
// leaves {2} and the old label.
TEST_F(TextEntryButtons, EditableLabelAsksOnDoubleClick) {
  const struct {
    int result;
    std::string entered;
    std::string label_after;
    std::vector<float> kinds;
  } cases[] = {
      {wxID_OK, "Cue 12", "Cue 12", {2, 9}},
      {wxID_OK, "old", "old", {2, 9}},  // unchanged text is still a change
      {wxID_OK, "", "", {2, 9}},        // an empty text is accepted
      {wxID_CANCEL, "ignored", "old", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entered);
    tav_test::dialogs().clear();
    owner_->commands.clear();
    tav_editabletextbutton* b = linked<tav_editabletextbutton>();
    b->set_text("old");
    tav_test::dialogs().push(c.result, c.entered);
    b->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
    EXPECT_EQ(b->text, c.label_after);
    EXPECT_EQ(kinds(), c.kinds);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].kind, tav_dialog_kind::text_entry);
    EXPECT_EQ(asked()[0].message, "Please enter text");
    EXPECT_EQ(asked()[0].title, "Change Text");
    EXPECT_EQ(asked()[0].default_text, "old");
    // A cancelled case has no second command to index.
    if (c.kinds.size() == 2) {
      EXPECT_FLOAT_EQ(owner_->commands[1].value, 0.0f);
    }
  }
  tav_editabletextbutton* b = linked<tav_editabletextbutton>();
  // Nothing was cleared since the last table case, which left one request. A count still at 1
  // means the release asked nothing.
  b->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5));
  EXPECT_EQ(asked().size(), 1u) << "only a double click opens the dialog";
}

TEST_F(TextEntryButtons, FileNameButtonChoosesOnRelease) {
  tav_filenamebutton* b =
      linked<tav_filenamebutton>(std::string("Patch files (*.tavdmxpatch)|*.tavdmxpatch"));
  EXPECT_EQ(b->message, "Choose a file of type  Patch files (*.tavdmxpatch)|*.tavdmxpatch");
  b->default_dir = "/patches";
  b->handle_event(mouse(widget_event_press, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(asked().empty()) << "a press opens nothing";

  tav_test::dialogs().push(wxID_OK, "/patches/stage.tavdmxpatch");
  b->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5));
  EXPECT_EQ(b->text, "/patches/stage.tavdmxpatch");
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].kind, tav_dialog_kind::file_open);
  EXPECT_EQ(asked()[0].wildcard, b->wildcard);
  EXPECT_EQ(asked()[0].default_dir, "/patches");
  // The press sends 0, the release 1, and the accepted file 9.
  EXPECT_EQ(kinds(), (std::vector<float>{0, 1, 9}));
  EXPECT_EQ(b->default_dir, "/patches") << "not updated from the chosen path";
}

TEST_F(TextEntryButtons, CancelledSelectorAsksWhetherToClear) {
  const struct {
    std::string label;
    int answer;
    std::string label_after;
    bool sends_change;
  } cases[] = {
      {"/a/b.x", wxYES, "", true},
      {"", wxYES, "", true},  // also when already empty
      {"/a/b.x", wxNO, "/a/b.x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tav_test::dialogs().clear();
    owner_->commands.clear();
    tav_filenamebutton* b = linked<tav_filenamebutton>(std::string("*.x"));
    b->set_text(c.label);
    // The first answer cancels the file selector, the second goes to the message box that follows.
    tav_test::dialogs().push(wxID_CANCEL);
    tav_test::dialogs().push(c.answer);
    b->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5));
    EXPECT_EQ(b->text, c.label_after);
    ASSERT_EQ(asked().size(), 2u);
    EXPECT_EQ(asked()[1].kind, tav_dialog_kind::message_box);
    EXPECT_EQ(asked()[1].message, "Clear entry?");
    EXPECT_EQ(asked()[1].title, "Clear entry?");
    EXPECT_TRUE(asked()[1].style & wxNO_DEFAULT);
    // The release sends a command of its own, so back() has an element even when the answer is No.
    EXPECT_EQ(kinds().back() == 9, c.sends_change);
  }
}

// Label, alignment and text size come from construction alone, with no link, event or dialog.
TEST_F(TextEntryButtons, FixedLabels) {
  const struct {
    tav_textbutton* button;
    const char* label;
  } cases[] = {{new tav_addbutton, "+"},
               {new tav_subtractbutton, "-"},
               {new tav_deletebutton, "x"},
               {new tav_minimizebutton, "_"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.button->text, c.label);
    EXPECT_EQ(c.button->alignment, 1);
    EXPECT_EQ(c.button->text_size, 13u);
    EXPECT_EQ(c.button->type_id(), 1);
  }
}

}  // namespace
