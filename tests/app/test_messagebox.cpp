// The program's dialogs need a display, so every suite here is a GL one.
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_messagebox.h>
#include <app/tav_progressdialog.h>
#include <app/tav_replacepatchdialog.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_gl_fixture.h>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>

namespace {

using GLMessageBox = tav_gl_test;
// Sends keys through the X server, so it runs with the display to itself.
using GLInputMessageBox = tav_gl_test;
using GLProgressDialog = tav_gl_test;
using GLReplacePatchDialog = tav_gl_test;

enum class which { yes, no, cancel };

wxButton* button_of(const tav_messagebox& box, which button) {
  switch (button) {
    case which::yes: return box.yes_button();
    case which::no: return box.no_button();
    default: return box.cancel_button();
  }
}

// Delivers a button event straight to the handler, with no mouse or focus involved. ProcessEvent
// runs the handler before it returns, so the dialog has reacted by the time click ends.
void click(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Lets the real seam show a box for a test.
class real_dialogs {
public:
  real_dialogs() { set_dialog_seam(nullptr); }
  // Restoring the shared test seam in the destructor means it comes back even when a failed
  // assertion leaves the test early.
  ~real_dialogs() { set_dialog_seam(&tav_test::dialogs()); }
};

}  // namespace

// wxOK alone gives a single button labelled "OK". Any other row shows Yes and No, including style
// 0 and wxOK combined with wxCANCEL. In the two rows that show a cancel button, it is also the
// default.
TEST_F(GLMessageBox, StylesDecideButtonsAndDefault) {
  struct style_case {
    int style;
    const char* yes_label;
    bool no_shown;
    bool cancel_shown;
    which default_button;
  };
  const style_case cases[] = {
      {wxOK, "OK", false, false, which::yes},
      {5, "Yes", true, false, which::yes},
      {wxYES_NO, "Yes", true, false, which::yes},
      {138, "Yes", true, false, which::no},
      {1034, "Yes", true, false, which::yes},
      {33803, "Yes", true, false, which::yes},
      {34816, "Yes", true, false, which::yes},
      {26, "Yes", true, true, which::cancel},
      {wxOK | wxCANCEL, "Yes", true, true, which::cancel},
      {0, "Yes", true, false, which::yes},
  };
  tav_log_scope scope;
  for (const style_case& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    tav_messagebox box(frame(), "Really?", "Question", c.style);
    EXPECT_EQ(box.yes_button()->GetLabel(), c.yes_label);
    // The first button keeps the same id even when its label reads "OK", so callers get the same
    // result for either label.
    EXPECT_EQ(box.yes_button()->GetId(), tav_messagebox::kYesId);
    EXPECT_TRUE(box.yes_button()->IsShown());
    EXPECT_EQ(box.no_button()->IsShown(), c.no_shown);
    EXPECT_EQ(box.cancel_button()->IsShown(), c.cancel_shown);
    // The default item is what Return presses and the focus button is what receives the keyboard.
    // They have to agree, or the key could trigger another button.
    EXPECT_EQ(box.GetDefaultItem(), button_of(box, c.default_button));
    EXPECT_EQ(box.focus_button(), button_of(box, c.default_button));
  }
}

TEST_F(GLMessageBox, TitleMessageAndResultThroughTheSeam) {
  tav_log_scope scope;
  // The seam's double is shared between tests, so leftover answers and recorded questions are
  // cleared before and after use.
  tav_test::dialogs().clear();
  // The answer is queued before the box runs, and run_modal then returns it without waiting for
  // anyone.
  tav_test::dialogs().push(wxID_NO);
  {
    tav_messagebox box(frame(), "Quit the show?", "Shutdown", 138);
    EXPECT_EQ(box.GetTitle(), "Tavoscope: Shutdown");
    EXPECT_EQ(box.message_text(), "Quit the show?");
    EXPECT_EQ(box.run_modal(), wxID_NO);
  }
  {
    // This box is built but never run, so it adds no request. That is why only two are counted
    // below.
    tav_messagebox empty(frame(), "", "", wxOK);
    EXPECT_EQ(empty.GetTitle(), "Tavoscope: ");
    EXPECT_EQ(empty.message_text(), "");
  }
  tav_test::dialogs().push(wxID_YES);
  // Even a box with only an OK button answers wxID_YES, so callers must not compare the result
  // with wxID_OK.
  EXPECT_EQ(tav_message_box("Saved.", "Notice", wxOK), wxID_YES);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 2u);
  const t_dialog_request& first = tav_test::dialogs().asked()[0];
  EXPECT_EQ(first.title, "Tavoscope: Shutdown");
  EXPECT_EQ(first.message, "Quit the show?");
  EXPECT_EQ(first.style, 138);
  EXPECT_EQ(tav_test::dialogs().asked()[1].title, "Tavoscope: Notice");
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
  tav_test::dialogs().clear();
}

TEST_F(GLMessageBox, RemembersWhereTheOperatorLeftIt) {
  // The log scope supplies the configuration that the box writes to and the test reads. With no
  // position stored yet, the first box opens at (50, 50).
  tav_log_scope scope;
  {
    tav_messagebox box(frame(), "first", "One", wxOK);
    EXPECT_EQ(box.GetPosition(), wxPoint(50, 50));
    box.Move(300, 200);
  }
  // The values are read after the inner block has destroyed the box, so a position saved as late
  // as its destructor still counts.
  EXPECT_EQ(scope.config().get_int("/dialog_message/", "posx", -1), 300);
  EXPECT_EQ(scope.config().get_int("/dialog_message/", "posy", -1), 200);
  // A box with another message, title and style opens at the same place, so one position is shared
  // and not kept per dialog.
  tav_messagebox next(frame(), "another message", "Two", wxYES_NO);
  EXPECT_EQ(next.GetPosition(), wxPoint(300, 200));
}

TEST_F(GLMessageBox, RealBoxEndsWithTheClickedButton) {
  struct click_case {
    int style;
    which button;
    int result;
  };
  const click_case cases[] = {
      {wxOK, which::yes, wxID_YES},
      {138, which::no, wxID_NO},
      {26, which::cancel, wxID_CANCEL},
      {wxYES_NO, which::yes, wxID_YES},
  };
  tav_log_scope scope;
  real_dialogs real;
  for (const click_case& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    tav_messagebox box(frame(), "Closed by a timer", "Timer", c.style);
    // The timers are declared after the box and so are destroyed before it. Their handlers hold
    // references to the box and can never run on a dead one.
    wxTimer press;
    press.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { click(button_of(box, c.button)); });
    wxTimer safety;  // a broken button must not hang the run
    safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      // The value -1 matches no expected result, so a button that fails to close the box gives a
      // failed check after ten seconds.
      if (box.IsModal()) box.EndModal(-1);
    });
    // Both timers start before run_modal, because that call blocks and its event loop is what
    // delivers them.
    press.StartOnce(150);
    safety.StartOnce(10000);
    EXPECT_EQ(box.run_modal(), c.result);
    safety.Stop();
  }
}

TEST_F(GLInputMessageBox, ReturnPressesTheDefaultButton) {
  struct return_case {
    int style;
    int result;
  };
  const return_case cases[] = {{138, wxID_NO}, {wxYES_NO, wxID_YES}, {26, wxID_CANCEL}, {wxOK, wxID_YES}};
  tav_log_scope scope;
  real_dialogs real;
  for (const return_case& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    tav_messagebox box(frame(), "Return key", "Keys", c.style);
    bool pressed = false;
    wxTimer press;
    press.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      // Simulated keys go to whichever window has the focus, so the box is raised and its button
      // focused just before the key is sent.
      box.Raise();
      box.focus_button()->SetFocus();
      wxUIActionSimulator keys;
      pressed = keys.Char(WXK_RETURN);
    });
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (box.IsModal()) box.EndModal(-1);
    });
    press.StartOnce(200);
    safety.StartOnce(5000);
    const int result = box.run_modal();
    safety.Stop();
    // If the key could not be sent, the safety timer closed the box with -1. The result then says
    // nothing about Return, so the test is skipped before comparing it.
    if (!pressed) GTEST_SKIP() << "no key simulation on this display";
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(GLProgressDialog, StartsWithItsOwnTitleAndLabels) {
  tav_progressdialog dialog(frame(), wxID_ANY, "whatever the caller says");
  // The title passed to the constructor is ignored. The replace-patch dialog below treats its own
  // title argument the same way.
  EXPECT_EQ(dialog.GetTitle(), "Progress");
  EXPECT_EQ(dialog.label_1->GetLabel(), "label_1");
  EXPECT_EQ(dialog.label_2->GetLabel(), "label_1");
  EXPECT_EQ(dialog.gauge->GetRange(), 10);
  EXPECT_GE(dialog.gauge->GetSize().GetWidth(), 200);
  dialog.Show();
  // A caller drives the bar by setting the range to its number of steps and adding one per step:
  // from 0 to 1 of 4 here.
  dialog.gauge->SetRange(4);
  dialog.gauge->SetValue(dialog.gauge->GetValue() + 1);
  dialog.label_1->SetLabel("Loading set");
  dialog.Update();
  EXPECT_EQ(dialog.gauge->GetValue(), 1);
  // The dialog is shown without a modal loop, so the code reporting progress keeps running.
  EXPECT_FALSE(dialog.IsModal());
}

TEST_F(GLReplacePatchDialog, PatchNumberFollowsTheChoice) {
  tav_dialog_replacepatch dialog(frame(), wxID_ANY, "ignored");
  EXPECT_EQ(dialog.GetTitle(), "Replace Or Create New Patch?");
  ASSERT_EQ(dialog.choice->GetCount(), 2u);
  EXPECT_EQ(dialog.choice->GetString(0), "New");
  EXPECT_EQ(dialog.choice->GetString(1), "Replace");
  EXPECT_EQ(dialog.choice->GetSelection(), 0);
  EXPECT_FALSE(dialog.patch_number->IsEnabled());
  EXPECT_EQ(dialog.patch_number->GetMin(), 0);
  EXPECT_EQ(dialog.patch_number->GetMax(), 100);
  EXPECT_EQ(dialog.ok_button->GetId(), wxID_OK);
  EXPECT_EQ(dialog.cancel_button->GetId(), wxID_CANCEL);

  // The dialog starts on "New" with the number disabled. The sequence 1, 0, 1 therefore enables
  // it, disables it and enables it again, which a handler that only ever enabled it would fail.
  for (int selection : {1, 0, 1}) {
    // Changing the selection from code sends no event in wxWidgets, so the choice event is built
    // and dispatched by hand.
    dialog.choice->SetSelection(selection);
    wxCommandEvent event(wxEVT_CHOICE, dialog.choice->GetId());
    event.SetInt(selection);
    event.SetEventObject(dialog.choice);
    dialog.choice->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(dialog.patch_number->IsEnabled(), selection == 1) << selection;
  }
}
