// The set as a widget: the column of patch tiles, its width and disclosure,
// the transport, recall by value and the patch operations.
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_replacepatchdialog.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_patch.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_set.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/choice.h>
#include <wx/defs.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Set by the constructor and cleared by the destructor; the compositing hooks test it at every
// call.
tav_set* tav_set::instance = nullptr;

namespace {

const float frame_fill[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float outline_grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};

std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

// The host's modal flag for the time of one operation, however it ends.
class t_modal_scope {
public:
  // The flag goes up here and down in the destructor, so each of the early returns in
  // store_snapshot() lowers it again. Scopes must not nest, because the inner one would lower the
  // flag too soon.
  t_modal_scope() { set(true); }
  ~t_modal_scope() { set(false); }
  t_modal_scope(const t_modal_scope&) = delete;
  t_modal_scope& operator=(const t_modal_scope&) = delete;

private:
  static void set(bool open) {
    if (tav_set::host().set_modal_dialog_open) tav_set::host().set_modal_dialog_open(open);
  }
};

int frame_clock() { return static_cast<int>(gl_frame_clock_ms()); }

}  // namespace

tav_set::t_host& tav_set::host() {
  static t_host hooks;
  return hooks;
}

tav_set::tav_set() : tav_filesaveable("set", "*.tvs", translated("Please Select a Set File"), false) {
  set_caption("set - drag from layermanager to create snapshots");
  set_name("/tav/set");
  auto* bar = new tav_scrollbar;
  patch_scrollbar = tav_wptr<tav_scrollbar>(bar);
  bar->set_caption("drag to scroll patches");
  // The qualified call runs the base class version and bypasses any override in the scrollbar.
  bar->tav_widget::set_value(0.0f);

  // The array order is the order of link_first to link_next: the index i serves as link index,
  // picks the name and fixes the place in the drawn row. Reordering one of them alone would make a
  // button do another's work.
  tav_symbolbutton* buttons[4] = {new tav_stepfirstbutton, new tav_playbutton, new tav_stepprevbutton,
                                  new tav_stepnextbutton};
  static_cast<tav_playbutton*>(buttons[1])->set_fixed_icon(true);
  const char* names[4] = {"/tav/set/first", "/tav/set/play", "/tav/set/prev", "/tav/set/next"};
  for (int i = 0; i < 4; ++i) {
    buttons[i]->set_link(tav_wptr<tav_widget>(this), i);
    buttons[i]->set_name(names[i]);
    transport_buttons.emplace_back(buttons[i]);
  }
  auto* choice = new tav_openpanelchoice;
  panel_choice = tav_wptr<tav_openpanelchoice>(choice);
  choice->set_caption("Hide/Show Set");
  choice->set_bbox(0.0f, 0.0f, 0.2f, 0.2f);
  choice->set_link(tav_wptr<tav_widget>(this), link_panel_choice);

  edge_flags |= widget_edge_x1_draggable;
  tav_singleton_hold<tav_config> config;
  // The right edge is fixed and the width comes from the configuration: the default 2.0 gives x1 =
  // 17.0 - 2.0 = 15.0. Both edges and the disclosure's box must be set before collapsed() is asked
  // below, since it compares the two widths.
  bbox.x2 = right_edge;
  bbox.x1 = right_edge - static_cast<float>(config->get_double(config_section, "width", full_width));
  choice->tav_widget::set_value(collapsed() ? 0.0f : 1.0f);
  last_name = config->get_string(config_section, "last_name", "");
  last_fademode = config->get_string(config_section, "last_fademode", "");
  last_fade_in_time = config->get_int(config_section, "last_fade_in_time", 0);
  last_keep_running = config->get_bool(config_section, "last_keep_running", false);
  instance = this;
  // Pushed while the list is still empty, after all children and settings are in place.
  push_undo_state();
}

tav_set::~tav_set() {
  {
    tav_singleton_hold<tav_config> config;
    config->set_double(config_section, "width", bbox.x2 - bbox.x1);
    // An empty name means nothing was ever remembered, so the stored value is not overwritten. The
    // fade time and the keep-running flag are written only together with a fade mode, because
    // store_snapshot() applies the three as one group.
    if (!last_name.empty()) config->set_string(config_section, "last_name", last_name);
    if (!last_fademode.empty()) {
      config->set_string(config_section, "last_fademode", last_fademode);
      config->set_int(config_section, "last_fade_in_time", last_fade_in_time);
      config->set_bool(config_section, "last_keep_running", last_keep_running);
    }
  }
  // Only the set that instance points at may take the hooks down; clearing them here keeps later
  // calls from reaching a set that is being destroyed.
  if (instance == this) {
    instance = nullptr;
    compositing_hooks& h = compositing_host();
    h.store_snapshot = nullptr;
    h.store_snapshot_by_keys = nullptr;
    h.set_current_patch = nullptr;
    h.remove_patch = nullptr;
    h.move_patch = nullptr;
    h.select_patch = nullptr;
  }
  clear_patches();
  if (!tav_widgetregistry::exists()) return;
  for (tav_wptr<tav_widget> w : {tav_wptr<tav_widget>(panel_choice), tav_wptr<tav_widget>(patch_scrollbar)})
    if (w) tav_widgetregistry::queue_deletion(w);
  for (const tav_wptr<tav_symbolbutton>& b : transport_buttons)
    if (b) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(b));
}

// The lambdas capture nothing and look up instance when called, so a call made while no set exists
// does nothing. References are wrapped into handles here, which is the form the set's own methods
// take.
void tav_set::install_compositing_hooks() {
  compositing_hooks& h = compositing_host();
  h.store_snapshot = [](int n) {
    if (instance) instance->store_snapshot(n);
  };
  h.store_snapshot_by_keys = [] {
    if (instance) instance->store_snapshot_by_keys();
  };
  h.set_current_patch = [](tav_patch& p) {
    if (instance) instance->set_current_patch(tav_wptr<tav_patch>(&p));
  };
  h.remove_patch = [](tav_patch& p) {
    if (instance) instance->remove_patch(tav_wptr<tav_patch>(&p));
  };
  h.move_patch = [](tav_patch& p, tav_patch& onto) {
    if (instance) instance->move_patch(tav_wptr<tav_patch>(&p), tav_wptr<tav_patch>(&onto));
  };
  h.select_patch = [](tav_patch& p) {
    if (instance) instance->select_patch(tav_wptr<tav_patch>(&p));
  };
}

// ---- Width and collapse ------------------------------------------------------------

bool tav_set::collapsed() const { return panel_choice->bbox.width() + closed_width > bbox.x2 - bbox.x1; }

void tav_set::set_left_edge(float x1) {
  bbox.x1 = std::max(bbox.x2 - full_width, std::min(bbox.x2 - closed_width, x1));
  if (host().relayout_canvas) host().relayout_canvas();
}

// Only the left edge is taken over. The disclosure is then brought in line with the width: with a
// box 0.2 wide the limit is 0.2 + 0.4 = 0.6, so x1 = 16.5 leaves 0.5 and shows as closed.
void tav_set::relayout(float x1, float, float, float) {
  set_left_edge(x1);
  panel_choice->tav_widget::set_value(collapsed() ? 0.0f : 1.0f);
}

// ---- Drawing -------------------------------------------------------------------------

void tav_set::render() {
  // Every drawn layer 0.01 nearer than the one before, starting in front of
  // the far plane; the matrix comes back however the drawing ends.
  struct t_matrix_scope {
    t_matrix_scope() { gl_push_matrix(); }
    ~t_matrix_scope() { gl_pop_matrix(); }
  } scope;
  gl_translate(0.0, 0.0, 0.01);
  gl_color(frame_fill);
  tav_widget::render();
  {
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    gl_color(outline_grey);
    draw_outline();
  }
  gl_translate(0.0, 0.0, 0.01);
  gl_push_matrix();
  gl_translate(bbox.x2 - panel_choice->bbox.width() - 0.1f, bbox.y1 + 0.1f, 0.0);
  gl_color(frame_fill);
  panel_choice->render();
  gl_pop_matrix();
  if (patches.empty() || collapsed()) return;
  // The layout units follow the set's size: a width of 2.0 gives a = 0.25 and b = 0.167, and a
  // height of 14 gives e = 13 / 52 = 0.25.
  const float w = bbox.x2 - bbox.x1;
  const float h = bbox.y2 - bbox.y1;
  const float a = w / 8.0f;
  const float b = w / 12.0f;
  const float e = (h - 1.0f) / 52.0f;

  const float cw = panel_choice->bbox.width();
  tav_scrollbar& bar = *patch_scrollbar;
  const float bx = bbox.x2 - cw - 0.1f;
  const float by = bbox.y1 + panel_choice->bbox.height() + 0.2f;
  bar.set_bbox(bx, by, bx + cw, by + std::max(h - 2.0f * cw - 0.2f, 0.01f));
  bar.set_content_size(10, static_cast<int>(patches.size()));
  gl_translate(0.0, 0.0, 0.01);
  gl_color(outline_grey);
  bar.render();

  gl_translate(0.0, 0.0, 0.01);
  draw_tiles(a, b, e);
  gl_translate(0.0, 0.0, 0.01);
  draw_transport(a);
  // Recalls are polled here as part of drawing, so a request is taken up at the first such drawing
  // after its delay, not at an exact time.
  process_pending_recall();
}

void tav_set::draw_tiles(float a, float b, float e) {
  const float h = bbox.y2 - bbox.y1;
  float total = 0.0f;
  for (const tav_wptr<tav_patch>& p : patches) {
    if (!p) throw "Null pointer";
    // The same height as the step between tiles below, in outer units: the scale 4e times 1.1
    // times the tile's height. Change one and the other must follow, or the scroll range no longer
    // fits the column.
    total += 1.1f * 4.0f * e * p->bbox.height();
  }
  // Clipped to the band from 50 pixels above the lower edge to 10 below
  // the upper edge, from the window's left edge to the set's right edge.
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  project_to_window(bbox.x1, bbox.y1, 0.0, low);
  project_to_window(bbox.x2, bbox.y2, 0.0, high);
  const float top = static_cast<float>(high[1]) - 10.0f;
  // In a very low window the lower margin could pass the upper one; the minimum then leaves an
  // empty band instead of an inverted one.
  const float bottom = std::min(static_cast<float>(low[1]) + 50.0f, top);
  t_scissor_guard clip(0.0f, bottom, std::max(static_cast<float>(high[0]), 0.0f), top);
  // Only the part that does not fit is scrolled: 20 tiles of 1.1 make 22, so at height 14 the
  // excess is 8 and a scrollbar value of 0.5 shifts by 4. A column that fits never moves.
  const float shift = static_cast<float>(patch_scrollbar->get_value_in_range()) * std::max(total - h, 0.0f);
  gl_push_matrix();
  gl_translate(bbox.x1 + b, bbox.y1 + 3.0f * a + e - shift, 0.0);
  gl_scale(8.0f * b, 4.0f * e, 1.0);
  for (const tav_wptr<tav_patch>& p : patches) {
    if (!p) throw "Null pointer";
    p->draw_in_set(p == current_patch);
    gl_translate(0.0, 1.1f * p->bbox.height(), 0.0);
  }
  gl_pop_matrix();
}

void tav_set::draw_transport(float a) {
  gl_push_matrix();
  gl_translate(bbox.x1 + a, bbox.y1 + a, 0.0);
  gl_scale(a, a, 1.0);
  // Measured from the first button and used for the whole row. It is in scaled units: a button 1.0
  // wide with a = 0.25 gives 1.25 x 0.25 = 0.3125 between starts.
  const float step = 1.25f * (transport_buttons.empty() ? 1.0f : transport_buttons[0]->bbox.width());
  for (const tav_wptr<tav_symbolbutton>& button : transport_buttons) {
    gl_color(outline_grey);
    button->render();
    gl_translate(step, 0.0, 0.0);
  }
  gl_pop_matrix();
}

// ---- Commands and transport -----------------------------------------------------------

void tav_set::command(t_widget_command c) {
  if (static_cast<int>(c.kind) != widget_event_release) return;
  switch (static_cast<int>(c.command)) {
    case link_first: step_first(); break;
    case link_play: play_next(); break;
    case link_prev: step_prev(); break;
    case link_next: step_next(); break;
    case link_panel_choice:
      // The disclosure has already changed its own value when its release arrives, so the width
      // follows the value: over 0.5 opens to the full width, otherwise the set closes.
      set_left_edge(panel_choice->tav_widget::get_value() > 0.5f ? bbox.x2 - full_width
                                                                 : bbox.x2 - closed_width);
      break;
    default: break;
  }
}

bool tav_set::on_key(int, int code) {
  if (code == 1) step_first();
  if (code == 2) play_next();
  if (code == 3) step_next();
  return true;
}

// An index outside the list gives a null handle, which covers the cursor values -1 and none;
// callers test the handle instead of the range.
tav_wptr<tav_patch> tav_set::patch_at(int index) const {
  if (index < 0 || index >= static_cast<int>(patches.size())) return tav_wptr<tav_patch>();
  return patches[static_cast<size_t>(index)];
}

int tav_set::index_of(const tav_patch* patch) const {
  for (size_t i = 0; i < patches.size(); ++i)
    if (patches[i].get_or_null() == patch) return static_cast<int>(i);
  return none;
}

void tav_set::set_current_patch(tav_wptr<tav_patch> patch) {
  const int i = index_of(patch.get_or_null());
  // A patch that is not in the list still becomes current, but the cursor keeps its place, so
  // stepping goes on from there.
  if (patch && i != none) current_index = i;
  current_patch = patch;
}

void tav_set::step_first() {
  set_current_patch(patch_at(0));
  // Must follow set_current_patch(), which has just put the cursor on 0. At -1 the next
  // play_next() or step_next() lands on the first patch instead of skipping it.
  current_index = -1;
  for (const tav_wptr<tav_patch>& p : patches)
    if (p) p->preload_decoders();
}

void tav_set::play_next() {
  // Without this, none (-33) plus one would be -32 and no patch would be found. The minimum below
  // holds the cursor on the last patch, so playing again there loads that patch again; an empty
  // list gives -1 and stops at the null test.
  if (current_index == none) current_index = -1;
  current_index = std::min(current_index + 1, static_cast<int>(patches.size()) - 1);
  tav_wptr<tav_patch> p = patch_at(current_index);
  tav_trackmanager* manager = tav_trackmanager::instance;
  if (!p || manager == nullptr) return;
  set_current_patch(p);
  const int tracks = static_cast<int>(manager->track_count());
  // Unless the patch is to keep running, the next track becomes active first and takes the load,
  // wrapping round at the end: with 4 tracks, track 3 is followed by (3 + 1) % 4 = 0.
  if (!p->keep_running() && tracks > 0)
    manager->set_active_track((manager->active_track_index() + 1) % tracks);
  manager->load_patch(p, manager->active_track());
}

// Moves the selection without loading a track. The lower limit also turns -1 and none into 0.
void tav_set::step_prev() {
  current_index = std::max(current_index - 1, 0);
  if (tav_wptr<tav_patch> p = patch_at(current_index)) set_current_patch(p);
}

void tav_set::step_next() {
  if (current_index == none) current_index = -1;
  current_index = std::min(current_index + 1, static_cast<int>(patches.size()) - 1);
  if (tav_wptr<tav_patch> p = patch_at(current_index)) set_current_patch(p);
}

// ---- Recall by value --------------------------------------------------------------------

void tav_set::set_value(float v) {
  // Every new value restarts the clock, so a fader in motion recalls nothing until it has rested
  // for the delay.
  recall_requested_at = frame_clock();
  if (v >= 1.0f) {
    recall_index = static_cast<int>(v);
    recall_delay = 0;
  } else {
    // The fraction 0.5 gives 0.5 x 128 - 1 = 63; values up to 1/128 would give zero or less and
    // are held at index 0.
    recall_index = static_cast<int>(std::max(static_cast<double>(v) * 128.0 - 1.0, 0.0));
    tav_singleton_hold<tav_config> config;
    recall_delay = config->get_int("/io/dmx/", "patchloadingdelay", 50);
  }
  patch_scrollbar->tav_widget::set_value(static_cast<float>(recall_index) /
                                         static_cast<float>(patches.size()));
  tav_widget::set_value(v);
}

void tav_set::process_pending_recall() {
  if (recall_requested_at == none || frame_clock() - recall_requested_at <= recall_delay) return;
  // Cleared before the patch is looked up, so a request for an index without a patch is dropped
  // rather than tried again at each drawing.
  recall_requested_at = none;
  // A repeat of the last index loads nothing but forgets it, so three requests in a row for patch
  // 5 load, skip and load.
  if (recall_index == last_recalled_index) {
    last_recalled_index = none;
    return;
  }
  tav_wptr<tav_patch> p = patch_at(recall_index);
  tav_trackmanager* manager = tav_trackmanager::instance;
  if (!p || manager == nullptr) return;
  // Loads into the track already active and leaves the cursor and the current patch alone, unlike
  // play_next().
  manager->load_patch(p, manager->active_track());
  last_recalled_index = recall_index;
}

bool tav_set::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  auto arg = message.ArgumentsBegin();
  // A non-empty message id means the first argument is not the value, so it is skipped. A message
  // with nothing left counts as value 0.
  if (!message_id.empty() && arg != message.ArgumentsEnd()) ++arg;
  if (arg == message.ArgumentsEnd()) {
    set_value(0.0f);
    return true;
  }
  float x = 0.0f;
  if (arg->IsFloat())
    x = arg->AsFloatUnchecked();
  else if (arg->IsInt32())
    x = static_cast<float>(arg->AsInt32Unchecked());
  else
    return false;
  // Senders count patches from one: 3 becomes 2.0 and recalls index 2 at once. A 1 becomes 0.0,
  // which takes the fraction path and reaches index 0 after the configured delay.
  set_value(std::max(x - 1.0f, 0.0f));
  return true;
}

// ---- Patch operations ---------------------------------------------------------------------

void tav_set::store_snapshot(int n) {
  t_modal_scope modal;
  tav_wptr<tav_patch> made(new tav_patch);
  // The current patch's settings replace the remembered ones, so a new snapshot inherits them;
  // without a current patch the values from the last use or the configuration apply. An empty fade
  // mode means there is nothing to inherit.
  if (current_patch) {
    last_name = current_patch->title();
    last_fademode = current_patch->fade_mode_name();
    last_fade_in_time = current_patch->fade_in_ms();
    last_keep_running = current_patch->keep_running();
  }
  if (!last_fademode.empty()) {
    made->fade_mode->select_text(last_fademode);
    made->set_fade_in_ms(last_fade_in_time);
    made->set_keep_running(last_keep_running);
  }
  // Done before a dialog opens, so the patch holds the tracks as they were when the snapshot was
  // asked for. Every way out without a stored patch must then call discard.
  if (tav_trackmanager::instance) tav_trackmanager::instance->store_tracks_into_patch(made, n);
  auto discard = [&made] { tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(made)); };

  if (current_patch) {
    tav_dialog_replacepatch dialog(nullptr, wxID_ANY, translated("Update Patch Or Create New One"));
    // The upper limit is kept at 0 for an empty list, and the cursor values -1 and none are shown
    // as 0.
    dialog.patch_number->SetRange(0, std::max(static_cast<int>(patches.size()) - 1, 0));
    dialog.patch_number->SetValue(std::max(current_index, 0));
    t_dialog_request request;
    request.kind = tav_dialog_kind::modal;
    request.title = "Update Patch Or Create New One";
    if (dialog_seam().show_modal(dialog, request) != wxID_OK) return discard();
    if (dialog.choice->GetSelection() == tav_dialog_replacepatch::kChoiceReplace) {
      tav_wptr<tav_patch> old = patch_at(dialog.patch_number->GetValue());
      if (!old) return discard();
      // The replaced patch's settings win over the inherited ones. The new patch is inserted while
      // the old one still has its index, and only then is the old one erased: A B C with B
      // replaced goes through A new B C to A new C.
      made->copy_settings_from(old);
      move_patch(made, old);
      erase_patch(old);
      current_patch = made;
      renumber_patches();
      push_undo_state();
      return;
    }
  }
  // The list's size is the index the new patch will get: with three patches the proposal is "3".
  // The buffer holds a 64-bit number with its sign.
  char number[24];
  std::snprintf(number, sizeof number, "%li", static_cast<long>(patches.size()));
  const std::string proposed = last_name.empty() ? std::string(number) : last_name;
  t_dialog_request request;
  request.kind = tav_dialog_kind::text_entry;
  request.message = translated("New Patch Name");
  request.title = translated("Enter Patch Name");
  request.default_text = proposed;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result != wxID_OK || answer.text.empty()) return discard();
  // An accepted proposal is not remembered as a name, so plain numbers keep counting up from one
  // snapshot to the next.
  if (answer.text != proposed) last_name = answer.text;
  made->set_title(answer.text);
  patches.push_back(made);
  renumber_patches();
  push_undo_state();
}

void tav_set::store_snapshot_by_keys() {
  // Without a key_down hook no key counts as held, which stores one track.
  const auto down = [](int code) { return widget_host().key_down && widget_host().key_down(code); };
  const bool shift = down(WXK_SHIFT);
  const bool control = down(WXK_CONTROL);
  store_snapshot(shift ? (control ? 3 : 2) : (control ? 0 : 1));
}

// Each patch is set on or off in turn, so at most the given one stays active; a null handle turns
// all of them off.
void tav_set::select_patch(tav_wptr<tav_patch> patch) {
  for (const tav_wptr<tav_patch>& p : patches) {
    if (!p) throw "Null pointer";
    p->set_active(p == patch);
  }
}

void tav_set::move_patch(tav_wptr<tav_patch> patch, tav_wptr<tav_patch> target) {
  if (!patch || !target) return;
  // Read before the patch is taken out, so the patch ends at the target's old index: in A B C, A
  // onto C gives B C A, and C onto A gives C A B. A target without an index puts it at the end.
  const int to = target->index_in_set();
  if (patch->index_in_set() != none) {
    auto it = std::find(patches.begin(), patches.end(), patch);
    if (it != patches.end()) patches.erase(it);
  }
  const size_t at = to < 0 ? patches.size() : std::min(static_cast<size_t>(to), patches.size());
  patches.insert(patches.begin() + static_cast<std::ptrdiff_t>(at), patch);
  renumber_patches();
  push_undo_state();
}

// Leaves renumbering and the undo state to the caller, so that a replacement can finish its other
// steps first. The widget leaves the top level at once, but its deletion is only queued; a patch
// that is not in the list is ignored.
void tav_set::erase_patch(tav_wptr<tav_patch> patch) {
  auto it = std::find(patches.begin(), patches.end(), patch);
  if (it == patches.end()) return;
  tav_wptr<tav_widget> widget(patch);
  patches.erase(it);
  tav_widgetregistry::remove_top_level(widget);
  tav_widgetregistry::queue_deletion(widget);
}

void tav_set::remove_patch(tav_wptr<tav_patch> patch) {
  erase_patch(patch);
  renumber_patches();
  push_undo_state();
}
