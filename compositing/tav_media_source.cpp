#include <compositing/tav_media_source.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>

tav_media_source::tav_media_source(tav_media_handle* media) : media_(media) {}

void tav_media_source::prepare_frame() {
  texture_ = 0;
  if (media_ == nullptr || media_->get() == nullptr) return;
  int texture = frame_++;
  media_->get()->get_frame_texture(texture, nullptr, 0);
  texture_ = static_cast<GLuint>(texture);
}

// Until the media has a picture it hands out the placeholder; the layer
// then shows nothing rather than a black square.
bool tav_media_source::layer_picture(t_layer_picture& picture) {
  if (texture_ == 0 || texture_ == tav_globalmediacache::placeholder_texture) return false;
  tav_cached_media* media = media_->get();
  picture.texture = texture_;
  picture.width = static_cast<unsigned>(media->width());
  picture.height = static_cast<unsigned>(media->height());
  picture.u = media->texture_scale_u();
  picture.v = media->texture_scale_v();
  return true;
}
