/*
 * Draws a SWF movie into a pool texture. open reads the size, frame count and rate from the file,
 * then load_movie builds the definition, the instance that plays it and, for a movie with video,
 * the decoder. request_frame moves the instance on and renders it offscreen; get_frame_texture
 * only hands out the texture of the last render, so it has to come after. not_loaded_ stays true
 * until load_movie succeeds and keeps the drawing, mouse and variable calls away from a missing
 * instance.
 */
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <media/tav_cached_swf.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_swf_gl_renderer.h>
#include <platform/swf/tav_swf_player.h>

#include <exception>

tav_cached_swf::tav_cached_swf() { stored_kind = media_kind_swf; }

tav_cached_swf::~tav_cached_swf() {
  instance_.reset();
  definition_.reset();
}

tav_cached_media* tav_create_swf() { return new tav_cached_swf(); }

bool tav_cached_swf::open(const std::string& name) {
  set_file(name);
  {
    tav_singleton_hold<tav_config> config;
    if (!config->get_bool("/media/swf/", "open", true)) return false;
  }
  const tav_swf::t_movie_info info = tav_swf::read_movie_info(source_file.full_path());
  if (info.version == 0) {
    report_error("flash error: can't get info");
    return false;
  }
  // A movie that gives no frame rate is not divided by.
  const float frame_ms =
      info.frames_per_second > 0 ? static_cast<float>(1000.0 / info.frames_per_second) : zero_rate_frame_ms;
  // At 25 frames per second a frame lasts 40 ms; a rate of 0 gives 83.3 ms.
  if (!set_format(info.width, info.height, static_cast<unsigned>(info.frame_count), frame_ms, false, false))
    return false;
  return load_movie();
}

bool tav_cached_swf::load_movie() {
  if (tav_swf::get_render_handler() == nullptr) tav_install_swf_render_handler();
  tav_swf::set_parse_logging(true);
  definition_ = tav_swf::movie_definition::create(source_file.full_path());
  if (definition_ != nullptr) instance_ = std::make_shared<tav_swf::movie_instance>(definition_);
  if (instance_ == nullptr) return false;
  if (definition_->has_video()) open_video();
  not_loaded_ = false;
  return true;
}

void tav_cached_swf::open_video() {
  auto video = std::make_unique<tav_swf_video>(source_file.full_path());
  std::string error;
  if (!video->open(error)) {
    // The shapes still play; only the video stays blank.
    log_message("%s: the video of this SWF file cannot be read: %s", source_file.full_name().c_str(),
                error.c_str());
    return;
  }
  if (definition_->video_stream(static_cast<uint16_t>(video->stream_id())) == nullptr)
    log_message("%s: FFmpeg reads a video stream the SWF file does not place",
                source_file.full_name().c_str());
  // Stored only after a successful open, so video_texture can take a null video_ as having no
  // pictures.
  video_ = std::move(video);
}

GLuint tav_cached_swf::video_texture(const tav_swf::t_video_stream& stream, int picture) {
  // FFmpeg reads one video stream of a file: others stay blank.
  if (!video_ || stream.id != video_->stream_id()) return 0;
  return video_->texture_for(picture);
}

void tav_cached_swf::request_frame(int frame, int) {
  int as_limit = 10;
  {
    tav_singleton_hold<tav_config> config;
    as_limit = config->get_int("/media/swf/", "ASlimit", 10);
  }
  if (not_loaded_) return;
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  texture_ = tav_globalmediacache::get_texture(w, h, texture_per_frame, texture_uncompressed, GL_RGBA);

  // The caller's matrices, viewport and attributes are saved from here on and put back in reverse
  // order at the end, since the rendering below replaces them.
  gl_push_identity_2d();
  t_saved_viewport saved_viewport;
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_matrix_mode_projection();
  gl_push_matrix();
  // Pushed before the render target's draw buffer is chosen, so that
  // popping them after the window's framebuffer is back restores the
  // window's draw buffer, not the attachment.
  gl_push_all_attribs();

  framebuffer_.bind();
  framebuffer_.attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0, 0);
  framebuffer_.attach_depth_stencil(w, h);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  gl_viewport(0, 0, w, h);
  gl_load_identity();
  gl_ortho(-1, 1, 1, -1, -1, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
  // Alpha 0 keeps the places the movie does not paint transparent.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    t_gl_enable_guard smooth(GL_LINE_SMOOTH, true);
    t_gl_enable_guard depth(GL_DEPTH_TEST, false);
    const int now = static_cast<int>(gl_frame_clock_ms());
    // Exceptions stop here, so the framebuffer, matrices and viewport are still restored below
    // after a failed render.
    try {
      const int count = static_cast<int>(frame_count());
      // With the limit at 10, a movie of 10 frames is moved by the clock alone; one of 11 is first
      // set to the requested frame.
      if (count > as_limit && count > 1) instance_->goto_frame(frame);
      // The first render starts the clock: advancing by the whole frame
      // clock (the time since the program started) would jump into the
      // animation or loop it at once.
      if (last_advance_ != 0) instance_->advance((now - last_advance_) / 1000.0);
      if (instance_->has_looped()) instance_->restart();
      instance_->set_display_viewport(0, 0, w, h);
      // The renderer's video source is set through a static call, not per movie. The destructor
      // clears it even when display throws, so no pointer to this object stays behind.
      struct video_source_scope {
        explicit video_source_scope(tav_swf_video_source* source) {
          tav_swf_gl_renderer::set_video_source(source);
        }
        ~video_source_scope() { tav_swf_gl_renderer::set_video_source(nullptr); }
      } source(this);
      instance_->display();
    } catch (const std::exception&) {
      log_message("SWF playback problems");
    } catch (...) {
      log_message("SWF playback problems");
    }
    // Updated after a failed render as well, so the lost time is not caught up later. Renders at
    // 5000 and 5040 ms advance the movie by 0.04 s.
    last_advance_ = now;
  }

  tav_media_fbo::disable();
  glDrawBuffer(GL_BACK);
  gl_pop_attribs_and_resync();
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
  gl_viewport(static_cast<int>(saved_viewport.x), static_cast<int>(saved_viewport.y),
              static_cast<int>(saved_viewport.w), static_cast<int>(saved_viewport.h));
  gl_pop_identity_2d();
}

void tav_cached_swf::get_frame_texture(int& frame_in_texture_out, tav_media_user*, int) {
  if (!not_loaded_) frame_in_texture_out = static_cast<int>(texture_);
}

// x and y are fractions of the picture with y counted upwards, while the instance takes pixels
// from the top: at 400 x 300, (0.5, 0.25) becomes (200, 225). State 3 is dropped; state 0 is sent
// as 1, the others as 0.
void tav_cached_swf::notify_mouse(float x, float y, int state) {
  if (not_loaded_ || state == 3) return;
  instance_->notify_mouse(static_cast<int>(x * width()), static_cast<int>((1 - y) * height()),
                          state == 0 ? 1 : 0);
}

void tav_cached_swf::set_variable(const std::string& path, const std::string& value) {
  if (!not_loaded_) instance_->set_variable(path, value);
}

std::string tav_cached_swf::get_variable(const std::string& path) {
  return not_loaded_ ? std::string() : instance_->get_variable(path);
}
