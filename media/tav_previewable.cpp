/*
 * Keeps a small texture per object and turns it into an OSC reply on request. send_preview()
 * drives the whole path: the owner redraws through draw_to_preview(), encode_preview() reads the
 * texture back and compresses a crop of it, and build_reply() packs the bytes for the reply sink.
 * Drawing goes through one framebuffer object that the instances share and count, so it goes away
 * with the last of them. The JPEG bytes belong to jpeg_ and end with release_jpeg(), so the packet
 * has to be built before that.
 */
#include <app/tav_glstate.h>
#include <media/tav_freeimage.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_heapmanager.h>
#include <media/tav_media_hooks.h>
#include <media/tav_previewable.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <exception>

namespace {
GLuint framebuffer = 0;
int instances = 0;
constexpr int crop_base = 128;  // the crop is measured on 128, whatever the preview size
constexpr size_t reply_limit = 4096;

// An OSC string takes its characters, a closing zero and padding up to a multiple of four: the 10
// characters of "/tav/reply" give 14 & ~3 = 12, and 4 characters give 8.
size_t osc_string_bytes(const std::string& text) { return (text.size() + 4) & ~size_t(3); }

const float white[4] = {1, 1, 1, 1};

void restore_matrix_mode(GLenum mode) {
  if (mode == GL_PROJECTION)
    gl_matrix_mode_projection();
  else if (mode == GL_TEXTURE)
    gl_matrix_mode_texture();
  else
    gl_matrix_mode_modelview();
}
}  // namespace

GLuint tav_previewable::shared_framebuffer() { return framebuffer; }
int tav_previewable::instance_count() { return instances; }

tav_previewable::tav_previewable() {
  if (framebuffer == 0 && glGenFramebuffers != nullptr) glGenFramebuffers(1, &framebuffer);
  ++instances;
}

tav_previewable::~tav_previewable() {
  // Setting the name back to 0 lets a later instance make a fresh framebuffer. The counter is a
  // plain int, so construction and destruction have to stay on one thread.
  if (--instances == 0 && framebuffer != 0) {
    glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
  }
  if (preview_texture_ != 0) tav_globalmediacache::release_texture(preview_texture_);
  release_jpeg();
}

void tav_previewable::release_jpeg() {
  if (jpeg_ != nullptr) FreeImage_CloseMemory(jpeg_);
  jpeg_ = nullptr;
}

GLuint tav_previewable::get_preview_texture() {
  if (width_ == 0 || height_ == 0) return tav_globalmediacache::placeholder_texture;
  if (preview_texture_ == 0)
    preview_texture_ =
        tav_globalmediacache::get_texture(width_, height_, texture_kept, texture_uncompressed, GL_RGBA);
  return preview_texture_;
}

void tav_previewable::draw_to_preview(GLuint source, int width, int height) {
  if (source == 0 || source == tav_globalmediacache::placeholder_texture) return;
  // Made here when the first previewable came before the GL entry points.
  if (framebuffer == 0 && glGenFramebuffers != nullptr) glGenFramebuffers(1, &framebuffer);
  if (framebuffer == 0) return;
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    if (preview_texture_ != 0) tav_globalmediacache::release_texture(preview_texture_);
  }
  // A scissor box or depth test of the caller could cut or reject the quad, so both are switched
  // off for the drawing and put back at the end with the viewport.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), depth = glIsEnabled(GL_DEPTH_TEST);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  const GLuint target = get_preview_texture();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, width_, height_);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Through the state cache: a raw mode change would leave the cache
  // believing in the caller's mode while the driver is in another, and the
  // caller's next pop would land on the wrong stack.
  const GLenum caller_mode = gl_state().matrix_mode;
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();
  // With a unit square as the view, the corners of the quad equal their texture coordinates, so
  // the source fills the preview whatever its own size is.
  gl_ortho(0, 1, 0, 1, -1, 1);
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, source);
  gl_color(white);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(1, 0);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(0, 1);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  // The mode is still modelview here; the pops then run in the reverse order of the pushes, each
  // under the mode whose stack it belongs to.
  gl_pop_matrix();
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  gl_pop_matrix();
  restore_matrix_mode(caller_mode);
  // Detached so that the shared framebuffer does not keep a reference to this instance's texture.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

bool tav_previewable::encode_preview(uint8_t*& bytes, size_t& size, double fraction_x, double fraction_y) {
  bytes = nullptr;
  size = 0;
  if (width_ == 0 || height_ == 0) return false;
  FIBITMAP* full = FreeImage_Allocate(width_, height_, 24);
  if (full == nullptr) return false;
  glBindTexture(GL_TEXTURE_2D, get_preview_texture());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);  // FreeImage rows are 4-byte aligned
  // The first row is the bottom one for both GL and FreeImage, so the picture needs no flip.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, FreeImage_GetBits(full));
  glBindTexture(GL_TEXTURE_2D, 0);
  const int right = static_cast<int>(crop_base * fraction_x);
  // FreeImage_Copy counts rows from the top, so the lower part starts at height minus crop. With a
  // height of 128 and both fractions 0.5, the crop is columns 0 to 63 and rows 64 to 127. A height
  // of 100 with fraction 1 gives -28, which is raised to 0.
  const int top = height_ - static_cast<int>(crop_base * fraction_y);
  FIBITMAP* cropped = FreeImage_Copy(full, 0, top < 0 ? 0 : top, right > width_ ? width_ : right, height_);
  FreeImage_Unload(full);
  if (cropped == nullptr) return false;
  release_jpeg();
  jpeg_ = FreeImage_OpenMemory();
  static const int ladder[] = {JPEG_QUALITYGOOD, JPEG_QUALITYNORMAL, JPEG_QUALITYAVERAGE, JPEG_QUALITYBAD};
  long length = 0;
  for (int quality : ladder) {
    // Each try writes over the one before it. A smaller JPEG can leave the tail of a larger one
    // behind it, so the length is taken from the stream position and not from the stored size.
    FreeImage_SeekMemory(jpeg_, 0, SEEK_SET);
    if (!FreeImage_SaveToMemory(FIF_JPEG, cropped, jpeg_, quality)) continue;
    length = FreeImage_TellMemory(jpeg_);
    // The first result of at most 4096 bytes ends the search. When none is that small, the last
    // one that was saved is used all the same.
    if (static_cast<size_t>(length) <= reply_limit) break;
  }
  FreeImage_Unload(cropped);
  BYTE* data = nullptr;
  DWORD stored = 0;
  if (length <= 0 || !FreeImage_AcquireMemory(jpeg_, &data, &stored)) return false;
  bytes = data;
  size = static_cast<size_t>(length);
  return true;
}

// An upper bound: an empty prefix counts 4 bytes here, though build_reply() leaves it out. With no
// prefix, the address "/a" and 1000 JPEG bytes the sum is 16 + 4 + 12 + 8 + 4 + 4 + 8 + 4 + 1000 +
// 64 = 1124.
size_t tav_previewable::reply_capacity(const std::string& prefix, const std::string& address_pattern,
                                       size_t jpeg_bytes) {
  // Bundle header and element size, address, type tags, the strings, the
  // time tag, the blob with its size and padding, and some slack.
  return 16 + 4 + osc_string_bytes("/tav/reply") + 8 + osc_string_bytes(prefix) +
         osc_string_bytes(address_pattern) + 8 + 4 + ((jpeg_bytes + 3) & ~size_t(3)) + 64;
}

size_t tav_previewable::build_reply(char* buffer, size_t capacity, const std::string& prefix,
                                    const std::string& address_pattern, const uint8_t* jpeg,
                                    size_t jpeg_bytes) {
  // oscpack throws when the packet outgrows the buffer; the catch turns that into size 0, on which
  // send_preview() sends nothing.
  try {
    osc::OutboundPacketStream packet(buffer, capacity);
    packet << osc::BeginBundle(1) << osc::BeginMessage("/tav/reply");
    if (!prefix.empty()) packet << prefix.c_str();
    packet << address_pattern.c_str() << osc::TimeTag(1)
           << osc::Blob(jpeg, static_cast<osc::osc_bundle_element_size_t>(jpeg_bytes)) << osc::EndMessage
           << osc::EndBundle;
    return packet.Size();
  } catch (const std::exception&) {
    return 0;
  }
}

void tav_previewable::send_preview(const std::string& address_pattern, const std::string& prefix,
                                   double fraction_x, double fraction_y) {
  // Asked first, so that nothing is rendered or encoded when there is nowhere to send it.
  tav_osc_reply_sink* sink = osc_reply_sink();
  if (sink == nullptr) return;
  render_preview();
  if (width_ == 0 || height_ == 0) return;
  uint8_t* jpeg = nullptr;
  size_t jpeg_bytes = 0;
  if (!encode_preview(jpeg, jpeg_bytes, fraction_x, fraction_y)) return;
  const size_t capacity = reply_capacity(prefix, address_pattern, jpeg_bytes);
  tav_heap_hold heap;
  char* buffer = static_cast<char*>(heap->acquire(static_cast<int64_t>(capacity)));
  if (buffer != nullptr) {
    const size_t size = build_reply(buffer, capacity, prefix, address_pattern, jpeg, jpeg_bytes);
    if (size > 0) sink->send_reply(buffer, size);
    heap->release(buffer);
  }
  // Released only now, because jpeg points into this stream until build_reply() has copied the
  // bytes into the packet.
  release_jpeg();
}
