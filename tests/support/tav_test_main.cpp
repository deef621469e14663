// Test main shared by every test executable: modal dialogs answer from the
// scripted seam, so nothing can wait for a person.
#include <app/tav_dialog_seam.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  set_dialog_seam(&tav_test::dialogs());
  return RUN_ALL_TESTS();
}
