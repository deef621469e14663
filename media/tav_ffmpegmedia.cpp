/*
 * Plays movies through decoders that belong to single clips, and decides per file whether a movie
 * is played this way. Opening a file probes it with one decoder object, takes the format from it
 * and keeps it as the first spare. A clip takes a spare or a new decoder when it becomes active or
 * first asks for a texture, and its seeks and speed changes go to that decoder. Decoders given up
 * are retired, not reused: they arrive on a shared, locked orphan list, where
 * clear_orphaned_decoders joins and deletes them.
 */
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <media/tav_ffmpegdialog.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_movie_hooks.h>
#include <media/tav_moviethreads.h>
#include <platform/decoder/tav_moviedecoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// Guards orphaned_decoders, which decoder threads fill while another thread empties it.
std::mutex orphan_lock;
std::vector<t_decoder*> orphaned_decoders;
// Goes up once a decoder runs and down after its deletion, so spare, assigned, retiring and
// orphaned decoders all count.
std::atomic<int> live_decoder_count{0};
// Read when a decoder is made; switching it leaves existing decoders with the target they have.
std::atomic<bool> headless{false};

// Frames of headless decoders go nowhere.
class discarding_target : public tav_frame_target {
public:
  // Reports success for any non-null frame, so a decoder carries on as if the frame had been
  // uploaded.
  bool upload(const void* data, int, int) override { return data != nullptr; }
};
discarding_target discard_frames;

// May be negative if configured so; callers clamp it to 0 before turning it into a size.
int preloaded_decoders() {
  tav_singleton_hold<tav_config> config;
  return config->get_int("/media/ffmpeg/", "preloaded_decoders", 0);
}

const char* pixel_format_name(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P: return "YUV420p";
    case AV_PIX_FMT_YUYV422: return "YUYV422";
    case AV_PIX_FMT_RGB24: return "RGB24";
    case AV_PIX_FMT_YUV422P: return "YUV422p";
    case AV_PIX_FMT_YUV444P: return "YUV444p";
    case AV_PIX_FMT_YUV410P: return "YUV410p";
    case AV_PIX_FMT_YUV411P: return "YUV411p";
    case AV_PIX_FMT_UYVY422: return "UYVY422";
    case AV_PIX_FMT_UYYVYY411: return "UYYVYY411";
    case AV_PIX_FMT_YUV440P: return "YUV440p";
    default: return nullptr;
  }
}

std::string codec_long_name(const AVCodecContext* context) {
  return context && context->codec && context->codec->long_name ? context->codec->long_name : "";
}

std::string settings_section(const std::string& full_path) {
  std::string key = full_path;
  return "/media/mediafilesettings/" + tav_config::sanitize_key(key) + "/";
}

// Asks the operator; true for "External Codec".
bool ask_codec_choice(tav_config& config, const std::string& section, const std::string& full_path) {
  tav_ffmpegdialog dialog(nullptr, wxID_ANY, "");
  const std::string title = t_media_path::parse(full_path).full_name();
  dialog.SetTitle(wxString::FromUTF8(title.c_str()));
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = title;
  request.message = "Choose Internal vs. External Codec";
  // Anything but wxID_OK counts as external, so closing the dialog is an answer too.
  const bool external = dialog_seam().show_modal(dialog, request) != wxID_OK;
  // With the box unticked nothing is stored, the setting stays "unknown", and the question comes
  // up again the next time the file is claimed.
  if (dialog.remember->GetValue())
    config.set_string(section, "internal_externalcodec", external ? "external" : "internal");
  return external;
}

}  // namespace

// ---- construction -----------------------------------------------------------

tav_ffmpegmedia::tav_ffmpegmedia() = default;

tav_ffmpegmedia::~tav_ffmpegmedia() {
  log_message("drain_spare_decoders - ");
  // Retiring only starts the end of a decoder; the deletion follows in clear_orphaned_decoders, so
  // these pointers must not be deleted here.
  for (t_decoder* decoder : spare_decoders_) decoder->retire();
  spare_decoders_.clear();
  // Decoders still assigned keep pointers to their clips: they are retired
  // too, so none outlives its clip or this media.
  for (auto& entry : clip_decoders_) entry.second->retire();
  clip_decoders_.clear();
}

void tav_ffmpegmedia::set_headless_decoders(bool on) { headless = on; }

unsigned tav_ffmpegmedia::movie_frame_count(double duration_s, double frame_rate) {
  // Rounds to the nearest frame: 2.5 s at 25 frames per second gives 62.5, counted as 63. A
  // negative or NaN product fails the test below and gives 0.
  const double frames = std::floor(duration_s * frame_rate + 0.5);
  return frames > 0 ? unsigned(frames) : 0u;
}

// ---- the codec choice ------------------------------------------------------

bool tav_ffmpegmedia::use_external_codec(const std::string& file_name) {
  // A file that the decoder cannot open is turned down before any setting is written for it.
  tav_moviedecoder probe(file_name);
  if (probe.open() != decoder_ok) return false;
  tav_singleton_hold<tav_config> config;
  const std::string section = settings_section(file_name);
  config->set_string(section, "filename", file_name);
  const std::string value = config->get_string(section, "internal_externalcodec", "unknown");
  if (value == "external") return true;
  if (value == "internal") return false;
  // A stored value that is none of the three known words counts as external, without a question.
  if (value != "unknown") return true;
  // Either preference is enough: the second is read only when the first is false, and the dialog
  // is reached only when both are.
  bool prefer = config->get_bool("/media/avi/", "prefer_external", true);
  if (!prefer) prefer = config->get_bool("/media/quicktime/", "prefer_external", true);
  if (prefer) {
    // Storing the result pins it to the file, so a later change of the preferences does not affect
    // this movie.
    config->set_string(section, "internal_externalcodec", "external");
    return true;
  }
  // A dialog may only be shown on the main thread. Other threads get external, and nothing is
  // stored, so the question stays open.
  if (!wxThread::IsMain()) return true;
  // Tries to decode a frame before asking which streams there are. A file with sound alone has no
  // pictures to cache, so it is settled as external without asking.
  probe.next_video_frame();
  if (!probe.has_video() && probe.has_audio()) {
    config->set_string(section, "internal_externalcodec", "external");
    return true;
  }
  return ask_codec_choice(*config.get(), section, file_name);
}

// ---- open -------------------------------------------------------------------

std::unique_ptr<tav_moviedecoder> tav_ffmpegmedia::new_decoder_object() const {
  tav_moviedecoder::settings options;
  {
    // The inner scope gives up the configuration before the decoder object is built.
    tav_singleton_hold<tav_config> config;
    options.frame_threads = config->get_int("/media/ffmpeg/", "decoder_threads", 1);
  }
  return std::make_unique<tav_moviedecoder>(source_file.full_path(), options);
}

void tav_ffmpegmedia::store_media_information(tav_moviedecoder& object) {
  // Fields of an absent stream are left as they were; a pixel format without a name here becomes
  // an empty string.
  if (const AVCodecContext* video = object.video_codec_context()) {
    video_codec = codec_long_name(video);
    video_bit_rate = unsigned(video->bit_rate);
    const char* name = pixel_format_name(video->pix_fmt);
    pixel_format = name ? wxGetTranslation(name).ToStdString() : std::string();
  }
  if (const AVCodecContext* audio = object.audio_codec_context()) {
    audio_codec = codec_long_name(audio);
    audio_channels = unsigned(object.channels());
    audio_sample_rate = unsigned(audio->sample_rate);
    audio_bit_rate = unsigned(audio->bit_rate);
  }
}

bool tav_ffmpegmedia::open(const std::string& file_name) {
  set_file(file_name);
  // Needs set_file first, because new_decoder_object takes the path from source_file.
  std::unique_ptr<tav_moviedecoder> object = new_decoder_object();
  try {
    if (object->open() != decoder_ok) {
      error_text = "cannot open stream";
      return false;
    }
  } catch (...) {
    error_text = "serious problems";
    return false;
  }
  if (!object->has_video() && !object->has_audio()) {
    error_text = "cannot open video or audio codec";
    return false;
  }
  store_media_information(*object);
  int width = 1;
  int height = 1;
  unsigned frames = 0;
  float frame_ms = 50.0f;
  has_video_ = object->has_video();
  if (has_video_) {
    yuv_ = object->is_yuv420();
    full_range_ = object->is_full_range();
    width = object->width();
    height = object->height();
    // Without a known duration the decoder's own frame count is used. The frame time follows from
    // the rate: 25 per second gives 40 ms.
    frames = object->duration_s() > 0 ? movie_frame_count(object->duration_s(), object->frame_rate())
                                      : unsigned(object->frame_count());
    frame_ms = float(1000.0 / object->frame_rate());
  } else {
    // Sound alone gets a timeline of 1x1 frames lasting 50 ms, so 20 a second: 90 s become 1800
    // frames.
    frames = unsigned(object->duration_s() * 20);
  }
  if (!set_format(width, height, frames, frame_ms, false, false)) {
    error_text = "setDimensions failed";
    return false;
  }
  has_alpha_ = has_video_ && object->has_alpha();
  // The opened object becomes the first spare, so the file is not opened again for the first clip.
  // It comes after yuv_ is set, which make_decoder_thread passes on. A thread that fails to start
  // does not fail the open; take_decoder tries again later.
  if (t_decoder* decoder = make_decoder_thread(std::move(object))) spare_decoders_.push_back(decoder);
  return true;
}

std::unique_ptr<tav_cached_media> open_ffmpeg_media(const std::string& file_name, std::string* error) {
  auto media = std::make_unique<tav_ffmpegmedia>();
  if (media->open(file_name)) return media;
  if (error) *error = media->error_text;
  return nullptr;
}

// ---- the decoder pool -------------------------------------------------------

t_decoder* tav_ffmpegmedia::make_decoder_thread(std::unique_ptr<tav_moviedecoder> object) {
  try {
    auto decoder =
        std::make_unique<t_decoder>(std::move(object), yuv_, headless.load() ? &discard_frames : nullptr);
    // If run() fails, the unique_ptr deletes the decoder and the count stays untouched. After
    // release() the caller holds a raw pointer that must end in retire().
    if (!decoder->run()) return nullptr;
    ++live_decoder_count;
    return decoder.release();
  } catch (...) {
    return nullptr;
  }
}

t_decoder* tav_ffmpegmedia::take_decoder() {
  if (!spare_decoders_.empty()) {
    t_decoder* decoder = spare_decoders_.back();
    spare_decoders_.pop_back();
    return decoder;
  }
  return make_decoder_thread(new_decoder_object());
}

void tav_ffmpegmedia::assign_decoder(tav_media_user* user) {
  t_decoder* decoder = take_decoder();
  if (!decoder) return;  // the clip keeps the placeholder and asks again
  // Overwrites an existing entry without retiring its decoder, so callers first check that
  // decoder_of finds none. The key is the address of the tav_media_user part; under multiple
  // inheritance another base pointer of the same clip can differ and would not be found.
  clip_decoders_[static_cast<const void*>(user)] = decoder;
  // The cast gives null for a clip that is not a tav_syncmaster.
  decoder->set_syncmaster(dynamic_cast<tav_syncmaster*>(user));
}

void tav_ffmpegmedia::release_decoder(const void* clip_key) {
  auto found = clip_decoders_.find(clip_key);
  if (found == clip_decoders_.end()) {
    log_message("remove non-existing decoder?");
    return;
  }
  t_decoder* decoder = found->second;
  // Leaves the map before it is retired, so no later call for this clip can reach it.
  clip_decoders_.erase(found);
  decoder->retire();
  // Once the last clip has gone, spares beyond the configured number are retired as well; with the
  // default of 0 none remain.
  if (clip_decoders_.empty()) drain_spare_decoders(size_t(std::max(0, preloaded_decoders())));
}

void tav_ffmpegmedia::drain_spare_decoders(size_t count) {
  log_message("drain_spare_decoders - ");
  while (spare_decoders_.size() > count) {
    spare_decoders_.back()->retire();
    spare_decoders_.pop_back();
  }
}

void tav_ffmpegmedia::preload() {
  const size_t wanted = size_t(std::max(0, preloaded_decoders()));
  while (spare_decoders_.size() < wanted) {
    t_decoder* decoder = make_decoder_thread(new_decoder_object());
    // Stops at the first failure; going on would loop forever, as the list would not grow.
    if (!decoder) return;
    spare_decoders_.push_back(decoder);
  }
}

t_decoder* tav_ffmpegmedia::decoder_of(const void* clip_key) const {
  auto found = clip_decoders_.find(clip_key);
  return found == clip_decoders_.end() ? nullptr : found->second;
}

// ---- what clips call --------------------------------------------------------

void tav_ffmpegmedia::get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int depth) {
  t_decoder* decoder = decoder_of(static_cast<const void*>(user));
  if (!decoder) {
    // The first request only assigns a decoder and shows the placeholder; frames come from later
    // calls.
    assign_decoder(user);
    frame_in_texture_out = int(tav_globalmediacache::placeholder_texture);
    return;
  }
  const GLuint texture = decoder->get_frame_texture(frame_in_texture_out, depth);
  // The parameter leaves as a texture name, replacing whatever the decoder wrote into it. A movie
  // without video shows the RGBA placeholder.
  frame_in_texture_out = int(has_video_ ? texture : tav_globalmediacache::placeholder_texture_rgba);
}

void tav_ffmpegmedia::set_active_user(bool add, tav_media_user* user) {
  if (add) {
    if (!decoder_of(static_cast<const void*>(user))) assign_decoder(user);
  } else {
    release_decoder(static_cast<const void*>(user));
  }
}

void tav_ffmpegmedia::release_clip(const void* clip_key) { release_decoder(clip_key); }

void tav_ffmpegmedia::set_speed(const void* clip_key, double& speed) {
  // Clamped in the caller's variable, even when the clip has no decoder: 1.5 comes back as 1.0.
  if (speed > 1.0) speed = 1.0;
  if (speed < 0.0) speed = 0.0;
  if (t_decoder* decoder = decoder_of(clip_key)) decoder->set_speed(speed);
}

void tav_ffmpegmedia::seek(const void* clip_key, float frame, int) {
  seek_to_frame(clip_key, frame, nullptr);
}

void tav_ffmpegmedia::seek_to_frame(const void* clip_key, float frame, double* position_out) {
  if (t_decoder* decoder = decoder_of(clip_key)) {
    // Frames become milliseconds, cut to whole ones: frame 50 at 40 ms seeks to 2000. Without a
    // decoder position_out is not written, so the caller should initialise it.
    const float target_ms = frame * frame_duration_ms();
    decoder->seek(int(target_ms), true, position_out);
  }
}

bool tav_ffmpegmedia::is_ready(const void* clip_key) {
  t_decoder* decoder = decoder_of(clip_key);
  return decoder && decoder->frames_delivered() > 0;
}

std::string tav_ffmpegmedia::get_shader_name() const { return yuv_ ? "sys_yuv420bgra" : "sys_FFMpegBGRA"; }

std::string tav_ffmpegmedia::get_slowmotion_shader_name() const {
  return yuv_ ? "sys_yuv420bgra_slomo" : "sys_FFMpegBGRASlowMotion";
}

// ---- orphans ----------------------------------------------------------------

void tav_ffmpegmedia::add_orphaned_decoder(t_decoder* decoder) {
  std::lock_guard<std::mutex> guard(orphan_lock);
  orphaned_decoders.push_back(decoder);
}

void tav_ffmpegmedia::clear_orphaned_decoders() {
  for (;;) {
    t_decoder* decoder = nullptr;
    {
      // The lock covers one removal at a time and is free during the join, so other decoders can
      // still add themselves meanwhile.
      std::lock_guard<std::mutex> guard(orphan_lock);
      if (orphaned_decoders.empty()) return;
      decoder = orphaned_decoders.back();
      orphaned_decoders.pop_back();
    }
    log_message("clear_orphaned_decoders - ");
    decoder->join();  // it put itself here as its last step
    delete decoder;
    // Counted down only after the delete, so wait_for_retired_decoders cannot report success while
    // a decoder still exists.
    --live_decoder_count;
  }
}

int tav_ffmpegmedia::live_decoders() { return live_decoder_count.load(); }

bool tav_ffmpegmedia::wait_for_retired_decoders(int timeout_ms, int still_held) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Sweeps before looking at the clock, so even a timeout of 0 clears what is already waiting.
    clear_orphaned_decoders();
    if (live_decoder_count.load() <= still_held) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

namespace {
// Decoders of this media put themselves on its orphan list.
const bool orphan_sink_installed = [] {
  // Runs with the static initialisation of this unit, so start-up code need not install the sink.
  t_decoder::set_orphan_sink(&tav_ffmpegmedia::add_orphaned_decoder);
  return true;
}();
}  // namespace

void tav_register_ffmpeg_media_kind() {
  t_media_kind movie;
  movie.kind = media_file_ffmpeg;
  movie.claim_order = tav_media_claim::ffmpeg;
  movie.claims = [](const std::string& path) { return tav_ffmpegmedia::use_external_codec(path); };
  // Returns an unopened media object and ignores the path; open() has to follow before it has a
  // format or a decoder.
  movie.create = [](const std::string&) -> std::unique_ptr<tav_cached_media> {
    return std::make_unique<tav_ffmpegmedia>();
  };
  tav_globalmediacache::register_media_kind(movie);
  tav_globalmediacache::set_orphaned_decoders_hook(&tav_ffmpegmedia::clear_orphaned_decoders);
}
