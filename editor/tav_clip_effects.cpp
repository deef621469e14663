#include <editor/tav_clip_effects.h>

namespace {
tav_clip_effects* installed = nullptr;
}

const char* const no_effect_name = "0-No-Effect";

void set_clip_effects(tav_clip_effects* effects) { installed = effects; }
tav_clip_effects* clip_effects() { return installed; }
