// Sound unit: the Direct Sound FIFOs, their timer feed and the FIFO trace.
#include <algorithm>
#include <bit>

#include "machine/audio/gba_audio.h"
#include "src/platform/env.h"

namespace gba {

void GbaAudio::fifo_reset(DirectFifo& fifo) { fifo = DirectFifo{}; }

void GbaAudio::fifo_clear_queue(DirectFifo& fifo) {
    fifo.write_index = 0;
    fifo.read_index = 0;
    fifo.count = 0;
}

void GbaAudio::fifo_push_word(DirectFifo& fifo, u32 word) {
    fifo.words[fifo.write_index] = word;
    fifo.write_index = (fifo.write_index + 1) & 7;
    if (fifo.count == 8)
        fifo.read_index = (fifo.read_index + 1) & 7;  // the oldest word is lost
    else
        ++fifo.count;
}

void GbaAudio::timer_overflow(int timer) {
    if (timer == (dsound[0].timer1 ? 1 : 0)) fifo_timer_step(fifo_a, 0);
    if (timer == (dsound[1].timer1 ? 1 : 0)) fifo_timer_step(fifo_b, 1);
}

// The FIFO's step at an overflow of its timer: the next sample plays from
// the slot in progress on. With the trace on, the step is noted too.
// (The slot loop is written out: it covers a slot or two, short of what a
// call of memset would cost.)
template <bool kTrace>
[[gnu::always_inline, gnu::optimize("no-tree-loop-distribute-patterns")]] inline void GbaAudio::fifo_step_of(
    DirectFifo& fifo, int index) {
    if (fifo.bytes_remaining == 0 && fifo.count > 0) {
        fifo.shift_word = fifo.words[fifo.read_index];
        fifo.read_index = (fifo.read_index + 1) & 7;
        --fifo.count;
        fifo.bytes_remaining = 4;
    }
    i8 sample = static_cast<i8>(static_cast<u8>(fifo.shift_word));

    // The slot in progress and every later slot of the event play the new
    // sample until the next step overwrites them.
    u32 slots = samples_per_event();
    u32 until = cycle_accumulator >= kEventCycles ? 1 : kEventCycles - cycle_accumulator;
    u32 ending = std::min(slots, (until + cycles_per_sample - 1) >> std::countr_zero(cycles_per_sample));
    u32 first = slots - ending;
    for (u32 s = first; s < slots; ++s) fifo.slot_samples[s] = sample;

    if constexpr (kTrace) trace_fifo_step(fifo, index, until, first, slots, sample);

    if (fifo.bytes_remaining > 0) {
        fifo.shift_word >>= 8;
        --fifo.bytes_remaining;
    }
}

[[gnu::noinline]] void GbaAudio::fifo_timer_step_traced(DirectFifo& fifo, int index) { fifo_step_of<true>(fifo, index); }

[[gnu::optimize("no-tree-loop-distribute-patterns")]] void GbaAudio::fifo_timer_step(DirectFifo& fifo, int index) {
    if (debug_fifo_trace_enabled()) [[unlikely]] return fifo_timer_step_traced(fifo, index);
    fifo_step_of<false>(fifo, index);
}

void GbaAudio::trace_fifo_step(const DirectFifo& fifo, int index, u32 until, u32 first, u32 slots, i8 sample) {
    if (fifo_trace.empty()) fifo_trace.assign(kTraceEntries, FifoTraceEntry{});
    FifoTraceEntry& e = fifo_trace[trace_write];
    e.base = samples_generated;
    e.fifo = static_cast<u8>(index);
    e.until = until;
    e.start = first;
    e.slots = slots;
    e.count = fifo.count;
    e.remaining = fifo.bytes_remaining;
    e.sample = sample;
    trace_write = (trace_write + 1) & (kTraceEntries - 1);
    trace_count = std::min(kTraceEntries, trace_count + 1);
}

GbaAudio::FifoState GbaAudio::debug_fifo_state(int index) const {
    const DirectFifo& f = fifo(index);
    FifoState s;
    s.write = f.write_index;
    s.read = f.read_index;
    s.count = f.count;
    s.shift_word = f.shift_word;
    s.bytes_remaining = f.bytes_remaining;
    std::copy(std::begin(f.slot_samples), std::end(f.slot_samples), std::begin(s.samples));
    return s;
}

bool GbaAudio::read_fifo_trace_switch() { return korvane::platform::env_switch("KORVANE_AUDIO_FIFO_TRACE"); }

GbaAudio::FifoTraceEntry GbaAudio::debug_trace_entry(u32 i) const {
    if (fifo_trace.empty() || i >= trace_count) return {};
    return fifo_trace[(i + trace_write - trace_count) & (kTraceEntries - 1)];
}

}  // namespace gba
