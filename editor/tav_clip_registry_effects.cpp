/*
 * Runs one named effect over a clip's picture and hands back the texture that holds the result.
 * Packed YUV pictures are unpacked here with this object's own pass and framebuffer; other names
 * go to the effect registry, with the clip as the owning widget. render_effect puts the
 * framebuffer, viewport and matrices back before it returns. The parameter calls are thin guards
 * in front of the registry and stop at an empty place in the chain. The constructor also gives the
 * compositing host a callback for clip play time, which the destructor clears.
 */
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectbase.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_registry_effects.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>

namespace {

// Only these two names reach unpack_yuv420; a further packed display effect has to be added here,
// or it goes to the registry.
bool is_packed_yuv_display(const std::string& name) {
  return name == "sys_yuv420bgra" || name == "sys_yuv420bgra_slomo";
}

// The bound framebuffer and the bind stack's record of it, as they were.
struct t_framebuffer_restore {
  // The stack is copied whole, so pushes and pops that an effect leaves unbalanced are undone as
  // well.
  t_framebuffer_restore() : stack(framebuffer_bind_stack) { glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound); }
  ~t_framebuffer_restore() {
    // The record is replaced first and the bind is a plain GL call, so restoring does not itself
    // push onto the stack.
    framebuffer_bind_stack = stack;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
  }
  t_framebuffer_restore(const t_framebuffer_restore&) = delete;
  t_framebuffer_restore& operator=(const t_framebuffer_restore&) = delete;
  std::deque<GLuint> stack;
  GLint bound = 0;
};

// Owners are clips; the registry keys its per-owner state by widget.
tav_widget* owner_widget(const void* owner) {
  // This holds only for a pointer that was a tav_clip* when it became void*; one made from a
  // tav_widget* must not be passed. Going through tav_clip lets the compiler adjust the address to
  // the widget base.
  return const_cast<tav_clip*>(static_cast<const tav_clip*>(owner));
}

}  // namespace

tav_clip_registry_effects::tav_clip_registry_effects(tav_effectregistry& registry) : registry_(registry) {
  // Plug-in effects run at their clip's play time; animations render the
  // frame their clip shows.
  compositing_host().clip_play_state = [](tav_widget& owner, double& position_ms, double& current_frame) {
    auto* clip = dynamic_cast<tav_clip*>(&owner);
    if (clip == nullptr) return false;
    position_ms = clip->play_position_ms();
    current_frame = clip->current_frame();
    return true;
  };
}

tav_clip_registry_effects::~tav_clip_registry_effects() {
  compositing_host().clip_play_state = nullptr;
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
}

GLuint tav_clip_registry_effects::render_effect(tav_cached_media* source, GLuint input,
                                                const std::string& name, const void* owner, int width,
                                                int height) {
  if (owner == nullptr) return input;
  // Clips render before the tracks compose, under the matrices the last
  // composition left, the layers' texture matrices included: a pass draws
  // its unit quad with plain ones.
  // Drawing goes back where it was: a clip that no layer shows renders in
  // the middle of the widget pass, not only before the tracks compose.
  const t_framebuffer_restore framebuffer;
  const t_saved_viewport viewport;
  gl_push_identity_2d();
  // Each texture unit has its own texture matrix stack, so unit 0 is selected before the push and
  // again before the pop below.
  gl_api().ActiveTexture(GL_TEXTURE0);
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_load_identity();
  GLuint result = 0;
  if (source != nullptr && is_packed_yuv_display(name) && input != 0) {
    result = unpack_yuv420(*source, input, width, height);
  } else {
    const long texture = registry_.render_effect(name, source, input,
                                                 tav_wptr<tav_widget>(owner_widget(owner)), width, height);
    // A missing effect is skipped, so the show goes on with the picture so far.
    result = texture == tav_effectregistry::unavailable ? input
             : texture > 0                              ? static_cast<GLuint>(texture)
                                                        : 0;
  }
  // The effect may have left another unit or matrix mode selected, and the pop would then hit the
  // wrong stack.
  gl_api().ActiveTexture(GL_TEXTURE0);
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_identity_2d();
  return result;
}

bool tav_clip_registry_effects::uses_extra_samplers(const std::string& name) {
  return registry_.uses_extra_samplers(name);
}

void tav_clip_registry_effects::forget_owner(const void* owner) {
  if (owner) registry_.forget_owner(owner_widget(owner));
}

std::vector<std::string> tav_clip_registry_effects::effect_names() {
  std::vector<std::string> names = registry_.selectable_names();
  // Taking the name out before putting it in front makes it appear exactly once, whether or not
  // the registry lists it. With N for no_effect_name, {a, N, b} becomes {N, a, b}; the others keep
  // their order.
  names.erase(std::remove(names.begin(), names.end(), std::string(no_effect_name)), names.end());
  names.insert(names.begin(), no_effect_name);
  return names;
}

// The empty place is no effect: nothing is asked of the registry for it
// (which would report a missing effect).
namespace {
bool names_an_effect(const std::string& name) { return !name.empty() && name != no_effect_name; }
}  // namespace

tav_wptr<tav_widget> tav_clip_registry_effects::param_widget(const std::string& name, const void* owner,
                                                             int n) {
  if (!names_an_effect(name) || owner == nullptr) return tav_wptr<tav_widget>();
  return registry_.param_widget(name, tav_wptr<tav_widget>(owner_widget(owner)), n);
}

tav_wptr<tav_widget> tav_clip_registry_effects::color_widget(const std::string& name, const void* owner,
                                                             int n) {
  if (!names_an_effect(name) || owner == nullptr) return tav_wptr<tav_widget>();
  return registry_.color_widget(name, tav_wptr<tav_widget>(owner_widget(owner)), n);
}

int tav_clip_registry_effects::param_count(const std::string& name) {
  // The count is read off the loaded effect object, so loading comes first. It belongs to the
  // effect and not to a clip, hence no owner.
  if (!names_an_effect(name) || !registry_.ensure_loaded(name)) return 0;
  tav_effectbase* fx = registry_.effect(name);
  return fx ? static_cast<int>(fx->params.size()) : 0;
}

void tav_clip_registry_effects::save_params(const std::string& name, const void* owner, TiXmlNode* node) {
  if (names_an_effect(name) && owner != nullptr && node != nullptr)
    registry_.save_params(name, tav_wptr<tav_widget>(owner_widget(owner)), node);
}

void tav_clip_registry_effects::load_param(const std::string& name, const void* owner, int n,
                                           TiXmlElement* element, int load_context) {
  if (names_an_effect(name) && owner != nullptr && element != nullptr)
    registry_.load_param(name, tav_wptr<tav_widget>(owner_widget(owner)), n, element, load_context);
}

void tav_clip_registry_effects::store_param_values(const std::string& name, const std::string& prefix,
                                                   std::map<std::string, float>& values, const void* owner) {
  if (names_an_effect(name) && owner != nullptr)
    registry_.store_param_values(name, prefix, values, tav_wptr<tav_widget>(owner_widget(owner)));
}

GLuint tav_clip_registry_effects::unpack_yuv420(tav_cached_media& source, GLuint packed, int width,
                                                int height) {
  // This 0 becomes the result of render_effect: a pass that is not ready does not hand the packed
  // input on as a picture.
  if (width <= 0 || height <= 0 || !yuv420_pass_.ready()) return 0;
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  // Media of another kind gives a null movie, and the draw below then runs with full range off.
  const auto* movie = dynamic_cast<const tav_ffmpegmedia*>(&source);
  const GLuint target =
      tav_globalmediacache::get_texture(width, height, texture_per_frame, texture_uncompressed, GL_RGBA);
  GLint previous_framebuffer = 0;
  gl_api().GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
  t_saved_viewport saved_viewport;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  yuv420_pass_.draw(packed, width, height, movie && movie->is_full_range());
  // The framebuffer is kept for the next call while the texture comes from the media cache, so the
  // two are parted here. This has to happen before the rebind, or the call would act on the
  // caller's framebuffer.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
  return target;
}
