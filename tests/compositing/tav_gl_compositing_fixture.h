#pragma once
// GL tests of the compositing engine: the shared GL window and context,
// with the compositing test environment and its managers on top.
#include <app/tav_errors.h>
#include <tests/support/tav_gl_fixture.h>
#include <wx/log.h>

#include <memory>
#include <vector>

#include "tav_compositing_fixture.h"

class tav_gl_compositing_test : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    start_interface_drawing();
    compositing_env::render_w = 64;
    compositing_env::render_h = 64;
    env = std::make_unique<compositing_env>();
    // Compile errors go to the error channel, whose GUI target would open
    // a message box: these tests read them from the standard error stream.
    previous_log_ = install_log_target(new wxLogStderr());
  }
  void TearDown() override {
    delete install_log_target(previous_log_ ? previous_log_ : new wxLogStderr());
    env.reset();
    tav_gl_test::TearDown();
  }

  // RGBA bytes of a texture, bottom row first.
  static std::vector<uint8_t> texture_pixels(GLuint texture, int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }

  std::unique_ptr<compositing_env> env;
  wxLog* previous_log_ = nullptr;
};
