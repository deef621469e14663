#pragma once
// The one catalogue of effects: scans the effects folder of the resources
// (sorted, so every machine lists the same order), makes one effect per
// pack ("*fxpack*" or "*zip*") and per plug-in ("*.so" in the plug-in
// folder), answers every request by name and runs an effect pass for an
// owner into a per-frame pooled texture through its own framebuffer.
//
// Names are the only reference others keep, so a rescan ("Reload shaders")
// replaces every effect safely; it first releases every owner's widgets
// and textures. Names beginning with "sys_" (display effects of the media
// kinds) and plug-ins are loadable but not offered for selection.
// Main thread only, main context current.
#include <GL/glew.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class tav_cached_media;
class FramebufferObject;
class TiXmlElement;
class TiXmlNode;
class tav_effectbase;

class tav_effectregistry {
public:
  static tav_effectregistry* instance;
  static constexpr long unavailable = -33;

  // An empty folder: resource_path("./effects/"). The plug-in folder is
  // always "<effects folder>/plugins/".
  explicit tav_effectregistry(const std::string& folder = std::string());
  ~tav_effectregistry();
  tav_effectregistry(const tav_effectregistry&) = delete;
  tav_effectregistry& operator=(const tav_effectregistry&) = delete;

  void scan_effects();
  void clear();
  bool ensure_loaded(const std::string& name);
  tav_effectbase* effect(const std::string& name);

  // A texture id, the placeholder 0 for a failed pass, or -33 when the
  // effect is not available. The registry framebuffer stays bound.
  long render_effect(const std::string& name, tav_cached_media* media, GLuint input_texture,
                     tav_wptr<tav_widget> owner, double width, double height);
  void target_size(tav_wptr<tav_widget> owner, double width, double height, int& w, int& h);
  bool uses_extra_samplers(const std::string& name);

  tav_wptr<tav_widget> param_widget(const std::string& name, tav_wptr<tav_widget> owner, int index);
  tav_wptr<tav_widget> color_widget(const std::string& name, tav_wptr<tav_widget> owner, int index);
  void save_params(const std::string& name, tav_wptr<tav_widget> owner, TiXmlNode* node);
  void load_param(const std::string& name, tav_wptr<tav_widget> owner, int index, TiXmlElement* element,
                  int load_context);
  void draw_params(const std::string& name, tav_wptr<tav_widget> owner);
  void store_param_values(const std::string& name, const std::string& prefix,
                          std::map<std::string, float>& values, tav_wptr<tav_widget> owner);
  void forget_owner(tav_widget* owner);

  const std::vector<std::string>& effect_names() const { return effect_names_; }
  const std::vector<std::string>& selectable_names() const { return selectable_names_; }
  const std::string& effects_folder() const { return folder_; }
  std::string plugin_folder() const { return folder_ + "plugins/"; }
  size_t effect_count() const { return effects_.size(); }

private:
  // An SWF media renders the frame of its clip owner ("Null pointer" for
  // any other owner); the texture it rendered, or `input` when it cannot.
  GLuint render_animation(tav_cached_media& media, GLuint input, tav_wptr<tav_widget> owner);

  std::string configured_folder_;
  std::string folder_;
  std::vector<std::string> effect_names_;
  std::vector<std::string> selectable_names_;
  std::vector<std::unique_ptr<tav_effectbase>> effects_;
  std::map<std::string, tav_effectbase*> by_name_;
  std::unique_ptr<FramebufferObject> framebuffer_;
};
