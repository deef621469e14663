// The FFmpeg movie media: what open reads from the file, the decoder pool
// (spares, one decoder per clip, retiring, the orphan sweep) and the clip
// operations, with headless decoders (no GL).
#include <gtest/gtest.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_moviethreads.h>
#include <media/tav_stillkinds.h>
#include <tests/app/test_errors_capture.h>
#include <tests/media/movie_fakes.h>

#include <algorithm>

using namespace movie_test;

namespace {

class FfmpegMedia : public ::testing::Test {
protected:
  void SetUp() override {
    tav_ffmpegmedia::set_headless_decoders(true);
    t_decoder::set_orphan_sink(&tav_ffmpegmedia::add_orphaned_decoder);
    log_.config().set_int("/filecache/", "usecache", 1);
  }
  void TearDown() override {
    EXPECT_TRUE(tav_ffmpegmedia::wait_for_retired_decoders(5000));
    EXPECT_EQ(tav_ffmpegmedia::live_decoders(), 0);
    tav_ffmpegmedia::set_headless_decoders(false);
  }

  std::unique_ptr<tav_ffmpegmedia> open(movie which) {
    auto media = std::make_unique<tav_ffmpegmedia>();
    EXPECT_TRUE(media->open(path(which))) << media->error_text;
    return media;
  }

  bool logged(const std::string& text) {
    for (const t_captured_line& line : log_.capture().lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }

  tav_log_scope log_;
  audio_scope audio_;
};

}  // namespace

TEST_F(FfmpegMedia, OpenReadsFormatAndInformation) {
  struct open_case {
    movie which;
    int width, height;
    unsigned frames;
    float frame_ms;
    bool yuv, alpha, video;
    const char* pixel_format;
    const char* shader;
  };
  const open_case cases[] = {
      {movie::pattern, 64, 48, 50, 40.0f, true, false, true, "YUV420p", "sys_yuv420bgra"},
      {movie::odd_size, 63, 37, 25, 40.0f, true, false, true, "YUV420p", "sys_yuv420bgra"},
      {movie::yuvj, 64, 48, 25, 40.0f, true, false, true, "", "sys_yuv420bgra"},
      {movie::alpha, 64, 48, 25, 40.0f, false, true, true, "", "sys_FFMpegBGRA"},
      {movie::ten_seconds, 32, 32, 250, 40.0f, true, false, true, "YUV420p", "sys_yuv420bgra"},
      {movie::audio_only, 1, 1, 40, 50.0f, false, false, false, "", "sys_FFMpegBGRA"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(path(c.which));
    auto media = open(c.which);
    EXPECT_EQ(media->get_kind(), media_kind_ffmpeg);
    EXPECT_EQ(media->width(), c.width);
    EXPECT_EQ(media->height(), c.height);
    EXPECT_EQ(media->frame_count(), c.frames);
    EXPECT_FLOAT_EQ(media->frame_duration_ms(), c.frame_ms);
    EXPECT_EQ(media->is_yuv(), c.yuv);
    EXPECT_EQ(media->has_alpha(), c.alpha);
    EXPECT_EQ(media->has_video(), c.video);
    EXPECT_EQ(media->pixel_format, c.pixel_format);
    EXPECT_EQ(media->get_shader_name(), c.shader);
    EXPECT_TRUE(media->has_timeline());
    EXPECT_TRUE(media->uses_decoders());
    EXPECT_EQ(media->spare_decoder_count(), 1u);  // the decoder made on the open object
  }
  auto movie_with_sound = open(movie::pattern);
  EXPECT_NE(movie_with_sound->video_codec.find("H.264"), std::string::npos);
  EXPECT_NE(movie_with_sound->audio_codec.find("AAC"), std::string::npos);
  EXPECT_EQ(movie_with_sound->audio_channels, 2u);
  EXPECT_EQ(movie_with_sound->audio_sample_rate, 44100u);
  EXPECT_EQ(movie_with_sound->get_slowmotion_shader_name(), "sys_yuv420bgra_slomo");
}

TEST_F(FfmpegMedia, FrameCountRule) {
  EXPECT_EQ(tav_ffmpegmedia::movie_frame_count(10.0, 25.0), 250u);
  EXPECT_EQ(tav_ffmpegmedia::movie_frame_count(10.01, 29.97), 300u);
  EXPECT_EQ(tav_ffmpegmedia::movie_frame_count(0.0, 25.0), 0u);
  EXPECT_NEAR(1000.0f / 29.97f, 33.3667f, 1e-3f);
  // A container without a count or a duration: the packets are counted.
  auto counted = open(movie::no_count);
  EXPECT_EQ(counted->frame_count(), 50u);
}

TEST_F(FfmpegMedia, FilesThatCannotBeOpenedSayWhy) {
  std::string error;
  EXPECT_EQ(open_ffmpeg_media("/nonexistent/clip.mov", &error), nullptr);
  EXPECT_EQ(error, "cannot open stream");
  tav_test::temp_dir folder;
  tav_test::write_file(folder.file("notes.mov"), "this is no movie");
  EXPECT_EQ(open_ffmpeg_media(folder.file("notes.mov"), &error), nullptr);
  EXPECT_EQ(error, "cannot open stream");
  auto media = open_ffmpeg_media(path(movie::pattern), &error);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->get_kind(), media_kind_ffmpeg);
}

TEST_F(FfmpegMedia, ClipsTakeSparesFirstAndReleasingTheLastDrainsThem) {
  auto media = open(movie::pattern);
  fake_clip first, second;
  t_decoder* spare = nullptr;
  ASSERT_EQ(media->spare_decoder_count(), 1u);
  int frame = 0;
  media->get_frame_texture(frame, &first, 0);
  EXPECT_EQ(GLuint(frame), tav_globalmediacache::placeholder_texture);
  spare = media->decoder_of(static_cast<tav_media_user*>(&first));
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(media->spare_decoder_count(), 0u);
  EXPECT_EQ(tav_ffmpegmedia::live_decoders(), 1);

  media->set_active_user(true, &second);  // no spare left: a new decoder object
  EXPECT_EQ(media->clip_decoder_count(), 2u);
  EXPECT_EQ(tav_ffmpegmedia::live_decoders(), 2);
  EXPECT_NE(media->decoder_of(static_cast<tav_media_user*>(&second)), spare);

  log_.config().set_int("/media/ffmpeg/", "preloaded_decoders", 2);
  media->preload();
  EXPECT_EQ(media->spare_decoder_count(), 2u);
  log_.config().set_int("/media/ffmpeg/", "preloaded_decoders", 0);

  media->release_clip(static_cast<tav_media_user*>(&first));
  EXPECT_EQ(media->clip_decoder_count(), 1u);
  EXPECT_EQ(media->spare_decoder_count(), 2u);  // a clip is left: the spares stay
  media->set_active_user(false, &second);
  EXPECT_EQ(media->clip_decoder_count(), 0u);
  EXPECT_EQ(media->spare_decoder_count(), 0u);
  EXPECT_TRUE(logged("drain_spare_decoders - "));
  // Retired decoders end by themselves; the sweep deletes them.
  EXPECT_TRUE(tav_ffmpegmedia::wait_for_retired_decoders(5000));
  EXPECT_TRUE(logged("clear_orphaned_decoders - "));

  log_.capture().clear();
  media->release_clip(static_cast<tav_media_user*>(&first));
  EXPECT_TRUE(logged("remove non-existing decoder?"));
  EXPECT_EQ(media->clip_decoder_count(), 0u);
}

TEST_F(FfmpegMedia, SpeedIsClampedAndSeeksGoToTheDecoder) {
  auto media = open(movie::ten_seconds);
  fake_clip clip;
  media->set_active_user(true, &clip);
  const void* key = static_cast<tav_media_user*>(&clip);
  t_decoder* decoder = media->decoder_of(key);
  ASSERT_NE(decoder, nullptr);
  const double speeds[][2] = {{1.7, 1.0}, {-0.3, 0.0}, {0.5, 0.5}};
  for (const auto& s : speeds) {
    double speed = s[0];
    media->set_speed(key, speed);
    EXPECT_EQ(speed, s[1]);
    EXPECT_EQ(decoder->speed(), s[1]);
  }
  double position = -1.0;
  {
    // The seek leaves the decoder object at the target; held across the
    // seek, the lock keeps the unpacker from decoding past it before the
    // check (the lock is recursive, the seek takes it too).
    tav_region_guard guard(decoder->unpacker().decoder_lock);
    media->seek_to_frame(key, 100.0f, &position);
    EXPECT_NEAR(decoder->decoder_object()->current_time_s(), 4.0, 0.001);
    EXPECT_EQ(decoder->decoder_object()->current_frame_index(), 100);
  }
  EXPECT_NEAR(position, 0.4, 0.01);  // 4000 ms of 10 s
  double untouched = 0.25;
  media->set_speed(&untouched, untouched);  // a clip without decoder: clamped only
  EXPECT_EQ(untouched, 0.25);
  media->release_clip(key);
}

TEST_F(FfmpegMedia, ReadyOnceTheFirstFrameArrived) {
  auto media = open(movie::pattern);
  fake_clip clip;
  const void* key = static_cast<tav_media_user*>(&clip);
  EXPECT_FALSE(media->is_ready(key));
  int frame = 0;
  media->get_frame_texture(frame, &clip, 0);
  EXPECT_TRUE(eventually([&] {
    int wanted = 0;
    media->get_frame_texture(wanted, &clip, 0);
    return media->is_ready(key);
  }));
  media->release_clip(key);
  EXPECT_FALSE(media->is_ready(key));
}

TEST_F(FfmpegMedia, AudioOnlyClipsDrawTheTransparentTexture) {
  auto media = open(movie::audio_only);
  fake_clip clip;
  int frame = 0;
  media->get_frame_texture(frame, &clip, 0);  // assigns
  frame = 3;
  media->get_frame_texture(frame, &clip, 0);
  EXPECT_EQ(GLuint(frame), tav_globalmediacache::placeholder_texture_rgba);
  media->release_clip(static_cast<tav_media_user*>(&clip));
}

// Decoders still assigned when the media goes are retired with it, so no
// thread keeps asking a clip that is gone.
TEST_F(FfmpegMedia, DestroyingTheMediaRetiresAssignedDecoders) {
  auto clip = std::make_unique<fake_clip>();
  auto media = open(movie::pattern);
  media->set_active_user(true, clip.get());
  fake_clip other;
  media->set_active_user(true, &other);
  EXPECT_EQ(tav_ffmpegmedia::live_decoders(), 2);
  media.reset();
  clip.reset();
  EXPECT_TRUE(tav_ffmpegmedia::wait_for_retired_decoders(5000));
  EXPECT_EQ(tav_ffmpegmedia::live_decoders(), 0);
}

// The kind table at start-up: movies the FFmpeg choice takes open through
// the cache as this media, the cache's frame pass sweeps their retired
// decoders, and a file FFmpeg cannot read is no movie.
TEST_F(FfmpegMedia, MovieNamesOpenThroughTheMediaCacheAsKind7) {
  tav_globalmediacache::clear_media_kinds();
  tav_register_still_media_kinds();
  tav_register_ffmpeg_media_kind();
  tav_test::temp_dir folder;
  tav_test::write_file(folder.file("notes.mov"), "this is no movie");
  EXPECT_EQ(tav_globalmediacache::media_kind_of(path(movie::pattern)), media_file_ffmpeg);
  EXPECT_EQ(tav_globalmediacache::media_kind_of(path(movie::audio_only)), media_file_ffmpeg);
  EXPECT_EQ(tav_globalmediacache::media_kind_of(folder.file("notes.mov")), media_file_none);
  {
    tav_globalmediacache cache(false);
    std::string name = path(movie::pattern);
    tav_media_handle* handle = cache.get_media(name);
    ASSERT_NE(handle, nullptr);
    auto* movie = dynamic_cast<tav_ffmpegmedia*>(handle->get());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->get_kind(), media_kind_ffmpeg);
    EXPECT_EQ(movie->frame_count(), 50u);
    EXPECT_EQ(cache.movie_names.size(), 1u);
    std::string again = path(movie::pattern);
    EXPECT_EQ(cache.get_media(again), handle);  // one media per file

    // A clip that goes leaves a retired decoder that the frame pass deletes.
    fake_clip clip;
    int frame = 0;
    movie->get_frame_texture(frame, &clip, 0);
    EXPECT_GE(tav_ffmpegmedia::live_decoders(), 1);
    ASSERT_NE(movie->decoder_of(static_cast<tav_media_user*>(&clip)), nullptr);
    movie->release_clip(static_cast<tav_media_user*>(&clip));
    EXPECT_TRUE(eventually([&] {
      tav_globalmediacache::end_frame();
      return tav_ffmpegmedia::live_decoders() == int(movie->spare_decoder_count());
    }));

    std::string text = folder.file("notes.mov");
    EXPECT_EQ(cache.get_media(text), nullptr);
    EXPECT_TRUE(logged("Cannot open this media type: " + text));
  }
  // The cache's teardown retired the spare decoder of the movie.
  EXPECT_TRUE(tav_ffmpegmedia::wait_for_retired_decoders(5000));
  tav_globalmediacache::clear_media_kinds();
}
