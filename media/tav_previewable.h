#pragma once
// A small picture of what an object currently shows (layers, tracks, the
// render output and clips carry one): an RGBA texture of the pool that the
// owner redraws on request, drawn as a thumbnail, and on a remote request
// read back, cropped, encoded as JPEG of at most 4096 bytes where possible
// and sent in an OSC reply. Main thread only, main GL context current.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct FIMEMORY;

class tav_previewable {
public:
  tav_previewable();
  virtual ~tav_previewable();
  tav_previewable(const tav_previewable&) = delete;
  tav_previewable& operator=(const tav_previewable&) = delete;

  // The owner redraws its preview (draw_to_preview with its current
  // texture and 128 x 128).
  virtual void render_preview() = 0;

  bool has_preview() const { return preview_texture_ != 0; }
  // The preview texture (made on first use), or the placeholder while the
  // preview has no size.
  GLuint get_preview_texture();
  // Draws `source` scaled into the preview; the placeholder or 0 leaves the
  // preview as it is.
  void draw_to_preview(GLuint source, int width, int height);
  // A JPEG of the lower-left 128 * fraction part of the preview; the bytes
  // stay valid until the next encoding or release. False when none.
  bool encode_preview(uint8_t*& bytes, size_t& size, double fraction_x, double fraction_y);
  // Answers a remote "preview" request with a "/tav/reply" bundle.
  void send_preview(const std::string& address_pattern, const std::string& prefix, double fraction_x,
                    double fraction_y);

  // Bytes an OSC packet of the reply needs (everything it carries).
  static size_t reply_capacity(const std::string& prefix, const std::string& address_pattern,
                               size_t jpeg_bytes);
  // The OSC packet; its size, 0 when the buffer was too small.
  static size_t build_reply(char* buffer, size_t capacity, const std::string& prefix,
                            const std::string& address_pattern, const uint8_t* jpeg, size_t jpeg_bytes);

  int preview_width() const { return width_; }
  int preview_height() const { return height_; }
  static GLuint shared_framebuffer();
  static int instance_count();

private:
  void release_jpeg();

  int width_ = 0;
  int height_ = 0;
  GLuint preview_texture_ = 0;
  FIMEMORY* jpeg_ = nullptr;
};
