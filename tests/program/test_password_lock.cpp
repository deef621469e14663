// The stored password record, the lock step, setting the password through
// the dialog seam, and the kiosk show list.
#include <app/program/tav_dialog_kioskmode.h>
#include <app/program/tav_password_protector.h>
#include <app/program/tav_password_store.h>
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <wx/defs.h>

namespace {

// Runs a test in a fresh working directory with its own configuration.
class PasswordLock : public ::testing::Test {
protected:
  // The members are built before SetUp runs, so the temporary folder is already there and is the
  // working directory. The dialogs are cleared because the tests count requests from zero.
  void SetUp() override {
    tav_config::set_config_folder(folder_.path());
    tav_test::dialogs().clear();
  }
  void TearDown() override { tav_config::set_config_folder(""); }

  tav_test::temp_dir folder_;
  // Its initializer reads folder_, so it has to be declared after it. Destruction runs in reverse,
  // which ends this scope before the folder object goes.
  tav_test::scoped_cwd in_folder_{folder_.path()};
};

}  // namespace

// Without a record any text verifies, the empty one included, and the lock step must pass without
// calling the function that asks.
TEST_F(PasswordLock, NoRecordMeansOpen) {
  const tav_password_store store;
  EXPECT_FALSE(store.has_password());
  EXPECT_TRUE(store.verify(""));
  EXPECT_TRUE(store.verify("anything"));
  int asked = 0;
  EXPECT_TRUE(lock_step_passes(store, [&] {
    ++asked;
    return std::string();
  }));
  EXPECT_EQ(asked, 0);  // no dialog without a password
}

TEST_F(PasswordLock, RecordIsAPrivateSaltedHash) {
  const tav_password_store store;
  ASSERT_TRUE(store.store("secret"));
  const std::string record = tav_test::read_file("password.txt");
  EXPECT_EQ(record.find("secret"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Encoded Argon2 hashes begin with this text.
  EXPECT_EQ(record.rfind("$argon2", 0), 0u);
  struct stat info;
  ASSERT_EQ(stat("password.txt", &info), 0);
  // The mask keeps the permission bits: the owner may read and write, and nobody else may do
  // either.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(store.store("secret"));
  // The same password gives a different record, so two records can't be compared as text to see
  // whether the passwords match.
  EXPECT_NE(tav_test::read_file("password.txt"), record);  // a fresh salt each time

  EXPECT_TRUE(store.verify("secret"));
  EXPECT_FALSE(store.verify("Secret"));
  EXPECT_FALSE(store.verify(""));
  EXPECT_TRUE(lock_step_passes(store, [] { return std::string("secret"); }));
  EXPECT_FALSE(lock_step_passes(store, [] { return std::string("wrong"); }));
}

TEST_F(PasswordLock, PlainLineOfAnEarlierVersionIsUpgradedOnce) {
  tav_test::write_file("password.txt", "oldpass\n");
  const tav_password_store store;
  EXPECT_FALSE(store.verify("other"));
  // A wrong answer leaves the plain line as it was. Only the right one, which proves the password,
  // replaces it with a record.
  EXPECT_EQ(tav_test::read_file("password.txt"), "oldpass\n");
  EXPECT_TRUE(store.verify("oldpass"));
  const std::string record = tav_test::read_file("password.txt");
  EXPECT_EQ(record.find("oldpass"), std::string::npos);
  // This call already runs against the new record. The line end of the old file was not part of
  // the password, so the answer with "\n" fails.
  EXPECT_TRUE(store.verify("oldpass"));
  EXPECT_FALSE(store.verify("oldpass\n"));
}

TEST_F(PasswordLock, FileWithoutARecordKeepsTheLockClosed) {
  // An empty file and one of two lines hold no usable password. Unlike a missing file, they must
  // not open the lock, not even for an empty answer.
  for (const char* contents : {"", "two\nlines\n"}) {
    tav_test::write_file("password.txt", contents);
    const tav_password_store store;
    EXPECT_FALSE(store.verify("")) << '"' << contents << '"';
    EXPECT_FALSE(store.verify("two")) << '"' << contents << '"';
  }
}

// The store writes through the platform's atomic write: no fixed temporary
// name, nothing but the record left beside it, and a huge file in its place
// is refused unread.
TEST_F(PasswordLock, StoringLeavesOnlyTheRecordAndAHugeFileIsNoRecord) {
  // A neighbour with a likely temporary name must survive the store with its contents unchanged.
  tav_test::write_file("password.txt.tmp", "someone else's file");
  const tav_password_store store;
  ASSERT_TRUE(store.store("secret"));
  EXPECT_EQ(tav_test::read_file("password.txt.tmp"), "someone else's file");
  EXPECT_EQ(tav_test::folder_entries("."), (std::vector<std::string>{"password.txt", "password.txt.tmp"}));
  // This is one line of 1048576 letters, without a line end. A short line like it would pass as a
  // plain password, so the refusal comes from the size.
  tav_test::write_file("password.txt", std::string(1 << 20, 'x'));
  EXPECT_FALSE(store.verify(std::string(1 << 20, 'x')));
  EXPECT_TRUE(store.has_password()) << "the lock stays closed";
}

TEST_F(PasswordLock, SettingThePasswordThroughThePrompt) {
  tav_scripted_dialogs& dialogs = tav_test::dialogs();
  // The answer has to be queued before the call that opens the prompt.
  dialogs.push(wxID_OK, "letmein");
  EXPECT_TRUE(tav_password_protector::set_password());
  ASSERT_EQ(dialogs.asked().size(), 1u);
  const t_dialog_request& prompt = dialogs.asked()[0];
  EXPECT_EQ(prompt.kind, tav_dialog_kind::text_entry);
  EXPECT_EQ(prompt.title, "Enter password");
  EXPECT_EQ(prompt.message, "Enter password\n( Empty line removes password protection )");
  EXPECT_EQ(prompt.default_text, "kvj");  // the prefill is a setting now
  EXPECT_TRUE(tav_password_store().verify("letmein"));

  // Cancelling changes nothing.
  dialogs.push(wxID_CANCEL, "");
  EXPECT_FALSE(tav_password_protector::set_password());
  EXPECT_TRUE(tav_password_store().has_password());
  EXPECT_TRUE(tav_password_store().verify("letmein"));

  // An empty answer removes the password.
  dialogs.push(wxID_OK, "");
  // The result is true only when a password was set. Cancelling and removing both give false, so a
  // caller that must tell them apart has to ask has_password.
  EXPECT_FALSE(tav_password_protector::set_password());
  EXPECT_FALSE(tav_password_store().has_password());
  EXPECT_EQ(dialogs.unexpected(), 0);
}

TEST_F(PasswordLock, PrefillComesFromTheSetting) {
  // The store is dropped at its last release; hold it across the prompt.
  tav_singleton_hold<tav_config> config;
  config->set_string("/stability/", "password_prefill", "site-default");
  // Cancelling is enough, since the test looks only at the request and stores no password.
  tav_test::dialogs().push(wxID_CANCEL, "");
  tav_password_protector::set_password();
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].default_text, "site-default");
}

TEST_F(PasswordLock, KioskShowListInFileOrder) {
  tav_test::write_file("kioskmode.xml",
                       "<shows>"
                       "<a EntryTitle=\"Morning\" EntryCommand=\"kbd, a, 1\" EntryDescription=\"first\"/>"
                       "<b EntryTitle=\"Noon\" EntryCommand=\"kbd, b\"/>"
                       "<c EntryTitle=\"Night\" EntryCommand=\"x, y\" EntryDescription=\"last\"/>"
                       "</shows>");
  // The element names a, b and c differ and play no part: entries come by position, and a missing
  // description reads as empty.
  const std::vector<t_kiosk_mode_entry> shows = load_kiosk_entries("kioskmode.xml");
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(shows[0].title, "Morning");
  EXPECT_EQ(shows[0].command, "kbd, a, 1");
  EXPECT_EQ(shows[0].description, "first");
  EXPECT_EQ(shows[1].title, "Noon");
  EXPECT_EQ(shows[1].description, "");
  EXPECT_EQ(shows[2].title, "Night");

  // A missing file and a broken one both give an empty list.
  EXPECT_TRUE(load_kiosk_entries("missing.xml").empty());
  tav_test::write_file("broken.xml", "<shows><a EntryTitle=");
  EXPECT_TRUE(load_kiosk_entries("broken.xml").empty());
}
