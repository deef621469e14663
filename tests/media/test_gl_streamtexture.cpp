// Stream textures and the movie decoders' ring textures on the real GL
// driver (llvmpipe under Xvfb): a producer thread streams frames, the main
// thread reads back what the texture shows.
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_moviethreads.h>
#include <media/tav_streamtexture.h>
#include <media/tav_yuv420_pass.h>
#include <tests/media/movie_fakes.h>
#include <tests/support/tav_gl_fixture.h>

#include <thread>

using namespace movie_test;

namespace {

// The time is atomic, so that the test can move it on while other threads read it. It stands still
// unless a test changes it, and the zero latency adds no offset.
class settable_clock : public tav_movie_audio_clock {
public:
  double output_latency_s() override { return 0.0; }
  int64_t time_ms() override { return now.load(); }
  std::atomic<int64_t> now{1000};
};

class GLStreamTexture : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    tav_globalmediacache::init_texture_pool();
    // Registers the fixture's clock globally. TearDown takes it out again before the fixture and
    // its clock are destroyed.
    set_movie_audio(nullptr, &clock_);
  }
  void TearDown() override {
    set_movie_audio(nullptr, nullptr);
    // The textures are deleted while the base fixture's GL context still exists.
    tav_globalmediacache::delete_all_textures();
    tav_gl_test::TearDown();
  }

  // Reads in BGRA order whatever order the driver stores, and leaves the texture bound.
  static std::vector<uint8_t> texture_bytes(GLuint texture, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
  }
  // Every byte is equal, so one byte from anywhere identifies the frame, whatever the channel
  // order.
  static std::vector<uint8_t> solid_frame(int width, int height, uint8_t value) {
    return std::vector<uint8_t>(size_t(width) * height * 4, value);
  }

  settable_clock clock_;
};

using GLMovieDecoder = GLStreamTexture;

}  // namespace

TEST_F(GLStreamTexture, SizesAndPlaceholders) {
  // The numbers fit six rows for each full 16 picture rows, plus six: 480 / 16 = 30 gives 30 * 6 +
  // 6 = 186. 487 still has 30 full groups, 496 has 31 and gives 192.
  EXPECT_EQ(tav_streamtexture::stream_texture_aux_rows(480), 186);
  EXPECT_EQ(tav_streamtexture::stream_texture_aux_rows(487), 186);
  EXPECT_EQ(tav_streamtexture::stream_texture_aux_rows(496), 192);

  tav_streamtexture stream;
  EXPECT_EQ(stream.update(), 0u);  // no size yet
  // A null picture is refused both before and after init, and is not counted as uploaded.
  EXPECT_FALSE(stream.upload(nullptr, 0, 0));
  // The third argument selects four channels rather than three, the fourth the auxiliary row count
  // in place of the plain height. Here a frame takes 64 * 186 * 4 = 47616 bytes.
  stream.init(64, 480, true, true);
  EXPECT_EQ(stream.height(), 186);
  EXPECT_EQ(stream.frame_bytes(), 64 * 186 * 4);
  EXPECT_EQ(stream.update(), tav_globalmediacache::placeholder_texture);  // nothing streamed yet
  EXPECT_FALSE(stream.upload(nullptr, 0, 0));
  EXPECT_EQ(stream.frames_uploaded(), 0);
  stream.init(32, 16, false, false);
  EXPECT_EQ(stream.channels(), 3);
  EXPECT_EQ(stream.frame_bytes(), 32 * 16 * 3);
}

// Runs the same stream once with sync objects and once with the staging buffer. The producer only
// calls upload, while update and the reading back stay on the thread that owns the GL context.
TEST_F(GLStreamTexture, AProducerThreadStreamsAndTheNewestFrameShows) {
  for (bool with_sync : {true, false}) {
    SCOPED_TRACE(with_sync ? "pixel buffers" : "staging buffer");
    tav_streamtexture stream;
    // The path is chosen before init, ahead of any frame.
    if (!with_sync) stream.disable_sync_for_testing();
    if (with_sync && !stream.uses_sync()) GTEST_SKIP() << "no GL_ARB_sync";
    stream.init(64, 32, true, false);
    std::atomic<int> produced{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
      for (int frame = 1; frame <= 40; ++frame) {
        // Steps of 5 keep frame 40 at 200, within a byte, and dividing by 5 gives the frame number
        // back.
        const std::vector<uint8_t> pixels = solid_frame(64, 32, uint8_t(frame * 5));
        // upload may turn a frame down, so produced holds the last accepted frame, not the last
        // one tried.
        if (stream.upload(pixels.data(), 0, frame)) produced = frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      done = true;
    });
    int last_seen = 0;
    // The two threads run at different paces, so frames may be skipped here. Only their order is
    // checked.
    while (!done.load()) {
      const GLuint texture = stream.update();
      if (texture != tav_globalmediacache::placeholder_texture) {
        const int seen = texture_bytes(texture, 64, 32)[100] / 5;
        EXPECT_GE(seen, last_seen);  // never an older frame
        last_seen = seen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // After the join no new frame can arrive, so the result is settled. The last accepted frame
    // has two update calls in which to appear.
    producer.join();
    stream.update();
    const GLuint texture = stream.update();
    const std::vector<uint8_t> shown = texture_bytes(texture, 64, 32);
    // The first and last bytes together show that the frame arrived whole.
    EXPECT_EQ(shown.front(), produced.load() * 5);
    EXPECT_EQ(shown.back(), produced.load() * 5);
    EXPECT_GT(stream.frames_uploaded(), 10);
    EXPECT_EQ(stream.uses_staging(), !with_sync);  // the staging buffer goes once frames flow
  }
}

TEST_F(GLStreamTexture, RingKeepsFramesByIndexAndEvictsTheOldest) {
  tav_ringstreamtexture ring;
  ring.init(16, 16, true, false);
  EXPECT_EQ(ring.get_frame_texture(0, 0), tav_globalmediacache::placeholder_texture);
  EXPECT_EQ(ring.get_frame_texture(0, 2), tav_globalmediacache::placeholder_texture);
  // Asking for a lead of 2 makes room for three frames, the current one and two ahead.
  EXPECT_EQ(ring.ring_size(), 3);
  // Frames 10..13 arrive one per main-thread frame.
  std::map<long, GLuint> textures;
  for (long index = 10; index <= 13; ++index) {
    clock_.now += 40;
    const std::vector<uint8_t> pixels = solid_frame(16, 16, uint8_t(index));
    // The upload runs on a thread of its own, as it does in playback, but is joined at once so
    // that exactly one frame arrives before each lookup.
    std::thread producer([&] { EXPECT_TRUE(ring.upload(pixels.data(), 0, int(index))); });
    producer.join();
    textures[index] = ring.get_frame_texture(index, 2);
    EXPECT_EQ(texture_bytes(textures[index], 16, 16)[0], index);
  }
  // Four entries in a ring of three: eviction happens on a later lookup, one entry a call, and the
  // next call brings the count down to three.
  EXPECT_EQ(ring.entries(), 4u);
  // Frame 11 is still in the ring and shows frame 11.
  EXPECT_EQ(ring.get_frame_texture(11, 2), textures[11]);
  EXPECT_EQ(ring.entries(), 3u);  // one call evicted frame 10, the oldest
  EXPECT_EQ(texture_bytes(ring.get_frame_texture(11, 2), 16, 16)[0], 11);
  // An index not in the ring: the last shown texture.
  EXPECT_EQ(ring.get_frame_texture(10, 2), textures[11]);
  EXPECT_EQ(ring.get_frame_texture(99, 2), textures[11]);
  ring.get_frame_texture(13, 0);
  EXPECT_EQ(ring.ring_size(), 3);  // never shrinks
}

// The clip stands in for playback: it is moved on one frame at a time, and the decoder is expected
// to have the following frame ready. The clip is declared before the decoder, so it outlives it.
TEST_F(GLMovieDecoder, PlaysIntoItsRingTextureInOrder) {
  fake_clip clip;
  t_decoder decoder(std::make_unique<tav_moviedecoder>(path(movie::pattern)), false);
  ASSERT_NE(decoder.ring_texture(), nullptr);
  // The sync master is set before run, so the decoder has its clip from the start.
  decoder.set_syncmaster(&clip);
  ASSERT_TRUE(decoder.run());
  int last_shown = -1;
  for (int frame = 0; frame < 30; ++frame) {
    clip.at_frame(frame);
    // The main thread's frames while the clip stands there, until the
    // frame after it arrived.
    const bool arrived = eventually([&] {
      const GLuint texture = decoder.get_frame_texture(frame + 1, 0);
      if (texture == tav_globalmediacache::placeholder_texture) return false;
      const std::vector<uint8_t> pixels = texture_bytes(texture, 64, 48);
      // The movie carries its frame number as stripes, read here from row 20. The number is kept
      // outside the lambda so that a failure can report the last one seen.
      last_shown = stripes_bgra(pixels.data(), 64, 20);
      return last_shown == frame + 1;
    });
    ASSERT_TRUE(arrived) << "frame " << frame << " shows " << last_shown;
  }
  // Clip frames 0 to 29 ask for movie frames 1 to 30, so exactly 30 deliveries mean that none was
  // repeated or sent too early.
  EXPECT_EQ(decoder.frames_delivered(), 30);
  // retire only asks the decoder to stop. The test waits for finished before the decoder is
  // destroyed.
  decoder.retire();
  ASSERT_TRUE(eventually([&] { return decoder.finished(); }));
}

// The plain path writes its pictures in whatever byte order the driver
// keeps (on llvmpipe RGBA, not BGRA): the colours must land in place.
TEST_F(GLMovieDecoder, PlainPicturesShowTheirColoursInPlace) {
  fake_clip clip;
  t_decoder decoder(std::make_unique<tav_moviedecoder>(path(movie::colours)), false);
  const int w = decoder.decoder_object()->width();
  const int h = decoder.decoder_object()->height();
  EXPECT_EQ(decoder.ring_texture()->texel_order(), tav_streamtexture::driver_texel_order());
  decoder.set_syncmaster(&clip);
  ASSERT_TRUE(decoder.run());
  clip.at_frame(2);
  GLuint texture = 0;
  ASSERT_TRUE(eventually([&] {
    texture = decoder.get_frame_texture(3, 0);
    // Both conditions are needed before reading back: a delivered frame and a texture that is not
    // the placeholder.
    return decoder.frames_delivered() > 0 && texture != tav_globalmediacache::placeholder_texture;
  }));
  const std::vector<uint8_t> bgra = texture_bytes(texture, w, h);
  auto expect_colour = [&](int x, int y, int r, int g, int b) {
    const uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
    // BGRA order puts red at byte 2 and blue at byte 0. The tolerance of 10 allows for the losses
    // of video coding and colour conversion.
    EXPECT_NEAR(p[2], r, 10) << x << "," << y;
    EXPECT_NEAR(p[1], g, 10) << x << "," << y;
    EXPECT_NEAR(p[0], b, 10) << x << "," << y;
  };
  // The points are the centres of four 32 pixel squares: red and green above, blue and white
  // below.
  expect_colour(16, 16, 255, 0, 0);
  expect_colour(48, 16, 0, 255, 0);
  expect_colour(16, 48, 0, 0, 255);
  expect_colour(48, 48, 255, 255, 255);
  decoder.retire();
  ASSERT_TRUE(eventually([&] { return decoder.finished(); }));
}

TEST_F(GLMovieDecoder, PackedYuvFramesConvertInTheShader) {
  struct colour_case {
    movie which;
    bool full_range;
  };
  // One movie of each range, since the shader needs to be told which one it converts.
  for (const colour_case& c : {colour_case{movie::colours, false}, colour_case{movie::yuvj, true}}) {
    SCOPED_TRACE(path(c.which));
    fake_clip clip;
    // With true the decoder hands over packed YUV, so its texture is not a viewable picture until
    // the pass has drawn it.
    t_decoder decoder(std::make_unique<tav_moviedecoder>(path(c.which)), true);
    const int w = decoder.decoder_object()->width();
    const int h = decoder.decoder_object()->height();
    EXPECT_EQ(decoder.decoder_object()->is_full_range(), c.full_range);
    decoder.set_syncmaster(&clip);
    ASSERT_TRUE(decoder.run());
    clip.at_frame(4);  // the yuvj movie shows 5 = stripes 0 and 2
    GLuint texture = 0;
    ASSERT_TRUE(eventually([&] {
      texture = decoder.get_frame_texture(5, 0);
      return decoder.frames_delivered() > 0 && texture != tav_globalmediacache::placeholder_texture;
    }));
    texture = decoder.get_frame_texture(5, 0);

    // The pass draws into a texture of exactly the picture's size, so each pixel read back
    // corresponds to one picture pixel.
    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Identity matrices keep transforms left by earlier drawing from moving the picture.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    tav_yuv420_pass pass;
    ASSERT_TRUE(pass.draw(texture, w, h, decoder.decoder_object()->is_full_range()));
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());  // row 0 = the picture's top
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);

    auto expect_colour = [&](int x, int y, int r, int g, int b) {
      // Read as RGBA, so red is byte 0 here, unlike in the BGRA readback of the other tests.
      const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      EXPECT_NEAR(p[0], r, 10) << x << "," << y;
      EXPECT_NEAR(p[1], g, 10) << x << "," << y;
      EXPECT_NEAR(p[2], b, 10) << x << "," << y;
    };
    if (c.which == movie::colours) {
      expect_colour(16, 16, 255, 0, 0);
      expect_colour(48, 16, 0, 255, 0);
      expect_colour(16, 48, 0, 0, 255);
      expect_colour(48, 48, 255, 255, 255);
    } else {
      // Stripes are 8 pixels wide with the lowest bit on the left. 5 is binary 101, so x = 4
      // (stripe 0) and x = 20 (stripe 2) are white, while x = 12 (stripe 1) and x = 60 (stripe 7)
      // are black.
      expect_colour(4, 20, 255, 255, 255);  // stripe 0: bit set
      expect_colour(12, 20, 0, 0, 0);
      expect_colour(20, 20, 255, 255, 255);
      expect_colour(60, 20, 0, 0, 0);
    }
    decoder.retire();
    ASSERT_TRUE(eventually([&] { return decoder.finished(); }));
  }
}
