#pragma once
// The integer field of the widget surface: a text button showing a prefix
// and a number (plain, or a time in milliseconds), with "-" and "+" step
// buttons to its right. The value is stepped with the buttons, dragged with
// the mouse (six control heights cover the whole range), typed in the
// "Integer Settings" dialog on a double click, or drawn at random from a
// pool text such as "1-3,4,5,2x6-8" where the owner allows it. While a pool
// is in use the value is locked.
//
// Owners read the integer with get_value when the control tells them
// (link index, 0, 0, 2) that it changed.
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_wptr.h>

#include <string>

class tav_intcontrol : public tav_textbutton {
public:
  static constexpr int intcontrol_type_id = 28;
  enum : int { entry_plain = 0, entry_pool = 1, entry_time = 2 };
  // Pool texts come from playlist files: at most this many draws per item
  // and entries in all; what lies beyond is cut and reported.
  static constexpr long max_pool_repeat = 1000;
  static constexpr size_t max_pool_entries = 10000;

  explicit tav_intcontrol(int entry_kind = entry_plain);
  ~tav_intcontrol() override;

  int type_id() override { return intcontrol_type_id; }
  float width() override;
  void set_enabled(bool on) override;
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void render_framed() override;
  void command(t_widget_command c) override;

  // The integer (the widget's normalised value is not used for it).
  int get_int_value() const { return value_; }
  using tav_textbutton::set_value;
  void set_value(int v);
  using tav_widget::set_range;
  void set_range(int lo, int hi, int step_size);
  void set_prefix(const std::string& text);
  void set_value_from_text(const std::string& text);
  void set_pool_text(const std::string& text) { pool_text = text; }
  void get_pool_text(std::string* out) const { *out = pool_text; }
  const std::string& pool() const { return pool_text; }
  bool is_pool_expression() const;
  void update_text();
  // The settings dialog (what a double click opens).
  void open_settings_dialog();
  int clamp(int v) const;

  // One number drawn from a pool text with rand(); 0 when nothing parses.
  // What was cut to the caps is described in *cut (and logged).
  static int pick_from_pool(const std::string& text, std::string* cut = nullptr);

  tav_addbutton* plus() const { return plus_button.get_or_null(); }
  tav_subtractbutton* minus() const { return minus_button.get_or_null(); }

  bool show_step_buttons = true;
  std::string prefix;
  std::string saved_prefix;
  int minimum = 0;
  int maximum = 100;
  int step = 1;
  int drag_start_y = 0;
  int drag_start_value = 0;
  const bool pool_allowed;
  const bool time_entry;
  int display_mode = 0;

private:
  tav_wptr<tav_addbutton> plus_button;
  tav_wptr<tav_subtractbutton> minus_button;
  std::string pool_text;
  int value_ = 0;
};
