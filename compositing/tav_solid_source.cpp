#include <compositing/tav_solid_source.h>

tav_solid_source::tav_solid_source(unsigned width, unsigned height, const uint8_t rgba[4])
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = rgba[i % 4];
}

tav_solid_source::tav_solid_source(unsigned width, unsigned height, const uint8_t quadrants[4][4])
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      for (int c = 0; c < 4; ++c) pixels_[(static_cast<size_t>(y) * width + x) * 4 + c] = quadrants[q][c];
    }
  }
}

tav_solid_source::~tav_solid_source() {
  if (texture_ != 0 && texture_ != fixed_texture) glDeleteTextures(1, &texture_);
}

bool tav_solid_source::layer_picture(t_layer_picture& picture) {
  if (!showing) return false;
  if (fixed_texture != 0) texture_ = fixed_texture;
  if (texture_ == 0) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  }
  picture.texture = texture_;
  picture.width = width_;
  picture.height = height_;
  picture.u = 1.0f;
  picture.v = 1.0f;
  return true;
}
