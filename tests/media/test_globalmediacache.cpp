// The global media cache: opening by name through the kind table, stable
// handles across a reload, the name lists, replacement folders, live
// inputs and remote names.
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <gtest/gtest.h>
#include <media/tav_cached_pic.h>
#include <media/tav_freeimage.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_stillkinds.h>
#include <tests/support/tav_test_support.h>
#include <wx/defs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "media_test_support.h"

namespace {

// Fills a 24-bit bitmap with a gradient and saves it as PNG. FreeImage stores the channels blue,
// green, red on little-endian machines, so blue follows the column, green the row and red is the
// shade. The function has to return void because ASSERT_TRUE returns from it. Saving makes no
// folders, so the folder of the path must exist.
void write_png(const std::string& path, int width, int height, uint8_t shade = 90) {
  FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < width; ++x) {
      // The cast keeps the low 8 bits, so pictures wider or taller than 256 repeat the gradient:
      // column 300 gives 44.
      row[x * 3] = static_cast<BYTE>(x);
      row[x * 3 + 1] = static_cast<BYTE>(y);
      row[x * 3 + 2] = shade;
    }
  }
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, path.c_str(), 0));
  FreeImage_Unload(dib);
}

// A kind that opens every file of its extension, failing or throwing on
// request; it stands for the movie kinds registered by other libraries.
struct fake_media : tav_cached_media {
  explicit fake_media(int kind) : kind_(kind) {}
  int get_kind() override { return kind_; }
  // The name alone decides the result and the disk is never touched, which is why tests can open
  // names such as clip.mp4 without writing a file.
  bool open(const std::string& name) override {
    if (name.find("throw") != std::string::npos) throw std::runtime_error("decoder gone");
    if (name.find("fail") != std::string::npos) {
      // The cache is expected to add this text to its report when open returns false.
      error_text = "broken file";
      return false;
    }
    source_file = t_media_path::parse(name);
    return set_format(8, 8, 10, 40.0f, false, false);
  }
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame, tav_media_user*, int) override { frame = 0; }
  int kind_;
};

// The kind is what the table answers for a matching name, while reported is what the opened media
// says from get_kind. Passing them separately lets tests check both.
t_media_kind extension_kind(int kind, int order, const std::string& extension, int reported) {
  t_media_kind entry;
  entry.kind = kind;
  entry.claim_order = order;
  // The extension is captured by copy because the entry stays in the cache's table long after this
  // function has returned.
  entry.claims = [extension](const std::string& path) {
    return t_media_path::parse(path).extension == extension;
  };
  entry.create = [reported](const std::string&) { return std::make_unique<fake_media>(reported); };
  return entry;
}

// Keeps each log text in order of arrival; saw looks for a part of a text, so a test need not know
// the whole wording.
struct report_capture : tav_log_receiver {
  std::vector<std::string> lines;
  void receive_log(wxLogLevel, const wxString& text, time_t) override { lines.push_back(text.ToStdString()); }
  bool saw(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

class MediaCache : public ::testing::Test {
protected:
  // The log receiver goes in first so that reports from the setup are kept too. The kind table and
  // the replacement folders are static and would otherwise carry over from an earlier test. The
  // cache is built last, with the kinds and settings already in place.
  void SetUp() override {
    set_log_receiver(&reports);
    tav_test::dialogs().clear();
    tav_globalmediacache::clear_media_kinds();
    tav_globalmediacache::clear_replacement_folders();
    tav_register_still_media_kinds();
    // Stands for the movie kind: claims everything after the pictures.
    tav_globalmediacache::register_media_kind(
        extension_kind(media_file_ffmpeg, tav_media_claim::ffmpeg, "mp4", 7));
    // A second claimant for png, one place later in the claim order, gives the picture kind a
    // rival that must lose.
    tav_globalmediacache::register_media_kind(
        extension_kind(media_file_ffmpeg, tav_media_claim::ffmpeg + 1, "png", 7));
    config->set_bool("/media/imagesequences/", "open", false);
    cache = std::make_unique<tav_globalmediacache>(false);
  }
  // The cache is destroyed while the receiver is still installed. The receiver has to be taken out
  // before the fixture's members are destroyed, since the log holds a plain pointer to reports.
  void TearDown() override {
    cache.reset();
    tav_globalmediacache::clear_media_kinds();
    set_log_receiver(nullptr);
    tav_test::dialogs().clear();
  }
  // Takes the name by value, so tests can pass literals and temporaries while get_media receives a
  // named string; a change it makes to that string stays in this copy.
  tav_media_handle* open(std::string name, bool internal = false,
                         tav_media_origin origin = tav_media_origin::local) {
    return cache->get_media(name, internal, origin);
  }

  tav_test::temp_dir dir;
  media_test::config_scope config;
  report_capture reports;
  std::unique_ptr<tav_globalmediacache> cache;
};

TEST_F(MediaCache, NullInAnyCaseGivesNullWithoutTheMemoryProbe) {
  // The counter is static and keeps running over all caches, so only the difference from this
  // start value means something.
  const int64_t probes = tav_globalmediacache::memory_probe_count();
  for (const char* name : {"null", "NULL", "Null"}) EXPECT_EQ(open(name), nullptr);
  EXPECT_EQ(tav_globalmediacache::memory_probe_count(), probes);
  EXPECT_EQ(cache->media_count(), 0u);
  EXPECT_TRUE(reports.lines.empty());
}

TEST_F(MediaCache, SameOrNormalisedNameGivesTheSameHandleAndOpensOnce) {
  std::filesystem::create_directories(dir.file("show"));
  write_png(dir.file("show/logo.png"), 16, 8);
  const int64_t probes = tav_globalmediacache::memory_probe_count();
  tav_media_handle* first = open(dir.file("show/logo.png"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(open(dir.file("show/logo.png")), first);
  // No folder named sub exists, so the name has to be resolved as text: "./" drops out and
  // "sub/.." cancels, which leaves show/logo.png.
  EXPECT_EQ(open(dir.path() + "/show/./sub/../logo.png"), first);
  // Three requests make three probes, although the second and third are answered from the cache.
  EXPECT_EQ(tav_globalmediacache::memory_probe_count(), probes + 3);  // on every request
  EXPECT_EQ(cache->media_count(), 1u);
  EXPECT_EQ(cache->all_names.size(), 1u);
  // Letter case makes another key, and another object.
  write_png(dir.file("show/LOGO.png"), 16, 8);
  tav_media_handle* upper = open(dir.file("show/LOGO.png"));
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, first);
}

TEST_F(MediaCache, PngOpensAsAPictureBeforeAnyLaterKindThatClaimsIt) {
  write_png(dir.file("a.png"), 4, 4);
  // Both the picture kind and the fixture's second fake claim this name; the lower claim order
  // wins.
  EXPECT_EQ(tav_globalmediacache::media_kind_of(dir.file("a.png")), media_file_picture);
  EXPECT_EQ(tav_globalmediacache::media_kind_of(dir.file("clip.mp4")), media_file_ffmpeg);
  EXPECT_EQ(tav_globalmediacache::media_kind_of(""), media_file_none);
  tav_media_handle* picture = open(dir.file("a.png"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->get()->get_kind(), media_kind_picture);
  tav_media_handle* movie = open(dir.file("clip.mp4"));
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->get()->get_kind(), media_kind_ffmpeg);
  EXPECT_EQ(cache->picture_names, std::vector<std::string>{dir.file("a.png")});
  EXPECT_EQ(cache->movie_names, std::vector<std::string>{dir.file("clip.mp4")});
}

TEST_F(MediaCache, RefusedKindsAndFailedOpensLeaveNothingRegistered) {
  struct t_case {
    std::string name;
    std::string report;
  };
  // One case for each way to fail: no kind claims the name, open returns false, open throws, and
  // the picture file is absent. The exception must not leave get_media; the caller sees null as in
  // the other cases.
  const std::vector<t_case> cases = {
      {"film.xyz", "Error: Cannot open this media type: film.xyz"},
      {"fail.mp4", "not opening fail.mp4 -- broken file"},
      {"throw.mp4", "Error opening throw.mp4\nNo media handler"},
      {dir.file("missing.png"), "file does not exist"},
  };
  for (const t_case& c : cases) {
    // Emptied for each case so that a report left by an earlier one cannot satisfy the check.
    reports.lines.clear();
    EXPECT_EQ(open(c.name), nullptr) << c.name;
    EXPECT_TRUE(reports.saw(c.report)) << c.name;
  }
  EXPECT_EQ(cache->media_count(), 0u);
  EXPECT_TRUE(cache->all_names.empty());
}

TEST_F(MediaCache, InternalMediaAreFoundButNeverListed) {
  write_png(dir.file("skin.png"), 4, 4);
  tav_media_handle* skin = open(dir.file("skin.png"), true);
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(skin->get()->internal);
  // The later request is not internal, yet it finds the same object and must not add the name to
  // the lists.
  EXPECT_EQ(open(dir.file("skin.png")), skin);  // the operator asks later
  EXPECT_TRUE(cache->all_names.empty());
  EXPECT_TRUE(cache->picture_names.empty());
}

TEST_F(MediaCache, PictureFormatsAfterLoading) {
  struct t_case {
    int width, height;
    int shrink;
    int64_t limit;
    bool internal;
    int expected_width, expected_height;
    bool compressed;
  };
  // The fourth row has 502 x 401 = 201302 pixels, more than the limit of 100000 bytes even at one
  // byte each, so it is compressed. DXT5 works in blocks of 4 x 4, and rounding down gives 125 x 4
  // = 500 and 100 x 4 = 400. The fifth row differs only in being internal and keeps its size.
  const t_case cases[] = {
      {1000, 750, 0, 67108864, false, 1000, 750, false},   // kept raw
      {2048, 512, 1, 67108864, false, 1024, 1024, false},  // shrunk to the square edge
      {2048, 512, 1, 67108864, true, 2048, 512, false},    // internal: never shrunk
      {502, 401, 0, 100000, false, 500, 400, true},        // DXT5 at multiples of 4
      {502, 401, 0, 100000, true, 502, 401, false},        // internal: never compressed
  };
  int n = 0;
  for (const t_case& c : cases) {
    config->set_int("/media/images/", "shrink", c.shrink);
    config->set_int("/media/images/", "image_maxbytes_for_static_texture", static_cast<int>(c.limit));
    // Each case needs a name of its own, because a repeated name would return the media loaded
    // under the earlier settings.
    const std::string path = dir.file("p" + std::to_string(n++) + ".png");
    write_png(path, c.width, c.height);
    std::string name = path;
    tav_media_handle* handle = cache->get_media(name, c.internal);
    ASSERT_NE(handle, nullptr);
    auto* picture = static_cast<tav_cached_pic*>(handle->get());
    // The handle comes back before the picture is decoded, so size and compression are only
    // settled after this wait.
    picture->wait_loaded();
    EXPECT_EQ(picture->width(), c.expected_width) << path;
    EXPECT_EQ(picture->height(), c.expected_height) << path;
    EXPECT_EQ(picture->is_compressed(), c.compressed) << path;
    EXPECT_EQ(picture->frame_count(), 1u);
  }
  config->set_int("/media/images/", "shrink", 0);
  config->set_int("/media/images/", "image_maxbytes_for_static_texture", 67108864);
  // A file the picture library cannot read leaves the 1 x 1 format.
  tav_test::write_file(dir.file("broken.png"), "not a picture");
  std::string broken = dir.file("broken.png");
  tav_media_handle* handle = cache->get_media(broken);
  // Unlike a missing file, an unreadable one still yields a handle: the failure appears during
  // loading and is left in error_text.
  ASSERT_NE(handle, nullptr);
  auto* picture = static_cast<tav_cached_pic*>(handle->get());
  picture->wait_loaded();
  EXPECT_EQ(picture->width(), 1);
  EXPECT_FALSE(picture->error_text.empty());
}

TEST_F(MediaCache, ImportedFilesBecomeClipsThatShareTheirMedia) {
  std::vector<tav_media_handle*> clips;
  tav_globalmediacache::set_new_clip_hook([&](tav_media_handle* media) { clips.push_back(media); });
  write_png(dir.file("a.png"), 4, 4);
  cache->import_files({}, -1, -1);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0], nullptr);  // one clip without media
  clips.clear();
  // The result is true although one of the three names fails. The repeated name makes a second
  // clip on the same handle.
  EXPECT_TRUE(cache->load_files({dir.file("a.png"), "fail.mp4", dir.file("a.png")}));
  ASSERT_EQ(clips.size(), 2u);  // the failing file is skipped
  EXPECT_EQ(clips[0], clips[1]);
  clips.clear();
  config->set_string("/windows/misc/", "defaultclip", dir.file("nowhere.avi"));
  cache->load_default_clip();
  // A default clip whose file does not exist still produces a clip, with no media in it.
  EXPECT_EQ(clips, std::vector<tav_media_handle*>{nullptr});
  // The hook is static and refers to the local vector, so it must be removed before the test
  // returns.
  tav_globalmediacache::set_new_clip_hook(nullptr);
}

// A clip that keeps the handle and counts its resets.
struct holding_clip : tav_media_user {
  void reset_controls() override {}
};

TEST_F(MediaCache, ReloadSwapsThePictureBehindTheSameHandle) {
  write_png(dir.file("slide.png"), 20, 10);
  tav_media_handle* handle = open(dir.file("slide.png"));
  ASSERT_NE(handle, nullptr);
  auto* before = static_cast<tav_cached_pic*>(handle->get());
  before->wait_loaded();
  EXPECT_EQ(before->width(), 20);
  holding_clip clip;
  // The clip is made both a registered and an active user, because the reload has to carry both
  // over to the new object.
  before->register_clip(true, &clip);
  before->set_active_user(true, &clip);
  // A weak pointer shows when the old object dies without keeping it alive. From the reload on,
  // the raw pointer before must not be used.
  std::weak_ptr<tav_cached_media> old = handle->share();

  write_png(dir.file("slide.png"), 40, 30);
  EXPECT_EQ(cache->reload_media(dir.file("slide.png")), handle);
  auto* after = static_cast<tav_cached_pic*>(handle->get());
  after->wait_loaded();
  EXPECT_EQ(after->width(), 40);
  EXPECT_EQ(after->height(), 30);
  EXPECT_EQ(after->clips().count(static_cast<tav_media_user*>(&clip)), 1u);
  EXPECT_EQ(after->active_user_count(), 1);
  EXPECT_EQ(cache->media_count(), 1u);
  EXPECT_EQ(cache->all_names.size(), 1u);  // a reload lists nothing again
  // The old object dies on the main thread once no worker holds it; the
  // loader that finished the first picture may still be letting go of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The body runs at least once, so end_frame gets its chance to release the old object even if no
  // worker holds it any more. The deadline turns an object that never dies into a failed check
  // instead of a hang.
  do {
    tav_globalmediacache::end_frame();
    if (old.expired()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_TRUE(old.expired());
  // A reload that fails keeps the working picture.
  std::filesystem::remove(dir.file("slide.png"));
  // With the file gone the handle must still lead to the 40 x 30 picture from the reload before.
  EXPECT_EQ(cache->reload_media(dir.file("slide.png")), handle);
  EXPECT_EQ(handle->get(), after);
  EXPECT_EQ(cache->reload_media("unregistered.png"), nullptr);
}

TEST_F(MediaCache, MissingFolderIsAskedForOnceThenRemembered) {
  config->set_bool("/media/general/", "check_and_ask_for_alternative_path", true);
  std::filesystem::create_directories(dir.file("moved"));
  write_png(dir.file("moved/a.png"), 4, 4);
  write_png(dir.file("moved/b.png"), 4, 4);
  // The answer is queued before the open that triggers the dialog. Only one is queued for two
  // files, as the second must be found through the remembered pair of folders gone and moved.
  tav_test::dialogs().push(wxID_OK, dir.file("moved"));
  tav_media_handle* a = open(dir.file("gone/a.png"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->key(), dir.file("moved/a.png"));
  tav_media_handle* b = open(dir.file("gone/b.png"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->key(), dir.file("moved/b.png"));
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].kind, tav_dialog_kind::directory);
  EXPECT_NE(tav_test::dialogs().asked()[0].message.find("a.png"), std::string::npos);
  // A chosen folder without the file stores nothing; a name without
  // extension is never looked for.
  tav_test::dialogs().push(wxID_OK, dir.path());
  EXPECT_EQ(open(dir.file("gone/c.png")), nullptr);
  EXPECT_EQ(open("DeviceName"), nullptr);
  // One dialog for a.png and one for c.png, which the remembered folder does not hold either;
  // b.png and DeviceName add none.
  EXPECT_EQ(tav_test::dialogs().asked().size(), 2u);
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
}

TEST_F(MediaCache, NothingIsAskedWhileTheSettingIsOff) {
  EXPECT_EQ(open(dir.file("gone/a.png")), nullptr);
  EXPECT_TRUE(tav_test::dialogs().asked().empty());
}

TEST_F(MediaCache, RemoteNamesMustStayInsideTheMediaFolders) {
  std::filesystem::create_directories(dir.file("show"));
  write_png(dir.file("show/logo.png"), 4, 4);
  write_png(dir.file("secret.png"), 4, 4);
  tav_globalmediacache::set_media_folders({dir.file("show")});
  EXPECT_NE(open(dir.file("show/logo.png"), false, tav_media_origin::remote), nullptr);
  // The text starts with the allowed folder but resolves to secret.png beside it, so the check has
  // to work on the normalised name.
  EXPECT_EQ(open(dir.file("show/../secret.png"), false, tav_media_origin::remote), nullptr);
  EXPECT_TRUE(reports.saw("outside the media folders"));
  // The same name from the program itself opens.
  EXPECT_NE(open(dir.file("show/../secret.png")), nullptr);
  // "~" and variables are names, not shortcuts.
  EXPECT_NE(tav_globalmediacache::normalise_path("~/x.png").find("~"), std::string::npos);
  EXPECT_NE(tav_globalmediacache::normalise_path("$HOME/x.png").find("$HOME"), std::string::npos);
  // The folder list is static and SetUp does not clear it, so it is emptied here for the tests
  // that follow.
  tav_globalmediacache::set_media_folders({});
}

TEST_F(MediaCache, NamesSortByLowerCaseFileName) {
  // Comparing whole paths would put /a before /z, and comparing bytes would put "B" before "a";
  // both would give the opposite order.
  EXPECT_LT(tav_globalmediacache::compare_media_names("/z/apple.png", "/a/Banana.mov"), 0);
  // Equal although the folders and the extensions differ, so neither takes part in the comparison.
  EXPECT_EQ(tav_globalmediacache::compare_media_names("/x/Same.png", "/y/same.jpg"), 0);
  for (const char* name : {"c.mp4", "A.mp4", "b.mp4"}) open(name);
  EXPECT_EQ(cache->movie_names, (std::vector<std::string>{"A.mp4", "b.mp4", "c.mp4"}));
}

// Capture devices: a fake device list; CamB was marked known before.
TEST_F(MediaCache, UnknownLiveDevicesAreSkippedWithIgnoreUnknown) {
  // The constructor is what opens the capture devices, so the fixture's cache is dropped and a new
  // one built after the device kind and the settings are in place.
  cache.reset();
  t_capture_kind capture;
  std::vector<std::string> opened;
  capture.list_devices = [] { return std::vector<std::string>{"Cam A", "CamB"}; };
  capture.create = [] { return std::make_unique<fake_media>(media_kind_live); };
  tav_globalmediacache::register_capture_kind(capture);
  // The section name is the device name in lower case with spaces turned into underscores: CamB
  // becomes camb, and Cam A becomes cam_a below.
  config->set_string("/media/live/camb", "opening_state", "known");
  cache = std::make_unique<tav_globalmediacache>(false);
  EXPECT_EQ(cache->capture_devices, (std::vector<std::string>{"Cam A", "CamB"}));
  EXPECT_EQ(cache->find_media("Cam A"), nullptr);
  EXPECT_NE(cache->find_media("CamB"), nullptr);
  EXPECT_NE(cache->find_media("Tavoscope_01"), nullptr);
  // Skipping a device also records it in the settings as unknown.
  EXPECT_EQ(config->get_string("/media/live/cam_a", "opening_state", "?"), "unknown");
  EXPECT_EQ(cache->live_names, (std::vector<std::string>{"CamB", "Tavoscope_01"}));
  EXPECT_TRUE(cache->open_live_device("CamB"));  // registered once
  // The count covers CamB and Tavoscope_01; opening CamB again succeeded without adding a third.
  EXPECT_EQ(cache->media_count(), 2u);

  // With the setting off every device opens.
  cache.reset();
  config->set_bool("/media/live/", "ignoreunknown", false);
  cache = std::make_unique<tav_globalmediacache>(false);
  // Cam A is still recorded as unknown here, so it opens because of the changed setting alone.
  EXPECT_NE(cache->find_media("Cam A"), nullptr);
  config->set_bool("/media/live/", "ignoreunknown", true);
}

}  // namespace
