/*
 * Shows the active track's layers as a column of preview buttons, next to the controls of the
 * selected layer or, when none is selected, the controls for creating a patch. The layers
 * themselves stay with the track manager: this code asks it for a slot's layer on each draw and
 * passes selection, swapping and deletion back to it. Buttons report through link numbers to
 * command(), which separates patch creation from slot actions. What a released preview button does
 * depends on the widget under the mouse at that moment. Snapshots and translated texts go through
 * host hooks that may be absent.
 */
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_layermanager.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdio>

tav_layermanager* tav_layermanager::instance = nullptr;

namespace {

std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

const float selected_colour[4] = {0.3f, 0.0f, 0.0f, 1.0f};
const float preview_colour[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float outline_layer_colour[4] = {0.75f, 0.75f, 0.75f, 1.0f};
const float outline_empty_colour[4] = {0.15f, 0.15f, 0.15f, 1.0f};

}  // namespace

// Creates the child widgets and links them to this one. Preview button i sends first_preview_link
// + i, which command() turns back into the slot, and the create button sends 0.
tav_layermanager::tav_layermanager() {
  set_caption("Layermanager");
  const tav_wptr<tav_widget> self(this);
  for (int i = 0; i < tav_trackmanager::layers_per_track; ++i) {
    auto* button = new tav_layerpreviewbutton;
    preview_buttons.emplace_back(button);
    button->set_link(self, first_preview_link + i);
    button->set_caption("Layer Preview Button");
  }
  auto* create = new tav_textbutton;
  create_patch_button = tav_wptr<tav_textbutton>(create);
  create->set_text(translated("Create Patch"));
  create->set_link(self, 0);
  create->set_right(7.0f);

  auto* choice = new tav_choice2;
  track_count_choice = tav_wptr<tav_choice2>(choice);
  // The track list is built once, here, so the track manager has to exist with its tracks by now;
  // otherwise the list offers a single track.
  const unsigned tracks = tav_trackmanager::instance ? tav_trackmanager::instance->track_count() : 1;
  for (unsigned n = 1; n <= tracks; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%u", n);
    track_count_entries.Add(std::string(number) + " " + translated("Track") + (n == 1 ? "" : "s"));
    choice->set_right(5.0f);
    choice->set_elements(&track_count_entries);
    choice->build_rows(static_cast<int>(track_count_entries.GetCount()));
  }
  // Set last, so that code reaching the manager through instance finds its widgets in place.
  instance = this;
}

tav_layermanager::~tav_layermanager() {
  // A newer manager may have taken over the pointer, and then it must stay.
  if (instance == this) instance = nullptr;
  // At shutdown the widget registry may already be gone, and then there is no queue to put the
  // children in.
  if (!tav_widgetregistry::exists()) return;
  for (auto it = preview_buttons.rbegin(); it != preview_buttons.rend(); ++it)
    if (*it) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(*it));
  if (track_count_choice) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(track_count_choice));
  if (create_patch_button) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(create_patch_button));
}

// Acts on release alone. The hook receives a track count: entry 0 of the choice, "1 Track", passes
// 1, while links 1 and 2 pass 2 and 3. Other links are taken as preview buttons.
void tav_layermanager::command(t_widget_command c) {
  if (static_cast<int>(c.kind) != widget_event_release) return;
  const int index = static_cast<int>(c.command);
  const auto& store = compositing_host().store_snapshot;
  if (index == 0) {
    if (store) store(track_count_choice->get_selection() + 1);
  } else if (index == 1 || index == 2) {
    if (store) store(index + 1);
  } else {
    slot_command(index - first_preview_link);
  }
}

// Handles the release of a slot's button, which may end a click or a drag. The slot is selected
// first, so a release over an unrelated widget still leaves it selected. Over the lower panel its
// layer is deleted, and over a preview button the two slots change places. A plain click ends on
// the same button and swaps the slot with itself. Empty slots are ignored.
void tav_layermanager::slot_command(int slot) {
  tav_trackmanager* manager = tav_trackmanager::instance;
  if (manager == nullptr) return;
  tav_wptr<tav_layer> layer = manager->active_track_layer(slot);
  if (!layer || !layer->clip()) return;
  manager->select_active_track_layer(slot);
  tav_wptr<tav_widget> target = tav_widgetregistry::hovered_widget();
  if (!target) return;
  if (target->type_id() == lower_panel_type_id) {
    manager->delete_active_track_layer(slot);
    return;
  }
  if (target->type_id() != tav_layerpreviewbutton::layerpreview_type_id) return;
  for (size_t j = 0; j < preview_buttons.size(); ++j) {
    // Compared as widgets: the widget part of a button is a virtual base.
    if (static_cast<tav_widget*>(preview_buttons[j].get_or_null()) == target.get_or_null()) {
      manager->swap_active_track_layers(slot, static_cast<int>(j));
      // The selection moves to the target slot, so it stays with the dragged layer.
      manager->select_active_track_layer(static_cast<int>(j));
      return;
    }
  }
}

// Dragging the manager itself onto a patch or set widget asks the host to store a snapshot.
void tav_layermanager::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (event.kind != widget_event_release) return;
  tav_wptr<tav_widget> target = tav_widgetregistry::hovered_widget();
  if (!target || target.get() == this) return;
  const int type = target->type_id();
  if ((type == patch_type_id || type == set_type_id) && compositing_host().store_snapshot_by_keys)
    compositing_host().store_snapshot_by_keys();
}

void tav_layermanager::set_value(float v) {
  int slot = 0;
  if (v >= 1.0f) {
    slot = static_cast<int>(v - 1.0f);
  } else {
    slot = static_cast<int>(8.0f * v);
  }
  if (tav_trackmanager::instance) tav_trackmanager::instance->select_active_track_layer(slot);
  // Stores the middle of the slot's range: slot 2 becomes 2.5 * 0.125 = 0.3125, which selects slot
  // 2 again when it is sent back.
  tav_widget::set_value((static_cast<float>(slot) + 0.5f) * 0.125f);
}

// Draws one slot and then moves up by its height plus 0.1, so calls must come in slot order and
// the caller restores the matrix. It uses the track manager without a test, which render() makes
// beforehand.
void tav_layermanager::draw_slot(int slot) {
  tav_trackmanager* manager = tav_trackmanager::instance;
  tav_layerpreviewbutton& button = *preview_buttons[slot];
  tav_wptr<tav_layer> layer = manager->active_track_layer(slot);
  if (layer && layer->clip()) {
    gl_color(slot == manager->selected_layer_index() ? selected_colour : preview_colour);
    gl_translate(0.0, 0.0, 0.01);
    gl_push_matrix();
    gl_matrix_mode_texture();
    // Saves the texture matrix that apply_texture_transform() replaces, so that one slot's
    // placement doesn't reach the next.
    gl_push_matrix();
    gl_matrix_mode_modelview();
    const bool bound = layer->apply_texture_transform();
    // Texturing is switched on when a picture was bound and off again right after the button, so a
    // layer without a picture shows as a plain coloured button.
    if (bound) gl_enable(GL_TEXTURE_2D);
    button.render_with_bound_texture(1.0, 1.0);
    if (bound) gl_disable(GL_TEXTURE_2D);
    gl_matrix_mode_texture();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
    gl_pop_matrix();
    gl_push_matrix();
    gl_translate(button.bbox.x2 - 0.4, button.bbox.y2 - 0.4, 0.0);
    gl_scale(0.4, 0.4, 1.0);
    gl_color(preview_colour);
    layer->draw_chain_toggle();
    gl_pop_matrix();
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    gl_color(outline_layer_colour);
    button.draw_outline();
  } else {
    button.render_in_ui_colour();
    gl_color(outline_empty_colour);
    button.draw_outline();
  }
  gl_translate(0.0, button.height() + 0.1, 0.0);
}

void tav_layermanager::render() {
  tav_trackmanager* manager = tav_trackmanager::instance;
  static const float panel[4] = {0.15f, 0.15f, 0.15f, 1.0f};
  gl_translate(0.0, 0.0, 0.01);
  gl_color(panel);
  tav_widget::render();
  if (manager == nullptr || !manager->active_track()) throw "Null pointer";
  gl_push_matrix();
  gl_translate(bbox.x2 - 1.1, bbox.y1 + 0.1, 0.0);
  // The column is laid out for a panel 10 units high and stretched vertically to the real height;
  // a panel 5 high halves the buttons.
  gl_scale(1.0, (bbox.y2 - bbox.y1) / 10.0, 1.0);
  for (int i = 0; i < static_cast<int>(preview_buttons.size()); ++i) draw_slot(i);
  gl_pop_matrix();
  gl_translate(0.0, 0.0, 0.01);
  if (manager->active_track()->selected_layer()) {
    gl_push_matrix();
    gl_translate(bbox.x1 + 0.1, bbox.y2 - 0.1, 0.0);
    manager->active_track()->draw_selected_layer();
    gl_pop_matrix();
  } else {
    draw_patch_controls();
  }
  // Takes back the two depth steps of 0.01 made outside the pushed matrices, so the caller
  // continues at its own depth.
  gl_translate(0.0, 0.0, -0.02);
}

// Draws the track count choice with the create button to its left, near the panel's upper right
// corner. The matrix is reset first, so the place depends on the bounding box and not on where the
// caller was drawing.
void tav_layermanager::draw_patch_controls() {
  gl_push_matrix();
  gl_load_identity();
  gl_translate(bbox.x2 - 0.1, bbox.y2 - 0.1, 0.1);
  // The controls have their normal size in a panel 30 units wide and shrink or grow with it.
  const double s = (bbox.x2 - bbox.x1) / 30.0;
  gl_scale(s, s, s);
  // Moves left by 5, the width given to the choice in the constructor, so that its right edge ends
  // at the corner point.
  gl_translate(-5.0, -1.0, 0.0);
  gl_color(preview_colour);
  track_count_choice->render();
  gl_translate(-(create_patch_button->width() + 0.1), 0.0, 0.0);
  create_patch_button->render_framed();
  gl_pop_matrix();
}
