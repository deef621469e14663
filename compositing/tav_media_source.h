#pragma once
// A source that shows a media of the media cache on a layer: each frame it
// asks the media for its texture, as a clip does. It stands in for the
// clip where no clip exists yet (the program's test seam), so that live
// media such as the bridges can be put on a layer by name.
#include <compositing/tav_layer_source.h>
#include <widgets/tav_widget.h>

class tav_media_handle;

class tav_media_source : public tav_widget, public tav_layer_source {
public:
  static constexpr int media_source_type_id = 91;

  // The handle lives as long as the media cache; the source must not
  // outlive it.
  explicit tav_media_source(tav_media_handle* media);

  int type_id() override { return media_source_type_id; }
  void prepare_frame() override;
  bool layer_picture(t_layer_picture& picture) override;

  tav_media_handle* media() const { return media_; }
  int frames_prepared() const { return frame_; }

private:
  tav_media_handle* media_;
  GLuint texture_ = 0;
  int frame_ = 0;
};
