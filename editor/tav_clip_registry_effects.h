#pragma once
// The clip's effect chain over the effect registry. Display effects of
// packed 4:2:0 movies need the media's layout (plane offsets, levels), which
// a plain effect file cannot know, so this pass unpacks them itself; every
// other effect runs through the registry for the clip as owner.
// Main thread only, main context current.
#include <editor/tav_clip_effects.h>
#include <media/tav_yuv420_pass.h>

class tav_effectregistry;

class tav_clip_registry_effects : public tav_clip_effects {
public:
  explicit tav_clip_registry_effects(tav_effectregistry& registry);
  ~tav_clip_registry_effects() override;
  tav_clip_registry_effects(const tav_clip_registry_effects&) = delete;
  tav_clip_registry_effects& operator=(const tav_clip_registry_effects&) = delete;

  GLuint render_effect(tav_cached_media* source, GLuint input, const std::string& name, const void* owner,
                       int width, int height) override;
  bool uses_extra_samplers(const std::string& name) override;
  void forget_owner(const void* owner) override;
  std::vector<std::string> effect_names() override;
  tav_wptr<tav_widget> param_widget(const std::string& name, const void* owner, int n) override;
  tav_wptr<tav_widget> color_widget(const std::string& name, const void* owner, int n) override;
  int param_count(const std::string& name) override;
  void save_params(const std::string& name, const void* owner, TiXmlNode* node) override;
  void load_param(const std::string& name, const void* owner, int n, TiXmlElement* element,
                  int load_context) override;
  void store_param_values(const std::string& name, const std::string& prefix,
                          std::map<std::string, float>& values, const void* owner) override;

private:
  GLuint unpack_yuv420(tav_cached_media& source, GLuint packed, int width, int height);

  tav_effectregistry& registry_;
  tav_yuv420_pass yuv420_pass_;
  GLuint framebuffer_ = 0;
};
