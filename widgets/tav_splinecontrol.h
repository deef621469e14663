#pragma once
// The editable animation curve: an ordered list of pivots (0..1 in both
// coordinates of the control) joined by a Catmull-Rom, linear or flat
// (step) curve, evaluated at any time through a loop mode (keep, repeat,
// bounce). Sequences, keystone soft edges, the animation controller and the
// colour matrix evaluate it many times per frame, so values are memoised per
// mapped time; the memo is emptied whenever the curve changes and is kept
// to a bounded size.
//
// Drawing resamples a changed curve: it re-spaces the pivots evenly in x
// between the first and the last and builds the polyline (yellow inside the
// pivots' span, white for the loop continuation). A double click adds a
// pivot, the secondary button opens the context menu ("Remove selected
// pivots", "Set pivot values", curve types).
//
// The model lives in tav_splinecontrol.cpp, drawing, mouse, commands and the
// menu in tav_splinecontrol_editor.cpp.
#include <widgets/tav_pivot.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>
#include <wx/arrstr.h>
#include <wx/event.h>

#include <map>
#include <utility>
#include <vector>

class tav_choice2;
class tav_button;
class wxStringTokenizer;

// The uniform Catmull-Rom spline (tension 0.5) through points of three
// floats, parametrised 0..1 over the point index.
struct t_catmullrom_curve {
  t_catmullrom_curve(const float* points, unsigned count, unsigned stride);
  struct t_point {
    float x, y, z;
  };
  t_point evaluate(float t) const;
  std::vector<t_point> points;
};

class tav_splinecontrol : public wxEvtHandler, public virtual tav_widget {
public:
  static constexpr int spline_type_id = 41;
  enum : int { curve_catmull = 0, curve_linear = 1, curve_flat = 2 };
  enum : int { loop_keep = 0, loop_repeat = 1, loop_bounce = 2 };
  enum : int {
    id_remove_selected = 20000,
    id_set_pivot_values = 20001,
    id_set_catmull = 20002,
    id_set_linear = 20003,
    id_set_flat = 20004,
    link_type_choice = 20005,
    link_catmull_button = 20006,
    link_linear_button = 20007,
    link_flat_button = 20008,
  };
  // More entries than one resampling pass makes; beyond it the memo starts
  // afresh, so a curve evaluated at a new time every frame stays bounded.
  static constexpr size_t memo_limit = 8192;

  // The default curve (0, 0) .. (1, 1) in five points, with its type
  // controls.
  tav_splinecontrol();
  // A curve through the given points, without type controls.
  explicit tav_splinecontrol(const std::vector<std::pair<double, double>>& points);
  ~tav_splinecontrol() override;

  // ---- Widget operations ----
  // Values sent by routes, OSC or links change nothing.
  void set_value(float) override {}
  void command(t_widget_command c) override;
  void handle_event(const t_widget_mouse_event& event) override;
  int type_id() override { return spline_type_id; }
  void save_xml(TiXmlElement* parent) override;
  // A failed load keeps the pivots the curve had.
  void load_xml(TiXmlElement* element, int load_context) override;
  void render() override { render_curve(true); }
  void render_curve(bool draw_pivots);

  // ---- Model ----
  void set_points(const std::vector<std::pair<double, double>>& points, int loop);
  void set_loop_mode(int mode);
  void mark_dirty();
  void set_pivot_flags(uint8_t a, uint8_t b);
  double map_time(double x) const;
  double evaluate(double x);
  void resample();
  void remove_all_pivots();
  tav_pivot* append_pivot();
  tav_wptr<tav_widget> resolve_pivot_child(wxStringTokenizer& tokens);
  // Intervals of the resampled polyline for a pivot span.
  static int interval_count(float span);

  // ---- Editing ----
  void show_context_menu();
  void on_remove_selected_pivots(wxCommandEvent& event);
  void on_set_pivot_values(wxCommandEvent& event);
  void on_set_catmull(wxCommandEvent&) { set_curve_type(curve_catmull); }
  void on_set_linear(wxCommandEvent&) { set_curve_type(curve_linear); }
  void on_set_flat(wxCommandEvent&) { set_curve_type(curve_flat); }
  void set_curve_type(int type);
  // Adds a pivot at (gx, gy) of the control (0..1) into the first pair of
  // neighbours whose x range holds gx; nothing outside the span.
  bool insert_pivot_at(float gx, float gy);
  // The curve's own pivots in the drag group (the handle selection).
  std::vector<tav_pivot*> selected_pivots() const;

  int pivot_count() const { return static_cast<int>(pivots.size()); }
  tav_pivot* pivot(int i) const { return pivots.at(static_cast<size_t>(i)).get(); }
  size_t memo_size() const { return memo.size(); }
  bool is_dirty() const { return dirty; }
  const std::vector<float>& sample_data() const { return samples; }

  // ---- Editor members ----
  wxArrayString curve_type_names;
  tav_wptr<tav_choice2> type_choice;
  bool show_controls = false;
  float controls_x = 0.1f;
  float controls_y = 0.9f;
  bool icon_controls = false;
  tav_wptr<tav_button> catmull_button;
  tav_wptr<tav_button> linear_button;
  tav_wptr<tav_button> flat_button;

  // ---- Model members ----
  int loop_mode = 0;
  int curve_type = 0;

private:
  void build_controls(bool linked_controls);
  tav_pivot* checked(size_t i) const;
  tav_pivot* make_pivot();
  void set_dirty();
  void draw_pivot_handles(float w_px, float h_px);
  void draw_type_controls();
  double evaluate_uncached(double t) const;

  bool dirty = true;
  std::vector<tav_wptr<tav_pivot>> pivots;
  std::vector<float> samples;
  std::map<double, double> memo;

  wxDECLARE_EVENT_TABLE();
};
