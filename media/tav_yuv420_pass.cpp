/*
 * Turns a packed 4:2:0 texture into colours by drawing one quad with a fragment program that is
 * built once and then reused. draw() calls ready() itself, so nobody has to set the pass up first.
 * ready() keeps the uniform locations next to the program, and draw() fills them again for each
 * picture. The destructor deletes GL objects, so it needs the context that made them.
 */
#include <app/tav_glstate.h>
#include <media/tav_streamtexture.h>
#include <media/tav_yuv420_pass.h>
#include <media/tav_yuv420_shader.h>

tav_yuv420_pass::~tav_yuv420_pass() {
  if (program_) glDeleteProgram(program_);
  if (shader_) glDeleteShader(shader_);
}

bool tav_yuv420_pass::ready() {
  if (program_) return true;
  if (failed_) return false;
  shader_ = glCreateShader(GL_FRAGMENT_SHADER);
  const char* text = yuv420_packed_fragment_source().c_str();
  glShaderSource(shader_, 1, &text, nullptr);
  glCompileShader(shader_);
  GLint compiled = 0;
  glGetShaderiv(shader_, GL_COMPILE_STATUS, &compiled);
  if (compiled) {
    program_ = glCreateProgram();
    glAttachShader(program_, shader_);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program_);
      program_ = 0;
    }
  }
  // A failed compile and a failed link both end here with program_ at zero. failed_ makes later
  // calls return early, without compiling again.
  if (!program_) {
    glDeleteShader(shader_);
    shader_ = 0;
    failed_ = true;
    return false;
  }
  packed_frame_ = glGetUniformLocation(program_, "packed_frame");
  texels_ = glGetUniformLocation(program_, "texels");
  picture_ = glGetUniformLocation(program_, "picture");
  luma_bytes_ = glGetUniformLocation(program_, "luma_bytes");
  full_range_ = glGetUniformLocation(program_, "full_range");
  return true;
}

bool tav_yuv420_pass::draw(GLuint packed_texture, int width, int height, bool full_range) {
  if (width <= 0 || height <= 0 || !ready()) return false;
  GLint previous_program = 0;
  gl_api().GetIntegerv(GL_CURRENT_PROGRAM, &previous_program);
  gl_viewport(0, 0, width, height);
  // glUniform calls write to the program in use, so this must come before them.
  gl_api().UseProgram(program_);
  // The ring texture is the picture's width wide, its rows as the stream packs them.
  glUniform1i(packed_frame_, 0);
  glUniform2f(texels_, float(width), float(tav_streamtexture::stream_texture_aux_rows(height)));
  glUniform2f(picture_, float(width), float(height));
  // For 640 x 480 this is (480 / 16 * 16 + 16) * 640 = 496 * 640 = 317440 bytes, so the U plane
  // starts 16 rows below the picture's last luma row.
  glUniform1f(luma_bytes_, float(yuv420_packed_luma_bytes(width, height)));
  glUniform1f(full_range_, full_range ? 1.0f : 0.0f);
  gl_api().ActiveTexture(GL_TEXTURE0);
  gl_enable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, packed_texture);
  // Bytes, not colours: a filtered read would mix neighbouring planes.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_draw_textured_quad(1, 1.0f, 1.0f, -1.0f, 1.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_api().UseProgram(static_cast<GLuint>(previous_program));
  return true;
}
