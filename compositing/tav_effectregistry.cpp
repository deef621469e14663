/*
 * Finds effect packs and plug-ins in their folders, keeps one object for each, and runs a named
 * effect over a picture into a texture from the media cache. A scan fills the owning list and a
 * name map of plain pointers into it, so both must be emptied together. Calls by name go through
 * ensure_loaded first, then to the effect. A render picks the target size, prepares the shared
 * framebuffer, lets the effect bind its state, draws one quad and ends the pass. Widgets and
 * textures kept per owner live in the effects until that owner is forgotten.
 */
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_fxffgl.h>
#include <compositing/tav_fxpack.h>
#include <compositing/tav_render.h>
#include <dirent.h>
#include <media/tav_cached_swf.h>
#include <media/tav_globalmediacache.h>

#include <algorithm>

tav_effectregistry* tav_effectregistry::instance = nullptr;

namespace {

// Sorted because readdir promises no order, and the scan lets later entries win. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> sorted_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "glow.fxpack" gives "glow" and "a.b.zip" gives "a.b"; a name whose only dot comes first is kept
// whole.
std::string without_extension(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

}  // namespace

tav_effectregistry::tav_effectregistry(const std::string& folder) : configured_folder_(folder) {
  framebuffer_ = std::make_unique<FramebufferObject>();
  instance = this;
  scan_effects();
}

tav_effectregistry::~tav_effectregistry() {
  // A registry created later may have taken over instance, and its pointer must survive.
  if (instance == this) instance = nullptr;
  clear();
  framebuffer_.reset();
}

void tav_effectregistry::clear() {
  // Every owner's widgets and textures go with the effects they belong to.
  by_name_.clear();
  effect_names_.clear();
  selectable_names_.clear();
  while (!effects_.empty()) {
    tav_effectbase& doomed = *effects_.back();
    // owners returns its own list, so forget_owner can change the effect's maps during the loop.
    // This happens while the effect is still whole: from the base destructor, the virtual
    // forget_owner would no longer reach a derived override.
    std::vector<tav_widget*> owners = doomed.owners();
    for (tav_widget* owner : owners) doomed.forget_owner(owner);
    effects_.pop_back();
  }
}

void tav_effectregistry::scan_effects() {
  clear();
  if (configured_folder_.empty()) {
    std::string relative = "./effects/";
    folder_ = make_resource_path(relative);
  } else {
    folder_ = configured_folder_;
  }
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  for (const std::string& entry : sorted_entries(folder_)) {
    if (entry[0] == '_') continue;
    // Either word may stand anywhere in the name, not just as its extension.
    if (entry.find("fxpack") == std::string::npos && entry.find("zip") == std::string::npos) continue;
    const std::string title = without_extension(entry);
    auto pack = std::make_unique<tav_fxpack>(title);
    tav_fxpack& loaded = *pack;
    effects_.push_back(std::move(pack));
    // The object stays where it is when the unique_ptr moves, so the reference holds. With
    // glow.fxpack and glow.zip, the zip sorts later and answers to "glow"; the other stays owned
    // in effects_.
    by_name_[title] = &loaded;
    effect_names_.push_back(title);
    // Titles starting with sys_ can be run by name but are not offered for selection.
    if (title.compare(0, 4, "sys_") != 0) selectable_names_.push_back(title);
    loaded.load_from(folder_ + entry);
  }
  // Plug-ins only from the resources' own plug-in folder: never from a
  // folder that downloads write into.
  for (const std::string& entry : sorted_entries(plugin_folder())) {
    // The length test comes first because size() - 3 would wrap around on a shorter name.
    if (entry[0] == '_' || entry.size() < 4 || entry.compare(entry.size() - 3, 3, ".so") != 0) continue;
    const std::string title = without_extension(entry);
    auto plugin = std::make_unique<tav_fxffgl>(plugin_folder() + entry);
    plugin->name = title;
    // The pointer is taken before the move empties plugin. A plug-in with a pack's title replaces
    // it in the lookup, and plug-ins are not added to selectable_names_.
    by_name_[title] = plugin.get();
    effects_.push_back(std::move(plugin));
    effect_names_.push_back(title);
  }
  if (std::find(selectable_names_.begin(), selectable_names_.end(), tav_render::no_effect) ==
      selectable_names_.end())
    selectable_names_.insert(selectable_names_.begin(), tav_render::no_effect);
}

tav_effectbase* tav_effectregistry::effect(const std::string& name) {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

// Calls load on each use, not just the first, and reports a failure itself, so callers only need
// to test the result.
bool tav_effectregistry::ensure_loaded(const std::string& name) {
  tav_effectbase* found = effect(name);
  if (!found) {
    report_error(("effect " + name + " does not exist").c_str());
    return false;
  }
  if (found->load()) return true;
  report_error(("effect " + name + " could not be loaded").c_str());
  return false;
}

void tav_effectregistry::target_size(tav_wptr<tav_widget> owner, double width, double height, int& w,
                                     int& h) {
  int rw = 1, rh = 1;
  compositing_render_size(rw, rh);
  // One zero is enough to replace both sides: 640 x 0 becomes the full render size, not 640 by the
  // render height.
  const bool defaulted = width == 0 || height == 0;
  if (defaulted) {
    width = rw;
    height = rh;
  }
  if (!owner) throw "Null pointer";
  const int type = owner->type_id();
  // A render owner gets the render size even when it passes its own. Types 55 and 14 get what they
  // asked for, cut to whole pixels: 320.7 x 240 gives 320 x 240.
  if (type == tav_render::render_type_id || (type != 55 && type != 14 && defaulted)) {
    w = rw;
    h = rh;
  } else if (type == 55 || type == 14) {
    w = static_cast<int>(width);
    h = static_cast<int>(height);
  } else {
    // Any other owner gets what it asked for (a clip-like caller of its own).
    w = static_cast<int>(width);
    h = static_cast<int>(height);
  }
}

GLuint tav_effectregistry::render_animation(tav_cached_media& media, GLuint input,
                                            tav_wptr<tav_widget> owner) {
  // An animation renders on request, the frame its clip shows; the pass
  // then reads this frame's picture, not the one the clip took before.
  double position_ms = 0.0, frame = 0.0;
  const auto& play_state = compositing_host().clip_play_state;
  if (!owner || !play_state || !play_state(*owner, position_ms, frame)) throw "Null pointer";
  auto* animation = dynamic_cast<tav_cached_swf*>(&media);
  // Media that is no animation, or one not loaded yet, leaves the pass with the picture it was
  // given.
  if (animation == nullptr || !animation->is_loaded()) return input;
  animation->request_frame(static_cast<int>(frame), 4);
  int texture = static_cast<int>(input);
  animation->get_frame_texture(texture, nullptr, 0);
  return static_cast<GLuint>(texture);
}

// Returns unavailable when the effect is missing or does not load, 0 for an empty target or a
// failed pass, otherwise the texture name. A null owner throws in target_size.
long tav_effectregistry::render_effect(const std::string& name, tav_cached_media* media, GLuint input_texture,
                                       tav_wptr<tav_widget> owner, double width, double height) {
  if (!ensure_loaded(name)) return unavailable;
  tav_effectbase& fx = *by_name_[name];
  int w = 0, h = 0;
  target_size(owner, width, height, w, h);
  if (w <= 0 || h <= 0) return 0;
  if (media != nullptr && media->get_kind() == media_kind_swf)
    input_texture = render_animation(*media, input_texture, owner);
  const GLuint texture =
      tav_globalmediacache::get_texture(w, h, texture_per_frame, texture_uncompressed, GL_RGBA);
  framebuffer_->bind();
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture);
  static const int attachments = FramebufferObject::max_color_attachments();
  // Detaches whatever an earlier pass left on the other attachments; EXT framebuffers are
  // incomplete when attached sizes differ.
  for (int i = 1; i < attachments; ++i)
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + static_cast<GLenum>(i),
                              GL_TEXTURE_2D, 0, 0);
  // Must precede the clear, so that it reaches only the new target.
  gl_api().DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_viewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_matrix_mode_projection();
  gl_ortho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
  gl_matrix_mode_modelview();
  const bool ok = fx.process(media, input_texture, owner, w, h);
  if (ok) {
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    gl_color(white);
    gl_draw_textured_quad(static_cast<int>(fx.texture_sizes.size() / 2), 1.0f, 1.0f, -1.0f, 1.0f);
  }
  // Runs after a failed process too, when no quad was drawn.
  fx.end_pass();
  // The pass's draw buffers go back to the one target.
  gl_api().DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  return ok ? static_cast<long>(texture) : 0;
}

// A single extra sampler does not count: an effect with just tav_tex_minus_1_tav gives false, one
// with a second such sampler gives true.
bool tav_effectregistry::uses_extra_samplers(const std::string& name) {
  return ensure_loaded(name) && effect(name)->extra_samplers.size() > 1;
}

tav_wptr<tav_widget> tav_effectregistry::param_widget(const std::string& name, tav_wptr<tav_widget> owner,
                                                      int index) {
  // An effect that cannot be loaded yields an empty pointer, so callers must test the result.
  if (!ensure_loaded(name)) return tav_wptr<tav_widget>();
  return effect(name)->param_widget(owner, index);
}

tav_wptr<tav_widget> tav_effectregistry::color_widget(const std::string& name, tav_wptr<tav_widget> owner,
                                                      int index) {
  if (!ensure_loaded(name)) return tav_wptr<tav_widget>();
  return effect(name)->color_widget(owner, index);
}

void tav_effectregistry::save_params(const std::string& name, tav_wptr<tav_widget> owner, TiXmlNode* node) {
  if (ensure_loaded(name)) effect(name)->save_params(owner, node);
}

void tav_effectregistry::load_param(const std::string& name, tav_wptr<tav_widget> owner, int index,
                                    TiXmlElement* element, int load_context) {
  if (ensure_loaded(name)) effect(name)->load_param(owner, index, element, load_context);
}

void tav_effectregistry::draw_params(const std::string& name, tav_wptr<tav_widget> owner) {
  if (ensure_loaded(name)) effect(name)->draw_params(owner);
}

void tav_effectregistry::store_param_values(const std::string& name, const std::string& prefix,
                                            std::map<std::string, float>& values,
                                            tav_wptr<tav_widget> owner) {
  if (ensure_loaded(name)) effect(name)->store_param_values(prefix, values, owner);
}

// Walks effects_ rather than the name map, so an effect whose title was taken by a later one is
// reached too.
void tav_effectregistry::forget_owner(tav_widget* owner) {
  for (auto& fx : effects_) fx->forget_owner(owner);
}
