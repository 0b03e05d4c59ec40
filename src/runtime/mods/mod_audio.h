// Mod audio as the session's audio pump sees it: voices mixed into each block
// the sound unit delivers.
#pragma once

#include "src/platform/types.h"

extern "C" {

// Mixes the mod voices into `frames` interleaved stereo frames at `rate` Hz,
// in place, saturating.
void gba_mod_audio_mix_stereo_at_rate(i16* interleaved, u64 frames, u32 rate);

// Stops and drops every mod clip, voice and the callback stream, and returns
// the mod mixer to its initial state (at every catalog initialisation and
// every plug-in activation pass).
void gba_mod_audio_reset();

// Stops every mod voice and clears the mix state (after a state load).
void gba_mod_audio_on_savestate_load();

}  // extern "C"

namespace korvane::mod_audio_engine_private {

// The window in which a plug-in's activation function may register the mod
// audio stream: opened right before each activation function and closed
// after it, also when it does not return normally. Windows nest; closing
// with none open does nothing.
void begin_stream_activation();
void end_stream_activation();

// How many windows are open now, and how many were opened since the start.
u32 stream_activation_depth();
u32 stream_activations_opened();

}  // namespace korvane::mod_audio_engine_private
