// The texture pool of the global media cache.
#include <media/tav_globalmediacache.h>

#include <app/tav_config.h>
#include <app/tav_glstate.h>

#include <algorithm>
#include <vector>

// Keeps a pool of GL textures so that later requests of the same size and format can reuse them.
// all_textures owns a record per texture, while the used and free maps point into those records
// and say which state a texture is in. get_texture takes from the free map or creates;
// release_texture and sort_textures move textures back, and purge_free_textures deletes the
// short-lived ones. The state is static and changed without a lock here, and creating or deleting
// needs a current GL context.
std::map<GLuint, tav_globalmediacache::tex_proxy> tav_globalmediacache::all_textures;
// The pointers stay valid while other records come and go, because std::map does not move its
// nodes; they dangle once their own record is erased.
std::map<GLuint, tav_globalmediacache::tex_proxy*> tav_globalmediacache::used_textures;
std::map<GLuint, tav_globalmediacache::tex_proxy*> tav_globalmediacache::free_textures;
// Sum of byte_size over all records. A record's size and format must not change while it is
// counted, or the later subtraction would not match.
int64_t tav_globalmediacache::texture_bytes = 0;
GLuint tav_globalmediacache::placeholder_texture = 0;
GLuint tav_globalmediacache::placeholder_texture_rgba = 0;

int64_t compressed_texture_size(int width, int height, GLenum format) {
  // S3TC stores blocks of 4 by 4 texels, so both sides round up: 5 x 5 counts as 8 x 8 = 64, which
  // is 32 bytes in DXT1 and 64 in DXT5.
  const int64_t n = static_cast<int64_t>((width + 3) & ~3) * ((height + 3) & ~3);
  switch (format) {
    case GL_RGB_S3TC:
    case GL_RGB4_S3TC:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: return std::max<int64_t>(n / 2, 8);
    case GL_RGBA_S3TC:
    case GL_RGBA4_S3TC:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return std::max<int64_t>(n, 16);
    default: return 0;
  }
}

int64_t tav_globalmediacache::tex_proxy::byte_size() const {
  switch (compression) {
    case texture_dxt1: return compressed_texture_size(width, height, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    case texture_dxt5: return compressed_texture_size(width, height, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    case texture_uncompressed: {
      const int64_t pixels = static_cast<int64_t>(width) * height;
      if (pixel_format == GL_RGB || pixel_format == GL_BGR) return pixels * 3;
      if (pixel_format == GL_RGBA || pixel_format == GL_RGBA8 || pixel_format == GL_BGRA) return pixels * 4;
      return 0;
    }
    default: return 0;
  }
}

// Reuse needs an exact match of size, compression and format. A reused texture keeps its old
// contents and creation time and is not bound; a new one is left bound by create_texture.
GLuint tav_globalmediacache::get_texture(int width, int height, int lifetime, int compression,
                                         GLenum pixel_format) {
  for (auto it = free_textures.begin(); it != free_textures.end(); ++it) {
    tex_proxy* proxy = it->second;
    if (proxy->width != width || proxy->height != height || proxy->compression != compression ||
        proxy->pixel_format != pixel_format)
      continue;
    // Only the map entry goes; the record it pointed to lives on in all_textures.
    free_textures.erase(it);
    used_textures[proxy->texture] = proxy;
    proxy->lifetime = lifetime;
    return proxy->texture;
  }
  const GLuint texture = create_texture(width, height, compression, pixel_format);
  // GL may hand out a name again after the texture was deleted outside the pool. The stale
  // record's bytes are then taken off before it is overwritten, so they are not counted twice.
  const auto old = all_textures.find(texture);
  if (old != all_textures.end()) {
    texture_bytes -= old->second.byte_size();
    used_textures.erase(texture);
    free_textures.erase(texture);
  }
  tex_proxy& proxy = all_textures[texture];
  proxy = tex_proxy{width, height, gl_frame_clock_ms(), lifetime, compression, pixel_format, texture};
  texture_bytes += proxy.byte_size();
  used_textures[texture] = &proxy;
  return texture;
}

GLuint tav_globalmediacache::create_texture(int width, int height, int compression, GLenum pixel_format) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  int nearest = 0;
  {
    tav_singleton_hold<tav_config> config;
    nearest = config->get_int("/performance/", "perf_render_nearest_or_linear", 0);
  }
  const GLint filter = nearest == 0 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // Sampling outside the picture gives the zero border colour instead of a smeared edge texel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  const GLfloat border[4] = {0, 0, 0, 0};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
  if (compression == texture_dxt1 || compression == texture_dxt5) {
    const GLenum format =
        compression == texture_dxt1 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    // Contents follow with the first upload; the driver only needs the size.
    std::vector<uint8_t> blank(static_cast<size_t>(compressed_texture_size(width, height, format)), 0);
    // GL rejects the call unless the byte count matches the size and format exactly, so
    // compressed_texture_size has to follow the block layout.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLsizei>(blank.size()),
                           blank.data());
  } else if (compression == texture_uncompressed) {
    const GLint components = pixel_format == GL_RGB || pixel_format == GL_BGR ? 3 : 4;
    // With a null pointer GL only allocates; the contents are undefined until the first upload.
    glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  return texture;
}

// Clears the caller's variable once the texture is back in the pool, so it cannot be released
// twice through it. A name the pool does not know stays untouched, and the caller still has to
// deal with it.
void tav_globalmediacache::release_texture(GLuint& texture) {
  if (texture == 0) return;
  const auto known = all_textures.find(texture);
  if (known == all_textures.end()) return;
  // The shared placeholder and textures that are not in use keep their state; only the caller's
  // variable is cleared.
  if (texture == placeholder_texture || free_textures.count(texture) != 0 ||
      used_textures.count(texture) == 0) {
    texture = 0;
    return;
  }
  // Marks the texture for the next purge; until then get_texture may hand it out again with a new
  // lifetime.
  known->second.lifetime = texture_released;
  used_textures.erase(texture);
  free_textures[texture] = &known->second;
  texture = 0;
}

void tav_globalmediacache::get_texture_size(GLenum target, GLuint texture, int& width, int& height) {
  const auto known = all_textures.find(texture);
  if (known != all_textures.end()) {
    width = known->second.width;
    height = known->second.height;
    return;
  }
  // The driver can only be asked about a bound texture, so both bindings are saved here and
  // restored afterwards.
  GLint bound_2d = 0, bound_rect = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_2d);
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound_rect);
  glBindTexture(target, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_2d));
  glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound_rect));
  width = w;
  height = h;
}

bool tav_globalmediacache::texture_has_format(GLuint texture, GLenum pixel_format) {
  const auto known = all_textures.find(texture);
  if (known == all_textures.end()) return false;
  // 0xFFFF is accepted as another way to ask for BGRA.
  if (pixel_format == 0xFFFF) pixel_format = GL_BGRA;
  return known->second.pixel_format == pixel_format;
}

// Frees all used textures of one lifetime at once. They keep that lifetime, by which
// purge_free_textures later decides between deleting and keeping them.
void tav_globalmediacache::sort_textures(int lifetime) {
  std::map<GLuint, tex_proxy*> still_used;
  for (const auto& [texture, proxy] : used_textures) {
    if (proxy->lifetime == lifetime)
      free_textures[texture] = proxy;
    else
      still_used[texture] = proxy;
  }
  used_textures.swap(still_used);
}

// Leaves the used and free maps alone: callers take the texture out of them first, or a pointer to
// the erased record would remain.
void tav_globalmediacache::delete_texture(GLuint texture) {
  const auto known = all_textures.find(texture);
  if (known == all_textures.end()) return;
  texture_bytes -= known->second.byte_size();
  all_textures.erase(known);
  glDeleteTextures(1, &texture);
}

void tav_globalmediacache::purge_free_textures() {
  std::map<GLuint, tex_proxy*> kept;
  std::vector<GLuint> doomed;
  for (const auto& [texture, proxy] : free_textures) {
    if (proxy->lifetime == texture_released || proxy->lifetime == texture_per_frame)
      doomed.push_back(texture);
    else
      kept[texture] = proxy;
  }
  // The doomed entries leave the free map before their records are erased.
  free_textures.swap(kept);
  for (GLuint texture : doomed) delete_texture(texture);
}

void tav_globalmediacache::delete_all_textures() {
  std::vector<GLuint> doomed;
  for (const auto& entry : free_textures) doomed.push_back(entry.first);
  for (const auto& entry : used_textures) doomed.push_back(entry.first);
  free_textures.clear();
  used_textures.clear();
  for (GLuint texture : doomed) delete_texture(texture);
  placeholder_texture = 0;
  placeholder_texture_rgba = 0;
}

void tav_globalmediacache::init_texture_pool() {
  // Starts from an empty pool, so both requests below create a texture and leave it bound for the
  // upload that follows.
  delete_all_textures();
  const uint8_t black[4] = {0, 0, 0, 0};
  placeholder_texture = get_texture(1, 1, texture_kept, texture_uncompressed, GL_RGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, black);
  placeholder_texture_rgba = get_texture(1, 1, texture_kept, texture_uncompressed, GL_RGBA);
  // Alpha 0 makes this placeholder transparent, while the RGB one has no alpha and samples as
  // opaque black.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, black);
  // Back to GL's default row alignment for later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}
