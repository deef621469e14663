#pragma once
// The layer manager: the panel that shows the eight slots of the active
// track as a column of preview buttons (select by click, swap by dragging
// onto another button, delete by dragging onto the lower-left panel), the
// selected layer's panel, and the controls that turn tracks into patches.
//
// One instance, made right after the track manager; it keeps no selection
// of its own (the active track's selected slot is the selection).
// Main thread only.
#include <widgets/tav_button.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>
#include <wx/arrstr.h>

#include <vector>

class tav_choice2;
class tav_textbutton;

// A button whose picture its owner draws (the layer's texture).
class tav_layermanager : public tav_widget {
public:
  static constexpr int layermanager_type_id = 5;
  static constexpr int first_preview_link = 3;
  static constexpr int lower_panel_type_id = 4;
  static constexpr int patch_type_id = 8;
  static constexpr int set_type_id = 9;
  static tav_layermanager* instance;

  tav_layermanager();
  ~tav_layermanager() override;

  int type_id() override { return layermanager_type_id; }
  void command(t_widget_command command) override;
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  // v >= 1: a 1-based slot number; below 1: a fraction of the eight slots.
  void set_value(float v) override;
  void draw_patch_controls();
  // What a layer's panel draws beside its lists: the patch controls.
  void draw_overlay_controls() { draw_patch_controls(); }

  std::vector<tav_wptr<tav_layerpreviewbutton>> preview_buttons;
  tav_wptr<tav_choice2> track_count_choice;
  wxArrayString track_count_entries;
  tav_wptr<tav_textbutton> create_patch_button;

private:
  void slot_command(int slot);
  void draw_slot(int slot);
};
