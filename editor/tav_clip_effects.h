#pragma once
// What the clip needs of the effect registry: running one named effect on
// a texture for one owner, and forgetting an owner's per-effect state. The
// render output installs the registry's implementation; until it does, a
// clip shows its media's frame as it comes and runs no effects.
#include <GL/glew.h>

#include <string>
#include <vector>

class tav_cached_media;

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
};

// Not owned; null removes it.
void set_clip_effects(tav_clip_effects* effects);
tav_clip_effects* clip_effects();

// The name that marks an empty place of an effect chain.
extern const char* const no_effect_name;
