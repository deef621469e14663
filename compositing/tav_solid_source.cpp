/*
 * Keeps a picture of known colours in memory and hands it to layers as a GL texture. The
 * constructors or load_xml fill pixels_, and layer_picture uploads them when no texture exists
 * yet, then returns the same texture on later calls. Loading a new colour drops the texture, so
 * the next layer_picture call uploads again. Uploading and deleting need a current GL context.
 */
#include <compositing/tav_solid_source.h>
#include <tinyxml.h>

#include <cstdio>

tav_solid_source::tav_solid_source(unsigned width, unsigned height, const uint8_t rgba[4])
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = rgba[i % 4];
}

tav_solid_source::tav_solid_source(unsigned width, unsigned height, const uint8_t quadrants[4][4])
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // GL takes the first row as the bottom one, so y = 0 is the lower edge. In a 4 x 4 picture,
      // x = 3, y = 0 gives quadrant 1, lower right.
      const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      for (int c = 0; c < 4; ++c) pixels_[(static_cast<size_t>(y) * width + x) * 4 + c] = quadrants[q][c];
    }
  }
}

tav_solid_source::~tav_solid_source() {
  // A texture handed in through fixed_texture is not this object's to delete.
  if (texture_ != 0 && texture_ != fixed_texture) glDeleteTextures(1, &texture_);
}

bool tav_solid_source::layer_picture(t_layer_picture& picture) {
  if (!showing) return false;
  if (fixed_texture != 0) texture_ = fixed_texture;
  if (texture_ == 0) {
    // The caller's binding is put back after the upload.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // GL's default minifying filter needs mipmaps, and without them the texture would be
    // incomplete.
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

std::string tav_solid_source::movie_name() const {
  const uint8_t* p = pixels_.data();
  char name[96];
  // The colour is that of the first pixel, so a quadrant picture is named by its lower left
  // colour.
  std::snprintf(name, sizeof name, "solid:%u,%u,%u,%u,%u,%u", width_, height_, pixels_.empty() ? 0u : p[0],
                pixels_.empty() ? 0u : p[1], pixels_.empty() ? 0u : p[2], pixels_.empty() ? 0u : p[3]);
  return name;
}

void tav_solid_source::save_xml(TiXmlElement* parent) {
  TiXmlElement clip("Clip");
  clip.SetAttribute("movie", movie_name());
  tav_widget::save_xml(&clip);
  parent->InsertEndChild(clip);
}

void tav_solid_source::load_xml(TiXmlElement* element, int load_context) {
  if (element == nullptr) return;
  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
    tav_widget::load_xml(inner, load_context);
  const char* movie = element->Attribute("movie");
  unsigned w = 0, h = 0, c[4] = {0, 0, 0, 0};
  if (movie == nullptr ||
      std::sscanf(movie, "solid:%u,%u,%u,%u,%u,%u", &w, &h, &c[0], &c[1], &c[2], &c[3]) != 6)
    return;
  // The size limit caps the buffer at 4096 x 4096 x 4 bytes, 64 MiB. Nothing of the picture has
  // changed yet at this point.
  if (w < 1 || h < 1 || w > 4096 || h > 4096 || c[0] > 255 || c[1] > 255 || c[2] > 255 || c[3] > 255) return;
  width_ = w;
  height_ = h;
  pixels_.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint8_t>(c[i % 4]);
  if (texture_ != 0 && texture_ != fixed_texture) glDeleteTextures(1, &texture_);
  texture_ = 0;
}
