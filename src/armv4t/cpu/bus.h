// The memory interface of the CPU models. The machine's bus derives from it
// (through gba::MemoryBus, which adds log_unmapped after prefetch_stall), and
// so does the interpreter bridge's pass-through bus. The virtual slot order
// below is part of the interface: do not reorder, insert or remove operations.
#pragma once

#include <type_traits>

#include "src/platform/types.h"

namespace armv4t {

class Bus {
public:
    virtual ~Bus() = default;

    // Callers align the addresses of reads (words to 4, halfwords to 2).
    // Halfword and word stores carry the address as the CPU drives it, low
    // bits included: the bus aligns it, and an 8-bit device uses the low bits
    // to pick the byte lane it takes.
    virtual u8 read8(u32 address) = 0;
    virtual u16 read16(u32 address) = 0;
    virtual u32 read32(u32 address) = 0;
    virtual void write8(u32 address, u8 value) = 0;
    virtual void write16(u32 address, u16 value) = 0;
    virtual void write32(u32 address, u32 value) = 0;

    // Cycles of one data access of `width` bytes (1, 2 or 4). A bus without
    // wait states answers 1.
    virtual u32 access_cycles(u32 /*address*/, u8 /*width*/, bool /*sequential*/) const { return 1; }

    // Wait states of one instruction fetch (16-bit when `thumb`).
    virtual u32 code_wait(u32 /*address*/, bool /*thumb*/, bool /*sequential*/) const { return 0; }

    // The cycle count of an instruction whose memory accesses took `cycles`,
    // corrected for the game-pak prefetch buffer while the instruction at
    // `pc` executes. Not const: an implementation advances its prefetch model.
    virtual int prefetch_stall(int cycles, u32 /*pc*/, bool /*thumb*/) { return cycles; }

protected:
    Bus() = default;
    Bus(const Bus&) = default;
    Bus& operator=(const Bus&) = default;
};

static_assert(std::is_abstract_v<Bus> && std::has_virtual_destructor_v<Bus>);
static_assert(sizeof(Bus) == sizeof(void*), "Bus holds no data: only its virtual table pointer");

}  // namespace armv4t
