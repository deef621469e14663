#pragma once
// The editor's list of free clips: every clip made outside a preload bank
// enters it, it decides their drawing order (the last on top), and it is
// the one place from which a clip is removed and deleted. The editor owns
// one and makes it reachable here; the widget registry owns the clips.
// Main thread only.
#include <widgets/tav_rectf.h>
#include <widgets/tav_wptr.h>

#include <functional>
#include <utility>
#include <vector>

class tav_clip;
class tav_media_handle;
class tav_layer;
class tav_track;
class tav_widget;

class tav_cliplist {
public:
  tav_cliplist();
  ~tav_cliplist();
  tav_cliplist(const tav_cliplist&) = delete;
  tav_cliplist& operator=(const tav_cliplist&) = delete;

  static tav_cliplist* instance();

  tav_wptr<tav_clip> make_clip();
  // A copy with every setting of `source` at (0.7, 1.5), drawn on top.
  tav_wptr<tav_clip> duplicate_clip(const tav_wptr<tav_clip>& source);
  tav_wptr<tav_clip> new_clip_for_media(tav_media_handle* media);
  // False when the clip is not in the list; a preload clip stays (true).
  bool remove_clip(const tav_wptr<tav_clip>& clip);
  // A clip made elsewhere (already shown by a layer) joins the list on top;
  // false when it is listed already.
  bool add_clip(const tav_wptr<tav_clip>& clip);
  void bring_clip_to_front(const tav_wptr<tav_clip>& clip);
  // Where a clip shown by that layer of that track parks; without either,
  // the next of 15 staggered places.
  std::pair<double, double> clip_position_for_layer(tav_layer* layer, tav_track* track);

  const std::vector<tav_wptr<tav_clip>>& clips() const { return clips_; }
  // The editor's box (the staggered places hang from its corners).
  t_rectf editor_box{0.0f, 0.0f, 17.0f, 10.0f};
  // The widget that draws the clips (the editor): its window extents bound
  // where a panel may be dragged and how high it may rest.
  tav_wptr<tav_widget> editor;
  // Whether the program is shutting down: removal then deletes at once.
  std::function<bool()> shutting_down;

private:
  std::vector<tav_wptr<tav_clip>> clips_;
  int unplaced_clip_count_ = 0;
};
