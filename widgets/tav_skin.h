#pragma once
// The skin: one square atlas of small icons and bars, and larger skin
// pictures (PNG files below "skin/" of the resources).
//
// The main canvas makes the one tav_skin after the GL context exists; the
// controls draw atlas regions through tav_skin::current(), which is null
// before and after (they then draw no icon). An atlas that cannot be read
// is reported and leaves the skin unloaded: the regions draw nothing.
//
// Skin pictures come from the global media cache, a higher subsystem, which
// installs an opener (set_skin_media_opener). Until it does, a small loader
// of our own reads the PNG directly. A picture that is still loading is
// never waited for: its request gets texture 0 and the caller draws nothing
// until a later frame finds the picture there.
#include <GL/glew.h>

#include <initializer_list>
#include <string>

class tav_skin {
public:
  // Atlas regions in atlas pixels (x from the left, y from the bottom row of
  // the picture, the first row the texture holds), as the controls draw
  // them. scripts/make_skin_atlas draws our atlas at these places.
  struct t_region {
    float x1, x2, y1, y2;
  };
  static constexpr t_region zoompan_icon{0, 15, 351, 381};
  static constexpr t_region clip_bar_a{0, 240, 437, 452};
  static constexpr t_region clip_bar_b{0, 240, 452, 467};
  static constexpr t_region curve_catmull_icon{0, 15, 336, 351};
  static constexpr t_region curve_linear_icon{0, 15, 321, 336};
  static constexpr t_region curve_flat_icon{0, 15, 306, 321};

  tav_skin() = default;
  ~tav_skin();
  tav_skin(const tav_skin&) = delete;
  tav_skin& operator=(const tav_skin&) = delete;

  // Unloaded, then load_skin_atlas; becomes the current skin.
  void init();
  // "skin/default.bmp" below the resources, else "skin/default.png".
  bool load_skin_atlas();
  // Loads a given file (tests, installations with their own skin).
  bool load_skin_atlas_from(const std::string& path);

  // The region over the unit square of the current modelview transform,
  // 0.01 in front of what lies below; the lift is undone also on a throw.
  void draw_skin_sprite(float x1, float x2, float y1, float y2) const;
  void draw_skin_sprite(const t_region& r) const { draw_skin_sprite(r.x1, r.x2, r.y1, r.y2); }
  void draw_skin_sprite_clip_bar_a() const { draw_skin_sprite(clip_bar_a); }
  void draw_skin_sprite_clip_bar_b() const { draw_skin_sprite(clip_bar_b); }

  bool is_loaded() const { return loaded; }
  GLuint texture_id() const { return texture; }
  float atlas_size() const { return size; }

  static tav_skin* current() { return current_skin; }

private:
  GLuint texture = 0;
  float size = 1.0f;
  bool loaded = false;
  static tav_skin* current_skin;
};

// What the skin needs of a picture the media cache holds.
class tav_skin_media {
public:
  virtual ~tav_skin_media() = default;
  // 1 x 1 while the picture is still loading.
  virtual double width() = 0;
  virtual double height() = 0;
  // The texture of frame 0 for this frame; 0 while not ready.
  virtual GLuint frame_texture() = 0;
};

struct t_skinmedia {
  GLuint texture = 0;
  double width = 0.0;
  double height = 0.0;
  double u = 0.0;
  double v = 0.0;
  tav_skin_media* media = nullptr;
};

// Opens a picture file (full path) for the skin; null when it cannot. The
// returned object lives for the rest of the run (entries are never removed).
using skin_media_opener = tav_skin_media* (*)(const std::string& full_path);
void set_skin_media_opener(skin_media_opener opener);

// The picture "skin/part1/part2/....png" (at most eight parts, an empty part
// ends the list). The first request opens it and gets texture 0; later
// requests get the texture. A part holding "/" or ".." is refused (zero
// result), so a name from a file cannot leave the skin folder. A file that
// cannot be opened gives a zero result every time, and every time it is
// tried again.
t_skinmedia get_skin_picture(std::initializer_list<std::string> parts);
// The relative name a request stands for; empty when a part is refused.
std::string skin_picture_name(std::initializer_list<std::string> parts);
// A picture file below the resources opened through the installed opener
// (null when it cannot be read); kept for the run like the skin pictures.
tav_skin_media* get_skin_picture_file(const std::string& full_path);
// Forgets every picture (tests; the program keeps them for the run).
void clear_skin_pictures();
