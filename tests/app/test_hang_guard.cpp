/*
 * Checks that a stuck test, a toolkit assertion and an unanswered modal dialog each become a
 * reported failure instead of blocking the run. The first ends the whole process, so it runs as a
 * death test. The other two raise non-fatal failures, which the tests catch and match by text.
 */
#include <tests/support/tav_hang_guard.h>

#include <app/tav_dialog_seam.h>
#include <app/tav_messagebox.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/frame.h>

#include <chrono>
#include <thread>

namespace {

using GLHangGuard = tav_gl_test;

}  // namespace

TEST(HangGuardDeathTest, StuckTestIsNamedAndEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The limit is set inside the death statement, so it applies only in the child process. Sleeping
  // 20 seconds against 200 ms leaves a wide gap.
  EXPECT_DEATH(
      {
        tav_hang_guard::set_test_limit(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::seconds(20));
      },
      "HangGuardDeathTest.StuckTestIsNamedAndEndsTheRun ran longer than 200 ms");
}

TEST_F(GLHangGuard, ToolkitAssertionFailsTheTestInsteadOfOpeningADialog) {
  EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("assertion of the guard test"), "assertion of the guard test");
}

TEST_F(GLHangGuard, ForgottenModalDialogIsClosedAndFailsTheTest) {
  tav_log_scope scope;
  set_dialog_seam(nullptr);  // a real box, and nothing that closes it
  tav_hang_guard::set_modal_limit(std::chrono::milliseconds(300));
  int result = 0;
  {
    tav_messagebox box(frame(), "Nobody answers", "Forgotten", wxYES_NO);
    EXPECT_NONFATAL_FAILURE(result = box.run_modal(), "was still open after 300 ms");
  }
  set_dialog_seam(&tav_test::dialogs());
  // A box closed by the guard returns cancel, although wxYES_NO asks for no cancel button.
  EXPECT_EQ(result, wxID_CANCEL);
}
