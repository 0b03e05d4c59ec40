// Stand-in until the mod runtime lands: no mod plays anything.
#include "src/runtime/mods/mod_audio.h"

extern "C" void gba_mod_audio_mix_stereo_at_rate(i16*, u64, u32) {}

extern "C" void gba_mod_audio_on_savestate_load() {}

extern "C" void gba_mod_audio_reset() {}
