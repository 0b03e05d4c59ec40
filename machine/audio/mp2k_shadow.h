// Native re-render of the game's sound driver (the "MP2K shadow").
//
// The driver mixes its sample channels in guest code at its own rate into the
// 8-bit buffers the Direct Sound FIFOs play (right on A, left on B). The
// shadow reads only the driver's own state in guest memory, through a MemView
// (the SoundInfo work area, its channel records and the samples; layout in
// mp2k_detect.h) and renders the same channels in floating point at 65536 Hz.
//
// Two mixes come out of each render:
// - the shadow mix, interpolated samples with gains smoothed from one driver
//   frame to the next: the output that may replace the FIFOs;
// - the canonical mix, an imitation of the driver's own output (samples held
//   at the driver's rate, constant gains per driver frame), which the
//   ShadowVerifier compares with what the FIFOs really play. Only while the
//   verifier trusts it may the sound unit play the shadow mix.
//
// frame_hook runs once per driver frame (when the guest enters the driver's
// RAM mixing routine) and does the envelope work; render runs once per output
// sample. Both run on the thread that runs the guest. No guest read leaves
// the view's buffers: missing or damaged driver state makes a stale tick, an
// inactive voice or a refused note, never a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/audio/mem_view.h"
#include "machine/audio/mp2k_detect.h"
#include "machine/audio/shadow_self_check.h"

namespace gba {

// Deltas of the driver's compressed samples, by 4-bit code.
inline constexpr std::int8_t kDpcmLut[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};

struct Mp2kShadow {
    static constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
    static constexpr std::uint32_t kFramePeriod = 1097;                // output samples per video frame
    static constexpr std::size_t kReverbFrames = 16 * kFramePeriod;    // 17552
    static constexpr std::uint32_t kMinSamplesPerTick = 256;
    static constexpr std::uint32_t kMaxSamplesPerTick = 8192;

    // One voice per driver channel.
    struct Voice {
        bool active = false;               // the voice sounds
        std::uint32_t data = 0;            // guest address of the samples (wave header + 16)
        std::uint32_t length = 0;          // number of samples
        std::uint32_t loop_start = 0;      // loop restart index
        bool loops = false;
        bool compressed = false;           // data in 33-byte blocks of 64 samples
        double pos = 0;                    // read position in samples
        double step = 0;                   // samples advanced per output sample
        float gain_now[2] = {};            // {right, left} for the current driver frame
        float gain_next[2] = {};           // {right, left} predicted for the next driver frame
        std::uint32_t block = kNoBlock;    // index of the decoded compressed block
        std::int8_t block_samples[64] = {};
        float held = 0;                    // sample held at the driver's rate (canonical mix)
        double hold_left = 0;              // output samples until `held` is refreshed
        float gain_smooth[2] = {};         // {right, left} smoothed gains of the shadow mix
        bool releasing = false;            // fading out after its channel stopped
    };

    // One frame of the canonical mix kept for the reverb.
    struct ReverbFrame {
        float right = 0;
        float left = 0;
    };

    std::uint8_t hook_count = 0;  // signatures taken by init (0-4); 0 = no driver
    bool enabled = true;          // frame_hook does nothing while false
    bool live = false;            // a usable SoundInfo has been read at least once
    std::uint64_t driver_ticks = 0;
    std::uint64_t stale_ticks = 0;        // driver ticks that found no usable SoundInfo
    std::uint64_t unsupported_waves = 0;  // channel starts that could not be rendered
    Voice voices[kMp2kChannels];
    std::uint32_t samples_since_tick = 0;  // saturates at 0xFFFFFFFF
    std::uint32_t samples_per_tick = kFramePeriod;  // measured, within 256..8192
    std::uint64_t last_tick_stamp = 0;
    std::uint8_t reverb = 0;      // 0-127
    std::uint8_t dma_period = 7;  // reverb delay in driver frames, 1-16
    std::vector<ReverbFrame> reverb_ring = std::vector<ReverbFrame>(kReverbFrames);  // clamped canonical mix
    std::uint64_t reverb_pos = 0;  // next ring frame to write
    ShadowVerifier verifier;
    bool start_from_count = false;  // a note starts at min(count, size) instead of 0
    std::uint32_t convention_misses = 0;  // correlation-only failures in a row while untrusted
    double hold_period = 65536.0 / 13379.0;  // output samples per driver-rate sample

    // Takes the detected drivers (at most four count) and enables the hooks.
    void init(const std::vector<Mp2kSig>& sigs);

    // One driver frame: `stamp` counts render calls since the mix was armed;
    // `pc` is the routine reached (bit 0 = Thumb), recorded by no one.
    void frame_hook(const MemView& view, std::uint64_t stamp, std::uint32_t pc);

    // Points `voice` at the wave header `wav`; false (voice unchanged) when
    // the header or its samples do not lie in the view.
    bool note_on(Voice& voice, const MemView& view, std::uint8_t type, std::uint32_t count, std::uint32_t wav);

    // Sample `index` of the voice as -128..127; 0 outside the view.
    float fetch(Voice& voice, const MemView& view, std::uint32_t index);

    // The voice's next interpolated sample (about -1..1), advancing it.
    float sample_voice(Voice& voice, const MemView& view);

    // One output sample. `fifo_a`/`fifo_b` are what the hardware FIFOs play
    // in this slot; `out_r` stands in for FIFO A and `out_l` for FIFO B.
    // `status` gets the verifier's divergence message once per revert and is
    // emptied otherwise.
    void render(const MemView& view, std::int8_t fifo_a, std::int8_t fifo_b, float& out_l, float& out_r,
                std::string& status);
};

}  // namespace gba
