/*
 * Walks every layer slot of every track, offers the clips found there to the editor's list and
 * positions those it accepts.
 */
#include <app/program/tav_layer_clips.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_cliplist.h>

void adopt_clips_on_layers(tav_cliplist& list, float x, float y) {
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr) return;
  for (unsigned t = 0; t < tm->track_count(); ++t) {
    tav_wptr<tav_track> track = tm->track(static_cast<int>(t));
    if (!track) continue;
    for (int slot = 0; slot < tav_trackmanager::layers_per_track; ++slot) {
      tav_wptr<tav_layer> layer = track->layer_at(static_cast<unsigned>(slot));
      // An empty slot, or a clip that is not a tav_clip, gives null and is passed over.
      auto* clip = layer ? dynamic_cast<tav_clip*>(layer->clip().get_or_null()) : nullptr;
      // A clip the list turns down keeps its position.
      if (clip == nullptr || !list.add_clip(tav_wptr<tav_clip>(clip))) continue;
      clip->set_editor_position(x, y);
    }
  }
}
