// Mod audio: sound that plug-ins play over the game's own. Clips are mono
// 16-bit PCM at 65536 Hz, registered once and triggered by id on 8 voices;
// one stream pulls mono 65536 Hz samples from a plug-in callback and is owned
// through the capability token its registration returns. Both are mixed into
// each block the session's audio pump drains from the sound unit, converted
// to the block's rate, and the stream's owner may turn the game's own sound
// down (the native gain).
//
// Everything here runs on the session's thread; the stream callback is
// called from inside the mix. Nothing locks. Refusals return 0 and change
// nothing.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

extern "C" {

// Writes up to `frames` mono 65536 Hz samples to `buffer` (never asked for
// more than 1024) and returns how many it wrote. A count other than `frames`
// stops the stream: fewer are still mixed, more are not.
typedef size_t (*GbaModAudioStreamCallback)(void* user_data, i16* buffer, size_t frames);

// --- Clips ---------------------------------------------------------------

// Copies `count` samples at `sample_rate` (which must be 65536) into the
// first of 64 free slots. The clip id (1 to 64), or 0 for a null pointer, no
// samples, another rate or no free slot. A new clip is disabled.
u32 gba_mod_audio_register_pcm_s16_mono(const i16* samples, u32 count, u32 sample_rate);
// Enables or disables a clip; disabling stops its voices. 1, or 0 for an
// unknown id.
int gba_mod_audio_set_enabled(u32 clip_id, int enabled);
// Starts an enabled clip at `volume_percent` (clamped to 0..200) on the first
// free voice, or, with all 8 busy, on the next voice in rotation. 1 started,
// 0 for an unknown or disabled clip.
int gba_mod_audio_play(u32 clip_id, int volume_percent, int loop);
// Stops every voice playing the clip.
void gba_mod_audio_stop(u32 clip_id);
// Stops every voice and the stream's playback; the rotation restarts at
// voice 0.
void gba_mod_audio_stop_all();

// --- The stream ----------------------------------------------------------

// Registers the stream from inside a plug-in's activation function (0
// outside one, or for a null callback). The first registration after a
// reset draws the token; the same activation may register again and keeps
// it (the stream is then disabled and stopped); any later activation is
// refused until the next reset.
u64 gba_mod_audio_stream_register_s16_mono(GbaModAudioStreamCallback callback, void* user_data);
// The stream operations refuse (0) a token that is not the current one.
// Disabling also stops playback.
int gba_mod_audio_stream_set_enabled(u64 token, int enabled);
// Starts an enabled stream at `volume_percent` (clamped to 0..200).
int gba_mod_audio_stream_play(u64 token, int volume_percent);
int gba_mod_audio_stream_stop(u64 token);
// Scales the game's own sound by `percent` (at most 100).
int gba_mod_audio_stream_set_native_gain_percent(u64 token, u32 percent);

// --- Mixing --------------------------------------------------------------

// Mixes the voices and the stream into `count` mono samples at 65536 Hz, in
// place, saturating.
void gba_mod_audio_mix(i16* samples, size_t count);
// The same at `rate` Hz: the sound unit's rates 32768, 65536, 131072 and
// 262144 are converted by averaging or repetition, carried across calls; any
// other rate takes one 65536 Hz sample per frame.
void gba_mod_audio_mix_at_rate(i16* samples, size_t count, u32 rate);
// The same into interleaved stereo frames (left, right); both channels take
// the same mod sample.
void gba_mod_audio_mix_stereo_at_rate(i16* interleaved, size_t frames, u32 rate);

// --- Lifecycle -----------------------------------------------------------

// After a state load: everything stops playing and the native gain is back
// at 100; clips and the stream stay registered.
void gba_mod_audio_on_savestate_load();
// At every catalog initialisation and plug-in activation pass: everything
// stops, clips are disabled, the stream's token is retired and the stream
// dropped, the native gain is back at 100.
void gba_mod_audio_reset();

}  // extern "C"

namespace korvane::mod_audio_engine_private {

// The window in which a plug-in's activation function may register the
// stream: opened right before each activation function and closed after it,
// also when it does not return normally. Windows nest (an activation opened
// at depth 0 starts a new generation); closing with none open does nothing.
void begin_stream_activation();
void end_stream_activation();

// How many windows are open now, and how many were opened since the start.
u32 stream_activation_depth();
u32 stream_activations_opened();

}  // namespace korvane::mod_audio_engine_private
