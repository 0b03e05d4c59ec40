// GbaBus memory timing and code views: the memory-control register, the
// WAITCNT follow-up, binding the wait-state table, the code view and the
// RAM-to-RAM copy.
#include <cstring>
#include <functional>

#include "machine/core/gba_bus.h"

namespace gba {

namespace {

// The one bus whose timing lives in a shared table.
GbaBus* g_wait_table_owner = nullptr;

constexpr u32 kWaitcnt = io_reg::kWaitcnt;

u16 stored_waitcnt(const GbaIo& io) { return io.reg16(kWaitcnt); }

}  // namespace

GbaBus::~GbaBus() {
    // The shared table keeps the timing it has; it just has no owner now.
    if (g_wait_table_owner == this) g_wait_table_owner = nullptr;
}

u32 GbaBus::memctl_read(u32 address, u8 width) const {
    const u32 value = memctl >> 8 * (address & 3);
    if (width == 1) return value & 0xFF;
    if (width == 2) return value & 0xFFFF;
    return value;
}

void GbaBus::memctl_write(u32 address, u32 value, u8 width) {
    const u32 shift = 8 * (address & 3);
    const u32 width_mask = width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    const u32 mask = width_mask << shift;  // lanes past bit 31 are lost
    memctl = (memctl & ~mask) | ((value << shift) & mask);
    // Only the top byte (EWRAM wait field) affects timing.
    if (mask > 0xFFFFFF) waits_apply_memctl(*waits, memctl);
}

void GbaBus::note_io_write(u32 offset, u8 width) {
    if (offset + width > kWaitcnt && offset <= kWaitcnt + 1) apply_waitcnt_write();
}

void GbaBus::apply_waitcnt_write() {
    // Bits 13 and 15 do not exist in the register: they always read as 0.
    const u16 value = stored_waitcnt(io);
    const u16 kept = value & 0x5FFF;
    if (value != kept) io.write16(kWaitcnt, kept);
    waits_apply_waitcnt(*waits, kept);
}

void GbaBus::bind_wait_table(RuntimeWaitTable* table) {
    if (table != nullptr) {
        GbaBus* previous = g_wait_table_owner;
        if (previous != nullptr && previous != this && previous->waits != &previous->own_waits) {
            previous->own_waits = *previous->waits;
            previous->waits = &previous->own_waits;
        }
        if (waits != table) {
            *table = *waits;
            waits = table;
        }
        g_wait_table_owner = this;
        return;
    }
    if (waits != &own_waits) {
        own_waits = *waits;
        waits = &own_waits;
    }
    if (g_wait_table_owner == this) g_wait_table_owner = nullptr;
}

GbaBus* GbaBus::wait_table_owner() { return g_wait_table_owner; }

void GbaBus::refresh_waitstates() {
    waits_apply_waitcnt(*waits, stored_waitcnt(io));
    // Rebuild the EWRAM row from its own non-sequential entry.
    waits_apply_memctl(*waits, (15u - waits->n16[2]) << 24);
}

const u8* GbaBus::native_code_view(u32 address, u32 length) const {
    thread_local u8 scratch[kCodeViewScratch];

    if (length == 0) return nullptr;
    const u64 area_end = (u64(address >> 24) + 1) << 24;
    if (u64(address) + length > area_end) return nullptr;

    const u32 top = address >> 24;
    if (top == 0x02 || top == 0x03) {
        const u8* base = top == 0x02 ? ewram : iwram;
        const u32 size = top == 0x02 ? kEwramSize : kIwramSize;
        const u32 mask = size - 1;
        const u32 offset = address & mask;
        if (size - offset >= length) return base + offset;
        // The range wraps around the end of the mirror.
        if (length > kCodeViewScratch) return nullptr;
        for (u32 i = 0; i < length; ++i) scratch[i] = base[(offset + i) & mask];
        return scratch;
    }

    if (top >= 0x08 && top <= 0x0D) {
        if (!matrix.active || (address & 0x1FFE000) != 0 || rom == nullptr) return nullptr;
        const u32 offset = address & 0x1FFFFFF;
        u64 first = 0;
        u64 last = 0;
        if (!matrix.translate(offset, 1, &first) || !matrix.translate(offset + length - 1, 1, &last)) return nullptr;
        if (GbaMatrixMemory::kPageSize - (address & (GbaMatrixMemory::kPageSize - 1)) >= length) return rom + first;
        if (length > GbaMatrixMemory::kPageSize) return nullptr;
        if (first + length - 1 == last) return rom + first;  // the pages happen to be contiguous
        if (length > kCodeViewScratch) return nullptr;
        for (u32 i = 0; i < length; ++i) {
            u64 physical = 0;
            if (!matrix.translate(offset + i, 1, &physical)) return nullptr;
            scratch[i] = rom[physical];
        }
        return scratch;
    }
    return nullptr;
}

bool GbaBus::dma_copy_ram(u32 source, u32 destination, u32 length) {
    if (observer != nullptr || length == 0) return false;
    // The host bytes of a RAM range that stays inside the mirror it starts in.
    auto ram_range = [this, length](u32 address) -> u8* {
        const u32 top = address >> 24;
        if (top != 0x02 && top != 0x03) return nullptr;
        u8* base = top == 0x02 ? ewram : iwram;
        const u32 size = top == 0x02 ? kEwramSize : kIwramSize;
        const u32 offset = address & (size - 1);
        return size - offset >= length ? base + offset : nullptr;
    };
    u8* from = ram_range(source);
    u8* to = ram_range(destination);
    if (from == nullptr || to == nullptr) return false;
    const std::less<const u8*> before;
    if (before(from, to + length) && before(to, from + length)) return false;
    std::memcpy(to, from, length);
    for (u32 page = destination; page - destination < length; page += kRamWritePageSize) note_ram_write(page);
    note_ram_write(destination + length - 1);
    return true;
}

}  // namespace gba
