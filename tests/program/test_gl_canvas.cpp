// The main canvas on the test X server: minimum size, the frame handler's
// clock and counter, and the interface projection.
#include <tests/support/tav_gl_fixture.h>

#include <app/program/tav_engine.h>
#include <app/program/tav_glcanvas.h>
#include <app/program/tav_slaveframe.h>
#include <app/tav_glstate.h>
#include <compositing/tav_glslproxy.h>
#include <tests/media/fake_portaudio.h>

#include <GL/glx.h>
#include <stdexcept>
#include <wx/frame.h>

namespace {

class GLMainCanvas : public tav_gl_test {
protected:
  static void SetUpTestSuite() {
    tav_gl_test::SetUpTestSuite();
    main_frame = new wxFrame(nullptr, wxID_ANY, "main canvas test", wxPoint(0, 0), wxSize(1000, 700));
    main_canvas = new tavGLCanvas(main_frame, tav_canvas_attributes(), wxID_ANY, wxDefaultPosition,
                                  wxDefaultSize, wxBORDER_NONE, "mainCanvas");
    main_frame->Show();
    for (int i = 0; i < 300 && !main_canvas->IsShownOnScreen(); ++i) pump_events(10);
    pump_events(50);
  }
  static void TearDownTestSuite() {
    if (main_frame) main_frame->Destroy();
    main_frame = nullptr;
    main_canvas = nullptr;
    pump_events(20);
  }
  void TearDown() override {
    frames_suspended = false;
    tav_gl_test::TearDown();
  }

  static void run_one_frame() {
    wxCommandEvent event(frame_event_type, wxID_ANY);
    main_canvas->on_frame(event);
  }

  // An output window on the main canvas's shared context, mapped.
  static tavSlaveframe* make_output_window() {
    auto* output =
        new tavSlaveframe(main_frame, "output test", wxPoint(1100, 0), wxSize(200, 150), wxCAPTION);
    output->canvas = new tavGLSlaveCanvas(output, tav_canvas_attributes(), main_canvas->context(),
                                          wxPoint(0, 0), wxSize(200, 150), wxBORDER_NONE, "slaveCanvas");
    output->Show();
    for (int i = 0; i < 300 && !output->canvas->IsShownOnScreen(); ++i) pump_events(10);
    return output;
  }

  static wxFrame* main_frame;
  static tavGLCanvas* main_canvas;
};

wxFrame* GLMainCanvas::main_frame = nullptr;
tavGLCanvas* GLMainCanvas::main_canvas = nullptr;

}  // namespace

TEST_F(GLMainCanvas, KeepsTheWindowAtLeast900By600) {
  ASSERT_TRUE(main_canvas->IsShownOnScreen());
  main_frame->SetClientSize(640, 400);
  pump_events(100);
  main_canvas->apply_size();
  pump_events(100);
  const wxSize client = main_frame->GetClientSize();
  EXPECT_GE(client.GetWidth(), 900);
  EXPECT_GE(client.GetHeight(), 600);
  EXPECT_GE(canvas_width, 900);
  EXPECT_GE(canvas_height, 600);
}

TEST_F(GLMainCanvas, FrameTakesTheCanvasClockAndCounts) {
  main_canvas->apply_size();
  ASSERT_GT(canvas_width, 0);
  main_canvas->set_clock(1234);
  EXPECT_EQ(main_canvas->get_clock_hold(), 250);
  const int before = frame_counter;
  run_one_frame();
  EXPECT_EQ(frame_counter, before + 1);
  EXPECT_EQ(frame_clock_ms, 1234);
  EXPECT_DOUBLE_EQ(frame_clock_ms_double, 1234.0);
  EXPECT_FALSE(frame_in_progress.load());
  EXPECT_EQ(gl_state().main_context_nesting, 0);
}

TEST_F(GLMainCanvas, TheFrameClockFollowsTheAudioManager) {
  main_canvas->apply_size();
  media_test::fake_portaudio audio_library;  // no devices: the stopwatch runs the clock
  tav_audiomanager::set_backend(&audio_library);
  engine_audiomanager = Singleton<tav_audiomanager>::acquire();
  for (int i = 0; i <= tav_canvas_clock::hold_frames; ++i) main_canvas->update_clock();  // no hold left
  audio_library.host_ms = audio_library.host_ms + 4321.0;
  main_canvas->update_clock();
  EXPECT_EQ(main_canvas->clock_ms(), 4321);
  run_one_frame();
  EXPECT_EQ(frame_clock_ms, 4321);
  Singleton<tav_audiomanager>::release();
  engine_audiomanager = nullptr;
  tav_audiomanager::set_backend(nullptr);
}

TEST_F(GLMainCanvas, SuspendedOrSizelessFramesDoNothing) {
  main_canvas->apply_size();
  const int before = frame_counter;
  const long drawn = main_canvas->frames_drawn();
  frames_suspended = true;
  run_one_frame();
  EXPECT_EQ(frame_counter, before);
  frames_suspended = false;

  const int width = canvas_width;
  canvas_width = 0;
  run_one_frame();
  EXPECT_EQ(frame_counter, before);
  EXPECT_EQ(main_canvas->frames_drawn(), drawn);
  canvas_width = width;
  EXPECT_FALSE(frame_in_progress.load());
}

TEST_F(GLMainCanvas, ProjectionIs17UnitsWideAndHeightZeroBecomesOne) {
  main_canvas->apply_size();
  t_main_context_scope scope;
  const int height = canvas_height;
  canvas_height = 0;
  main_canvas->begin_frame_gl();
  EXPECT_EQ(canvas_height, 1);
  canvas_height = height;
  main_canvas->begin_frame_gl();
  double projection[16];
  gl_get_matrix(GL_PROJECTION_MATRIX, projection);
  // Orthographic 0..17 across, 0..17 * h / w up, near -10, far 0.
  EXPECT_NEAR(projection[0], 2.0 / 17.0, 1e-9);
  const double top = 17.0f / (static_cast<float>(canvas_width) / static_cast<float>(canvas_height));
  EXPECT_NEAR(projection[5], 2.0 / top, 1e-6);
  EXPECT_NEAR(projection[12], -1.0, 1e-9);
  float viewport[4];
  gl_get_viewport(viewport);
  EXPECT_EQ(viewport[2], static_cast<float>(canvas_width));
  EXPECT_EQ(viewport[3], static_cast<float>(canvas_height));
}

TEST_F(GLMainCanvas, OutputDrawingHandsTheCallersContextBack) {
  tavSlaveframe* output = make_output_window();
  ASSERT_TRUE(output->canvas->IsShownOnScreen());
  {
    t_main_context_scope scope;
    const GLXContext before = glXGetCurrentContext();
    ASSERT_NE(before, nullptr);
    output->canvas->render_output();
    // The widget pass that follows draws with the main context.
    EXPECT_EQ(glXGetCurrentContext(), before);
  }
  output->Destroy();
  pump_events(20);
}

TEST_F(GLMainCanvas, LostMouseCaptureIsHandled) {
  // An unhandled loss (a dialog opening during a drag) is a toolkit
  // assertion in front of the audience.
  wxMouseCaptureLostEvent lost(main_canvas->GetId());
  lost.SetEventObject(main_canvas);
  EXPECT_TRUE(main_canvas->GetEventHandler()->ProcessEvent(lost));
}

// The centre pixel of the picture the output window drew last, as
// 0xRRGGBB. Read from its own context's back buffer, which Mesa's software
// swap copies to the window and leaves as it was: the window itself may be
// covered by a window of another test on the shared X server. The main
// context is current again afterwards.
uint32_t drawn_output_pixel(tavGLSlaveCanvas* canvas, tavGLCanvas* main) {
  struct main_again {
    tavGLCanvas* main;
    ~main_again() { main->make_current(); }
  } restore{main};
  if (!canvas->context()->SetCurrent(*canvas)) return 0xDEAD;
  const wxSize size = canvas->GetClientSize();
  unsigned char rgba[4] = {1, 2, 3, 4};
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(size.GetWidth() / 2, size.GetHeight() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
}

TEST_F(GLMainCanvas, FailingRenderOutputLeavesTheOutputWindowBlackForThatFrame) {
  tavSlaveframe* output = make_output_window();
  ASSERT_TRUE(output->canvas->IsShownOnScreen());
  t_input_hooks& hooks = input_hooks();
  const auto previous = hooks.bind_output_texture;
  {
    t_main_context_scope scope;
    const GLXContext before = glXGetCurrentContext();
    // An orange output texture in the main context, which the output
    // window's context shares.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char orange[4] = {250, 130, 10, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, orange);
    glBindTexture(GL_TEXTURE_2D, 0);
    bool fail = false;
    hooks.bind_output_texture = [&]() -> bool {
      if (fail) throw std::runtime_error("no texture");
      glBindTexture(GL_TEXTURE_2D, texture);
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
      return true;
    };
    output->canvas->render_output();
    const uint32_t drawn = drawn_output_pixel(output->canvas, main_canvas);
    EXPECT_EQ(drawn, 0xFA820Au) << "the working output is drawn";

    fail = true;
    EXPECT_NO_THROW(output->canvas->render_output());
    EXPECT_EQ(drawn_output_pixel(output->canvas, main_canvas), 0u) << "black for the failing frame";
    EXPECT_EQ(glXGetCurrentContext(), before);

    fail = false;
    output->canvas->render_output();
    EXPECT_EQ(drawn_output_pixel(output->canvas, main_canvas), drawn)
        << "the next good frame shows the output again";
    EXPECT_EQ(glXGetCurrentContext(), before);
    hooks.bind_output_texture = previous;
    glDeleteTextures(1, &texture);
  }
  output->Destroy();
  pump_events(20);
}

namespace {

// The output window's context after the main context changed the cached
// state, and the main context after the output window drew: each draws with
// its own colour although the one cache describes only the main context.
TEST_F(GLMainCanvas, EachContextDrawsRightAfterTheOtherChangedTheCachedColour) {
  tavSlaveframe* output = make_output_window();
  ASSERT_TRUE(output->canvas->IsShownOnScreen());
  t_input_hooks& hooks = input_hooks();
  const auto previous = hooks.bind_output_texture;
  {
    t_main_context_scope scope;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char white[4] = {255, 255, 255, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A stage of the output's own that leaves a colour in its context.
    bool tint = true;
    hooks.bind_output_texture = [&]() -> bool {
      if (tint) glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
      glBindTexture(GL_TEXTURE_2D, texture);
      return true;
    };
    output->canvas->render_output();
    tint = false;

    // The main context draws white through the cache...
    const float white_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    gl_color(white_colour);
    // ...and the output window, whose context still holds blue, must still
    // draw its texture untinted.
    output->canvas->render_output();
    EXPECT_EQ(drawn_output_pixel(output->canvas, main_canvas), 0xFFFFFFu);

    // The output drew white through the cache; the main context, holding
    // red, must get its white.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    gl_color(red);
    output->canvas->render_output();
    gl_color(white_colour);
    float viewport[4];
    gl_get_viewport(viewport);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    unsigned char rgba[4] = {0, 0, 0, 0};
    glFinish();
    glReadBuffer(GL_BACK);
    glReadPixels(static_cast<GLint>(viewport[0] + viewport[2] / 2),
                 static_cast<GLint>(viewport[1] + viewport[3] / 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ((uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2], 0xFFFFFFu);
    hooks.bind_output_texture = previous;
    glDeleteTextures(1, &texture);
  }
  output->Destroy();
  pump_events(20);
}

}  // namespace

TEST_F(GLMainCanvas, OutputWindowShowsItsTextureWhateverStateWasLeftBehind) {
  tavSlaveframe* output = make_output_window();
  ASSERT_TRUE(output->canvas->IsShownOnScreen());
  static GLuint picture = 0, red_program = 0;
  static Display* display = nullptr;
  {
    t_main_context_scope scope;
    const unsigned char pixels[4 * 4] = {30, 160, 90, 255, 30, 160, 90, 255,
                                         30, 160, 90, 255, 30, 160, 90, 255};
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    red_program =
        tav_glslproxy::build_program("red", "", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    // The main canvas's cached state differs from the output window's.
    const float grey[4] = {0.2f, 0.2f, 0.2f, 0.5f};
    gl_color(grey);
    gl_disable(GL_TEXTURE_2D);
  }
  t_input_hooks& hooks = input_hooks();
  const auto previous = hooks.bind_output_texture;
  hooks.bind_output_texture = []() -> bool {
    // What another draw in this context may have left behind.
    display = glXGetCurrentDisplay();
    glUseProgram(red_program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ZERO);
    glColor4f(0.0f, 0.0f, 1.0f, 0.0f);
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    return bind_output_window_texture(picture);
  };
  {
    t_main_context_scope scope;
    output->canvas->render_output();
    output->canvas->render_output();
  }
  hooks.bind_output_texture = previous;
  ASSERT_NE(display, nullptr);
  // Read from the output's own context: other GL tests share the X server,
  // and a window of theirs may cover this one on the screen.
  const unsigned long p = drawn_output_pixel(output->canvas, main_canvas);
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xff), 30, 2);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), 160, 2);
  EXPECT_NEAR(static_cast<int>(p & 0xff), 90, 2);
  {
    t_main_context_scope scope;
    glDeleteTextures(1, &picture);
    glDeleteProgram(red_program);
  }
  output->Destroy();
  pump_events(20);
}
