#pragma once
// Fixture for tests that draw: one wx frame with a wxGLCanvas and a
// compatibility-profile context, created at the first GL test of the
// executable and kept for the rest of the run. GL error reporting
// (app/tav_gldebug.h) is installed in it: every GL error the driver reports
// during a test fails that test with the scopes that were drawing. Suites that use it must be
// named GL... so that they are labelled "gl" and run under Xvfb only.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class wxGLCanvas;
class wxGLContext;
class wxFrame;

class tav_gl_test : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static int width();
  static int height();
  static wxGLCanvas* canvas();
  static wxGLContext* context();
  static wxFrame* frame();

  // RGBA bytes of a region of the back buffer, bottom row first (GL order).
  static std::vector<uint8_t> read_pixels(int x, int y, int w, int h);
  // One pixel, as 0xRRGGBBAA.
  static uint32_t pixel(int x, int y);
  // The viewport over the whole canvas and the interface projection through
  // the GL state cache: 17 units across, y up, depth -10..10.
  static void set_interface_projection();
  // A fresh state cache, the interface projection, no depth test or
  // blending, and the canvas cleared to opaque black: where widget drawing
  // tests start.
  static void start_interface_drawing();
  // Lets wx process its pending events (window mapping, timers).
  static void pump_events(int milliseconds = 0);
  // The GL error reports of the test so far, which then no longer fail it
  // (for tests that cause an error on purpose).
  static std::vector<std::string> take_gl_error_reports();
};

// Initialises wx for GUI use once per process (no-op when already done).
void tav_ensure_wx_app();
