/*
 * Draws the clips of a shared clip list over a plain background, and fills that list from the
 * clips already sitting on track layers. The area holds only a reference, so the list must outlive
 * it.
 */
#include <app/program/tav_clip_area.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_cliplist.h>

namespace {
const float editor_background[4] = {0.15f, 0.15f, 0.15f, 1.0f};
}

tav_clip_area::tav_clip_area(tav_cliplist& list) : list_(list) {}

tav_clip_area::~tav_clip_area() = default;

void tav_clip_area::render() {
  if (list_.clips().empty()) return;
  gl_push_matrix();
  gl_translate(0.0, 0.0, 0.01);  // in front of the cleared depth
  gl_color(editor_background);
  tav_widget::render();
  // A copy: a clip dragged onto the deletion area leaves the list.
  const std::vector<tav_wptr<tav_clip>> clips = list_.clips();
  for (const tav_wptr<tav_clip>& clip : clips) {
    // The offsets add up because the matrix is not popped between clips: the third entry starts
    // 0.31 in front. An empty entry still uses its step.
    gl_translate(0.0, 0.0, 0.1);
    if (!clip) continue;
    // Catching per clip lets the remaining clips draw and the matrix pop below still run.
    try {
      clip->draw_in_editor();
    } catch (const std::exception& e) {
      log_message("clip area: %s", e.what());
    } catch (const char* text) {
      log_message("clip area: %s", text);
    }
  }
  gl_pop_matrix();
}

void adopt_clips_on_layers(tav_cliplist& list, float x, float y) {
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr) return;
  for (unsigned t = 0; t < tm->track_count(); ++t) {
    tav_wptr<tav_track> track = tm->track(static_cast<int>(t));
    if (!track) continue;
    for (int slot = 0; slot < tav_trackmanager::layers_per_track; ++slot) {
      tav_wptr<tav_layer> layer = track->layer_at(static_cast<unsigned>(slot));
      auto* clip = layer ? dynamic_cast<tav_clip*>(layer->clip().get_or_null()) : nullptr;
      // Only a clip the list accepts is moved to (x, y); a refused one keeps its position.
      if (clip == nullptr || !list.add_clip(tav_wptr<tav_clip>(clip))) continue;
      clip->set_editor_position(x, y);
    }
  }
}
