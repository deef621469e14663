/*
 * Fills a pixel buffer with one opaque colour and uploads it as a GL texture when a frame is first
 * asked for. Later requests, whatever their frame number, return that same texture. The destructor
 * deletes it, so a context must be current there too once a frame has been asked for.
 */
#pragma once
// A fake media of one colour whose texture is made on the first frame
// asked for (GL tests: a context must be current then).
#include <app/tav_glstate.h>

#include <array>
#include <cstdint>
#include <vector>

#include "clip_fixture.h"

class solid_colour_media : public fake_media {
public:
  solid_colour_media(unsigned frames, int w, int h, std::array<uint8_t, 3> colour)
      : fake_media(frames, 40.0f, media_kind_picturefolder, w, h), w_(w), h_(h), colour_(colour) {}
  ~solid_colour_media() override {
    if (texture_ != 0) glDeleteTextures(1, &texture_);
  }
  void get_frame_texture(int& frame, tav_media_user*, int) override {
    if (texture_ == 0) {
      std::vector<uint8_t> pixels(static_cast<size_t>(w_) * h_ * 4);
      for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = colour_[0];
        pixels[i + 1] = colour_[1];
        pixels[i + 2] = colour_[2];
        pixels[i + 3] = 255;
      }
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      // No mipmaps are uploaded, and with GL's default minifying filter the texture would be
      // incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The texture's name replaces the frame number in the caller's variable.
    frame = static_cast<int>(texture_);
  }

private:
  int w_, h_;
  std::array<uint8_t, 3> colour_;
  GLuint texture_ = 0;
};
