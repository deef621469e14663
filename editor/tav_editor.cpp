// The editor's construction, destruction, tabs and events.
#include <editor/tav_editor.h>

#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <editor/tav_clip.h>
#include <editor/tav_docdir.h>
#include <editor/tav_preloadbank.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_commandreceiver.h>
#include <widgets/tav_compressionprogress.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

// Set during construction and cleared by the destructor of the editor it names, so callbacks can
// look the editor up instead of holding a pointer to it.
tav_editor* current_editor = nullptr;
// The timesync warning is shown once per process, whichever editor shows it.
bool timesync_warning_shown = false;

constexpr const char* kMisc = "/windows/misc/";
constexpr const char* kEditorSection = "/windows/misc/editor";
constexpr int kReceiverDelayMs = 500;
constexpr int kOpenMovieMenuId = 6010;

// Tries the host's translator, then the wx locale, and returns the text itself when neither
// exists. It needs no editor, which lets the constructor call it while still initialising its
// base.
std::string tr(const char* text) {
  const tav_widget_host& host = widget_host();
  if (host.translate != nullptr) return host.translate(text);
  if (wxGetLocale() != nullptr) return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
  return text;
}

// An empty caption leaves the widget out of the editor's child list, and a negative link leaves it
// without a link to the editor; the constructor uses both.
template <typename T>
tav_wptr<T> make_child(tav_editor* editor, const std::string& caption, int link) {
  T* widget = new T();
  if (!caption.empty()) editor->add_child(caption, widget);
  if (link >= 0) widget->set_link(tav_wptr<tav_widget>(editor), link);
  return tav_wptr<T>(widget);
}

}  // namespace

tav_editor* tav_editor::instance() { return current_editor; }

// A function-local static, so the program can install hooks before an editor exists, and they
// outlive it.
t_editor_hooks& tav_editor::hooks() {
  static t_editor_hooks installed;
  return installed;
}

const char* tav_editor::tab_caption(t_tabtype type) {
  switch (type) {
    case live_editor: return "Live Editor";
    case capture: return "Capture";
    case preload: return "Preload";
    case keystone2: return "Keystone 2";
    case playlist: return "Playlist";
  }
  return "";
}

tav_editor::tav_editor()
    : tav_filesaveable("packed_showfile", "*.tav", tr("Please Select a Tavoscope File"), false) {
  tav_docdir::set_document_dir(std::string());
  // Clip panels dragged in the editor measure their drops against it.
  clips.editor = tav_wptr<tav_widget>(this);
  new_clip_button = make_child<tav_textbutton>(this, std::string(), link_new_clip);
  active_track_label = make_child<tav_textbutton>(this, std::string(), -1);
  active_track_choice = make_child<tav_choice>(this, std::string(), link_active_track_choice);
  kiosk_label = make_child<tav_textbutton>(this, std::string(), -1);
  // The hook is looked up at each call, so one installed after this point still counts; unset
  // means not shutting down.
  clips.shutting_down = [] { return hooks().shutting_down && hooks().shutting_down(); };
  compression_progress = tav_wptr<tav_compressionprogress>(new tav_compressionprogress());
  // The Capture tab's content is a 30 x 30 grid; the list fills it.
  compression_progress->set_bbox(1.0f, 1.0f, 29.0f, 29.0f);
  compression_progress->set_suspend_handler([](const void* media) {
    // The key is the media the compression thread handed over.
    if (tav_editor* editor = instance())
      editor->toggle_cache_task_suspended(static_cast<tav_cached_media*>(const_cast<void*>(media)));
  });
  // Both arrays follow the order of link_add, link_swap and link_flipflop, since the loop derives
  // the link from the index: i = 1 gives "swap", swap_receiver and link 3.
  const char* receivers[] = {"add", "swap", "flipflop"};
  tav_wptr<tav_commandreceiver_delayed>* slots[] = {&add_receiver, &swap_receiver, &flipflop_receiver};
  for (int i = 0; i < 3; ++i) {
    auto* receiver = new tav_commandreceiver_delayed(kReceiverDelayMs);
    add_child(receivers[i], receiver);
    receiver->set_link(tav_wptr<tav_widget>(this), link_add + i);
    *slots[i] = tav_wptr<tav_commandreceiver_delayed>(receiver);
  }

  bank = tav_wptr<tav_preloadbank>(new tav_preloadbank());
  // The bank draws into the Preload tab's content area, a 1 x 1 grid.
  bank->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
  tav_preloadbank::hooks().show_preload_tab = [] {
    if (tav_editor* editor = instance()) editor->show_preload_tab();
  };

  current_editor = this;
  int rows = 5, cols = 3, last_tab = 0;
  {
    tav_singleton_hold<tav_config> config;
    rows = config->get_int("/windows/misc/preload", "rows", 5);
    cols = config->get_int("/windows/misc/preload", "cols", 3);
    last_tab = config->get_int(kEditorSection, "last_active_tab", 0);
    kiosk_mode = config->get_bool(kMisc, "kiosk_mode", false);
    branding = config->get_bool("/windows/branding", "oakhaven_branding", false);
  }
  bank->build_places(rows, cols);

  // The order matters beyond the display: the position is saved as last_active_tab and added to
  // link_first_tab for the button links, position 0 replaces the keystone tab when there is no
  // keyboard, and kiosk mode opens the last position.
  tab_types = {preload, playlist, keystone2, live_editor, capture};
  // Stays in force when the saved index is out of range, because activate_tab ignores such an
  // index.
  active_tab = 0;
  set_caption("editor - doubleclick to open file dialog");
  for (size_t i = 0; i < tab_types.size(); ++i) {
    auto* button = new tav_textbutton();
    button->set_text(tr(tab_caption(tab_types[i])));
    button->alignment = 1;
    // command() subtracts link_first_tab again: a click on the fourth button arrives as 103 and
    // activates tab 3, the live editor.
    button->set_link(tav_wptr<tav_widget>(this), link_first_tab + static_cast<int>(i));
    tab_buttons.emplace_back(button);
  }

  new_clip_button->set_text(tr("New Clip .."));
  new_clip_button->set_bbox(0.0f, 0.0f, 2.5f, 1.0f);
  active_track_label->set_text(tr("Show active track only"));
  active_track_label->set_caption(tr("Only clips on active tracks are visible"));
  // render_live_editor_tab squeezes these unit-high boxes to a third and draws the choice at the
  // label's width, here 2.0, so widening the label moves the choice along.
  active_track_label->set_bbox(0.0f, 0.0f, 2.0f, 1.0f);
  active_track_choice->set_bbox(0.0f, 0.0f, 0.5f, 1.0f);

  activate_tab(last_tab);
  kiosk_label->set_link(tav_wptr<tav_widget>(this), link_kiosk);
  if (kiosk_mode) activate_tab(static_cast<int>(tab_types.size()) - 1);
  if (branding)
    branding_button = tav_wptr<tav_mousesensitive_texture_button>(
        new tav_mousesensitive_texture_button(branding_picture_path));
  // Registered last, because reports come from the compression thread and need the progress list
  // to be in place.
  set_compression_listener(this);
}

tav_editor::~tav_editor() {
  // Detached before the teardown, so that the compression thread is no longer given this editor; a
  // listener registered by another editor is left alone.
  if (compression_listener() == this) set_compression_listener(nullptr);
  {
    tav_singleton_hold<tav_config> config;
    config->set_int(kEditorSection, "last_active_tab", active_tab);
  }
  for (tav_wptr<tav_textbutton>& button : tab_buttons)
    delete_child(tav_wptr<tav_widget>(button.get_or_null()));
  tab_buttons.clear();
  if (bank) bank->shutdown();
  // From the last to the first; each goes at once while shutting down.
  const std::vector<tav_wptr<tav_clip>> doomed = clips.clips();
  // Walks the copy, because remove_clip may change the list it was taken from.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    // A string thrown for one clip is logged, so the rest are still removed and it does not leave
    // the destructor, which would end the program.
    try {
      if (*it) clips.remove_clip(*it);
    } catch (const char* text) {
      log_message("editor: %s", text);
    }
  }
  // If a newer editor has already taken over, its pointer and its preload hook stay.
  if (current_editor == this) {
    current_editor = nullptr;
    tav_preloadbank::hooks().show_preload_tab = nullptr;
  }
  // The list is only queued for deletion below, so its callback is removed first.
  if (compression_progress) compression_progress->set_suspend_handler(nullptr);
  for (tav_widget* child : {static_cast<tav_widget*>(compression_progress.get_or_null()),
                            static_cast<tav_widget*>(add_receiver.get_or_null()),
                            static_cast<tav_widget*>(swap_receiver.get_or_null()),
                            static_cast<tav_widget*>(flipflop_receiver.get_or_null()),
                            static_cast<tav_widget*>(active_track_choice.get_or_null()),
                            static_cast<tav_widget*>(active_track_label.get_or_null()),
                            static_cast<tav_widget*>(new_clip_button.get_or_null()),
                            static_cast<tav_widget*>(kiosk_label.get_or_null())})
    delete_child(tav_wptr<tav_widget>(child));
  release_all_states();
}

// The registry owns the children; they leave through its deletion queue.
void tav_editor::delete_child(tav_wptr<tav_widget> child) {
  // A null child, such as a widget that has already gone, is skipped, and so is everything once
  // the registry no longer exists.
  if (child && tav_widgetregistry::exists()) tav_widgetregistry::queue_deletion(child);
}

tav_editor::t_tabtype tav_editor::active_tab_type() const {
  if (active_tab < 0 || static_cast<size_t>(active_tab) >= tab_types.size()) return live_editor;
  return tab_types[static_cast<size_t>(active_tab)];
}

tav_textbutton* tav_editor::tab_button(size_t index) const {
  return index < tab_buttons.size() ? tab_buttons[index].get_or_null() : nullptr;
}

tav_preloadbank* tav_editor::preload_bank() const { return bank.get_or_null(); }
tav_compressionprogress* tav_editor::compression_list() const { return compression_progress.get_or_null(); }
tav_choice* tav_editor::active_track_switch() const { return active_track_choice.get_or_null(); }
tav_textbutton* tav_editor::kiosk_overlay() const { return kiosk_label.get_or_null(); }
tav_mousesensitive_texture_button* tav_editor::branding_picture() const {
  return branding_button.get_or_null();
}

void tav_editor::activate_tab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tab_types.size()) return;
  const bool keyboard = hooks().keyboard_exists && hooks().keyboard_exists();
  // Listening is switched off at each change of tab made here and back on in the keystone case, so
  // leaving that tab this way ends it. Without a keyboard, index 0, the preload tab, opens in
  // place of the keystone tab.
  if (keyboard) {
    if (hooks().keystone_listens) hooks().keystone_listens(false);
  } else if (tab_types[static_cast<size_t>(index)] == keystone2) {
    index = 0;
  }
  active_tab = index;
  switch (active_tab_type()) {
    case live_editor: set_caption("editor - doubleclick to open file dialog"); break;
    case capture: set_caption("capture - lock capturing at the capture progress bars"); break;
    case preload: set_caption("preloads - click to open"); break;
    case keystone2: {
      // Keystrokes reach the keystone editor only while its tab is shown.
      if (keyboard && hooks().keystone_listens) hooks().keystone_listens(true);
      bool timesync = false;
      {
        tav_singleton_hold<tav_config> config;
        timesync = config->get_bool("/osc/broadcast/", "timesync", false);
      }
      if (timesync && !timesync_warning_shown) {
        // Set before reporting, so coming back here while the report is open does not show it
        // twice.
        timesync_warning_shown = true;
        report_error(
            tr("\nWarning: OSC timesync activated and Keystone Tab active,\nother computers may move our "
               "pivots with their keystrokes.\nPlease *disable* OSC receiving during Keystone operations.")
                .c_str());
      }
      set_caption("keystone - pivots follow the mouse and the arrow keys");
      break;
    }
    case playlist: set_caption("playlist - arrange and play preloads sequentially"); break;
  }
}

unsigned tav_editor::show_tab_of_type(t_tabtype type) {
  for (size_t i = 0; i < tab_types.size(); ++i) {
    if (tab_types[i] == type) {
      active_tab = static_cast<int>(i);
      return static_cast<unsigned>(i);
    }
  }
  // Not found: the tab count, one past the last valid position, with active_tab unchanged.
  return static_cast<unsigned>(tab_types.size());
}

void tav_editor::set_value(float v) {
  // NaN becomes 0 because converting it to int is undefined. With five tabs the value is
  // multiplied by 4 and cut off: 0.5 gives tab 2, 0.99 gives tab 3, and it takes 1.0 to reach tab
  // 4.
  float clamped = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
  if (!tab_types.empty()) active_tab = static_cast<int>(clamped * static_cast<float>(tab_types.size() - 1));
  tav_widget::set_value(v);
}

void tav_editor::set_bbox(float x1, float y1, float x2, float y2) {
  tav_widget::set_bbox(x1, y1, x2, y2);
  // The parking places of unplaced clips hang from the editor's corners.
  clips.editor_box = t_rectf{x1, y1, x2, y2};
}

void tav_editor::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (event.kind == widget_event_double_click && is_live_editor_tab_active() && hooks().post_menu_command)
    hooks().post_menu_command(kOpenMovieMenuId);
}

float tav_editor::lower_panel_height() const {
  if (hooks().lower_panel_height) {
    const float h = hooks().lower_panel_height();
    // Zero, a negative height and NaN all fail this test and give the fallback. The drawing also
    // uses the result as the height of the tab row.
    if (h > 0.0f) return h;
  }
  return 0.5f;
}

float tav_editor::tab_width() {
  // Without tabs, the full width avoids a division by zero. An editor from x 0 to 10 with five
  // tabs gives 2 each, so tab_left(3) is 6 and tab_right(3) is 8.
  return tab_types.empty() ? width() : (bbox.x2 - bbox.x1) / static_cast<float>(tab_types.size());
}

float tav_editor::tab_left(int i) { return bbox.x1 + static_cast<float>(i) * tab_width(); }

float tav_editor::tab_right(int i) { return bbox.x1 + static_cast<float>(i + 1) * tab_width(); }

bool tav_editor::shows_active_track_only() {
  return active_track_choice && active_track_choice->get_value() > 0.5f;
}

bool tav_editor::clip_is_shown(tav_clip& clip) {
  if (!shows_active_track_only()) return true;
  // A clip that no layer shows stays visible: it can be placed from here.
  return clip.attached_layers().empty() || clip.is_on_active_track();
}

TiXmlDocument* tav_editor::empty_document() { return new TiXmlDocument(); }

// Returns the stored function by reference, so installing means assigning to it. It is shared by
// all editors and starts empty.
std::function<bool(tav_editor&, const std::string&)>& tav_editor::packed_show_saver() {
  static std::function<bool(tav_editor&, const std::string&)> saver;
  return saver;
}

std::function<bool(tav_editor&, const std::string&)>& tav_editor::packed_show_loader() {
  static std::function<bool(tav_editor&, const std::string&)> loader;
  return loader;
}

bool tav_editor::save_file(const std::string& path) {
  if (packed_show_saver()) return packed_show_saver()(*this, path);
  report_error(("Could not save " + path + ": the packed show file cannot be written yet").c_str());
  return false;
}

bool tav_editor::load_file(const std::string& path) {
  if (packed_show_loader()) return packed_show_loader()(*this, path);
  report_error(tr("Could not load file, please restart").c_str());
  return false;
}
