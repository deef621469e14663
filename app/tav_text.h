#pragma once
// The text renderer: every text on the OpenGL operating surface is drawn
// from glyph atlases baked with stb_truetype, one atlas per pixel size
// (13, 16 and 20), as one textured quad per character. The atlas holds only
// alpha, so a text takes the current colour; callers set colour, blending
// and the modelview translation to where the text starts.
//
// Glyph tables are indexed by ISO 8859-1 codes. gltext_draw_string and
// gltext_draw_printf use the bytes as they are; gltext_draw_in_box takes
// UTF-8 (the program's strings) and converts it to ISO 8859-1 first.
//
// Construction reads and bakes the font on the CPU only and makes no GL
// call: atlas textures are created at the first draw, so headless code can
// hold a renderer. Main thread only, with the main context current for
// drawing.
//
// A text drawn often moves to the graphics card: from its 100th draw on it
// is drawn from a vertex array object. The geometry cache is bounded; the
// least recently drawn texts are evicted (their vertex arrays deleted).
#include <GL/glew.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class tav_textrenderer;

// The one renderer of the program; created and deleted by the main canvas.
extern tav_textrenderer* engine_textrenderer;

// One cached text of one size.
struct vao_text {
  uint32_t use_count = 0;   // draws so far, kept at 100 once reached
  GLuint vertex_array = 0;  // set at the 100th draw
  GLuint buffer = 0;
  int length = 0;  // characters, set with the vertex array
};

class tav_textrenderer {
public:
  static constexpr unsigned baked_sizes[3] = {13, 16, 20};
  static constexpr int atlas_width = 1024;
  static constexpr int atlas_height = 128;
  static constexpr int max_text_chars = 255;
  static constexpr uint32_t vao_threshold = 100;
  static constexpr size_t default_geometry_capacity = 4096;
  // Box texts measured per size before the measures are dropped and taken
  // afresh: a value that changes every frame must not grow it forever.
  static constexpr size_t extent_capacity = 4096;

  // Bakes 13, 16 and 20 from the font of resource_path("./skin/font/").
  tav_textrenderer();
  // Bakes from the given font file (tests, tools).
  explicit tav_textrenderer(const std::string& font_path);
  // Frees the geometry cache (deletes vertex arrays when any were made) and
  // the extent cache; the atlas textures stay until process exit.
  ~tav_textrenderer();
  tav_textrenderer(const tav_textrenderer&) = delete;
  tav_textrenderer& operator=(const tav_textrenderer&) = delete;

  // Bakes (or re-bakes) one size's glyph table; its atlas texture is
  // (re)created at the next draw. False when the font could not be read.
  bool gltext_bake_size(unsigned size);

  // Draws the formatted text (at most 255 characters) at the modelview
  // origin, dx pixels right and dy pixels up, snapped to whole pixels.
  // A null format draws nothing.
  void gltext_draw_printf(unsigned size, double dx, double dy, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // Draws the text literally ("%" doubled, then as format), offsets (0, 4).
  void gltext_draw_string(const std::string& text, unsigned size);
  // Aligns the text in a box whose lower-left corner is the modelview
  // origin; only the box's width and height count. Alignment 0 left,
  // 1 centre, 2 right.
  void gltext_draw_in_box(const std::string& text, unsigned size, float x1, float y1, float x2, float y2,
                          int alignment);
  static void gltext_escape_percent(std::string& text);
  // Deletes every cached text's vertex array and empties the geometry cache.
  void gltext_free_geometry();
  // The current viewport's size in interface units (17 across the canvas).
  static void gltext_view_size_units(double& width, double& height);

  // The box layout of gltext_draw_in_box, without drawing: the offsets
  // passed to gltext_draw_printf and the measured extent.
  struct box_layout {
    double dx = 0, dy = 0;
    int width = 0, height = 0;
    std::string text;  // converted to ISO 8859-1 and cut to 255, as drawn
  };
  box_layout gltext_layout_in_box(const std::string& text, unsigned size, float x1, float y1, float x2,
                                  float y2, int alignment);

  // UTF-8 to ISO 8859-1: characters beyond U+00FF become "?", and bytes that
  // are not valid UTF-8 are taken as ISO 8859-1 already.
  static std::string utf8_to_latin1(const std::string& text);

  // Introspection for tests and diagnostics.
  bool font_loaded() const { return !font_.empty(); }
  bool has_glyphs(unsigned size) const;
  // Pen advance of a text in pixels from the glyph table (0 for an unbaked size).
  float glyph_advance(const std::string& latin1, unsigned size) const;
  // Union of the text's glyph quads relative to the pen origin, y down
  // (x0, y0, x1, y1); false when no glyph of it has pixels.
  bool text_bounds(const std::string& latin1, unsigned size, float out[4]) const;
  const vao_text* cached_text(unsigned size, const std::string& text) const;
  size_t geometry_cache_size() const { return lru_.size(); }
  size_t extent_cache_size(unsigned size) const;
  void set_geometry_capacity(size_t entries);
  // Quads built on the CPU since construction (texts drawn before their VAO).
  uint64_t cpu_builds() const { return cpu_builds_; }
  GLuint atlas_texture(unsigned size) const;

private:
  struct glyph_table;
  using geometry_key = std::pair<unsigned, std::string>;
  using lru_list = std::list<std::pair<geometry_key, vao_text>>;

  void load_font(const std::string& font_path);
  bool ensure_atlas(unsigned size);
  vao_text& touch_entry(unsigned size, const std::string& text);
  void evict_to_capacity();
  void draw_text(unsigned size, double dx, double dy, const std::string& text);
  void draw_entry(unsigned size, vao_text& entry, const std::string& text);
  void measure(const std::string& latin1, unsigned size, int& width, int& height);

  std::vector<unsigned char> font_;
  std::map<unsigned, std::shared_ptr<glyph_table>> glyphs_;
  lru_list lru_;  // most recently drawn first
  std::map<geometry_key, lru_list::iterator> index_;
  size_t capacity_ = default_geometry_capacity;
  std::map<unsigned, std::map<std::string, std::pair<int, int>>> extents_;
  uint64_t cpu_builds_ = 0;
};
