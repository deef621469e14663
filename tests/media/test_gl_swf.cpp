// SWF media on the GPU: shape files written by the test render the expected
// pixels into the media's texture, short animations run free while long ones
// follow the clip, and the render leaves the GL state as it found it.
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <gtest/gtest.h>
#include <media/tav_cached_swf.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_livekinds.h>
#include <media/tav_media_fbo.h>
#include <platform/swf/tav_swf_player.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_swf_writer.h>
#include <tests/support/tav_test_support.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "media_test_support.h"

using swf_test::shape_path;
using swf_test::swf_writer;

namespace {

using rgb = std::array<int, 3>;

class log_capture : public tav_log_receiver {
public:
  void receive_log(wxLogLevel, const wxString& text, time_t) override {
    std::lock_guard<std::mutex> guard(lock);
    all += text.utf8_string() + "\n";
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(lock);
    return all;
  }
  std::mutex lock;
  std::string all;
};

class GLSwfMedia : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    clock = 1000;
    media_test::set_frame_clock(clock);
    tav_globalmediacache::init_texture_pool();
    glEnableClientState(GL_VERTEX_ARRAY);
    gl_state_reset();
    gl_viewport(0, 0, width(), height());
  }
  void TearDown() override {
    tav_globalmediacache::delete_all_textures();
    gl_state_reset();
    tav_gl_test::TearDown();
  }

  std::unique_ptr<tav_cached_swf> open(const swf_writer& writer, bool compressed, const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writer.save(path, compressed));
    auto media = std::make_unique<tav_cached_swf>();
    EXPECT_TRUE(media->open(path)) << path;
    return media;
  }
  // Renders the frame and reads the pixel at (x, y) of the movie, y down.
  rgb render_pixel(tav_cached_swf& media, int frame, int x, int y) {
    media.request_frame(frame, 0);
    return pixel_of(media, x, y);
  }
  rgb pixel_of(tav_cached_swf& media, int x, int y) {
    int texture = 0;
    media.get_frame_texture(texture, nullptr, 0);
    const int w = media.width(), h = media.height();
    std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture holds the movie upright for drawing: its first row is the
    // movie's bottom row.
    const uint8_t* p = &texels[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return {p[0], p[1], p[2]};
  }
  void tick(int ms) {
    clock += ms;
    media_test::set_frame_clock(clock);
  }

  media_test::config_scope config;
  tav_test::temp_dir dir;
  int64_t clock = 1000;
};

swf_writer shapes_movie() {
  swf_writer w(8, 64, 48, 12);
  w.background(0, 128, 0);
  w.shape(1, shape_path::rectangle(10, 10, 20, 20), {255, 0, 0, 255}, 2, {0, 0, 0, 255});
  w.shape(2, shape_path::circle(45, 30, 10), {0, 0, 255, 255});
  w.place(1, 1);
  w.place(2, 2);
  w.show_frame();
  return w;
}

TEST_F(GLSwfMedia, ShapesRenderTheirPixels) {
  for (bool compressed : {false, true}) {
    auto media = open(shapes_movie(), compressed, compressed ? "shapes_c.swf" : "shapes_f.swf");
    EXPECT_EQ(media->get_kind(), 5);
    EXPECT_EQ(media->width(), 64);
    EXPECT_EQ(media->height(), 48);
    EXPECT_EQ(media->frame_count(), 1u);
    EXPECT_NEAR(media->frame_duration_ms(), 83.333f, 0.01f);
    media->request_frame(0, 0);
    const struct {
      int x, y;
      rgb color;
      const char* where;
    } samples[] = {
        {20, 20, {255, 0, 0}, "rectangle"},
        {20, 13, {255, 0, 0}, "rectangle top"},
        {20, 35, {0, 128, 0}, "below the rectangle"},  // a flipped picture has red here
        {5, 5, {0, 128, 0}, "background"},
        {10, 20, {0, 0, 0}, "left outline"},
        {30, 25, {0, 0, 0}, "right outline"},
        {45, 30, {0, 0, 255}, "circle centre"},
        {45, 22, {0, 0, 255}, "circle top"},
        {51, 36, {0, 0, 255}, "inside the curved edge"},
        {45, 42, {0, 128, 0}, "below the circle"},
        {56, 38, {0, 128, 0}, "outside the curved edge"},
    };
    for (const auto& s : samples)
      EXPECT_EQ(pixel_of(*media, s.x, s.y), s.color) << s.where << " " << compressed;
  }
}

TEST_F(GLSwfMedia, TheTextureDrawsUpright) {
  auto media = open(shapes_movie(), false, "drawn.swf");
  media->request_frame(0, 0);
  int texture = 0;
  media->get_frame_texture(texture, nullptr, 0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_push_identity_2d();
  gl_draw_texture(-1, -1, 1, 1, 1.0, 1.0, static_cast<GLuint>(texture));
  gl_pop_identity_2d();
  // Movie point (x, y down) to canvas pixel (y up).
  auto at = [&](double x, double y) {
    return pixel(static_cast<int>(x / 64 * width()), static_cast<int>((1 - y / 48) * height())) >> 8;
  };
  EXPECT_EQ(at(20.5, 13.5), 0xFF0000u);  // the rectangle near the top
  EXPECT_EQ(at(20.5, 36.5), 0x008000u);  // background below it
  EXPECT_EQ(at(45.5, 30.5), 0x0000FFu);  // the circle
}

TEST_F(GLSwfMedia, AnInnerOutlineCutsAHole) {
  swf_writer w(8, 40, 40, 12);
  w.background(255, 255, 255);
  shape_path ring = shape_path::rectangle(5, 5, 30, 30);
  ring.move_to(15, 15).line_to(15, 25).line_to(25, 25).line_to(25, 15).line_to(15, 15);
  w.shape(1, ring, {200, 0, 100, 255});
  w.place(1, 1);
  w.show_frame();
  auto media = open(w, false, "ring.swf");
  EXPECT_EQ(render_pixel(*media, 0, 10, 10), (rgb{200, 0, 100}));
  EXPECT_EQ(pixel_of(*media, 20, 20), (rgb{255, 255, 255}));
  EXPECT_EQ(pixel_of(*media, 2, 2), (rgb{255, 255, 255}));
}

// A movie of `frames` frames whose full-frame rectangle takes the colour of
// each frame through a colour transform.
swf_writer colour_frames(int frames, double fps) {
  swf_writer w(8, 16, 16, fps);
  w.shape(1, shape_path::rectangle(0, 0, 16, 16), {0, 0, 0, 255});
  w.place(1, 1);
  for (int f = 0; f < frames; ++f) {
    w.recolor(1, 0, f % 200, f / 200 * 100, 50);
    w.show_frame();
  }
  return w;
}
rgb colour_of_frame(int f) { return {f % 200, f / 200 * 100, 50}; }

TEST_F(GLSwfMedia, ShortAnimationsRunOnTheirOwnClock) {
  auto media = open(colour_frames(5, 25), false, "short.swf");
  // The clip asks for frame 200 every time; the animation plays 0, 1, 2, 3,
  // 4 and starts again, one frame per 40 ms.
  EXPECT_EQ(render_pixel(*media, 200, 8, 8), colour_of_frame(0));
  for (int expected : {1, 2, 3, 4, 0, 1}) {
    tick(40);
    EXPECT_EQ(render_pixel(*media, 200, 8, 8), colour_of_frame(expected)) << expected;
    EXPECT_EQ(media->instance()->current_frame(), expected);
  }
}

TEST_F(GLSwfMedia, LongAnimationsFollowTheClip) {
  auto media = open(colour_frames(300, 12), false, "long.swf");
  ASSERT_EQ(media->frame_count(), 300u);
  media->request_frame(0, 0);
  for (int frame : {137, 250, 20, 299}) {
    tick(10);
    EXPECT_EQ(render_pixel(*media, frame, 8, 8), colour_of_frame(frame)) << frame;
  }
  // With the limit above the movie's length the same movie runs free.
  config->set_int("/media/swf/", "ASlimit", 400);
  auto free_running = open(colour_frames(300, 12), false, "long2.swf");
  free_running->request_frame(137, 0);
  tick(10);
  free_running->request_frame(137, 0);
  EXPECT_EQ(free_running->instance()->current_frame(), 0);
}

TEST_F(GLSwfMedia, RenderingLeavesTheGlStateAsItFoundIt) {
  auto media = open(shapes_movie(), false, "state.swf");
  gl_enable(GL_DEPTH_TEST);
  gl_disable(GL_LINE_SMOOTH);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl_matrix_mode_texture();  // every emulated stack in use, as in the engine
  gl_load_identity();
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(0, 17, 0, 10, -10, 10);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_translate(1, 2, 0);
  gl_viewport(3, 4, width() - 10, height() - 20);
  while (glGetError() != GL_NO_ERROR) {
  }

  struct snapshot {
    GLint viewport[4], framebuffer, draw_buffer, matrix_mode;
    GLboolean depth, smooth, stencil, blend, vertex_array;
    GLfloat clear[4];
    GLdouble projection[16], modelview[16];
    size_t depths[3];
    bool operator==(const snapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  };
  auto take = [] {
    snapshot s;
    std::memset(&s, 0, sizeof s);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &s.draw_buffer);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.smooth = glIsEnabled(GL_LINE_SMOOTH);
    s.stencil = glIsEnabled(GL_STENCIL_TEST);
    s.blend = glIsEnabled(GL_BLEND);
    s.vertex_array = glIsEnabled(GL_VERTEX_ARRAY);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    glGetDoublev(GL_PROJECTION_MATRIX, s.projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, s.modelview);
    s.depths[0] = gl_matrix_stack_depth(GL_PROJECTION);
    s.depths[1] = gl_matrix_stack_depth(GL_MODELVIEW);
    s.depths[2] = gl_matrix_stack_depth(GL_TEXTURE);
    return s;
  };
  const snapshot before = take();
  float cached_viewport[4];
  gl_get_viewport(cached_viewport);
  media->request_frame(0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const snapshot after = take();
  EXPECT_TRUE(before == after);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(before.depths[i], after.depths[i]) << "matrix stack " << i;
  EXPECT_EQ(after.viewport[0], 3);
  EXPECT_EQ(after.framebuffer, 0);
  EXPECT_EQ(after.draw_buffer, GL_BACK);
  EXPECT_TRUE(after.depth);
  EXPECT_FALSE(after.smooth);
  EXPECT_EQ(tav_media_fbo::bind_depth(), 0);
  float cached_after[4];
  gl_get_viewport(cached_after);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cached_viewport[i], cached_after[i]);
  EXPECT_TRUE(gl_is_enabled(GL_DEPTH_TEST));
  gl_disable(GL_DEPTH_TEST);
}

TEST_F(GLSwfMedia, FilesThatCannotPlayAreRefused) {
  log_capture log;
  set_log_receiver(&log);
  swf_writer zero(0, 32, 32, 12);
  zero.show_frame();
  ASSERT_TRUE(zero.save(dir.file("v0.swf"), false));
  tav_cached_swf version0;
  EXPECT_FALSE(version0.open(dir.file("v0.swf")));
  EXPECT_NE(log.text().find("flash error: can't get info"), std::string::npos) << log.text();
  EXPECT_FALSE(version0.is_loaded());
  int texture = 1234;
  version0.request_frame(0, 0);
  version0.get_frame_texture(texture, nullptr, 0);
  EXPECT_EQ(texture, 1234);  // left as it was
  EXPECT_EQ(version0.get_variable("x"), "");

  ASSERT_TRUE(shapes_movie().save(dir.file("off.swf"), false));
  config->set_int("/media/swf/", "open", 0);
  tav_cached_swf switched_off;
  EXPECT_FALSE(switched_off.open(dir.file("off.swf")));
  config->set_int("/media/swf/", "open", 1);
  set_log_receiver(nullptr);

  // No frame rate: a usable duration, and the animation stands.
  auto still = open(colour_frames(3, 0), false, "still.swf");
  EXPECT_NEAR(still->frame_duration_ms(), 1000.0f / 12.0f, 0.01f);
  still->request_frame(0, 0);
  tick(5000);
  EXPECT_EQ(render_pixel(*still, 0, 8, 8), colour_of_frame(0));
}

TEST_F(GLSwfMedia, MouseAndVariablesReachTheAnimation) {
  auto media = open(shapes_movie(), false, "mouse.swf");
  media->notify_mouse(0.25f, 0.75f, 0);
  EXPECT_EQ(media->instance()->mouse_x(), 16);
  EXPECT_EQ(media->instance()->mouse_y(), 12);  // y from the top
  EXPECT_EQ(media->instance()->mouse_buttons(), 1);
  media->notify_mouse(0.5f, 0.5f, 1);
  EXPECT_EQ(media->instance()->mouse_buttons(), 0);
  media->notify_mouse(0.9f, 0.9f, 3);  // the pointer left: ignored
  EXPECT_EQ(media->instance()->mouse_x(), 32);
  media->set_variable("/:speed", "4");
  EXPECT_EQ(media->get_variable("speed"), "4");
}

// An SWF that FFmpeg's muxer wrote from a pattern: red over blue, green
// growing by 12 per picture. Its 20 frames are more than ASlimit, so the
// media shows the picture of the frame the clip asks for, forwards,
// backwards and after a jump, upright.
TEST_F(GLSwfMedia, AVideoSwfWrittenByFfmpegShowsThePicturesTheClipAsksFor) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string path = dir.file("video.swf");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x48:r=10,format=gbrp,"
      "geq=r='if(lt(Y\\,24)\\,255\\,0)':g='N*12':b='if(lt(Y\\,24)\\,0\\,255)'\" -frames:v 20 "
      "-c:v flv1 -q:v 2 '" +
      path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  tav_cached_swf media;
  ASSERT_TRUE(media.open(path));
  ASSERT_NE(media.video(), nullptr);
  EXPECT_EQ(media.width(), 64);
  EXPECT_EQ(media.height(), 48);
  EXPECT_EQ(media.frame_count(), 20u);
  EXPECT_FLOAT_EQ(media.frame_duration_ms(), 100.0f);
  auto near = [](rgb seen, rgb expected) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(seen[i] - expected[i]) > 8) return false;
    return true;
  };
  for (int frame : {0, 1, 5, 12, 13, 3, 19, 0, 18}) {
    tick(10);
    const rgb top = render_pixel(media, frame, 16, 8);
    const rgb bottom = pixel_of(media, 48, 40);
    EXPECT_TRUE(near(top, {255, 12 * frame, 0})) << frame << ": " << top[0] << "," << top[1] << "," << top[2];
    EXPECT_TRUE(near(bottom, {0, 12 * frame, 255}))
        << frame << ": " << bottom[0] << "," << bottom[1] << "," << bottom[2];
    EXPECT_EQ(media.video()->shown_picture(), frame);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// Far jumps and jumps back in a longer video (a key picture every 30) show
// exactly the picture asked for, found by seeking to key pictures.
TEST_F(GLSwfMedia, VideoPicturesFollowJumpsBothWays) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string path = dir.file("long_video.swf");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i \"nullsrc=s=32x32:r=25,format=gbrp,geq=r=0:g='N*2':b=0\" "
      "-frames:v 120 -c:v flv1 -q:v 2 -g 30 '" +
      path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  tav_cached_swf media;
  ASSERT_TRUE(media.open(path));
  ASSERT_NE(media.video(), nullptr);
  ASSERT_EQ(media.frame_count(), 120u);
  for (int frame : {0, 100, 60, 61, 119, 2, 90, 89}) {
    tick(10);
    const rgb seen = render_pixel(media, frame, 16, 16);
    EXPECT_NEAR(seen[1], 2 * frame, 4) << frame;
    EXPECT_EQ(media.video()->shown_picture(), frame);
  }
  // The key pictures read on the way are the seek points: no jump had to
  // read the stream again from its start.
  EXPECT_EQ(media.video()->restarts(), 0);
}

// A video stream FFmpeg cannot decode (placeholder bytes) leaves the
// movie's shapes playing and its video area empty.
TEST_F(GLSwfMedia, AVideoStreamThatCannotBeDecodedLeavesTheShapes) {
  swf_writer w(8, 64, 48, 12);
  w.background(0, 128, 0);
  w.shape(1, shape_path::rectangle(10, 10, 20, 20), {255, 0, 0, 255});
  w.video_stream(9, 1, 16, 16);
  w.place(1, 1);
  w.place(3, 9, 0, 0);
  w.video_frame(9, 0);
  w.show_frame();
  auto media = open(w, false, "broken_video.swf");
  ASSERT_EQ(media->instance()->video_picture_at(3), 0);
  EXPECT_EQ(render_pixel(*media, 0, 20, 20), (rgb{255, 0, 0}));
  EXPECT_EQ(pixel_of(*media, 5, 5), (rgb{0, 128, 0}));  // the video's area: background
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

// The SWF kind in the cache's table: a file of that extension, in any
// letter case, opens through the cache as this media and draws.
TEST_F(GLSwfMedia, SwfNamesOpenThroughTheMediaCacheAsKind5) {
  tav_globalmediacache::clear_media_kinds();
  tav_register_live_media_kinds();
  config->set_bool("/media/live/", "open", false);
  const std::string path = dir.file("intro.SWF");
  ASSERT_TRUE(shapes_movie().save(path, true));
  {
    tav_globalmediacache cache(false);
    std::string name = path;
    tav_media_handle* handle = cache.get_media(name);
    ASSERT_NE(handle, nullptr);
    auto* swf = dynamic_cast<tav_cached_swf*>(handle->get());
    ASSERT_NE(swf, nullptr);
    EXPECT_EQ(swf->get_kind(), media_kind_swf);
    EXPECT_EQ(cache.swf_names.size(), 1u);
    EXPECT_EQ(render_pixel(*swf, 0, 2, 2), (rgb{0, 128, 0}));  // the background
  }
  config->set_bool("/media/live/", "open", true);
  tav_globalmediacache::clear_media_kinds();
}
