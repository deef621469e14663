/*
 * Checks how a document base class finds the path to save to or load from, when it asks with a
 * file dialog, and what it keeps in the config for the next document. Recording documents note the
 * paths handed to their save and load methods and return a result the test can set. Dialog answers
 * are queued before the call that needs them and used in order. At the end of each test the
 * fixture fails if a dialog came up unscripted or an answer was left over.
 */
#include <widgets/tav_filesaveable.h>

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>
#include <wx/defs.h>
#include <wx/filedlg.h>

#include <filesystem>

namespace {

// A document that records what the base asked of it.
class recording_document : public tav_filesaveable {
public:
  // The key names the config entries: "set" leads to the section /filesaving/lastfile/set/ and to
  // setposx and setposy for the dialog position.
  recording_document(const std::string& key = "set", const std::string& wildcard = "*.tvs",
                     bool multiple = false)
      : tav_filesaveable(key, wildcard, "Please Select a Set File", multiple) {}
  bool save_file(const std::string& path) override {
    // The path is recorded before the result is returned, so a failing save still leaves its
    // trace.
    saved.push_back(path);
    return succeed;
  }
  bool load_file(const std::string& path) override {
    loaded.push_back(path);
    return succeed;
  }
  bool load_files(const std::vector<std::string>& paths) override {
    // Replaces the earlier list, while the single-file methods append, so this holds the paths of
    // the latest call only.
    loaded_all = paths;
    return succeed;
  }
  std::vector<std::string> saved, loaded, loaded_all;
  bool succeed = true;
};

class FileSaveable : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes before the acquire so that the config works in the temporary folder from the start.
    tav_config::set_config_folder(config_dir_.path());
    config_ = Singleton<tav_config>::acquire();
    tav_test::dialogs().clear();
  }
  void TearDown() override {
    // The dialog record has to be read before it is cleared below.
    EXPECT_EQ(tav_test::dialogs().unexpected(), 0) << "a dialog nobody scripted was shown";
    EXPECT_EQ(tav_test::dialogs().pending(), 0u) << "a scripted dialog was never shown";
    tav_test::dialogs().clear();
    // The source is set for the class, not for one document, and would otherwise carry over into
    // the next test.
    tav_filesaveable::set_display_size_source(nullptr);
    Singleton<tav_config>::release();
    tav_config::set_config_folder("");
  }
  static void answer(const std::string& path) { tav_test::dialogs().push(wxID_OK, path); }
  static void cancel() { tav_test::dialogs().push(wxID_CANCEL); }
  // Needs at least one dialog to have been shown, since back() on an empty list is undefined.
  static const t_dialog_request& last_request() { return tav_test::dialogs().asked().back(); }
  size_t asked() const { return tav_test::dialogs().asked().size(); }

  tav_test::temp_dir config_dir_;
  tav_test::temp_dir docs_;
  tav_config* config_ = nullptr;
};

TEST_F(FileSaveable, FirstSaveAsksAppendsExtensionThenSavesWithoutAsking) {
  recording_document doc;
  EXPECT_TRUE(doc.needs_dialog());
  // The answer has no extension, so the part of "*.tvs" after the star is added and the file
  // becomes a.tvs.
  answer(docs_.file("a"));
  ASSERT_TRUE(doc.save(true));

  const t_dialog_request& first = last_request();
  EXPECT_EQ(first.kind, tav_dialog_kind::file_save);
  EXPECT_TRUE(first.style & wxFD_OVERWRITE_PROMPT);
  // Nothing is stored in the new config, so the position falls back to 10, 10.
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, 10);
  EXPECT_EQ(first.default_dir, "");
  EXPECT_EQ(first.default_text, "");
  // The title shown ends in a space that the constructor's text does not have.
  EXPECT_EQ(first.title, "Please Select a Set File ");
  EXPECT_EQ(first.wildcard, "*.tvs");

  EXPECT_EQ(doc.current_path(), docs_.file("a.tvs"));
  EXPECT_FALSE(doc.needs_dialog());
  // The first save cleared needs_dialog and the folder still exists, so the path is used again
  // without asking.
  ASSERT_TRUE(doc.save(true));
  EXPECT_EQ(asked(), 1u) << "the second save asks nothing";
  EXPECT_EQ(doc.saved, (std::vector<std::string>{docs_.file("a.tvs"), docs_.file("a.tvs")}));
}

TEST_F(FileSaveable, DeletedFolderAsksAgain) {
  recording_document doc;
  const std::string folder = docs_.file("shows");
  std::filesystem::create_directory(folder);
  answer(folder + "/b.tvs");
  ASSERT_TRUE(doc.save(false));
  // The argument of save decides on the overwrite prompt: true asks for it, false leaves it out.
  EXPECT_FALSE(last_request().style & wxFD_OVERWRITE_PROMPT);
  // The document no longer needs a dialog by its own flag; the missing folder alone makes the next
  // save ask.
  std::filesystem::remove_all(folder);

  answer(docs_.file("c.tvs"));
  ASSERT_TRUE(doc.save(false));
  EXPECT_EQ(asked(), 2u);
  EXPECT_EQ(last_request().default_dir, folder) << "starts where the document was, no trailing /";
  EXPECT_EQ(last_request().default_text, "b.tvs");
  EXPECT_EQ(doc.saved.back(), docs_.file("c.tvs"));
}

TEST_F(FileSaveable, CancelAndFailureChangeNothing) {
  recording_document doc;
  doc.set_current_path("/nowhere/x.tvs");
  cancel();
  // A cancelled dialog returns false before save_file is reached and leaves the path as it was.
  EXPECT_FALSE(doc.save(true));
  EXPECT_EQ(doc.current_path(), "/nowhere/x.tvs");
  EXPECT_TRUE(doc.saved.empty());

  doc.succeed = false;
  answer(docs_.file("y.tvs"));
  EXPECT_FALSE(doc.save(true));
  // The flag is cleared only by a save that succeeds, so the new path is kept but the next save
  // asks again.
  EXPECT_TRUE(doc.needs_dialog()) << "a failed save keeps asking";
  EXPECT_EQ(doc.current_path(), docs_.file("y.tvs")) << "the dialog's choice stays";
}

TEST_F(FileSaveable, SaveAsAlwaysAsksAndKeepsNeedsDialog) {
  recording_document doc;
  answer(docs_.file("first.tvs"));
  answer(docs_.file("second.tvs"));
  ASSERT_TRUE(doc.save_as());
  // Even two successful calls leave needs_dialog set, unlike save, which clears it.
  EXPECT_TRUE(doc.needs_dialog());
  ASSERT_TRUE(doc.save_as());
  EXPECT_EQ(doc.saved.back(), docs_.file("second.tvs"));
}

TEST_F(FileSaveable, SaveToPathAppendsOnlyAMissingExtension) {
  struct path_case {
    std::string wildcard, path, saved;
  };
  // The first path already contains .tvs, so it stays as it is although it ends in .bak. The
  // second gets the part after the star.
  const path_case cases[] = {
      {"*.tvs", "/x/show.tvs.bak", "/x/show.tvs.bak"},
      {"*.tvs", "/x/show", "/x/show.tvs"},
      {"tvs", "/x/show", "/x/showtvs"},  // no "*": the whole wildcard
  };
  for (const path_case& c : cases) {
    recording_document doc("set", c.wildcard);
    // A copy, because save_to_path writes the completed name back into its argument.
    std::string path = c.path;
    ASSERT_TRUE(doc.save_to_path(path));
    EXPECT_EQ(path, c.saved) << "the caller's string is changed";
    EXPECT_EQ(doc.saved.back(), c.saved);
    // Saving to a given path does not settle the document's own path, so the flag stays set.
    EXPECT_TRUE(doc.needs_dialog());
  }
  EXPECT_EQ(asked(), 0u);
}

TEST_F(FileSaveable, LoadFromPathAsksOnlyWhenTheFolderIsMissing) {
  recording_document doc;
  // The folder exists and that is enough: here.tvs was never written, yet no dialog comes up. The
  // one path goes to load_file and then, as a list of one, to load_files.
  ASSERT_TRUE(doc.load_from_path(docs_.file("here.tvs")));
  EXPECT_EQ(asked(), 0u);
  EXPECT_EQ(doc.loaded.back(), docs_.file("here.tvs"));
  EXPECT_EQ(doc.loaded_all, std::vector<std::string>{docs_.file("here.tvs")});
  EXPECT_FALSE(doc.needs_dialog());

  recording_document empty;
  // An empty path has no folder to look in, so it leads to the open dialog just as a missing
  // folder does.
  cancel();
  EXPECT_FALSE(empty.load_from_path(""));
  EXPECT_EQ(last_request().kind, tav_dialog_kind::file_open);
  EXPECT_TRUE(empty.loaded.empty());

  answer(docs_.file("picked.tvs"));
  ASSERT_TRUE(empty.load_from_path("/no/such/folder/x.tvs"));
  EXPECT_EQ(empty.loaded.back(), docs_.file("picked.tvs"));
}

TEST_F(FileSaveable, OpeningSeveralFilesHandsTheFirstThenAll) {
  recording_document doc("footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*", true);
  // Built by hand because the answer helper scripts a single path.
  t_dialog_answer three;
  three.result = wxID_OK;
  three.paths = {docs_.file("1.avi"), docs_.file("2.avi"), docs_.file("3.jpg")};
  three.text = three.paths.front();
  tav_test::dialogs().push(three);
  ASSERT_TRUE(doc.load_with_dialog(false));
  EXPECT_TRUE(last_request().style & wxFD_MULTIPLE);
  // Only the first path goes to load_file, while load_files gets all three, the first included.
  EXPECT_EQ(doc.loaded, std::vector<std::string>{docs_.file("1.avi")});
  EXPECT_EQ(doc.loaded_all, three.paths);
}

// The open dialog only offers files that exist: one without an extension is
// loaded as chosen, not under a name the wildcard made up.
TEST_F(FileSaveable, OpeningAnExistingFileWithoutExtensionKeepsItsName) {
  recording_document doc("footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*", true);
  const std::string clip = docs_.file("clip");
  tav_test::write_file(clip, "frames");
  answer(clip);
  ASSERT_TRUE(doc.load_with_dialog(false));
  EXPECT_EQ(doc.current_path(), clip);
  EXPECT_EQ(doc.loaded, std::vector<std::string>{clip});
}

TEST_F(FileSaveable, ChooseOnlyLoadsNothing) {
  recording_document doc("fixture", "*.tav_dmx_fixture");
  answer(docs_.file("lamp"));
  // With true the dialog only picks a path: neither load method is called and the flag stays set.
  ASSERT_TRUE(doc.load_with_dialog(true));
  EXPECT_TRUE(doc.loaded.empty());
  EXPECT_TRUE(doc.needs_dialog());
  // No lamp file exists on disk, so the current path gets the extension, while chosen_paths keeps
  // the name as it was picked.
  EXPECT_EQ(doc.current_path(), docs_.file("lamp.tav_dmx_fixture"));
  EXPECT_EQ(doc.chosen_paths(), std::vector<std::string>{docs_.file("lamp")});
}

TEST_F(FileSaveable, LastFileSurvivesIntoTheNextDocumentOfItsKind) {
  {
    recording_document doc;
    ASSERT_TRUE(doc.load_from_path(docs_.file("clip.tvs")));
  }
  // Name and folder are stored apart, the folder with its trailing slash, so joining them gives
  // the full path again.
  EXPECT_EQ(config_->get_string("/filesaving/lastfile/set/", "lastfilename", ""), "clip.tvs");
  EXPECT_EQ(config_->get_string("/filesaving/lastfile/set/", "lastdirname", ""), docs_.path() + "/");
  recording_document next;
  EXPECT_EQ(next.current_path(), docs_.file("clip.tvs"));
  // The remembered path only fills in the dialog. A new document still asks before it writes over
  // that file.
  EXPECT_TRUE(next.needs_dialog());
  answer(docs_.file("other.tvs"));
  ASSERT_TRUE(next.save(true));
  EXPECT_EQ(last_request().default_text, "clip.tvs");
}

TEST_F(FileSaveable, DialogPositionIsRememberedAndKeptOnScreen) {
  tav_filesaveable::set_display_size_source([](int& w, int& h) {
    w = 800;
    h = 600;
  });
  config_->set_int("filedialogproperties", "setposx", 5000);
  config_->set_int("filedialogproperties", "setposy", 50);
  recording_document doc;
  answer(docs_.file("a.tvs"));
  ASSERT_TRUE(doc.save(true));
  // On a screen 800 wide, x 5000 is pulled back to 800 - 100 = 700, and the corrected value is
  // stored. The y of 50 already fits in 600 and stays.
  EXPECT_EQ(last_request().x, 700);
  EXPECT_EQ(last_request().y, 50);
  EXPECT_EQ(config_->get_int("filedialogproperties", "setposx", 0), 700);
}

}  // namespace

namespace {

// Collects the error lines of a scope.
class error_lines : public tav_log_receiver {
public:
  error_lines() { set_log_receiver(this); }
  // Unhooks the receiver, so that no later log line goes to an object that is gone.
  ~error_lines() override { set_log_receiver(nullptr); }
  void receive_log(wxLogLevel level, const wxString& text, time_t) override {
    if (level == wxLOG_Error) lines.push_back(text.ToStdString());
  }
  std::vector<std::string> lines;
};

// A document kind that writes no format of its own.
class formatless_document : public tav_filesaveable {
public:
  // Overrides none of the save and load methods, so calls end in those of the base class.
  formatless_document() : tav_filesaveable("formatless", "*.tvx", "Formatless", false) {}
};

TEST_F(FileSaveable, AFileThatFailsToLoadDoesNotBecomeTheOneSaveWritesTo) {
  recording_document doc;
  tav_test::write_file(docs_.file("good.tvs"), "x");
  tav_test::write_file(docs_.file("bad.tvs"), "y");
  ASSERT_TRUE(doc.load_from_path(docs_.file("good.tvs")));
  doc.succeed = false;
  EXPECT_FALSE(doc.load_from_path(docs_.file("bad.tvs")));
  // A failed load keeps the old path, by path or by dialog. A failed save differs: there the
  // dialog's choice stays.
  EXPECT_EQ(doc.current_path(), docs_.file("good.tvs"));
  answer(docs_.file("bad.tvs"));
  EXPECT_FALSE(doc.load_with_dialog(false));
  EXPECT_EQ(doc.current_path(), docs_.file("good.tvs"));
  doc.succeed = true;
  // The flag was cleared by the first good load and the failures did not set it again, so this
  // writes to good.tvs without asking.
  ASSERT_TRUE(doc.save(true));
  EXPECT_EQ(doc.saved, std::vector<std::string>{docs_.file("good.tvs")}) << "no dialog, the good file";
}

TEST_F(FileSaveable, ADocumentWithoutAFormatFailsLoudly) {
  error_lines errors;
  formatless_document doc;
  std::string path = docs_.file("show");
  EXPECT_FALSE(doc.save_to_path(path));
  // The call has changed path to show.tvx by now, and no file of that name was made.
  EXPECT_FALSE(tav_test::file_exists(path));
  tav_test::write_file(docs_.file("old.tvx"), "a file");
  EXPECT_FALSE(doc.load_from_path(docs_.file("old.tvx")));
  EXPECT_TRUE(doc.needs_dialog()) << "nothing was loaded";
  // One error for each failed call, in call order. The first names show.tvx, so the extension is
  // added before the save is tried.
  ASSERT_EQ(errors.lines.size(), 2u);
  EXPECT_NE(errors.lines[0].find("Cannot save " + docs_.file("show.tvx")), std::string::npos)
      << errors.lines[0];
  EXPECT_NE(errors.lines[1].find("Cannot load " + docs_.file("old.tvx")), std::string::npos)
      << errors.lines[1];
}

}  // namespace
