/*
 * Holds the patches that snapshots make, draws them in a row or column, and adds, removes and
 * reorders them. The compositing hooks reach the live shelf through the static instance pointer.
 * The order of patches_ is the order on screen, and each change to it ends in renumber, so that
 * the index a patch stores matches its place. Patches are not deleted directly but queued with the
 * widget registry.
 */
#include <app/program/tav_patch_shelf.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_solid_source.h>
#include <compositing/tav_trackmanager.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/defs.h>

#include <algorithm>

tav_patch_shelf* tav_patch_shelf::instance = nullptr;

namespace {
const float panel[4] = {0.15f, 0.15f, 0.15f, 1.0f};
constexpr float entry_size = 1.5f;
constexpr float entry_gap = 0.2f;
}  // namespace

tav_patch_shelf::tav_patch_shelf() {
  set_caption("Patches");
  instance = this;
}

tav_patch_shelf::~tav_patch_shelf() {
  if (instance == this) instance = nullptr;
  // Only the hooks that go through the shelf are cleared. The two clip hooks use nothing of it and
  // stay installed.
  compositing_hooks& host = compositing_host();
  host.store_snapshot = nullptr;
  host.store_snapshot_by_keys = nullptr;
  host.set_current_patch = nullptr;
  host.remove_patch = nullptr;
  host.move_patch = nullptr;
  host.select_patch = nullptr;
  // Without a registry there is no deletion queue to hand the patches to.
  if (!tav_widgetregistry::exists()) return;
  for (const tav_wptr<tav_patch>& p : patches_)
    if (p) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(p));
}

void tav_patch_shelf::install_hooks() {
  // The lambdas capture nothing and test instance on each call, so a hook called without a live
  // shelf does nothing.
  compositing_hooks& host = compositing_host();
  host.store_snapshot = [](int n) {
    if (instance) instance->store_snapshot(n);
  };
  // Shift stores the active track alone, else every track.
  host.store_snapshot_by_keys = [] {
    if (!instance || !tav_trackmanager::instance) return;
    // An unset key_down hook counts as shift not held, so every track is stored. With no tracks
    // the count is 0, which store_snapshot turns down.
    const bool shift = widget_host().key_down && widget_host().key_down(WXK_SHIFT);
    instance->store_snapshot(shift ? 1 : static_cast<int>(tav_trackmanager::instance->track_count()));
  };
  host.set_current_patch = [](tav_patch& p) {
    if (instance) instance->current_ = instance->index_of(p);
  };
  host.remove_patch = [](tav_patch& p) {
    if (instance) instance->remove_patch(p);
  };
  host.move_patch = [](tav_patch& p, tav_patch& onto) {
    if (instance) instance->move_patch(p, onto);
  };
  host.select_patch = [](tav_patch& p) {
    if (instance) instance->current_ = instance->index_of(p);
  };
  // Until the editor exists, a patch's clips are solid-colour media that
  // their "Clip" element fills.
  if (!host.new_clip_for_media) {
    // Set only when the hook is still empty, so one installed earlier is kept.
    host.new_clip_for_media = [](tav_media_handle*) {
      const uint8_t black[4] = {0, 0, 0, 255};
      return tav_wptr<tav_widget>(new tav_solid_source(16, 16, black));
    };
  }
  if (!host.remove_clip) {
    host.remove_clip = [](tav_wptr<tav_widget> clip) {
      if (clip) tav_widgetregistry::queue_deletion(clip);
    };
  }
}

// Compares addresses, not contents. get_or_null lets the search pass entries whose patch is gone;
// -1 means the patch is not on the shelf.
int tav_patch_shelf::index_of(const tav_patch& p) const {
  for (size_t i = 0; i < patches_.size(); ++i)
    if (patches_[i].get_or_null() == &p) return static_cast<int>(i);
  return -1;
}

void tav_patch_shelf::renumber() {
  for (size_t i = 0; i < patches_.size(); ++i)
    if (patches_[i]) patches_[i]->set_index_in_set(static_cast<int>(i));
}

tav_wptr<tav_patch> tav_patch_shelf::store_snapshot(int n) {
  tav_trackmanager* manager = tav_trackmanager::instance;
  if (manager == nullptr || n < 1) return tav_wptr<tav_patch>();
  // The patch is filled before it joins the list. Numbers start at 0, so the first snapshot is
  // logged as patch 0.
  tav_wptr<tav_patch> made(new tav_patch);
  manager->store_tracks_into_patch(made, n);
  patches_.push_back(made);
  renumber();
  log_message("patches: snapshot of %d tracks stored as patch %d", n, static_cast<int>(patches_.size()) - 1);
  return made;
}

void tav_patch_shelf::remove_patch(tav_patch& p) {
  const int i = index_of(p);
  if (i < 0) return;
  // This copy is still needed after the erase, which drops the list's own pointer, to queue the
  // patch for deletion.
  tav_wptr<tav_patch> doomed = patches_[i];
  patches_.erase(patches_.begin() + i);
  if (current_ == i) current_ = -1;
  renumber();
  tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(doomed));
}

void tav_patch_shelf::move_patch(tav_patch& p, tav_patch& onto) {
  const int from = index_of(p);
  const int to = index_of(onto);
  if (from < 0 || to < 0 || from == to) return;
  tav_wptr<tav_patch> moved = patches_[from];
  patches_.erase(patches_.begin() + from);
  // The target index was taken before the erase, so the patch lands on the old place of onto in
  // both directions. In A B C D, moving A onto C gives B C A D, and moving D onto B gives A D B C.
  patches_.insert(patches_.begin() + to, moved);
  renumber();
}

void tav_patch_shelf::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (event.kind != widget_event_release) return;
  tav_wptr<tav_widget> under = tav_widgetregistry::hovered_widget();
  // With no hovered widget the release counts as one on the shelf itself.
  if (under && under.get() != this) return;
  if (compositing_host().store_snapshot_by_keys) compositing_host().store_snapshot_by_keys();
}

void tav_patch_shelf::render() {
  // Two steps of 0.01 lift the panel and then the patches above what lies behind; the -0.02 at the
  // end undoes both for whatever is drawn next.
  gl_translate(0.0, 0.0, 0.01);
  gl_color(panel);
  tav_widget::render();
  gl_translate(0.0, 0.0, 0.01);
  for (size_t i = 0; i < patches_.size(); ++i) {
    // Skipping before the push keeps the matrix stack balanced. An entry whose patch is gone still
    // takes up its place, since the step depends on i.
    if (!patches_[i]) continue;
    gl_push_matrix();
    // A column (the set's place at the canvas's right edge) fills from the
    // top down; a row from the left.
    const float step = static_cast<float>(i) * (entry_size + entry_gap);
    // Taller than wide means a column. Each entry takes 1.5 + 0.2 = 1.7, so entry 2 has a step of
    // 3.4: its origin is at y2 - 5.0 in a column and at x1 + 3.5 in a row.
    if (bbox.y2 - bbox.y1 > bbox.x2 - bbox.x1)
      gl_translate(bbox.x1 + 0.1, bbox.y2 - 0.1 - entry_size - step, 0.0);
    else
      gl_translate(bbox.x1 + 0.1 + step, bbox.y1 + 0.1, 0.0);
    gl_scale(entry_size, entry_size, 1.0);
    patches_[i]->draw_in_set(static_cast<int>(i) == current_);
    gl_pop_matrix();
  }
  gl_translate(0.0, 0.0, -0.02);
}
