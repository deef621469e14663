// The movie decoder object against movies made by the ffmpeg command line,
// with ffprobe as the second opinion on what the files hold.
#include <gtest/gtest.h>
#include <platform/decoder/tav_moviedecoder.h>
#include <tests/support/tav_movie_fixtures.h>
#include <tests/support/tav_test_support.h>

#include <cmath>
#include <string>
#include <vector>

using movie_test::movie;

namespace {

// ADD_FAILURE records the failure without leaving the function, which FAIL could not do here
// because a value is returned. The caller goes on with an empty path.
std::string need(movie which) {
  const std::string file = movie_test::path(which);
  if (file.empty()) ADD_FAILURE() << "ffmpeg could not make the test movie";
  return file;
}

// The csv=p=0 format prints the bare value without a section name. atoi turns empty or non-numeric
// output such as "N/A" into 0, so 0 can also mean that ffprobe had no answer.
int probe_int(const std::string& file, const std::string& entry, const char* stream = "v:0") {
  const std::string out =
      movie_test::run_command("ffprobe -v error -select_streams " + std::string(stream) +
                              " -show_entries stream=" + entry + " -of csv=p=0 '" + file + "'");
  return std::atoi(out.c_str());
}

// The test movies carry their frame number as stripes in the picture, read here from the middle
// row. Without a current picture the result is -1, which matches no frame.
int shown_frame(tav_moviedecoder& decoder) {
  const uint8_t* pixels = decoder.bgra_picture();
  return pixels ? movie_test::stripes_bgra(pixels, decoder.width(), decoder.height() / 2) : -1;
}

}  // namespace

TEST(MovieDecoder, ProbesWhatFfprobeSees) {
  struct probe_case {
    movie which;
    bool yuv420;
    bool full_range;
    bool alpha;
    AVPixelFormat format;
  };
  // Full-range 4:2:0 has a pixel format of its own, yet must still count as yuv420; only the range
  // flag sets it apart.
  const probe_case cases[] = {
      {movie::pattern, true, false, false, AV_PIX_FMT_YUV420P},
      {movie::odd_size, true, false, false, AV_PIX_FMT_YUV420P},
      {movie::yuvj, true, true, false, AV_PIX_FMT_YUVJ420P},
      {movie::alpha, false, false, true, AV_PIX_FMT_RGBA},
  };
  for (const probe_case& c : cases) {
    const std::string file = need(c.which);
    SCOPED_TRACE(file);
    tav_moviedecoder decoder(file);
    ASSERT_EQ(decoder.open(), decoder_ok);
    EXPECT_EQ(decoder.open(), decoder_already_open);  // harmless, still open
    ASSERT_TRUE(decoder.has_video());
    EXPECT_EQ(decoder.width(), probe_int(file, "width"));
    EXPECT_EQ(decoder.height(), probe_int(file, "height"));
    EXPECT_NEAR(decoder.frame_rate(), 25.0, 1e-6);
    EXPECT_EQ(decoder.pixel_format(), c.format);
    EXPECT_EQ(decoder.is_yuv420(), c.yuv420);
    EXPECT_EQ(decoder.is_full_range(), c.full_range);
    EXPECT_EQ(decoder.has_alpha(), c.alpha);
  }
}

TEST(MovieDecoder, StereoToneComesAsInterleavedShorts) {
  const std::string file = need(movie::pattern);
  tav_moviedecoder decoder(file);
  ASSERT_EQ(decoder.open(), decoder_ok);
  ASSERT_TRUE(decoder.has_audio());
  EXPECT_EQ(decoder.sample_rate(), 44100);
  EXPECT_EQ(decoder.channels(), 2);
  EXPECT_NEAR(decoder.duration_s(), 2.0, 0.1);
  int64_t bytes = 0;
  int peak = 0;
  int result = decoder_ok;
  // The buffer is read before the next call, as each packet's samples are valid for this round
  // only as far as the test relies on them.
  while ((result = decoder.next_audio_packet()) == decoder_ok) {
    // One stereo sample takes 4 bytes, two channels of 16 bits; a packet must not split one.
    ASSERT_EQ(decoder.audio_bytes() % 4, 0);
    const int16_t* samples = reinterpret_cast<const int16_t*>(decoder.audio_buffer());
    // i counts single shorts and steps over a left and right pair at a time.
    for (int i = 0; i < decoder.audio_bytes() / 2; i += 2) {
      EXPECT_NEAR(samples[i], samples[i + 1], 64);  // the tone on both channels (AAC is lossy)
      peak = std::max(peak, std::abs(int(samples[i])));
    }
    bytes += decoder.audio_bytes();
  }
  EXPECT_EQ(result, decoder_end_of_stream);
  EXPECT_EQ(decoder.next_audio_packet(), decoder_end_of_stream);  // and it stays there
  // Two seconds are 2 * 44100 * 4 = 352800 bytes; the tolerance of 0.1 s leaves room for the
  // codec's padding.
  EXPECT_NEAR(bytes / 4.0 / 44100.0, 2.0, 0.1);
  // Silence would pass the channel comparison above, so the tone must also reach a clear level.
  EXPECT_GT(peak, 3000);
  EXPECT_NEAR(decoder.audio_time_s(), 2.0, 0.1);
}

TEST(MovieDecoder, PicturesComeInOrderThenEndOfStream) {
  for (movie which : {movie::pattern, movie::odd_size, movie::yuvj, movie::alpha}) {
    const std::string file = need(which);
    SCOPED_TRACE(file);
    tav_moviedecoder decoder(file);
    ASSERT_EQ(decoder.open(), decoder_ok);
    EXPECT_EQ(decoder.bgra_picture(), nullptr);  // nothing decoded yet
    // Some containers state no frame count, which probe_int reports as 0; 25 is expected for
    // those.
    const int expected = probe_int(file, "nb_frames") > 0 ? probe_int(file, "nb_frames") : 25;
    int frames = 0;
    while (decoder.next_video_frame() == decoder_ok) {
      // The index counts from 0 and names the picture just decoded, not the one to come.
      EXPECT_EQ(decoder.current_frame_index(), frames);
      EXPECT_EQ(shown_frame(decoder), frames);
      ++frames;
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(decoder.next_video_frame(), decoder_end_of_stream);
    EXPECT_EQ(shown_frame(decoder), expected - 1);  // the last picture stays current
  }
}

TEST(MovieDecoder, YuvPlanesOfOddSizesAreTightlyPacked) {
  const std::string file = need(movie::odd_size);
  tav_moviedecoder decoder(file);
  ASSERT_EQ(decoder.open(), decoder_ok);
  const int w = decoder.width();
  const int h = decoder.height();
  // Chroma width rounds down and chroma height rounds up: a 63 x 37 picture needs 31 x 19 = 589
  // bytes per chroma plane. Each buffer has one extra byte of 0xEE as a guard against writing too
  // far.
  std::vector<uint8_t> y(size_t(w) * h + 1, 0xEE), u(size_t(w / 2) * ((h + 1) / 2) + 1, 0xEE),
      v(u.size(), 0xEE);
  // Without a decoded picture there is nothing to copy, and the call says so.
  EXPECT_FALSE(decoder.copy_yuv420(y.data(), u.data(), v.data()));
  for (int frame = 0; frame < 6; ++frame) ASSERT_EQ(decoder.next_video_frame(), decoder_ok);
  ASSERT_TRUE(decoder.copy_yuv420(y.data(), u.data(), v.data()));
  // Six pictures were decoded, so number 5 is current. Reading the last row catches padding left
  // between rows, since any such error adds up towards the bottom.
  EXPECT_EQ(movie_test::stripes_luma(y.data(), w, h - 1), 5);
  EXPECT_EQ(y.back(), 0xEE);  // nothing written beyond the planes
  EXPECT_EQ(u.back(), 0xEE);
  EXPECT_EQ(v.back(), 0xEE);
  // 128 is neutral chroma, as expected from grey stripes.
  EXPECT_NEAR(u[0], 128, 2);
}

TEST(MovieDecoder, SeekMakesTheTargetTheNextPicture) {
  const std::string file = need(movie::pattern);
  tav_moviedecoder decoder(file);
  ASSERT_EQ(decoder.open(), decoder_ok);
  // The targets jump forwards and backwards and include both ends: at 40 ms per picture, 1960 ms
  // is picture 49, the last one.
  for (int target : {1200, 400, 0, 1960, 840}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(decoder.seek_ms(target), decoder_ok);
    // The index already names the target before anything is decoded; the next call then delivers
    // that picture instead of the one after it.
    EXPECT_EQ(decoder.current_frame_index(), target / 40);
    ASSERT_EQ(decoder.next_video_frame(), decoder_ok);
    EXPECT_EQ(shown_frame(decoder), target / 40);
    if (target / 40 == 49) {
      EXPECT_EQ(decoder.next_video_frame(), decoder_end_of_stream);
      continue;
    }
    ASSERT_EQ(decoder.next_video_frame(), decoder_ok);
    EXPECT_EQ(shown_frame(decoder), target / 40 + 1);
  }
  EXPECT_EQ(decoder.seek_ms(-40), decoder_bad_argument);
  // The sound is brought forward separately from the seek: after seeking to 800 ms, the preroll
  // moves it on to 1000 ms.
  ASSERT_EQ(decoder.seek_ms(800), decoder_ok);
  ASSERT_EQ(decoder.audio_preroll_ms(1000), decoder_ok);
  EXPECT_NEAR(decoder.audio_time_s(), 1.0, 0.05);
}

TEST(MovieDecoder, FrameCountFromTheContainerOrByCountingPackets) {
  const std::string counted = need(movie::no_count);
  tav_moviedecoder decoder(counted);
  ASSERT_EQ(decoder.open(), decoder_ok);
  ASSERT_EQ(decoder.next_video_frame(), decoder_ok);
  // One picture is read beforehand, so that counting happens in mid-stream and would show up below
  // if it disturbed the reading position.
  EXPECT_EQ(decoder.frame_count(), 50);
  EXPECT_EQ(decoder.current_frame_index(), 0);  // the count does not move the reader
  ASSERT_EQ(decoder.next_video_frame(), decoder_ok);
  EXPECT_EQ(shown_frame(decoder), 1);

  tav_moviedecoder ten(need(movie::ten_seconds));
  ASSERT_EQ(ten.open(), decoder_ok);
  EXPECT_EQ(ten.frame_count(), 250);
  EXPECT_NEAR(ten.duration_s(), 10.0, 0.05);
}

TEST(MovieDecoder, AudioOnlyAndBrokenFilesAnswerWithCodes) {
  tav_moviedecoder audio(need(movie::audio_only));
  ASSERT_EQ(audio.open(), decoder_ok);
  EXPECT_FALSE(audio.has_video());
  EXPECT_TRUE(audio.has_audio());
  EXPECT_EQ(audio.width(), 0);
  EXPECT_EQ(audio.frame_count(), 0);
  // A missing stream and a closed decoder have different codes; compare decoder_not_open below.
  EXPECT_EQ(audio.next_video_frame(), decoder_no_such_stream);
  ASSERT_EQ(audio.next_audio_packet(), decoder_ok);
  EXPECT_GT(audio.position_ms(), 0);
  ASSERT_EQ(audio.seek_ms(1500), decoder_ok);
  // After a seek the position is exactly the requested time, not that of the nearest sound packet.
  EXPECT_EQ(audio.position_ms(), 1500);

  tav_moviedecoder missing("/nonexistent/movie.mp4");
  EXPECT_EQ(missing.open(), decoder_cannot_open);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.next_video_frame(), decoder_not_open);
  EXPECT_EQ(missing.seek_ms(0), decoder_not_open);
  EXPECT_STREQ(tav_moviedecoder::result_text(decoder_end_of_stream), "end of stream");

  audio.close();
  EXPECT_FALSE(audio.is_open());
  EXPECT_EQ(audio.open(), decoder_ok);  // a closed object opens again
}

TEST(MovieDecoder, FrameThreadsDecodeTheSamePictures) {
  tav_moviedecoder::settings threads;
  // Frame threading makes FFmpeg hold pictures back while the threads work. The full count of 50
  // shows that the held ones are still delivered at the end.
  threads.frame_threads = 4;
  tav_moviedecoder decoder(need(movie::pattern), threads);
  ASSERT_EQ(decoder.open(), decoder_ok);
  int frames = 0;
  while (decoder.next_video_frame() == decoder_ok) {
    EXPECT_EQ(shown_frame(decoder), frames);
    ++frames;
  }
  EXPECT_EQ(frames, 50);
}

// Damaged data in the middle of a file: the readable pictures play in
// order, and the stream ends instead of failing for ever.
TEST(MovieDecoder, ADamagedMovieEndsItsStream) {
  std::string bytes = tav_test::read_file(need(movie::yuvj));
  ASSERT_GT(bytes.size(), 1000u);
  // The bytes from 30 to 80 percent are overwritten with a fixed pattern; the beginning stays
  // whole so that the file still opens.
  for (size_t i = bytes.size() * 3 / 10; i < bytes.size() * 8 / 10; ++i) bytes[i] = char(i * 7);
  tav_test::temp_dir folder;
  const std::string damaged = folder.file("damaged.avi");
  tav_test::write_file(damaged, bytes);
  tav_moviedecoder decoder(damaged);
  ASSERT_EQ(decoder.open(), decoder_ok);
  int calls = 0;
  int good = 0;
  int last_shown = -1;
  int result = decoder_ok;
  // The limit of 1000 calls stops a decoder that reports errors without end; the check after the
  // loop then fails instead of the test hanging.
  while ((result = decoder.next_video_frame()) != decoder_end_of_stream && calls < 1000) {
    ++calls;
    // An error on one call is not final, as later calls may reach readable data again.
    if (result != decoder_ok) continue;
    ++good;
    const int shown = shown_frame(decoder);
    // Numbers may skip damaged pictures, but must not repeat or go back.
    EXPECT_GT(shown, last_shown);
    last_shown = shown;
  }
  EXPECT_EQ(result, decoder_end_of_stream);
  EXPECT_GT(good, 0);
  EXPECT_LT(good, 25);
}
