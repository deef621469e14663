#pragma once
// Text media: a line or block of text rendered with a system font (through
// wxWidgets) into an RGBA picture and shown through one texture shared by
// all text media. Font, colours, background alpha and placement are global
// settings under "/media/text/". Main thread only.
#include <media/tav_cached_media.h>

#include <cstdint>
#include <string>
#include <vector>

class wxColour;
class wxFont;

class tav_cachedtext : public tav_cached_media {
public:
  static constexpr const char* no_text = "(tav_no_text)";
  static constexpr const char* name_prefix = "(tav_text)";

  tav_cachedtext();
  ~tav_cachedtext() override;

  int get_kind() override { return media_kind_text; }
  bool open(const std::string& name) override;
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  void write_xml(TiXmlElement* clip_element) override;
  void read_xml(TiXmlElement* clip_element) override;
  bool handle_command(const std::vector<std::string>& arguments, const std::string& command) override;
  void notify_mouse(float x, float y, int state) override;
  std::string get_name() const override { return text_; }

  void set_text(const std::string& text);
  void render();
  // For the translated "New Text" asks the operator for the text (Cancel:
  // "(tav_no_text)"); any other proposal changes nothing. The current text.
  std::string edit_text(const std::string& proposed);

  // The rendered picture (RGBA, first row first) and its size.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  int image_width() const { return image_width_; }
  int image_height() const { return image_height_; }
  // Where the text was last placed in the shared texture.
  int placed_x() const { return x_; }
  int placed_y() const { return y_; }

  // Placement of a w x h text in a texture of the render size; a negative
  // result means that many leading columns or rows are cut.
  static int place_x(int alignment, int anchor, int render_width, int w, int previous);
  static int place_y(int alignment, int anchor, int render_height, int h, int previous);

  static wxFont get_font();
  static wxColour get_foreground_colour();
  static wxColour get_background_colour();
  static void set_foreground_colour(const wxColour& colour);
  static void set_background_colour(const wxColour& colour);
  static wxColour load_colour(const std::string& name, const wxColour& fallback);
  static void store_colour(const std::string& name, const wxColour& colour);
  // The shared texture (0 before the first text media).
  static GLuint shared_texture();

private:
  void upload();

  int x_ = 0;
  int y_ = 0;
  int image_width_ = 0;
  int image_height_ = 0;
  std::string text_;
  std::vector<uint8_t> pixels_;
  bool placed_ = false;  // placement computed for the current picture
};
