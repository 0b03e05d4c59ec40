// The emulated GBA's memory system. GbaBus owns every guest memory and every
// memory-mapped device by value and answers 8-, 16- and 32-bit reads and
// writes anywhere in the address space, with the console's mirrors, open-bus
// values and BIOS read protection. It also keeps the machine's memory timing
// (memory control at 0x04000800, WAITCNT, the wait-state table the runtime
// reads) and offers the runtime a view of live guest code.
//
// 16- and 32-bit accesses are aligned down to their width on entry, so no
// access ever reaches past the end of a backing array.
#pragma once

#include <algorithm>
#include <cstring>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_bios.h"
#include "machine/core/gba_gpio.h"
#include "machine/core/gba_gyro.h"
#include "machine/core/gba_io.h"
#include "machine/core/gba_matrix_memory.h"
#include "machine/core/gba_memory.h"
#include "machine/core/gba_rtc.h"
#include "machine/core/gba_save.h"
#include "machine/core/gba_solar.h"
#include "machine/core/gba_waitstates.h"
#include "src/armv4t/cpu/bus.h"
#include "src/platform/types.h"

// Optional replacements of 16- and 32-bit ROM image reads: given the address
// and the value read, a nonzero answer makes *replacement the result.
using RomRead16Override = int (*)(u32 address, u16 value, u16* replacement);
using RomRead32Override = int (*)(u32 address, u32 value, u32* replacement);
extern RomRead16Override g_rom_read16_override;
extern RomRead32Override g_rom_read32_override;

namespace gba {

// The one operation the GBA bus adds to the CPU's memory interface.
class MemoryBus : public armv4t::Bus {
public:
    ~MemoryBus() override = default;
    // Report of an access nothing answers: width 1, 2 or 4; for reads the
    // value is the whole open-bus word.
    virtual void log_unmapped(u32 address, u32 value, bool write, u8 width) = 0;

protected:
    MemoryBus() = default;
};

// Watches bus writes (and I/O reads). Memory numbers of on_bus_write.
class BusWriteObserver {
public:
    enum Memory : u8 { kEwram = 0, kIwram = 1, kPalette = 2, kVram = 3, kOam = 4, kOther = 5 };

    virtual ~BusWriteObserver() = default;
    // Told of every write before it happens; true swallows the write.
    virtual bool on_bus_write(u8 memory, u32 offset, u32 address, u8 width, u32 old_value, u32 new_value) = 0;
    virtual void on_bus_read(u32 /*address*/) {}
};

class GbaBus final : public MemoryBus {
public:
    static constexpr u32 kEwramSize = 0x40000;
    static constexpr u32 kIwramSize = 0x8000;
    static constexpr u32 kPaletteSize = 0x400;
    static constexpr u32 kVramSize = 0x18000;
    static constexpr u32 kOamSize = 0x400;
    static constexpr u32 kMemctlReset = 0x0D000020;
    // Longest code range the code view copies when it cannot point into memory.
    static constexpr u32 kCodeViewScratch = 64;

    GbaBus();
    ~GbaBus() override;
    GbaBus(const GbaBus&) = delete;
    GbaBus& operator=(const GbaBus&) = delete;

    u8 read8(u32 address) override;
    u16 read16(u32 address) override;
    u32 read32(u32 address) override;
    // read8/16/32 of an address in the I/O region (0x04xxxxxx), without
    // asking its region.
    u8 read_io8(u32 address);
    u16 read_io16(u32 address);
    u32 read_io32(u32 address);
    void write8(u32 address, u8 value) override;
    void write16(u32 address, u16 value) override;
    void write32(u32 address, u32 value) override;

    u32 access_cycles(u32 address, u8 width, bool sequential) const override {
        return waits_access_cycles(*waits, address, width, sequential);
    }
    u32 code_wait(u32 address, bool thumb, bool sequential) const override {
        return waits_code(*waits, address, thumb, sequential);
    }
    int prefetch_stall(int cycles, u32 pc, bool thumb) override {
        return waits_prefetch_stall(*waits, cycles, pc, thumb);
    }

    // Counts the access and, when KORVANE_LOG_UNMAPPED is set (to anything),
    // prints it. The switch is read once per process.
    void log_unmapped(u32 address, u32 value, bool write, u8 width) override;

    // The word the instruction pipeline holds for an instruction at `pc`:
    // what an open-bus read returns, and the BIOS latch while in the BIOS.
    u32 prefetch_word(u32 pc, bool thumb) const;
    u16 code_halfword(u32 address) const;

    // The CPU begins the instruction at `pc` inside the BIOS: the latch takes
    // the pipeline's word, and an ARM instruction's fetch is the last 32-bit
    // read of the readable BIOS, as when the interpreter fetches it.
    // Both words lie in the BIOS image (the pipeline's word is 0 past its end),
    // so they are read from it directly. A fetch noted for later is dropped.
    void latch_bios_fetch(u32 pc, bool thumb) {
        if (bios_fetch != nullptr) bios_fetch[0] = bios_fetch[1] = 0;
        latch_bios_fetch_into(pc, thumb, bios_latch, last_bios_word);
    }

    // Where translated BIOS code notes the instructions it begins, instead of
    // latching them at once (null while the bus is not bound): two words, the
    // last BIOS instruction begun and the last ARM one (whose fetch is the
    // last word read of the BIOS), each 0 for none, else kBiosFetchNoted | pc
    // | 1 for Thumb. Nothing can see the latch or the word until a BIOS read
    // or a save state, which latch the noted fetches first.
    static constexpr u32 kBiosFetchNoted = 0x80000000u;
    u32* bios_fetch = nullptr;
    void settle_bios_fetch() {
        if (bios_fetch == nullptr || bios_fetch[0] == 0) [[likely]] return;
        noted_bios_fetch_into(bios_latch, last_bios_word);
        bios_fetch[0] = bios_fetch[1] = 0;
    }
    // The latch and last BIOS word the noted fetches give (some noted).
    void noted_bios_fetch_into(u32& latch, u32& word) const {
        constexpr u32 kPc = ~(kBiosFetchNoted | 1u);
        if (bios_fetch[1] != 0) latch_bios_fetch_into(bios_fetch[1] & kPc, false, latch, word);
        latch_bios_fetch_into(bios_fetch[0] & kPc, (bios_fetch[0] & 1u) != 0, latch, word);
    }

    // latch_bios_fetch into the given words.
    void latch_bios_fetch_into(u32 pc, bool thumb, u32& latch, u32& word) const {
        if (bios == nullptr) {
            latch = 0;
            return;
        }
        if (thumb) {
            // The BIOS sits on a 32-bit bus: the fetch's own half and the
            // one beside it.
            const u32 f = pc + 4;
            latch = (f & 2) == 0 ? bios->read16(f) | u32(bios->read16(f + 2)) << 16
                                 : bios->read16(f - 2) | u32(bios->read16(f)) << 16;
            return;
        }
        latch = bios->read32(pc + 8);
        word = bios->read32(pc & ~3u);
    }

    // A halfword or word store into palette RAM, VRAM or OAM, made as write()
    // makes it while no observer is installed (aligned, the mirrors folded,
    // one into the bitmap modes' VRAM hole dropped): nothing there reads the
    // clock or a device. False, with nothing done, anywhere else. The caller
    // has checked that no observer is installed.
    template <typename T>
    [[gnu::always_inline]] bool store_video(u32 address, T value) {
        static_assert(sizeof(T) == 2 || sizeof(T) == 4);
        address &= ~static_cast<u32>(sizeof(T) - 1);
        u8* p = nullptr;
        switch (address >> 24) {
            case 0x5: p = palette + (address & (kPaletteSize - 1)); break;
            case 0x6:
                if (in_bitmap_vram_hole(address, io.reg16(io_reg::kDispcnt))) return true;
                p = vram + resolve_offset(address, Region::VRAM);
                break;
            case 0x7: p = oam + (address & (kOamSize - 1)); break;
            default: return false;
        }
        std::memcpy(p, &value, sizeof(T));
        return true;
    }

    // The bytes an instruction fetch of `width` (2 or 4) at the aligned `pc`
    // reads, when plain memory answers it: work RAM, or the cartridge image
    // while no paging mapper, GPIO port, EEPROM or read override takes part.
    // Null otherwise, and the fetch goes through read16/read32.
    const u8* code_pointer(u32 pc, u32 width) const {
        switch (pc >> 24) {
            case 0x2: return ewram + (pc & (kEwramSize - 1));
            case 0x3: return iwram + (pc & (kIwramSize - 1));
            case 0x8: case 0x9: case 0xA: case 0xB: case 0xC: case 0xD: {
                const u32 offset = pc & 0x1FFFFFFu;
                if (rom == nullptr || matrix.active || offset > rom_size || rom_size - offset < width) return nullptr;
                if (offset < GpioPort::kControl + 2 || (save.eeprom_enabled && (pc >> 24) == 0xD)) return nullptr;
                if (width == 2 ? g_rom_read16_override != nullptr : g_rom_read32_override != nullptr) return nullptr;
                return rom + offset;
            }
            default: return nullptr;
        }
    }

    // The run of plain memory around the aligned `pc` that code_pointer
    // answers from one stretch of host bytes, within the `span`-byte aligned
    // block of pc (a power of two, at most 32 KiB): guest addresses
    // [*begin, *end) and the host bytes of *begin. Null, with nothing set,
    // when code_pointer(pc, 2) is null or a cartridge read override of
    // either width applies (the run serves fetches of both).
    const u8* code_run(u32 pc, u32 span, u32* begin, u32* end) const {
        const u8* at = code_pointer(pc, 2);
        if (at == nullptr || (pc >> 24 >= 0x8 && g_rom_read32_override != nullptr)) return nullptr;
        u32 lo = pc & ~(span - 1);
        u32 hi = lo + span;
        if (pc >> 24 >= 0x8) {
            const u32 image = pc & ~0x1FFFFFFu;
            lo = std::max(lo, image + GpioPort::kControl + 2);
            hi = std::min(hi, image + static_cast<u32>(rom_size));
        }
        *begin = lo;
        *end = hi;
        return at - (pc - lo);
    }

    // Tells the observer (which must be present) of a write; true swallows it.
    bool observe_write(Region region, u64 offset, u32 address, u8 width, u32 value);

    // Memory control (0x04000800 and its 64 KiB mirrors). Width 1 is a byte,
    // 2 a halfword, anything else a word.
    u32 memctl_read(u32 address, u8 width) const;
    void memctl_write(u32 address, u32 value, u8 width);

    // Runs the WAITCNT follow-up when a write of `width` bytes at I/O offset
    // `offset` touched WAITCNT (0x204-0x205).
    void note_io_write(u32 offset, u8 width);

    // Makes the bus keep `table` up to date from now on (null: its own table
    // again). The wait state moves with the bus: binding copies the bus's
    // timing into the shared table, unbinding copies it back.
    void bind_wait_table(RuntimeWaitTable* table);
    // The bus currently bound to a shared table, or null.
    static GbaBus* wait_table_owner();

    // Re-applies WAITCNT and the EWRAM wait to the table after a restore.
    void refresh_waitstates();

    // `length` bytes of live guest code at `address` in EWRAM, IWRAM or the
    // paged ROM aperture, or null. A range that wraps around its mirror (or
    // is scattered over ROM pages) is copied into a per-thread buffer of 64
    // bytes, valid until the next call on the same thread.
    const u8* native_code_view(u32 address, u32 length) const;

    // Counts a write to work RAM at `address` (region 0x02 or 0x03). Every
    // path that changes EWRAM or IWRAM counts its writes: the write paths
    // here, the runtime's, the RAM copy, a snapshot restore.
    void note_ram_write(u32 address) { ++ram_writes[ram_write_page(address)]; }
    // Every page at once: work RAM was replaced as a whole.
    void note_ram_replaced() {
        for (u64& count : ram_writes) ++count;
    }

    // Copies between EWRAM and IWRAM when both ranges lie inside one mirror,
    // do not overlap and no observer is installed; false (nothing copied)
    // otherwise. Charges no cycles.
    bool dma_copy_ram(u32 source, u32 destination, u32 length);

    // The "BUS0" save-state section (gba_bus_snapshot.cpp): the five memories,
    // the BIOS word and flag, the unmapped-access count, the clock's 42 bytes,
    // the mapper's 97 bytes and the memory timing (memory control, EWRAM
    // wait, prefetch head). Payloads written before the later parts existed
    // stop after the count, after the clock or after the mapper.
    static constexpr size_t kSnapshotBytes = 395428;
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // True when `deserialize` would take the payload; changes nothing.
    static bool validate_snapshot(korvane::debug::SnapshotReader reader);
    // Takes a payload of one of the four lengths; otherwise (false, reader
    // failed) changes nothing. The wait table follows the stored timing and
    // the WAITCNT the register file holds now: restore the I/O section next
    // and call refresh_waitstates.
    bool deserialize(korvane::debug::SnapshotReader& reader);

    GbaBios* bios = nullptr;   // not owned
    const u8* rom = nullptr;   // not owned
    u64 rom_size = 0;
    bool bios_readable = true;  // the current read is made by code in the BIOS
    bool audio_shadow = false;  // the runner's sound-shadow option (kept for it)
    u32 bios_latch = 0;         // what the protected BIOS reads as
    u32 access_pc = 0;          // PC of the instruction making the current read
    bool access_thumb = false;
    RuntimeWaitTable own_waits;
    RuntimeWaitTable* waits = &own_waits;  // the table kept up to date
    u32 memctl = kMemctlReset;
    u8 ewram[kEwramSize] = {};
    u8 iwram[kIwramSize] = {};
    u8 palette[kPaletteSize] = {};
    u8 vram[kVramSize] = {};
    u8 oam[kOamSize] = {};
    // Write counters of work RAM's pages (ram_write_page); never saved.
    u64 ram_writes[kRamWritePages] = {};
    GbaIo io;
    GbaAudio audio;
    GbaSave save;
    GbaMatrixMemory matrix;
    GbaRtc rtc;
    GbaGyro gyro;
    GpioPort gpio;
    GbaSolarSensor solar;
    bool solar_enabled = false;  // the runner's solar option (kept for it)
    u32 last_bios_word = 0;      // last 32-bit read of the readable BIOS
    u64 unmapped_accesses = 0;
    BusWriteObserver* observer = nullptr;

private:
    template <typename T>
    T read(u32 address);
    template <typename T>
    T read_io(u32 address, u32 offset);
    template <typename T>
    void write(u32 address, T value);

    // Physical image offset of `width` bytes at cartridge offset `offset`.
    bool rom_translate(u64 offset, u64 width, u64* out) const {
        if (matrix.active) return matrix.translate(offset, width, out);
        if (offset > rom_size || rom_size - offset < width) return false;
        *out = offset;
        return true;
    }
    u32 read_rom(u32 address, u32 offset, u32 width);
    void write_rom(u32 address, u32 offset, u32 width, u32 value);
    void apply_waitcnt_write();
};

}  // namespace gba
