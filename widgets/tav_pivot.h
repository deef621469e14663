#pragma once
// The draggable handle of a 2D point: keystone elements and their mesh
// points, layer positions, spline-curve points and the resize corner of a
// panel are all pivots.
//
// A press puts the handle into the class-wide drag group (Shift adds to the
// group, a press on a member keeps it), a drag moves every member by the
// delta measured on the pressed handle, converted from mouse pixels with the
// scale measured when the handle was last drawn. An independent handle moves
// alone. Each handle keeps a short history of its positions for undo, and
// two child forwarders "xposition" and "yposition" through which routes, OSC
// and event maps set the position by address.
#include <widgets/tav_button.h>
#include <widgets/tav_commandreceiver.h>
#include <widgets/tav_undoable.h>
#include <widgets/tav_wptr.h>
#include <wx/gdicmn.h>

#include <cstdint>
#include <set>
#include <vector>

// Shift as the widget host reports it.
bool tav_pivot_shift_held();

class tav_pivot : public tav_button, public tav_undoable<wxRealPoint> {
public:
  static constexpr int pivot_type_id = 53;
  // The mouse must stay this far inside the canvas for a drag to count.
  static constexpr int drag_border_px = 10;

  explicit tav_pivot(bool independent_handle = false);
  ~tav_pivot() override;

  int type_id() override { return pivot_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void save_xml(TiXmlElement* parent) override;
  // From a "Pivot" element; a missing attribute keeps its field.
  void load_xml(TiXmlElement* element, int load_context) override;
  void undo() override { undo_step(); }
  void redo() override { redo_step(); }
  void store_undo_state() override;
  void ensure_undo_state() override;

  // Stores the position; a linked widget hears (link index, 0, 0, 1).
  virtual void set_position(double px, double py);
  virtual wxRealPoint position() const { return wxRealPoint(x, y); }
  // Tells the linked widget (link index, value, 0, 100) and shows the
  // position plus offset on the two forwarders without moving the pivot.
  virtual void apply_linked_value();

  void set_position_and_offset(float px, float py);
  void set_x_from_value(float v);
  void set_y_from_value(float v);

  // The handle width_px x height_px pixels at its position, whatever the
  // zoom of the surrounding view; measures the drag scale and records the
  // window extents the drag and the hit test use.
  void draw_handle(float width_px, float height_px, bool outline);

  tav_valueforwarder<tav_pivot>* x_forwarder() const { return x_forward.get_or_null(); }
  tav_valueforwarder<tav_pivot>* y_forwarder() const { return y_forward.get_or_null(); }
  bool is_independent() const { return independent; }

  // The handles that move together; members draw yellow.
  static std::set<tav_pivot*> drag_group;
  static bool in_drag_group(const tav_pivot* p) { return drag_group.count(const_cast<tav_pivot*>(p)) != 0; }
  // Keyboard nudging of the whole group.
  static void begin_group_move();
  static void move_group(float dx, float dy);

  float scale = 1.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float press_x = 0.0f, press_y = 0.0f;
  float start_x = 0.0f, start_y = 0.0f;
  float drag_scale_x = 1.0f, drag_scale_y = 1.0f;
  bool keep_in_unit_square = false;
  double value_offset_x = 0.0, value_offset_y = 0.0;
  // Two general flag bytes owners use for their own marks.
  uint8_t flag_a = 0, flag_b = 0;

protected:
  wxRealPoint capture_state() override { return position(); }
  void apply_state(const wxRealPoint& state) override { set_position(state.x, state.y); }

private:
  void take_start_point() {
    start_x = x;
    start_y = y;
  }
  void clamp_if_kept();

  bool independent;
  tav_wptr<tav_valueforwarder<tav_pivot>> x_forward;
  tav_wptr<tav_valueforwarder<tav_pivot>> y_forward;
};

// A pivot whose objects of type T form one class-wide selection (keystone
// elements, keystone mesh points). The set is ordered by address, so lists
// taken from it are in address order. Destroying any T empties the set.
template <typename T>
class tav_selectablepivot : public tav_pivot {
public:
  explicit tav_selectablepivot(bool independent_handle = false) : tav_pivot(independent_handle) {}
  ~tav_selectablepivot() override { selected_set().clear(); }

  static std::set<T*>& selected_set() {
    static std::set<T*> set;
    return set;
  }
  static void select(T* object) {
    if (!shift_held() && !is_selected(object)) selected_set().clear();
    selected_set().insert(object);
    set_selection(get_selection());
  }
  static void deselect(T* object) {
    selected_set().erase(object);
    set_selection(get_selection());
  }
  static bool is_selected(T* object) { return selected_set().count(object) != 0; }
  static void set_selection(const std::vector<tav_wptr<T>>& list) {
    if (!shift_held()) selected_set().clear();
    for (const tav_wptr<T>& p : list)
      if (T* object = p.get_or_null()) selected_set().insert(object);
    update_drag_group(selected_set(), true);
  }
  static std::vector<tav_wptr<T>> get_selection() {
    std::vector<tav_wptr<T>> list;
    for (T* object : selected_set()) list.emplace_back(object);
    return list;
  }
  static void clear_selection() {
    if (!shift_held()) selected_set().clear();
  }
  static void update_drag_group(const std::set<T*>& set, bool fill) {
    drag_group.clear();
    if (!fill) return;
    for (T* object : set) drag_group.insert(static_cast<tav_pivot*>(object));
  }

private:
  static bool shift_held() { return tav_pivot_shift_held(); }
};
