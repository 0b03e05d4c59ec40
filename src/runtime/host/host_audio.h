// The window's audio output: the SDL audio device in one of two modes fixed
// at open (the callback pulling from the resampling bridge, or SDL's own
// queue fed through an audio stream), volume, resets and the probe lines.
// Main thread only, except gba_audio_callback, which SDL's audio thread runs.
#pragma once

#include <SDL.h>

#include <vector>

#include "src/platform/types.h"
#include "src/runtime/host/host_window.h"

namespace korvane {

// The direct-queue converter: interleaved signed 16-bit stereo from the
// source rate to the device rate.
struct StereoAudioStream {
    SDL_AudioStream* stream = nullptr;
    i32 source_rate = 0;
    i32 destination_rate = 0;
    u64 frames_put = 0;
    u64 frames_drained = 0;
    bool flush_pending = false;

    // Appends every converted sample the stream holds and counts the frames.
    // False (the vector unchanged) when SDL reports a byte count that is not
    // whole stereo frames, or (with zeros appended) when it delivers fewer
    // bytes than it reported.
    bool drain(std::vector<i16>& out);
};

// The device rate the next open asks for.
extern i32 g_audio_rate_hz;

// The callback-mode device's callback; user data is the window's Backend.
// Writes silence, then pulls len / 4 frames from a ready bridge under the
// audio mutex.
void gba_audio_callback(void* userdata, Uint8* stream, int len);

// The window's audio hooks, in the order open and close run them: open the
// device and its bridge or stream; close the device (its thread has ended
// when this returns); release the bridge, the mutex and the stream.
void open_audio(HostWindow::Backend& b);
void close_audio_device(HostWindow::Backend& b);
void release_audio(HostWindow::Backend& b);

// What the HostWindow methods of the same names do on an open window.
void push_audio(HostWindow::Backend& b, const i16* samples, u64 frames, u32 rate);
void reset_audio(HostWindow::Backend& b);

}  // namespace korvane
