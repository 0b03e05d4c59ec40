#include "machine/core/gba_dma.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_io.h"
#include "machine/core/gba_io_readable.h"
#include "src/armv4t/cpu/bus.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace gba {
namespace {

// The address bits each channel has: channel 0 reaches internal memory
// only, as a source and as a destination; channels 1 and 2 read the
// cartridge too; channel 3 also writes it.
constexpr u32 kSourceMask[4] = {0x07FFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
constexpr u32 kDestMask[4] = {0x07FFFFFF, 0x07FFFFFF, 0x07FFFFFF, 0x0FFFFFFF};

u32 channel_base(int channel) { return kDmaFirstOffset + kDmaStride * static_cast<u32>(channel); }

// An I/O word a read gets no register from (unused, or write-only), the
// memory control word (mirrored every 64 KiB) excepted.
constexpr bool io_word_unreadable(u32 address) {
    const u32 offset = address & 0x00FFFFFF;
    return (address >> 24) == 0x04 && (offset & 0xFFFF) - 0x800 >= 4 && io_reads_open_bus(offset);
}

// A source the DMA reads nothing from (the BIOS, unused memory and the I/O
// words without a readable register), where it takes its own latch instead.
constexpr bool source_unreadable(u32 address) {
    return address < 0x02000000 || (address >> 24) == 0x0F || io_word_unreadable(address);
}
constexpr bool in_cartridge(u32 address) { return address >= 0x08000000 && address < 0x0E000000; }

int start_timing(u16 cnt_h) { return (cnt_h >> 12) & 3; }
int dest_control(u16 cnt_h) { return (cnt_h >> 5) & 3; }
int source_control(u16 cnt_h) { return (cnt_h >> 7) & 3; }

// Address steps per unit. Source control 3 increments in an immediate
// transfer and a FIFO refill and stays fixed in a timed one; destination
// control 3 increments (the reload happens between repeats).
i32 dest_step(u16 cnt_h, u32 unit) {
    switch (dest_control(cnt_h)) {
        case 1: return -static_cast<i32>(unit);
        case 2: return 0;
        default: return static_cast<i32>(unit);
    }
}
// A cartridge source always increments.
i32 source_step(u16 cnt_h, u32 unit, bool timed, u32 source) {
    if (in_cartridge(source)) return static_cast<i32>(unit);
    switch (source_control(cnt_h)) {
        case 1: return -static_cast<i32>(unit);
        case 2: return 0;
        case 3: return timed ? 0 : static_cast<i32>(unit);
        default: return static_cast<i32>(unit);
    }
}

// KORVANE_DMA_WATCH_ADDR: an address (decimal, 0x hexadecimal or leading-zero
// octal) whose DMA writes are logged. Read once per process; the immediate
// and the timed path each keep their own copy.
std::optional<u64> read_watch() {
    const char* text = korvane::platform::env_raw("KORVANE_DMA_WATCH_ADDR");
    if (text == nullptr) return std::nullopt;
    return std::strtoull(text, nullptr, 0);
}
const std::optional<u64>& immediate_watch() {
    static const std::optional<u64> watch = read_watch();
    return watch;
}
const std::optional<u64>& timed_watch() {
    static const std::optional<u64> watch = read_watch();
    return watch;
}

u32 read_unit(armv4t::Bus& bus, u32 address, bool words) {
    return words ? bus.read32(address) : bus.read16(address);
}

// One unit read for a channel whose latch is `latch`: a readable source
// refreshes the latch, an unreadable one returns it (a halfword its lane).
u32 dma_read(armv4t::Bus& bus, u32 address, bool words, u32& latch) {
    if (source_unreadable(address)) return words ? latch : (latch >> (8 * (address & 2))) & 0xFFFF;
    const u32 value = read_unit(bus, address, words);
    latch = words ? value : value * 0x10001u;
    return value;
}

// Moves `count` units and returns the addresses after the last one. `log`
// is called after each unit written to the watched address.
template <class Log>
void copy_units(armv4t::Bus& bus, bool words, u32 count, u32& src, u32& dst, i32 src_step, i32 dst_step,
                u32& latch, const std::optional<u64>& watch, Log log) {
    const u32 watched = watch ? static_cast<u32>(*watch) : 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 value = dma_read(bus, src, words, latch);
        if (words) {
            bus.write32(dst, value);
        } else {
            bus.write16(dst, static_cast<u16>(value));
        }
        if (watch && dst == watched) log(i, src, dst, read_unit(bus, dst, words));
        src += static_cast<u32>(src_step);
        dst += static_cast<u32>(dst_step);
    }
}

// A channel 3 transfer into the EEPROM region tells the save memory its unit
// count, from which an EEPROM of unknown size learns its address width.
void observe_eeprom_request(GbaIo& io, u32 dest, u32 count) {
    if ((dest >> 24) != 0x0D) return;
    auto* bus = dynamic_cast<GbaBus*>(io.dma_bus);
    if (bus == nullptr || !bus->save.eeprom_observe_request_length(count)) return;
    korvane::platform::log_line(korvane::platform::LogCategory::kSave, korvane::platform::LogLevel::kInfo,
                                "EEPROM part taken from the game's requests: %s (%u-bit request, %zu bytes)\n",
                                bus->save.eeprom_size == 512 ? "4 Kbit" : "64 Kbit", count,
                                static_cast<size_t>(bus->save.eeprom_size));
}

}  // namespace

void GbaIo::write_dma_control(int channel, u16 value) {
    const u32 base = channel_base(channel);
    const u16 old = reg16(base + kDmaControlOffset);
    store16(base + kDmaControlOffset, value);
    // Rewriting an enabled channel neither restarts nor re-latches it.
    if ((value & kDmaEnable) == 0 || (old & kDmaEnable) != 0) return;
    dma_next_source[channel] = reg32(base) & kSourceMask[channel];
    dma_next_dest[channel] = reg32(base + 4) & kDestMask[channel];
    if (start_timing(value) == 0) run_immediate_dma(channel);
}

// Runs from SAD and DAD as they stand, not from the latched addresses.
void GbaIo::run_immediate_dma(int channel) {
    if (dma_bus == nullptr) return;
    const u32 base = channel_base(channel);
    const u16 cnt_h = reg16(base + kDmaControlOffset);
    const u32 count = dma_unit_count(channel, reg16(base + 8));
    const bool words = (cnt_h & kDmaWords) != 0;
    const u32 unit = words ? 4 : 2;
    const u32 first_src = reg32(base) & kSourceMask[channel] & ~(unit - 1);
    const u32 first_dst = reg32(base + 4) & kDestMask[channel] & ~(unit - 1);
    dma_runs[channel] += 1;
    dma_words[channel] += count;
    if (channel == 3) observe_eeprom_request(*this, first_dst, count);

    u32 src = first_src;
    u32 dst = first_dst;
    auto log = [&](u32 i, u32 at_src, u32 at_dst, u32 value) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDmaWatch, korvane::platform::LogLevel::kInfo,
                                    "ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u "
                                    "word=%u/%u cnt_h=0x%04X\n",
                                    channel, first_dst, at_dst, at_src, value, unit, i, count, unsigned{cnt_h});
    };
    const i32 src_step = source_step(cnt_h, unit, false, first_src), dst_step = dest_step(cnt_h, unit);
    const u32 ahead = dma_clock.ahead != nullptr ? dma_clock.ahead(*this) : 0;
    if (ahead != 0) {
        const u8 interrupted = dma_active;
        dma_active = static_cast<u8>(channel);
        copy_units_on_clock(ahead, words, count, src, dst, src_step, dst_step, dma_latch[channel], immediate_watch(),
                            log);
        dma_active = interrupted;
    } else {
        copy_units(*dma_bus, words, count, src, dst, src_step, dst_step, dma_latch[channel], immediate_watch(), log);
        dma_steal_cycles += dma_transfer_cost(first_src, first_dst, words, count);
    }

    // A repeating channel stays enabled, but nothing starts it again.
    const u16 after = reg16(base + kDmaControlOffset);
    if ((after & kDmaRepeat) == 0) store16(base + kDmaControlOffset, after & ~kDmaEnable);
    if (after & kDmaIrqEnable) request_irq(static_cast<u16>(irq::kDma0 << channel));
    // The starts of lower channels that came while this one held the bus.
    if (dma_queue_ready()) run_queued_dma();
}

bool GbaIo::queue_dma_start(int channel, int timing, bool capture_end) {
    if (dma_clock.queues == nullptr || !dma_clock.queues(*this)) return false;
    const u8 bit = static_cast<u8>(1u << channel);
    dma_queued |= bit;
    dma_queued_timing[channel] = static_cast<u8>(timing);
    dma_queued_capture_end = static_cast<u8>(capture_end ? dma_queued_capture_end | bit : dma_queued_capture_end & ~bit);
    return true;
}

void GbaIo::run_queued_dma() {
    while (dma_queue_ready()) {
        const int channel = std::countr_zero(static_cast<unsigned>(dma_queued));
        const u8 bit = static_cast<u8>(1u << channel);
        const bool capture_end = (dma_queued_capture_end & bit) != 0;
        dma_queued &= static_cast<u8>(~bit);
        dma_queued_capture_end &= static_cast<u8>(~bit);
        const u8 interrupted = dma_active;
        dma_active = static_cast<u8>(channel);
        const int timing = dma_queued_timing[channel];
        if (timing == 3 && channel != 3) {
            run_sound_fifo_now(channel);
        } else {
            run_timed_now(channel, timing, capture_end);
        }
        dma_active = interrupted;
    }
}

// Channels 1 and 2 with start timing 3 are served by run_sound_fifo_dma,
// channel 3 with timing 3 by run_capture_dma; channel 0 with timing 3 never
// runs.
void GbaIo::run_timed_dma(int timing) {
    if (dma_bus == nullptr || (timing != 1 && timing != 2)) return;
    // The enable bit and the start timing are in the control's high byte.
    const u8 waiting = static_cast<u8>((kDmaEnable >> 8) | timing << 4);
    for (int channel = 0; channel < 4; ++channel) {
        const u8 high = regs[channel_base(channel) + kDmaControlOffset + 1];
        if ((high & ((kDmaEnable >> 8) | 0x30)) != waiting) continue;
        run_timed_transfer(channel, timing, false);
    }
}

// Video capture: with the repeat bit, one transfer at the HBlank of each line
// from 2 to 161, the last of which ends the channel; without it, one transfer
// at line 2 that ends the channel like any other single transfer.
void GbaIo::run_capture_dma(u32 line) {
    constexpr u32 kFirstLine = 2, kLastLine = 161;
    if (dma_bus == nullptr || line < kFirstLine || line > kLastLine) return;
    const u16 cnt_h = reg16(channel_base(3) + kDmaControlOffset);
    if ((cnt_h & kDmaEnable) == 0 || start_timing(cnt_h) != 3) return;
    const bool repeat = (cnt_h & kDmaRepeat) != 0;
    if (!repeat && line != kFirstLine) return;
    run_timed_transfer(3, 3, !repeat || line == kLastLine);
}

void GbaIo::run_timed_transfer(int channel, int timing, bool capture_end) {
    if (!queue_dma_start(channel, timing, capture_end)) run_timed_now(channel, timing, capture_end);
}

void GbaIo::run_timed_now(int channel, int timing, bool capture_end) {
    const std::optional<u64>& watch = timed_watch();
    const u32 base = channel_base(channel);
    const u16 cnt_h = reg16(base + kDmaControlOffset);
    const u32 count = dma_unit_count(channel, reg16(base + 8));
    const bool words = (cnt_h & kDmaWords) != 0;
    const u32 unit = words ? 4 : 2;
    u32 src = dma_next_source[channel] & ~(unit - 1);
    u32 dst = dma_next_dest[channel] & ~(unit - 1);
    if (channel == 3) observe_eeprom_request(*this, dst, count);
    auto log = [&](u32 i, u32 at_src, u32 at_dst, u32 value) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDmaWatchTimed, korvane::platform::LogLevel::kInfo,
                                    "mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u "
                                    "word=%u/%u cnt_h=0x%04X\n",
                                    timing, channel, at_dst, at_src, value, unit, i, count, unsigned{cnt_h});
    };
    const i32 src_step = source_step(cnt_h, unit, true, src), dst_step = dest_step(cnt_h, unit);
    const u32 ahead = dma_clock.ahead != nullptr ? dma_clock.ahead(*this) : 0;
    if (ahead != 0) {
        copy_units_on_clock(ahead, words, count, src, dst, src_step, dst_step, dma_latch[channel], watch, log);
    } else {
        dma_steal_cycles += dma_transfer_cost(src, dst, words, count);
        copy_units(*dma_bus, words, count, src, dst, src_step, dst_step, dma_latch[channel], watch, log);
    }
    dma_runs[channel] += 1;
    dma_words[channel] += count;
    dma_next_source[channel] = src;

    // A repeating channel (and a capture until its last line) runs again at
    // the next matching point, with the count re-read; destination control 3
    // starts each run at DAD again.
    const u16 after = reg16(base + kDmaControlOffset);
    const bool capture = timing == 3;
    if (capture ? !capture_end : (after & kDmaRepeat) != 0) {
        dma_next_dest[channel] = dest_control(after) == 3 ? reg32(base + 4) & kDestMask[channel] : dst;
    } else {
        dma_next_dest[channel] = dst;
        store16(base + kDmaControlOffset, after & ~kDmaEnable);
    }
    if ((after & kDmaIrqEnable) && (!capture || capture_end)) request_irq(static_cast<u16>(irq::kDma0 << channel));
}

// Four words into the FIFO, whose address never moves whatever the
// destination control says. The enable bit stays, the repeat bit is not
// looked at and no watch line is printed.
void GbaIo::run_sound_fifo_dma(int channel) {
    if (dma_bus == nullptr || (channel != 1 && channel != 2) || !sound_dma_armed(channel)) return;
    if (!queue_dma_start(channel, 3, false)) run_sound_fifo_now(channel);
}

void GbaIo::run_sound_fifo_now(int channel) {
    if (!sound_dma_armed(channel)) return;
    const u32 base = channel_base(channel);
    const u16 cnt_h = reg16(base + kDmaControlOffset);
    u32 src = dma_next_source[channel] != 0 ? dma_next_source[channel] : reg32(base) & kSourceMask[channel];
    u32 dst = dma_next_dest[channel] != 0 ? dma_next_dest[channel] : reg32(base + 4) & kDestMask[channel];
    dma_runs[channel] += 1;
    dma_words[channel] += 4;
    src &= ~3u;
    dst &= ~3u;
    const i32 src_step = source_step(cnt_h, 4, false, src);
    u32 fifo = dst;
    const u32 ahead = dma_clock.ahead != nullptr ? dma_clock.ahead(*this) : 0;
    if (ahead != 0) {
        copy_units_on_clock(ahead, true, 4, src, fifo, src_step, 0, dma_latch[channel], std::nullopt,
                            [](u32, u32, u32, u32) {});
    } else {
        dma_steal_cycles += dma_transfer_cost(src, dst, true, 4);
        for (int i = 0; i < 4; ++i) {
            dma_bus->write32(dst, dma_read(*dma_bus, src, true, dma_latch[channel]));
            src += static_cast<u32>(src_step);
        }
    }
    dma_next_source[channel] = src;
    dma_next_dest[channel] = dst;
    if (reg16(base + kDmaControlOffset) & kDmaIrqEnable) request_irq(static_cast<u16>(irq::kDma0 << channel));
}

namespace {

// A transfer's own internal cycles: 2, or 4 when both its source and its
// destination lie on the cartridge bus.
u32 dma_internal_cycles(u32 source, u32 destination) {
    const bool cartridge = (source >> 24) >= 0x08 && (destination >> 24) >= 0x08;
    return cartridge ? 4 : 2;
}

bool io_address(u32 address) { return (address >> 24) == 0x04; }

// Sound FIFO A and B: what a unit writes there only the sound unit reads, at
// its sample events, which a transfer's few cycles reach only through the
// devices' look-ahead (which settles the clock anyway).
bool sound_fifo(u32 address) { return (address & ~7u) == 0x040000A0u; }

}  // namespace

u32 GbaIo::dma_transfer_cost(u32 source, u32 destination, bool words, u32 count) const {
    if (dma_bus == nullptr || count == 0) return 0;
    const u8 width = words ? 4 : 2;
    const u32 first = dma_bus->access_cycles(source, width, false) + dma_bus->access_cycles(destination, width, false);
    const u32 next = dma_bus->access_cycles(source, width, true) + dma_bus->access_cycles(destination, width, true);
    return first + dma_internal_cycles(source, destination) + (count - 1) * next;
}

// The units of a transfer on the machine's clock: its internal
// cycles first, then each unit's reads and writes (the first unit's
// non-sequential, the others' sequential). The cycles go on the clock before
// a unit that reads or writes an I/O register (a sound FIFO write excepted),
// so that it sees the devices
// at its own moment, and whenever they reach the devices' next event, so
// that timers count, the picture advances and interrupts are requested
// between units as the transfer goes on.
template <class Log>
void GbaIo::copy_units_on_clock(u32 ahead, bool words, u32 count, u32& src, u32& dst, i32 src_step, i32 dst_step,
                                u32& latch, const std::optional<u64>& watch, Log log) {
    const u8 width = words ? 4 : 2;
    const u32 watched = watch ? static_cast<u32>(*watch) : 0;
    u32 owed = dma_internal_cycles(src, dst);
    auto settle = [&] {
        if (owed == 0 || ahead == 0) return;
        dma_clock.advance(*this, owed);
        owed = 0;
        ahead = dma_clock.ahead(*this);
    };
    for (u32 i = 0; i < count; ++i) {
        if (io_address(src) || (io_address(dst) && !sound_fifo(dst))) settle();
        const u32 value = dma_read(*dma_bus, src, words, latch);
        if (words) {
            dma_bus->write32(dst, value);
        } else {
            dma_bus->write16(dst, static_cast<u16>(value));
        }
        if (watch && dst == watched) log(i, src, dst, read_unit(*dma_bus, dst, words));
        const bool sequential = i != 0;
        owed += dma_bus->access_cycles(src, width, sequential) + dma_bus->access_cycles(dst, width, sequential);
        src += static_cast<u32>(src_step);
        dst += static_cast<u32>(dst_step);
        // A clock that is gone (the devices' step bound another machine)
        // leaves the rest to be stolen after the transfer.
        if (ahead == 0) continue;
        if (owed >= ahead) settle();
    }
    // The last settle's look-ahead is not asked: nothing reads it.
    if (ahead != 0 && owed != 0) {
        dma_clock.advance(*this, owed);
    } else if (ahead == 0) {
        dma_steal_cycles += owed;
    }
}

const char* dma_ram_implementation() { return "LLE (per-unit DMA bus service)"; }

}  // namespace gba
