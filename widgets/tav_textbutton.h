#pragma once
// A button with a text label, drawn inside the face: shortened (path cut,
// then middle shortening) when it does not fit, scrolled while the pointer
// rests on it, and written framed in brackets into the lower-left panel's
// info line (through the widget host) when the pointer moves over it.
#include <widgets/tav_button.h>

#include <cstdint>
#include <string>

class tav_textbutton : public virtual tav_button {
public:
  tav_textbutton();
  ~tav_textbutton() override;

  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;

  void set_text(const std::string& label) { text = label; }
  void clear_text() { text.clear(); }
  const std::string& get_text() const { return text; }

  // What the label shows in a window `window_width_px` wide: the whole
  // label when it fits; else scrolled (one character per 100 ms after
  // 500 ms of rest) or path-cut and shortened in the middle.
  static std::string visible_label(const std::string& label, float window_width_px, unsigned text_size,
                                   bool scrolling, int64_t hover_ms);
  // Characters that fit: window width / (text size / 2), 5 before the
  // widget was measured.
  static int label_capacity(float window_width_px, unsigned text_size);

  unsigned int text_size = 13;
  std::string text;
  bool scrolling = false;
  int alignment = 0;  // 0 left, 1 centred, 2 right
};
