// The lock dialog and the kiosk show selector, built as real dialogs (never
// shown: the scripted seam answers for modal loops).
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <app/program/tav_dialog_kioskmode.h>
#include <app/program/tav_password_protector.h>

#include <unistd.h>

namespace {

// Builds both dialogs inside a temporary working directory, so the relative file names they are
// given resolve there. The lock dialog is asked again after every change of the stored password or
// of its field. The kiosk selector has its list ready once constructed, so the list file is
// written before the dialog is made.
class GLProgramDialogs : public tav_gl_test {
protected:
  tav_test::temp_dir folder_;
  // Initialised from folder_, so it must stay declared after it.
  tav_test::scoped_cwd in_folder_{folder_.path()};
};

}  // namespace

TEST_F(GLProgramDialogs, LockDialogChecksTheTextInItsField) {
  tav_password_protector dialog(nullptr, wxID_ANY, wxEmptyString);
  EXPECT_EQ(dialog.GetTitle(), "Password needed");
  EXPECT_TRUE(dialog.check());  // no password set
  ASSERT_TRUE(tav_password_store().store("secret"));
  // The dialog was built before the password was stored, so check() cannot rely on a state taken
  // at construction.
  EXPECT_FALSE(dialog.check());
  dialog.set_text("secret");
  EXPECT_TRUE(dialog.check());
  // One letter too many: a comparison of only the first six characters would let this pass.
  dialog.set_text("secrets");
  EXPECT_FALSE(dialog.check());
}

TEST_F(GLProgramDialogs, KioskSelectorShowsTheFirstShowAtOnce) {
  tav_test::write_file("kioskmode.xml",
                       "<list><s EntryTitle=\"One\" EntryCommand=\"a\" EntryDescription=\"first show\"/>"
                       "<s EntryTitle=\"Two\" EntryCommand=\"b\"/></list>");
  tav_dialog_kioskmode dialog(nullptr, wxID_ANY, wxEmptyString);
  EXPECT_EQ(dialog.GetTitle(), "Kiosk Mode");
  ASSERT_EQ(dialog.shows().size(), 2u);
  EXPECT_EQ(dialog.description_text(), "first show");
  EXPECT_FALSE(dialog.ended);

  // A list file that does not exist gives an empty selector with an empty description, not a
  // failure.
  tav_dialog_kioskmode empty(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             "missing.xml");
  EXPECT_TRUE(empty.shows().empty());
  EXPECT_EQ(empty.description_text(), "");
}
