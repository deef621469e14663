/*
 * Checks how error reports and log lines travel from the calling functions to the active log
 * target. A tav_log_scope gives a test an empty configuration store and a capturing target, so the
 * tests can compare both the lines shown and the counters kept under "/stability/". The GUI target
 * tests swap in a second target whose collected errors come out as one dialog through the seam.
 * Lines with a "loglevel" prefix are first tested as plain parsing, then through the log when no
 * window exists.
 */
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <tests/app/test_errors_capture.h>

#include <gtest/gtest.h>

#include <wx/msgdlg.h>

#include <string>
#include <vector>

namespace {

// Suffix of the fifth showing in a row of one text; further repeats of it are counted but not
// shown.
const std::string kRepeat = " (last message repeated more than 4 times)";
// Suffix of the 11th report since the counters started; later reports are counted but not shown.
const std::string kStop = "  / reported 10 errors, stop reporting now";

class ErrorReports : public ::testing::Test {
protected:
  // Reads the error level alone, so status lines logged in the same test don't disturb the
  // comparison.
  std::vector<std::string> shown() { return scope_.capture().texts(wxLOG_Error); }
  // The fallback -99 is a value no counter reaches, so a key that was never written fails the
  // check instead of passing as 0.
  int counter(const char* key) { return scope_.config().get_int("/stability/", key, -99); }
  std::string last_error() { return scope_.config().get_string("/stability/", "lasterror", "?"); }

  // googletest builds a new fixture object for every test, so the counters and the captured lines
  // start afresh each time.
  tav_log_scope scope_;
};

}  // namespace

TEST_F(ErrorReports, RepeatsAreFoldedAfterFour) {
  // The first report sets lasterrcount to 0 and the six repeats raise it to 6, while allerrcount
  // counts all 7. Reports 1 to 4 appear plainly, the 5th carries the suffix, and the 6th and 7th
  // stay hidden.
  for (int i = 0; i < 7; ++i) report_error("disk full");
  const std::vector<std::string> expected = {"disk full", "disk full", "disk full", "disk full",
                                             "disk full" + kRepeat};
  EXPECT_EQ(shown(), expected);
  EXPECT_EQ(counter("lasterrcount"), 6);
  EXPECT_EQ(counter("allerrcount"), 7);
  EXPECT_EQ(last_error(), "disk full");
}

TEST_F(ErrorReports, ADifferentMessageStartsItsOwnCount) {
  // Six reports of "a" give five lines, four plain and one folded, which is why the two "b" lines
  // sit at index 5 and 6.
  for (int i = 0; i < 6; ++i) report_error("a");
  report_error("b");
  EXPECT_EQ(counter("lasterrcount"), 0);
  report_error("b");
  EXPECT_EQ(counter("lasterrcount"), 1);
  const std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "b");
  EXPECT_EQ(lines[6], "b");
}

TEST_F(ErrorReports, SuppressedRepeatsCountTowardsTheTen) {
  // The 11th report would carry the closing suffix, but here it is a hidden repeat, so that suffix
  // never appears. "other" comes after the limit: it is not shown, yet it is still counted and
  // stored as the last error.
  for (int i = 0; i < 12; ++i) report_error("same");
  report_error("other");  // the 13th report of the run
  const std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "same" + kRepeat);
  EXPECT_EQ(counter("allerrcount"), 13);
  EXPECT_EQ(last_error(), "other");
}

TEST_F(ErrorReports, EleventhReportClosesTheChannel) {
  // The texts differ, so no folding interferes: 0 to 9 appear plainly, 10 carries the closing
  // suffix, and 11 and 12 only raise allerrcount to 13.
  for (int i = 0; i < 13; ++i) report_error(("error " + std::to_string(i)).c_str());
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.push_back("error " + std::to_string(i));
  expected.push_back("error 10" + kStop);
  EXPECT_EQ(shown(), expected);
  EXPECT_EQ(counter("allerrcount"), 13);
}

TEST_F(ErrorReports, RepeatFoldingStillAppliesToTheClosingReport) {
  // "e8" is reported three times in all, which is below the folding limit, so the last line gets
  // the closing suffix alone.
  for (int i = 0; i < 9; ++i) report_error(("e" + std::to_string(i)).c_str());
  report_error("e8");  // 10th report, a repeat: shown plainly
  report_error("e8");  // 11th: a repeat and the closing line
  const std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9], "e8");
  EXPECT_EQ(lines[10], "e8" + kStop);
}

TEST_F(ErrorReports, NoerrorAsFirstTextCountsAsARepeat) {
  // On a fresh store this text already matches the stored last error, so the first report counts
  // as a repeat and lasterrcount becomes 1, where another text would leave it at 0.
  report_error("noerror");
  EXPECT_EQ(shown(), std::vector<std::string>{"noerror"});
  EXPECT_EQ(counter("lasterrcount"), 1);
}

TEST_F(ErrorReports, NullMessageIsAnEmptyReport) {
  report_error(nullptr);
  EXPECT_EQ(shown(), std::vector<std::string>{""});
  EXPECT_EQ(counter("allerrcount"), 1);
}

TEST_F(ErrorReports, SilentAtLevelZeroAndInKioskMode) {
  struct silencing {
    const char* name;
    int loglevel;
    bool kiosk;
  };
  // The counters are preset to values a fresh store would not hold, so a reset would show as well
  // as an increment. "x" takes the repeat path and "y" the new-message path; neither may change
  // the store while reports are silenced.
  for (const silencing& setting :
       {silencing{"level 0", 0, false}, silencing{"kiosk", 1, true}, silencing{"both", 0, true}}) {
    SCOPED_TRACE(setting.name);
    scope_.config().set_int("/stability/", "loglevel", setting.loglevel);
    scope_.config().set_bool("/windows/misc/", "kiosk_mode", setting.kiosk);
    scope_.config().set_int("/stability/", "lasterrcount", 3);
    scope_.config().set_int("/stability/", "allerrcount", 2);
    scope_.config().set_string("/stability/", "lasterror", "x");
    report_error("x");
    report_error("y");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(counter("lasterrcount"), 3);
    EXPECT_EQ(counter("allerrcount"), 2);
    EXPECT_EQ(last_error(), "x");
  }
}

TEST_F(ErrorReports, ShownAtEveryLevelAboveZero) {
  // Distinct texts, and just three of them, keep both the folding and the limit of ten out of the
  // result.
  for (int level : {1, 2, 3}) {
    scope_.config().set_int("/stability/", "loglevel", level);
    report_error(("at level " + std::to_string(level)).c_str());
  }
  EXPECT_EQ(shown().size(), 3u);
}

TEST_F(ErrorReports, OperatorTextIsNeverAFormat) {
  // The text has to travel as data. Used as a printf format, "%s" and "%n" would read arguments
  // that were never passed.
  report_error("100% %s %n done");
  log_string("50% %d %n");
  EXPECT_EQ(shown(), std::vector<std::string>{"100% %s %n done"});
  EXPECT_EQ(scope_.capture().texts(wxLOG_Status), std::vector<std::string>{"50% %d %n"});
}

TEST(LogMessages, FormattedAtStatusLevel) {
  tav_log_scope scope;
  log_message("frame %d of %ld: %s", 3, 1234567890123L, "ok");
  log_string("A001 projector lost");  // operator codes pass unchanged
  // Far longer than a typical fixed formatting buffer: all 5001 characters, the "!" included, must
  // come through uncut.
  std::string long_text(5000, 'x');
  log_message("%s!", long_text.c_str());
  const std::vector<std::string> lines = scope.capture().texts(wxLOG_Status);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "frame 3 of 1234567890123: ok");
  EXPECT_EQ(lines[1], "A001 projector lost");
  EXPECT_EQ(lines[2], long_text + "!");
  EXPECT_TRUE(scope.capture().texts(wxLOG_Error).empty());
}

TEST(LogMessages, DroppedBelowTheToolkitLevel) {
  tav_log_scope scope;
  // Set after the scope is built, because its constructor sets the level to wxLOG_Status. In
  // wxWidgets a higher number is less severe, so the status line is dropped while the error
  // passes. The scope's destructor restores the former level.
  wxLog::SetLogLevel(wxLOG_Error);
  log_message("hidden");
  report_error("shown");
  EXPECT_TRUE(scope.capture().texts(wxLOG_Status).empty());
  EXPECT_EQ(scope.capture().texts(wxLOG_Error).size(), 1u);
}

TEST(LogMessages, Utf8TextArrivesWhole) {
  tav_log_scope scope;
  // The capture stores UTF-8, so the comparison is byte for byte; a detour through a narrower
  // character set would damage the umlauts.
  log_message("Datei %s", "Bühne.mov");
  report_error("Größe");
  EXPECT_EQ(scope.capture().texts(wxLOG_Status), std::vector<std::string>{"Datei Bühne.mov"});
  EXPECT_EQ(scope.capture().texts(wxLOG_Error), std::vector<std::string>{"Größe"});
}

TEST(GuiLogTarget, ShowsCollectedErrorsInOneBoxThroughTheSeam) {
  tav_log_scope scope;
  // The dialog recorder is shared between tests, so it is emptied before and after. One answer is
  // queued for the one box expected.
  tav_test::dialogs().clear();
  tav_test::dialogs().push(wxOK);
  tav_gui_log_target* gui = new tav_gui_log_target();
  // Installing a target hands back the previous one, here the scope's capture. It must be put back
  // before the scope ends, and that second call returns gui for deletion.
  wxLog* capture = install_log_target(gui);
  wxLog::OnLog(wxLOG_Error, "first", time(nullptr));
  wxLog::OnLog(wxLOG_Status, "status lines are the window's", time(nullptr));
  wxLog::OnLog(wxLOG_Error, "second", time(nullptr));
  // Three lines were logged but two are pending, since the status line is not collected.
  EXPECT_EQ(gui->pending_errors(), 2u);
  gui->Flush();
  EXPECT_EQ(gui->pending_errors(), 0u);
  gui->Flush();  // nothing left: no second box
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  const t_dialog_request& asked = tav_test::dialogs().asked()[0];
  EXPECT_EQ(asked.kind, tav_dialog_kind::message_box);
  EXPECT_EQ(asked.message, "first\nsecond");
  EXPECT_EQ(asked.style & wxOK, wxOK);
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
  delete install_log_target(capture);
  tav_test::dialogs().clear();
}

TEST(LeveledLines, PrefixDecidesWhatIsShown) {
  struct leveled_case {
    const char* line;
    int user_level;
    tav_leveled_action action;
    const char* text;
    bool raise;
  };
  using A = tav_leveled_action;
  // A valid digit is shown when it is below the user level: 1 at level 1 is ignored, 1 at level 2
  // is shown. Digit 0 also raises the window. A missing or out-of-range digit becomes an error
  // text, except at user level 0, which ignores even those. The prefix is case-sensitive.
  const leveled_case cases[] = {
      {"loglevel0Projector lost", 1, A::show, "Projector lost", true},
      {"loglevel1note", 1, A::ignore, "", false},
      {"loglevel1note", 2, A::show, "note", false},
      {"loglevel1", 2, A::show, "", false},
      {"loglevel2detail", 1, A::ignore, "", false},
      {"loglevel2detail", 3, A::show, "detail", false},
      {"loglevelXtext", 1, A::show_error, "ERROR: malformed loglevel", false},
      {"loglevel", 1, A::show_error, "ERROR: malformed loglevel", false},
      {"loglevel5text", 1, A::show_error, "ERROR: out-of-range loglevel 5", false},
      {"loglevel9", 3, A::show_error, "ERROR: out-of-range loglevel 9", false},
      {"plain text", 3, A::ignore, "", false},
      {"LOGLEVEL0x", 3, A::ignore, "", false},
      {"loglevel0anything", 0, A::ignore, "", false},
      {"loglevel5text", 0, A::ignore, "", false},
      {"loglevel0%s%n", 1, A::show, "%s%n", true},
  };
  for (const leveled_case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.user_level));
    const t_leveled_line parsed = parse_leveled_line(c.line, c.user_level);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(std::string(parsed.text.utf8_str()), c.text);
    EXPECT_EQ(parsed.raise_window, c.raise);
  }
}

TEST(LeveledLines, WithoutAWindowTheyGoToTheLog) {
  tav_log_scope scope;
  // At level 1 digit 0 passes and digit 2 does not. The complaint about digit 7 arrives at status
  // level, so it does not go through the error channel.
  scope.config().set_int("/stability/", "loglevel", 1);
  log_leveled_line("loglevel0shown");
  log_leveled_line("loglevel2hidden");
  log_leveled_line("loglevel7");
  EXPECT_EQ(scope.capture().texts(wxLOG_Status),
            (std::vector<std::string>{"shown", "ERROR: out-of-range loglevel 7"}));
}

namespace {

// A seam whose box, while open, sees a new error and a flush, as a real box
// does through its event loop.
class nesting_seam : public tav_dialog_seam {
public:
  explicit nesting_seam(tav_gui_log_target& target) : target_(target) {}
  t_dialog_answer ask(const t_dialog_request& request) override {
    messages.push_back(request.message);
    // Limited to the first box, so that a target which did open a nested box could not recurse
    // without end.
    if (messages.size() == 1) {
      wxLog::OnLog(wxLOG_Error, "while open", time(nullptr));
      target_.Flush();
    }
    t_dialog_answer answer;
    answer.result = wxOK;
    return answer;
  }
  int show_modal(wxDialog&, const t_dialog_request&) override { return wxID_CANCEL; }

  std::vector<std::string> messages;

private:
  tav_gui_log_target& target_;
};

}  // namespace

TEST(GuiLogTarget, AnErrorWhileTheBoxIsOpenWaitsForTheNextFlush) {
  tav_log_scope scope;
  tav_gui_log_target* gui = new tav_gui_log_target();
  wxLog* capture = install_log_target(gui);
  nesting_seam seam(*gui);
  set_dialog_seam(&seam);
  wxLog::OnLog(wxLOG_Error, "first", time(nullptr));
  gui->Flush();
  // The flush made inside the box neither opened a second box nor lost the new error, which stays
  // pending until the next flush.
  EXPECT_EQ(seam.messages, std::vector<std::string>{"first"});
  gui->Flush();
  EXPECT_EQ(seam.messages, (std::vector<std::string>{"first", "while open"}));
  // The seam is a local object held by pointer, so the shared recorder has to be put back before
  // it goes out of scope.
  set_dialog_seam(&tav_test::dialogs());
  delete install_log_target(capture);
}
