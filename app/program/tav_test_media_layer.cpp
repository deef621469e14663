/*
 * Opens one media through the cache and places a small layer source that plays it in a loop. The
 * source keeps only the handle and asks it for the media on each use, treating a null media or one
 * without frames as nothing to show. prepare_frame steps the frame number, and layer_picture
 * fetches the texture of that frame. The media cache and the track manager must exist before the
 * placing function runs, otherwise it returns without a word.
 */
#include <app/program/tav_engine.h>
#include <app/program/tav_protocol.h>
#include <app/program/tav_test_media_layer.h>
#include <app/tav_errors.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_layer_source.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_cached_media.h>
#include <media/tav_cachedmediaframe.h>
#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <media/tav_media_hooks.h>
#include <widgets/tav_widget.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class tav_media_layer_source : public tav_widget, public tav_layer_source, public tav_media_user {
public:
  explicit tav_media_layer_source(tav_media_handle* handle) : handle_(handle) {}
  ~tav_media_layer_source() override {
    // Undoes the registration of prepare_frame in reverse order, so the media does not keep a
    // pointer to a destroyed user.
    if (tav_cached_media* media = handle_->get()) {
      media->set_active_user(false, this);
      media->register_clip(false, this);
    }
  }
  int type_id() override { return 91; }

  void prepare_frame() override {
    tav_cached_media* media = handle_->get();
    if (media == nullptr || media->frame_count() == 0) return;
    // Registration waits for the first call that finds a media with frames, and active_ keeps it
    // from being repeated.
    if (!active_) {
      media->register_clip(true, this);
      media->set_active_user(true, this);
      active_ = true;
    }
    // Advances one frame per call, not by elapsed time: with 3 frames the sequence is 1, 2, 0, 1.
    frame_ = (frame_ + 1) % static_cast<int>(media->frame_count());
  }

  bool layer_picture(t_layer_picture& picture) override {
    tav_cached_media* media = handle_->get();
    if (media == nullptr || media->frame_count() == 0) return false;
    // The variable goes in as a frame number and comes back as a texture name. Zero or the cache's
    // placeholder means there is no picture to report yet.
    int texture = frame_;
    media->get_frame_texture(texture, this, 0);
    if (texture == 0 || static_cast<GLuint>(texture) == tav_globalmediacache::placeholder_texture)
      return false;
    report_format(media);
    picture.texture = static_cast<GLuint>(texture);
    picture.width = static_cast<unsigned>(media->width());
    picture.height = static_cast<unsigned>(media->height());
    picture.u = media->texture_scale_u();
    picture.v = media->texture_scale_v();
    return true;
  }

  void reset_controls() override {}
  void lookahead_positions(std::vector<int>& positions, int count) override {
    tav_cached_media* media = handle_->get();
    if (media == nullptr || media->frame_count() == 0) return;
    // Steps in units of 50 from the multiple at or below the current frame: frame 120 of 200 with
    // count 3 gives 100, 150 and 0.
    for (int i = 0; i < count; ++i)
      positions.push_back((frame_ / 50 + i) * 50 % static_cast<int>(media->frame_count()));
  }

private:
  void report_format(tav_cached_media* media) {
    tav_cachedmediaframe* record = media->get_frame(static_cast<unsigned>(frame_));
    const unsigned format = record != nullptr ? record->format() : 0;
    // Format 0 leaves last_format_ alone, so a gap between two frames of the same format does not
    // log it twice.
    if (format == 0 || format == last_format_) return;
    last_format_ = format;
    char line[128];
    std::snprintf(line, sizeof line, "test media layer: frames from format 0x%x", format);
    log_message("%s", line);
    if (protocol_enabled()) std::fprintf(stderr, "%s\n", line);
  }

  tav_media_handle* handle_;
  bool active_ = false;
  int frame_ = 0;
  unsigned last_format_ = 0;
};

}  // namespace

void place_test_media_layer_from_environment() {
  const char* path = std::getenv("TAVOSCOPE_TEST_MEDIA_LAYER");
  if (path == nullptr || *path == '\0' || engine_mediacache == nullptr ||
      tav_trackmanager::instance == nullptr)
    return;
  std::string name = path;
  tav_media_handle* handle = engine_mediacache->get_media(name);
  if (handle == nullptr) {
    log_message("test media layer: not opened %s", path);
    return;
  }
  auto* source = new tav_media_layer_source(handle);
  tav_wptr<tav_layer> layer = tav_trackmanager::instance->place_clip(tav_wptr<tav_widget>(source), 0, -33);
  if (!layer) return;
  tav_trackmanager::instance->mark_track_dirty(layer->track());
  log_message("test media layer: %s placed in slot %d", path, layer->position_in_stack + 1);
}
