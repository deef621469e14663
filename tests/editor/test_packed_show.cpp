// The packed show file against the standard ZIP tools: Info-ZIP's unzip
// reads what we write, Python's zipfile writes the archives we read
// (including damaged and hostile ones).
#include <editor/tav_docdir.h>
#include <editor/tav_packedshow.h>
#include <editor/tav_showdocument.h>
#include <editor/tav_showmember.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives back what the command writes to standard output, read in pieces of up to 511 characters.
// The exit status is not passed on, so callers judge by the text or by the file the command should
// have made. If the pipe cannot be opened the result is empty.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// The single quotes keep the shell from splitting or expanding a path. The text must not contain a
// single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A document whose content is one text; a text starting with "BAD" cannot
// be loaded, as a file that does not parse.
class fake_member : public tav_show_member {
public:
  // The list is shared by all the members of a test and stays the caller's. With a null list the
  // loads are counted but their order is not recorded.
  fake_member(std::string name, std::string extension, std::vector<std::string>* load_order)
      : name_(std::move(name)), extension_(std::move(extension)), load_order_(load_order) {
    content = "content of " + name_;
  }
  std::string member_name() const override { return name_; }
  std::string member_extension() const override { return extension_; }
  // A failure asked for by the test returns before the file is opened, so nothing is created.
  // Otherwise the stream is closed before its state is read, because buffered bytes may fail only
  // when they are flushed.
  bool save_member(const std::string& path) override {
    if (fail_save) return false;
    std::ofstream out(path, std::ios::binary);
    out << content;
    out.close();
    return !out.fail();
  }
  // The refusal comes before any change: a member given "BAD ..." keeps its content and its load
  // count, and does not appear in the load order.
  bool load_member(const std::string& path) override {
    const std::string text = tav_test::read_file(path);
    if (text.rfind("BAD", 0) == 0) return false;
    content = text;
    ++loads;
    if (load_order_) load_order_->push_back(name_);
    return true;
  }

  std::string content;
  bool fail_save = false;
  int loads = 0;

private:
  std::string name_;
  std::string extension_;
  std::vector<std::string>* load_order_;
};

// The order here is the packing order the tests expect, and its indices are those of member(): 0
// is the set, 1 the preload, 5 the MIDI mappings. Each extension without its dot also serves as
// the fake's name.
const std::vector<std::pair<tav_show_slot, std::string>> kSlots = {
    {tav_show_slot::set, ".tvs"},
    {tav_show_slot::preload, ".tavpreload"},
    {tav_show_slot::playlist, ".tavplaylist"},
    {tav_show_slot::keystone, ".tavkeystone2"},
    {tav_show_slot::dmx, ".dmxmappings"},
    {tav_show_slot::midi, ".midimappings"},
    {tav_show_slot::keyboard, ".keyboardmappings"},
    {tav_show_slot::timer, ".timermappings"},
    {tav_show_slot::tuio, ".tuiomappings"},
};

class PackedShow : public ::testing::Test {
protected:
  // The temporary folders are declared before the two guards that take their paths, so they exist
  // when TMPDIR and the working folder are switched, and are destroyed after the guards.
  PackedShow() : tmpdir_("TMPDIR", private_tmp_.path()), cwd_(work_.path()) {
    // Installed back to front: the packing order is the places', not the
    // installation's.
    for (auto it = kSlots.rbegin(); it != kSlots.rend(); ++it) {
      auto member = std::make_unique<fake_member>(it->second.substr(1), it->second, &load_order);
      // The documents get a plain pointer, while members_ keeps the ownership. Inserting at the
      // front undoes the reversed loop, so members_ ends up in the order of kSlots.
      documents.install(it->first, member.get());
      members_.insert(members_.begin(), std::move(member));
    }
    // The document folder is set through a static call and so outlives a fixture. It is emptied
    // before and after each test so that no test sees another's folder.
    tav_docdir::set_document_dir("");
  }
  ~PackedShow() override { tav_docdir::set_document_dir(""); }

  fake_member& member(size_t index) { return *members_[index]; }
  std::vector<std::string> errors() { return log_.capture().texts(wxLOG_Error); }
  std::string show_path() const { return shows_.file("show.tav"); }

  // Writes an archive with Python's zipfile: entries in the given order.
  void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                 const std::string& method = "ZIP_DEFLATED") {
    // The archive's path travels as an argument, while names and contents are written into the
    // script as Python literals. The list may hold the same name twice, which a map could not.
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile." + method + ")\n";
    for (const auto& entry : entries)
      script += "z.writestr(" + py_string(entry.first) + "," + py_string(entry.second) + ")\n";
    script += "z.close()\n";
    const std::string script_file = work_.file("make_zip.py");
    tav_test::write_file(script_file, script);
    run("python3 " + quoted(script_file) + " " + quoted(path));
    // Removed because the work folder is also the current folder, where only files left by the
    // code under test should remain.
    std::remove(script_file.c_str());
    ASSERT_TRUE(tav_test::file_exists(path));
  }

  // Only the single quote is escaped: it's becomes 'it\'s'. Backslashes and line breaks pass
  // through unchanged, so the texts given here must do without them.
  static std::string py_string(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("\\'") : std::string(1, c);
    return out + "'";
  }

  tav_log_scope log_;
  tav_test::temp_dir work_;
  tav_test::temp_dir shows_;
  // The system's temporary folder for the code under test, to see that it
  // leaves nothing there.
  tav_test::temp_dir private_tmp_;
  tav_test::scoped_env tmpdir_;
  tav_test::scoped_cwd cwd_;
  tav_show_documents documents;
  std::vector<std::string> load_order;

private:
  std::vector<std::unique_ptr<fake_member>> members_;
};

TEST_F(PackedShow, SavesTheNineEntriesInPackingOrderAndLeavesNothingBehind) {
  // A long run of one letter gives deflate something to shrink.
  member(0).content = std::string(5000, 's');
  ASSERT_TRUE(tav_packedshow::save(show_path(), documents.packing_order()));

  // With -Z1 unzip prints just the names, one per line in archive order, so one string comparison
  // checks the names, their number and their order.
  const std::string listing = run("unzip -Z1 " + quoted(show_path()));
  std::string expected;
  for (const auto& slot : kSlots) expected += "tav_saved" + slot.second + "\n";
  EXPECT_EQ(listing, expected);
  // The -t option unpacks each entry in memory and compares its checksum.
  EXPECT_NE(run("unzip -t " + quoted(show_path())).find("No errors detected"), std::string::npos);
  EXPECT_EQ(run("unzip -p " + quoted(show_path()) + " tav_saved.tavkeystone2"), "content of tavkeystone2");
  // Deflated, as a standard ZIP writer does.
  const std::string details = run("unzip -v " + quoted(show_path()));
  EXPECT_NE(details.find("Defl"), std::string::npos) << details;

  // Three folders are watched: the show's own, the current one and the temporary one. Only the
  // finished show may remain.
  EXPECT_EQ(tav_test::folder_entries(shows_.path()), std::vector<std::string>{"show.tav"});
  EXPECT_TRUE(tav_test::folder_entries(work_.path()).empty());
  EXPECT_TRUE(tav_test::folder_entries(private_tmp_.path()).empty());
  // A successful save makes the show's folder the document folder.
  EXPECT_EQ(tav_docdir::document_dir(), shows_.path());
  EXPECT_TRUE(errors().empty());
}

TEST_F(PackedShow, LeavesOutEmptyPlaces) {
  // A null document empties its place, so seven of the nine entries remain and keep their relative
  // order.
  documents.install(tav_show_slot::playlist, nullptr);
  documents.install(tav_show_slot::tuio, nullptr);
  ASSERT_TRUE(tav_packedshow::save(show_path(), documents.packing_order()));
  EXPECT_EQ(run("unzip -Z1 " + quoted(show_path())),
            "tav_saved.tvs\ntav_saved.tavpreload\ntav_saved.tavkeystone2\ntav_saved.dmxmappings\n"
            "tav_saved.midimappings\ntav_saved.keyboardmappings\ntav_saved.timermappings\n");
}

TEST_F(PackedShow, RoundTripRestoresEveryDocumentInOrder) {
  ASSERT_TRUE(tav_packedshow::save(show_path(), documents.packing_order()));
  // Both the contents and the document folder are moved away from what was saved, so a load that
  // did nothing would fail the checks below.
  for (size_t i = 0; i < kSlots.size(); ++i) member(i).content = "changed";
  tav_docdir::set_document_dir("/elsewhere");

  ASSERT_TRUE(tav_packedshow::load(show_path(), documents.packing_order()));
  for (size_t i = 0; i < kSlots.size(); ++i)
    EXPECT_EQ(member(i).content, "content of " + kSlots[i].second.substr(1));
  std::vector<std::string> expected;
  for (const auto& slot : kSlots) expected.push_back(slot.second.substr(1));
  EXPECT_EQ(load_order, expected);
  EXPECT_EQ(tav_docdir::document_dir(), shows_.path());
  EXPECT_TRUE(tav_test::folder_entries(private_tmp_.path()).empty());
}

TEST_F(PackedShow, ASetOnlyArchiveLeavesTheOtherDocumentsAlone) {
  write_zip(show_path(), {{"tav_saved.tvs", "the new set"}});
  ASSERT_TRUE(tav_packedshow::load(show_path(), documents.packing_order()));
  EXPECT_EQ(member(0).content, "the new set");
  // The load count is checked because the content alone could not tell an untouched document from
  // one loaded again with the same text.
  for (size_t i = 1; i < kSlots.size(); ++i) EXPECT_EQ(member(i).loads, 0) << kSlots[i].second;
  EXPECT_EQ(member(1).content, "content of tavpreload");
}

TEST_F(PackedShow, ReadsMembersByNameWhateverTheirOrderAndTakesTheFirstOfTwins) {
  write_zip(show_path(), {{"tav_saved.tavpreload", "preload one"},
                          {"tav_saved.tvs", "the set"},
                          {"tav_saved.tavpreload", "preload two"}});
  ASSERT_TRUE(tav_packedshow::load(show_path(), documents.packing_order()));
  // The archive holds preload, set, preload, yet the set loads first and the preload once: the
  // documents' order decides, not the archive's.
  EXPECT_EQ(load_order, (std::vector<std::string>{"tvs", "tavpreload"}));
  EXPECT_EQ(member(1).content, "preload one");
}

TEST_F(PackedShow, ABadMemberReportsAndStops) {
  write_zip(show_path(), {{"tav_saved.tvs", "the set"},
                          {"tav_saved.tavpreload", "BAD preload"},
                          {"tav_saved.tavplaylist", "the playlist"}});
  EXPECT_FALSE(tav_packedshow::load(show_path(), documents.packing_order()));
  // The set was loaded before the bad preload was reached and keeps its new content, so a load
  // that stops half-way does not undo the earlier documents. The playlist after it is never
  // loaded.
  EXPECT_EQ(member(0).content, "the set");
  EXPECT_EQ(member(1).content, "content of tavpreload");
  EXPECT_EQ(member(2).loads, 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"Could not load file, please restart"});
  EXPECT_TRUE(tav_test::folder_entries(private_tmp_.path()).empty());
}

// Files that are no packed show, or a damaged one: refused with a report,
// no document touched, the file itself and the document folder unchanged.
TEST_F(PackedShow, RefusesWhatIsNoIntactPackedShowAndKeepsEverything) {
  const std::string good = shows_.file("good.tav");
  // Stored without compression, the set's 20000 letters lie in the file as they are. Half of the
  // file therefore ends inside them, which cuts off the directory that a ZIP keeps at its end.
  write_zip(good, {{"tav_saved.tvs", std::string(20000, 's')}, {"tav_saved.tavpreload", "preload"}},
            "ZIP_STORED");
  const std::string good_bytes = tav_test::read_file(good);
  // The first "ssss" is the start of the set's data, since no header or name before it has four in
  // a row. A thousand bytes further on is still well inside the run, so lengths and headers stay
  // intact.
  std::string bad_crc = good_bytes;
  // One byte of the set's stored data changed: only the checksum tells.
  bad_crc[good_bytes.find("ssss") + 1000] = 't';

  struct refusal {
    const char* name;
    std::string bytes;
    const char* report;
  };
  const refusal cases[] = {
      {"text.tav", "<tav_set/>\n", "is not a packed show file"},
      {"empty.tav", "", "is not a packed show file"},
      {"truncated.tav", good_bytes.substr(0, good_bytes.size() / 2), "is damaged"},
      {"badcrc.tav", bad_crc, "is damaged"},
  };
  for (const refusal& item : cases) {
    SCOPED_TRACE(item.name);
    // Cleared for each case, because exactly one error is expected from each load.
    log_.capture().clear();
    tav_docdir::set_document_dir("/before");
    const std::string path = shows_.file(item.name);
    tav_test::write_file(path, item.bytes);
    EXPECT_FALSE(tav_packedshow::load(path, documents.packing_order()));
    EXPECT_TRUE(load_order.empty());
    EXPECT_EQ(tav_test::read_file(path), item.bytes);
    EXPECT_EQ(tav_docdir::document_dir(), "/before");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(item.report), std::string::npos) << errors()[0];
  }
  const std::string foreign = shows_.file("foreign.tav");
  // An intact archive without a single expected entry gets the same report as a file that is no
  // ZIP at all.
  write_zip(foreign, {{"readme.txt", "just a zip"}});
  log_.capture().clear();
  EXPECT_FALSE(tav_packedshow::load(foreign, documents.packing_order()));
  EXPECT_TRUE(load_order.empty());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("is not a packed show file"), std::string::npos);

  log_.capture().clear();
  EXPECT_FALSE(tav_packedshow::load(shows_.file("missing.tav"), documents.packing_order()));
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_TRUE(tav_test::folder_entries(private_tmp_.path()).empty());
}

TEST_F(PackedShow, EntryNamesAreNeverUsedAsPaths) {
  // The nested entry ends in the right file name but holds "BAD" text. Matching by the last part
  // of the name would make the load fail, so its success shows that the whole name is compared.
  write_zip(show_path(), {{"../../escaped.txt", "outside"},
                          {"/tmp/absolute.txt", "outside"},
                          {"sub/tav_saved.tvs", "BAD nested"},
                          {"tav_saved.tvs", "the set"}});
  ASSERT_TRUE(tav_packedshow::load(show_path(), documents.packing_order()));
  EXPECT_EQ(member(0).content, "the set");
  EXPECT_FALSE(fs::exists(fs::path(private_tmp_.path()).parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(fs::path(shows_.path()).parent_path() / "escaped.txt"));
  EXPECT_TRUE(tav_test::folder_entries(private_tmp_.path()).empty());
}

TEST_F(PackedShow, AFailedSaveKeepsThePreviousShow) {
  ASSERT_TRUE(tav_packedshow::save(show_path(), documents.packing_order()));
  const std::string before = tav_test::read_file(show_path());

  // The failing sixth member comes after a changed fifth one, so an archive written straight over
  // the old show would already differ from it.
  member(4).content = "changed";
  member(5).fail_save = true;
  EXPECT_FALSE(tav_packedshow::save(show_path(), documents.packing_order()));
  EXPECT_EQ(tav_test::read_file(show_path()), before);
  EXPECT_EQ(tav_test::folder_entries(shows_.path()), std::vector<std::string>{"show.tav"});
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("midimappings"), std::string::npos);

  log_.capture().clear();
  member(5).fail_save = false;
  // The member can be saved again here, so the missing target folder is the only cause of the
  // failure.
  EXPECT_FALSE(tav_packedshow::save(shows_.file("no/such/folder/show.tav"), documents.packing_order()));
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_TRUE(tav_test::folder_entries(private_tmp_.path()).empty());
}

TEST_F(PackedShow, ADiskFullWhileWritingKeepsThePreviousShow) {
  ASSERT_TRUE(tav_packedshow::save(show_path(), documents.packing_order()));
  const std::string before = tav_test::read_file(show_path());
  // Incompressible, so that the archive outgrows the limit while each
  // member stays below it.
  std::string noise(90000, '\0');
  // A fixed start value gives the same bytes on every run. The unsigned state wraps without error,
  // and its top byte is taken because the low bits of such a generator repeat after short cycles.
  unsigned state = 12345;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  member(0).content = noise;
  member(1).content = noise;
  {
    // Each noisy member has 90000 bytes and fits under the limit, but the two together need about
    // 180000 in the archive. The block ends the limit before the results are checked.
    tav_test::scoped_file_size_limit limit(100000);
    EXPECT_FALSE(tav_packedshow::save(show_path(), documents.packing_order()));
  }
  EXPECT_EQ(tav_test::read_file(show_path()), before);
  EXPECT_EQ(tav_test::folder_entries(shows_.path()), std::vector<std::string>{"show.tav"});
}

TEST_F(PackedShow, TheDocumentNamesTheShowOnlyAfterSuccess) {
  tav_showdocument show(&documents);
  EXPECT_EQ(show.key(), "packed_showfile");
  EXPECT_EQ(show.wildcard(), "*.tav");
  std::vector<std::string> names;
  show.on_document_name = [&](const std::string& path) { names.push_back(path); };
  std::string path = shows_.file("named");
  // The path is passed by reference and comes back completed: "named" becomes "named.tav", which
  // the load below then uses.
  ASSERT_TRUE(show.save_to_path(path));
  EXPECT_EQ(path, shows_.file("named.tav"));
  const std::string text = shows_.file("text.tav");
  tav_test::write_file(text, "not a zip");
  EXPECT_FALSE(show.load_file(text));
  EXPECT_TRUE(show.load_file(path));
  // One name comes from the save and one from the last load. The refused text file in between adds
  // none.
  EXPECT_EQ(names, (std::vector<std::string>{path, path}));
}

}  // namespace
