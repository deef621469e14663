// The track manager's patch, mirroring and address operations: which track
// gets which stored element, in which order.
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_patch.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <tinyxml.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdio>

namespace {

// The non-negative remainder.
int wrap(int i, int n) {
  // C++ gives the remainder the sign of the dividend: -1 % 3 is -1, which becomes 2. n must not be
  // 0; the callers return early when they have no track.
  const int r = i % n;
  return r < 0 ? r + n : r;
}

std::string number(unsigned n) {
  // Sixteen characters hold the ten digits of a 32-bit number and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%u", n);
  return text;
}

}  // namespace

int tav_trackmanager::store_tracks_into_patch(tav_wptr<tav_patch> patch, int n) {
  if (n < 1) return n;
  // The smaller of the two counts is used, so that the wrap below lands on an existing track.
  const int count = std::min<int>(configured_track_count, static_cast<int>(tracks.size()));
  if (count < 1) return n;
  for (int i = 0; i < n; ++i) {
    // With three tracks and index 0 active, the order is 0, 2, 1. An n above the track count goes
    // round again and stores tracks a second time.
    tav_wptr<tav_track> t = track(wrap(active_index + count - i, count));
    t->store_into_patch(patch);
    t->draw_patch_thumbnail_tile(n, i, patch);
  }
  return n;
}

void tav_trackmanager::load_patch(tav_wptr<tav_patch> patch, tav_wptr<tav_track> target) {
  if (!patch || !target) return;
  // The loop walks a private deep copy, so loading a track cannot disturb the elements still to be
  // read.
  TiXmlElement copy(patch->element());
  if (copy.ValueStr() != tav_patch::element_name) return;
  const std::string fade_mode = patch->fade_mode_name();
  const int fade_ms = patch->fade_in_ms();
  const bool keep = patch->keep_running();
  const int count = std::min<int>(configured_track_count, static_cast<int>(tracks.size()));
  if (count < 1) return;
  // A target beyond the counted tracks leaves j at 0, and loading starts at the first track.
  int j = 0;
  for (int i = 0; i < count; ++i)
    if (track(i) == target) {
      j = i;
      break;
    }
  try {
    int k = 0;
    for (TiXmlElement* e = copy.FirstChildElement("Track"); e; e = e->NextSiblingElement("Track"), ++k) {
      // This mirrors the order of storing: the first element goes to the target, the next to its
      // left neighbour. With j = 0 and three tracks, the second element lands on index 2.
      tav_wptr<tav_track> t = track(wrap(count + j - k, count));
      const int64_t now = gl_frame_clock_ms();
      t->load_patch_track(patch, e, static_cast<int>(now));
      // A patch that keeps running loads its content but leaves the track's wipe and fader alone.
      if (keep) continue;
      t->select_wipe_by_name(fade_mode);
      // The fader drops to 0 and the modulator takes it to 1 over fade_ms. Fades of 10 ms or less
      // are skipped.
      if (fade_ms > 10) {
        t->set_value(0.0f);
        t->modulator().start(static_cast<double>(now), 0.0, 0.0, fade_ms, 1.0, t_valuemodulator::go_to);
      }
    }
    // Reached only when no track threw, so a failed load does not become the current patch.
    if (compositing_host().set_current_patch) compositing_host().set_current_patch(*patch);
  } catch (...) {
    report_error("track cannot load patch");
  }
}

void tav_trackmanager::save_active_track_layers(TiXmlElement* element) {
  tav_wptr<tav_track> t = active_track();
  // A string literal is thrown, which a handler for std::exception does not catch.
  if (!t) throw "Null pointer";
  t->save_layers(element);
}

void tav_trackmanager::load_active_track_xml(TiXmlElement* element) {
  tav_wptr<tav_track> t = active_track();
  if (!t) throw "Null pointer";
  t->load_xml(element, static_cast<int>(gl_frame_clock_ms()));
}

std::string tav_trackmanager::address_of_widget(tav_wptr<tav_widget> owner, tav_widget& widget) {
  if (!owner) return std::string();
  const auto& param = compositing_host().effect_param_widget;
  for (size_t t = 0; t < tracks.size(); ++t) {
    for (unsigned l = 0; l < tav_track::slots; ++l) {
      tav_wptr<tav_layer> layer = (*tracks[t])->layer_at(l);
      if (!layer) continue;
      const std::string prefix =
          "/tav/track/" + number(static_cast<unsigned>(t + 1)) + "/layer/" + number(l + 1) + "/";
      // The layer's own widgets are matched before its clip: track index 0 and slot 2 give
      // "/tav/track/1/layer/3/" plus the caption.
      if (owner.get() == static_cast<tav_widget*>(layer.get())) return prefix + widget.get_caption();
      tav_wptr<tav_widget> clip = layer->clip();
      if (!clip || clip.get() != owner.get()) continue;
      if (param) {
        // A null parameter ends each list: at parameter 0 it ends the effects, later on the
        // parameters of one effect.
        for (int e = 0; param(*clip, e, 0) != nullptr; ++e)
          for (int p = 0; tav_widget* w = param(*clip, e, p); ++p)
            if (w == &widget)
              return prefix + "clip/effect/" + number(static_cast<unsigned>(e + 1)) + "/param/" +
                     number(static_cast<unsigned>(p + 1));
      }
      // Widgets that are no effect parameter go by caption. A clip used in several layers gets the
      // address of the first one found.
      return prefix + "clip/" + widget.get_caption();
    }
  }
  return std::string();
}

void tav_trackmanager::collect_widget_values(const std::string& prefix,
                                             std::map<std::string, float>& values) {
  // The value is a fraction that set_value() accepts: index 1 of 2 is stored as 0.5, and 2 * 0.5
  // selects index 1 again.
  values[prefix + "trackmanager"] =
      static_cast<float>(active_index) / static_cast<float>(std::max(configured_track_count, 1));
  for (size_t i = 0; i < tracks.size(); ++i)
    (*tracks[i])->collect_values(prefix + "track/" + number(static_cast<unsigned>(i + 1)) + "/", values);
}
