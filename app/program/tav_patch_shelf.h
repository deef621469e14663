#pragma once
// The program's row of patches until the set exists: it holds the patches
// that snapshots make, draws them as set entries, answers the set's part of
// a patch (current patch, remove, move, select) and makes the editor's
// stand-in clips (solid-colour media) that patches load. A top-level widget
// with the set's type id, so that the layer manager dropped on it stores a
// snapshot. Main thread only.
#include <compositing/tav_patch.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <vector>

class tav_patch_shelf : public tav_widget {
public:
  static constexpr int set_type_id = 9;
  static tav_patch_shelf* instance;

  tav_patch_shelf();
  ~tav_patch_shelf() override;
  int type_id() override { return set_type_id; }
  void render() override;
  // A click on the row (not on a patch) stores a snapshot as the layer
  // manager dropped on it does.
  void handle_event(const t_widget_mouse_event& event) override;

  // A new patch of n tracks (the active one, then leftwards).
  tav_wptr<tav_patch> store_snapshot(int n);
  void remove_patch(tav_patch& patch);
  void move_patch(tav_patch& patch, tav_patch& onto);
  int index_of(const tav_patch& patch) const;
  size_t patch_count() const { return patches_.size(); }
  tav_wptr<tav_patch> patch(size_t i) const {
    return i < patches_.size() ? patches_[i] : tav_wptr<tav_patch>();
  }

  // Installs the compositing hooks this shelf answers.
  void install_hooks();

private:
  void renumber();
  std::vector<tav_wptr<tav_patch>> patches_;
  int current_ = -1;
};
