// The skin's pictures in the running program come from the global media
// cache: opened once as internal media, loaded by the cache, and let go
// before the cache is.
#include <app/program/tav_skin_pictures.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <media/tav_cached_pic.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_stillkinds.h>
#include <platform/tav_paths.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_skin.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Last: FreeImage defines Windows names that wx would take for a Windows build.
#include <FreeImage.h>

namespace {

using cache_t = tav_globalmediacache;

bool write_picture(const std::string& path, int width, int height) {
  FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
  if (dib == nullptr) return false;
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<BYTE>(x + y);
  }
  const bool saved = FreeImage_Save(FIF_PNG, dib, path.c_str(), 0) != 0;
  FreeImage_Unload(dib);
  return saved;
}

struct report_capture : tav_log_receiver {
  std::vector<std::string> lines;
  void receive_log(wxLogLevel, const wxString& text, time_t) override { lines.push_back(text.ToStdString()); }
};

class GLSkinPictures : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    set_log_receiver(&reports);
    config = Singleton<tav_config>::acquire();
    config->set_int("/filecache/", "usecache", 0);
    cache_t::clear_media_kinds();
    tav_register_still_media_kinds();
    cache = std::make_unique<cache_t>();
    clear_skin_pictures();
    install_skin_media_opener();
  }
  void TearDown() override {
    remove_skin_media_opener();
    cache.reset();
    cache_t::clear_media_kinds();
    Singleton<tav_config>::release();
    set_log_receiver(nullptr);
    tav_gl_test::TearDown();
  }

  // The skin's texture of the picture once the cache has loaded it: asked
  // as the skin asks, frame after frame.
  GLuint texture_when_loaded(tav_skin_media* media, const std::string& path) {
    tav_media_handle* handle = cache->find_media(path);
    if (handle == nullptr) return 0;
    static_cast<tav_cached_pic*>(handle->get())->wait_loaded();
    GLuint texture = 0;
    for (int frame = 0; frame < 3 && texture == 0; ++frame) {
      texture = media->frame_texture();
      cache_t::end_frame();
    }
    return texture;
  }

  // Errors reported so far (each failed open of the cache is one).
  int reported_errors() const { return static_cast<int>(reports.lines.size()); }

  report_capture reports;
  tav_test::temp_dir dir;
  tav_config* config = nullptr;
  std::unique_ptr<cache_t> cache;
};

}  // namespace

TEST_F(GLSkinPictures, PicturesOpenOnceAsInternalMediaOfTheCache) {
  const std::string path = dir.file("button.png");
  ASSERT_TRUE(write_picture(path, 40, 24));
  tav_skin_media* media = get_skin_picture_file(path);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(get_skin_picture_file(path), media);
  EXPECT_EQ(cache->media_count(), 1u);
  ASSERT_NE(cache->find_media(path), nullptr);
  // Internal: the clip lists never show it.
  EXPECT_TRUE(cache->all_names.empty());

  const GLuint texture = texture_when_loaded(media, path);
  ASSERT_NE(texture, 0u);
  EXPECT_NE(texture, cache_t::placeholder_texture);
  EXPECT_TRUE(glIsTexture(texture));
  EXPECT_EQ(media->width(), 40.0);
  EXPECT_EQ(media->height(), 24.0);
}

TEST_F(GLSkinPictures, NamedSkinPictureOfTheResourcesComesFromTheCache) {
  const t_skinmedia first = get_skin_picture({"keystone", "grid", "square"});
  ASSERT_NE(first.media, nullptr);
  EXPECT_EQ(first.texture, 0u);  // never waited for
  const std::string path = tav_paths::resources_dir() + "/skin/keystone/grid/square.png";
  ASSERT_NE(cache->find_media(path), nullptr);
  ASSERT_NE(texture_when_loaded(first.media, path), 0u);
  const t_skinmedia later = get_skin_picture({"keystone", "grid", "square"});
  EXPECT_EQ(later.media, first.media);
  EXPECT_NE(later.texture, 0u);
  EXPECT_EQ(later.width, 32.0);
  EXPECT_EQ(cache->media_count(), 1u);
}

TEST_F(GLSkinPictures, MissingAndUnopenableFilesAreNotRetriedUntilTheyChange) {
  const int errors_before = reported_errors();
  EXPECT_EQ(get_skin_picture_file(dir.file("missing.png")), nullptr);
  EXPECT_EQ(cache->media_count(), 0u);
  EXPECT_EQ(reported_errors(), errors_before);  // skins may leave pictures out

  // A file of no kind the cache knows: reported once, not at every request
  // (the skin asks again each frame).
  const std::string unknown = dir.file("frame.dat");
  tav_test::write_file(unknown, "x");
  EXPECT_EQ(get_skin_picture_file(unknown), nullptr);
  EXPECT_EQ(reported_errors(), errors_before + 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get_skin_picture_file(unknown), nullptr);
  EXPECT_EQ(reported_errors(), errors_before + 1) << "the same file reported again";
  EXPECT_EQ(cache->media_count(), 0u);

  // Changed in place: tried again.
  tav_test::write_file(unknown, "changed");
  EXPECT_EQ(get_skin_picture_file(unknown), nullptr);
  EXPECT_EQ(reported_errors(), errors_before + 2);
}

TEST_F(GLSkinPictures, AfterRemovalTheSkinLoadsByItselfAndAsksTheCacheNothing) {
  const std::string path = dir.file("icon.png");
  ASSERT_TRUE(write_picture(path, 8, 8));
  ASSERT_NE(get_skin_picture_file(path), nullptr);
  remove_skin_media_opener();
  const size_t registered = cache->media_count();
  const std::string other = dir.file("other.png");
  ASSERT_TRUE(write_picture(other, 8, 8));
  tav_skin_media* direct = get_skin_picture_file(other);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(cache->find_media(other), nullptr);
  EXPECT_EQ(cache->media_count(), registered);
  EXPECT_NE(direct->frame_texture(), 0u);
}
