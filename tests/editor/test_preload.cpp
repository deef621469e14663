// The preload file (round trip, what a load skips, replaces and refuses,
// the one-per-frame work-off, old versions), the media import into places,
// and the default file kept in the user data folder.
#include <app/tav_dialog_seam.h>
#include <compositing/tav_layer.h>
#include <editor/tav_preloadloadprogress.h>
#include <editor/tav_strict_int.h>
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_slider.h>
#include <wx/filedlg.h>

#include "preload_fixture.h"

namespace {

class PreloadFile : public ::testing::Test {
protected:
  preload_env env;

  // Place i (0-based) holding media; its choosers and comment set.
  tav_preloadclip& fill(tav_preloadbank& bank, int i, const std::string& name, int track, int layer,
                        const std::string& comment = "") {
    // The media is opened directly in the clip, so the place is filled at once and does not wait
    // in the pending list. An empty comment is not set at all, which leaves the clip as it would
    // be without one.
    tav_preloadclip& clip = *bank.preload_clip(i);
    clip.open_media(env.media_file(name), false);
    clip.track_choice->select(track);
    clip.layer_choice->select(layer);
    if (!comment.empty()) clip.set_comment(comment);
    return clip;
  }
  // Each call overwrites the same file, so a text has to be loaded before the next one is written.
  std::string file(const std::string& text) {
    const std::string path = env.folder.file("bank.tavpreload");
    tav_test::write_file(path, text);
    return path;
  }
  static std::string media_name(tav_preloadbank& bank, int i) {
    return bank.preload_clip(i)->media_file_name();
  }
};

TEST_F(PreloadFile, FilledPlacesComeBackOnePerAppliedEntryInPlaceOrder) {
  tav_preloadbank& a = env.bank(2, 3);
  // Two of the six places are filled with a gap between them, so the file has to carry the place
  // numbers and cannot rely on the order of the entries.
  tav_preloadclip& first = fill(a, 0, "first", 2, 3, "Opening");
  fill(a, 4, "fifth", 0, 0);
  first.layer_settings->opacity_slider->set_value(0.25f);
  first.layer_settings->translation_x_slider->set_value(0.75f);
  first.speed_slider->set_value(0.7f);
  const std::string path = env.folder.file("saved.tavpreload");
  ASSERT_TRUE(a.save_file(path));

  // The file is read back with TinyXML alone, so that a mistake shared by the bank's writer and
  // reader would still show.
  TiXmlDocument written;
  ASSERT_TRUE(written.LoadFile(path.c_str()));
  TiXmlElement* root = written.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Value(), "tavoscope_preload_file");
  EXPECT_STREQ(root->Attribute("version"), "2610");
  std::vector<std::string> places;
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    EXPECT_STREQ(e->Value(), "clipdescription");
    places.push_back(e->Attribute("place"));
    ASSERT_NE(e->FirstChildElement("Clip"), nullptr);
    EXPECT_STREQ(e->FirstChildElement()->Value(), "Clip");
    ASSERT_NE(e->FirstChildElement("Layer"), nullptr);
  }
  // Places are written counting from 0, although number() counts them from 1.
  EXPECT_EQ(places, (std::vector<std::string>{"0", "4"}));
  EXPECT_EQ(root->FirstChildElement()->Attribute("comment"), std::string("Opening"));
  // Without a comment the attribute is left out, not written empty.
  EXPECT_EQ(root->FirstChildElement()->NextSiblingElement()->Attribute("comment"), nullptr);

  tav_preloadbank& b = env.bank(2, 3);
  ASSERT_TRUE(b.load_file(path));
  EXPECT_EQ(b.current_file(), path);
  EXPECT_EQ(b.file_version, 2610);
  // Nothing is placed while reading: one entry per drawn frame.
  EXPECT_FALSE(b.preload_clip(0)->holds_media());
  // Each call applies one entry and returns true; once the list is empty it returns false. The
  // lower place goes first, so the fifth is still empty after the first call.
  ASSERT_TRUE(b.apply_next_pending_load());
  EXPECT_EQ(media_name(b, 0), "first.fake");
  EXPECT_FALSE(b.preload_clip(4)->holds_media());
  ASSERT_TRUE(b.apply_next_pending_load());
  EXPECT_EQ(media_name(b, 4), "fifth.fake");
  EXPECT_FALSE(b.apply_next_pending_load());

  tav_preloadclip& back = *b.preload_clip(0);
  EXPECT_EQ(back.track_choice->get_selection(), 2);
  EXPECT_EQ(back.layer_choice->get_selection(), 3);
  EXPECT_EQ(back.comment(), "Opening");
  EXPECT_EQ(back.name_button->get_text(), "Opening");
  EXPECT_FLOAT_EQ(back.layer_settings->opacity_slider->get_value(), 0.25f);
  EXPECT_FLOAT_EQ(back.layer_settings->translation_x_slider->get_value(), 0.75f);
  EXPECT_FLOAT_EQ(back.speed_slider->value, 0.7f);
  // Loading must also leave the clip attached to its layer settings, not only restore the slider
  // values.
  EXPECT_TRUE(back.layer_settings->has_clip(tav_wptr<tav_widget>(&back)));
  // Without a comment the name shows the media's file name.
  EXPECT_EQ(b.preload_clip(4)->comment(), "");
  EXPECT_EQ(b.preload_clip(4)->name_button->get_text(), "fifth.fake");
  for (int i : {1, 2, 3, 5}) EXPECT_FALSE(b.preload_clip(i)->holds_media()) << i;
}

TEST_F(PreloadFile, ClipAndLayerAreReadInEitherOrderAndEachMayBeMissing) {
  tav_preloadbank& a = env.bank(1, 3);
  tav_preloadclip& source = fill(a, 0, "movie", 1, 2);
  source.layer_settings->opacity_slider->set_value(0.4f);
  TiXmlElement description("clipdescription");
  source.write_description(&description);
  // Copies of the two elements, with all they contain, so that each can be printed alone and in
  // either order. They live until the end of the test, which keeps the pointers in the cases
  // valid.
  TiXmlElement clip = *description.FirstChildElement("Clip");
  TiXmlElement layer = *description.FirstChildElement("Layer");

  struct order_case {
    const char* name;
    std::vector<TiXmlElement*> children;
    bool media;
    float opacity;
  };
  // Without a Layer element the opacity is the default 1.0 and not the 0.4 set on the source.
  // Without a Clip element the place stays empty but still takes its layer settings.
  const order_case cases[] = {
      {"clip then layer", {&clip, &layer}, true, 0.4f},
      {"layer then clip", {&layer, &clip}, true, 0.4f},
      {"clip only", {&clip}, true, 1.0f},
      {"layer only", {&layer}, false, 0.4f},
  };
  for (const order_case& c : cases) {
    // The track and layer choices are attributes of the description itself, so they are expected
    // in all four cases, whichever child is missing.
    std::string text =
        "<tavoscope_preload_file version=\"2610\"><clipdescription place=\"1\" "
        "track_placement_index=\"1\" layer_placement_index=\"2\">";
    for (TiXmlElement* child : c.children) {
      TiXmlPrinter printer;
      child->Accept(&printer);
      text += printer.Str();
    }
    text += "</clipdescription></tavoscope_preload_file>";
    // A new bank for each case, so that no setting of the case before can pass for a loaded one.
    tav_preloadbank& b = env.bank(1, 3);
    ASSERT_TRUE(b.load_file(file(text))) << c.name;
    // An entry without media counts as applied too.
    EXPECT_EQ(preload_env::work_off(b), 1) << c.name;
    tav_preloadclip& loaded = *b.preload_clip(1);
    EXPECT_EQ(loaded.holds_media(), c.media) << c.name;
    EXPECT_FLOAT_EQ(loaded.layer_settings->opacity_slider->get_value(), c.opacity) << c.name;
    EXPECT_EQ(loaded.track_choice->get_selection(), 1) << c.name;
    EXPECT_EQ(loaded.layer_choice->get_selection(), 2) << c.name;
    EXPECT_TRUE(loaded.layer_settings->has_clip(tav_wptr<tav_widget>(&loaded))) << c.name;
  }
}

TEST_F(PreloadFile, PlacesOutsideTheBankAreSkippedAndALaterDuplicateReplaces) {
  tav_preloadbank& b = env.bank(2, 3);
  const std::string a = env.media_file("a"), c = env.media_file("c"), d = env.media_file("d");
  auto entry = [](const std::string& place, const std::string& media, const std::string& comment) {
    return "<clipdescription place=\"" + place + "\" comment=\"" + comment + "\"><Clip movie=\"" + media +
           "\"/></clipdescription>";
  };
  // The bank has 2 x 3 places, so 0 to 5 are valid. That rules out -1, 6 and 99; "abc", "5x" and
  // the empty text are no whole numbers, and the last entry has no place at all.
  const std::string path =
      file("<tavoscope_preload_file version=\"2610\">" + entry("-1", a, "negative") + entry("0", a, "first") +
           entry("3", c, "early") + entry("6", d, "beyond") + entry("99", d, "far") + entry("3", d, "late") +
           entry("abc", d, "junk") + entry("5x", d, "junk2") + entry("", d, "empty") +
           "<clipdescription comment=\"none\"/></tavoscope_preload_file>");
  ASSERT_TRUE(b.load_file(path));
  std::vector<int> pending;
  for (const auto& item : b.pending()) pending.push_back(item.first);
  // The later entry for place 3 takes over while both are still waiting, so two entries are left
  // to apply and "early" is never placed.
  EXPECT_EQ(pending, (std::vector<int>{0, 3}));
  EXPECT_EQ(preload_env::work_off(b), 2);
  // A junk "place" never lands on the first place.
  EXPECT_EQ(b.preload_clip(0)->comment(), "first");
  EXPECT_EQ(b.preload_clip(3)->comment(), "late");
  EXPECT_EQ(media_name(b, 3), "d.fake");
  EXPECT_TRUE(env.log.contains("\"abc\"")) << "the damaged places are named";
  EXPECT_TRUE(env.log.contains("\"5x\""));
  // An entry without the attribute is reported in this form, since there is no text to quote.
  EXPECT_TRUE(env.log.contains("(none)"));
}

TEST_F(PreloadFile, AFileThatCannotBeReadOrIsNoPreloadFileIsRefusedAndEveryPlaceKept) {
  struct refused_case {
    const char* name;
    const char* text;  // null: no file at all
    const char* reason;
  };
  const refused_case cases[] = {
      {"missing", nullptr, "cannot be read"},
      {"not XML", "this is <not xml", "is no XML file"},
      {"empty", "", "is no XML file"},
      {"foreign root",
       "<TavoscopeSet_V2_0 version=\"2610\"><clipdescription place=\"0\"/></TavoscopeSet_V2_0>",
       "is no preload file"},
      {"damaged version", "<tavoscope_preload_file version=\"26x\"/>", "damaged version"},
  };
  for (const refused_case& c : cases) {
    tav_preloadbank& b = env.bank(1, 3);
    // The bank is filled, saved and loaded again, so that it has a current file as well as a
    // filled place. A refused load must leave both as they are.
    fill(b, 1, "kept", 1, 1, "Kept");
    const std::string good = env.folder.file("good.tavpreload");
    ASSERT_TRUE(b.save_file(good));
    ASSERT_TRUE(b.load_file(good));
    ASSERT_EQ(preload_env::work_off(b), 1);
    b.file_version = 2610;
    const std::string path = env.folder.file(std::string("refused-") + c.name + ".tavpreload");
    // The case with a null text writes nothing, so its path names a file that does not exist.
    if (c.text) tav_test::write_file(path, c.text);
    // Only the messages of the refused load may count. Two are expected: the particular reason and
    // the general one that the preload could not be loaded.
    env.log.lines.clear();
    EXPECT_FALSE(b.load_file(path)) << c.name;
    EXPECT_TRUE(env.log.contains(c.reason)) << c.name;
    EXPECT_TRUE(env.log.contains("Could not load preload")) << c.name;
    EXPECT_EQ(media_name(b, 1), "kept.fake") << c.name;
    EXPECT_EQ(b.preload_clip(1)->comment(), "Kept") << c.name;
    // A refused file must not leave entries behind that later frames would apply over the kept
    // places.
    EXPECT_TRUE(b.pending().empty()) << c.name;
    EXPECT_EQ(b.current_file(), good) << c.name;
    EXPECT_EQ(b.file_version, 2610) << c.name;
  }
}

TEST_F(PreloadFile, LayersOfFilesOlderThan2600AreConvertedWithAWarning) {
  struct version_case {
    const char* version;  // null: no version attribute
    bool warned;
  };
  // 2599 and 2600 lie on either side of the limit: the first is still converted, the second no
  // longer.
  const version_case cases[] = {{"2599", true}, {"2500", true}, {"2600", false}, {"2610", false}};
  tav_preloadbank& a = env.bank(1, 3);
  tav_preloadclip& source = fill(a, 0, "old", 0, 0);
  source.layer_settings->translation_x_slider->set_value_in_range(0.5, true);
  TiXmlElement description("clipdescription");
  description.SetAttribute("place", 0);
  source.write_description(&description);
  TiXmlPrinter printer;
  // The description is printed once and used for every version, so only the version attribute
  // differs between the cases.
  description.Accept(&printer);
  for (const version_case& c : cases) {
    tav_preloadbank& b = env.bank(1, 3);
    const std::string version = c.version ? std::string(" version=\"") + c.version + "\"" : "";
    ASSERT_TRUE(b.load_file(
        file("<tavoscope_preload_file" + version + ">" + printer.Str() + "</tavoscope_preload_file>")));
    // Cleared after the file is read, because the layers are converted, and the warning given,
    // only when the waiting entries are applied.
    env.log.lines.clear();
    preload_env::work_off(b);
    EXPECT_EQ(env.log.contains("V001 Version Warning"), c.warned) << c.version;
    // The stored 0.5 comes back as 0.8 from versions 2599 and 2500, and stays 0.5 from 2600 and
    // 2610.
    const float tx = b.preload_clip(0)->layer_settings->translation_x();
    // 640 pixels were drawn into a padded 1024: old translations grow by 1024 / 640.
    EXPECT_NEAR(tx, c.warned ? 0.5f * 1024.0f / 640.0f : 0.5f, 1e-4) << c.version;
  }
  // The conversion is the preload file's alone: other layer loads afterwards are left as they are.
  EXPECT_FALSE(static_cast<bool>(compositing_host().loading_document_version));
}

TEST_F(PreloadFile, AnotherLoadDropsWhatTheFormerLoadHadNotYetApplied) {
  tav_preloadbank& a = env.bank(1, 3);
  fill(a, 0, "x", 0, 0);
  fill(a, 2, "z", 0, 0);
  const std::string two = env.folder.file("two.tavpreload");
  ASSERT_TRUE(a.save_file(two));
  tav_preloadbank& b = env.bank(1, 3);
  fill(b, 1, "y", 0, 0);
  const std::string one = env.folder.file("one.tavpreload");
  ASSERT_TRUE(b.save_file(one));
  // The first file queues places 0 and 2. The second is loaded before either is applied, so only
  // its own entry for place 1 is left and one entry is worked off instead of three.
  ASSERT_TRUE(b.load_file(two));
  ASSERT_TRUE(b.load_file(one));
  EXPECT_EQ(preload_env::work_off(b), 1);
  EXPECT_FALSE(b.preload_clip(0)->holds_media());
  EXPECT_EQ(media_name(b, 1), "y.fake");
  EXPECT_FALSE(b.preload_clip(2)->holds_media());
}

TEST_F(PreloadFile, EmptyBankWritesAnEmptyRootAndPlacesCountRowsTimesColumns) {
  tav_preloadbank& b = env.bank(5, 3);
  EXPECT_EQ(b.place_count(), 15u);
  for (size_t i = 0; i < b.place_count(); ++i) {
    // Indices start at 0 and the numbers of the places at 1, so the 15 places are numbered 1 to
    // 15.
    EXPECT_EQ(b.place(i)->number(), static_cast<int>(i) + 1);
    EXPECT_FLOAT_EQ(b.place(i)->place_width(), b.preload_clip(i)->width());
    EXPECT_FLOAT_EQ(b.place(i)->gap_x(), 0.1f * b.place(i)->place_width());
  }
  const std::string path = env.folder.file("empty.tavpreload");
  ASSERT_TRUE(b.save_file(path));
  TiXmlDocument written;
  ASSERT_TRUE(written.LoadFile(path.c_str()));
  EXPECT_STREQ(written.RootElement()->Attribute("version"), "2610");
  EXPECT_EQ(written.RootElement()->FirstChildElement(), nullptr);
  // A bank of no rows is valid and simply has no places.
  EXPECT_EQ(env.bank(0, 3).place_count(), 0u);
  // A file that cannot be written fails without changing anything.
  env.log.lines.clear();
  EXPECT_FALSE(b.save_file(env.folder.file("no-such-folder/x.tavpreload")));
  // The failure is kept in a flag and the return value. The bank logs nothing itself, so the user
  // does not get two reports.
  EXPECT_TRUE(b.last_save_failed);
  EXPECT_TRUE(env.log.lines.empty()) << "the caller reports it";
}

TEST_F(PreloadFile, ClearingEmptiesEveryPlaceAndResetsItsSettings) {
  tav_preloadbank& b = env.bank(1, 3);
  // The reference is used again after the clearing: the clip itself stays in its place, and only
  // its media, comment and settings are reset.
  tav_preloadclip& clip = fill(b, 2, "m", 1, 4, "Title");
  clip.layer_settings->opacity_slider->set_value(0.3f);
  b.clear_all_places();
  EXPECT_FALSE(clip.holds_media());
  EXPECT_EQ(clip.comment(), "");
  EXPECT_EQ(clip.track_choice->get_selection(), 0);
  EXPECT_EQ(clip.layer_choice->get_selection(), 0);
  EXPECT_FLOAT_EQ(clip.layer_settings->opacity_slider->get_value(), 1.0f);
}

class DefaultPreload : public PreloadFile {
protected:
  tav_test::temp_dir data;
  // Points the user data folder to a temporary one, so the tests never touch a real default file.
  // It is declared after the folder whose path it takes. The environment in the base class is
  // built before both, so the default path has to be looked up when it is asked for.
  tav_test::scoped_env xdg{"XDG_DATA_HOME", data.path()};
};

TEST_F(DefaultPreload, TheShutdownSavesOnlyIntoTheDefaultFileItWasLoadedFrom) {
  const std::string path = tav_preloadbank::default_preload_path();
  EXPECT_EQ(path, data.path() + "/tavoscope/preload/default.tavpreload");
  tav_preloadbank& fresh = env.bank(1, 3);
  // With no default file the load fails, and the shutdown must not create one. The folder for it
  // exists afterwards all the same, which lets the save below succeed.
  EXPECT_FALSE(fresh.load_default_file());
  fresh.shutdown();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_directory(data.path() + "/tavoscope/preload"));

  tav_preloadbank& a = env.bank(1, 3);
  fill(a, 1, "kept", 0, 0);
  ASSERT_TRUE(a.save_file(path));
  tav_preloadbank& b = env.bank(1, 3);
  ASSERT_TRUE(b.load_default_file());
  preload_env::work_off(b);
  // Added after the load and saved by nothing but the shutdown, so finding it in the next bank
  // proves that the shutdown wrote the default file.
  fill(b, 2, "added", 0, 0);
  b.shutdown();
  // The shutdown also takes the places down, so the bank cannot be used further and a new one
  // reads the file.
  EXPECT_EQ(b.place_count(), 0u);
  tav_preloadbank& c = env.bank(1, 3);
  ASSERT_TRUE(c.load_default_file());
  preload_env::work_off(c);
  EXPECT_EQ(media_name(c, 1), "kept.fake");
  EXPECT_EQ(media_name(c, 2), "added.fake");

  // Another file loaded: the shutdown leaves the default file alone.
  const std::string other = env.folder.file("other.tavpreload");
  ASSERT_TRUE(a.save_file(other));
  // Loading another file makes that one current, so the clip added next must not reach the default
  // file.
  ASSERT_TRUE(c.load_file(other));
  preload_env::work_off(c);
  fill(c, 0, "not saved", 0, 0);
  c.shutdown();
  tav_preloadbank& d = env.bank(1, 3);
  ASSERT_TRUE(d.load_default_file());
  preload_env::work_off(d);
  // The default file still has the state written by the second bank: place 0 empty, places 1 and 2
  // filled.
  EXPECT_FALSE(d.preload_clip(0)->holds_media());
  EXPECT_EQ(media_name(d, 2), "added.fake");
}

TEST(StrictInt, OnlyAWholeNumberIsRead) {
  struct int_case {
    const char* text;
    bool read;
    int value;
  };
  // Spaces around the number and a sign are accepted, but the rest of the text must be digits and
  // the value must fit: 99999999999 is beyond a 32-bit int.
  const int_case cases[] = {
      {"0", true, 0}, {" 12 ", true, 12}, {"-3", true, -3},  {"abc", false, 0},         {"5x", false, 0},
      {"", false, 0}, {"  ", false, 0},   {"1.5", false, 0}, {"99999999999", false, 0}, {"+7", true, 7}};
  for (const int_case& c : cases) {
    int value = 0;
    EXPECT_EQ(read_whole_int(c.text, &value), c.read) << c.text;
    // The value is compared only after a successful read. For a refused text the result alone
    // counts.
    if (c.read) EXPECT_EQ(value, c.value) << c.text;
  }
  int untouched = 5;
  EXPECT_FALSE(read_whole_int(nullptr, &untouched));
  // A null text, as a missing attribute gives, is refused and leaves the caller's value as it was.
  EXPECT_EQ(untouched, 5);
}

TEST(LoadProgressLines, GaugesTruncateAndLinesAreFortyCharacters) {
  EXPECT_EQ(tav_preloadloadprogress::gauge_value(0.5), 50);
  // 0.999 is 99.9 percent and shows as 99, so the gauge reaches 100 only when all is done.
  EXPECT_EQ(tav_preloadloadprogress::gauge_value(0.999), 99);
  EXPECT_EQ(tav_preloadloadprogress::gauge_value(1.0), 100);
  EXPECT_EQ(tav_preloadloadprogress::gauge_value(0.0), 0);
  EXPECT_EQ(tav_preloadloadprogress::line_text(wxString('a', 45)), wxString('a', 40));
  // Short lines are filled up with spaces: 3 letters and 37 spaces make 40. Longer ones are cut,
  // so 45 letters become 40.
  EXPECT_EQ(tav_preloadloadprogress::line_text("abc"), "abc" + wxString(' ', 37));
  // Without a dialog the reports do nothing.
  preload_progress_set_total(0.5);
  preload_progress_set_item_text("x");
  EXPECT_EQ(tav_preloadloadprogress::current(), nullptr);
}

}  // namespace

namespace {

class PreloadImport : public ::testing::Test {
protected:
  void SetUp() override { set_dialog_seam(&dialogs); }
  // The scripted dialogs are a member of the fixture, so the pointer to them is withdrawn before
  // they are destroyed.
  void TearDown() override { set_dialog_seam(nullptr); }
  // Queues the answer to a file dialog. Answers are used in the order they are pushed, so this
  // call has to come before the one that answers the place number.
  void choose(const std::vector<std::string>& paths) {
    t_dialog_answer chosen;
    chosen.result = wxID_OK;
    chosen.paths = paths;
    chosen.text = paths.empty() ? "" : paths.front();
    dialogs.push(chosen);
  }
  preload_env env;
  tav_scripted_dialogs dialogs;
};

TEST_F(PreloadImport, FilesQueueFromTheChosenPlaceAndWhatDoesNotFitIsCounted) {
  tav_preloadbank& bank = env.bank(5, 3);
  std::vector<std::string> files;
  for (const char* name : {"a", "b", "c", "d"}) files.push_back(env.media_file(name));
  choose(files);
  // The user counts places from 1, so 14 means index 13. In a bank of 15 only indices 13 and 14
  // are left for the four files: a and b are queued, c and d are the 2 reported as missing.
  dialogs.push(wxID_OK, "14");
  // The warning is a message box, which answers with wxOK, whereas the dialogs before it answer
  // with wxID_OK.
  dialogs.push(wxOK);
  bank.open_media_files();
  ASSERT_EQ(dialogs.asked().size(), 3u);
  EXPECT_EQ(dialogs.asked()[0].kind, tav_dialog_kind::file_open);
  EXPECT_NE(dialogs.asked()[0].style & wxFD_MULTIPLE, 0);
  EXPECT_EQ(dialogs.asked()[2].title, "Warning");
  EXPECT_NE(dialogs.asked()[2].message.find("some clips may be missing (2)"), std::string::npos)
      << dialogs.asked()[2].message;
  std::vector<int> pending;
  for (const auto& item : bank.pending()) pending.push_back(item.first);
  EXPECT_EQ(pending, (std::vector<int>{13, 14}));
  EXPECT_EQ(preload_env::work_off(bank), 2);
  EXPECT_EQ(bank.preload_clip(13)->media_file_name(), "a.fake");
  EXPECT_EQ(bank.preload_clip(14)->media_file_name(), "b.fake");
}

TEST_F(PreloadImport, CancellingEitherQuestionOrAStartOutsideTheBankQueuesNothing) {
  tav_preloadbank& bank = env.bank(1, 3);
  const std::vector<std::string> files = {env.media_file("a")};
  // Only one answer is scripted here: after a cancelled file dialog the question for the place
  // must not come up.
  dialogs.push(wxID_CANCEL);
  bank.open_media_files();
  // The valid numbers are 1 to 3, so "0" and "4" lie just outside on either side, and the other
  // two answers are no numbers.
  for (const char* answer : {"0", "4", "two", ""}) {
    choose(files);
    dialogs.push(wxID_OK, answer);
    bank.open_media_files();
  }
  choose(files);
  // The text is a valid place, but the dialog was cancelled: the result decides, not the text.
  dialogs.push(wxID_CANCEL, "1");
  bank.open_media_files();
  EXPECT_TRUE(bank.pending().empty());
  EXPECT_EQ(dialogs.unexpected(), 0);
}

}  // namespace
