#pragma once
// The colour control: closed, a hue wheel, a swatch of the current colour
// and a brightness slider; opened with its disclosure toggle, sliders for
// red, green, blue, alpha, hue, saturation and value. A colour is chosen on
// the wheel (the pixel under the pointer is read back), with a slider, in
// the colour dialog on a double click, or by the owner (set_rgba). Every
// change is told to the linked widget (link index, 0, 0, 0).
//
// The pick from the screen reads the frame just drawn and leaves the read
// buffer as it found it, so later read-backs are not disturbed.
#include <GL/glew.h>
#include <widgets/tav_button.h>
#include <widgets/tav_wptr.h>

#include <string>

class tav_slider;
class tav_slider_ext;
class tav_textbutton;
class tav_openpanelchoice;

class tav_colorpicker : public tav_button {
public:
  static constexpr int colorpicker_type_id = 35;
  static constexpr float spacing = 0.25f;
  // The buffer a pick reads: the back buffer holds the frame just drawn,
  // where the front buffer is unreliable (virtual servers, compositors).
  static GLenum pick_buffer;

  tav_colorpicker();
  ~tav_colorpicker() override;

  int type_id() override { return colorpicker_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  void command(t_widget_command c) override;
  void set_caption(const std::string& text) override;

  void set_rgba(float r, float g, float b, float a);
  // Red, green, blue and 1.
  void get_rgb(float out[4]) const;
  // "red", "green", "blue", "alpha", "hue", "saturation", "value".
  tav_wptr<tav_widget> get_slider(const std::string& name) const;
  // Reads one pixel (window pixels, y up) of the pick buffer as the new
  // colour; the read buffer is restored.
  void pick_at(int x, int y);
  // The colour dialog's answer as the new colour (the dialog step of a
  // double click).
  void apply_dialog_colour(float r, float g, float b);
  bool is_open() const;

  float colour[4] = {0, 0, 0, 1};
  float base_colour[4] = {0, 0, 0, 1};

  tav_button* swatch() const { return swatch_.get_or_null(); }
  tav_slider* brightness() const { return brightness_.get_or_null(); }
  tav_openpanelchoice* panel_toggle() const { return toggle_.get_or_null(); }
  tav_slider_ext* red() const { return sliders_[0].get_or_null(); }
  tav_slider_ext* green() const { return sliders_[1].get_or_null(); }
  tav_slider_ext* blue() const { return sliders_[2].get_or_null(); }
  tav_slider_ext* hue() const { return sliders_[3].get_or_null(); }
  tav_slider_ext* saturation() const { return sliders_[4].get_or_null(); }
  tav_slider_ext* value_slider() const { return sliders_[5].get_or_null(); }
  tav_slider_ext* alpha() const { return sliders_[6].get_or_null(); }

private:
  void notify_link();
  void render_open(float w, float h);
  void render_closed(float w, float h);
  void render_header(float w, float h);
  static void draw_wheel();
  static bool wheel_built;

  tav_wptr<tav_button> swatch_;
  tav_wptr<tav_textbutton> label_;
  tav_wptr<tav_slider_ext> sliders_[7];
  tav_wptr<tav_slider> brightness_;
  tav_wptr<tav_openpanelchoice> toggle_;
};
