#pragma once
// The rectangular container of the operating surface: a dark background,
// an outline, a scrollbar column along its right edge and a resize handle in
// its lower right corner. The panel draws only its frame; owners draw the
// content inside begin_clip / end_clip and scroll it by scroll_position.
//
// The panel grows to the right up to x = 100 and downwards to y = -100,
// never narrower than when it was anchored and never lower than 1 unit; a
// double click restores the anchored corner.
#include <widgets/tav_pivot.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

class tav_scrollbar;
class tav_panel;

// The handle in the panel's corner: an independent pivot that tells the
// panel (its linked widget) while it is dragged.
class tav_panelresizerpivot : public tav_pivot {
public:
  tav_panelresizerpivot() : tav_pivot(true) {}
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
};

class tav_panel : public tav_widget {
public:
  static constexpr int panel_type_id = 23;
  static constexpr float max_right = 100.0f;
  static constexpr float min_bottom = -100.0f;

  tav_panel();
  ~tav_panel() override;

  int type_id() override { return panel_type_id; }
  void set_right(float x2) override;
  void set_bottom(float y2) override;
  void set_bbox(float x1, float y1, float x2, float y2) override;
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void command(t_widget_command c) override;

  // The handle to (x2, y1), which becomes the restore corner; x2 becomes the
  // narrowest right edge.
  void anchor_resizer();
  // Drawing limited to the inside of the panel (window extents), and back
  // to the box (or no scissoring) that was in force before.
  void begin_clip();
  void end_clip();
  float scroll_position() const;
  // The scrollbar column beside x2, 20 pixels wide; returns its width.
  float place_scrollbar_column();
  void render_scrollbar();

  tav_scrollbar* scrollbar() const { return scrollbar_.get_or_null(); }
  tav_panelresizerpivot* resizer() const { return resizer_.get_or_null(); }

  bool show_scrollbar = true;
  double margin_x1 = 0, margin_x2 = 0, margin_y1 = 0, margin_y2 = 0;
  double anchor_x = -1, anchor_y = -1;
  double min_right = -1;
  bool lock_width = false, lock_height = false;

private:
  void place_scrollbar_rows();

  tav_wptr<tav_scrollbar> scrollbar_;
  tav_wptr<tav_panelresizerpivot> resizer_;
  bool saved_scissor_on = false;
  float saved_scissor[4] = {0, 0, 0, 0};
  float column_width = 0.0f;
};
