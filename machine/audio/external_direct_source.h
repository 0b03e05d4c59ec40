// A native replacement for the Direct Sound output: the game layer implements
// it and hands it to the sound unit, which asks it for one sample pair per
// output slot in place of the two FIFOs' samples.
//
// The slot order of the virtual operations is part of the contract with the
// game layer: keep it (destructors, hook_pcs, on_hook, render, reset,
// log_summary).
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/audio/mem_view.h"

namespace gba {

class ExternalDirectSource {
public:
    // The sound unit never destroys a source; the game layer owns it.
    virtual ~ExternalDirectSource() = default;

    // Writes up to `max` guest addresses at which `on_hook` must be called and
    // returns how many it wrote.
    virtual std::size_t hook_pcs(std::uint32_t* out, std::size_t max) const = 0;

    // The guest reached one of the hook addresses.
    virtual void on_hook(std::uint32_t pc, bool thumb, const MemView& memory) = 0;

    // One sample pair for the slot being mixed at `rate_hz` (32768, 65536,
    // 131072 or 262144). True: `a` and `b` replace FIFO A's and FIFO B's slot
    // samples, in units of a signed 8-bit FIFO sample before the Direct Sound
    // volume factor. False: the slot plays the hardware FIFOs.
    virtual bool render(std::uint32_t rate_hz, float& a, float& b) = 0;

    // The player switched the enhanced mix on.
    virtual void reset() = 0;

    // End-of-session statistics.
    virtual void log_summary(const char* tag) const { (void)tag; }
};

}  // namespace gba
