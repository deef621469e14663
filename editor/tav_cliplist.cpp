/*
 * Keeps the editor's clips in a vector whose order is the drawing order, and works out where clips
 * are placed. Duplicating, making a clip for media and adding one append to the end, while
 * make_clip alone lists nothing. Removal takes a clip out of the vector before its widget is
 * queued for deletion. The list constructed last is the one instance() returns.
 */
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_cliplist.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
tav_cliplist* current = nullptr;
}

tav_cliplist::tav_cliplist() { current = this; }

tav_cliplist::~tav_cliplist() {
  // A list constructed later may have taken over; it must stay reachable when this one goes.
  if (current == this) current = nullptr;
}

tav_cliplist* tav_cliplist::instance() { return current; }

tav_wptr<tav_clip> tav_cliplist::make_clip() { return tav_wptr<tav_clip>(new tav_clip()); }

tav_wptr<tav_clip> tav_cliplist::duplicate_clip(const tav_wptr<tav_clip>& source) {
  if (!source) throw std::runtime_error("Null pointer");
  tav_wptr<tav_clip> clip = make_clip();
  clip->touch();
  clip->copy_settings_from(*source);
  clip->touch();
  clip->set_editor_position(0.7f, 1.5f);
  clips_.push_back(clip);
  return clip;
}

tav_wptr<tav_clip> tav_cliplist::new_clip_for_media(tav_media_handle* media) {
  tav_wptr<tav_clip> clip = make_clip();
  clip->set_media(media);
  clip->set_editor_position(0.2f, 2.0f);
  clips_.push_back(clip);
  return clip;
}

bool tav_cliplist::remove_clip(const tav_wptr<tav_clip>& clip) {
  if (!clip) throw std::runtime_error("Null pointer");
  if (clip->type_id() == tav_clip::preload_clip_type_id) return true;
  auto it = std::find(clips_.begin(), clips_.end(), clip);
  if (it == clips_.end()) return false;
  clips_.erase(it);
  tav_wptr<tav_widget> widget(clip.get());
  tav_widgetregistry::remove_top_level(widget);
  tav_widgetregistry::queue_deletion(widget);
  // While shutting down nothing waits for the next pass.
  if (shutting_down && shutting_down()) tav_widgetregistry::run_deletions();
  return true;
}

bool tav_cliplist::add_clip(const tav_wptr<tav_clip>& clip) {
  if (!clip) throw std::runtime_error("Null pointer");
  if (std::find(clips_.begin(), clips_.end(), clip) != clips_.end()) return false;
  clips_.push_back(clip);
  return true;
}

void tav_cliplist::bring_clip_to_front(const tav_wptr<tav_clip>& clip) {
  auto it = std::find(clips_.begin(), clips_.end(), clip);
  if (it == clips_.end()) return;
  // The copy is taken before erase makes the iterator invalid.
  tav_wptr<tav_clip> keep = *it;
  clips_.erase(it);
  clips_.push_back(keep);
}

std::pair<double, double> tav_cliplist::clip_position_for_layer(tav_layer* layer, tav_track* track) {
  const double x1 = editor_box.x1, x2 = editor_box.x2, y2 = editor_box.y2;
  const double w = x2 - x1;
  tav_trackmanager* tm = tav_trackmanager::instance;
  // The track count is a divisor below, so zero tracks fall through to the staggered places.
  if (layer != nullptr && track != nullptr && tm != nullptr && tm->track_count() > 0) {
    const int s = layer->position_in_stack;
    const int k = tm->index_of_track(tav_wptr<tav_track>(track));
    const double y1t = tm->bbox.y1, y2t = tm->bbox.y2;
    const double track_height = (y2t - y1t) / tm->track_count();
    const double x = 0.8 * w / tav_trackmanager::layers_per_track * s + 0.1 * w;
    // Odd layers sit lower in the track's band than even ones, or higher, as y runs. With three
    // tracks from 0 to 9, track 1 puts an even layer at 3.6 and an odd one at 4.2.
    const double y = y1t + track_height * k + track_height * ((s % 2) ? 0.4 : 0.2);
    return {x, y};
  }
  // Places form three rows of five and repeat after 15. With the default box, count 7 is row 1,
  // column 2: x = 1 + 2.6 + 0.75 = 4.35 and y = 10 - 3 - 0.6 = 6.4.
  const int c = unplaced_clip_count_ % 15;
  ++unplaced_clip_count_;
  const int row = c / 5, column = c - 5 * row;
  const double x = x1 + 1.0 + 1.3 * column + ((row % 2) ? 0.75 : 0.0);
  const double y = y2 - 3.0 - 0.6 * row;
  return {x, y};
}
