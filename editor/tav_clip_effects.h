#pragma once
// What the clip needs of the effect registry: running one named effect on
// a texture for one owner, and forgetting an owner's per-effect state. The
// render output installs the registry's implementation; until it does, a
// clip shows its media's frame as it comes and runs no effects.
#include <GL/glew.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <map>
#include <string>
#include <vector>

class tav_cached_media;
class TiXmlElement;
class TiXmlNode;

class tav_clip_effects {
public:
  virtual ~tav_clip_effects() = default;
  // The effect's output texture; `source` is the media for effects that
  // read frames themselves (display passes, extra samplers), else null.
  virtual GLuint render_effect(tav_cached_media* source, GLuint input, const std::string& name,
                               const void* owner, int width, int height) = 0;
  virtual bool uses_extra_samplers(const std::string& name) = 0;
  virtual void forget_owner(const void* owner) = 0;
  // The names the effect choosers offer, "0-No-Effect" first.
  virtual std::vector<std::string> effect_names() = 0;

  // The parameter widgets an effect keeps for an owner, made on first
  // request: n counts every kind in declaration order, or the colour
  // controls only. Empty where there is none; without parameters by default.
  virtual tav_wptr<tav_widget> param_widget(const std::string& name, const void* owner, int n);
  virtual tav_wptr<tav_widget> color_widget(const std::string& name, const void* owner, int n);
  // The parameters the effect declares (0 for an effect that cannot load).
  virtual int param_count(const std::string& name);
  // Each parameter widget's own element, appended to `node` in order.
  virtual void save_params(const std::string& name, const void* owner, TiXmlNode* node);
  virtual void load_param(const std::string& name, const void* owner, int n, TiXmlElement* element,
                          int load_context);
  // The parameter values under prefix + their number.
  virtual void store_param_values(const std::string& name, const std::string& prefix,
                                  std::map<std::string, float>& values, const void* owner);
};

// Not owned; null removes it.
void set_clip_effects(tav_clip_effects* effects);
tav_clip_effects* clip_effects();

// The name that marks an empty place of an effect chain.
extern const char* const no_effect_name;
