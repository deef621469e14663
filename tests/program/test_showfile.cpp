// The show file: its XML form, where its member paths lead, and the loader
// that hands a path to the set, the packed show or the show file's members.
#include <app/program/tav_showfile.h>
#include <app/program/tav_showfile_loader.h>
#include <editor/tav_packedshow.h>
#include <editor/tav_showdocument.h>
#include <editor/tav_showmember.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- The file itself -------------------------------------------------------

TEST(ShowFileFormat, WritesAllSevenMembersAndTheVersionWithoutDeclaration) {
  tav_test::temp_dir dir;
  t_showfile show;
  show[tav_showfile_member::set] = "sets/a.tvs";
  show[tav_showfile_member::keyboard] = "/abs/k.keyboardmappings";
  std::string written;
  // The path is given without its extension, so the caller learns the real file name only through
  // the third argument.
  ASSERT_TRUE(write_showfile(dir.file("show"), show, &written));
  EXPECT_EQ(written, dir.file("show.tavshowfile"));
  // The text is compared whole: unset members are written as empty attributes, and relative and
  // absolute paths stand as they were given.
  EXPECT_EQ(
      tav_test::read_file(written),
      "<tav_showfile tav_showfile=\"2610\">\n"
      "    <showfilemembers setfile=\"sets/a.tvs\" preloadfile=\"\" playlistfile=\"\" keystonefile=\"\" "
      "midifile=\"\" dmxfile=\"\" keyboardfile=\"/abs/k.keyboardmappings\" />\n"
      "</tav_showfile>\n");
  // A temporary file left beside the show would appear in this list.
  EXPECT_EQ(tav_test::folder_entries(dir.path()), std::vector<std::string>{"show.tavshowfile"});

  t_showfile back;
  ASSERT_EQ(read_showfile(written, &back), tav_showfile_read::ok);
  EXPECT_EQ(back.paths, show.paths);
}

TEST(ShowFileFormat, AppendsTheExtensionUnlessTheNameIsInThePath) {
  // The name is looked for in the whole path and case counts. "/tavshowfile/a" has it in a folder
  // name and gets no extension, while "A.TAVSHOWFILE" doesn't match and gets a second one.
  const std::pair<const char*, const char*> cases[] = {
      {"/shows/a", "/shows/a.tavshowfile"},
      {"/shows/a.tavshowfile", "/shows/a.tavshowfile"},
      {"/tavshowfile/a", "/tavshowfile/a"},
      {"/shows/A.TAVSHOWFILE", "/shows/A.TAVSHOWFILE.tavshowfile"},
  };
  for (const auto& item : cases) EXPECT_EQ(showfile_target_path(item.first), item.second) << item.first;
}

TEST(ShowFileFormat, AFailedWriteSaysSoAndKeepsTheOldFile) {
  tav_test::temp_dir dir;
  t_showfile show;
  // The missing folders are not created on the way; the write just fails.
  EXPECT_FALSE(write_showfile(dir.file("no/such/folder/show.tavshowfile"), show));
  const std::string path = dir.file("show.tavshowfile");
  tav_test::write_file(path, "old");
  {
    // The limit has its own block so that it is lifted before the checks below. The new text is
    // far longer than 10 bytes, so the write breaks off after the old file already exists.
    tav_test::scoped_file_size_limit limit(10);
    EXPECT_FALSE(write_showfile(path, show));
  }
  EXPECT_EQ(tav_test::read_file(path), "old");
  EXPECT_EQ(tav_test::folder_entries(dir.path()), std::vector<std::string>{"show.tavshowfile"});
}

TEST(ShowFileFormat, ReadsWhatIsThereAndTellsWhatIsNot) {
  tav_test::temp_dir dir;
  struct read_case {
    const char* text;
    tav_showfile_read result;
  };
  // Well-formed XML with another root or without the members element gives no_members. Text that
  // doesn't parse gives unreadable, and so does a missing file further down.
  const read_case cases[] = {
      {"<tav_showfile><showfilemembers setfile=\"s.tvs\"/></tav_showfile>", tav_showfile_read::ok},
      {"<tav_showfile/>", tav_showfile_read::no_members},
      {"<other><showfilemembers setfile=\"s.tvs\"/></other>", tav_showfile_read::no_members},
      {"<tav_showfile><showfilemembers", tav_showfile_read::unreadable},
      {"PK\x03\x04 binary", tav_showfile_read::unreadable},
  };
  for (const read_case& item : cases) {
    tav_test::write_file(dir.file("s.tavshowfile"), item.text);
    t_showfile show;
    EXPECT_EQ(read_showfile(dir.file("s.tavshowfile"), &show), item.result) << item.text;
    if (item.result == tav_showfile_read::ok) {
      EXPECT_EQ(show[tav_showfile_member::set], "s.tvs");
      // An attribute that isn't there reads as an empty path, just like one written empty.
      EXPECT_EQ(show[tav_showfile_member::preload], "");
    }
  }
  t_showfile show;
  EXPECT_EQ(read_showfile(dir.file("missing.tavshowfile"), &show), tav_showfile_read::unreadable);
}

TEST(ShowFilePaths, MembersResolveAgainstTheShowFilesFolder) {
  // The base is the folder of the show file, not the working directory, and ".." is worked out:
  // "/shows/one/../common" becomes "/shows/common". An empty path stays empty, so an unset member
  // does not turn into the folder itself.
  const std::pair<const char*, const char*> cases[] = {
      {"set.tvs", "/shows/one/set.tvs"},
      {"sets/set.tvs", "/shows/one/sets/set.tvs"},
      {"../common/set.tvs", "/shows/common/set.tvs"},
      {"/elsewhere/set.tvs", "/elsewhere/set.tvs"},
      {"", ""},
  };
  for (const auto& item : cases)
    EXPECT_EQ(resolve_member_path("/shows/one/a.tavshowfile", item.first), item.second) << item.first;
}

TEST(ShowFilePaths, NetworkPathsMustStayInsideTheShowFolder) {
  tav_test::temp_dir dir;
  const std::string shows = dir.file("shows");
  fs::create_directories(shows + "/sub");
  // This name begins with the same letters as the show folder, so a plain comparison of the text
  // would take its files for inside ones.
  fs::create_directories(dir.file("shows-old"));
  tav_test::write_file(dir.file("secret.tav"), "x");
  // The link lies inside the folder but leads out of it, so the path has to be judged after links
  // are followed.
  ASSERT_EQ(symlink(dir.file("secret.tav").c_str(), (shows + "/link.tav").c_str()), 0);

  struct inside_case {
    std::string path;
    bool inside;
  };
  const inside_case cases[] = {
      {shows + "/a.tav", true},
      {"sub/a.tav", true},
      {shows + "/sub/../a.tav", true},
      {"../secret.tav", false},
      {shows + "/../secret.tav", false},
      {dir.file("shows-old/a.tav"), false},
      {shows + "/link.tav", false},
      {"/etc/passwd", false},
      {"", false},
  };
  // The files named a.tav don't exist, and the accepted cases show that they needn't. A relative
  // path counts from the show folder.
  for (const inside_case& item : cases) {
    std::string resolved;
    EXPECT_EQ(path_inside_folder(item.path, shows, &resolved), item.inside) << item.path;
    // The folder is made canonical first, because the temporary directory may itself lie behind a
    // link and the resolved path would then start differently.
    if (item.inside) EXPECT_EQ(resolved.rfind(fs::weakly_canonical(shows).string(), 0), 0u) << resolved;
  }
  // An empty folder lets nothing in, and the caller may pass null when it doesn't want the
  // resolved path.
  EXPECT_FALSE(path_inside_folder(shows + "/a.tav", "", nullptr));
}

// ---- The loader --------------------------------------------------------------

class recording_member : public tav_show_member {
public:
  // The members of one fixture share a single list of loads, so it shows the order across them.
  // The pointer is only borrowed; the list has to outlive the member's use.
  recording_member(std::string extension, std::vector<std::string>* loads)
      : extension_(std::move(extension)), loads_(loads) {}
  std::string member_name() const override { return extension_; }
  std::string member_extension() const override { return extension_; }
  bool save_member(const std::string& path) override {
    // The text written here is what goes into the packed shows of the tests below, and it doesn't
    // start with "BAD", so it loads again.
    tav_test::write_file(path, "saved " + extension_);
    return true;
  }
  bool load_member(const std::string& path) override {
    // A file that begins with "BAD" plays the broken member. The check comes before the recording,
    // so a failed load leaves no entry.
    if (tav_test::read_file(path).rfind("BAD", 0) == 0) return false;
    loads_->push_back(extension_ + " " + path);
    return true;
  }

private:
  std::string extension_;
  std::vector<std::string>* loads_;
};

class recording_progress : public tav_showfile_progress {
public:
  // Each call becomes one line of text, so the order, the labels and the counts can be compared in
  // one list.
  void begin(const std::string& name, int steps) override {
    events.push_back("begin " + name + " " + std::to_string(steps));
  }
  void step(const std::string& label, int done) override {
    events.push_back(label + " " + std::to_string(done));
  }
  void end() override { events.push_back("end"); }
  std::vector<std::string> events;
};

// The playlist stands before the keystone here, but the loader is expected to take the keystone
// first. The order of installing therefore does not decide the order of loading.
const std::pair<tav_show_slot, const char*> kMembers[] = {
    {tav_show_slot::set, ".tvs"},
    {tav_show_slot::preload, ".tavpreload"},
    {tav_show_slot::playlist, ".tavplaylist"},
    {tav_show_slot::keystone, ".tavkeystone2"},
    {tav_show_slot::midi, ".midimappings"},
    {tav_show_slot::dmx, ".dmxmappings"},
    {tav_show_slot::keyboard, ".keyboardmappings"},
};

class ShowFileLoader : public ::testing::Test {
protected:
  // The packed show and the loader are both built on documents_, which is why it is declared
  // before them. The body runs after all members exist, so the addresses of loads and progress can
  // be handed out there.
  ShowFileLoader() : packed_(&documents_), loader_(documents_, packed_) {
    for (const auto& member : kMembers) {
      members_.push_back(std::make_unique<recording_member>(member.second, &loads));
      documents_.install(member.first, members_.back().get());
    }
    loader_.set_progress(&progress);
    // Paths that come from the network are measured against this folder; the network test depends
    // on it.
    log_.config().set_string("/windows/misc/", "showfolder", dir_.file("shows"));
    fs::create_directories(dir_.file("shows"));
  }

  std::vector<std::string> errors() { return log_.capture().texts(wxLOG_Error); }
  // Parent folders are made as needed, so a test can name "one/lists/p.tavplaylist" directly. The
  // result is the full path.
  std::string file(const std::string& name, const std::string& text = "content") {
    const std::string path = dir_.file(name);
    fs::create_directories(fs::path(path).parent_path());
    tav_test::write_file(path, text);
    return path;
  }
  // The attributes are pasted in as they are, so callers bring their own quotes.
  std::string showfile(const std::string& name, const std::string& attributes) {
    return file(name,
                "<tav_showfile tav_showfile=\"2610\"><showfilemembers " + attributes + "/></tav_showfile>");
  }

  tav_log_scope log_;
  tav_test::temp_dir dir_;
  tav_show_documents documents_;
  tav_showdocument packed_;
  tav_showfile_loader loader_;
  recording_progress progress;
  std::vector<std::string> loads;

private:
  std::vector<std::unique_ptr<recording_member>> members_;
};

TEST_F(ShowFileLoader, LoadsTheSevenMembersInShowOrderFromPathsBesideTheShow) {
  file("one/set.tvs");
  file("one/p.tavpreload");
  file("one/lists/p.tavplaylist");
  file("k.tavkeystone2");
  file("one/m.midimappings");
  file("one/d.dmxmappings");
  file("one/k.keyboardmappings");
  // Six members are given relative to the folder "one". The keystone file lies outside it under an
  // absolute path, which a show opened by the user may do.
  const std::string show =
      showfile("one/a.tavshowfile",
               "setfile=\"set.tvs\" preloadfile=\"p.tavpreload\" playlistfile=\"lists/p.tavplaylist\" "
               "keystonefile=\"" +
                   dir_.file("k.tavkeystone2") +
                   "\" midifile=\"m.midimappings\" "
                   "dmxfile=\"d.dmxmappings\" keyboardfile=\"k.keyboardmappings\"");
  EXPECT_TRUE(loader_.load(show, tav_load_origin::user));
  const std::string one = dir_.file("one/");
  // The keystone comes before the playlist although the show file names them the other way round.
  EXPECT_EQ(loads,
            (std::vector<std::string>{
                ".tvs " + one + "set.tvs", ".tavpreload " + one + "p.tavpreload",
                ".tavkeystone2 " + dir_.file("k.tavkeystone2"), ".tavplaylist " + one + "lists/p.tavplaylist",
                ".midimappings " + one + "m.midimappings", ".dmxmappings " + one + "d.dmxmappings",
                ".keyboardmappings " + one + "k.keyboardmappings"}));
  // A full load gives nine events: the begin with the bare file name, seven steps counted from 1,
  // and the end. Other tests rely on this number.
  EXPECT_EQ(progress.events,
            (std::vector<std::string>{"begin a.tavshowfile 7", "Set 1", "Preload 2", "Keystone 3",
                                      "Playlist 4", "Midi Map 5", "DMX Map 6", "Keyboard Map 7", "end"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(ShowFileLoader, AnOnlySetShowLoadsTheSetAndStillCountsSevenSteps) {
  file("set.tvs");
  EXPECT_TRUE(loader_.load(showfile("a.tavshowfile", "setfile=\"set.tvs\""), tav_load_origin::user));
  EXPECT_EQ(loads, std::vector<std::string>{".tvs " + dir_.file("set.tvs")});
  // One begin, seven steps and one end: the six empty members still count as steps, so the total
  // doesn't depend on what the show holds.
  EXPECT_EQ(progress.events.size(), 9u);
}

TEST_F(ShowFileLoader, AMissingOrBrokenMemberIsReportedAndTheNextOneFollows) {
  file("bad.tavpreload", "BAD");
  file("k.tavkeystone2");
  // The set file was never created and the preload file is refused by its member. These are two
  // kinds of failure with messages of their own, "Could not open" and "Could not load".
  const std::string show = showfile(
      "a.tavshowfile", "setfile=\"gone.tvs\" preloadfile=\"bad.tavpreload\" keystonefile=\"k.tavkeystone2\"");
  EXPECT_FALSE(loader_.load(show, tav_load_origin::user));
  // The keystone comes after both failures and is still loaded, while the result of the whole load
  // is false.
  EXPECT_EQ(loads, std::vector<std::string>{".tavkeystone2 " + dir_.file("k.tavkeystone2")});
  ASSERT_EQ(errors().size(), 2u);
  EXPECT_NE(errors()[0].find("Could not open the Set file " + dir_.file("gone.tvs")), std::string::npos);
  EXPECT_NE(errors()[1].find("Could not load the Preload file"), std::string::npos);
  // The end must come after failures too, or the progress would stay open.
  EXPECT_EQ(progress.events.back(), "end");
}

TEST_F(ShowFileLoader, UnreadableShowFilesAreReportedBeforeAnyProgress) {
  EXPECT_FALSE(loader_.load(file("a.tavshowfile", "not xml <"), tav_load_origin::user));
  EXPECT_FALSE(loader_.load(dir_.file("none.tavshowfile"), tav_load_origin::user));
  // Neither load got as far as the begin, because the file is read first.
  EXPECT_TRUE(progress.events.empty());
  EXPECT_EQ(errors().size(), 2u);
  EXPECT_FALSE(loader_.load(file("b.tavshowfile", "<tav_showfile/>"), tav_load_origin::user));
  // A readable file without members does run through all nine events, but returns false and loads
  // nothing.
  EXPECT_EQ(progress.events.size(), 9u);
  EXPECT_TRUE(loads.empty());
}

// The last three letters decide, case counting, no dot needed.
TEST_F(ShowFileLoader, HandsSetsAndPackedShowsToTheirDocuments) {
  const std::string set = file("a.tvs");
  EXPECT_TRUE(loader_.load(set, tav_load_origin::user));
  EXPECT_EQ(loads, std::vector<std::string>{".tvs " + set});
  loads.clear();

  // The name ends in "tav" without a dot and is still taken for a packed show. Saving asks the
  // recording members for their text, and loading hands seven files back to them.
  ASSERT_TRUE(tav_packedshow::save(dir_.file("mytav"), documents_.packing_order()));
  EXPECT_TRUE(loader_.load(dir_.file("mytav"), tav_load_origin::user));
  EXPECT_EQ(loads.size(), 7u);
  EXPECT_EQ(packed_.current_path(), dir_.file("mytav"));
  loads.clear();

  // The capital letters don't match "tvs", so this path is not handed to the set.
  const std::string upper = file("b.TVS", "<tav_set/>");
  EXPECT_FALSE(loader_.load(upper, tav_load_origin::user));
  EXPECT_TRUE(loads.empty());
  // The events were never cleared in this test, so nine in all also means that the set and the
  // packed show reported no progress.
  EXPECT_EQ(progress.events.size(), 9u);  // read as a show file that names no members
}

TEST_F(ShowFileLoader, ANonZipShowIsRefusedAndKeptAsItWas) {
  // A good show is loaded first so that there is a current path which the refused file could
  // wrongly replace.
  const std::string good = dir_.file("good.tav");
  ASSERT_TRUE(tav_packedshow::save(good, documents_.packing_order()));
  ASSERT_TRUE(loader_.load(good, tav_load_origin::user));
  loads.clear();

  const std::string fake = file("show.tav", "<tav_showfile/>");
  EXPECT_FALSE(loader_.load(fake, tav_load_origin::user));
  EXPECT_EQ(tav_test::read_file(fake), "<tav_showfile/>");
  EXPECT_TRUE(loads.empty());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("is not a packed show file"), std::string::npos);
  // "Save" still goes to the show that loaded, never over the refused file.
  EXPECT_EQ(packed_.current_path(), good);
  // This writes to the good show. The fake file is read once more afterwards to show that the save
  // did not touch it.
  ASSERT_TRUE(packed_.save(true));
  EXPECT_EQ(tav_test::read_file(fake), "<tav_showfile/>");
}

TEST_F(ShowFileLoader, AnEmptyPathMeansTheDefaultShowFile) {
  // With no default configured, an empty path from the user fails and loads nothing.
  EXPECT_FALSE(loader_.load("", tav_load_origin::user));
  EXPECT_TRUE(loads.empty());
  const std::string set = file("default.tvs");
  // The default goes through the same choice by its last letters, so it may be a set and need not
  // be a show file.
  log_.config().set_string("/windows/misc/", "defaultshowfile", set);
  EXPECT_TRUE(loader_.load("", tav_load_origin::user));
  EXPECT_EQ(loads, std::vector<std::string>{".tvs " + set});
}

TEST_F(ShowFileLoader, NetworkPathsStayInTheShowFolderAndNeverFallBackToTheDefault) {
  const std::string outside = file("outside.tvs");
  const std::string inside = file("shows/inside.tvs");
  // The default is set on purpose: if an empty network path fell back to it, the load would show
  // up in the list.
  log_.config().set_string("/windows/misc/", "defaultshowfile", outside);

  EXPECT_FALSE(loader_.load("", tav_load_origin::network));
  EXPECT_FALSE(loader_.load(outside, tav_load_origin::network));
  EXPECT_FALSE(loader_.load("../outside.tvs", tav_load_origin::network));
  EXPECT_TRUE(loads.empty());
  // Three loads were refused but only two errors are logged, so not every refusal is reported as
  // one.
  EXPECT_EQ(errors().size(), 2u);

  EXPECT_TRUE(loader_.load("inside.tvs", tav_load_origin::network));
  EXPECT_TRUE(loader_.load(inside, tav_load_origin::network));
  // The relative name counts from the show folder, so both calls end at the same full path.
  EXPECT_EQ(loads, (std::vector<std::string>{".tvs " + inside, ".tvs " + inside}));
}

TEST_F(ShowFileLoader, AMemberWithoutItsDocumentIsLoggedNotLoaded) {
  // Installing null takes the document out of its slot, while the show file below still names a
  // playlist.
  documents_.install(tav_show_slot::playlist, nullptr);
  file("p.tavplaylist");
  file("s.tvs");
  EXPECT_FALSE(loader_.load(showfile("a.tavshowfile", "playlistfile=\"p.tavplaylist\" setfile=\"s.tvs\""),
                            tav_load_origin::user));
  // The set is loaded all the same, but the result is false. errors() collects only messages of
  // the error level, so the missing document must not be logged as one.
  EXPECT_EQ(loads, std::vector<std::string>{".tvs " + dir_.file("s.tvs")});
  EXPECT_TRUE(errors().empty());
}

}  // namespace
