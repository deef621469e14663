/*
 * Brings up one wx frame, canvas and GL context for the whole executable and gives each drawing
 * test a known GL state to start from. The first suite to run SetUpTestSuite builds the window and
 * context, pumping wx events by hand until the canvas is on screen; later suites find gl_context
 * set and return at once. From then on the driver's error messages go through record_gl_error into
 * one shared list, which SetUp empties and TearDown turns into test failures. Pixels are read from
 * the back buffer, so a test must read them before it swaps buffers.
 */
#include <tests/support/tav_gl_fixture.h>

#include <app/tav_gldebug.h>
#include <app/tav_glstate.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

wxFrame* gl_frame = nullptr;
wxGLCanvas* gl_canvas = nullptr;
wxGLContext* gl_context = nullptr;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The GL errors the driver reported during the current test, with the
// scopes that were drawing.
std::vector<std::string>& gl_error_reports() {
  static std::vector<std::string> reports;
  return reports;
}

void record_gl_error(const std::string& report) { gl_error_reports().push_back(report); }

}  // namespace

void tav_ensure_wx_app() {
  if (wxTheApp) return;
  // Static because wx keeps the argument pointers after wxEntryStart returns. No main loop is
  // entered here, so events wait until something such as pump_events dispatches them.
  static int argc = 1;
  static char name[] = "tav_tests";
  static char* argv[] = {name, nullptr};
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    ADD_FAILURE() << "wxWidgets could not initialise the GUI (is DISPLAY set?)";
    return;
  }
  wxTheApp->CallOnInit();
}

void tav_gl_test::pump_events(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The body runs before the time is checked, so the default of 0 ms still makes one pass over the
  // pending events and the idle handlers.
  do {
    while (wxTheApp && wxTheApp->Pending()) wxTheApp->Dispatch();
    if (wxTheApp) wxTheApp->ProcessIdle();
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < until);
}

void tav_gl_test::SetUpTestSuite() {
  if (gl_context) return;
  tav_ensure_wx_app();
  ASSERT_NE(wxTheApp, nullptr);

  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 8).Depth(24).DoubleBuffer().EndList();
  ASSERT_TRUE(wxGLCanvas::IsDisplaySupported(attributes)) << "no RGBA8/depth 24 visual";

  gl_frame = new wxFrame(nullptr, wxID_ANY, "tav GL test", wxPoint(0, 0), wxSize(kWidth, kHeight));
  gl_canvas = new wxGLCanvas(gl_frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(kWidth, kHeight));
  gl_frame->SetClientSize(kWidth, kHeight);
  gl_frame->Show();

  wxGLContextAttrs context_attributes;
  context_attributes.PlatformDefaults().CompatibilityProfile().EndList();
  gl_context = new wxGLContext(gl_canvas, nullptr, &context_attributes);
  ASSERT_TRUE(gl_context->IsOK());

  // GTK maps the window asynchronously; the context can be made current
  // only once the canvas has its X window.
  for (int i = 0; i < 500 && !gl_canvas->IsShownOnScreen(); ++i) pump_events(10);
  // The wait above ends after at most 500 rounds of 10 ms, about 5 s, even if the window never
  // appears.
  pump_events(50);
  ASSERT_TRUE(gl_context->SetCurrent(*gl_canvas));

  glewExperimental = GL_TRUE;
  ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
  // Loading the entry points can itself leave a GL error. The flags are emptied here so that the
  // first test is not blamed for it.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Every GL error fails the test that caused it, naming the scope.
  gl_debug_set_sink(record_gl_error);
  EXPECT_TRUE(gl_debug_install()) << "the test context has no KHR_debug";
}

void tav_gl_test::SetUp() {
  gl_error_reports().clear();
  ASSERT_NE(gl_context, nullptr);
  ASSERT_TRUE(gl_context->SetCurrent(*gl_canvas));
  glViewport(0, 0, kWidth, kHeight);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

void tav_gl_test::TearDown() {
  const GLenum error = glGetError();
  // The error flag and the report list are separate checks: a test that causes an error on purpose
  // has to take its reports and also read the flag with glGetError, or it still fails here.
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error left behind by the test";
  for (const std::string& report : take_gl_error_reports()) ADD_FAILURE() << report;
}

std::vector<std::string> tav_gl_test::take_gl_error_reports() {
  std::vector<std::string> reports;
  reports.swap(gl_error_reports());
  return reports;
}

int tav_gl_test::width() { return kWidth; }
int tav_gl_test::height() { return kHeight; }
wxGLCanvas* tav_gl_test::canvas() { return gl_canvas; }
wxGLContext* tav_gl_test::context() { return gl_context; }
wxFrame* tav_gl_test::frame() { return gl_frame; }

std::vector<uint8_t> tav_gl_test::read_pixels(int x, int y, int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  glFinish();
  // Rows come without padding, so the pixel at column c and row r of the region starts at byte (r
  // * w + c) * 4.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

uint32_t tav_gl_test::pixel(int x, int y) {
  const std::vector<uint8_t> p = read_pixels(x, y, 1, 1);
  // Opaque red, bytes 255, 0, 0, 255, gives 0xFF0000FF. The casts matter: a plain byte is promoted
  // to signed int, which a shift by 24 could overflow.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void tav_gl_test::set_interface_projection() {
  gl_viewport(0, 0, kWidth, kHeight);
  gl_matrix_mode_projection();
  gl_load_identity();
  // The height is 17 * 480 / 640 = 12.75 units, which keeps units square. Written with 17 instead
  // of 17.0 the integer division would cut it to 12.
  gl_ortho(0, 17, 0, 17.0 * kHeight / kWidth, -10, 10);
  gl_matrix_mode_modelview();
  gl_load_identity();
}

void tav_gl_test::start_interface_drawing() {
  gl_state_reset();
  set_interface_projection();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
