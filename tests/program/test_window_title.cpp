// The main window's title, the brand that "branding.txt" switches on, and
// the drop of files: set files load as the set, in order, the rest goes to
// the media import at the drop point counted from the canvas bottom.
#include <app/program/tav_droptarget.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_window_title.h>
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <tests/editor/fake_media_cache.h>
#include <tests/support/tav_test_support.h>

#include <string>
#include <vector>

namespace {

// Unbranded titles put the brand between version and document, each followed by one space, which
// leaves two spaces when the brand is empty. Branded titles ignore the brand argument: the last
// row passes "" and still gets the full brand text.
TEST(WindowTitle, StandardAndBrandedTitlesEndInTheDocumentName) {
  const struct {
    bool branded;
    const char* brand;
    const char* document;
    const char* title;
  } cases[] = {
      {false, "", "", "Tavoscope Studio 4.6.10  "},
      {false, "", "/shows/a.tvs", "Tavoscope Studio 4.6.10  /shows/a.tvs"},
      {false, "oakhaven", "a.tav", "Tavoscope Studio 4.6.10 oakhaven a.tav"},
      {true, "oakhaven", "a.tav", "Oakhaven Stage by Tavoscope v4.6.10 a.tav"},
      {true, "", "", "Oakhaven Stage by Tavoscope v4.6.10 "},
  };
  for (const auto& c : cases) EXPECT_EQ(window_title_text(c.branded, c.brand, c.document), c.title);
}

class Branding : public ::testing::Test {
protected:
  // The resource folder is declared before the variable that points to it, so its path exists when
  // the initializer runs, and it is destroyed after the variable object. The path cache is reset
  // once the variable is set, and the configuration folder is set before the store is acquired.
  Branding() : resources_env_("TAVOSCOPE_RESOURCES", resources_.path()) {
    reset_resource_path_cache();
    tav_config::set_config_folder(config_folder_.path());
    config_ = Singleton<tav_config>::acquire();
  }
  // The store is released while its folder is still set, and the path cache is reset so that later
  // tests do not keep a path into this test's folder.
  ~Branding() override {
    Singleton<tav_config>::release();
    tav_config::set_config_folder(std::string());
    reset_resource_path_cache();
  }
  // Reads the flag from the configuration store, which shows that read_branding_name() records its
  // outcome there besides returning it.
  bool branded() { return config_->get_bool("/windows/branding", "oakhaven_branding", false); }

  tav_test::temp_dir resources_;
  tav_test::temp_dir config_folder_;
  tav_test::scoped_env resources_env_;
  tav_config* config_ = nullptr;
};

TEST_F(Branding, OnlyTheExactBrandTextSwitchesBrandedModeOn) {
  EXPECT_EQ(read_branding_name(), "") << "no file";
  EXPECT_FALSE(branded());
  // Neither white space nor letter case is forgiven. These run before the exact text, so they
  // check that the flag stays off, not that it is switched back off.
  for (const char* near_miss : {"oakhaven\n", "Oakhaven", " oakhaven", "oakhaven "}) {
    tav_test::write_file(resources_.file("branding.txt"), near_miss);
    EXPECT_EQ(read_branding_name(), "") << "[" << near_miss << "]";
    EXPECT_FALSE(branded());
  }
  tav_test::write_file(resources_.file("branding.txt"), "oakhaven");
  EXPECT_EQ(read_branding_name(), "oakhaven");
  EXPECT_TRUE(branded());
  // A byte-order mark names the encoding; the text is the same.
  tav_test::write_file(resources_.file("branding.txt"), "\xEF\xBB\xBFoakhaven");
  EXPECT_EQ(read_branding_name(), "oakhaven");
}

class Drop : public ::testing::Test {
protected:
  void SetUp() override {
    tav_config::set_config_folder(config_folder_.path());
    config_ = Singleton<tav_config>::acquire();
    media_.start([] { return std::make_unique<fake_media>(10, 40.0f); });
    // The hook stores the key of each new clip, or a marker when it is handed a null media
    // pointer, which is how an empty clip shows up in the list.
    tav_globalmediacache::set_new_clip_hook([this](tav_media_handle* media) {
      imported.push_back(media ? media->key() : std::string("<empty clip>"));
    });
    // Stands in for loading a set: it only notes the path and reports success, so the order of the
    // calls can be compared.
    drop_set_loader() = [this](const std::string& path) {
      loaded_sets.push_back(path);
      return true;
    };
    canvas_height = 600;
  }
  // Both hooks capture this fixture, so they are cleared before anything else is taken down; left
  // in place they would point to a destroyed object in the next test.
  void TearDown() override {
    drop_set_loader() = nullptr;
    tav_globalmediacache::set_new_clip_hook(nullptr);
    media_.stop();
    Singleton<tav_config>::release();
    tav_config::set_config_folder(std::string());
  }
  std::string file(const std::string& name) { return touch_file(folder_.file(name)); }

  tav_test::temp_dir config_folder_;
  tav_test::temp_dir folder_;
  tav_config* config_ = nullptr;
  fake_media_cache media_;
  std::vector<std::string> loaded_sets;
  std::vector<std::string> imported;
};

TEST_F(Drop, SetFilesLoadInOrderAndTheRestIsImported) {
  const std::string set_a = file("a.tvs"), movie = file("clip.fake"), backup = file("show.tvs.bak");
  // The media file sits between the two set files, so the expected lists show that it is taken out
  // without disturbing the order of the sets.
  tav_droptarget::drop_files(10, 20, {set_a, movie, backup});
  EXPECT_EQ(loaded_sets, (std::vector<std::string>{set_a, backup})) << "\".tvs\" anywhere in the name";
  ASSERT_EQ(imported.size(), 1u);
  // Only the file name is looked for, which leaves the exact form of the key open.
  EXPECT_NE(imported[0].find("clip.fake"), std::string::npos);
}

TEST_F(Drop, TheToolkitsDropIsRefusedTowardsTheSourceAfterLoading) {
  const std::string set_a = file("a.tvs"), set_b = file("b.tvs");
  tav_droptarget target;
  wxArrayString names;
  names.Add(wxString::FromUTF8(set_a));
  names.Add(wxString::FromUTF8(set_b));
  // The result is the answer to the drag source, not a report on loading: it is false although
  // both sets reach the loader.
  EXPECT_FALSE(target.OnDropFiles(5, 5, names));
  EXPECT_EQ(loaded_sets, (std::vector<std::string>{set_a, set_b})) << "the second is the set afterwards";
  // The import runs even with nothing left for it, and an empty import
  // makes one empty clip.
  EXPECT_EQ(imported, (std::vector<std::string>{"<empty clip>"}));
}

}  // namespace
