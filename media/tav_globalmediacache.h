#pragma once
// The global media cache. So far it holds the process-wide pool of OpenGL
// textures (static members): every texture that holds a frame, a render
// target or a preview is taken from the pool and given back, so textures of
// one size and format are reused from frame to frame instead of being
// created and deleted. Main thread only, with the main GL context current;
// nothing here is locked.
#include <GL/glew.h>

#include <cstdint>
#include <map>

// Bytes of a compressed texture: width and height rounded up to multiples
// of 4, then 8 bytes per 4x4 block for the DXT1 family (at least 8) and 16
// for DXT3/DXT5 (at least 16); 0 for any other format.
int64_t compressed_texture_size(int width, int height, GLenum format);

// Lifetime classes of pooled textures.
enum : int {
  texture_released = 0,
  texture_per_frame = 1,  // back to the pool by itself at the end of the frame
  texture_kept = 2,       // stays with its owner until released
};

// Compression classes of pooled textures.
enum : int {
  texture_dxt1 = 0,
  texture_dxt5 = 1,
  texture_uncompressed = 2,
};

class tav_globalmediacache {
public:
  struct tex_proxy {
    int width = 0;
    int height = 0;
    int64_t creation_time = 0;  // frame clock (ms) at creation
    int lifetime = texture_released;
    int compression = texture_uncompressed;
    GLenum pixel_format = 0;
    GLuint texture = 0;

    int64_t byte_size() const;
  };

  // A texture with exactly these properties: the lowest-numbered free one,
  // or a new one (storage without contents, left bound to GL_TEXTURE_2D).
  static GLuint get_texture(int width, int height, int lifetime, int compression, GLenum pixel_format);
  // Gives a pooled texture back and zeroes the caller's id; a foreign id is
  // left alone, the placeholder only has the id zeroed.
  static void release_texture(GLuint& texture);
  static void get_texture_size(GLenum target, GLuint texture, int& width, int& height);
  // Whether the pooled texture has the pixel format (0xFFFF means GL_BGRA).
  static bool texture_has_format(GLuint texture, GLenum pixel_format);
  static GLuint create_texture(int width, int height, int compression, GLenum pixel_format);
  // Used textures of the lifetime class become free.
  static void sort_textures(int lifetime);
  static void mark_textures_used() { sort_textures(texture_released); }
  // Deletes free textures of classes 0 and 1.
  static void purge_free_textures();
  static void delete_all_textures();

  // Empties the pool and makes the two placeholders (the cache's start).
  static void init_texture_pool();

  static std::map<GLuint, tex_proxy> all_textures;
  static std::map<GLuint, tex_proxy*> used_textures;
  static std::map<GLuint, tex_proxy*> free_textures;
  static int64_t texture_bytes;
  // 1x1 black GL_RGB, kept: what media give out while they have no picture.
  static GLuint placeholder_texture;
  // 1x1 transparent black GL_RGBA, kept.
  static GLuint placeholder_texture_rgba;

private:
  static void delete_texture(GLuint texture);
};
