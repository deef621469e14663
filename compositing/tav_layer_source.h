#pragma once
// What a layer shows: the small interface through which a layer reaches its
// picture. The clip implements it (a clip is a widget that derives from
// this as well); until clips exist, test and seam media do.
//
// Per engine frame the layer first lets the source fetch and prepare its
// frame (prepare_frame), then reads the picture: the GL texture to draw,
// the media's size in pixels and the part of the texture that holds the
// picture. A source that shows nothing (no media yet, no texture) answers
// false and the layer contributes nothing to its track.
//
// Each layer reports when it takes or drops the source; when the last layer
// lets go and Shift is not held, the source is told it is no longer shown
// (the clip then leaves the editor).
#include <GL/glew.h>

#include <set>
#include <string>

class tav_layer;

struct t_layer_picture {
  GLuint texture = 0;
  unsigned width = 0;   // media width in pixels
  unsigned height = 0;  // media height in pixels
  float u = 1.0f;       // used extent of the texture, 1 for a texture of the picture's size
  float v = 1.0f;
};

class tav_layer_source {
public:
  virtual ~tav_layer_source() = default;

  // The frame of this engine frame: decode, run effects, bind. Once per
  // frame however many layers show the source.
  virtual void prepare_frame() {}
  virtual bool layer_picture(t_layer_picture& picture) = 0;
  // A preload clip whose preview is closed is drawn at reduced size.
  virtual bool reduced_size() { return false; }
  // The source file of the media shown, empty without media; a patch
  // that keeps running clips compares it with the stored movie.
  virtual std::string media_source_file() { return std::string(); }

  // Called by the layers; keeps the set of layers that show this source.
  void set_layer_attached(tav_layer* layer, bool attached);
  const std::set<tav_layer*>& attached_layers() const { return layers_; }

protected:
  // The last layer let go and Shift was not held.
  virtual void no_layer_left() {}

private:
  std::set<tav_layer*> layers_;
};
