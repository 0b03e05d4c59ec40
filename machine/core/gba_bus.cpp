// GbaBus construction and the read and write paths.
#include "machine/core/gba_bus.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "machine/core/gba_io_readable.h"
#include "machine/core/gba_memory.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

RomRead16Override g_rom_read16_override = nullptr;
RomRead32Override g_rom_read32_override = nullptr;

namespace gba {

static_assert(std::endian::native == std::endian::little, "guest memory is stored in host byte order");

namespace {

template <typename T>
T load(const u8* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void store(u8* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// Lane shift of a narrow read out of a 32-bit latch: a byte takes its own
// lane, a halfword the lane of its aligned half.
template <typename T>
constexpr u32 lane_shift(u32 address) {
    if constexpr (sizeof(T) == 1) return 8 * (address & 3);
    if constexpr (sizeof(T) == 2) return 8 * (address & 2);
    return 0;
}

// A save-chip byte repeated in every byte lane of the access.
template <typename T>
constexpr T repeat_byte(u8 byte) {
    if constexpr (sizeof(T) == 1) return byte;
    if constexpr (sizeof(T) == 2) return T(byte * 0x0101u);
    return T(byte * 0x01010101u);
}

u8 memory_number(Region region) {
    switch (region) {
        case Region::EWRAM: return BusWriteObserver::kEwram;
        case Region::IWRAM: return BusWriteObserver::kIwram;
        case Region::PAL: return BusWriteObserver::kPalette;
        case Region::VRAM: return BusWriteObserver::kVram;
        case Region::OAM: return BusWriteObserver::kOam;
        default: return BusWriteObserver::kOther;
    }
}

bool log_unmapped_enabled() {
    // Any value switches it on, "0" and empty included.
    static const bool enabled =
        korvane::platform::env_switch("KORVANE_LOG_UNMAPPED", korvane::platform::env_rule::any_value);
    return enabled;
}

constexpr bool is_memctl(u32 io_offset) { return (io_offset & 0xFFFF) - 0x800 < 4; }

}  // namespace

GbaBus::GbaBus() {
    io.audio = &audio;
    waits_reset(own_waits);
}

template <typename T>
T GbaBus::read_io(u32 address, u32 offset) {
    constexpr u32 w = sizeof(T);
    if (observer != nullptr) observer->on_bus_read(address);
    if (is_memctl(offset)) return T(memctl >> 8 * (offset & 3));
    if (io_reads_open_bus(offset)) [[unlikely]] {
        if (offset >= GbaIo::kSize) io.warn_unhandled(offset, 0, false, w);
        return T(prefetch_word(access_pc, access_thumb) >> lane_shift<T>(address));
    }
    if constexpr (w == 1) return io.read8(offset);
    if constexpr (w == 2) return io.read16(offset);
    return io.read32(offset);
}

template <typename T>
T GbaBus::read(u32 address) {
    constexpr u32 w = sizeof(T);
    address &= ~(w - 1);
    const Region region = classify(address);
    const u32 offset = u32(resolve_offset(address, region));
    switch (region) {
        case Region::BIOS: {
            settle_bios_fetch();
            if (bios != nullptr && bios_readable) {
                if constexpr (w == 1) return T(bios->read8(offset));
                if constexpr (w == 2) return T(bios->read16(offset));
                last_bios_word = bios->read32(offset);
                return last_bios_word;
            }
            return T(bios_latch >> lane_shift<T>(address));
        }
        case Region::EWRAM: return load<T>(ewram + offset);
        case Region::IWRAM: return load<T>(iwram + offset);
        case Region::PAL: return load<T>(palette + offset);
        case Region::OAM: return load<T>(oam + offset);
        case Region::VRAM:
            if (in_bitmap_vram_hole(address, io.reg16(io_reg::kDispcnt))) return 0;
            return load<T>(vram + offset);
        case Region::IO: return read_io<T>(address, offset);
        case Region::ROM: return T(read_rom(address, offset, w));
        case Region::SAVE: {
            if (save.sram_enabled) return repeat_byte<T>(u8(save.sram_read(offset)));
            if (save.flash_enabled) return repeat_byte<T>(u8(save.flash_read(offset)));
            if (save.eeprom_enabled) {
                log_unmapped(address, 0, false, w);
                return 0;
            }
            // No chip on the 8-bit save bus: its lines float high.
            log_unmapped(address, 0xFFFFFFFFu, false, w);
            return repeat_byte<T>(0xFF);
        }
        default: {
            const u32 v = prefetch_word(access_pc, access_thumb);
            log_unmapped(address, v, false, w);
            return T(v >> lane_shift<T>(address));
        }
    }
}

u32 GbaBus::read_rom(u32 address, u32 offset, u32 width) {
    if (offset >= GpioPort::kData && offset + width - 1 <= GpioPort::kControl + 1 && gpio.read_enable != 0 &&
        gpio.active()) {
        u32 value = 0;
        for (u32 i = 0; i < width; ++i) value |= u32(gpio.read(offset + i)) << (8 * i);
        return value;
    }
    if (save.eeprom_enabled && (address >> 24) == 0x0D) {
        const u16 bit = save.eeprom_read_bit();
        return width == 1 ? bit & 0xFFu : bit;
    }
    u64 physical = 0;
    if (rom != nullptr && rom_translate(offset, width, &physical)) {
        const u8* p = rom + physical;
        if (width == 1) return *p;
        if (width == 2) {
            u16 value = load<u16>(p);
            u16 replacement = 0;
            if (g_rom_read16_override != nullptr && g_rom_read16_override(address, value, &replacement) != 0)
                value = replacement;
            return value;
        }
        u32 value = load<u32>(p);
        u32 replacement = 0;
        if (g_rom_read32_override != nullptr && g_rom_read32_override(address, value, &replacement) != 0)
            value = replacement;
        return value;
    }
    // Past the image the cartridge bus still holds the halfword address.
    const u32 h = offset >> 1;
    if (width == 1) return (h >> 8 * (offset & 1)) & 0xFF;
    if (width == 2) return h & 0xFFFF;
    return (h & 0xFFFF) | ((h + 1) & 0xFFFF) << 16;
}

// The halfword of code at the aligned `address` where plain memory holds
// it, without a device's side effects; 0 elsewhere.
u16 GbaBus::code_halfword(u32 address) const {
    const Region region = classify(address);
    const u32 offset = u32(resolve_offset(address, region));
    switch (region) {
        case Region::BIOS: return bios != nullptr ? bios->read16(offset) : 0;
        case Region::EWRAM: return load<u16>(ewram + offset);
        case Region::IWRAM: return load<u16>(iwram + offset);
        case Region::PAL: return load<u16>(palette + offset);
        case Region::VRAM: return load<u16>(vram + offset);
        case Region::OAM: return load<u16>(oam + offset);
        case Region::ROM: {
            u64 physical = 0;
            // Past the image the bus holds the halfword address.
            if (rom == nullptr || !rom_translate(address & 0x1FFFFFF, 2, &physical)) return u16(address >> 1);
            return load<u16>(rom + physical);
        }
        default: return 0;
    }
}

// The pipeline holds the instruction two ahead of the one executing. An ARM
// fetch fills the whole word; a Thumb fetch only the half its bus carries:
// both halves on a 16-bit bus (EWRAM, palette, VRAM, cartridge), its own
// half on the 32-bit BIOS and OAM (the other one from the fetch beside it),
// and on IWRAM its own half, the other one keeping the fetch before it.
u32 GbaBus::prefetch_word(u32 pc, bool thumb) const {
    if (!thumb) {
        const u32 f = (pc & ~3u) + 8;
        return code_halfword(f) | u32(code_halfword(f + 2)) << 16;
    }
    const u32 f = (pc & ~1u) + 4;
    const u32 next = code_halfword(f);
    const bool low_half = (f & 2) == 0;
    switch (classify(pc)) {
        case Region::BIOS:
        case Region::OAM:
            return low_half ? next | u32(code_halfword(f + 2)) << 16 : code_halfword(f - 2) | next << 16;
        case Region::IWRAM:
            return low_half ? next | u32(code_halfword(f - 2)) << 16 : code_halfword(f - 2) | next << 16;
        default: return next * 0x10001u;
    }
}

template <typename T>
void GbaBus::write(u32 address, T value) {
    constexpr u32 w = sizeof(T);
    const u32 unaligned = address;
    address &= ~(w - 1);
    const Region region = classify(address);
    if constexpr (w == 1) {
        // Palette RAM, VRAM and OAM sit on a 16-bit bus: a byte store lands
        // in both halves of its halfword where the background engine or the
        // palette takes it, and sprite memory ignores it.
        if (region == Region::PAL || region == Region::VRAM || region == Region::OAM) {
            if (region == Region::OAM) return;
            if (region == Region::VRAM &&
                resolve_offset(address, region) >= background_vram_end(io.reg16(io_reg::kDispcnt)))
                return;
            return write<u16>(address & ~1u, u16(value * 0x0101u));
        }
    }
    const u32 offset = u32(resolve_offset(address, region));
    if (region == Region::VRAM && in_bitmap_vram_hole(address, io.reg16(io_reg::kDispcnt))) return;
    if (observer != nullptr && observe_write(region, offset, address, w, value)) return;
    switch (region) {
        case Region::BIOS: return;
        case Region::EWRAM:
            ++ram_writes[offset >> kRamWritePageShift];
            return store(ewram + offset, value);
        case Region::IWRAM:
            ++ram_writes[kEwramWritePages + (offset >> kRamWritePageShift)];
            return store(iwram + offset, value);
        case Region::PAL: return store(palette + offset, value);
        case Region::OAM: return store(oam + offset, value);
        case Region::VRAM: return store(vram + offset, value);
        case Region::IO: {
            if (is_memctl(offset)) return memctl_write(address, value, w);
            if constexpr (w == 1) io.write8(offset, value);
            if constexpr (w == 2) io.write16(offset, value);
            if constexpr (w == 4) io.write32(offset, value);
            note_io_write(offset, w);
            return;
        }
        case Region::ROM: return write_rom(address, offset, w, value);
        case Region::SAVE: {
            // The 8-bit save bus takes the byte lane the unaligned address
            // selects, at that address.
            const u32 at = u32(resolve_offset(unaligned, region));
            const u8 lane = u8(u32(value) >> (8 * (unaligned & (w - 1))));
            if (save.sram_enabled) return save.sram_write(at, lane);
            if (save.flash_enabled) return save.flash_write(at, lane);
            return log_unmapped(address, value, true, w);
        }
        default: return log_unmapped(address, value, true, w);
    }
}

void GbaBus::write_rom(u32 address, u32 offset, u32 width, u32 value) {
    if (matrix.active && GbaMatrixMemory::is_register_address(address)) {
        if (width == 2) return matrix.write16(address, u16(value));
        if (width == 4) return matrix.write32(address, value);
        return log_unmapped(address, value, true, u8(width));
    }
    // Only the register byte the write starts on changes, whatever the width.
    if (offset >= GpioPort::kData && offset + width - 1 <= GpioPort::kControl + 1 && gpio.active())
        return gpio.write(offset, u8(value));
    if (save.eeprom_enabled && (address >> 24) == 0x0D) return save.eeprom_write_bit(u16(value));
    log_unmapped(address, value, true, u8(width));
}

bool GbaBus::observe_write(Region region, u64 offset, u32 address, u8 width, u32 value) {
    const u8* base = nullptr;
    u64 size = 0;
    switch (region) {
        case Region::EWRAM: base = ewram, size = kEwramSize; break;
        case Region::IWRAM: base = iwram, size = kIwramSize; break;
        case Region::PAL: base = palette, size = kPaletteSize; break;
        case Region::VRAM: base = vram, size = kVramSize; break;
        case Region::OAM: base = oam, size = kOamSize; break;
        default: break;
    }
    u32 old_value = 0;
    if (base != nullptr && offset + width <= size) {
        for (u32 i = 0; i < width; ++i) old_value |= u32(base[offset + i]) << (8 * i);
    }
    return observer->on_bus_write(memory_number(region), u32(offset), address, width, old_value, value);
}

void GbaBus::log_unmapped(u32 address, u32 value, bool write, u8 width) {
    ++unmapped_accesses;
    if (!log_unmapped_enabled()) return;
    korvane::platform::log_line(korvane::platform::LogCategory::kGbaBus, korvane::platform::LogLevel::kWarning,
                                "UNMAPPED %s%u @ 0x%08x = 0x%x\n", write ? "W" : "R", unsigned(width), address, value);
}

u8 GbaBus::read8(u32 address) { return read<u8>(address); }
u16 GbaBus::read16(u32 address) { return read<u16>(address); }
u8 GbaBus::read_io8(u32 address) { return read_io<u8>(address, address - 0x04000000u); }
u16 GbaBus::read_io16(u32 address) {
    address &= ~1u;
    return read_io<u16>(address, address - 0x04000000u);
}
u32 GbaBus::read_io32(u32 address) {
    address &= ~3u;
    return read_io<u32>(address, address - 0x04000000u);
}
u32 GbaBus::read32(u32 address) { return read<u32>(address); }
void GbaBus::write8(u32 address, u8 value) { write<u8>(address, value); }
void GbaBus::write16(u32 address, u16 value) { write<u16>(address, value); }
void GbaBus::write32(u32 address, u32 value) { write<u32>(address, value); }

}  // namespace gba
