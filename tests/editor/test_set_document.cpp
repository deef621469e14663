// The set as a document: appending and replacing loads, refused files that
// leave everything as it was, the safety copy of "Load Set", the tracks
// saved beside the patches, renumbering, the start-up set and the last set,
// and the ten undo states.
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <platform/tav_paths.h>

#include <filesystem>

#include "set_fixture.h"

namespace {

using titles_t = std::vector<std::string>;

// Feeds small XML documents to the set through its loading routes and checks the resulting patch
// titles, track values, undo states and messages. The environment supplies temporary folders,
// scripted dialog answers and a config that selects the start-up set. Loading from a file appends,
// while replacing writes a safety copy to the temporary folder before the file dialog appears, so
// many tests also check that this folder ends up empty. Titles serve as the fingerprint of the
// set, since numeric ones are rewritten to the patch's position.
struct SetDocument : ::testing::Test {
  set_env s;
  tav_set& set() { return *s.set; }
  std::vector<std::string> tmp_entries() const { return tav_test::folder_entries(s.tmp_dir()); }
};

}  // namespace

TEST_F(SetDocument, LoadingAppendsRenumberedAndLoadSetReplacesThroughItsSafetyCopy) {
  // The empty title at position 0 becomes "0" and "7" at position 2 becomes "2", while "Intro" is
  // a word and stays.
  ASSERT_TRUE(set().load_from_file(s.write("a.tvs", set_env::set_text({"", "Intro", "7"}))));
  const std::string b = s.write("b.tvs", set_env::set_text({"3", "Outro"}));
  ASSERT_TRUE(set().load_from_file(b));
  EXPECT_EQ(s.titles(), (titles_t{"0", "Intro", "2", "3", "Outro"}));
  for (size_t i = 0; i < set().patches.size(); ++i) EXPECT_EQ(set().patches[i]->index_in_set(), int(i));

  // "Load Set": the chosen file's patches alone, no safety copy left.
  tav_test::dialogs().push(wxID_OK, b);
  EXPECT_TRUE(set().open_file_replace());
  // The file's first title is "3", but alone in the set that patch sits at position 0 and is
  // renamed "0".
  EXPECT_EQ(s.titles(), (titles_t{"0", "Outro"}));
  EXPECT_TRUE(tmp_entries().empty());
  // A dropped or show-file set replaces as well.
  EXPECT_TRUE(set().load_file(s.write("c.tvs", set_env::set_text({"x", "y", "z"}))));
  EXPECT_EQ(s.titles(), (titles_t{"x", "y", "z"}));
  // "Import Set" appends.
  tav_test::dialogs().push(wxID_OK, b);
  EXPECT_TRUE(set().open_file_append());
  // Here "3" keeps its number, because three patches come before it and its position is 3.
  EXPECT_EQ(s.titles(), (titles_t{"x", "y", "z", "3", "Outro"}));
}

TEST_F(SetDocument, AFileThatIsNoSetIsReportedAndEveryWayOfLoadingKeepsTheSet) {
  struct bad_file {
    const char* what;
    std::string text;  // empty: no file at all
    const char* message;
  } cases[] = {
      {"missing file", "", "Cannot load set: "},
      {"not XML", "PK\x03\x04 zip bytes", "Cannot load set"},
      {"a patch on its own", "<TavoscopePatch_V2_0 title=\"p\"/>",
       "Version should be TavoscopeSet_V2_0 element not found\nCannot load set, maybe wrong version?"},
      {"a foreign document", "<TavoscopeConfiguration20/>", "Cannot load set, maybe wrong version?"},
  };
  ASSERT_TRUE(set().load_from_file(s.write("good.tvs", set_env::set_text({"Intro", "Outro"}))));
  set().set_current_path(s.files_.file("good.tvs"));
  for (const bad_file& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.text.empty() ? s.files_.file("absent.tvs") : s.write("bad.tvs", c.text);
    // Taken before the first attempt, so a refused load that recorded an undo state on any of the
    // four routes would show.
    const size_t states = set().state_count();
    {
      // The log lives in its own block, so it collects the messages of this one call and not those
      // of the other routes.
      set_log log;
      EXPECT_FALSE(set().load_from_file(path));
      EXPECT_NE(log.all.find(c.message), std::string::npos) << log.all;
    }
    EXPECT_FALSE(set().load_file(path));
    // One answer is queued for each dialog: replace and append both ask for a file, and both are
    // given the same bad one.
    tav_test::dialogs().push(wxID_OK, path);
    EXPECT_FALSE(set().open_file_replace());
    tav_test::dialogs().push(wxID_OK, path);
    EXPECT_FALSE(set().open_file_append());
    EXPECT_EQ(s.titles(), (titles_t{"Intro", "Outro"}));
    EXPECT_EQ(set().state_count(), states);
    EXPECT_TRUE(tmp_entries().empty());
    // A later "Save Set" still goes to the set's own file.
    EXPECT_EQ(set().current_path(), s.files_.file("good.tvs"));
  }
  // The last-set file may be missing: that is no news.
  set_log log;
  // The return value still reports that nothing was loaded; just the message is left out.
  EXPECT_FALSE(set().load_from_file(tav_set::last_set_path()));
  EXPECT_EQ(log.all, "");
}

TEST_F(SetDocument, LoadSetIsNotCarriedOutWhenItsSafetyCopyCannotBeWritten) {
  s.fill(2);
  // The safety copy goes to the folder named by TMPDIR, so pointing that at a missing folder makes
  // the write fail while the chosen file itself stays loadable.
  tav_test::scoped_env nowhere("TMPDIR", s.tmp_dir() + "/does-not-exist");
  tav_test::dialogs().push(wxID_OK, s.write("b.tvs", set_env::set_text({"other"})));
  set_log log;
  EXPECT_FALSE(set().open_file_replace());
  EXPECT_NE(log.all.find("safety copy"), std::string::npos) << log.all;
  // The queued answer was not used, which shows that the copy is made before the user is asked for
  // a file.
  EXPECT_TRUE(tav_test::dialogs().asked().empty());  // no dialog was shown
  EXPECT_EQ(s.titles(), (titles_t{"0", "1"}));
}

TEST_F(SetDocument, CancellingLoadSetKeepsTheSetAndLeavesNoTemporaryFile) {
  // The titles are out of alphabetical order, so a set that came back sorted would be noticed.
  ASSERT_TRUE(set().load_from_file(s.write("a.tvs", set_env::set_text({"b", "a", "c"}))));
  tav_test::dialogs().push(wxID_CANCEL);
  EXPECT_FALSE(set().open_file_replace());
  EXPECT_EQ(s.titles(), (titles_t{"b", "a", "c"}));
  EXPECT_TRUE(tmp_entries().empty());
}

TEST_F(SetDocument, TracksAndRenderSettingsComeBackWithTheirPatchesOnly) {
  tav_trackmanager& manager = *s.env.track_manager;
  ASSERT_EQ(manager.track_count(), 2u);
  // One patch is needed, because track values are applied only from a file that contains patches.
  s.fill(1);
  manager.track(0)->set_value(0.25f);
  manager.track(1)->set_value(0.75f);
  const std::string saved = s.files_.file("saved.tvs");
  ASSERT_TRUE(set().save_to_file(saved));
  // No XML declaration; the environment first, then the patches.
  const std::string text = tav_test::read_file(saved);
  // A reverse search limited to position 0 tests whether the text starts with the root element, so
  // an XML declaration in front would fail here.
  EXPECT_EQ(text.rfind("<TavoscopeSet_V2_0>", 0), 0u) << text.substr(0, 80);
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(saved.c_str()));
  const TiXmlElement* root = doc.FirstChildElement("TavoscopeSet_V2_0");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->FirstChildElement()->Value(), "Environment");

  // Moves both tracks away from their saved values, so that 0.25 and 0.75 can only come from the
  // file.
  manager.track(0)->set_value(1.0f);
  manager.track(1)->set_value(1.0f);
  ASSERT_TRUE(set().load_from_file(saved));
  EXPECT_FLOAT_EQ(manager.track(0)->get_value(), 0.25f);
  EXPECT_FLOAT_EQ(manager.track(1)->get_value(), 0.75f);

  // Without patches nothing is touched; without "Environment" only patches
  // are added.
  manager.track(0)->set_value(1.0f);
  const std::string empty = s.files_.file("empty.tvs");
  set().clear_patches();
  ASSERT_TRUE(set().save_to_file(empty));
  // The file was saved while track 0 stood at 1.0, so a value still at 0.5 after loading proves it
  // was not applied.
  manager.track(0)->set_value(0.5f);
  ASSERT_TRUE(set().load_from_file(empty));
  EXPECT_TRUE(set().patches.empty());
  EXPECT_FLOAT_EQ(manager.track(0)->get_value(), 0.5f);
  ASSERT_TRUE(set().load_from_file(s.write("bare.tvs", set_env::set_text({"p"}))));
  EXPECT_EQ(s.titles(), (titles_t{"p"}));
  EXPECT_FLOAT_EQ(manager.track(0)->get_value(), 0.5f);
}

TEST_F(SetDocument, ExtraTrackElementsAreIgnoredAndMissingOnesLeaveTheirTracksAlone) {
  tav_trackmanager& manager = *s.env.track_manager;
  s.fill(1);
  manager.track(0)->set_value(0.25f);
  manager.track(1)->set_value(0.75f);
  const std::string saved = s.files_.file("saved.tvs");
  ASSERT_TRUE(set().save_to_file(saved));
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(saved.c_str()));
  TiXmlElement* tracks = doc.FirstChildElement("TavoscopeSet_V2_0")
                             ->FirstChildElement("Environment")
                             ->FirstChildElement("Tracks");
  // A third element on a system of two tracks.
  tracks->InsertEndChild(*tracks->FirstChildElement("Track"));
  ASSERT_TRUE(doc.SaveFile(s.files_.file("three.tvs").c_str()));
  // Only the first.
  tracks->RemoveChild(tracks->LastChild());
  tracks->RemoveChild(tracks->LastChild());
  ASSERT_TRUE(doc.SaveFile(s.files_.file("one.tvs").c_str()));

  manager.track(0)->set_value(1.0f);
  manager.track(1)->set_value(1.0f);
  ASSERT_TRUE(set().load_from_file(s.files_.file("three.tvs")));
  EXPECT_FLOAT_EQ(manager.track(0)->get_value(), 0.25f);
  EXPECT_FLOAT_EQ(manager.track(1)->get_value(), 0.75f);
  // Both tracks go back to 1.0, otherwise the values from the first load would hide whether this
  // file touches track 1.
  manager.track(0)->set_value(1.0f);
  manager.track(1)->set_value(1.0f);
  ASSERT_TRUE(set().load_from_file(s.files_.file("one.tvs")));
  EXPECT_FLOAT_EQ(manager.track(0)->get_value(), 0.25f);
  EXPECT_FLOAT_EQ(manager.track(1)->get_value(), 1.0f);
}

TEST_F(SetDocument, NumberedTitlesFollowThePositionAndOthersStay) {
  ASSERT_TRUE(
      set().load_from_file(s.write("a.tvs", set_env::set_text({"0", "5", "word", "12abc", "-3", ""}))));
  // "5" at position 1 becomes "1", and "-3" and the empty title become "4" and "5". "12abc" stays
  // because the whole title has to be a number, not just its start.
  EXPECT_EQ(s.titles(), (titles_t{"0", "1", "word", "12abc", "4", "5"}));
}

TEST_F(SetDocument, NumbersInPatchElementsAreReadStrictly) {
  const std::string text =
      "<TavoscopeSet_V2_0>"
      "<TavoscopePatch_V2_0 fade_in_mode=\"Fade\" fade_in_time=\"750\" keep_running=\"5\"/>"
      "<TavoscopePatch_V2_0 fade_in_mode=\"Fade\" fade_in_time=\"12abc\" keep_running=\"1x\"/>"
      "<TavoscopePatch_V2_0 fade_in_time=\"750\" keep_running=\"0\"/>"
      "</TavoscopeSet_V2_0>";
  ASSERT_TRUE(set().load_from_file(s.write("n.tvs", text)));
  ASSERT_EQ(set().patches.size(), 3u);
  EXPECT_EQ(set().patches[0]->fade_in_ms(), 750);
  EXPECT_TRUE(set().patches[0]->keep_running());
  // Junk numbers are not read as their leading digits.
  EXPECT_EQ(set().patches[1]->fade_in_ms(), 2000);
  EXPECT_FALSE(set().patches[1]->keep_running());
  // A time without a mode is not applied.
  EXPECT_EQ(set().patches[2]->fade_in_ms(), 2000);
}

TEST_F(SetDocument, TheStartUpSetFollowsItsType) {
  const std::string specific = s.write("specific.tvs", set_env::set_text({"specific"}));
  // The last-set file is written by hand here, so its folder has to exist first; 0700 gives access
  // to the owner alone.
  tav_paths::make_dirs(s.data_dir(), 0700);
  tav_test::write_file(tav_set::last_set_path(), set_env::set_text({"last"}));
  struct startup_case {
    int type;
    std::string path;
    titles_t expected;
  } cases[] = {
      {1, "", {"last"}}, {2, specific, {"specific"}}, {2, "", {}}, {0, specific, {}}, {3, specific, {}},
  };
  for (const startup_case& c : cases) {
    SCOPED_TRACE(c.type);
    set().clear_patches();
    // The set is emptied before each row, so rows that expect no patches do not see those of the
    // row before.
    s.env.config->set_int("/windows/defaultset/", "type", c.type);
    s.env.config->set_string("/windows/defaultset/", "defaultsetpath", c.path);
    set_log log;
    set().load_startup_set();
    EXPECT_EQ(s.titles(), c.expected);
    EXPECT_EQ(log.all, "");
  }
  // Type 1 with no last set: no message.
  std::filesystem::remove(tav_set::last_set_path());
  s.env.config->set_int("/windows/defaultset/", "type", 1);
  set_log log;
  set().load_startup_set();
  EXPECT_EQ(log.all, "");
}

TEST_F(SetDocument, TheLastSetIsWrittenToTheUserDataFolderOnlyForType1) {
  tav_test::temp_dir work;
  // Works from an empty folder, so that a last set written relative to the current directory would
  // be found by the check on that folder below.
  tav_test::scoped_cwd cwd(work.path());
  ASSERT_TRUE(set().load_from_file(s.write("a.tvs", set_env::set_text({"Intro", "Outro"}))));
  s.env.config->set_int("/windows/defaultset/", "type", 2);
  set().autosave_last_set();
  // With type 2 the autosave must leave no file, which also means that the file found later comes
  // from the type 1 call.
  EXPECT_FALSE(std::filesystem::exists(tav_set::last_set_path()));
  s.env.config->set_int("/windows/defaultset/", "type", 1);
  set().autosave_last_set();
  EXPECT_EQ(tav_set::last_set_path(), s.data_dir() + "/.lastset.tvs");
  ASSERT_TRUE(std::filesystem::exists(tav_set::last_set_path()));
  EXPECT_TRUE(tav_test::folder_entries(work.path()).empty());
  set().clear_patches();
  set().load_startup_set();
  EXPECT_EQ(s.titles(), (titles_t{"Intro", "Outro"}));
}

TEST_F(SetDocument, TheHistoryKeepsTenStatesAndANewStateDropsTheUndoneOnes) {
  // The first state is the empty set of construction.
  EXPECT_EQ(set().state_count(), 1u);
  // Each pass adds a single state: clearing the patches records none, so ten loads on top of the
  // initial state make eleven.
  for (int i = 1; i <= 10; ++i) {
    set().clear_patches();
    ASSERT_TRUE(set().load_from_file(s.write("h.tvs", set_env::set_text({"p" + std::to_string(i)}))));
  }
  // Eleven recorded, ten kept: the empty set is gone.
  EXPECT_EQ(set().state_count(), 10u);
  // Ten kept states allow nine steps back, from p10 to p1; the tenth undo has nowhere to go and
  // stays on p1.
  for (int i = 0; i < 10; ++i) set().undo();
  EXPECT_EQ(s.titles(), (titles_t{"p1"}));  // the oldest kept, applied twice at the end
  set().redo();
  set().redo();
  EXPECT_EQ(s.titles(), (titles_t{"p3"}));
  // Two undos from the newest, then a new state: Redo shows the new one.
  for (int i = 0; i < 7; ++i) set().redo();
  EXPECT_EQ(s.titles(), (titles_t{"p10"}));
  set().undo();
  set().undo();
  EXPECT_EQ(s.titles(), (titles_t{"p8"}));
  set().remove_patch(set().patch_at(0));
  // Position 0 is the newest state. Removing the patch recorded an empty set after p8, so p9 and
  // p10 can no longer be reached.
  EXPECT_EQ(set().state_position(), 0);
  set().redo();
  EXPECT_TRUE(s.titles().empty());
  set().undo();
  EXPECT_EQ(s.titles(), (titles_t{"p8"}));
}

TEST_F(SetDocument, TheApplicationHearsTheDocumentNameAndWhetherTheShowIsSaved) {
  std::vector<std::string> names;
  std::vector<bool> saved;
  // Both callbacks capture local vectors by reference, so the host is reset at the end of the
  // test, before those vectors go out of scope.
  tav_set::host().set_document_name = [&](const std::string& path) { names.push_back(path); };
  tav_set::host().set_document_saved = [&](bool on) { saved.push_back(on); };
  const std::string a = s.write("a.tvs", set_env::set_text({"Intro"}));
  ASSERT_TRUE(set().load_from_file(a));  // appending names nothing, and the list changed
  EXPECT_TRUE(names.empty());
  ASSERT_FALSE(saved.empty());
  EXPECT_FALSE(saved.back());
  const std::string out = s.files_.file("out.tvs");
  ASSERT_TRUE(set().save_to_file(out));
  EXPECT_EQ(names, std::vector<std::string>{out});
  EXPECT_TRUE(saved.back());
  // The safety copy of a cancelled "Load Set" is no document of the show.
  tav_test::dialogs().push(wxID_CANCEL);
  EXPECT_FALSE(set().open_file_replace());
  // The whole list is compared, so a call naming the safety copy would fail even if the right name
  // had been sent again after it.
  EXPECT_EQ(names, std::vector<std::string>{out});
  EXPECT_TRUE(saved.back());
  tav_test::dialogs().push(wxID_OK, a);
  EXPECT_TRUE(set().open_file_replace());
  EXPECT_EQ(names.back(), a);
  // A file that cannot be written changes neither.
  EXPECT_FALSE(set().save_to_file(s.files_.file("no-such-folder/x.tvs")));
  EXPECT_EQ(names.back(), a);
  // The host is shared between sets, so assigning a fresh one removes the callbacks for later
  // tests.
  tav_set::host() = tav_set::t_host();
}
