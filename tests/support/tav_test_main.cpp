// Test main shared by every test executable: modal dialogs answer from the
// scripted seam, so nothing can wait for a person.
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <tests/support/tav_hang_guard.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test reads or writes the configuration or data of the user running
  // it (shader cache, frame-cache folder, screenshots, effect textures): the
  // default folders are temporary ones for the whole run.
  tav_test::temp_dir config_home;
  tav_test::scoped_env config_env("XDG_CONFIG_HOME", config_home.path());
  tav_test::temp_dir data_home;
  tav_test::scoped_env data_env("XDG_DATA_HOME", data_home.path());
  set_dialog_seam(&tav_test::dialogs());
  // Log lines go to standard error before the toolkit can pick a GUI target
  // of its own for an early internal message.
  ensure_log_target();
  // No test can wait forever: toolkit assertions fail the test, forgotten
  // modal dialogs are closed, and a stuck test ends the run.
  tav_hang_guard::install();
  const int status = RUN_ALL_TESTS();
  return status;
}
