#pragma once
// The small numeric field of the widget surface. It shows the value of the
// button or slider it is attached to, in that widget's value range, and
// lets the operator edit it with the keyboard: type a number and press
// Enter, step the digit next to the cursor with Up and Down, delete and
// insert characters, select with the mouse. Only the spin control in
// `spin_focus` (the one last pressed) has the keyboard.
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <string>

class wxKeyEvent;

class tav_spinctrl : public tav_widget {
public:
  static constexpr int spin_type_id = 20;

  tav_spinctrl();
  ~tav_spinctrl() override;

  int type_id() override { return spin_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;

  // Buttons (type 1) and sliders (type 3) only; an empty reference detaches.
  void attach(tav_wptr<tav_widget> widget);
  void handle_key(const wxKeyEvent& event);
  void handle_key_code(int key_code, bool shift_down);
  // Character position `pixels` from the window rectangle's left edge.
  int char_index_at(int pixels) const;
  // Estimated width of the whole text in pixels.
  int text_width_px() const;
  // (link index, 0, 0, 0) to the linked widget.
  void notify_link();
  bool has_focus() const;
  // The selection over the box's height; its ends are measured from the
  // box's left edge.
  t_rectf selection_rect() const;

  // The text shown for a value: two decimals above 5, else four.
  static std::string format_value(float value_in_range);
  // The whole text reads as a number ("C" locale).
  static bool reads_as_number(const std::string& text);

  std::string text;
  tav_wptr<tav_widget> target;
  int cursor = 0;
  int digits = 8;
  int sel_start = 0;
  int sel_end = 0;
  float sel_start_x = 0;
  float sel_end_x = 0;

private:
  float units_per_pixel(const t_widget_mouse_event& event) const;
};

// The spin control that has the keyboard; empty when none.
extern tav_wptr<tav_spinctrl> spin_focus;
