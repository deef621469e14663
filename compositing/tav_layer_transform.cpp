// The layer's texture transform: the texture matrix that places the
// source's picture in the render frame, and the per-frame binding.
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_intcontrol.h>

#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

namespace {

// "0,0,1024,768/XGA 1" -> the numbers before the "/", when there are four.
bool preset_numbers(std::string text, int out[4]) {
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    text.resize(slash);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  }
  std::vector<int> numbers;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
    char* end = nullptr;
    const long n = std::strtol(piece.c_str(), &end, 10);
    // A piece that doesn't start with a number is skipped, not read as 0, so "0,,1024,768" yields
    // three numbers and is refused below. out stays untouched in that case.
    if (end != piece.c_str()) numbers.push_back(static_cast<int>(n));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) return false;
  for (int i = 0; i < 4; ++i) out[i] = numbers[i];
  return true;
}

}  // namespace

// Builds the matrix that takes a texture coordinate of the render frame to one in the media's
// texture. As it moves coordinates and not the picture, a factor above 1 makes the picture
// smaller. fields is input and output: a position preset replaces the values, and the caller
// stores them. Media size, render size, scale and ratio are divisors and must not be zero.
glm::dmat4 tav_layer::texture_matrix(const t_texture_transform_input& in, t_layer_field fields[4]) {
  const double mw = in.media_w, mh = in.media_h;
  const double rw0 = in.render_w, rh0 = in.render_h;
  double rw = rw0, rh = rh0;
  if (in.reduced_size) {
    // Halves the render size until its width is at most 512: 1920 goes through 960 to 480, so d is
    // 4 and the frame becomes 480 x 270.
    double d = 1.0;
    while (rw0 / d > 512.0) d *= 2.0;
    rw = rw0 / d;
    rh = rh0 / d;
  }
  // Every step multiplies on the right: the one issued last acts first.
  glm::dmat4 m(1.0);
  const auto scale = [&m](double x, double y) { m = glm::scale(m, glm::dvec3(x, y, 1.0)); };
  const auto translate = [&m](double x, double y) { m = glm::translate(m, glm::dvec3(x, y, 0.0)); };

  scale(rw / mw, rh / mh);
  // The middle of the used part of the texture, expressed in the space after the first scale.
  // Media 960 wide in a 1920 render give a factor of 2 and cx = 0.25, which the factor takes to
  // 0.5. Scaling and rotation turn around this point because it is taken off again further down.
  const double cx = 0.5 * in.extent_u / (rw / mw);
  const double cy = 0.5 * in.extent_v / (rh / mh);
  translate(cx, cy);
  const double r = in.ratio;
  // A ratio of 0.5 changes nothing. At 1.0 the factors are 0.5 and 2, which draws the picture
  // twice as wide and half as high.
  scale(1.0 / (2.0 * r), 2.0 * r);
  const double s = in.scale;
  scale(1.0 / s, 1.0 / s);
  // The rotation runs in a space of square pixels.
  const double a = static_cast<float>(rh / rw);
  // For 1920 x 1080, a is 0.5625. The later 1 / a acts first and stretches x to the unit of y, and
  // this factor takes it back after the rotation. Without the pair a rotated picture would be
  // sheared.
  scale(a, 1.0);
  m = glm::rotate(m, glm::radians(static_cast<double>(in.rotation)), glm::dvec3(0.0, 0.0, 1.0));
  scale(1.0 / a, 1.0);

  bool pixelwise = false;
  // Mode 0 cancels the first scale, so the picture fills the frame. Mode 1 keeps its proportions
  // and fits it inside. Mode 2 has no branch and keeps one media pixel per frame pixel, as does a
  // preset whose text can't be read.
  if (in.scale_mode == 0) {
    scale(mw / rw, mh / rh);
  } else if (in.scale_mode == 1) {
    const float q = static_cast<float>(rw0 / rh0) / static_cast<float>(mw / mh);
    // Above 1 the frame is wider than the media and the height decides. Media of 1024 x 768 in
    // 1920 x 1080 give q = 1.33, so both axes use 768 / 1080 and the picture stands 1440 wide at
    // full height.
    if (q > 1.0f) {
      scale(mh / rh, mh / rh);
    } else {
      scale(mw / rw, mw / rw);
    }
  } else if (in.scale_mode == 3) {
    pixelwise = true;
  } else if (in.scale_mode > 3) {
    int numbers[4];
    if (preset_numbers(in.scale_mode_text, numbers)) {
      for (int i = 0; i < 4; ++i) fields[i].set(numbers[i]);
      pixelwise = true;
    }
  }
  if (pixelwise) scale(mw / fields[2].value, mh / fields[3].value);

  translate(-cx, -cy);
  translate(in.tx, in.ty);
  const double px = fields[0].value, py = fields[1].value;
  const double sx = fields[2].value, sy = fields[3].value;
  if (pixelwise) {
    // Puts the picture's left edge at px. Media 1920 wide, shown 960 wide at px = 100 in a 1920
    // render, give -(100 - 480) / 1920 = 0.198, and frame pixel 100 then reads texture coordinate
    // 0.
    translate(static_cast<float>(-(px + (sx - mw) / 2.0) / rw),
              static_cast<float>(-(py + (sy - mh) / 2.0) / rh));
  } else {
    // Centres the media in the frame: 960 in 1920 gives -0.25, so at neutral settings the picture
    // runs from a quarter to three quarters of the width.
    translate(static_cast<float>(-(rw - mw) / (2.0 * rw)), static_cast<float>(-(rh - mh) / (2.0 * rh)));
  }
  return m;
}

t_texture_transform_input tav_layer::transform_input(const t_layer_picture& picture) {
  t_texture_transform_input in;
  in.media_w = picture.width;
  in.media_h = picture.height;
  in.extent_u = picture.u;
  in.extent_v = picture.v;
  int rw = 0, rh = 0;
  compositing_render_size(rw, rh);
  in.render_w = rw;
  in.render_h = rh;
  tav_layer_source* shown = source();
  in.reduced_size = shown && shown->reduced_size();
  in.scale_mode = scale_mode_index();
  if (in.scale_mode > 3) in.scale_mode_text = scale_mode->get_selected_text();
  in.scale = scale_factor();
  in.ratio = scale_ratio();
  in.rotation = rotation_degrees();
  in.tx = translation_x();
  in.ty = translation_y();
  return in;
}

// Binds the picture and loads its matrix. On false no GL state has been touched. On true the
// texture stays bound, the texture matrix is replaced and the modelview matrix is selected, so a
// caller saves the texture matrix beforehand.
bool tav_layer::apply_texture_transform() {
  tav_layer_source* shown = source();
  t_layer_picture picture;
  if (shown == nullptr || !shown->layer_picture(picture) || picture.texture == 0 || picture.width == 0 ||
      picture.height == 0)
    return false;
  glBindTexture(GL_TEXTURE_2D, picture.texture);
  const int repeat = repeat_mode_index();
  // Bit 0 repeats horizontally and bit 1 vertically, so 3 repeats both ways. GL keeps the wrap
  // mode with the texture, which layers showing the same source share, so each layer sets it again
  // before drawing.
  if (repeat >= 0 && repeat <= 3) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (repeat & 1) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (repeat & 2) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  }
  t_layer_field values[4];
  read_fields(values);
  const glm::dmat4 m = texture_matrix(transform_input(picture), values);
  // A position preset writes its numbers into the fields.
  write_fields(values);
  gl_matrix_mode_texture();
  gl_load_matrix(m);
  gl_matrix_mode_modelview();
  return true;
}

void tav_layer::bind_clip_frame() {
  if (tav_layer_source* shown = source()) shown->prepare_frame();
}
