// The GBA sound unit: four PSG channels, two Direct Sound FIFOs, the mixer and
// a rate-tagged output ring.
//
// Time runs in sample events of 1024 CPU cycles, each split into slots of
// `cycles_per_sample` cycles (16, 8, 4 or 2 slots; one output frame each).
// A slot is mixed lazily: when a register write needs the past brought up to
// date, or when its event ends. Finished frames go into a 16384-frame ring
// with a rate tag, and into a 262144-entry capture ring with per-channel
// values for the debug server.
//
// The I/O register file forwards every write to 0x60-0xAF here and reports
// timer 0/1 overflows; the runtime's device step calls `tick`; the session
// runner drains the ring once per video frame. One instance is used by one
// thread at a time; nothing here locks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/audio/external_direct_source.h"
#include "machine/audio/mem_view.h"
#include "machine/audio/mp2k_detect.h"
#include "machine/audio/mp2k_shadow.h"
#include "machine/audio/psg_channels.h"
#include "machine/core/snapshot.h"
#include "machine/core/zeroed_buffer.h"
#include "src/platform/types.h"

namespace gba {

class GbaAudio {
public:
    static constexpr u32 kEventCycles = 1024;
    static constexpr u32 kMaxSlots = 16;
    static constexpr u32 kRingFrames = 16384;
    static constexpr u32 kCaptureEntries = 262144;
    static constexpr u32 kTraceEntries = 1024;
    static constexpr u32 kSlotClockHz = 16777216;  // CPU cycles a second

    // One output frame: left in the low half, right in the high half of a word.
    struct StereoFrame {
        i16 left = 0;
        i16 right = 0;

        u32 word() const { return static_cast<u16>(left) | static_cast<u32>(static_cast<u16>(right)) << 16; }
        static StereoFrame from_word(u32 w) {
            return {static_cast<i16>(static_cast<u16>(w)), static_cast<i16>(static_cast<u16>(w >> 16))};
        }
    };

    // Per-slot values of the four channels and the two FIFOs.
    struct ChannelTap {
        i16 ch1 = 0, ch2 = 0, ch3 = 0, ch4 = 0;
        i16 fifo_a = 0, fifo_b = 0;  // 0 when the FIFOs were not mixed into the slot
    };

    // One capture ring entry: the mono mix and the slot's tap.
    struct CapSample {
        i16 mono = 0;
        i16 ch1 = 0, ch2 = 0, ch3 = 0, ch4 = 0;
        i16 fifo_a = 0, fifo_b = 0;
    };
    static_assert(sizeof(CapSample) == 14);

    struct DirectFifo {
        u32 words[8] = {};
        u8 write_index = 0;
        u8 read_index = 0;
        u8 count = 0;            // queued words, 0-8
        u32 shift_word = 0;      // the word being played, shifted right by 8 per sample
        u8 bytes_remaining = 0;  // samples left in shift_word
        i8 slot_samples[kMaxSlots] = {};  // the FIFO's output for each slot of the event
    };
    static_assert(sizeof(DirectFifo) == 60);

    struct FifoState {
        u8 write = 0;
        u8 read = 0;
        u8 count = 0;
        u32 shift_word = 0;
        u8 bytes_remaining = 0;
        i8 samples[kMaxSlots] = {};
    };

    struct FifoTraceEntry {
        u64 base = 0;      // samples_generated when the entry was made
        u8 fifo = 0;       // 0 = A, 1 = B
        u32 until = 0;     // cycles to the end of the event
        u32 start = 0;     // first slot written
        u32 slots = 0;     // slots per event
        u8 count = 0;      // queued words after the step
        u8 remaining = 0;  // bytes remaining after the pop, before the shift
        i8 sample = 0;
    };

    // Second-order 8 kHz low-pass (single precision) for the PSG mix while an
    // enhanced source stands in for the FIFOs.
    struct PsgLowPass {
        u32 rate = 0;
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        bool primed = false;
    };

    // Routing and volume of one Direct Sound channel (SOUNDCNT_H).
    struct DirectRoute {
        bool left = false;
        bool right = false;
        bool timer1 = false;       // fed by timer 1 rather than timer 0
        bool full_volume = false;  // 100% rather than 50%
    };

    GbaAudio();
    ~GbaAudio();
    GbaAudio(const GbaAudio&) = delete;
    GbaAudio& operator=(const GbaAudio&) = delete;

    // Power-on state of the registers, the time base and the ring. The
    // enhanced mix, capture ring and rate tags are left alone.
    void reset();

    // --- Registers ---------------------------------------------------------
    // SOUNDCNT_X bits 0-3: which tone, wave and noise channels are on.
    u16 channel_status() const {
        return static_cast<u16>((ch1.enabled ? 1 : 0) | (ch2.enabled ? 2 : 0) | (ch3.enabled ? 4 : 0) |
                                (ch4.enabled ? 8 : 0));
    }
    void write_io8(u32 offset, u8 value);
    void write_io16(u32 offset, u16 value);
    void write_io32(u32 offset, u32 value);
    void ch1_trigger();
    void ch2_trigger();
    void ch3_trigger();
    void ch4_trigger();
    void update_soundbias(u16 value);

    // --- Direct Sound FIFOs ------------------------------------------------
    void timer_overflow(int timer);
    bool fifo_needs_dma(int index) const { return fifo(index).count < 4; }
    static void fifo_reset(DirectFifo& fifo);
    static void fifo_clear_queue(DirectFifo& fifo);
    static void fifo_push_word(DirectFifo& fifo, u32 word);
    void fifo_timer_step(DirectFifo& fifo, int index);
    template <bool kTrace>
    void fifo_step_of(DirectFifo& fifo, int index);
    void fifo_timer_step_traced(DirectFifo& fifo, int index);
    FifoState debug_fifo_state(int fifo) const;

    // --- Time base and mixing ----------------------------------------------
    // Advances the time base; in line while no event ends.
    void tick(u32 cycles) {
        if (cycle_accumulator < kEventCycles && cycles < kEventCycles - cycle_accumulator) {
            cycle_accumulator += cycles;
            return;
        }
        tick_events(cycles);
    }
    // The same advance, out of line, ending every event it passes.
    void tick_events(u32 cycles);
    u32 cycles_until_next_shared_event() const {
        return cycle_accumulator >= kEventCycles ? 1 : kEventCycles - cycle_accumulator;
    }
    u32 cycles_until_next_sample_event() const { return cycles_until_next_shared_event(); }
    u32 cycles_until_next_sample() const { return cycles_until_next_shared_event(); }
    u32 samples_per_event() const {
        if (cycles_per_sample > kEventCycles) return 1;
        const u32 slots = kEventCycles >> std::countr_zero(cycles_per_sample);  // a power of two, see slot_clock
        return slots < kMaxSlots ? slots : kMaxSlots;
    }
    void sample_until_current_time();
    void run_sample_event();
    u32 mix_one_sample(u32 slot, bool mix_fifos, ChannelTap* tap);
    // A switched-off unit with no enhanced source mixes silence: its slots
    // are written without running the channels (a test seam switches this
    // off; the slots are the same either way).
    void mix_slot(u32 slot);
    static void set_silent_slot_fast_path(bool on);
    // An event of such a unit with no slot mixed yet writes its slots and
    // pushes them in one pass (a test seam switches this off; the state is the
    // same either way).
    static void set_silent_event_fast_path(bool on);
    // A slot of a switched-on unit with every PSG channel silent and no
    // enhanced source mixes the two FIFOs alone, without the PSG's steps (a
    // test seam switches this off; the slots are the same either way).
    static void set_direct_slot_fast_path(bool on);
    i16 psg_low_pass(i16 x, PsgLowPass& state) const;
    void ring_push(StereoFrame frame, u8 tag);
    void cap_push(const CapSample& sample);

    // --- Output ------------------------------------------------------------
    // Block drains return frames of one rate only and store that rate.
    size_t drain_stereo_sample_block(i16* out, size_t max_frames, u32& rate_hz);
    size_t drain_stereo_sample_block(i16* out, size_t max_frames, u32* rate_hz);
    size_t drain_sample_block(i16* out, size_t max_frames, u32& rate_hz);
    // With a rate pointer a block drain, without one a plain drain.
    size_t drain_output(i16* out, size_t max_frames, bool stereo, u32* rate_hz);
    // Plain drains copy whatever is queued, whatever its rate.
    size_t drain_stereo_samples(i16* out, size_t max_frames);
    size_t drain_samples(i16* out, size_t max_frames);
    u64 query_capture(u64 start, u64 max, CapSample* out, u64& first) const;

    // KORVANE_AUDIO_FIFO_TRACE, read once per process.
    static bool debug_fifo_trace_enabled() {
        static const bool on = read_fifo_trace_switch();
        return on;
    }
    static bool read_fifo_trace_switch();
    FifoTraceEntry debug_trace_entry(u32 i) const;

    // --- Enhanced mix ------------------------------------------------------
    // Takes the detected drivers and switches the enhanced mix on as the
    // option says (`default_on`, KORVANE_AUDIO_SHADOW over it): with a
    // driver to re-render, or with an external source set before the call,
    // which needs none.
    void configure_shadow(const std::vector<Mp2kSig>& sigs, const u8* rom, size_t rom_size,
                          const u8* ewram, size_t ewram_size, const u8* iwram, size_t iwram_size,
                          bool default_on);
    void set_shadow_enabled(bool on);
    size_t shadow_hook_pcs(u32* out, size_t max) const;
    void shadow_driver_tick(u32 pc, bool thumb);
    void log_shadow_summary(const char* tag) const;
    // The enhanced source's sample pair for one slot; false = play the FIFOs.
    bool enhanced_slot_sample(u32 slot, float& a, float& b);

    // --- Save state (gba_audio_snapshot.cpp) ------------------------------
    // The "AUD0" section: channels, wave RAM, mixer, FIFOs, SOUNDBIAS, the
    // time base, the whole output ring and the slots of the current event.
    // Rate tags, the capture ring, the FIFO trace, the low-pass filters and
    // the enhanced mix are not part of it.
    static constexpr size_t kSnapshotBytes = 65926;
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // True when `deserialize` would take the payload; changes nothing.
    static bool validate_snapshot(korvane::debug::SnapshotReader reader);
    // Takes a whole, consistent payload and clears every rate tag; otherwise
    // (false, reader failed) changes nothing.
    bool deserialize(korvane::debug::SnapshotReader& reader);

    // --- State (public: the save state, the runner and the debug server read
    // and set these directly) ------------------------------------------------
    SquareChannel ch1;
    SquareChannel ch2;  // no sweep
    WaveChannel ch3;
    u8 wave_ram[32] = {};  // bank 0 = bytes 0-15, bank 1 = bytes 16-31
    NoiseChannel ch4;
    bool master_enable = false;
    u8 psg_volume_left = 7;
    u8 psg_volume_right = 7;
    bool psg_enable[4][2] = {};  // [channel][0 = left, 1 = right]
    u8 psg_ratio = 1;
    DirectFifo fifo_a;
    DirectFifo fifo_b;
    DirectRoute dsound[2];  // A, B
    u16 soundbias = 0x200;
    u32 cycles_per_sample = 512;
    u32 cycle_accumulator = kEventCycles;

    std::vector<StereoFrame> ring_frames;
    std::vector<u8> ring_tags;
    u64 ring_write = 0;
    u64 ring_read = 0;
    u64 samples_generated = 0;
    ZeroedBuffer<CapSample> capture;
    StereoFrame slot_frames[kMaxSlots] = {};
    u8 slot_tags[kMaxSlots] = {};
    CapSample slot_captures[kMaxSlots] = {};
    PsgLowPass psg_lp_left;
    PsgLowPass psg_lp_right;
    u32 slots_mixed = 0;
    std::vector<FifoTraceEntry> fifo_trace;
    u32 trace_write = 0;
    u32 trace_count = 0;

    Mp2kShadow shadow;
    std::vector<Mp2kSig> shadow_sigs;
    MemView shadow_view;
    bool enhanced_enabled = false;
    ExternalDirectSource* external_source = nullptr;  // not owned
    u64 shadow_clock = 0;
    u64 shadow_slots = 0;
    u64 shadow_live_slots = 0;

private:
    std::string shadow_status_;  // the re-render's last status text, kept to reuse its buffer

    u8 rate_tag() const { return static_cast<u8>((soundbias >> 14) + 1); }
    // Switched off with no enhanced source, and the silent-slot path on: a
    // slot is written without running the channels.
    bool silent_slots() const;
    // No PSG channel sounds (a wave channel with its DAC off does not).
    bool psg_quiet() const { return !ch1.enabled && !ch2.enabled && !(ch3.enabled && ch3.dac_on) && !ch4.enabled; }
    // The gain of each FIFO on each side (SOUNDCNT_H): 4 x 48 at full volume,
    // 2 x 48 at half, 0 where it is not routed.
    struct DirectGains {
        i32 left_a, left_b, right_a, right_b;
    };
    DirectGains direct_gains() const {
        const i32 a = dsound[0].full_volume ? 4 * 48 : 2 * 48;
        const i32 b = dsound[1].full_volume ? 4 * 48 : 2 * 48;
        return {dsound[0].left ? a : 0, dsound[1].left ? b : 0, dsound[0].right ? a : 0, dsound[1].right ? b : 0};
    }
    // mix_slot's slot of the FIFOs alone (see set_direct_slot_fast_path), at
    // those gains and the rate tag given.
    void mix_direct_slot(u32 slot, const DirectGains& gains, u8 tag);
    // The FIFO trace's entry of one step (with KORVANE_AUDIO_FIFO_TRACE).
    [[gnu::noinline]] void trace_fifo_step(const DirectFifo& fifo, int index, u32 until, u32 first, u32 slots,
                                           i8 sample);
    // The event's end after the check for the silent event (kept out of line:
    // the silent event's call then saves nothing).
    [[gnu::noinline]] void run_mixed_event(u32 slots, bool silent);
    void run_silent_event(u32 slots);
    // cap_push and ring_push of an event's slots after `prepare(k)` readied
    // slot k, with the positions in locals (the stores through the rings'
    // pointers cannot then make them be read again), and the carry of the
    // last slot's samples into the next event.
    template <typename Prepare>
    void push_event_slots(u32 slots, Prepare&& prepare);
    // cycles_per_sample is a power of two (512 >> SOUNDBIAS bits 14-15), so
    // the rate is a shift of the clock.
    SlotClock slot_clock() const {
        return {cycles_per_sample, kSlotClockHz >> std::countr_zero(cycles_per_sample)};
    }
    DirectFifo& fifo(int index) { return index == 0 ? fifo_a : fifo_b; }
    const DirectFifo& fifo(int index) const { return index == 0 ? fifo_a : fifo_b; }
    size_t drain_block(i16* out, size_t max_frames, bool stereo, u32& rate_hz);
    size_t drain_plain(i16* out, size_t max_frames, bool stereo);
};

}  // namespace gba
