#pragma once
// The program's Live Editor clip area until the editor exists: a top-level
// widget with the editor's type id over the editor's place on the canvas.
// It draws the clips of the editor's clip list as the editor's live view
// will (each clip's box, picture, information panel and corner buttons,
// each later one nearer the viewer), so a clip on a layer shows its panel
// and answers the mouse. While the list is empty it draws nothing and is
// not hit by the mouse. Main thread only.
#include <widgets/tav_widget.h>

class tav_cliplist;

// Clips that layers show before the editor's list exists (the program's
// test layers) join the list, each resting at (x, y).
void adopt_clips_on_layers(tav_cliplist& list, float x, float y);

class tav_clip_area : public tav_widget {
public:
  static constexpr int editor_type_id = 10;

  explicit tav_clip_area(tav_cliplist& list);
  ~tav_clip_area() override;
  int type_id() override { return editor_type_id; }
  void render() override;

private:
  tav_cliplist& list_;
};
