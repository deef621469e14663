/*
 * Keeps a plain pointer to the installed effect registry, which it does not own, and supplies
 * defaults that do nothing for the registry's optional parameter calls. Before set_clip_effects
 * has been called, or after it was given null, clip_effects returns null, so callers must test the
 * result.
 */
#include <editor/tav_clip_effects.h>

namespace {
tav_clip_effects* installed = nullptr;
}

const char* const no_effect_name = "0-No-Effect";

void set_clip_effects(tav_clip_effects* effects) { installed = effects; }
tav_clip_effects* clip_effects() { return installed; }

tav_wptr<tav_widget> tav_clip_effects::param_widget(const std::string&, const void*, int) {
  return tav_wptr<tav_widget>();
}
tav_wptr<tav_widget> tav_clip_effects::color_widget(const std::string&, const void*, int) {
  return tav_wptr<tav_widget>();
}
int tav_clip_effects::param_count(const std::string&) { return 0; }
void tav_clip_effects::save_params(const std::string&, const void*, TiXmlNode*) {}
void tav_clip_effects::load_param(const std::string&, const void*, int, TiXmlElement*, int) {}
void tav_clip_effects::store_param_values(const std::string&, const std::string&,
                                          std::map<std::string, float>&, const void*) {}
