// The clip's settings panel (effect places, pages, audio controls), its
// audio gain, and the texts of the clip information panel.
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_effects.h>
#include <media/tav_audiomanager.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/arrstr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

// One function for all clips. While it is empty, audio_gain takes the master opacity as 1.
std::function<double()> master_opacity;

std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

// The choosers show the registry's names; without a registry only the
// empty place is offered.
const wxArrayString& effect_name_list() {
  // Static because the choosers are given its address. It is refilled in place on each call, so
  // the address stays the same.
  static wxArrayString names;
  names.Clear();
  std::vector<std::string> list;
  if (tav_clip_effects* registry = clip_effects()) list = registry->effect_names();
  // Puts the empty place at index 0 even if the registry does not name it first; the choosers
  // start out with select(0) and count on it.
  if (list.empty() || list.front() != no_effect_name) list.insert(list.begin(), no_effect_name);
  for (const std::string& name : list) names.Add(wxString::FromUTF8(name.c_str()));
  return names;
}

// The media cache's five name lists as the choosers show them, refreshed
// whenever a panel is built or a media list is opened.
std::array<wxArrayString, 5>& media_name_lists() {
  static std::array<wxArrayString, 5> lists;
  if (tav_globalmediacache* cache = tav_globalmediacache::instance()) {
    // The order is shared with the headings on the media page, with media_list_of_kind and with
    // the link indices counted up from link_media_list_first. Changing it here alone would file
    // media under the wrong list.
    const std::vector<std::string>* sources[5] = {&cache->movie_names, &cache->live_names, &cache->swf_names,
                                                  &cache->picture_names, &cache->text_names};
    for (size_t i = 0; i < 5; ++i) {
      lists[i].Clear();
      for (const std::string& name : *sources[i]) lists[i].Add(wxString::FromUTF8(name.c_str()));
    }
  }
  return lists;
}

// The list of a media kind: movies, live, SWF, pictures, texts; -1 for none.
int media_list_of_kind(int kind) {
  switch (kind) {
    case 0:
    case media_kind_quicktime:
    case media_kind_picturefolder:
    case media_kind_ffmpeg: return 0;
    case media_kind_live: return 1;
    case media_kind_swf: return 2;
    case media_kind_picture: return 3;
    case media_kind_text: return 4;
    default: return -1;
  }
}

// Ties a new control to the clip: it becomes the control's owner and its link target, under the
// index that tells this control from the others.
template <typename T>
tav_wptr<T> linked_widget(tav_clip* clip, T* widget, int link_index) {
  tav_wptr<T> pointer(widget);
  widget->set_link(tav_wptr<tav_widget>(clip), link_index);
  widget->set_owner(tav_wptr<tav_widget>(clip));
  return pointer;
}

}  // namespace

void tav_clip::set_master_opacity(std::function<double()> opacity) { master_opacity = std::move(opacity); }

void tav_clip::build_settings_panel() {
  // Builds only once, so the drawing code and effect_at may call this whenever they need the
  // controls. After close_settings_panel it builds again.
  if (settings_panel) return;
  ++settings_panel_builds;
  // The new controls' first notifications carry their defaults, not the
  // operator's choice.
  const int channel = audio_channel();
  const double fade = audio_fade_;
  syncing_audio_controls_ = true;
  settings_panel = tav_wptr<tav_panel>(new tav_panel());
  settings_panel->set_right(3.5f);
  settings_panel->set_bottom(4.0f);
  if (type_id() == preload_clip_type_id) {
    settings_panel->set_bbox(0.0f, -2.0f, 3.5f, 4.0f);
    // Its panel shows at once (silently: the panel is being built).
    if (panel_toggle) panel_toggle->tav_widget::set_value(1.0f);
  }

  // The rows each list is built with, in the order movies, live, SWF, pictures, texts.
  const int rows[5] = {8, 3, 8, 8, 1};
  auto& lists = media_name_lists();
  for (int i = 0; i < 5; ++i) {
    auto list = linked_widget(this, new tav_choice2(), link_media_list_first + i);
    list->set_right(13.0f);
    list->set_elements(&lists[static_cast<size_t>(i)]);
    list->build_rows(rows[i]);
    media_lists.push_back(list);
  }
  // Has to wait until the loop has made all five lists, because it does nothing with fewer.
  show_media_in_lists();

  open_button = linked_widget(this, new tav_textbutton(), link_open);
  open_button->set_right(13.0f);
  open_button->set_text(translated("Open ") + "...");
  reload_button = linked_widget(this, new tav_textbutton(), link_reload);
  reload_button->set_right(13.0f);
  reload_button->set_text(translated("Reload media"));

  const wxArrayString& names = effect_name_list();
  for (int i = 0; i < 4; ++i) {
    auto chooser = linked_widget(this, new tav_choice2(), link_effect_first + i);
    chooser->set_elements(&names);
    chooser->build_rows(12);
    chooser->set_right(12.0f);
    chooser->select(0);
    effect_choosers.push_back(chooser);
    // The number beside a chooser is linked under the same index as the chooser, so both stand for
    // the same place of the chain. The places are numbered from 0 to 3.
    auto label = linked_widget(this, new tav_textbutton(), link_effect_first + i);
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(i));
    label->set_text(text);
    effect_labels.push_back(label);
  }
  // Shows the clip's present chain by looking each name up with its exact case. A name the
  // registry does not list leaves its chooser on the empty place.
  for (size_t j = 0; j < effects.size() && j < effect_choosers.size(); ++j) {
    const int index = names.Index(wxString::FromUTF8(effects[j].c_str()), true);
    if (index != wxNOT_FOUND) effect_choosers[j]->select(index);
  }
  media_page_button = linked_widget(this, new tav_textbutton(), link_media_page);
  media_page_button->set_text(translated("Media"));
  media_page_button->set_bbox(0.0f, 0.0f, 6.5f, 1.0f);
  effects_page_button = linked_widget(this, new tav_textbutton(), link_effects_page);
  effects_page_button->set_text(translated("Effects"));
  effects_page_button->set_bbox(0.0f, 0.0f, 6.5f, 1.0f);
  settings_page = link_media_page;

  channel_control = linked_widget(this, new tav_intcontrol(), link_channel);
  channel_control->set_right(11.0f);
  int channels = 2;
  // Only a running audio manager is asked; the panel makes none.
  if (Singleton<tav_audiomanager>::holders() > 0) {
    tav_singleton_hold<tav_audiomanager> audio;
    channels = std::max(1, audio->get_channel_count());
  }
  channel_control->set_range(1, channels, 1);
  volume_slider = linked_widget(this, new tav_slider(), link_volume);
  volume_slider->set_bbox(0.0f, 0.0f, 11.0f, 1.0f);
  volume_slider->set_secondary_value(0.5f);
  volume_slider->loval = 0.0f;
  volume_slider->hival = 2.0f;
  volume_slider->horizontal = true;
  cascade_toggle = linked_widget(this, new tav_choice(), link_cascade);
  cascade_toggle->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
  cascade_toggle->tav_choice::set_value(cascading_fade ? 1.0f : 0.0f);
  syncing_audio_controls_ = false;
  // Puts back the clip's own settings in case building the controls changed them, and only then
  // shows them in the controls.
  audio_channel_ = channel;
  audio_fade_ = fade;
  sync_audio_controls();
}

void tav_clip::show_media_in_lists() {
  tav_cached_media* m = media();
  if (m == nullptr || media_lists.size() != 5) return;
  const int list = media_list_of_kind(m->get_kind());
  if (list < 0 || !media_lists[static_cast<size_t>(list)]) return;
  tav_choice2& chooser = *media_lists[static_cast<size_t>(list)];
  // Prefers the key of the media handle, and falls back to the file's name when the clip holds no
  // handle.
  chooser.select_text(media_ != nullptr ? media_->key() : m->source_file.full_name());
}

void tav_clip::choose_listed_media(int list) {
  if (list < 0 || list >= static_cast<int>(media_lists.size()) || !media_lists[static_cast<size_t>(list)])
    return;
  std::string name = media_lists[static_cast<size_t>(list)]->get_selected_text();
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  // Without a cache or a selected name the clip keeps the media it has.
  if (cache != nullptr && !name.empty()) set_media(cache->get_media(name));
}

void tav_clip::close_settings_panel() {
  if (!settings_panel) return;
  // The pointers are gathered before the members are cleared, since a cleared member could no
  // longer say which widget to delete.
  std::vector<tav_widget*> doomed{settings_panel.get_or_null(),      media_page_button.get_or_null(),
                                  effects_page_button.get_or_null(), channel_control.get_or_null(),
                                  volume_slider.get_or_null(),       open_button.get_or_null(),
                                  reload_button.get_or_null(),       cascade_toggle.get_or_null()};
  open_button.reset();
  reload_button.reset();
  cascade_toggle.reset();
  for (auto& c : effect_choosers) doomed.push_back(c.get_or_null());
  for (auto& l : media_lists) doomed.push_back(l.get_or_null());
  media_lists.clear();
  for (auto& l : effect_labels) doomed.push_back(l.get_or_null());
  effect_choosers.clear();
  effect_labels.clear();
  // An empty settings_panel is what lets build_settings_panel run again. The lists above must be
  // empty by then, because building appends to them.
  settings_panel.reset();
  if (!tav_widgetregistry::exists()) return;
  for (tav_widget* widget : doomed)
    if (widget) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(widget));
}

void tav_clip::sync_audio_controls() {
  if (!channel_control || !volume_slider) return;
  // The controls' range (the audio manager's channels) must not cut the
  // clip's own setting: their notifications are not taken back here.
  const int channel = audio_channel();
  const double fade = audio_fade_;
  syncing_audio_controls_ = true;
  // Channels count from 0 in the clip and from 1 in the control, so channel 0 shows as 1.
  channel_control->set_value(channel + 1);
  // The control holds half the fade: a fade of 1.0 puts the slider at 0.5 and a fade of 2.0 at
  // 1.0.
  volume_slider->set_value(static_cast<float>(fade / 2.0));
  if (cascade_toggle) cascade_toggle->tav_widget::set_value(cascading_fade ? 1.0f : 0.0f);
  syncing_audio_controls_ = false;
}

// Needs the choosers to be built; with none the chain ends up empty. The first place is kept even
// when it is the empty one, later empty places are dropped and the rest close up. Choosers set to
// A, none, B, none give the chain A, B.
void tav_clip::rebuild_effects_from_choosers() {
  effects.clear();
  for (size_t i = 0; i < effect_choosers.size(); ++i) {
    if (!effect_choosers[i]) throw std::runtime_error("Null pointer");
    const std::string name = effect_choosers[i]->get_selected_text();
    if (i == 0 || name != no_effect_name) effects.push_back(name);
  }
}

double tav_clip::audio_gain() {
  double gain = 1.0;
  if (cascading_fade) {
    for (tav_layer* layer : ordered_layers()) {
      // Takes the smallest factor and not the product. Layers at 0.8 and 0.5 on tracks at 0.6 give
      // 0.5, and a fade of 1.2 then makes the result 0.6. A layer without a track silences the
      // clip.
      gain = std::min(gain, static_cast<double>(layer->opacity()));
      if (tav_wptr<tav_track> track = layer->track())
        gain = std::min(gain, static_cast<double>(track->get_value()));
      else
        gain = 0.0;
    }
    gain = std::min(gain, master_opacity ? master_opacity() : 1.0);
  }
  // Applies with or without the cascading fade. A clip on no layer is silent unless the
  // configuration says otherwise.
  if (attached_layers().empty()) {
    tav_singleton_hold<tav_config> config;
    if (config->get_bool("/audiomanager/clips/", "silent_if_no_layer", true)) gain = 0.0;
  }
  return audio_fade_ * gain;
}

std::string tav_clip::format_timecode(long frame, long frame_ms) {
  if (frame_ms <= 0) return std::string();
  // Widened before the multiplication, so that a high frame number does not overflow where long
  // has 32 bits.
  const long long total_s = static_cast<long long>(frame) * frame_ms / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld: ", total_s / 3600, (total_s / 60) % 60,
                total_s % 60);
  // Frames longer than a second have one frame per second.
  const long per_second = std::max(1L, 1000 / frame_ms);
  long r = frame % per_second;
  // The remainder of a negative frame is negative in C++; this brings it back into the range from
  // 0 to per_second - 1.
  if (r < 0) r += per_second;
  char rest[32];
  std::snprintf(rest, sizeof rest, "%s%ld", r < 10 ? "0" : "", r);
  return text + std::string(rest);
}

std::vector<std::string> tav_clip::media_info_lines() {
  std::vector<std::string> lines;
  tav_cached_media* m = media();
  if (m == nullptr) return lines;
  char text[256];
  lines.push_back(m->source_file.full_path());
  std::snprintf(text, sizeof text, "Size:%ux%u", static_cast<unsigned>(m->width()),
                static_cast<unsigned>(m->height()));
  lines.push_back(text);
  const double d = m->frame_duration_ms();
  // Without a frame duration the length line is left out, as the rate could not be computed. A
  // duration of 40 ms gives 25 frames per second.
  if (d > 0.0) {
    std::snprintf(text, sizeof text, "Length:%u/%ffps", m->frame_count(), 1000.0 / d);
    lines.push_back(text);
  }
  if (!m->video_codec.empty()) {
    lines.push_back("Video: " + m->video_codec + " / " + m->pixel_format);
    if (m->video_bit_rate != 0) lines.push_back("Video Bitrate:" + std::to_string(m->video_bit_rate));
  }
  if (!m->audio_codec.empty()) {
    lines.push_back("Audio: " + m->audio_codec);
    std::snprintf(text, sizeof text, "Channels:%u / %u Hz", m->audio_channels, m->audio_sample_rate);
    lines.push_back(text);
    lines.push_back("Audio Bitrate:" + std::to_string(m->audio_bit_rate));
  }
  return lines;
}

std::string tav_clip::status_line(t_hover hover) {
  tav_cached_media* m = media();
  if (m == nullptr) return std::string();
  // Cut to whole milliseconds for the timecode. A duration below one becomes 0, and
  // format_timecode then returns an empty text, leaving only the frame part.
  const long d = static_cast<long>(m->frame_duration_ms());
  const unsigned n = m->frame_count();
  char text[128];
  switch (hover) {
    case t_hover::position: {
      const long f = static_cast<long>(current_frame_);
      std::snprintf(text, sizeof text, "     |     Frame %d", static_cast<int>(f));
      return format_timecode(f, d) + text;
    }
    case t_hover::keyout: {
      // The slider's value is a fraction of the last frame's index: 0.5 with 101 frames is 50.
      // Subtracting 1.0 as a double and testing n keeps an empty media at 0. The slider exists
      // here, since hovered_control names only controls it has found.
      const double k = keyout_slider->get_value() * (n > 0 ? n - 1.0 : 0.0);
      std::snprintf(text, sizeof text, "     |     KeyOut %f", k);
      return format_timecode(static_cast<long>(k), d) + text;
    }
    case t_hover::keyin: {
      const double k = keyin_slider->get_value() * static_cast<double>(n);
      std::snprintf(text, sizeof text, "     |     KeyIn %f", k);
      return format_timecode(static_cast<long>(k), d) + text;
    }
    case t_hover::mode: return "Play " + mode_slider->caption;
    case t_hover::clip: return m->get_name();
    case t_hover::speed: std::snprintf(text, sizeof text, "Speed %.2f", speed()); return text;
    default: return std::string();
  }
}
