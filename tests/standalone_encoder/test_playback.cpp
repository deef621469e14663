// The main program's frame-cache reader plays what the encoder wrote: a
// movie media pointed at the encoder's cache folder loads every block and
// each frame it hands out is that frame of the source.
#include <gtest/gtest.h>
#include <media/tav_cached_media.h>
#include <media/tav_heapmanager.h>
#include <media/tav_memcachefile.h>
#include <media/tav_pooledmedia.h>
#include <standalone_encoder/tavse_encoder.h>

#include <cstring>

#include "encoder_test_support.h"

namespace {

// A movie as the main program opens it, minus the decoder: its frames can
// only come from the frame cache.
class cached_only_movie : public tav_pooledmedia {
public:
  cached_only_movie() { stored_kind = 1; }
  int get_kind() override { return media_kind_ffmpeg; }
  bool open(const std::string& name) override { return set_file(name); }
  void request_frame(int, int) override {}
};

TEST(EncoderPlayback, MainProgramReaderPlaysEncodedBlocks) {
  tav_singleton_hold<tav_heapmanager> heap;
  tav_test::temp_dir dir;
  const std::string movie_path = dir.file("show.mkv");
  ASSERT_TRUE(encoder_test::make_movie(movie_path, 64, 48, 120));
  encoder_test::config_scope config(dir.file("config"),
                                    "usecache=\"2\" abspath=\"" + dir.file("cache/") + "\"");

  for (const int quality : {quality_fast, quality_lossless}) {
    compressiontask task;
    task.file_name = movie_path;
    task.quality = quality;
    task.overwrite = true;
    t_encoder_context context;
    context.cache_path = dir.file("cache/");
    ASSERT_EQ(tavse_encoder(context).encode_task(task), tavse_text::no_error);

    cached_only_movie movie;
    ASSERT_TRUE(movie.open(movie_path));
    EXPECT_EQ(movie.cache_folder, dir.file("cache/showmkv/"));
    ASSERT_TRUE(movie.set_format(64, 48, 120, 80.0f, false, false));
    const bool lossless = quality == quality_lossless;
    const int64_t bytes = lossless ? 64 * 48 * 4 : 64 * 48 / 2;
    // Play it twice round, as a looping clip on a layer asks for frames.
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    for (int step = 0; step < 240; ++step) {
      const int f = movie.wrap_frame(static_cast<float>(step));
      if (movie.get_frame(static_cast<unsigned>(f))->is_empty()) {
        ASSERT_TRUE(movie.read_cache_block(f)) << f;
      }
      EXPECT_EQ(movie.get_frame(static_cast<unsigned>(f))->format(), lossless ? 0xFFFFu : 0x83F0u);
      ASSERT_TRUE(movie.get_frame(static_cast<unsigned>(f))->fetch(frame.data(), bytes)) << f;
      uint8_t bgr[3];
      if (lossless) {
        std::memcpy(bgr, frame.data() + (20 * 64 + 30) * 4, 3);
      } else {
        const auto rgba = encoder_test::decode_dxt1(frame.data(), 64, 48);
        const uint8_t* p = rgba.data() + (20 * 64 + 30) * 4;
        bgr[0] = p[2];
        bgr[1] = p[1];
        bgr[2] = p[0];
      }
      EXPECT_EQ(encoder_test::frame_of_colour(bgr), f) << "step " << step;
    }
    EXPECT_EQ(movie.is_lossless(), lossless);
    EXPECT_FLOAT_EQ(movie.frame_duration_ms(), 40.0f) << "the block's duration replaces the media's";
    for (const int first : {0, 50, 100}) tav_memcachefile::drop_block(&movie, first);
  }
}

}  // namespace
