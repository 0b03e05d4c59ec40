// The two register files of guest code that runs through the interpreter:
// the runtime's `g_cpu` (a plain PSR word) and the interpreter's
// armv4t::CPUState (a CPSR bit record), and their conversion (the bridge and
// the forced step run the interpreter on `g_cpu` itself); and the
// pass-through bus that gives interpreted data accesses exactly the
// bookkeeping of translated code.
#pragma once

#include <cstring>

#include "machine/core/gba_bus.h"
#include "src/armv4t/cpu/bus.h"
#include "src/armv4t/cpu/instr.h"
#include "src/runtime/core/prefetched_pair.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_work_ram.h"

namespace korvane {

namespace detail {
template <typename From, typename To>
inline void copy_banks(const From& from, To& to) {
    std::memcpy(to.bank_r13, from.bank_r13, sizeof(to.bank_r13));
    std::memcpy(to.bank_r14, from.bank_r14, sizeof(to.bank_r14));
    std::memcpy(to.spsr, from.spsr, sizeof(to.spsr));
    std::memcpy(to.usr_r8_12, from.usr_r8_12, sizeof(to.usr_r8_12));
    std::memcpy(to.fiq_r8_12, from.fiq_r8_12, sizeof(to.fiq_r8_12));
}
}  // namespace detail

// `from` into `to`: registers and bank arrays copied slot by slot (never
// re-banked), the PSR word split into the CPSR record, `thumb` from bit 5.
// Callers zero `to` before the first load.
inline void load_arm_cpu_into_interp(const ArmCpuState& from, armv4t::CPUState& to) {
    std::memcpy(to.r, from.R, sizeof(to.r));
    to.cpsr = armv4t::cpsr_from_word(from.cpsr);
    detail::copy_banks(from, to);
    to.thumb = (from.cpsr & armv4t::kPsrT) ? 1 : 0;
}

// The inverse: the PSR word holds only N, Z, C, V, I, F, T and the mode; the
// Thumb state is the CPSR's T bit (`thumb` is not read). The registers alone
// suffice while the bank arrays on both sides are equal.
inline void store_interp_registers_into_arm_cpu(const armv4t::CPUState& from, ArmCpuState& to) {
    std::memcpy(to.R, from.r, sizeof(to.R));
    to.cpsr = armv4t::psr_word(from.cpsr);
}

inline void store_interp_into_arm_cpu(const armv4t::CPUState& from, ArmCpuState& to) {
    store_interp_registers_into_arm_cpu(from, to);
    detail::copy_banks(from, to);
}

// Cycles of interpreted instructions counted but not yet ticked: a bridge run
// sums the cycles of instructions that touched nothing but work RAM, video
// memory and plain cartridge memory while no tick can do more than count them. `flush` ticks the sum (and zeroes it).
struct DeferredTicks {
    u32 cycles = 0;
    bool device_access = false;  // the instruction accessed memory outside work RAM and video memory
                                 // (or rewrote the instructions fetched after it)
    void (*flush)(DeferredTicks&) = nullptr;
    i64* stop = nullptr;  // set to 0 along with device_access (a run's budget, which then ends the run)
    // A read of DISPSTAT or VCOUNT whose device catch-up reached no device's
    // next event counts as no device access (see ForceInterpBus::calm_poll).
    bool calm_polls = false;
    // So does a halfword or word write of the background, window and blend
    // registers that leaves the device horizon where it was (see
    // ForceInterpBus::calm_picture_write).
    bool calm_picture_writes = false;

    void note_device_access() {
        device_access = true;
        if (stop != nullptr) *stop = 0;
    }
};

}  // namespace korvane

// Data accesses through the runtime's bus functions (access context, device
// catch-up before I/O registers, direct RAM paths); every timing question
// answered by the wrapped machine bus. Built on the stack for one
// instruction or a bridge run. In line: the interpreter, built for this
// final class, calls these directly, and work RAM is reached without a call
// (runtime_work_ram.h). With deferred ticks, an access outside work RAM
// and video memory ticks them first, as a device there may read the clock.
class ForceInterpBus final : public armv4t::Bus {
public:
    explicit ForceInterpBus(gba::GbaBus* bus, korvane::DeferredTicks* deferred = nullptr)
        : bus_(bus), deferred_(deferred) {}
    ~ForceInterpBus() override {}

    // Ticks deferred from now on (null: none).
    void set_deferred(korvane::DeferredTicks* deferred) { deferred_ = deferred; }

    // An MSR wrote CPSR (the interpreter's note): the attention word's
    // interrupt bit follows CPSR.I.
    void cpsr_written() { runtime_attention_note_cpsr(); }

    u8 read8(u32 address) override { return static_cast<u8>(read<u8>(address)); }
    u16 read16(u32 address) override { return static_cast<u16>(read<u16>(address)); }
    u32 read32(u32 address) override { return read<u32>(address); }
    void write8(u32 address, u8 value) override { korvane::work_ram::write<u8>(settled(address), value); }
    void write16(u32 address, u16 value) override { write<u16>(address, value); }
    void write32(u32 address, u32 value) override { write<u32>(address, value); }
    u32 access_cycles(u32 address, u8 width, bool sequential) const override {
        return bus_->access_cycles(address, width, sequential);
    }
    u32 code_wait(u32 address, bool thumb, bool sequential) const override {
        return bus_->code_wait(address, thumb, sequential);
    }
    int prefetch_stall(int cycles, u32 pc, bool thumb) override { return bus_->prefetch_stall(cycles, pc, thumb); }

    // The in-line paths of the interpreter's single transfers: a load or
    // store of T in EWRAM or IWRAM, a halfword or word store into palette
    // RAM, VRAM or OAM, or a load from plain cartridge memory (as
    // code_pointer answers it: no GPIO port, EEPROM, paging mapper or
    // cartridge read override takes part), made here with every effect of
    // read8/16/32 or write8/16/32 (the access context, the write counter, the
    // idle-loop epoch; such a cartridge read settles no deferred ticks).
    // False, with nothing done, for any other access (another region, no
    // bound bus, a read override, an observer). `aligned`: the address
    // aligned to T.
    template <typename T>
    [[gnu::always_inline]] bool load_in_line(u32 aligned, u32* value) {
        gba::GbaBus* bus = g_active_bus;
        if (bus == nullptr || g_runtime_bus_read_override != nullptr) [[unlikely]] return false;
        const u8* p = korvane::work_ram::byte_at(*bus, aligned);
        if (p == nullptr) return false;
        return load_bytes<T>(*bus, p, value);
    }
    template <typename T>
    [[gnu::always_inline]] bool load_cartridge_in_line(u32 aligned, u32* value) {
        gba::GbaBus* bus = g_active_bus;
        if (bus == nullptr || g_runtime_bus_read_override != nullptr) [[unlikely]] return false;
        const u32 region = aligned >> 24;
        if (region < 0x8 || region > 0xD) return false;
        // A byte is plain where its halfword is.
        const u8* p = bus->code_pointer(aligned, sizeof(T) == 4 ? 4 : 2);
        if (p == nullptr) return false;
        return load_bytes<T>(*bus, p, value);
    }
    template <typename T>
    [[gnu::always_inline]] bool store_in_line(u32 address, T value) {
        gba::GbaBus* bus = g_active_bus;
        if (bus == nullptr || bus->observer != nullptr) [[unlikely]] return false;
        // (Work RAM by region: each branch knows the region note_ram_write
        // asks for.)
        const u32 aligned = address & ~static_cast<u32>(sizeof(T) - 1);
        const u32 region = address >> 24;
        if (region == 0x03) {
            std::memcpy(bus->iwram + (aligned & (gba::GbaBus::kIwramSize - 1)), &value, sizeof(T));
            bus->note_ram_write(address);
        } else if (region == 0x02) {
            std::memcpy(bus->ewram + (aligned & (gba::GbaBus::kEwramSize - 1)), &value, sizeof(T));
            bus->note_ram_write(address);
        } else if constexpr (sizeof(T) == 1) {
            return false;
        } else {
            // Halfwords and words of palette RAM, VRAM and OAM (a byte
            // there takes the bus's own rules).
            if (!bus->store_video(address, value)) return false;
        }
        ++g_idle_disturb_epoch;
        return true;
    }
    // A store of code in writable memory, before it writes [begin, begin +
    // size): the instructions fetched after it are held when it rewrites
    // them, and the step then counts as one that touched more than work RAM,
    // which takes the interpreter off the paths that fetch from memory
    // without asking for held words.
    [[gnu::always_inline]] void before_code_store(const armv4t::Instr& in, u32 begin, u32 size) {
        if (code_store_touches(in, begin, size)) [[unlikely]] hold_rewritten_pair(in, begin, size);
    }
    // (Asked first: code_store_apart. Then, for a store into the work RAM
    // the pair lies in, whether they lie apart modulo its size: a stack in
    // IWRAM near code there, whose stores fall into the same 1 KiB.)
    [[gnu::always_inline]] bool code_store_touches(const armv4t::Instr& in, u32 begin, u32 size) const {
        if (code_store_apart(in, begin, size)) [[likely]] return false;
        return code_store_touches_near(in, begin, size);
    }
    // Whether the bytes lie apart from the pair modulo 1 KiB, over a multiple
    // of which every region of writable memory repeats, so that they lie
    // apart in every mirror: most stores. (The interpreter's in-line stores
    // leave the others to the general step.)
    [[gnu::always_inline]] static bool code_store_apart(const armv4t::Instr& in, u32 begin, u32 size) {
        const u32 pair = in.pc + (in.thumb ? 2 : 4);
        const u32 pair_size = in.thumb ? 4 : 8;
        return ((pair - begin) & 0x3FF) >= size && ((begin - pair) & 0x3FF) >= pair_size;
    }
    // code_wait for a pc below 0x10000000 and not at the start of a 128K
    // block of the cartridge (the specialised steps are chosen for such
    // instructions only): one table read.
    [[gnu::always_inline]] u32 mapped_code_wait(u32 pc, bool thumb, bool sequential) const {
        const RuntimeWaitTable& w = *bus_->waits;
        const u32 region = pc >> 24;
        if (thumb) return sequential ? w.s16[region] : w.n16[region];
        return sequential ? w.s32[region] : w.n32[region];
    }
    // What access_cycles(address, width, false), the prefetch correction
    // for `internal` further cycles (below the cartridge only) and the
    // fetch after it add up to (sequential after a load, whose internal
    // cycle merges with it, non-sequential after a store), for an access an in-line path
    // made (`cartridge`: in regions 0x8-0xD, else in 0x2 or 0x3) by an
    // instruction below 0x10000000 and not at a 128K block's start: three
    // table reads.
    // (The prefetch correction out of line, so that the common path keeps
    // its few values in scratch registers.)
    [[gnu::always_inline]] int in_line_transfer_cycles(u32 address, u8 width, int internal, u32 pc, bool thumb,
                                                       bool cartridge) {
        RuntimeWaitTable& w = *bus_->waits;
        const u32 region = (address >> 24) & 0xF;
        const int m = (width == 4 ? w.n32[region] : w.n16[region]) + 1;
        const u32 pc_region = pc >> 24;
        if (!cartridge && pc_region - 0x8 <= 0xD - 0x8 && w.prefetch_enabled != 0) [[unlikely]] {
            return prefetched_transfer_cycles(w, m, internal, pc, thumb);
        }
        return m + fetch_after_transfer(w, internal, pc_region, thumb);
    }

private:
    // in_line_transfer_cycles of an access below the cartridge, `m` cycles,
    // by code in the cartridge with the prefetch buffer on.
    [[gnu::noinline]] static int prefetched_transfer_cycles(RuntimeWaitTable& w, int m, int internal, u32 pc,
                                                            bool thumb) {
        const u32 pc_region = pc >> 24;
        return gba::waits_prefetch_overlap(w, m + internal, pc, thumb) - internal +
               fetch_after_transfer(w, internal, pc_region, thumb);
    }
    // The wait of the fetch after a single transfer: the sequential row after
    // a load (`internal` 1), the non-sequential one after a store.
    [[gnu::always_inline]] static int fetch_after_transfer(const RuntimeWaitTable& w, int internal, u32 pc_region,
                                                           bool thumb) {
        if (internal != 0) return thumb ? w.s16[pc_region] : w.s32[pc_region];
        return thumb ? w.n16[pc_region] : w.n32[pc_region];
    }

    // code_store_touches for bytes not apart from the pair (code_store_apart).
    [[gnu::noinline]] static bool code_store_touches_near(const armv4t::Instr& in, u32 begin, u32 size) {
        const u32 pair = in.pc + (in.thumb ? 2 : 4);
        const u32 pair_size = in.thumb ? 4 : 8;
        const u32 region = begin >> 24;
        if ((region == 0x02 || region == 0x03) && (pair >> 24) == region && ((pair + pair_size - 1) >> 24) == region) {
            const u32 fold = region == 0x02 ? gba::GbaBus::kEwramSize - 1 : gba::GbaBus::kIwramSize - 1;
            return ((pair - begin) & fold) < size || ((begin - pair) & fold) < pair_size;
        }
        return korvane::prefetched_pair_touched(in.pc, in.thumb, begin, size);
    }

    [[gnu::noinline]] void hold_rewritten_pair(const armv4t::Instr& in, u32 begin, u32 size) {
        if (!korvane::prefetched_pair_store(in.pc, in.thumb, begin, size)) return;
        if (deferred_ != nullptr) deferred_->note_device_access();
    }

    // A load of T from host bytes `p` behind a guest address, as the bus
    // notes it; true.
    template <typename T>
    [[gnu::always_inline]] static bool load_bytes(gba::GbaBus& bus, const u8* p, u32* value) {
        korvane::work_ram::store_access_context(bus);
        T v;
        std::memcpy(&v, p, sizeof(T));
        *value = v;
        return true;
    }

    template <typename T>
    [[gnu::always_inline]] u32 read(u32 address) {
        if (deferred_ != nullptr && deferred_->calm_polls && reads_raster_status(address, sizeof(T))) [[unlikely]] {
            return calm_poll<T>(address);
        }
        return korvane::work_ram::read<T>(settled_read(address, sizeof(T)));
    }

    // DISPSTAT and VCOUNT, the registers polling loops wait on (the bus
    // aligns the address to the width first).
    static bool reads_raster_status(u32 address, u32 width) {
        const u32 aligned = address & ~(width - 1);
        return aligned >= 0x04000004 && aligned + width <= 0x04000008;
    }

    // A read of DISPSTAT or VCOUNT with ticks deferred: the sum goes on the
    // clock and the devices catch up before it, as for any device access.
    // While the sum stays short of the event budget and the tick is on its
    // common path (as a calm run keeps them), neither reaches a device's next
    // event, so nothing changes but the picture's position inside the
    // stretch until that event: no interrupt, no DMA, no VBlank, nothing a
    // check before the next instruction reads (the attention word, compared
    // after the read, stays as it was). Such a read leaves the run as calm as
    // a load from work RAM; any other counts as a device access.
    template <typename T>
    [[gnu::noinline]] u32 calm_poll(u32 address) {
        const u32 attention = g_runtime_attention;
        if ((attention & kRuntimeAttentionTick) != 0 || i64{deferred_->cycles} >= g_event_budget ||
            bus_->observer != nullptr || g_runtime_bus_read_override != nullptr) {
            return korvane::work_ram::read<T>(settled(address));
        }
        if (deferred_->cycles != 0) deferred_->flush(*deferred_);
        const u32 value = korvane::work_ram::read<T>(address);
        if (g_runtime_attention != attention || g_event_budget <= 0) deferred_->note_device_access();
        return value;
    }

    template <typename T>
    [[gnu::always_inline]] void write(u32 address, T value) {
        if (deferred_ != nullptr && deferred_->calm_picture_writes && writes_picture_registers(address, sizeof(T)))
            [[unlikely]] {
            calm_picture_write<T>(address, value);
            return;
        }
        korvane::work_ram::write<T>(settled(address), value);
    }

    // BG0CNT up to BLDY: background control, scroll and affine parameters,
    // windows, mosaic and blending, which the picture reads only as it draws
    // a line (the bus aligns the address to the width first).
    static bool writes_picture_registers(u32 address, u32 width) {
        const u32 aligned = address & ~(width - 1);
        return aligned >= 0x04000008 && aligned + width <= 0x04000056;
    }

    // A write of one of those registers with ticks deferred, made as any
    // device access makes it: the sum on the clock, the devices caught up,
    // the write, the device horizon found again. Short of the event budget
    // (as a calm run keeps it) the catch-up reaches no device's next event,
    // and these registers start no transfer, interrupt or timer: when the
    // write leaves the attention word and the event budget as they were,
    // nothing a check before the next instruction reads changed, and the
    // run stays calm; any other counts as a device access.
    template <typename T>
    [[gnu::noinline]] void calm_picture_write(u32 address, T value) {
        const u32 attention = g_runtime_attention;
        if ((attention & kRuntimeAttentionTick) != 0 || i64{deferred_->cycles} >= g_event_budget ||
            bus_->observer != nullptr) {
            korvane::work_ram::write<T>(settled(address), value);
            return;
        }
        if (deferred_->cycles != 0) deferred_->flush(*deferred_);
        const i64 budget = g_event_budget;
        korvane::work_ram::write<T>(address, value);
        if (g_runtime_attention != attention || g_event_budget != budget) deferred_->note_device_access();
    }

    // A read of plain cartridge memory (no GPIO port, EEPROM, paging mapper
    // or read override takes part) reads nothing a device changes over time,
    // so it needs no settled clock either. The halfword of a plain word is
    // plain too unless a halfword read override is installed; a byte needs
    // its halfword plain.
    u32 settled_read(u32 address, u32 width) {
        const u32 region = address >> 24;
        if (deferred_ != nullptr && region >= 0x08 && region <= 0x0D) {
            const bool plain = bus_->code_pointer(address & ~3u, 4) != nullptr &&
                               (width == 4 || g_rom_read16_override == nullptr);
            if (plain) return address;
        }
        return settled(address);
    }

    // Palette RAM, VRAM and OAM are plain memory to the CPU: the video unit
    // reads them only when the devices step, and no access there reads the
    // clock or a device, so with no bus observer such an access needs no
    // settled clock and leaves its step calm.
    u32 settled(u32 address) {
        const u32 region = address >> 24;
        if (deferred_ != nullptr && region != 0x02 && region != 0x03 &&
            (region - 0x05 > 0x07 - 0x05 || bus_->observer != nullptr)) [[unlikely]] {
            deferred_->note_device_access();
            if (deferred_->cycles != 0) deferred_->flush(*deferred_);
        }
        return address;
    }

    gba::GbaBus* bus_;
    korvane::DeferredTicks* deferred_;
};
