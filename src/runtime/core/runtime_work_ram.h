// The work-RAM path of the runtime's guest memory access, in line for the
// interpreter's pass-through bus: EWRAM and IWRAM read and written straight
// in the bound bus's arrays with every effect of bus_read_u* / bus_write_u*
// (the access context, write counters, the idle-loop epoch). Anything else
// (another region, no bus, an observer, a read override) takes those
// functions.
#pragma once

#include <cstring>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"

namespace korvane::work_ram {

// The byte of work RAM behind an address of region 2 or 3, or null.
inline u8* byte_at(gba::GbaBus& bus, u32 address) {
    const u32 region = address >> 24;
    if (region == 0x02) return bus.ewram + (address & (gba::GbaBus::kEwramSize - 1));
    if (region == 0x03) return bus.iwram + (address & (gba::GbaBus::kIwramSize - 1));
    return nullptr;
}

// What the bus notes of the instruction making a read.
inline void store_access_context(gba::GbaBus& bus) {
    const u32 pc = g_cpu.R[15];
    bus.access_pc = pc;
    bus.bios_readable = pc <= 0x3FFF;
    bus.access_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
}

// bus_read_u8/u16/u32 by width T.
template <typename T>
[[gnu::always_inline]] inline u32 read(u32 address) {
    const u32 aligned = address & ~static_cast<u32>(sizeof(T) - 1);
    gba::GbaBus* bus = g_active_bus;
    if (bus != nullptr && g_runtime_bus_read_override == nullptr) [[likely]] {
        if (const u8* p = byte_at(*bus, aligned)) {
            store_access_context(*bus);
            T v;
            std::memcpy(&v, p, sizeof(T));
            return v;
        }
    }
    if constexpr (sizeof(T) == 1) return bus_read_u8(address);
    else if constexpr (sizeof(T) == 2) return bus_read_u16(address);
    else return bus_read_u32(address);
}

// bus_write_u8/u16/u32 by width T.
template <typename T>
[[gnu::always_inline]] inline void write(u32 address, T value) {
    gba::GbaBus* bus = g_active_bus;
    if (bus != nullptr && bus->observer == nullptr) [[likely]] {
        if (u8* p = byte_at(*bus, address & ~static_cast<u32>(sizeof(T) - 1))) {
            std::memcpy(p, &value, sizeof(T));
            bus->note_ram_write(address);
            ++g_idle_disturb_epoch;
            return;
        }
    }
    if constexpr (sizeof(T) == 1) bus_write_u8(address, value);
    else if constexpr (sizeof(T) == 2) bus_write_u16(address, value);
    else bus_write_u32(address, value);
}

}  // namespace korvane::work_ram
