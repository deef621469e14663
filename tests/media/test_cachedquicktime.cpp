// The frame-cache movie kind over the movie toolbox layer: opening and its
// errors, frame timing, which movie a request drives, the colours and
// orientation of the stored frames; and the frame-cache check with its
// compression settings dialog.
#include <app/tav_dialog_seam.h>
#include <gtest/gtest.h>
#include <media/tav_cachedmediaframe.h>
#include <media/tav_cachedquicktime.h>
#include <media/tav_compresscheck.h>
#include <media/tav_dialog_compressionsettings.h>
#include <media/tav_framecachefile.h>
#include <platform/quicktime/tav_qtmovie.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_movie_fixtures.h>
#include <tests/support/tav_test_support.h>
#include <wx/defs.h>
#include <wx/slider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "media_test_support.h"

namespace {

// A 64 x 64 movie: red top left, green top right, blue bottom half; PNG
// frames keep the colours exact.
std::string rgb_movie(const tav_test::temp_dir& dir, const char* name = "rgb.mov", int width = 64) {
  const std::string path = dir.file(name);
  // The clip runs 2.4 s at 25 frames per second, so it has 60 frames of 40 ms, the numbers the
  // real-movie test expects. The two boxes split the width in half: 64 gives two of 32 pixels, 66
  // two of 33.
  const std::string command = "ffmpeg -v error -y -f lavfi -i \"color=blue:s=" + std::to_string(width) +
                              "x64:r=25:d=2.4,drawbox=x=0:y=0:w=" + std::to_string(width / 2) +
                              ":h=32:color=red:t=fill,drawbox=x=" + std::to_string(width / 2) +
                              ":y=0:w=" + std::to_string(width / 2) +
                              ":h=32:color=lime:t=fill\" -c:v png -pix_fmt rgb24 " + path +
                              " > /dev/null 2>&1";
  // An empty path stands for a failed command, for example where ffmpeg is not installed, so
  // callers assert on the path before they open it.
  return std::system(command.c_str()) == 0 ? path : std::string();
}

std::vector<qt_track> video_tracks(int width, int height, int64_t samples) {
  qt_track video;
  video.media_type = qt_video_type;
  video.width = width;
  video.height = height;
  video.sample_count = samples;
  return {video};
}

class CachedQuickTime : public ::testing::Test {
protected:
  void SetUp() override {
    tav_test::dialogs().clear();
    config->set_int("/stability/", "runcount", 0);
    // With 2 a playback request leaves an empty record empty, while requests made with 4 still
    // decode. A test that wants playback to decode sets 1 itself.
    config->set_int("/media/avi/", "loadbehaviour", 2);
    config->set_bool("/media/quicktime/", "open", true);
  }
  void TearDown() override { set_compress_check_queue(nullptr); }

  // A media with synthetic movies of 250 samples over 6000 units at 600.
  void give_synthetic(tav_cachedquicktime& media, const std::string& path) {
    media.set_file(path);
    // Playback and compression each get a movie and a context of their own. 6000 units over 250
    // samples make 24 units a frame, and 24 / 600 s is 40 ms.
    auto playback = qt_movie::synthetic(video_tracks(16, 16, 250), 600, 6000);
    auto compressor = qt_movie::synthetic(video_tracks(16, 16, 250), 600, 6000);
    // The ASSERT macros leave a function with a plain return, so this helper has to return void.
    // The format is read while the local pointer still owns the movie; set_movies below takes it
    // away.
    ASSERT_TRUE(media.take_movie_format(*playback));
    std::unique_ptr<qt_visual_context> a, b;
    ASSERT_EQ(qt_create_pixel_buffer_context(qt_32argb_format, qt_rect{0, 0, 16, 16}, a), 0);
    ASSERT_EQ(qt_create_pixel_buffer_context(qt_32argb_format, qt_rect{0, 0, 16, 16}, b), 0);
    media.set_movies(std::move(playback), std::move(a), std::move(compressor), std::move(b));
  }

  media_test::config_scope config;
  tav_test::temp_dir dir;
};

TEST_F(CachedQuickTime, FrameTimingFromTimeScaleDurationAndSamples) {
  tav_cachedquicktime media;
  give_synthetic(media, dir.file("a.mov"));
  EXPECT_EQ(media.get_kind(), 1);
  EXPECT_EQ(media.frame_step(), 24);
  EXPECT_FLOAT_EQ(media.frame_duration_ms(), 40.0f);
  EXPECT_EQ(media.frame_count(), 250u);
  // The second argument tells who asks: 4 is the compression thread, 0 is playback. Frame 10 lies
  // at 10 * 24 = 240 units and is decoded although loadbehaviour is 2.
  media.request_frame(10, 4);
  EXPECT_EQ(media.last_movie_time(), 240);
  EXPECT_FALSE(media.get_frame(10)->is_empty());
}

TEST_F(CachedQuickTime, ShortMovieKeepsFractionalFrameDuration) {
  // 0.5 s at time scale 1000, 12 samples: integer seconds would give 0 ms.
  tav_cachedquicktime media;
  media.set_file(dir.file("short.mov"));
  auto movie = qt_movie::synthetic(video_tracks(16, 16, 12), 1000, 500);
  ASSERT_TRUE(media.take_movie_format(*movie));
  EXPECT_NEAR(media.frame_duration_ms(), 500.0 / 12, 1e-3);
}

TEST_F(CachedQuickTime, TrackErrors) {
  struct t_case {
    std::vector<uint32_t> types;
    bool opens;
    const char* error;
  };
  // The order of the tracks decides. Flash ahead of the video track is refused with a text, flash
  // behind it does no harm, and sound alone is refused without a text, so an empty error_text does
  // not mean success.
  const t_case cases[] = {
      {{qt_sound_type, qt_flash_type, qt_video_type}, false, "Cannot play flash media inside quickime"},
      {{qt_sound_type, qt_video_type, qt_flash_type}, true, ""},
      {{qt_sound_type}, false, ""},
  };
  for (const t_case& c : cases) {
    std::vector<qt_track> tracks;
    for (uint32_t type : c.types) {
      qt_track t = video_tracks(16, 16, 10)[0];
      t.media_type = type;
      tracks.push_back(t);
    }
    tav_cachedquicktime media;
    media.set_file(dir.file("t.mov"));
    auto movie = qt_movie::synthetic(tracks, 600, 240);
    EXPECT_EQ(media.take_movie_format(*movie), c.opens);
    EXPECT_EQ(media.error_text, c.error);
  }
  // No samples and no duration leave nothing to divide into frames: the format is refused, again
  // without a text.
  tav_cachedquicktime empty;
  auto movie = qt_movie::synthetic(video_tracks(16, 16, 0), 600, 0);
  EXPECT_FALSE(empty.take_movie_format(*movie));
  EXPECT_EQ(empty.error_text, "");
}

TEST_F(CachedQuickTime, OpenErrors) {
  {
    tav_cachedquicktime media;
    EXPECT_FALSE(media.open(dir.file("missing.mov")));
    EXPECT_EQ(media.error_text, "File does not exist");
  }
  // This file exists, so open gets past the existence check and fails on the contents; the
  // toolbox's code then shows both in the text and in last_error().
  tav_test::write_file(dir.file("junk.mov"), "not a movie at all");
  {
    tav_cachedquicktime media;
    EXPECT_FALSE(media.open(dir.file("junk.mov")));
    EXPECT_EQ(media.error_text, "QuickTime returned: -2048");
    EXPECT_EQ(media.last_error(), -2048);
  }
  // The same junk file now gives the preference text instead of -2048, so the setting is looked at
  // before the contents are.
  config->set_bool("/media/quicktime/", "open", false);
  {
    tav_cachedquicktime media;
    EXPECT_FALSE(media.open(dir.file("junk.mov")));
    EXPECT_EQ(media.error_text, "Do not open QT by preferences");
  }
}

TEST_F(CachedQuickTime, LoadBehaviourDecidesWhetherPlaybackDecodes) {
  tav_cachedquicktime media;
  give_synthetic(media, dir.file("b.mov"));
  media.request_frame(3, 0);
  EXPECT_TRUE(media.get_frame(3)->is_empty());
  // The media is not opened again: the setting is read at the request, so a change takes effect at
  // once. Frame 3 was left empty above and can still be filled.
  config->set_int("/media/avi/", "loadbehaviour", 1);
  media.request_frame(3, 0);
  EXPECT_FALSE(media.get_frame(3)->is_empty());
  EXPECT_EQ(media.get_frame(3)->format(), unsigned(tav_framecache::frame_raw_bgra));
  // A record that holds data is left alone, also by the compression thread.
  const int64_t time = media.last_movie_time();
  media.request_frame(3, 4);
  EXPECT_EQ(media.last_movie_time(), time);
}

TEST_F(CachedQuickTime, PixelBufferContextArguments) {
  std::unique_ptr<qt_visual_context> context;
  EXPECT_EQ(qt_create_pixel_buffer_context(0, qt_rect{0, 0, 64, 64}, context), -50);
  EXPECT_EQ(qt_create_pixel_buffer_context(qt_32argb_format, qt_rect{}, context), -50);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(qt_create_pixel_buffer_context(qt_32argb_format, qt_rect{0, 0, 64, 48}, context), 0);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->width(), 64);
}

TEST_F(CachedQuickTime, BoxWidthNotMultipleOfFourFallsBackTo320x240) {
  const std::string path = rgb_movie(dir, "odd.mov", 66);
  ASSERT_FALSE(path.empty());
  std::unique_ptr<qt_movie> movie;
  std::unique_ptr<qt_visual_context> context;
  qt_rect bounds;
  // 66 leaves a remainder of 2 when divided by 4, so the box handed back is 320 x 240 instead of
  // the movie's 66 x 64.
  ASSERT_EQ(qt_open_movie_in_visual_context(path, movie, context, bounds), 0);
  EXPECT_EQ(bounds.width, 320);
  EXPECT_EQ(context->height(), 240);
  // The media never stores such a frame: it would be larger than its own.
  tav_cachedquicktime media;
  // Opening still succeeds and keeps the movie's own width. A box frame would take 320 * 240 * 4 =
  // 307200 bytes, against 66 * 64 * 4 = 16896 for the media's size.
  ASSERT_TRUE(media.open(path));
  EXPECT_EQ(media.width(), 66);
  media.request_frame(0, 4);
  EXPECT_TRUE(media.get_frame(0)->is_empty());
}

// Stored frames are what the upload expects: B G R A, bottom row first.
TEST_F(CachedQuickTime, RealMovieFramesKeepColoursAndOrientation) {
  const std::string path = rgb_movie(dir);
  ASSERT_FALSE(path.empty());
  tav_cachedquicktime media;
  ASSERT_TRUE(media.open(path)) << media.error_text;
  EXPECT_EQ(media.width(), 64);
  EXPECT_EQ(media.frame_count(), 60u);
  EXPECT_FLOAT_EQ(media.frame_duration_ms(), 40.0f);
  for (int frame : {0, 1, 37, 59}) {
    media.request_frame(frame, 4);
    tav_cachedmediaframe* record = media.get_frame(frame);
    ASSERT_EQ(record->size(), 64 * 64 * 4) << frame;
    std::vector<uint8_t> pixels(64 * 64 * 4);
    ASSERT_TRUE(record->fetch(pixels.data(), static_cast<int64_t>(pixels.size())));
    // Rows count from the bottom of the picture: row 5 lies in the blue half, row 60 is the fourth
    // line from the top. There x = 10 is left and x = 50 right of the edge between the boxes at
    // 32.
    auto at = [&](int x, int row) { return pixels.data() + (row * 64 + x) * 4; };
    // The decoder's colour conversion may round a step or two.
    auto near = [](const uint8_t* p, int b, int g, int r) {
      return std::abs(p[0] - b) <= 4 && std::abs(p[1] - g) <= 4 && std::abs(p[2] - r) <= 4 && p[3] == 255;
    };
    EXPECT_TRUE(near(at(10, 5), 255, 0, 0)) << "blue at the bottom, frame " << frame;
    EXPECT_TRUE(near(at(10, 60), 0, 0, 255)) << "red top left, frame " << frame;
    EXPECT_TRUE(near(at(50, 60), 0, 255, 0)) << "green top right, frame " << frame;
  }
}

// ---- the frame-cache check -------------------------------------------------

std::vector<std::pair<tav_cached_media*, int>>& queued() {
  // A static local, because record_queue is a free function with no fixture to reach; check_env
  // empties it ahead of each test.
  static std::vector<std::pair<tav_cached_media*, int>> list;
  return list;
}
// Keeps the bare pointer, which can outlive the media of a test or loop pass. The tests look at
// the count and the block's first frame and do not follow it.
void record_queue(tav_cached_media* media, int frame) { queued().push_back({media, frame}); }

// What the check tests share: settings, a folder, the recorded queue.
struct check_env {
  // Done in a constructor and not in SetUp, because two fixtures with different googletest bases
  // inherit this struct. runcount 0 makes the check behave as on a first run, with no dialog;
  // tests that want the dialog set 3.
  check_env() {
    tav_test::dialogs().clear();
    config->set_int("/stability/", "runcount", 0);
    queued().clear();
    set_compress_check_queue(record_queue);
  }
  ~check_env() { set_compress_check_queue(nullptr); }
  // A movie of `frames` frames whose blocks `present` exist.
  void make(media_test::pattern_movie& media, int width, int height, unsigned frames,
            std::vector<int> present) {
    ASSERT_TRUE(media.setup(dir.file("m.mov"), width, height, frames));
    // One byte is enough: the check counts a block as present without a valid cache file in it.
    for (int start : present) tav_test::write_file(media.make_cache_file_name(start), "x");
  }
  media_test::config_scope config;
  tav_test::temp_dir dir;
};

class CompressCheck : public ::testing::Test, public check_env {};

// The dialog needs the toolkit's display.
class GLCompressCheck : public tav_gl_test, public check_env {};

TEST_F(CompressCheck, AllPresentOrNoFramesReleasesWithoutAsking) {
  media_test::pattern_movie media;
  // Blocks hold 50 frames, so 120 frames need those starting at 0, 50 and 100, the last with just
  // 20 frames. With nothing missing the media is released.
  make(media, 64, 64, 120, {0, 50, 100});
  EXPECT_TRUE(check_compress_to_cache(&media));
  EXPECT_TRUE(media.is_released());
  EXPECT_TRUE(tav_test::dialogs().asked().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(CompressCheck, FirstRunAsksNothingAndQueuesNothing) {
  media_test::pattern_movie media;
  make(media, 64, 64, 120, {0, 100});
  EXPECT_TRUE(check_compress_to_cache(&media));
  EXPECT_EQ(compress_check_missing_blocks(), std::vector<int>{50});
  EXPECT_FALSE(media.is_released());
  EXPECT_TRUE(tav_test::dialogs().asked().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(GLCompressCheck, ImportQueuesTheMissingBlockOnce) {
  config->set_int("/stability/", "runcount", 3);
  config->set_int("/compression/", "quality", 1);
  media_test::pattern_movie media;
  make(media, 64, 64, 120, {0, 100});
  tav_test::dialogs().push(wxID_OK);
  EXPECT_TRUE(check_compress_to_cache(&media));
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].title, "Compress To Hardware");
  ASSERT_EQ(queued().size(), 1u);
  // A block is queued under its first frame, here 50, and once for the whole block.
  EXPECT_EQ(queued()[0].second, 50);
  EXPECT_EQ(config->get_int("/compression/", "quality", -1), 1);
  EXPECT_FALSE(media.is_lossless());
}

TEST_F(GLCompressCheck, DeclineQueuesNothing) {
  config->set_int("/stability/", "runcount", 3);
  media_test::pattern_movie media;
  // With no file present all three blocks are missing, but Cancel makes the check return false and
  // none is queued.
  make(media, 64, 64, 120, {});
  tav_test::dialogs().push(wxID_CANCEL);
  EXPECT_FALSE(check_compress_to_cache(&media));
  EXPECT_TRUE(queued().empty());
}

TEST_F(GLCompressCheck, SizesQualitiesCannotCompress) {
  config->set_int("/stability/", "runcount", 3);
  struct t_case {
    int width, height, quality;
    std::vector<int> answers;  // after the dialog's OK
    bool result;
    std::vector<std::string> titles;  // message boxes asked, in order
  };
  // At quality 3 a size of 1024 x 1024 passes without a question, while 1028 x 1024 brings up the
  // lossless box. Yes keeps quality 3, Cancel ends the check, and No leads on to the width test,
  // which 1922 = 4 * 480 + 2 fails. The same remainder stops 642 at quality 0 but not at quality
  // 3.
  const t_case cases[] = {
      {1922, 1080, 3, {wxNO, wxOK}, false, {"Lossless?", "Wrong media size"}},
      {642, 480, 0, {wxOK}, false, {"Wrong media size"}},
      {642, 480, 3, {}, true, {}},
      {1024, 1024, 3, {}, true, {}},
      {1028, 1024, 3, {wxYES}, true, {"Lossless?"}},
      {1028, 1024, 3, {wxCANCEL}, false, {"Lossless?"}},
  };
  for (const t_case& c : cases) {
    tav_test::dialogs().clear();
    queued().clear();
    config->set_int("/compression/", "quality", c.quality);
    media_test::pattern_movie media;
    // 60 frames make two blocks, 0 and 50. Block 0 exists, so an accepted row queues exactly one.
    make(media, c.width, c.height, 60, {0});
    tav_test::dialogs().push(wxID_OK);
    for (int answer : c.answers) tav_test::dialogs().push(answer);
    EXPECT_EQ(check_compress_to_cache(&media), c.result) << c.width;
    std::vector<std::string> titles;
    // Entry 0 is the settings dialog itself, so the message boxes start at 1.
    for (size_t i = 1; i < tav_test::dialogs().asked().size(); ++i)
      titles.push_back(tav_test::dialogs().asked()[i].title);
    EXPECT_EQ(titles, c.titles) << c.width;
    EXPECT_EQ(queued().size(), c.result ? 1u : 0u) << c.width;
    // The accepted rows all have quality 3, so the flag has to be true here; refused rows are not
    // asked about it.
    if (c.result) EXPECT_EQ(media.is_lossless(), c.quality == 3);
  }
}

TEST_F(CompressCheck, EstimatesOfTheDialog) {
  EXPECT_EQ(tav_dialog_compressionsettings::format_span(
                tav_dialog_compressionsettings::estimate_ms(1000, 1920, 1080, 0)),
            "00:06:35");
  // 395507 ms hold 395 whole seconds, or 6 min 35 s: the span above drops the rest, where rounding
  // would show 36.
  EXPECT_EQ(tav_dialog_compressionsettings::estimate_ms(1000, 1920, 1080, 0), 395507);
  EXPECT_EQ(tav_dialog_compressionsettings::format_span(
                tav_dialog_compressionsettings::estimate_ms(1000, 1920, 1200, 1)),
            "00:20:00");
  EXPECT_EQ(tav_dialog_compressionsettings::estimate_ms(1000, 1920, 1080, 7), 0);
  EXPECT_STREQ(tav_dialog_compressionsettings::quality_name(3), "Lossless");
}

}  // namespace
