// Guest memory access from translated code and the interpreter paths, access
// cycles, and the binding of the machine to the runtime.
//
// EWRAM and IWRAM, by far the most common targets, are read and written
// straight in the bus's arrays; everything else goes through the bus. I/O
// accesses first bring the devices to the cycle of the access within its
// instruction (access_lead), so what the guest reads (VCOUNT, timer
// counters, IF) is what that cycle shows and a write takes effect there;
// every event an idle loop could notice bumps g_idle_disturb_epoch. 16- and
// 32-bit addresses are aligned down to their width first, as the bus does.
#include <bit>
#include <cstring>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/cpu/instr_timing.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/runtime/core/runtime_work_ram.h"

static_assert(std::endian::native == std::endian::little, "guest arrays are read as host words");

gba::GbaBus* g_active_bus;
gba::GbaPpu* g_active_ppu;

extern "C" {

RuntimeWaitTable g_runtime_waits = [] {
    RuntimeWaitTable table{};
    gba::waits_reset(table);
    return table;
}();

bool g_session_execution;
u64 g_idle_disturb_epoch;
u64 g_idle_poll_disturbs;
u64 g_idle_timer_polls;
u64 g_idle_timer_read_cycles;
u32 g_idle_timer_read_addr;
u32 g_last_mmio_read_addr;
u32 g_last_mmio_read_width;
u32 g_last_mmio_read_pc;

}  // extern "C"

namespace {

using ReadOverride = int (*)(u32 pc, u32 address, u32 width, u32 value, u32* replacement);

using korvane::work_ram::store_access_context;

inline bool devices_owed() {
    return !g_session_execution && !g_runtime_shadow_tick && g_active_ppu != nullptr && g_pending_cycles != 0;
}

// Whether an I/O access is an instruction's, made at its own cycle: not
// while session execution or the shadow clock counts the cycles, nor from
// inside the device step (a hook's).
inline bool access_at_its_cycle() {
    return !g_session_execution && !g_runtime_shadow_tick && !g_in_device_tick && g_active_ppu != nullptr;
}

// The cycle of the instruction at the clock at which its I/O access is
// made, counted from the clock: the one rule of every path (the
// interpreters' steps, translated code and overlays all reach I/O through
// this file). The ARM7TDMI data sheet's instruction cycle timings: every
// instruction fetches an opcode in its first cycle; a load (LDR, LDRH,
// LDRB, LDRSB, LDRSH, LDM, POP) and a swap read in their second, a store
// (STR, STRH, STRB, STM, PUSH) writes in its second, a block transfer then
// moves one register a cycle after the other, and a swap writes after its
// read. The letters of each row of those tables name the next cycle's
// access (a branch's 2S+1N: the N its first row gives is the fetch from the
// target in its second cycle), so an instruction's count, as the
// interpreter and the code generator take it (armv4t::instr_cycle_base and
// the fetch wait it adds), holds its cycles after the first and the fetch
// after its last, the next instruction's first cycle (a load's 1S+1N+1I is
// its read, its internal cycle and that fetch; a store's 2N its write and
// that fetch): the clock at an instruction's start stands after its own
// fetch, at its first data access. A later access of the same instruction
// (the same clock and pc: every instruction ticks after its accesses, and
// no two share both) comes 1 cycle after the one before it (GBATEK, memory
// map: I/O 1/1/1 cycles). With the cartridge's prefetch buffer counting
// code in the cartridge, whose instructions it shortens as a whole
// (gba_waitstates.h), every access of such an instruction is taken at its
// first.
inline u32 access_lead() {
    constexpr u32 kIoAccess = 1;
    constexpr u32 kLongestLead = 64;  // past any block transfer's (16 registers); a BIOS call's copies stop here
    korvane::runtime_timing::DeviceLead& noted = korvane::runtime_timing::g_device_lead;
    const u32 pc = g_cpu.R[15];
    const bool again = noted.access_clock == g_runtime_cycles && noted.access_pc == pc;
    const u32 lead = again ? noted.next_access : 0;
    const bool prefetched = (pc >> 24) - 0x08u < 6u && g_runtime_waits.prefetch_enabled != 0;
    noted.access_clock = g_runtime_cycles;
    noted.access_pc = pc;
    noted.next_access = prefetched || lead >= kLongestLead ? lead : lead + kIoAccess;
    return lead;
}

// Whether DISPSTAT and VCOUNT already read what a catch-up to the access's
// cycle, `lead` past the clock, would make them: they follow the picture
// alone and change only at its events (an HBlank, the end of a line), so
// while the cycles the devices are owed up to that cycle fall short of the
// picture's next event, and the event budget reaches past it (no device
// reaches an event of its own, which the tick on its common path would meet
// first), catching up changes nothing such a read returns or anything else.
// The devices get the cycles at the next catch-up instead, as they get a
// work-RAM instruction's.
inline bool raster_status_settled(const gba::GbaPpu& ppu, u32 lead) {
    const i64 owed = static_cast<i64>(g_pending_cycles) + lead - korvane::runtime_timing::g_device_lead.cycles;
    return (g_runtime_attention & kRuntimeAttentionTick) == 0 && g_event_budget > static_cast<i64>(lead) &&
           owed < static_cast<i64>(ppu.cycles_until_next_event());
}

// BG0CNT up to BLDY: background control, scroll and affine parameters,
// windows, mosaic and blending, written by the halfword or word. The
// picture reads them only as it draws a line, at one of its events; they
// start no transfer, interrupt or timer and change no device's next event.
// So while the devices' catch-up to the write's cycle reaches no event (as
// raster_status_settled asks), the write lands the same before that
// catch-up as after it, and the device horizon and the attention word stay
// as they were: the devices get the cycles at the next catch-up instead.
template <typename T>
inline bool picture_write_settled(const gba::GbaBus& bus, const gba::GbaPpu& ppu, u32 address, u32 lead) {
    if constexpr (sizeof(T) == 1) {
        return false;
    } else {
        const u32 aligned = address & ~static_cast<u32>(sizeof(T) - 1);
        return aligned >= 0x04000008 && aligned + sizeof(T) <= 0x04000056 && bus.observer == nullptr &&
               raster_status_settled(ppu, lead) && korvane::runtime_timing::calm_picture_writes();
    }
}

template <typename T>
inline T forward_read(gba::GbaBus& bus, u32 address) {
    if constexpr (sizeof(T) == 1) return bus.read8(address);
    else if constexpr (sizeof(T) == 2) return bus.read16(address);
    else return bus.read32(address);
}

// forward_read of an I/O address.
template <typename T>
inline T forward_io_read(gba::GbaBus& bus, u32 address) {
    if constexpr (sizeof(T) == 1) return bus.read_io8(address);
    else if constexpr (sizeof(T) == 2) return bus.read_io16(address);
    else return bus.read_io32(address);
}

template <typename T>
inline void forward_write(gba::GbaBus& bus, u32 address, T value) {
    if constexpr (sizeof(T) == 1) bus.write8(address, value);
    else if constexpr (sizeof(T) == 2) bus.write16(address, value);
    else bus.write32(address, value);
}

// A store that picture_write_settled let through, as the bus makes it: the
// register file takes it alone (no memory-control or wait-state register
// lies among the picture's, and no observer watches the bus).
template <typename T>
inline void store_picture_register(gba::GbaBus& bus, u32 address, T value) {
    if constexpr (sizeof(T) == 2 || sizeof(T) == 4) {
        const u32 offset = (address & ~static_cast<u32>(sizeof(T) - 1)) - 0x04000000u;
        if constexpr (sizeof(T) == 2) bus.io.write16(offset, value);
        else bus.io.write32(offset, value);
    }
}

// What an I/O read by the instruction at `pc` leaves for idle loops to see:
// where it read, and a disturbance (a poll of DISPSTAT or VCOUNT counted
// apart).
inline void note_io_read(u32 address, u32 width, u32 pc, bool raster_status) {
    g_last_mmio_read_addr = address;
    g_last_mmio_read_width = width;
    g_last_mmio_read_pc = pc;
    ++g_idle_disturb_epoch;
    if (raster_status) ++g_idle_poll_disturbs;
}

// Everything but work RAM: I/O with catch-up, BIOS, cartridge, the rest.
template <typename T>
[[gnu::noinline]] u32 read_slow(u32 address) {
    constexpr u32 w = sizeof(T);
    gba::GbaBus* bus = g_active_bus;
    const u32 region = address >> 24;
    bool traced = false;
    if (region == 0x04) {
        // DISPSTAT and VCOUNT, read as they are (no override).
        const bool raster_status =
            address >= 0x04000004 && address + w <= 0x04000008 && g_runtime_bus_read_override == nullptr;
        if (bus != nullptr && access_at_its_cycle()) {
            const u32 lead = access_lead();
            if (!(raster_status && raster_status_settled(*g_active_ppu, lead)))
                korvane::runtime_timing::lead_devices(bus, g_active_ppu, lead);
        } else if (bus != nullptr && devices_owed()) {
            korvane::runtime_timing::give_pending_cycles(bus, g_active_ppu);
        }
        note_io_read(address, w, g_cpu.R[15], raster_status);
        // A timer counter, read with the devices at the clock: a polling
        // loop's iterations may be worked out from the timer's advance.
        if (w == 2 && address >= 0x04000100 && address <= 0x0400010C && (address & 3) == 0 &&
            g_runtime_bus_read_override == nullptr) {
            ++g_idle_timer_polls;
            g_idle_timer_read_cycles = g_runtime_cycles;
            g_idle_timer_read_addr = address;
        }
    } else if (address <= 0x3FFF) {
        // BIOS: nothing to note.
    } else if (region >= 0x08 && region <= 0x0D) {
        const u32 offset = address & 0x1FFFFFF;
        if (offset >= 0xC0 && offset <= 0xCB) ++g_idle_disturb_epoch;  // GPIO port
    } else {
        ++g_idle_disturb_epoch;
        traced = region > 0x0D;
    }
    u32 value = 0;
    if (bus != nullptr) {
        store_access_context(*bus);
        value = region == 0x04 ? forward_io_read<T>(*bus, address) : forward_read<T>(*bus, address);
    }
    if (g_runtime_bus_read_override != nullptr) {
        u32 replacement = 0;
        if (reinterpret_cast<ReadOverride>(g_runtime_bus_read_override)(g_cpu.R[15], address, w, value, &replacement))
            value = static_cast<T>(replacement);
    }
    if (traced && g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, w);
    return value;
}

// Work RAM while no read override is installed, in a body that needs no
// stack frame; everything else in guest_read_other.
template <typename T>
[[gnu::noinline]] u32 guest_read_other(u32 address);

template <typename T>
inline u32 guest_read(u32 address) {
    address &= ~static_cast<u32>(sizeof(T) - 1);
    gba::GbaBus* bus = g_active_bus;
    if (bus != nullptr && g_runtime_bus_read_override == nullptr) [[likely]] {
        if (const u8* p = korvane::work_ram::byte_at(*bus, address)) {
            store_access_context(*bus);
            T v;
            std::memcpy(&v, p, sizeof(T));
            return v;
        }
    }
    return guest_read_other<T>(address);
}

template <typename T>
u32 guest_read_other(u32 address) {
    const u32 region = address >> 24;
    if (region != 0x02 && region != 0x03) return read_slow<T>(address);
    u32 value = 0;
    if (gba::GbaBus* bus = g_active_bus) {
        store_access_context(*bus);
        T v;
        std::memcpy(&v, korvane::work_ram::byte_at(*bus, address), sizeof(T));
        value = v;
    }
    if (g_runtime_bus_read_override != nullptr) [[unlikely]] {
        u32 replacement = 0;
        if (reinterpret_cast<ReadOverride>(g_runtime_bus_read_override)(g_cpu.R[15], address, sizeof(T), value,
                                                                        &replacement))
            value = static_cast<T>(replacement);
    }
    return value;
}

// An I/O store at its cycle, `lead` past the clock, as the bus call makes
// it: the devices caught up to that cycle, the store, the device horizon and
// the attention word found again.
template <typename T>
void store_io_at_its_cycle(gba::GbaBus& bus, u32 address, T value, u32 lead) {
    korvane::runtime_timing::lead_devices(&bus, g_active_ppu, lead);
    forward_write<T>(bus, address, value);
    ++g_idle_disturb_epoch;
    runtime_resync_horizon();
}

template <typename T>
[[gnu::noinline]] void write_slow(u32 address, T value) {
    gba::GbaBus* bus = g_active_bus;
    if ((address >> 24) == 0x04) {
        if (bus != nullptr && access_at_its_cycle()) {
            const u32 lead = access_lead();
            if (picture_write_settled<T>(*bus, *g_active_ppu, address, lead)) {
                store_picture_register<T>(*bus, address, value);
                ++g_idle_disturb_epoch;
                return;
            }
            store_io_at_its_cycle<T>(*bus, address, value, lead);
            return;
        }
        if (bus != nullptr && devices_owed()) {
            korvane::runtime_timing::give_pending_cycles(bus, g_active_ppu);
        }
        if (bus != nullptr) forward_write<T>(*bus, address, value);
        ++g_idle_disturb_epoch;
        if (!g_session_execution && !g_runtime_shadow_tick) runtime_resync_horizon();
        return;
    }
    if (bus != nullptr) forward_write<T>(*bus, address, value);
    ++g_idle_disturb_epoch;
}

// The machine bus aligns the address itself; the save area takes the byte
// lane its low bits select.
template <typename T>
inline void guest_write(u32 address, T value) {
    gba::GbaBus* bus = g_active_bus;
    if (bus != nullptr && bus->observer == nullptr) {
        if (u8* p = korvane::work_ram::byte_at(*bus, address & ~static_cast<u32>(sizeof(T) - 1))) {
            std::memcpy(p, &value, sizeof(T));
            bus->note_ram_write(address);
            ++g_idle_disturb_epoch;
            return;
        }
        if constexpr (sizeof(T) != 1) {
            if (bus->store_video(address, value)) {
                ++g_idle_disturb_epoch;
                return;
            }
        }
    }
    write_slow<T>(address, value);
}

const u8* bound_code_view(u32 address, u32 length) {
    return g_active_bus != nullptr ? g_active_bus->native_code_view(address, length) : nullptr;
}

}  // namespace

extern "C" {

u32 bus_read_u8(u32 address) { return guest_read<u8>(address); }
u32 bus_read_u16(u32 address) { return guest_read<u16>(address); }
u32 bus_read_u32(u32 address) { return guest_read<u32>(address); }
void bus_write_u8(u32 address, u8 value) { guest_write<u8>(address, value); }
void bus_write_u16(u32 address, u16 value) { guest_write<u16>(address, value); }
void bus_write_u32(u32 address, u32 value) { guest_write<u32>(address, value); }

// The I/O accesses a straight run makes without leaving it. The run's
// cycles before the instruction (`run`) are not on the clock yet, so the
// access stands `run` cycles past it, the lead its catch-up would take.
// While that catch-up reaches no event of any device (raster_status_settled
// with that lead), the registers read here change only at events or by the
// CPU's own writes: the picture's control, status and layer registers, and
// IE, IF, WAITCNT and IME. A read of them returns what the bus call would
// after its catch-up, and a write of the picture's layer registers lands as
// picture_write_settled has it, the devices getting the cycles at the next
// catch-up; an acknowledgement in IF is made whole, catch-up and all. Each
// returns 0, having done nothing, for any other register or state: the run
// then leaves for the instruction's framed text.
int runtime_run_io_load(u32 address, u32 width, u32 pc_thumb, u32 run, u32* value) {
    gba::GbaBus* bus = g_active_bus;
    address &= ~(width - 1u);
    // Both ends among the registers runtime_run_io_may_load names, in one
    // group of them (the two lie far apart).
    if (!runtime_run_io_may_load(address) || !runtime_run_io_may_load(address + width - 1u) || bus == nullptr ||
        !access_at_its_cycle() || g_runtime_bus_read_override != nullptr ||
        !raster_status_settled(*g_active_ppu, run)) {
        return 0;
    }
    note_io_read(address, width, pc_thumb & ~1u, address >= 0x04000004u && address + width <= 0x04000008u);
    runtime_run_access(g_runtime_work_ram, pc_thumb);
    *value = width == 1 ? forward_io_read<u8>(*bus, address)
             : width == 2 ? forward_io_read<u16>(*bus, address)
                          : forward_io_read<u32>(*bus, address);
    return 1;
}

int runtime_run_io_store(u32 address, u32 width, u32 value, u32 run) {
    gba::GbaBus* bus = g_active_bus;
    if (bus == nullptr || width == 1 || g_runtime_trace_enabled != 0 || !access_at_its_cycle()) return 0;
    if ((address & ~1u) == 0x04000202u) {
        // IF by the halfword, an interrupt handler's acknowledgement: made
        // as the bus call makes it, the devices caught up to its cycle and
        // the horizon found again, while that catch-up reaches no event.
        // It clears the requests it names and nothing else, so it makes no
        // interrupt takeable and moves no device's next event: the run goes
        // on with the budget it has.
        if (width != 2 || !raster_status_settled(*g_active_ppu, run)) return 0;
        store_io_at_its_cycle<u16>(*bus, address, static_cast<u16>(value), run);
        return 1;
    }
    if (width == 2) {
        if (!picture_write_settled<u16>(*bus, *g_active_ppu, address, run)) return 0;
        store_picture_register<u16>(*bus, address, static_cast<u16>(value));
    } else {
        if (!picture_write_settled<u32>(*bus, *g_active_ppu, address, run)) return 0;
        store_picture_register<u32>(*bus, address, value);
    }
    ++g_idle_disturb_epoch;
    return 1;
}

u32 runtime_mem_cycles(u32 address, u32 width, u32 sequential) {
    if (g_active_bus == nullptr) return 1;
    return g_active_bus->access_cycles(address, static_cast<u8>(width), sequential != 0);
}

i32 runtime_prefetch_stall_delta(i32 cycles, u32 pc, u32 thumb) {
    const u32 region = pc >> 24;
    if (region < 0x08 || region > 0x0D || g_runtime_waits.prefetch_enabled == 0) return 0;
    if (g_runtime_shadow_tick) {
        RuntimeWaitTable copy = g_runtime_waits;
        return gba::waits_prefetch_stall(copy, cycles, pc, thumb != 0) - cycles;
    }
    return gba::waits_prefetch_stall(g_runtime_waits, cycles, pc, thumb != 0) - cycles;
}

u32 runtime_mul_cycles(u32 operand, u32 is_signed, u32 base) {
    return armv4t::mul_wait_cycles(operand, is_signed != 0, base);
}

}  // extern "C"

namespace korvane {

void set_active_bus(gba::GbaBus* bus) {
    runtime_timing::bind_bios_fetch(gba::GbaBus::wait_table_owner(), bus);
    // Another machine's devices stand where its clock does.
    runtime_timing::forget_device_lead();
    g_runtime_ram_code_view = bound_code_view;
    g_active_bus = bus;
    runtime_bind_ram_writes(bus != nullptr ? bus->ram_writes : nullptr);
    runtime_bind_work_ram(bus);
    runtime_bump_program_epoch();
    if (bus != nullptr) {
        bus->bind_wait_table(&g_runtime_waits);
        bus->io.dma_clock = {runtime_timing::dma_clock_ahead, runtime_timing::dma_clock_advance,
                             runtime_timing::dma_clock_queues};
    } else if (gba::GbaBus* owner = gba::GbaBus::wait_table_owner()) {
        owner->bind_wait_table(nullptr);
        gba::waits_reset(g_runtime_waits);
    }
    runtime_timing::sampler_start_if_requested();
    runtime_attention_refresh();
}

void set_active_ppu(gba::GbaPpu* ppu) {
    g_active_ppu = ppu;
    runtime_attention_refresh();
}

gba::GbaBus* active_bus() { return g_active_bus; }

gba::GbaPpu* active_ppu() { return g_active_ppu; }

void sync_bios_access() {
    if (g_active_bus != nullptr) store_access_context(*g_active_bus);
}

bool should_trace_unmapped_read(u32 address) { return address > 0x0DFFFFFF; }

void trace_unmapped_read(u32 address, u32 value, u32 width) {
    if (g_runtime_trace_enabled && should_trace_unmapped_read(address))
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
}

}  // namespace korvane
