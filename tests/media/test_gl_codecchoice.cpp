// The codec choice: the per-file decision table of use_external_codec and
// the dialog it shows (needs a display, hence GL suites).
#include <app/tav_dialog_seam.h>
#include <gtest/gtest.h>
#include <media/tav_ffmpegdialog.h>
#include <media/tav_ffmpegmedia.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_movie_fixtures.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <thread>

using movie_test::movie;

namespace {

using GLCodecChoice = tav_gl_test;
// Sends keys through the X server.
using GLInputCodecChoice = tav_gl_test;

// The tests reach a file's settings only through this section name, so it has to match the one
// use_external_codec builds from the path; otherwise they would set and check entries that the
// decision never reads.
std::string section_of(std::string file) {
  return "/media/mediafilesettings/" + tav_config::sanitize_key(file) + "/";
}

// A missing entry and a stored "unknown" both come back as "unknown", so this cannot tell a file
// never decided from one that was reset.
std::string stored_choice(tav_config& config, const std::string& file) {
  return config.get_string(section_of(file), "internal_externalcodec", "unknown");
}

// Writes both preferences on each call, so a case inherits nothing from the one before.
void prefer_external(tav_config& config, bool avi, bool quicktime) {
  config.set_int("/media/avi/", "prefer_external", avi ? 1 : 0);
  config.set_int("/media/quicktime/", "prefer_external", quicktime ? 1 : 0);
}

// Scope guard: with the seam null, real modal dialogs open. The destructor puts the shared
// scripted dialogs back, also when an assertion or a skip leaves the test early.
class real_dialogs {
public:
  real_dialogs() { set_dialog_seam(nullptr); }
  ~real_dialogs() { set_dialog_seam(&tav_test::dialogs()); }
};

// Finds the choice dialog once it is in its modal loop, and returns null until then. The IsModal
// check matters because callers may end it with EndModal, which is valid only for a modal dialog.
tav_ffmpegdialog* open_choice_dialog() {
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<tav_ffmpegdialog*>(window))
      if (dialog->IsModal()) return dialog;
  return nullptr;
}

}  // namespace

// The button ids carry the decision: wxID_OK means internal and wxID_CANCEL external. The scripted
// answers in the later tests rely on this pairing.
TEST_F(GLCodecChoice, DialogControls) {
  tav_ffmpegdialog dialog(frame(), wxID_ANY, wxString::FromUTF8("clip.mov"));
  EXPECT_EQ(dialog.GetTitle(), "Load Cached or Uncached");
  EXPECT_EQ(dialog.GetName(), "dialog");
  EXPECT_EQ(dialog.heading->GetLabel(), "Choose Internal vs. External Codec");
  EXPECT_EQ(dialog.heading->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(dialog.heading->GetFont().GetPointSize(), 10);
  EXPECT_EQ(dialog.external_button->GetId(), wxID_CANCEL);
  EXPECT_EQ(dialog.external_button->GetLabel(), "External Codec");
  EXPECT_EQ(dialog.internal_button->GetId(), wxID_OK);
  EXPECT_EQ(dialog.internal_button->GetLabel(), "Internal Codec");
  EXPECT_TRUE(dialog.remember->GetValue());
  EXPECT_EQ(dialog.remember->GetLabel(), "Remember for this file");
  EXPECT_EQ(dialog.GetDefaultItem(), dialog.external_button);
}

TEST_F(GLCodecChoice, StoredChoicesAndPreferencesDecideWithoutAsking) {
  tav_log_scope scope;
  tav_config& config = scope.config();
  tav_scripted_dialogs& dialogs = tav_test::dialogs();
  // Starts from an empty record, so the check at the end covers every call in this test.
  dialogs.clear();
  const std::string file = movie_test::path(movie::pattern);
  struct stored_case {
    const char* stored;
    bool external;
  };
  prefer_external(config, false, false);
  // With both preferences off, the stored value decides alone. An unrecognised value such as
  // "whatever" counts as external instead of raising the question again.
  for (const stored_case& c :
       {stored_case{"internal", false}, stored_case{"external", true}, stored_case{"whatever", true}}) {
    config.set_string(section_of(file), "internal_externalcodec", c.stored);
    EXPECT_EQ(tav_ffmpegmedia::use_external_codec(file), c.external) << c.stored;
  }
  // The test never writes this entry itself; deciding about a file also records its plain path
  // beside the choice.
  EXPECT_EQ(config.get_string(section_of(file), "filename", ""), file);

  struct prefer_case {
    bool avi, quicktime;
  };
  for (const prefer_case& c : {prefer_case{true, false}, prefer_case{false, true}}) {
    // The pass before stored "external", which would decide by itself and hide the preference
    // under test. Either preference alone is enough for this file.
    config.set_string(section_of(file), "internal_externalcodec", "unknown");
    prefer_external(config, c.avi, c.quicktime);
    EXPECT_TRUE(tav_ffmpegmedia::use_external_codec(file));
    EXPECT_EQ(stored_choice(config, file), "external");
  }

  // Neither prefers: sound-only files take the external codec unasked.
  prefer_external(config, false, false);
  const std::string sound = movie_test::path(movie::audio_only);
  EXPECT_TRUE(tav_ffmpegmedia::use_external_codec(sound));
  EXPECT_EQ(stored_choice(config, sound), "external");

  // Off the main thread nobody is asked and nothing is stored.
  const std::string odd = movie_test::path(movie::odd_size);
  // Starts as false, so the true expected below must come from the worker. The join makes reading
  // it from this thread well defined.
  bool answer = false;
  std::thread worker([&] { answer = tav_ffmpegmedia::use_external_codec(odd); });
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(stored_choice(config, odd), "unknown");

  // A file FFmpeg cannot open takes the cached path.
  tav_test::temp_dir folder;
  // The name ends in .mov but the content is plain text, so it is opening the file that fails, not
  // the extension.
  tav_test::write_file(folder.file("text.mov"), "no movie");
  EXPECT_FALSE(tav_ffmpegmedia::use_external_codec(folder.file("text.mov")));
  EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(GLCodecChoice, TheDialogDecidesAndIsRemembered) {
  tav_log_scope scope;
  tav_config& config = scope.config();
  tav_scripted_dialogs& dialogs = tav_test::dialogs();
  dialogs.clear();
  prefer_external(config, false, false);
  const std::string file = movie_test::path(movie::yuvj);
  // A scripted answer is queued before the call that needs it, because use_external_codec does not
  // return until its dialog is answered.
  dialogs.push(wxID_OK);  // "Internal Codec"
  EXPECT_FALSE(tav_ffmpegmedia::use_external_codec(file));
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].title, "yuvj.avi");
  EXPECT_EQ(stored_choice(config, file), "internal");
  EXPECT_FALSE(tav_ffmpegmedia::use_external_codec(file));  // remembered: not asked again
  EXPECT_EQ(dialogs.asked().size(), 1u);

  // Without this reset the stored "internal" would answer and the second dialog would never be
  // asked for.
  config.set_string(section_of(file), "internal_externalcodec", "unknown");
  dialogs.push(wxID_CANCEL);  // "External Codec", Return or the close box
  EXPECT_TRUE(tav_ffmpegmedia::use_external_codec(file));
  EXPECT_EQ(stored_choice(config, file), "external");
  EXPECT_EQ(dialogs.unexpected(), 0);
  dialogs.clear();
}

// use_external_codec blocks in a real modal loop here, so timers that fire inside that loop have
// to operate the dialog.
TEST_F(GLInputCodecChoice, ReturnAndTheCloseBoxChooseExternal) {
  tav_log_scope scope;
  tav_config& config = scope.config();
  prefer_external(config, false, false);
  const std::string file = movie_test::path(movie::pattern);
  real_dialogs real;
  enum class how { return_key, close_box, unchecked_internal };
  for (how way : {how::return_key, how::close_box, how::unchecked_internal}) {
    config.set_string(section_of(file), "internal_externalcodec", "unknown");
    bool acted = false;
    wxTimer act;
    // Capturing locals by reference works because the blocking call below keeps them alive. If the
    // dialog is not up yet, the timer rearms itself for another 50 ms.
    act.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      tav_ffmpegdialog* dialog = open_choice_dialog();
      if (!dialog) {
        act.StartOnce(50);
        return;
      }
      if (way == how::return_key) {
        dialog->Raise();
        // Return is sent to whichever control has the focus, so the external button gets it first.
        dialog->external_button->SetFocus();
        wxUIActionSimulator keys;
        acted = keys.Char(WXK_RETURN);
      } else if (way == how::close_box) {
        acted = dialog->Close();
      } else {
        dialog->remember->SetValue(false);
        // Sends the click straight to the button's handler, so this pass needs no simulated input.
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(dialog->internal_button);
        dialog->internal_button->GetEventHandler()->ProcessEvent(click);
        acted = true;
      }
    });
    // Ends the dialog after five seconds if the action had no effect, so a lost key press cannot
    // hang the run.
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (tav_ffmpegdialog* dialog = open_choice_dialog()) dialog->EndModal(-1);
    });
    act.StartOnce(200);
    safety.StartOnce(5000);
    const bool external = tav_ffmpegmedia::use_external_codec(file);
    safety.Stop();
    if (!acted) GTEST_SKIP() << "no key simulation on this display";
    if (way == how::unchecked_internal) {
      EXPECT_FALSE(external);
      EXPECT_EQ(stored_choice(config, file), "unknown");  // asked again next time
    } else {
      EXPECT_TRUE(external);
      EXPECT_EQ(stored_choice(config, file), "external");
    }
  }
}
