/*
 * Plays an optional probe movie and ties the movie decoders to the program's start, frames and
 * teardown. install_movie_services passes on the start-up flag and opens the movie,
 * movie_frame_work asks for a probe frame and then sweeps orphaned decoders, and shut_down_movies
 * releases the probe, waits for the decoders and takes the flag back. The three steps share the
 * probe pointer, which stays null when no movie was named or it could not be opened; the probe's
 * part of the later steps then does nothing.
 */
#include <app/program/tav_engine.h>
#include <app/program/tav_movies.h>
#include <app/program/tav_protocol.h>
#include <app/tav_errors.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_movie_hooks.h>
#include <media/tav_moviethreads.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kProbeFramesReported = 25;
constexpr int kTeardownWaitMs = 3000;

// Plays the probe movie from its start, one movie frame per program frame.
class probe_clip : public tav_media_user, public tav_syncmaster {
public:
  void reset_controls() override {}
  double get_volume() override { return 1.0; }
  double get_audio_skew() override { return 0.0; }
  // The position comes from the frame number, not from a clock: frame 10 at 40 ms is 400 ms. A
  // slow decoder thus delays the probe instead of making it skip frames.
  void get_play_state(double* position_ms, double* seek_request_ms, double* current_frame) override {
    *current_frame = frame.load();
    *position_ms = frame.load() * frame_ms;
    *seek_request_ms = -1.0;
  }
  int get_audio_channel() override { return 0; }

  std::atomic<int> frame{0};
  double frame_ms = 40.0;
};

// The media is given the clip's address, yet the clip is destroyed first, as members go in reverse
// order. release_clip must therefore run before a probe is deleted.
struct movie_probe {
  std::unique_ptr<tav_cached_media> media;
  probe_clip clip;
  bool reported = false;
};

movie_probe* probe = nullptr;

void probe_line(const std::string& text) {
  startup_protocol_line(text.c_str());
  if (!protocol_enabled()) log_message("%s", text.c_str());
}

void open_probe_movie() {
  const char* file = std::getenv("TAVOSCOPE_PROBE_MOVIE");
  if (!file || !*file) return;
  // The media cache makes the placeholders; without it yet, the probe does.
  if (tav_globalmediacache::placeholder_texture == 0) tav_globalmediacache::init_texture_pool();
  std::string error;
  auto media = open_ffmpeg_media(file, &error);
  if (!media) {
    probe_line("movie probe: cannot open " + std::string(file) + ": " + error);
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "movie probe: opened %dx%d, %u frames of %.2f ms, %s", media->width(),
                media->height(), media->frame_count(), double(media->frame_duration_ms()),
                media->is_yuv() ? "YUV 4:2:0" : "BGRA");
  probe_line(line);
  probe = new movie_probe();
  // Must be read before the move below, which leaves the local pointer null.
  probe->clip.frame_ms = media->frame_duration_ms();
  probe->media = std::move(media);
  probe->media->set_active_user(true, &probe->clip);
}

void play_probe_frame() {
  if (!probe) return;
  // The cast is unchecked and relies on probe->media coming from open_ffmpeg_media alone.
  auto* movie = static_cast<tav_ffmpegmedia*>(probe->media.get());
  int frame = probe->clip.frame.load() + 1;
  movie->get_frame_texture(frame, &probe->clip, 0);
  const t_decoder* decoder = movie->decoder_of(static_cast<tav_media_user*>(&probe->clip));
  const int delivered = decoder ? decoder->frames_delivered() : 0;
  // The clip moves on once its frame arrived, so every frame is decoded.
  if (delivered > probe->clip.frame.load()) probe->clip.frame = delivered;
  // A movie of 100 frames is reported at 25, one of 10 frames at 9. The count becomes an int
  // before the subtraction, so a count of 0 gives -1 rather than wrapping to a huge number.
  const int wanted = std::min<int>(kProbeFramesReported, int(movie->frame_count()) - 1);
  if (!probe->reported && delivered >= wanted) {
    probe->reported = true;
    probe_line("movie probe: " + std::to_string(delivered) + " frames decoded");
  }
}

// Decoders that the media cache's movies still hold: they end with the
// cache, after this step.
int decoders_held_by_cache() {
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  if (cache == nullptr) return 0;
  int held = 0;
  for (const std::shared_ptr<tav_cached_media>& media : cache->snapshot())
    if (auto* movie = dynamic_cast<tav_ffmpegmedia*>(media.get()))
      held += int(movie->spare_decoder_count() + movie->clip_decoder_count());
  return held;
}

}  // namespace

void install_movie_services() {
  set_movie_startup_flag(&starting_up);
  open_probe_movie();
}

void movie_frame_work() {
  play_probe_frame();
  tav_ffmpegmedia::clear_orphaned_decoders();
}

void shut_down_movies() {
  if (probe) {
    probe->media->release_clip(static_cast<tav_media_user*>(&probe->clip));
    delete probe;
    probe = nullptr;
  }
  // Decoders held by the cache outlive this step, so their number is passed to the wait. Running
  // out of time is only reported; the teardown goes on.
  if (!tav_ffmpegmedia::wait_for_retired_decoders(kTeardownWaitMs, decoders_held_by_cache())) {
    char line[128];
    std::snprintf(line, sizeof line, "movie decoders still running: %d", tav_ffmpegmedia::live_decoders());
    shutdown_protocol_line(line);
  }
  set_movie_startup_flag(nullptr);
}
