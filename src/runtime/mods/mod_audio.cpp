// Stand-in until mod audio lands: no mod plays anything, and the stream
// activation window only counts.
#include "src/runtime/mods/mod_audio.h"

namespace korvane::mod_audio_engine_private {

namespace {

u32 g_activation_depth = 0;
u32 g_activations_opened = 0;

}  // namespace

void begin_stream_activation() {
    ++g_activation_depth;
    ++g_activations_opened;
}

void end_stream_activation() {
    if (g_activation_depth != 0) --g_activation_depth;
}

u32 stream_activation_depth() { return g_activation_depth; }

u32 stream_activations_opened() { return g_activations_opened; }

}  // namespace korvane::mod_audio_engine_private

extern "C" void gba_mod_audio_mix_stereo_at_rate(i16*, u64, u32) {}

extern "C" void gba_mod_audio_on_savestate_load() {}

extern "C" void gba_mod_audio_reset() { korvane::mod_audio_engine_private::g_activation_depth = 0; }
