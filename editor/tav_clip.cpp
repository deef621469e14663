/*
 * Plays one media object as a clip: its sliders hold the key range, speed, mode and position as
 * fractions, and the picture is derived from them. Once per frame bind_output_texture() follows
 * the media object, lets advance() move the playhead and write the sliders back, then runs the
 * effect chain. User actions arrive through command() and mostly end in a slider change or a seek.
 * The decoder thread does not read the sliders; it takes a snapshot published under a mutex, plus
 * an atomic flag for wraps.
 */
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_muparser.h>
#include <app/tav_singleton.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_effects.h>
#include <editor/tav_cliplist.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_condcallback.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Both functions are shared by all clips. While they are empty, the clips fall back on the frame
// clock.
std::function<int64_t()> clock_now;
std::function<long()> clock_frame;

// Makes a named child, reachable by its caption. A negative link index leaves the widget without a
// link, so its changes are not sent to the clip's command().
template <typename T>
tav_wptr<T> make_child(tav_clip* clip, const std::string& caption, T* widget, int link_index) {
  tav_wptr<T> pointer(widget);
  widget->set_caption(caption);
  clip->add_child(caption, widget);
  if (link_index >= 0) widget->set_link(tav_wptr<tav_widget>(clip), link_index);
  return pointer;
}

// A control of the panel that is no named child (no control address).
template <typename T>
tav_wptr<T> panel_control(tav_clip* clip, T* widget, int link_index) {
  tav_wptr<T> pointer(widget);
  widget->set_owner(tav_wptr<tav_widget>(clip));
  if (link_index >= 0) widget->set_link(tav_wptr<tav_widget>(clip), link_index);
  return pointer;
}

}  // namespace

void tav_clip::set_clock(std::function<int64_t()> now_ms, std::function<long()> frame_number) {
  clock_now = std::move(now_ms);
  clock_frame = std::move(frame_number);
}

int64_t tav_clip::now_ms() const { return clock_now ? clock_now() : gl_frame_clock_ms(); }

// A clock that reads earlier than the start counts as no time passed, not as negative time.
int64_t tav_clip::elapsed_ms() const { return std::max<int64_t>(0, now_ms() - start_ms_); }

const std::vector<std::string>& tav_clip::play_modes() {
  // The order is fixed: a name's index is the case number in the playhead's step() and the number
  // both index functions return.
  static const std::vector<std::string> modes = {"stop", "loop", "oneshot", "bounce", "jitter", "random"};
  return modes;
}

int tav_clip::engine_mode_index(float mode_value) {
  // Rounds to the nearest sixth: 0.2 * 6 = 1.2 gives 1 (loop). A full slider gives 6 and is
  // clamped to 5 (random).
  const int index = static_cast<int>(std::lround(static_cast<double>(mode_value) * 6.0));
  return std::clamp(index, 0, 5);
}

int tav_clip::shown_mode_index(float mode_value) {
  // The detents are stored in single precision (5/6 lands just below); the
  // small allowance keeps both rules on the same mode there.
  const double v = std::min(static_cast<double>(mode_value), 0.99);
  // Rounds down where the engine rounds to the nearest: 0.3 gives 1 here but 2 there. The two
  // agree again once step() has moved the slider onto a detent.
  return std::clamp(static_cast<int>(std::floor(v * static_cast<double>(play_modes().size()) + 1e-5)), 0, 5);
}

tav_clip::tav_clip() {
  set_bbox(0.0f, 0.0f, 4.0f, 4.0f);
  keyin_slider = make_child(this, "KeyIn", new tav_slider(), link_keyin);
  keyout_slider = make_child(this, "KeyOut", new tav_slider(), link_keyout);
  // Position carries no link because advance() writes it each frame; user seeks come in through
  // position_view_slider instead.
  position_slider = make_child(this, "Position", new tav_slider(), -1);
  speed_slider = make_child(this, "Speed", new tav_slider(), link_speed);
  mode_slider = make_child(this, "Mode", new tav_slider(), link_mode);
  play_button = make_child(this, "Reset", new tav_playbutton(), link_play);
  position_view_slider = tav_wptr<tav_slider>(new tav_slider());
  position_view_slider->set_link(tav_wptr<tav_widget>(this), link_position_view);
  speed_spin = panel_control(this, new tav_spinctrl(), link_speed_spin);
  // The spin control edits one slider at a time, at first the speed; attach_spin() hands it to
  // whichever slider was released last.
  speed_spin->attach(tav_wptr<tav_widget>(speed_slider.get()));
  title_button = panel_control(this, new tav_textbutton(), -1);
  title_button->set_bbox(0.0f, 0.0f, 4.0f, 0.35f);
  panel_toggle = panel_control(this, new tav_openpanelchoice(), link_panel_toggle);
  // The cast makes the template deduce tav_textbutton, so the returned pointer has the type of the
  // member.
  minimize_button =
      panel_control(this, static_cast<tav_textbutton*>(new tav_minimizebutton()), link_minimize);
  delete_button = panel_control(this, static_cast<tav_textbutton*>(new tav_deletebutton()), link_delete);
  add_button = panel_control(this, static_cast<tav_textbutton*>(new tav_addbutton()), link_add);
  effects = {no_effect_name};
  // init() writes to the sliders and the play button, so it has to come after they are made.
  init();
  // Remembers the loop setting left by init(), so that toggle_play() has a mode to return to from
  // the start.
  resume_mode_value = mode_slider->get_value();
  update_help_caption();
}

tav_clip::~tav_clip() {
  close_settings_panel();
  // The media is let go while the sliders still exist, since set_media() publishes a snapshot on
  // this path.
  set_media(nullptr);
  destroy_media_buttons();
  if (tav_clip_effects* registry = clip_effects()) registry->forget_owner(this);
  // The children are handed to the registry's deletion queue, so without a registry this step is
  // skipped.
  if (!tav_widgetregistry::exists()) return;
  for (tav_widget* child : std::initializer_list<tav_widget*>{
           play_button.get_or_null(), mode_slider.get_or_null(), speed_slider.get_or_null(),
           position_slider.get_or_null(), keyout_slider.get_or_null(), keyin_slider.get_or_null(),
           position_view_slider.get_or_null(), speed_spin.get_or_null(), title_button.get_or_null(),
           panel_toggle.get_or_null(), minimize_button.get_or_null(), delete_button.get_or_null(),
           add_button.get_or_null()})
    if (child) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(child));
}

// ---- small helpers ------------------------------------------------------------

float tav_clip::slider_value(const tav_wptr<tav_slider>& slider) const {
  return slider ? slider->get_value() : 0.0f;
}

void tav_clip::set_slider(const tav_wptr<tav_slider>& slider, float value) {
  // Writing to a missing slider is an error, whereas slider_value() reads a missing one as 0.
  if (!slider) throw std::runtime_error("Null pointer");
  slider->set_value(value);
}

// Asked anew on each call because a handle can come to hold another object; follow_media_object()
// deals with that change.
tav_cached_media* tav_clip::media() const { return media_ ? media_->get() : nullptr; }

void tav_clip::apply_running_rule() {
  // While the clip is not running the stamp keeps up with the clock, so waiting time is never
  // played. Started at 1000 and now at 1500, the stamp becomes 500, equal to elapsed_ms(), and the
  // difference is 0.
  if (!is_running()) clock_stamp_ms_ = now_ms() - start_ms_;
}

// ---- accessors ----------------------------------------------------------------

float tav_clip::position_value() { return slider_value(position_slider); }

// Maps the slider's 0..1 to -5..5: 0.5 stands still, 0.6 is normal speed and 0.4 the same speed
// backwards.
float tav_clip::speed() { return slider_value(speed_slider) * 10.0f - 5.0f; }

float tav_clip::key_in_frame() {
  tav_cached_media* m = media();
  return m ? slider_value(keyin_slider) * static_cast<float>(m->frame_count()) : 0.0f;
}

float tav_clip::key_out_frame() {
  tav_cached_media* m = media();
  // The count is tested for 0 because subtracting 1 from an unsigned 0 would wrap. Counting to
  // frame_count - 1 makes a slider at 1.0 name the last frame: 99 of 100.
  if (m == nullptr || m->frame_count() == 0) return 0.0f;
  return slider_value(keyout_slider) * static_cast<float>(m->frame_count() - 1);
}

double tav_clip::media_duration_at_speed() {
  tav_cached_media* m = media();
  if (m == nullptr) return 0.0;
  const double s = speed();
  // Speed 0 is treated as 1 to avoid a division by zero. 100 frames of 40 ms at speed 2 last 2000
  // ms; a negative speed gives a negative duration.
  return m->frame_count() * static_cast<double>(m->frame_duration_ms()) / (s == 0.0 ? 1.0 : s);
}

double tav_clip::playable_duration() {
  tav_cached_media* m = media();
  if (m == nullptr || m->frame_count() == 0) return 0.0;
  // Other media count the steps between frames, one fewer than the frames. A picture keeps its
  // full count, or a single frame would have no length.
  const unsigned frames = m->get_kind() == media_kind_picture ? m->frame_count() : m->frame_count() - 1;
  double length = static_cast<double>(m->frame_duration_ms()) * frames;
  const double s = speed();
  if (s != 0.0) length /= s;
  return length;
}

double tav_clip::remaining_duration() {
  return media_duration_at_speed() * (slider_value(keyout_slider) - position_value());
}

double tav_clip::key_range_duration() {
  return media_duration_at_speed() * (slider_value(keyout_slider) - slider_value(keyin_slider));
}

std::string tav_clip::play_mode_name() { return play_modes()[shown_mode_index(slider_value(mode_slider))]; }

bool tav_clip::is_idle() {
  // Idle means that none of these five sliders is held down.
  for (const auto* s : {&keyin_slider, &keyout_slider, &speed_slider, &position_slider, &mode_slider})
    if (*s && (*s)->pressed) return false;
  return true;
}

bool tav_clip::is_running() {
  tav_cached_media* m = media();
  // At least one frame must have been rendered, and the media must be ready for this clip. Until
  // then apply_running_rule() holds the clock still.
  return rendered_frames_ > 0 && m != nullptr && m->is_ready(static_cast<tav_media_user*>(this));
}

// ---- the play-mode engine -------------------------------------------------------

void t_clip_playhead::step() {
  if (clip == nullptr) throw std::runtime_error("Null pointer");
  // Positions here are fractions of the whole media. The step clamps the old position into the key
  // range, turns elapsed time and speed into a fraction, wraps it inside the range and then lets
  // the play mode replace the result.
  tav_clip& c = *clip;
  tav_cached_media* media = c.media();
  if (media == nullptr) return;

  const unsigned frames = media->frame_count();
  const double frame_ms = media->frame_duration_ms();
  const double pos = c.position_value();
  tav_slider& speed_slider = *c.speed_slider;
  // The speed is read before the mode change below may alter the slider, so this step still moves
  // at the old speed.
  const double lo = speed_slider.loval, hi = speed_slider.hival, s = speed_slider.value;
  const double kin = c.slider_value(c.keyin_slider);
  const double kout = c.slider_value(c.keyout_slider);
  const double inv = frames > 0 ? 1.0 / frames : 0.0;
  // A thousandth of a frame before key out. With 100 frames and key out at 1.0 this is 0.99999,
  // which still falls inside the last frame.
  const double last = std::max(0.0, kout - 0.001 * inv);
  const double p = pos <= kout ? std::max(kin, pos) : kout;
  const int index = tav_clip::engine_mode_index(c.slider_value(c.mode_slider));

  // 6 lies outside the modes 0..5 and marks a playhead that has seen none yet: the first step only
  // records mode and speed.
  if (last_mode == 6) {
    last_mode = index;
    saved_speed = static_cast<float>(speed_slider.value);
  } else if (index != last_mode) {
    // Stop is made by setting the speed slider to 0.5, speed 0. Switching to another mode puts the
    // speed saved here back.
    if (index == 0) {
      saved_speed = static_cast<float>(speed_slider.value);
      speed_slider.set_value(0.5f);
    } else {
      speed_slider.set_value(saved_speed);
    }
    last_mode = index;
  }

  c.apply_running_rule();
  const int64_t elapsed = c.elapsed_ms();
  const double speed = (lo + (hi - lo) * s) * 10.0 - 5.0;
  // Time since the stamp that advance() set on the previous frame; 0 while the clip is not
  // running.
  const double dt = static_cast<double>(elapsed - c.clock_stamp_ms_);
  double d = dt * speed;
  // Media of this kind is not played backwards: a negative step becomes standstill.
  if (d < 0.0 && media->get_kind() == media_kind_ffmpeg) d = 0.0;

  // Without frames or a frame duration there is nothing to advance through.
  const double range = kout - kin;
  // 40 ms at speed 1 with 40 ms frames is one frame, or 0.01 of a media with 100 frames.
  const double step = (frames > 0 && frame_ms > 0.0) ? (d / frame_ms) * inv : 0.0;
  double w = 0.0;
  if (range > 0.0) {
    // Adding range keeps small backward steps positive. With keys 0.2 and 0.8, p = 0.79 and a step
    // of 0.02, the sum 1.21 leaves 0.01, so play goes on at 0.21. An empty range skips this, as
    // fmod by 0 gives no number, and the position stays at key in.
    w = std::fmod(range - kin + p + step, range);
    if (w < 0.0) w += range;
  }

  // A wrap raises the flag until the decoder thread takes it; the flag is
  // never written back here, or a wrap the decoder took meanwhile would be
  // raised again and read as a second jump.
  const double t = (p - kin) + step;
  // Without a wrap t and w agree up to rounding; a wrap sets them a whole range apart. In the
  // example above t is 0.61 and w 0.01, well over the tenth of the range asked for.
  const bool wrapped = (speed > 0.0 && t - w > 0.1 * range) || (speed < 0.0 && w - t > 0.1 * range);

  const double n = kin + w;
  double next = n;
  switch (index) {
    case 0:
    // Stop needs no handling of its own: with the speed at 0 the step is 0.
    case 1: break;
    case 2: {
      const double e = p + step;
      const float sv = static_cast<float>(speed_slider.value);
      // At standstill p is kept instead of n, because a clip resting exactly on key out would be
      // wrapped back to key in.
      if (sv == 0.5f) {
        next = p;
      } else if (sv > 0.5f && e >= last) {
        // The speed is noted before it is set to 0, since publish_snapshot() still needs the
        // direction of a finished oneshot.
        c.oneshot_stop_speed = sv * 10.0 - 5.0;
        speed_slider.set_value(0.5f);
        next = last;
      } else if (sv < 0.5f && e <= kin) {
        c.oneshot_stop_speed = sv * 10.0 - 5.0;
        speed_slider.set_value(0.5f);
        next = kin;
      }
      break;
    }
    case 3: {
      const double e = p + step;
      if (e > kout) {
        next = kout;
        // Mirroring the slider around 0.5 reverses the direction at equal speed: 0.6 becomes 0.4,
        // so 1 becomes -1.
        speed_slider.set_value(1.0f - static_cast<float>(speed_slider.value));
      } else if (e < kin) {
        next = kin;
        speed_slider.set_value(1.0f - static_cast<float>(speed_slider.value));
      }
      break;
    }
    case 4: {
      // A spread ten frames wide, centred on the normal position: with 100 frames the offset runs
      // from -0.05 to 0.05.
      const double jitter = frames > 0 ? 10.0 / frames : 0.0;
      next = n + (std::rand() / 2147483647.0) * jitter - 0.5 * jitter;
      break;
    }
    // Random ignores the step and picks a point anywhere between key in and key out.
    default: next = kin + (std::rand() / 2147483647.0) * range; break;
  }

  // Moves the mode slider onto its sixth, for example from 0.2 to 0.1667. Comparing in single
  // precision avoids setting it again on each frame.
  const float detent = static_cast<float>(index * (1.0 / 6.0));
  if (detent != static_cast<float>(c.mode_slider->value)) c.mode_slider->set_value(detent);
  // Time spent at speed 0 is dropped, so play does not leap ahead when the speed comes back.
  if (speed == 0.0) c.clock_stamp_ms_ = elapsed;
  position = next;
  c.apply_speed_to_media();
  if (wrapped) c.wrapped_.store(true);
}

// ---- per frame --------------------------------------------------------------------

void tav_clip::advance() {
  tav_cached_media* m = media();
  if (m == nullptr) return;
  double pos;
  // When something is routed into the view slider, that value is the position and the playhead
  // does not step.
  if (position_view_slider->route_in_count() > 0) {
    pos = position_view_slider->get_value();
  } else {
    playhead.step();
    pos = playhead.position;
  }
  // This has to run before the stamp is renewed below, because it adds the time since the old
  // stamp to progress_ms.
  update_timing_values();

  // A slider held by the user overrides the computed position, so the picture follows the drag.
  // The later tests win: key in over key out over position.
  if (position_slider->pressed) pos = position_slider->get_value();
  if (keyout_slider->pressed) pos = keyout_slider->get_value();
  if (keyin_slider->pressed && keyin_slider->is_touched()) pos = keyin_slider->get_value();

  const float kin = keyin_slider->get_value();
  const float kout = keyout_slider->get_value();
  float new_kin = kin;
  if (kin < 0.0f) new_kin = 0.0f;
  // Crossed keys are settled by pulling key in down: 0.7 against a key out of 0.5 becomes 0.5. The
  // sliders are written only when a value really changes.
  if (kin > kout) new_kin = kout;
  if (new_kin != kin) keyin_slider->set_value(new_kin);
  const float new_kout = kout > 1.0f ? 1.0f : std::max(kout, new_kin);
  if (new_kout != kout) keyout_slider->set_value(new_kout);

  position_slider->set_value(static_cast<float>(pos));
  // The view slider follows unless the user has hold of it. Its link index is changed during the
  // write so that the update does not come back to command() as a seek request.
  if (!position_view_slider->is_touched()) {
    position_view_slider->link_index = 0;
    position_view_slider->set_value(position_slider->get_value());
    position_view_slider->link_index = link_position_view;
  }
  apply_running_rule();
  clock_stamp_ms_ = elapsed_ms();
  // The small deduction keeps position 1.0 on the last frame: 100 frames give 99.999, cut to 99.
  current_frame_ = static_cast<float>((m->frame_count() - 0.001) * pos);
  audio_gain_value_ = audio_gain();
  // Published last, so that the decoder thread gets this frame's position and keys together.
  publish_snapshot();
}

void tav_clip::update_timing_values() {
  tav_cached_media* m = media();
  if (m == nullptr) {
    one_frame_ms = 0.0;
    return;
  }
  const double frame_ms = m->frame_duration_ms();
  const unsigned n = m->frame_count();
  // For media other than pictures the last frame has no step after it; the test keeps an unsigned
  // 0 from wrapping.
  const unsigned frames = m->get_kind() == media_kind_picture ? n : (n > 0 ? n - 1 : 0);
  double length = frame_ms * frames;
  const double s = speed();
  if (s != 0.0) length /= s;
  apply_running_rule();
  const int64_t elapsed = elapsed_ms();
  // Progress adds up clock time and does not depend on speed or wraps, unlike position_ms, which
  // follows the playhead.
  progress_ms += static_cast<double>(elapsed - clock_stamp_ms_);
  position_ms = length * playhead.position;
  begin_ms = length * slider_value(keyin_slider);
  end_ms = length * slider_value(keyout_slider);
  one_frame_ms = frame_ms;
}

void tav_clip::bind_output_texture() {
  const long frame = clock_frame ? clock_frame() : static_cast<long>(gl_frame_clock_ms());
  // A clip shown in several layers is asked more than once per frame but may advance only once.
  // rendered_once_ covers the first call, when the stored number means nothing yet.
  if (rendered_once_ && last_render_frame_ == frame) return;
  last_render_frame_ = frame;
  rendered_once_ = true;
  follow_media_object();
  advance();
  render_chain();
  // Counted after the work, so during the first advance() is_running() is still false and the time
  // before it is not played.
  ++rendered_frames_;
}

void tav_clip::render_chain() {
  tav_cached_media* m = media();
  if (m == nullptr) {
    output_texture_ = tav_globalmediacache::placeholder_texture;
    return;
  }
  tav_clip_effects* registry = clip_effects();
  const std::string first = effects.empty() ? std::string() : effects.front();
  // Such a first effect samples the media itself, so it replaces the display effect: the shader
  // name is cleared below and the media is passed along as its source.
  const bool first_samples = registry && first != no_effect_name && registry->uses_extra_samplers(first);
  const double s = std::fabs(speed());
  // Blending between frames is for slow motion only, at speeds between 0 and 1 in either
  // direction.
  const bool blend = m->has_timeline() && s > 0.0 && s < 1.0 && !first_samples;

  // The media's own frame; the display effect (when the registry exists)
  // turns it into the picture.
  int frame_texture = static_cast<int>(current_frame_);
  // frame_texture works both ways: it goes in as the frame number and comes back as the texture.
  m->get_frame_texture(frame_texture, static_cast<tav_media_user*>(this), 0);
  output_texture_ = static_cast<GLuint>(frame_texture);
  if (registry == nullptr) return;

  const int w = m->width(), h = m->height();
  std::string name = blend ? m->get_slowmotion_shader_name() : m->get_shader_name();
  if (first_samples) name.clear();
  if (!name.empty()) output_texture_ = registry->render_effect(m, output_texture_, name, this, w, h);
  // Each effect takes the previous output as its input; empty entries and the "no effect" name are
  // passed over.
  for (size_t i = 0; i < effects.size(); ++i) {
    if (effects[i] == no_effect_name || effects[i].empty()) continue;
    tav_cached_media* source = (i == 0 && first_samples) ? m : nullptr;
    output_texture_ = registry->render_effect(source, output_texture_, effects[i], this, w, h);
  }
  if (output_texture_ != 0) {
    glBindTexture(GL_TEXTURE_2D, output_texture_);
    // The function is tested first because the GL loader may leave it null.
    if (glGenerateMipmap) glGenerateMipmap(GL_TEXTURE_2D);
  }
}

bool tav_clip::layer_picture(t_layer_picture& picture) {
  tav_cached_media* m = media();
  if (m == nullptr || output_texture_ == 0) return false;
  picture.texture = output_texture_;
  // Negative sizes become 0 before the unsigned cast, and the return value then reports that there
  // is no picture.
  picture.width = static_cast<unsigned>(std::max(0, m->width()));
  picture.height = static_cast<unsigned>(std::max(0, m->height()));
  // Effects render into textures of the picture's size; the media's own
  // texture may be larger.
  const bool own_texture = clip_effects() == nullptr;
  picture.u = own_texture ? m->texture_scale_u() : 1.0f;
  picture.v = own_texture ? m->texture_scale_v() : 1.0f;
  return picture.width > 0 && picture.height > 0;
}

// ---- playback control -----------------------------------------------------------

void tav_clip::reset_controls() {
  keyin_slider->set_value(0.0f);
  keyout_slider->set_value(1.0f);
  position_slider->set_value(0.0f);
  // 0.6 is speed 1, and the mode value 0.2 below is loop under both rounding rules.
  speed_slider->set_value(0.6f);
  mode_slider->set_value(0.2f);
  if (play_button) {
    play_button->value = 1.0;
    play_button->set_running(true);
  }
  keyin_slider->set_secondary_value(0.0f);
  keyout_slider->set_secondary_value(1.0f);
  position_slider->set_secondary_value(0.0f);
  speed_slider->set_secondary_value(0.6f);
  mode_slider->set_secondary_value(0.2f);
  speed_slider->set_range(-5.0, 5.0);
  one_frame_ms = progress_ms = position_ms = begin_ms = end_ms = 0.0;
  current_frame_ = 0.0f;
  clock_stamp_ms_ = 0;
  // A start at the present moment and a stamp of 0 belong together: elapsed time begins at 0.
  start_ms_ = now_ms();
  oneshot_stop_speed = speed();
}

void tav_clip::seek_to_position() {
  // The target is whatever position_slider holds, so callers set that slider first.
  apply_running_rule();
  clock_stamp_ms_ = elapsed_ms();
  current_frame_ = 0.0f;
  // A wrap still waiting for the decoder thread would otherwise send it to a key position after
  // this seek.
  wrapped_ = false;
  tav_cached_media* m = media();
  if (m != nullptr) {
    const float p = position_value();
    progress_ms = playable_duration() * p;
    current_frame_ = p * static_cast<float>(m->frame_count());
    m->seek(static_cast<tav_media_user*>(this), current_frame_, 0);
    playhead.position = p;
    position_slider->set_value(p);
    position_view_slider->set_value(p);
  }
  // The stamp is renewed after the seek, so the time the seek took is not played.
  clock_stamp_ms_ = elapsed_ms();
  publish_snapshot();
}

void tav_clip::rewind_to_key_in() {
  position_slider->set_value(keyin_slider->get_value());
  seek_to_position();
}

void tav_clip::set_speed(float x) {
  // Speeds outside -5..5 are clamped; 1 becomes 0.6. The value is written directly, and the
  // command below then passes it on to the media as a slider change would.
  speed_slider->value = std::clamp((x + 5.0f) / 10.0f, 0.0f, 1.0f);
  command(t_widget_command{static_cast<float>(link_speed), 0.0f, 0.0f, 4.0f});
}

void tav_clip::apply_speed_to_media() {
  tav_cached_media* m = media();
  if (m == nullptr) return;
  double s = speed();
  const double before = s;
  // The speed goes in as a variable the media may change. If 3 came back as 1, the slider would be
  // set to 0.6.
  m->set_speed(static_cast<tav_media_user*>(this), s);
  // Only a media that changed the speed moves the slider (silently).
  if (s != before) speed_slider->value = std::clamp((s + 5.0) / 10.0, 0.0, 1.0);
}

void tav_clip::set_play_mode_by_name(const std::string& name) {
  const auto& modes = play_modes();
  for (size_t i = 0; i < modes.size(); ++i) {
    // An unknown name leaves the mode as it is.
    if (modes[i] != name) continue;
    float v = 0.0f;
    const float fraction = 1.0f / static_cast<float>(modes.size());
    // Adds up one sixth per mode before the wanted one: "bounce", index 3, gives 0.5.
    for (size_t k = 0; k < i; ++k) v += fraction;
    mode_slider->value = v;
    command(t_widget_command{static_cast<float>(link_mode), 0.0f, 0.0f, -1.0f});
    return;
  }
}

void tav_clip::suspend_play_mode(bool suspend) {
  if (suspend) {
    // Suspend and resume have to alternate: a second suspend in a row would save "stop" as the
    // mode to return to.
    suspended_mode_name = play_mode_name();
    set_play_mode_by_name("stop");
  } else {
    set_play_mode_by_name(suspended_mode_name);
  }
}

void tav_clip::apply_media_ranges() {
  tav_cached_media* m = media();
  if (m == nullptr) return;
  // The highest frame number; media without frames gets 0 instead of -1.
  const double top = m->frame_count() > 0 ? m->frame_count() - 1.0 : 0.0;
  keyin_slider->set_range(0.0, top);
  keyout_slider->set_range(0.0, top);
  position_slider->set_range(0.0, top);
  speed_slider->set_range(-5.0, 5.0);
}

void tav_clip::set_editor_position(float x, float y) {
  // Current and target position are set together, so no distance is left between them.
  pos_x = target_x = x;
  pos_y = target_y = y;
}

void tav_clip::attach_spin(const tav_wptr<tav_slider>& slider) {
  if (speed_spin && slider) speed_spin->attach(tav_wptr<tav_widget>(slider.get()));
}

void tav_clip::command(t_widget_command c) {
  const int index = static_cast<int>(c.command);
  const int kind = static_cast<int>(c.kind);
  // Kind 1 is a release, which is what the buttons act on; -1 and 4 both report a changed value.
  const bool released = kind == 1;
  const bool value_changed = kind == -1 || kind == 4;
  switch (index) {
    case link_play:
      if (released && play_button) toggle_play();
      break;
    case link_mode:
      if (value_changed && mode_slider) {
        mode_slider->caption = "Mode:" + play_mode_name();
        if (widget_host().set_info_text) widget_host().set_info_text("[ " + mode_slider->caption + " ]");
      }
      break;
    case link_speed:
      if (value_changed) apply_speed_to_media();
      if (released) attach_spin(speed_slider);
      break;
    case link_keyin:
      if (released && media()) {
        // Releasing key in jumps there: the seek reads its target from position_slider, so that is
        // set first.
        position_slider->set_value(keyin_slider->get_value());
        seek_to_position();
        keyin_slider->set_value(position_slider->get_value());
      }
      if (released) attach_spin(keyin_slider);
      break;
    case link_keyout:
      if (released) attach_spin(keyout_slider);
      break;
    case link_position_view:
      // A release that moved nothing causes no seek, since advance() keeps the two sliders equal.
      if (released && position_view_slider->get_value() != position_slider->get_value()) {
        position_slider->set_value(position_view_slider->get_value());
        seek_to_position();
      }
      if (released) attach_spin(position_slider);
      break;
    case link_media_page:
    case link_effects_page:
      if (released) settings_page = index;
      break;
    case link_open:
      if (released) open_with_dialog();
      break;
    case link_panel_toggle:
      if ((kind == 0 || released) && c.value > 0.5f) build_settings_panel();
      break;
    case link_delete:
      // The button removes only a clip that no layer uses.
      if (released && attached_layers().empty())
        if (tav_cliplist* list = tav_cliplist::instance()) list->remove_clip(tav_wptr<tav_clip>(this));
      break;
    case link_minimize:
      if (released) minimize();
      break;
    case link_reload:
      if (released) reload_media();
      break;
    case link_add:
      if (released && tav_trackmanager::instance != nullptr) {
        tav_wptr<tav_layer> layer =
            tav_trackmanager::instance->place_clip(tav_wptr<tav_widget>(this), -33, -33);
        if (layer) layer->fade_in(-33);
      }
      break;
    case link_cascade:
      if (released && cascade_toggle) cascading_fade = cascade_toggle->get_value() > 0.5f;
      break;
    case link_channel:
      // The control counts channels from 1, the clip from 0. The syncing flag keeps values written
      // into the controls by the program from being taken as user input.
      if (kind == 2 && channel_control && !syncing_audio_controls_)
        audio_channel_ = std::max(0, channel_control->get_int_value() - 1);
      break;
    case link_volume:
      if ((kind == -1 || released) && volume_slider && !syncing_audio_controls_)
        audio_fade_ = volume_slider->get_value();
      break;
    default:
      // Each list owns a run of consecutive link numbers, five for media and four for effects; the
      // distance from the first is the entry.
      if (index >= link_media_list_first && index < link_media_list_first + 5 && released)
        choose_listed_media(index - link_media_list_first);
      if (index >= link_effect_first && index < link_effect_first + 4 && released &&
          !effect_choosers.empty()) {
        effect_menu_command = index - link_effect_first;
        rebuild_effects_from_choosers();
      }
      break;
  }
}

// The media cache's open dialog only asks; the clip opens what was chosen.
void tav_clip::open_with_dialog() {
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  if (cache == nullptr || !cache->load_with_dialog(true)) return;
  open_media(cache->current_path(), true);
}

void tav_clip::toggle_play() {
  // The button's release has already flipped its running flag.
  const bool running = play_button->running;
  if (!running) {
    const float v = mode_slider->get_value();
    // The ends of the slider are not remembered. Keeping 0, which is stop, would leave the button
    // nothing to resume.
    if (v != 0.0f && v != 1.0f) resume_mode_value = v;
    mode_slider->set_value(0.0f);
  } else {
    mode_slider->set_value(resume_mode_value);
  }
}

std::vector<tav_layer*> tav_clip::ordered_layers() const {
  std::vector<std::pair<std::pair<int, int>, tav_layer*>> keyed;
  for (tav_layer* layer : attached_layers()) {
    // Layers on no track get a number far above a real index and so sort last.
    int track = 1 << 20;
    if (tav_trackmanager::instance != nullptr && layer->track())
      track = tav_trackmanager::instance->index_of_track(layer->track());
    keyed.push_back({{track, layer->position_in_stack}, layer});
  }
  // Sorted by track, then by place in the stack. Only the keys are compared, so layers with equal
  // keys keep the order in which they are attached.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<tav_layer*> out;
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

// ---- media ----------------------------------------------------------------------

bool tav_clip::open_path(std::string path) {
  open_media(path, media_ != nullptr);
  return true;
}

void tav_clip::open_media(const std::string& path, bool) {
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  std::string name = path;
  set_media(cache ? cache->get_media(name) : nullptr);
}

void tav_clip::follow_media_object() {
  tav_cached_media* current = media();
  // The handle may hold a new object while staying the same itself. The clip registers with that
  // object, and the former one is not called because it may no longer exist.
  if (current == registered_media_) return;
  registered_media_ = current;
  if (current != nullptr) {
    current->register_clip(true, this);
    current->set_active_user(true, this);
  }
}

void tav_clip::reload_media() {
  tav_cached_media* m = media();
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  if (m == nullptr || cache == nullptr || !m->can_reload() || media_ == nullptr) return;
  // The media is looked up again by its handle's key, and set_media() then moves the registration
  // over.
  set_media(cache->reload_media(media_->key()));
}

void tav_clip::set_media(tav_media_handle* handle) {
  // Read through the old handle, before media_ is replaced further down.
  tav_cached_media* old = media();
  const bool old_live = old && old->get_kind() == media_kind_live;
  tav_cached_media* next = handle ? handle->get() : nullptr;
  // The information lines describe the media shown.
  if (handle != media_ || next != registered_media_) destroy_media_buttons();
  // Both are compared, because an unchanged handle can still bring a different object.
  if (handle != media_ || next != registered_media_) {
    // The object registered with is only told while the handle still holds
    // it: a replaced one may be gone.
    if (old != nullptr && old == registered_media_) {
      old->register_clip(false, this);
      old->set_active_user(false, this);
      old->release_clip(static_cast<tav_media_user*>(this));
    }
    registered_media_ = next;
    if (next) {
      next->register_clip(true, this);
      next->set_active_user(true, this);
    }
  }
  // From here on media() returns the new object, which the seek and the ranges below depend on.
  media_ = handle;
  if (next == nullptr) {
    publish_snapshot();
    return;
  }
  position_slider->set_value(keyin_slider->get_value());
  seek_to_position();

  tav_singleton_hold<tav_config> config;
  const int usecache = config->get_int("/filecache/", "usecache", 2);
  // The first factor is a double, so the product cannot overflow an int. 640 x 480 with 25 frames
  // is 7680000 and stays under the limit; 26 frames exceed it, and the clip then starts at speed
  // 0.
  const double pixels = static_cast<double>(next->width()) * next->height() * next->frame_count();
  if (usecache > 0 && type_id() != preload_clip_type_id && next->get_kind() <= 3 && !next->is_released() &&
      pixels >= 7680001.0)
    speed_slider->set_value(0.5f);
  apply_media_ranges();
  show_media_in_lists();
  // Live media gets key out 0, an empty key range. Going from live to other media opens the range
  // again, but only if key out still stands at 0.
  if (next->get_kind() == media_kind_live)
    keyout_slider->set_value(0.0f);
  else if (old_live && keyout_slider->get_value() == 0.0f)
    keyout_slider->set_value(1.0f);
  if (target_scale != minimised_scale) update_help_caption();
}

void tav_clip::init() {
  reset_controls();
  set_media(nullptr);
  // step() throws without this link, so it is set before the first frame.
  playhead.clip = this;
  rendered_frames_ = 0;
  audio_channel_ = 0;
  audio_fade_ = 1.0;
  {
    tav_singleton_hold<tav_config> config;
    cascading_fade = config->get_bool("/audiomanager/clips/", "use_cascading_fade", true);
  }
  effects = {no_effect_name};
  mode_slider->caption = "Mode:" + play_mode_name();
  apply_speed_to_media();
}

void tav_clip::no_layer_left() {
  if (tav_cliplist* list = tav_cliplist::instance()) list->remove_clip(tav_wptr<tav_clip>(this));
}

// ---- the decoder thread's side ------------------------------------------------------

double tav_clip::play_position_ms() {
  tav_cached_media* m = media();
  if (m == nullptr) return 0.0;
  // Media time at normal speed over the full frame count; position_ms, by contrast, is divided by
  // the speed.
  return m->frame_count() * static_cast<double>(m->frame_duration_ms()) * position_value();
}

void tav_clip::publish_snapshot() {
  t_clip_sync_snapshot s;
  tav_cached_media* m = media();
  if (m != nullptr) {
    const double total_ms = m->frame_count() * static_cast<double>(m->frame_duration_ms());
    s.has_media = true;
    s.position_ms = play_position_ms();
    s.key_in_ms = total_ms * slider_value(keyin_slider);
    s.key_out_ms = total_ms * slider_value(keyout_slider);
    s.current_frame = current_frame_;
    const double sp = speed();
    // At speed 0 a finished oneshot still counts as forward if it was running forward when it
    // stopped.
    s.forward = sp > 0.0 || (sp == 0.0 && play_mode_name() == "oneshot" && oneshot_stop_speed > 0.0);
    s.position_touched = position_view_slider && position_view_slider->is_touched();
  }
  // The snapshot is built beforehand, so the lock is held just for one copy and the decoder thread
  // hardly waits.
  std::lock_guard<std::mutex> guard(snapshot_mutex_);
  snapshot_ = s;
}

void tav_clip::sync_position(double& position, double& jump, double& frame) {
  t_clip_sync_snapshot s;
  {
    std::lock_guard<std::mutex> guard(snapshot_mutex_);
    s = snapshot_;
  }
  if (!s.has_media) {
    // Without media only position and jump are set; frame keeps the caller's value.
    position = 0.0;
    jump = -1.0;
    return;
  }
  jump = -1.0;
  // -1 means no jump. The exchange takes the flag down as it reads it, so one wrap gives one jump.
  // While the user holds the view slider the flag is not read and stays up.
  if (!s.position_touched && wrapped_.exchange(false)) jump = s.forward ? s.key_in_ms : s.key_out_ms;
  last_frame = s.current_frame;
  position = s.position_ms;
  frame = s.current_frame;
}

void tav_clip::get_play_state(double* position, double* seek_request, double* frame) {
  // Any of the three pointers may be null. The caller's frame is copied in first, because
  // sync_position() leaves it alone when there is no media.
  double p = 0.0, j = -1.0, f = frame ? *frame : 0.0;
  sync_position(p, j, f);
  if (position) *position = p;
  if (seek_request) *seek_request = j;
  if (frame) *frame = f;
}

double tav_clip::get_audio_skew() {
  // Read from the configuration once, on the first call, and then shared by all clips; later
  // changes to the setting are not seen.
  static const double skew = [] {
    tav_singleton_hold<tav_config> config;
    return config->get_double("/audiomanager/syncmaster/", "audio_skew_default_in_seconds", 0.0);
  }();
  return skew;
}

void tav_clip::render_preview() {
  // Does nothing if the clip was already rendered in this frame, so a preview does not make it run
  // faster.
  bind_output_texture();
  tav_cached_media* m = media();
  draw_to_preview(output_texture_, m ? m->width() : 0, m ? m->height() : 0);
}

void tav_clip::set_title_number(float number) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", number);
  set_title(text);
}

void tav_clip::set_title_index(int index) {
  char text[32];
  // Pads with zeros to four digits: 7 becomes "0007".
  std::snprintf(text, sizeof text, "%04i", index);
  set_title(text);
}

void tav_clip::restore_from_minimized() {
  // An exact comparison: it holds only for a clip whose target scale was set to this same
  // constant.
  if (target_scale != 0.3f) return;
  set_editor_position(0.2f, 2.0f);
  scale = target_scale = 1.0f;
  if (tav_cliplist* list = tav_cliplist::instance()) list->bring_clip_to_front(tav_wptr<tav_clip>(this));
}

bool tav_clip::is_on_active_track() const {
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr) return false;
  for (tav_layer* layer : attached_layers())
    if (layer->track() && tm->is_active_track(layer->track())) return true;
  return false;
}

// ---- read-ahead -----------------------------------------------------------------

void tav_clip::lookahead_positions(std::vector<int>& positions, int count) { lookahead(positions, count); }

bool tav_clip::lookahead(std::vector<int>& positions, int count) {
  tav_cached_media* m = media();
  if (m == nullptr || m->get_kind() >= 4) return false;
  const int n = static_cast<int>(m->frame_count());
  const int kin = static_cast<int>(slider_value(keyin_slider) * n);
  // The key range in frames. When it is 0 the remainder below would divide by zero, so just the
  // current block is reported.
  const int k = static_cast<int>(slider_value(keyout_slider) * (n - 1)) - kin;
  if (k == 0) {
    // Positions are rounded down to multiples of 50: frame 123 is reported as 100.
    positions.push_back(static_cast<int>(current_frame_) / 50 * 50);
    return true;
  }
  const double frame_ms = m->frame_duration_ms();
  // Frames covered in one second of play: 40 ms frames at speed 2 give 50, so the entries lie one
  // second apart.
  const int step = frame_ms > 0.0 ? static_cast<int>((1000.0 / frame_ms) * speed()) : 0;
  int o = static_cast<int>(current_frame_) - kin;
  for (int i = 0; i < count; ++i) {
    // The offset from key in wraps round the range: with key in at 100, a range of 200 and an
    // offset of 230, the frame is 130, reported as 100. Small steps can report the same block
    // several times.
    const int f = std::clamp(o % k + kin, 0, n);
    positions.push_back(f / 50 * 50);
    o += step;
  }
  return true;
}

// ---- time conditions ---------------------------------------------------------------

void tav_clip::add_time_condition(const std::string& expression, tav_wptr<tav_widget> target, int cmd) {
  add_conditional_callback(expression, target, cmd, true);
  if (tav_cond_callbacks* set = conditional_callbacks()) {
    mu::Parser& parser = set->parser();
    // The parser stores the addresses of these members, not their values. Each
    // update_timing_values() therefore reaches the conditions without a new definition, and the
    // parser must not be evaluated after the clip is gone.
    parser.DefineVar("progress_as_ms", &progress_ms);
    parser.DefineVar("position_as_ms", &position_ms);
    parser.DefineVar("begin_as_ms", &begin_ms);
    parser.DefineVar("end_as_ms", &end_ms);
    parser.DefineVar("one_frame_in_ms", &one_frame_ms);
  }
  // Refreshes the variables at once, so a condition tested before the next frame does not see old
  // times.
  update_timing_values();
}
