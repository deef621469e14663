/*
 * Turns frame records into GL textures, one user at a time. get_frame_texture() looks up the
 * record, lets user_texture() choose a pool texture for its format, unpacks the record into the
 * scratch buffer and uploads from there. set_format() has to succeed first, because it grows that
 * buffer and computes the compressed upload size. The buffer is shared by all objects of this
 * class, so its contents count only until the next frame is unpacked.
 */
#include <media/tav_pooledmedia.h>

#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>

#include <cstdlib>
#include <cstring>

namespace {
// One scratch buffer for all pooled media: sized for the largest raw frame
// opened so far, never shrunk, freed when the media cache goes.
uint8_t* scratch = nullptr;
// Zero exactly when scratch is null; free_scratch_buffer() relies on this.
int64_t scratch_bytes = 0;

// A DXT frame of a width that is not a multiple of 4 holds one more block
// per row than the rounded-down region the upload takes: close up the block
// rows, so each uploaded row starts at its own first block.
void keep_whole_blocks(uint8_t* dxt, int width, int height, unsigned format) {
  // Example for DXT1 at width 10: a stored row has 3 blocks (24 bytes), a kept row 2 (16 bytes),
  // so row 1 moves from offset 24 to 16. Source and target overlap, hence memmove, and rows go
  // upwards so that none is overwritten before it has moved. Row 0 is already in place.
  if ((width & 3) == 0) return;
  const size_t block_bytes = format == tav_framecache::frame_dxt1 ? 8 : 16;
  const size_t stored_row = static_cast<size_t>((width + 3) / 4) * block_bytes;
  const size_t kept_row = static_cast<size_t>(width / 4) * block_bytes;
  for (int row = 1; row < height / 4; ++row)
    std::memmove(dxt + row * kept_row, dxt + row * stored_row, kept_row);
}

int compression_class_of(unsigned format) {
  if (format == tav_framecache::frame_dxt1) return texture_dxt1;
  if (format == tav_framecache::frame_dxt5) return texture_dxt5;
  return texture_uncompressed;
}

// Returns 0 for an empty record or an unlisted format, which user_texture() takes as nothing to
// upload.
GLenum pool_format_of(unsigned format) {
  switch (format) {
    case tav_framecache::frame_raw_rgb: return GL_RGB;
    case tav_framecache::frame_raw_bgra:
    case tav_framecache::frame_lossless: return GL_BGRA;
    case tav_framecache::frame_dxt1: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case tav_framecache::frame_dxt5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default: return 0;
  }
}
}  // namespace

tav_pooledmedia::~tav_pooledmedia() { users_.clear(); }

void tav_pooledmedia::free_scratch_buffer() {
  if (scratch_bytes == 0) return;
  std::free(scratch);
  scratch = nullptr;
  scratch_bytes = 0;
}

int64_t tav_pooledmedia::scratch_capacity() { return scratch_bytes; }

bool tav_pooledmedia::set_format(int width, int height, unsigned frames, float frame_duration_ms, bool alpha,
                                 bool lossless) {
  if (!tav_cached_media::set_format(width, height, frames, frame_duration_ms, alpha, lossless)) return false;
  // Sized for the region that is uploaded, with both sides rounded down to whole blocks: 1922 x
  // 1082 counts as 1920 x 1080.
  compressed_upload_size_ = compressed_texture_size(
      width & ~3, height & ~3,
      has_alpha() ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  const int64_t needed = raw_frame_bytes();
  if (scratch_bytes < needed) {
    // The old buffer goes before the new one is allocated, so both are never held together; its
    // contents are lost. If malloc fails, the capacity stays 0 and get_frame_texture() skips its
    // uploads.
    free_scratch_buffer();
    scratch = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(needed)));
    scratch_bytes = scratch != nullptr ? needed : 0;
  }
  return true;
}

tav_cachedmediaframe* tav_pooledmedia::get_frame(unsigned index) {
  tav_region_guard guard(format_lock_);
  return tav_cached_media::get_frame(index);
}

// A first call for a user creates its entry with no kept texture. While the kept texture lacks the
// record's format, a new one is fetched and kept; once it matches, frames go into per-frame
// textures and the kept one remains as the fallback for records without a frame.
GLuint tav_pooledmedia::user_texture(tav_cachedmediaframe* record, tav_media_user* user) {
  const unsigned format = record != nullptr ? record->format() : 0;
  const int compression = compression_class_of(format);
  w_accesspattern& entry = users_[user];
  int lifetime = texture_per_frame;
  const GLenum pool_format = pool_format_of(format);
  if (format != 0 && !tav_globalmediacache::texture_has_format(entry.kept_texture, pool_format)) {
    lifetime = texture_kept;
    if (entry.kept_texture != tav_globalmediacache::placeholder_texture)
      tav_globalmediacache::release_texture(entry.kept_texture);
  }
  if (pool_format == 0) {
    // No frame to upload: show the kept texture again if GL still knows it, else the shared
    // placeholder, which the release above leaves alone.
    if (entry.kept_texture != 0 && glIsTexture(entry.kept_texture)) return entry.kept_texture;
    entry.kept_texture = tav_globalmediacache::placeholder_texture;
    return entry.kept_texture;
  }
  const GLuint texture =
      tav_globalmediacache::get_texture(width(), height(), lifetime, compression, pool_format);
  if (lifetime == texture_kept) entry.kept_texture = texture;
  return texture;
}

// The first parameter goes in as a frame index and comes back as a texture name, even when nothing
// was uploaded. A null record gives format 0, so no case that calls fetch() is reached.
void tav_pooledmedia::get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int) {
  tav_cachedmediaframe* record = get_frame(static_cast<unsigned>(frame_in_texture_out));
  const GLuint texture = user_texture(record, user);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned format = record != nullptr ? record->format() : 0;
  const int w = width(), h = height();
  switch (format) {
    case tav_framecache::frame_raw_rgb:
      if (scratch != nullptr && scratch_bytes >= rgb_frame_bytes() &&
          record->fetch(scratch, rgb_frame_bytes())) {
        // Rows of 3-byte pixels need not end on a multiple of 4: at width 5 a row is 15 bytes, and
        // the default alignment would read 16 and skew the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, scratch);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      }
      break;
    case tav_framecache::frame_raw_bgra:
    case tav_framecache::frame_lossless:
      if (scratch != nullptr && scratch_bytes >= raw_frame_bytes() &&
          record->fetch(scratch, raw_frame_bytes()))
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, scratch);
      break;
    case tav_framecache::frame_dxt1:
    case tav_framecache::frame_dxt5:
      // A record that does not unpack to a whole frame is treated as not
      // loaded: the texture keeps what it holds.
      if (scratch != nullptr && scratch_bytes >= compressed_frame_bytes() &&
          record->fetch(scratch, compressed_frame_bytes())) {
        keep_whole_blocks(scratch, w, h, format);
        // GL rejects the call unless the byte count fits the region and format, so the rounding
        // here must stay the same as in set_format(). The record's format goes to GL unmapped, so
        // the DXT constants must equal the GL values.
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w & ~3, h & ~3, format,
                                  static_cast<GLsizei>(compressed_upload_size_), scratch);
      }
      break;
    default: break;
  }
  frame_in_texture_out = static_cast<int>(texture);
}

void tav_pooledmedia::set_active_user(bool add, tav_media_user* user) {
  if (!add) {
    w_accesspattern& entry = users_[user];
    if (entry.kept_texture != 0 && glIsTexture(entry.kept_texture))
      tav_globalmediacache::release_texture(entry.kept_texture);
  }
  tav_cached_media::set_active_user(add, user);
}

bool tav_pooledmedia::set_released(bool released) {
  // Records are emptied only on the change to released, so is_released() has to be asked before
  // the base class call below.
  if (released && stored_kind >= 0 && stored_kind <= 2 && !is_released()) {
    for (unsigned i = 0; i < frame_count(); ++i) {
      tav_cachedmediaframe* record = get_frame(i);
      if (record != nullptr) record->store(nullptr, 0, 0);
    }
    reset_all_clips();
  }
  return tav_cached_media::set_released(released);
}
