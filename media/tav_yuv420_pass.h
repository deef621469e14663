#pragma once
// The pass that turns a packed 4:2:0 frame (a movie's ring texture on the
// YUV path) into colours: the program of tav_yuv420_shader, its uniforms
// worked out from the picture's size and range, and one quad over the
// viewport. The clip registry's unpacking pass and the tests draw through
// it alike. Main thread, with the main context current; the viewport and
// the program go through the GL state cache.
#include <GL/glew.h>

class tav_yuv420_pass {
public:
  tav_yuv420_pass() = default;
  ~tav_yuv420_pass();
  tav_yuv420_pass(const tav_yuv420_pass&) = delete;
  tav_yuv420_pass& operator=(const tav_yuv420_pass&) = delete;

  // Compiles and links the program on first use; false when the driver
  // refuses it (asked once, never again every frame).
  bool ready();
  // Draws the packed frame of a picture of width x height (full_range: JPEG
  // levels, else the video range) over a viewport of the picture's size,
  // into whatever framebuffer is bound, under the caller's matrices (an
  // identity projection maps the quad onto the viewport). The previous
  // program is bound again afterwards; the viewport is left at the
  // picture's size (callers keep theirs with t_saved_viewport). False when
  // the program is not ready or the size is empty.
  bool draw(GLuint packed_texture, int width, int height, bool full_range);

private:
  GLuint program_ = 0;
  GLuint shader_ = 0;
  bool failed_ = false;
  GLint packed_frame_ = -1;
  GLint texels_ = -1;
  GLint picture_ = -1;
  GLint luma_bytes_ = -1;
  GLint full_range_ = -1;
};
