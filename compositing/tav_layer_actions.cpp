// What a layer does when its controls, the mouse or OSC reach it, and its
// panel drawing.
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_layermanager.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_globalmediacache.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widgetregistry.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <regex>

namespace {

// Config section read for both the delete fade's length and the repeat mode that an OSC load
// applies.
const char* const misc = "/windows/misc/";

const float grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float light_grey[4] = {0.75f, 0.75f, 0.75f, 1.0f};

// Length in milliseconds of the fade that delete_with_fade runs; 500 is passed as the fallback.
int configured_fade_ms() {
  tav_singleton_hold<tav_config> config;
  return config->get_int(misc, "layer_default_fadein", 500);
}

}  // namespace

// ---- Commands ---------------------------------------------------------------------

void tav_layer::remove_from_track() {
  // Without a track manager the layer belongs to no active track, so the call does nothing.
  if (tav_trackmanager::instance)
    tav_trackmanager::instance->take_layer_off_active_track(tav_wptr<tav_layer>(this));
}

// Removes the layer after running its opacity down to 0. A configured fade of 100 ms or less
// removes it at once. A longer one returns immediately: the layer stays on its track while the
// modulator works, and a conditional callback later sends command_remove, which command() turns
// into remove_from_track().
void tav_layer::delete_with_fade() {
  const int m = configured_fade_ms();
  if (m <= 100) {
    remove_from_track();
    return;
  }
  // One clock reading serves both the modulator's start and the removal time. Two readings could
  // put the removal before the end of the fade.
  const int64_t now = gl_frame_clock_ms();
  opacity_slider->modulator().start(static_cast<double>(now), opacity_slider->tav_widget::get_value(), 0.0, m,
                                    0.0, t_valuemodulator::go_to);
  char expression[64];
  // With now at 12000 and a fade of 500 the text is "millis > 12500". PRId64 gives the right
  // format for int64_t on every platform, and nine characters plus at most twenty for the number
  // fit the 64 byte buffer.
  std::snprintf(expression, sizeof expression, "millis > %" PRId64, now + static_cast<int64_t>(m));
  add_conditional_callback(expression, tav_wptr<tav_widget>(this), command_remove, true);
}

// Turns a handle's x position into the scale slider's value, from its distance to the picture's
// centre at (0.5 - tx) * w. A distance of half the box width gives 0.2: with w = 8, tx = 0 and x =
// 6 the centre is 4, the distance 2, and the slider gets 2 / 4 * 0.2 = 0.1. The absolute value
// lets a handle work on either side of the centre. A box without width is refused because w is a
// divisor.
void tav_layer::scale_from_handle(float x) {
  const float w = bbox.x2 - bbox.x1;
  if (w <= 0.0f) return;
  const float tx = translation_x();
  scale->set_value(std::fabs(x - (0.5f - tx) * w) / (w * 0.5f) * 0.2f);
  update_pivots(true, true);
  sync_source_preload();
}

// Receives what the layer's child widgets and its own delayed callback send, told apart by the
// link number. Buttons act on release, so a press alone changes nothing, while the scale handles
// also follow the drag. A layer without a clip ignores every command, including a pending removal.
void tav_layer::command(t_widget_command c) {
  if (!clip_) return;
  const int index = static_cast<int>(c.command);
  const int kind = static_cast<int>(c.kind);
  switch (index) {
    case link_reset:
      if (kind == widget_event_release) reset_to_defaults();
      break;
    case link_handle1:
    case link_handle2:
      if (kind == widget_event_drag || kind == widget_event_release) scale_from_handle(handle_x(index));
      break;
    case link_mode:
      if (kind == widget_event_release) {
        // Recording the new index here keeps render() from seeing a difference and marking the
        // track dirty a second time.
        last_mode_index = mode_index();
        mark_track_dirty();
      }
      break;
    case link_delete:
      if (kind == widget_event_release) delete_with_fade();
      break;
    // Accepted with any event kind, since it comes from the callback set in delete_with_fade() and
    // not from a mouse release.
    case command_remove: remove_from_track(); break;
    case link_scale:
    case link_translation_x:
    case link_translation_y: update_pivots(true, true); break;
    default: break;
  }
  // Runs after every command, even one the switch doesn't know, so a click on the chain toggle
  // reaches the track without a case of its own.
  if (track_) track_->set_layer_chained(tav_wptr<tav_layer>(this), chained());
}

// ---- Mouse ------------------------------------------------------------------------

void tav_layer::handle_event(const t_widget_mouse_event& event) {
  // The base class sees each event first, also when the layer has no clip and ignores the rest.
  tav_widget::handle_event(event);
  if (!clip_) return;
  switch (event.kind) {
    case widget_event_press:
      // The press stores the mouse position and both translation values. Each drag event is
      // computed from these and not from the previous event, so rounding doesn't add up and
      // returning the mouse to its start restores the old placement.
      press_x_ = event.x;
      press_y_ = event.y;
      press_tx_ = translation_x_slider->get_value();
      press_ty_ = translation_y_slider->get_value();
      break;
    case widget_event_drag: {
      const float w = window_extents[2] - window_extents[0];
      const float h = window_extents[3] - window_extents[1];
      // Crossing the whole window changes the slider by 0.5. In a window 1000 wide, a drag of 200
      // to the right takes a slider from 0.5 to 0.5 - 200 / 1000 * 0.5 = 0.4. A window without
      // extent skips its axis, which avoids a division by zero.
      if (w > 0.0f) translation_x_slider->set_value(press_tx_ - (event.x - press_x_) / w * 0.5f);
      if (h > 0.0f) translation_y_slider->set_value(press_ty_ - (event.y - press_y_) / h * 0.5f);
      update_pivots(true, true);
      sync_source_preload();
      break;
    }
    case widget_event_release: {
      tav_wptr<tav_widget> under = tav_widgetregistry::hovered_widget();
      // Dropping the layer on the deletion area removes it at once, without the fade that the
      // delete button uses.
      if (under && under.get() != this && under->type_id() == deletion_area_type_id) remove_from_track();
      break;
    }
    case widget_event_double_click: reset_to_defaults(); break;
    default: break;
  }
}

// ---- OSC --------------------------------------------------------------------------

bool tav_layer::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  // Returns whether the message was handled. After the optional id, the first argument decides:
  // none sets the value to 0, a number goes to the base class, and the words "preview" and "load"
  // are carried out here. Any other string or type is refused with false.
  auto arg = message.ArgumentsBegin();
  // A non-empty message_id means that the first argument is that id. The end test keeps the
  // iterator inside a message that has no arguments.
  if (!message_id.empty() && arg != message.ArgumentsEnd()) ++arg;
  if (arg == message.ArgumentsEnd()) {
    tav_widget::set_value(0.0f);
    return true;
  }
  if (arg->IsFloat() || arg->IsInt32()) return tav_widget::on_osc_message(message, message_id);
  if (!arg->IsString()) return false;
  const std::string text = arg->AsStringUnchecked();
  if (text == "preview") {
    t_layer_picture picture;
    tav_layer_source* shown = source();
    const bool has = shown && shown->layer_picture(picture);
    // Without a picture the reply still goes out, with 1.0 for both extents, so the sender isn't
    // left waiting.
    send_preview(message.AddressPattern(), message_id, has ? picture.u : 1.0, has ? picture.v : 1.0);
    return true;
  }
  if (text == "load") return load_from_osc(message, message_id);
  return false;
}

// Replaces the clip by what the argument after "load" names: a number asks the host to duplicate
// the editor clip, a string is looked up as media. on_osc_message() must have checked that "load"
// is present, because the iterator steps over it without a test. The result is true even when
// nothing could be opened.
bool tav_layer::load_from_osc(const osc::ReceivedMessage& message, const std::string& message_id) {
  mark_track_dirty();
  // The old clip goes first, so a load without argument or with an unknown name leaves the layer
  // empty.
  set_clip(tav_wptr<tav_widget>());
  tav_singleton_hold<tav_config> config;
  const int repeat_index = config->get_int(misc, "repeatmode", 0);
  // A configured index outside the list leaves the current repeat mode selected.
  if (repeat_index >= 0 && repeat_index < repeat_mode->element_count()) repeat_mode->select(repeat_index);
  auto arg = message.ArgumentsBegin();
  if (!message_id.empty()) ++arg;
  ++arg;  // "load"
  if (arg == message.ArgumentsEnd()) return true;
  tav_wptr<tav_widget> made;
  if (arg->IsFloat() || arg->IsInt32()) {
    double n = arg->IsFloat() ? arg->AsFloatUnchecked() : arg->AsInt32Unchecked();
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // becomes 0. Values below 1 then make no clip, and 2.7 is cut to 2.
    if (!(n > 0.0)) n = 0.0;
    if (n >= 1.0 && compositing_host().duplicate_editor_clip)
      made = compositing_host().duplicate_editor_clip(static_cast<int>(n));
  } else if (arg->IsString()) {
    // A name from the network opens only inside the media folders.
    std::string name = arg->AsStringUnchecked();
    tav_globalmediacache* cache = tav_globalmediacache::instance();
    tav_media_handle* media = cache ? cache->get_media(name, false, tav_media_origin::remote) : nullptr;
    if (media && compositing_host().new_clip_for_media) made = compositing_host().new_clip_for_media(media);
  }
  if (made) set_clip(made);
  return true;
}

// ---- Feedback ---------------------------------------------------------------------

void tav_layer::refresh_feedback() {
  // Sends each slider's value to the motor faders, under an address that refers to the active
  // track and layer instead of numbered ones. It stops unless the host supplies both hooks and its
  // switch says yes.
  const compositing_hooks& host = compositing_host();
  if (!host.send_to_motorfader || !host.send_to_motorfader() || !host.send_named) return;
  // Matches a path part of exactly one digit, so "/12/" stays as it is. In "/1/2/x" the first pass
  // uses up the slash after 1 and gives "/active/2/x"; the second gives "/active/active/x". The
  // static keeps the pattern from being compiled on each call.
  static const std::regex single_digit("/[0-9]/");
  for (tav_slider_ext* slider : sliders) {
    std::string address;
    if (tav_trackmanager::instance)
      address = tav_trackmanager::instance->address_of_widget(tav_wptr<tav_widget>(this), *slider);
    if (address.empty()) continue;
    // Twice: neighbouring matches share their slash.
    for (int pass = 0; pass < 2; ++pass) address = std::regex_replace(address, single_digit, "/active/");
    host.send_named(address, slider->tav_widget::get_value());
  }
}

// ---- Undo -------------------------------------------------------------------------

void tav_layer::store_undo_state() { push_state(this); }

// Gives undo a state to return to before the first change. Unlike store_undo_state(), it adds
// nothing once the history has an entry.
void tav_layer::ensure_undo_state() {
  if (history_empty()) push_state(this);
}

void tav_layer::undo() { undo_step(); }

void tav_layer::redo() { redo_step(); }

void tav_layer::render_preview() {
  t_layer_picture picture;
  tav_layer_source* shown = source();
  if (shown && shown->layer_picture(picture)) draw_to_preview(picture.texture, 128, 128);
}

// ---- Panel ------------------------------------------------------------------------

namespace {

// The six sliders stack below the box.
constexpr float slider_rows = 6.0f * 0.3125f;
// The list and field rows above the box and the Reset row below it: the
// fit counts them too, or the last slider would hang below the panel.
constexpr float rows_beside_box = 0.6875f + 0.3125f;

// The box (x1, y1)-(x2, y2) shrunk to the render size's aspect, centred.
t_rectf fitted_to_render(const t_rectf& box) {
  int rw = 0, rh = 0;
  compositing_render_size(rw, rh);
  const float w = box.x2 - box.x1, h = box.y2 - box.y1;
  // With no render size or an empty box there is no aspect to fit, so the box comes back unchanged
  // and nothing is divided by zero.
  if (rw <= 0 || rh <= 0 || w <= 0.0f || h <= 0.0f) return box;
  const float aspect = static_cast<float>(rh) / static_cast<float>(rw);
  float fw = w, fh = w * aspect;
  // Full width is tried first. For a 1920 x 1080 render a box of 8 x 6 gives 8 x 4.5, which fits;
  // a box of 8 x 3 would need 4.5 in height, so the height is held at 3 and the width becomes 3 /
  // 0.5625 = 5.33.
  if (fh > h) {
    fh = h;
    fw = h / aspect;
  }
  const float cx = (box.x1 + box.x2) * 0.5f, cy = (box.y1 + box.y2) * 0.5f;
  return t_rectf{cx - fw * 0.5f, cy - fh * 0.5f, cx + fw * 0.5f, cy + fh * 0.5f};
}

}  // namespace

// Draws the two rows above the box: the repeat and scale lists, and below them the four media
// fields. Everything is drawn at a quarter of its size, so a row step of 1.25 here is 0.3125 in
// panel units, the figure used in slider_rows.
void tav_layer::draw_lower_row() {
  gl_push_matrix();
  gl_scale(0.25, 0.25, 1.0);
  gl_translate(0.0, -(preload_embedded ? opacity_slider->height() : 1.25f), 0.0);
  gl_push_matrix();
  gl_translate(0.0, -1.25, 0.0);
  // The media rectangle only means something in "pixelwise"; the row keeps
  // its place in every mode.
  const bool pixelwise = scale_mode_index() == 3;
  for (const tav_wptr<tav_intcontrol>& field : fields) {
    if (pixelwise) {
      gl_color(grey);
      field->render();
    }
    gl_translate(field->width(), 0.0, 0.0);
  }
  gl_pop_matrix();
  gl_push_matrix();
  repeat_mode->render();
  gl_translate(repeat_mode->width(), 0.0, 0.0);
  scale_mode->render();
  gl_translate(scale_mode->width() + 0.2f, 0.0, 0.0);
  if (!preload_embedded && tav_layermanager::instance) tav_layermanager::instance->draw_overlay_controls();
  gl_pop_matrix();
  gl_pop_matrix();
}

void tav_layer::draw_box() {
  gl_color(black);
  tav_widget::render();
  // The picture as the track places it, fitted into the box.
  const bool has = shows_picture();
  const float b = has ? 1.0f : 0.0f;
  gl_translate(0.0, 0.0, 0.01);
  gl_matrix_mode_texture();
  // apply_texture_transform() overwrites the current texture matrix, so it is saved here and
  // restored after drawing; otherwise the layer's placement would carry over to later textured
  // drawing. That call also leaves the modelview matrix selected, hence the switch back before the
  // pop.
  gl_push_matrix();
  gl_matrix_mode_modelview();
  if (has && apply_texture_transform()) {
    const t_rectf fit = fitted_to_render(bbox);
    gl_draw_texture_colored(fit.x1, fit.y1, fit.x2, fit.y2, 1.0, 1.0, 0, false, b, b, b, opacity());
  }
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_translate(0.0, 0.0, 0.01);
  if (!preload_embedded) {
    gl_push_matrix();
    gl_translate(bbox.x2 - delete_button->width(), bbox.y2 - delete_button->height(), 0.0);
    gl_color(grey);
    delete_button->render();
    gl_pop_matrix();
  }
  gl_translate(0.0, 0.0, 0.01);
  gl_color(light_grey);
  draw_outline();
  gl_translate(0.0, 0.0, 0.01);
  t_scissor_guard saved;
  scissor_intersect();
  handle1->draw_handle(9.0f, 9.0f, true);
  handle2->draw_handle(9.0f, 9.0f, true);
}

// Draws the Reset button and the mode list directly below the box and the sliders under them. At
// quarter scale the Reset row lies at -0.3125 and the first slider at -0.625, each further one
// 0.3125 lower. The inner push brings the position back up to the Reset row once the sliders are
// drawn.
void tav_layer::draw_upper_column() {
  gl_push_matrix();
  gl_scale(0.25, 0.25, 1.0);
  gl_push_matrix();
  gl_translate(0.0, -1.25, 0.0);
  gl_push_matrix();
  for (tav_slider_ext* slider : sliders) {
    gl_translate(0.0, -1.25, 0.0);
    slider->render();
  }
  gl_pop_matrix();
  gl_push_matrix();
  gl_color(grey);
  reset_button->render_framed();
  gl_translate(reset_button->width() + 0.5f, 0.0, 0.0);
  mode->render();
  gl_pop_matrix();
  gl_pop_matrix();
  gl_pop_matrix();
}

// Draws the whole panel from the top down: lists and fields, the box with the picture, then Reset
// and the sliders. A layer without a clip draws nothing.
void tav_layer::render() {
  if (!clip_) return;
  // A Mode changed other than by the mouse (OSC, load, copy) rebuilds here.
  if (mode_index() != last_mode_index) {
    last_mode_index = mode_index();
    mark_track_dirty();
  }
  // The panel is drawn from vertex arrays, which the frame's earlier steps
  // may have left switched off, and above the panel it lies on, whatever
  // depth the passes left.
  const GLboolean arrays = glIsEnabled(GL_VERTEX_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  gl_push_matrix();
  // Fitted to the editor's width (a preload's embedded layer) or to the
  // layer manager's height.
  const float h = slider_rows + (bbox.y2 - bbox.y1);
  float room = 0.0f;
  if (preload_embedded) {
    room = compositing_host().editor_width ? compositing_host().editor_width() * 0.65f : 8.5f * 0.65f;
  } else {
    room = tav_layermanager::instance ? tav_layermanager::instance->height() : h + 0.5f;
  }
  // Scales the panel so that all its rows fit the room. With a box 5 high, h is 1.875 + 5 = 6.875
  // and the divisor 6.875 + 0.5 + 1.0 = 8.375; a manager 8.375 high gives a scale of 1, and the
  // embedded fallback room of 5.525 gives about 0.66. A new row must be added to these sums too.
  const float c = room / (h + 0.5f + rows_beside_box);
  gl_scale(c, c, 1.0);
  draw_lower_row();
  // Together with the next step this moves down by the box height plus 0.6875: two quarter-size
  // rows of 0.3125 and a gap of 0.0625. It has to agree with the first term of rows_beside_box.
  gl_translate(0.0, -(bbox.y2 - bbox.y1 + 0.0625f), 0.0);
  gl_translate(0.0, -0.625, 0.0);
  gl_push_matrix();
  draw_box();
  gl_pop_matrix();
  draw_upper_column();
  gl_translate(0.0, 0.0, -0.04);
  gl_pop_matrix();
  if (!arrays) glDisableClientState(GL_VERTEX_ARRAY);
}

// Used by the layer manager, which draws the toggle in a corner of the slot's preview button.
// Position, size and colour come from the caller's GL state.
void tav_layer::draw_chain_toggle() {
  chain->render();
  chain->draw_outline();
}
