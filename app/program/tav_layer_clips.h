#pragma once
// Clips that layers show before the editor's list exists (the program's
// test layers) join the list, each resting at (x, y). Main thread only.

class tav_cliplist;

void adopt_clips_on_layers(tav_cliplist& list, float x, float y);
