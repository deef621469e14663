// The configuration store: file layout, value forms, defaults written back,
// the int read cache, string arrays, key sanitising and crash-safe saving.
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

namespace {

// A resources folder and a user configuration folder of its own for every
// test.
class ConfigStore : public ::testing::Test {
protected:
  // Members are built in this order, so both folders exist before the variables below are pointed
  // at them.
  tav_test::temp_dir resources;
  tav_test::temp_dir config_home;
  tav_test::scoped_env env{"TAVOSCOPE_RESOURCES", resources.path()};
  tav_test::scoped_env config_env{"XDG_CONFIG_HOME", config_home.path()};

  std::string config_dir() const { return config_home.path() + "/tavoscope"; }
  std::string config_file() const { return config_dir() + "/config.xml"; }

  // The body goes inside Configuration0, so "<s k=\"1\"/>" becomes the section /s/ with the key k.
  // Tests call this before they build the store that is to read the file.
  void write_config(const std::string& body) {
    tav_paths_make_config_dir();
    tav_test::write_file(config_file(),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                         "<TavoscopeConfiguration20><Configuration0>" +
                             body + "</Configuration0></TavoscopeConfiguration20>\n");
  }

  // When the folder is already there mkdir fails and changes nothing, and the result is ignored,
  // so a test may call this more than once.
  void tav_paths_make_config_dir() { mkdir(config_dir().c_str(), 0755); }

  // Reads the attribute straight from the XML element, past the getters with their conversions and
  // integer cache, to show what the document really holds. The pointer belongs to the element, so
  // use it before the next write to that key.
  static const char* attribute(tav_config& config, const std::string& section, const char* key) {
    return config.find_section(section)->Attribute(key);
  }
};

}  // namespace

TEST_F(ConfigStore, FreshInstallationCreatesTheFolderAndSavesEveryDefaultRead) {
  // With the mask at 0 the folder shows the mode it was really given. Under a usual mask of 022
  // even a request for 0777 would end up as 0755 and pass.
  const mode_t old_mask = umask(0);
  {
    tav_config config;
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat(config_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Building the store makes the folder only; the file appears with the first save.
    EXPECT_FALSE(tav_test::file_exists(config_file()));

    // The document is still empty, so these four reads return their defaults and also store them.
    // That is the only way the values checked after the save get into the file.
    EXPECT_EQ(config.get_int("/performance/", "framerate", 30), 30);
    EXPECT_TRUE(config.get_bool("/windows/out/", "showoutwin", true));
    EXPECT_DOUBLE_EQ(config.get_double("/audio/", "gain", 0.5), 0.5);
    EXPECT_EQ(config.get_string("/windows/misc/", "defaultshowfile", "none"), "none");
    ASSERT_TRUE(config.save());
  }
  umask(old_mask);
  const std::string text = tav_test::read_file(config_file());
  // rfind with position 0 can match only at the very start, which makes it a "starts with" test.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u) << text;

  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile(config_file().c_str()));
  const TiXmlElement* root = document.FirstChildElement("TavoscopeConfiguration20");
  ASSERT_NE(root, nullptr);
  const TiXmlElement* sections = root->FirstChildElement("Configuration0");
  ASSERT_NE(sections, nullptr);
  EXPECT_STREQ(sections->FirstChildElement("performance")->Attribute("framerate"), "30");
  const TiXmlElement* windows = sections->FirstChildElement("windows");
  EXPECT_STREQ(windows->FirstChildElement("out")->Attribute("showoutwin"), "1");
  EXPECT_STREQ(windows->FirstChildElement("misc")->Attribute("defaultshowfile"), "none");
  EXPECT_STREQ(sections->FirstChildElement("audio")->Attribute("gain"), "0.5");

  // The next run reads the saved values, not its own defaults.
  tav_config again;
  // The defaults differ from the saved values on purpose: 60 here would mean that the stored 30
  // was not read.
  EXPECT_EQ(again.get_int("/performance/", "framerate", 60), 30);
  EXPECT_EQ(again.get_string("/windows/misc/", "defaultshowfile", "other"), "none");
}

TEST_F(ConfigStore, IntegersReadTheLeadingNumberOrWriteTheDefaultBack) {
  struct row {
    const char* stored;
    int expected;
    const char* afterwards;
  };
  // Columns are the stored text, the result with a default of 7, and the text left behind. "12kg"
  // gives 12 and stays as it is; "word" has no leading number, so the result is 7 and the text
  // becomes "7". A number too large for an int is clamped to 2147483647, but its text is kept.
  const row rows[] = {
      {"12kg", 12, "12kg"}, {" 42", 42, " 42"}, {"-3", -3, "-3"},
      {"word", 7, "7"},     {"", 7, "7"},       {"99999999999", 2147483647, "99999999999"},
  };
  // Builds one section with an attribute for each row, beginning <s k0="12kg" k1=" 42", so that
  // the row index gives the key.
  std::string body = "<s";
  for (size_t i = 0; i < std::size(rows); ++i)
    body += " k" + std::to_string(i) + "=\"" + rows[i].stored + "\"";
  write_config(body + "/>");
  tav_config config;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string key = "k" + std::to_string(i);
    SCOPED_TRACE(rows[i].stored);
    EXPECT_EQ(config.get_int("/s/", key, 7), rows[i].expected);
    EXPECT_STREQ(attribute(config, "/s/", key.c_str()), rows[i].afterwards);
  }
  // An absent key behaves like a malformed one: the default is returned and written.
  EXPECT_EQ(config.get_int("/s/", "missing", 7), 7);
  EXPECT_STREQ(attribute(config, "/s/", "missing"), "7");
}

TEST_F(ConfigStore, BooleansAreIntegersAboveZero) {
  write_config("<b two=\"2\" zero=\"0\" minus=\"-1\" word=\"true\"/>");
  tav_config config;
  // The defaults of these three reads are the opposite of the expected results, so a fall back to
  // the default would fail.
  EXPECT_TRUE(config.get_bool("/b/", "two", false));
  EXPECT_FALSE(config.get_bool("/b/", "zero", true));
  EXPECT_FALSE(config.get_bool("/b/", "minus", true));
  // A word is malformed: replaced by the default.
  EXPECT_FALSE(config.get_bool("/b/", "word", false));
  // The result above equals the default and proves little; the stored "0" shows that the word was
  // really replaced.
  EXPECT_STREQ(attribute(config, "/b/", "word"), "0");
  config.set_bool("/b/", "on", true);
  EXPECT_STREQ(attribute(config, "/b/", "on"), "1");
  config.set_bool("/b/", "on", false);
  EXPECT_STREQ(attribute(config, "/b/", "on"), "0");
}

TEST_F(ConfigStore, RealsAndStrings) {
  write_config("<r big=\"1.5e3px\" bad=\"abc\" empty=\"\" text=\"kept\"/>");
  tav_config config;
  // As with integers, the leading number counts and the rest is ignored: "1.5e3px" is 1.5 times
  // 1000.
  EXPECT_DOUBLE_EQ(config.get_double("/r/", "big", 1.0), 1500.0);
  EXPECT_DOUBLE_EQ(config.get_double("/r/", "bad", 0.25), 0.25);
  EXPECT_STREQ(attribute(config, "/r/", "bad"), "0.25");
  config.set_double("/r/", "set", 25.0);
  // The stored text has the form of printf's %g: 25.0 loses its decimal point, and 0.00001 below
  // turns to exponent form.
  EXPECT_STREQ(attribute(config, "/r/", "set"), "25");
  config.set_double("/r/", "set", 0.00001);
  EXPECT_STREQ(attribute(config, "/r/", "set"), "1e-05");

  // A stored empty string reads as the default, which then replaces it.
  EXPECT_EQ(config.get_string("/r/", "empty", "---"), "---");
  EXPECT_STREQ(attribute(config, "/r/", "empty"), "---");
  EXPECT_EQ(config.get_string("/r/", "text", "default"), "kept");
  EXPECT_EQ(config.get_string("/r/", "none", ""), "");
  config.set_string("/r/", "text", "new");
  EXPECT_EQ(config.get_string("/r/", "text", "default"), "new");
}

TEST_F(ConfigStore, CachedIntegersStayStaleUntilTheNextIntegerWrite) {
  tav_config config;
  // This first read puts 3 in the cache as well as in the document. The string write that follows
  // changes the document only, so the next read still answers 3.
  EXPECT_EQ(config.get_int("/performance/", "framerate", 3), 3);
  config.set_string("/performance/", "framerate", "5");
  EXPECT_EQ(config.get_int("/performance/", "framerate", 3), 3) << "documented: set_string keeps the cache";
  config.remove_section("/performance/");
  EXPECT_EQ(config.get_int("/performance/", "framerate", 3), 3)
      << "documented: remove_section keeps the cache";
  // The removal took the attribute with its section, so it has to be written again before a fresh
  // read can find 5.
  config.set_string("/performance/", "framerate", "5");
  config.set_int("/unrelated/", "other", 1);  // any integer write empties the whole cache
  EXPECT_EQ(config.get_int("/performance/", "framerate", 3), 5);
  config.set_string("/performance/", "framerate", "6");
  // set_bool counts as an integer write and empties the cache too, which lets the 6 through.
  config.set_bool("/unrelated/", "flag", true);
  EXPECT_EQ(config.get_int("/performance/", "framerate", 3), 6);
}

TEST_F(ConfigStore, StringArrays) {
  tav_config config;
  EXPECT_TRUE(config.get_string_array("/files/", "recent").empty());
  // The empty string in the middle must keep its place: dropping it would move "c d.png" from
  // item_2 to item_1.
  const std::vector<std::string> three = {"a.mov", "", "c d.png"};
  config.set_string_array("/files/", "recent", three);
  EXPECT_EQ(config.get_string_array("/files/", "recent"), three);

  // An array is a child element of its section, with the count and the zero-based items as
  // attributes.
  const TiXmlElement* array = config.find_section("/files/")->FirstChildElement("recent");
  ASSERT_NE(array, nullptr);
  EXPECT_STREQ(array->Attribute("string_array_count"), "3");
  EXPECT_STREQ(array->Attribute("item_2"), "c d.png");

  // Writing again replaces the array, it does not add a second one.
  config.set_string_array("/files/", "recent", {"x"});
  EXPECT_EQ(config.get_string_array("/files/", "recent"), std::vector<std::string>{"x"});
  int arrays = 0;
  for (const TiXmlElement* e = config.find_section("/files/")->FirstChildElement("recent"); e;
       e = e->NextSiblingElement("recent"))
    ++arrays;
  EXPECT_EQ(arrays, 1);

  // An empty array still gets an element with the count 0, although reading it gives the same
  // result as an array that was never written.
  config.set_string_array("/files/", "none", {});
  EXPECT_STREQ(config.find_section("/files/")->FirstChildElement("none")->Attribute("string_array_count"),
               "0");
  EXPECT_TRUE(config.get_string_array("/files/", "none").empty());
}

TEST_F(ConfigStore, HandEditedStringArrayCounts) {
  write_config(
      "<files><more string_array_count=\"3\" item_0=\"one\"/>"
      "<junk string_array_count=\"x\" item_0=\"one\"/>"
      "<huge string_array_count=\"2000000000\"/></files>");
  tav_config config;
  // The count decides the length: items 1 and 2 are absent and come back as empty strings. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(config.get_string_array("/files/", "more"), (std::vector<std::string>{"one", "", ""}));
  // A count that is not a number reads as an empty array, even though item_0 exists.
  EXPECT_TRUE(config.get_string_array("/files/", "junk").empty());
  // A typo must not make start-up allocate billions of strings.
  EXPECT_LE(config.get_string_array("/files/", "huge").size(), size_t(1) << 16);
}

TEST_F(ConfigStore, SanitizeKey) {
  struct row {
    const char* name;
    const char* key;
  };
  // Letters become lower case and each other character but a digit becomes one underscore, without
  // merging: the space and the # of "My Device #2" give two. Different names can therefore share a
  // key, as "clip.MOV" and "clip_mov" would.
  const row rows[] = {
      {"My Device #2", "my_device__2"},
      {"Built-in iSight", "built_in_isight"},
      {"clip.MOV", "clip_mov"},
      {"caf\xc3\xa9", "caf__"},     // each byte of a multi-byte character
      {"3D Camera", "_3d_camera"},  // XML names cannot begin with a digit
      {"", "_"},
  };
  for (const row& r : rows) {
    // A fresh string for each row, because sanitize_key rewrites its argument as well as returning
    // the key.
    std::string name = r.name;
    const std::string result = tav_config::sanitize_key(name);
    EXPECT_EQ(result, r.key) << r.name;
    EXPECT_EQ(name, r.key) << "the argument is changed too";
  }
}

TEST_F(ConfigStore, SanitizedKeysSurviveSaveAndReload) {
  {
    tav_config config;
    std::string file = "01 intro.mov";
    // Here the key names an element; for the device below it names an attribute. XML allows
    // neither to begin with a digit, so both forms go through a save.
    config.set_int("/media/mediafilesettings/" + tav_config::sanitize_key(file) + "/", "loop", 1);
    std::string device = "2nd Camera";
    config.set_string("/devices/", tav_config::sanitize_key(device), "on");
    config.set_int("/after/", "value", 9);
    ASSERT_TRUE(config.save());
  }
  tav_config again;
  EXPECT_EQ(again.get_int("/media/mediafilesettings/_01_intro_mov/", "loop", 0), 1);
  EXPECT_EQ(again.get_string("/devices/", "_2nd_camera", "off"), "on");
  // This section was written after the other two, so finding it shows that parsing did not stop at
  // their names.
  EXPECT_EQ(again.get_int("/after/", "value", 0), 9);
}

TEST_F(ConfigStore, SectionPaths) {
  tav_config config;
  // The store is empty, so find_section creates both levels on the way. The comparisons below are
  // of pointers: the other spellings must lead to this same element, not to a second one.
  TiXmlElement* misc = config.find_section("/windows/misc/");
  EXPECT_EQ(config.find_section("/windows/misc"), misc);
  EXPECT_EQ(config.find_section("windows//misc/"), misc);
  EXPECT_STREQ(misc->Value(), "misc");
  EXPECT_STREQ(misc->Parent()->ToElement()->Value(), "windows");
  EXPECT_STREQ(misc->Parent()->Parent()->ToElement()->Value(), "Configuration0");

  // Removing a section that does not exist only leaves the parents made on the way.
  config.remove_section("/windows/none/");
  TiXmlElement* windows = config.find_section("/windows/");
  EXPECT_NE(windows->FirstChildElement("misc"), nullptr);
  EXPECT_EQ(windows->FirstChildElement("none"), nullptr);

  config.set_int("/windows/misc/", "kiosk_mode", 1);
  // Do not use the misc pointer after this, since its element has left the tree. The windows
  // pointer stays good because only a child was removed.
  config.remove_section("/windows/misc/");
  EXPECT_EQ(windows->FirstChildElement("misc"), nullptr);
  // The key was never read before the removal, so no cached 1 can hide that it is gone.
  EXPECT_EQ(config.get_int("/windows/misc/", "kiosk_mode", 0), 0);
}

TEST_F(ConfigStore, ReplaceAndCopySections) {
  tav_config config;
  config.set_string("/patch/", "name", "kept");
  config.set_string_array("/patch/", "old", {"gone"});

  TiXmlDocument source;
  // The root has four child nodes: the element a, a text, a comment and the element b. Only the
  // two elements should arrive in the section.
  source.Parse("<src><a x=\"1\"><inner/></a>text<!-- note --><b/></src>");
  config.replace_children("/patch/", *source.RootElement());

  TiXmlElement* patch = config.find_section("/patch/");
  EXPECT_STREQ(patch->Attribute("name"), "kept") << "the section's own attributes stay";
  std::vector<std::string> children;
  for (TiXmlNode* child = patch->FirstChild(); child; child = child->NextSibling())
    children.push_back(child->Value());
  // The list also shows that the array "old" is gone: it was a child element and was replaced,
  // unlike the attribute "name".
  EXPECT_EQ(children, (std::vector<std::string>{"a", "b"})) << "text and comments are not copied";
  EXPECT_NE(patch->FirstChildElement("a")->FirstChildElement("inner"), nullptr);

  // The caller owns this copy, and it is deep: the change made next in the store must not show up
  // in it.
  std::unique_ptr<TiXmlElement> copy = config.copy_section("/patch/");
  ASSERT_NE(copy, nullptr);
  config.set_string("/patch/", "name", "changed");
  EXPECT_STREQ(copy->Attribute("name"), "kept");
  EXPECT_NE(copy->FirstChildElement("a"), nullptr);

  // A section may be refilled from its own copy.
  config.replace_children("/patch/", *copy);
  // Here the source is the very section being refilled. Clearing the target before the source was
  // copied would lose a and b.
  config.replace_children("/patch/", *config.find_section("/patch/"));
  EXPECT_NE(config.find_section("/patch/")->FirstChildElement("b"), nullptr);
}

TEST_F(ConfigStore, DeclarationIsReplacedOrAdded) {
  tav_paths_make_config_dir();
  // The root follows the declaration directly, so the whole content has to survive while only the
  // declaration is exchanged.
  tav_test::write_file(config_file(),
                       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                       "<TavoscopeConfiguration20><Configuration0><s k=\"4\"/></Configuration0>"
                       "</TavoscopeConfiguration20>");
  {
    tav_config config;
    EXPECT_EQ(config.get_int("/s/", "k", 0), 4);
    ASSERT_TRUE(config.save());
  }
  std::string text = tav_test::read_file(config_file());
  EXPECT_EQ(text.find("ISO-8859-1"), std::string::npos);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u) << text;

  // This file has no declaration and no Configuration0. The new declaration must go in front of
  // the comment, because XML allows it only at the very start.
  tav_test::write_file(config_file(), "<!-- hand made --><TavoscopeConfiguration20/>");
  {
    tav_config config;
    EXPECT_EQ(config.get_int("/s/", "k", 5), 5);
    ASSERT_TRUE(config.save());
  }
  text = tav_test::read_file(config_file());
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  EXPECT_NE(text.find("hand made"), std::string::npos);
}

TEST_F(ConfigStore, MalformedFileStartsFromWhatCouldBeRead) {
  tav_paths_make_config_dir();
  // The text breaks off inside a tag. The section s was complete before that point and keeps its
  // value; t never existed and gets its default.
  tav_test::write_file(config_file(), "<TavoscopeConfiguration20><Configuration0><s k=\"4\"/><broken");
  tav_config config;
  EXPECT_EQ(config.get_int("/s/", "k", 0), 4);
  EXPECT_EQ(config.get_int("/t/", "k", 8), 8);
  ASSERT_TRUE(config.save());
  TiXmlDocument document;
  EXPECT_TRUE(document.LoadFile(config_file().c_str())) << "a save writes a well-formed file";
}

TEST_F(ConfigStore, SaveThatFailsHalfWayKeepsTheOldFile) {
  write_config("<s k=\"1\"/>");
  const std::string before = tav_test::read_file(config_file());
  tav_config config;
  // The value alone is far larger than the 4096 bytes allowed below, so the write has to break off
  // part way.
  config.set_string("/s/", "big", std::string(100000, 'x'));
  bool saved = true;
  {
    // The limit lasts for this block only, so the checks and the second save run without it.
    tav_test::scoped_file_size_limit limit(4096);
    saved = config.save();
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(tav_test::read_file(config_file()), before);
  EXPECT_EQ(tav_test::folder_entries(config_dir()), std::vector<std::string>{"config.xml"})
      << "no temporary file left";

  // The failed save left the document in memory intact, so the same store can simply save again.
  EXPECT_TRUE(config.save());
  tav_config again;
  EXPECT_EQ(again.get_string("/s/", "big", "").size(), 100000u);
}

TEST_F(ConfigStore, FileLocationCanBeOverridden) {
  tav_test::temp_dir elsewhere;
  {
    // A folder given to the constructor applies to this one store; set_config_folder below sets it
    // for stores built without an argument.
    tav_config config(elsewhere.path());
    EXPECT_EQ(config.file_path(), elsewhere.path() + "/config.xml");
    config.set_int("/s/", "k", 3);
    ASSERT_TRUE(config.save());
  }
  tav_config::set_config_folder(elsewhere.path());
  EXPECT_EQ(tav_config::config_folder(), elsewhere.path() + "/");
  {
    tav_config config;
    EXPECT_EQ(config.get_int("/s/", "k", 0), 3);
  }
  // The override is static and outlives this test. Without this call, later tests in the same
  // process would go on using the other folder.
  tav_config::set_config_folder("");
  EXPECT_EQ(tav_config::config_folder(), config_dir() + "/");
  // Neither store may have left a file in the user's own folder while the location was overridden.
  EXPECT_FALSE(tav_test::file_exists(config_file()));
}

// An installed program cannot write its resources: the configuration is the
// user's, and what ships with the resources are defaults for a first start.
TEST_F(ConfigStore, AFirstStartReadsTheShippedDefaultsAndSavesToTheUsersFolder) {
  mkdir((resources.path() + "/config").c_str(), 0755);
  const std::string shipped = resources.path() + "/config/config.xml";
  const std::string shipped_text =
      "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
      "<performance framerate=\"50\"/></Configuration0></TavoscopeConfiguration20>\n";
  tav_test::write_file(shipped, shipped_text);
  EXPECT_EQ(tav_config::shipped_defaults_path(), shipped);
  {
    tav_config config;
    EXPECT_EQ(config.file_path(), config_file());
    // 50 can come only from the shipped file, since the default passed here is 25.
    EXPECT_EQ(config.get_int("/performance/", "framerate", 25), 50);
    config.set_int("/performance/", "framerate", 60);
    ASSERT_TRUE(config.save());
  }
  EXPECT_EQ(tav_test::read_file(shipped), shipped_text) << "the resources are never written";
  tav_test::write_file(shipped,
                       "<TavoscopeConfiguration20><Configuration0><performance framerate=\"40\"/>"
                       "</Configuration0></TavoscopeConfiguration20>");
  tav_config again;
  // Three answers are possible: 60 from the user's file, 40 from the changed shipped file and 25
  // from the call. Only the user's file may win.
  EXPECT_EQ(again.get_int("/performance/", "framerate", 25), 60) << "defaults only while there is no file";
}

TEST_F(ConfigStore, TheFolderFollowsXdgConfigHomeAndIsShownNormalised) {
  {
    // The extra "/./" must be folded away, so that the folder compares equal to the plain path.
    tav_test::scoped_env dotted("XDG_CONFIG_HOME", config_home.path() + "/./");
    EXPECT_EQ(tav_config::config_folder(), config_dir() + "/");
    tav_config config;
    EXPECT_EQ(config.file_path(), config_file());
  }
  tav_test::temp_dir home;
  tav_test::scoped_env home_env("HOME", home.path());
  // Neither an empty nor a relative value may be used as the base folder; both fall back to
  // .config below HOME.
  for (const char* ignored : {"", "relative/folder"}) {
    tav_test::scoped_env unset("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(tav_config::config_folder(), home.path() + "/.config/tavoscope/") << ignored;
  }
  // The loop's variable ended with its scope, so XDG_CONFIG_HOME is set again before the store is
  // built; otherwise the fixture's folder would be used and .config never made.
  tav_test::scoped_env unset("XDG_CONFIG_HOME", "");
  tav_config config;
  struct stat st {};
  ASSERT_EQ(stat((home.path() + "/.config").c_str(), &st), 0) << "a missing ~/.config is created";
  // The mask 0077 keeps the bits of group and others only: a mode of 0700 passes, 0755 fails.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "private, as the XDG rules ask";
}

TEST_F(ConfigStore, AMalformedFileIsKeptWholeUnderANameNoLaterRunOverwrites) {
  tav_paths_make_config_dir();
  const std::string damaged = "<TavoscopeConfiguration20><Configuration0><s k=\"4\"/><broken attr=";
  tav_test::write_file(config_file(), damaged);
  std::vector<std::string> entries;
  ::testing::internal::CaptureStderr();
  {
    // This store is never saved, so the damaged file is still in place when the next one reads it.
    tav_config at_start;  // the start-up guard's store: dropped unsaved
  }
  {
    tav_config config;  // the engine's, in the same run: the copy is already there
    EXPECT_EQ(config.get_int("/s/", "k", 0), 4);
    EXPECT_TRUE(config.save());
    // Listed after the save, so config.xml is the rewritten file and the other entry is the copy
    // of the damaged one.
    entries = tav_test::folder_entries(config_dir());
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Two stores met the same damage, yet there is a single copy: config.xml plus one file, not
  // three entries.
  ASSERT_EQ(entries.size(), 2u);
  // Picks the entry that is not config.xml, without relying on the order of the listing.
  const std::string kept = entries[0] == "config.xml" ? entries[1] : entries[0];
  EXPECT_EQ(kept.rfind("config-damaged-", 0), 0u) << kept;
  // The copy holds the damaged text itself, including the cut-off tag that the parser could not
  // use.
  EXPECT_EQ(tav_test::read_file(config_dir() + "/" + kept), damaged);
  EXPECT_EQ(tav_test::folder_entries(config_dir()).size(), 2u);
  // Said once, naming both files.
  EXPECT_NE(said.find(config_file() + " is damaged"), std::string::npos) << said;
  EXPECT_NE(said.find(kept), std::string::npos) << said;
  // The first and the last match are at the same position, so the message occurs exactly once
  // although two stores were built.
  EXPECT_EQ(said.find("is damaged"), said.rfind("is damaged")) << said;
  EXPECT_NE(tav_config::damaged_file_notice().find(kept), std::string::npos);
}

TEST_F(ConfigStore, LastReleaseDropsUnsavedChanges) {
  write_config("<s k=\"1\"/>");
  tav_config* first = Singleton<tav_config>::acquire();
  tav_config* second = Singleton<tav_config>::acquire();
  EXPECT_EQ(first, second);
  EXPECT_EQ(Singleton<tav_config>::holders(), 2);
  first->set_int("/s/", "k", 2);
  Singleton<tav_config>::release();
  // This acquire counts as well and brings the holders from 1 back to 2, which is why two releases
  // follow before the count is 0.
  EXPECT_EQ(Singleton<tav_config>::acquire()->get_int("/s/", "k", 0), 2) << "still held: one document";
  Singleton<tav_config>::release();
  Singleton<tav_config>::release();
  EXPECT_EQ(Singleton<tav_config>::holders(), 0);
  Singleton<tav_config>::release();  // nothing to release: no effect
  EXPECT_EQ(Singleton<tav_config>::holders(), 0);

  tav_config* again = Singleton<tav_config>::acquire();
  // The count had reached 0, so this is a new object read from the file: it sees the 1 on disk,
  // and the 2 that was never saved is gone.
  EXPECT_EQ(again->get_int("/s/", "k", 0), 1);
  Singleton<tav_config>::release();
}

namespace {
struct throws_once {
  static inline int attempts = 0;
  throws_once() {
    // The counter is raised before the throw, so the first construction fails and later ones
    // succeed.
    if (attempts++ == 0) throw 1;
  }
};
}  // namespace

TEST(SingletonService, ThrowingConstructorCountsNothingAndReleasesTheLock) {
  EXPECT_ANY_THROW(Singleton<throws_once>::acquire());
  EXPECT_EQ(Singleton<throws_once>::holders(), 0);
  // Had the failed attempt kept the lock, this call would not get through.
  EXPECT_NE(Singleton<throws_once>::acquire(), nullptr);
  EXPECT_EQ(Singleton<throws_once>::holders(), 1);
  Singleton<throws_once>::release();
}

TEST_F(ConfigStore, ResourcePaths) {
  // The folder is remembered for the whole process, so one kept by an earlier caller has to be
  // forgotten before this test's own can be seen.
  reset_resource_path_cache();
  EXPECT_EQ(resource_path("./skin/"), resources.path() + "/./skin/");
  // make_resource_path changes its argument in place as well as returning the result, so it needs
  // a variable. The "./" stays in the joined path.
  std::string relative = "./config/";
  EXPECT_EQ(make_resource_path(relative), resources.path() + "/./config/");
  EXPECT_EQ(relative, resources.path() + "/./config/");
  {
    tav_test::temp_dir other;
    tav_test::scoped_env moved("TAVOSCOPE_RESOURCES", other.path());
    EXPECT_EQ(resource_path("x"), resources.path() + "/x") << "kept from the first call";
    std::string fresh = "x";
    // Unlike resource_path, this function looks at the variable on each call and therefore follows
    // the move at once.
    EXPECT_EQ(make_resource_path(fresh), other.path() + "/x");
  }
  // Forget this test's folder, so that the next caller does not inherit it.
  reset_resource_path_cache();
}

TEST_F(ConfigStore, NumbersIgnoreTheUserLocale) {
  // Copied into a string, because a later setlocale call may overwrite the text behind the
  // returned pointer.
  const std::string old_locale = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
  write_config("<s real=\"2.5\"/>");
  {
    tav_config config;
    // German writes a decimal comma. A parse that followed the locale would stop at the point and
    // give 2, and a write would store "0,5".
    EXPECT_DOUBLE_EQ(config.get_double("/s/", "real", 0.0), 2.5);
    config.set_double("/s/", "half", 0.5);
    EXPECT_STREQ(attribute(config, "/s/", "half"), "0.5");
    EXPECT_DOUBLE_EQ(config.get_double("/s/", "written", 0.25), 0.25);
    EXPECT_STREQ(attribute(config, "/s/", "written"), "0.25");
  }
  // The locale belongs to the whole process and has to be put back for the tests that follow.
  setlocale(LC_ALL, old_locale.c_str());
}

TEST_F(ConfigStore, ThreadsShareTheStore) {
  tav_config config;
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the store and the flag are
    // shared by reference.
    threads.emplace_back([&config, &wrong, t] {
      const std::string section = "/thread" + std::to_string(t) + "/";
      for (int i = 0; i < 500; ++i) {
        config.set_int(section, "count", i);
        // No other thread writes this section, so the value must come back exactly, even while
        // integer writes elsewhere keep emptying the shared cache.
        if (config.get_int(section, "count", -1) != i) wrong = true;
        config.set_string("/shared/", "text", section);
        // Another thread may have replaced the text since the line above, so only the common
        // beginning can be checked.
        if (config.get_string("/shared/", "text", "").rfind("/thread", 0) != 0) wrong = true;
        // The result is not checked; the call adds a real read, and possibly the write of a
        // default, to the mix.
        config.get_double("/performance/", "framerate", 30.0);
        config.set_string_array(section, "list", {section});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(config.get_int("/thread" + std::to_string(t) + "/", "count", -1), 499);
}

// The frame timer reads these on every tick without the store's lock.
TEST_F(ConfigStore, PublishedIntegersFollowEveryIntegerWrite) {
  write_config("<performance framerate=\"30\" />");
  tav_config config;
  // Keep the reference, not the value: the atomic itself is updated later. The setting holds 30,
  // so the default of 25 is not used.
  const std::atomic<int>& rate = config.published_int("/performance/", "framerate", 25);
  const std::atomic<int>& mode = config.published_int("/performance/", "perf_vj_or_mediaserver_mode", 0);
  EXPECT_EQ(&rate, &config.published_int("/performance/", "framerate", 25)) << "one atomic per setting";
  EXPECT_EQ(rate.load(), 30);
  EXPECT_EQ(mode.load(), 0);
  EXPECT_STREQ(attribute(config, "/performance/", "perf_vj_or_mediaserver_mode"), "0") << "default written";
  config.set_int("/performance/", "framerate", 60);
  config.set_bool("/performance/", "perf_vj_or_mediaserver_mode", true);
  EXPECT_EQ(rate.load(), 60);
  EXPECT_EQ(mode.load(), 1);
  // As get_int: a string write is seen at the next integer write.
  config.set_string("/performance/", "framerate", "50");
  // Compares the two readers with each other and not with a number: whatever get_int still answers
  // from its cache, the published value must agree.
  EXPECT_EQ(rate.load(), config.get_int("/performance/", "framerate", 25));
  // A write to an unrelated key is enough to refresh the published values, so the 50 stored as a
  // string shows up now.
  config.set_int("/other/", "key", 1);
  EXPECT_EQ(rate.load(), 50);
}

// A save takes the store's lock only to print the document: a reader on
// another thread is never held up by the disk.
TEST_F(ConfigStore, SavesOnOneThreadWhileAnotherReadsAndWrites) {
  tav_config config;
  std::atomic<bool> done{false};
  std::thread saver([&] {
    // The flag below is set only after the twentieth save, so the writes on the main thread go on
    // during all of them.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(config.save());
    done = true;
  });
  // The value written runs from 20 to 59 and starts again, so the document keeps changing between
  // saves.
  int writes = 0;
  while (!done.load()) config.set_int("/performance/", "framerate", 20 + (writes++ % 40));
  saver.join();
  // The saver's last save may have missed the latest write. This one runs after the join, so file
  // and memory must agree.
  ASSERT_TRUE(config.save());
  tav_config again;
  EXPECT_EQ(again.get_int("/performance/", "framerate", 0), config.get_int("/performance/", "framerate", 0));
  // None of the 21 saves may leave a temporary file beside the configuration.
  EXPECT_EQ(tav_test::folder_entries(config_dir()), std::vector<std::string>{"config.xml"});
}
