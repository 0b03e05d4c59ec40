// The I/O register block at 0x04000000-0x040003FF: 1 KiB of register bytes,
// the interrupt registers (IE, IF, IME), the keypad, and the hidden state of
// the DMA channels, the four timers and the serial port.
//
// The memory bus owns one register file by value (`gba::GbaBus::io`) and hands
// it every I/O access except the memory-control register, as an offset from
// 0x04000000 (up to 0xFFFFFF; 0x400 and above lie outside the block and are
// counted and, with KORVANE_VERBOSE_IO_WARNINGS, reported). Most registers
// are plain bytes in `regs`; the routing functions below handle the few that
// are computed on read (DISPSTAT status bits, VCOUNT, timer counters,
// POSTFLG), masked or acknowledged on write (IF, SOUNDCNT_H, DISPSTAT,
// KEYINPUT, HALTCNT), forwarded to the sound unit, or that start DMA, timers
// and serial transfers. With KORVANE_MMIO_CAP every write into the block is
// also recorded in the capture ring (mmio_capture.h).
//
// Threads: the guest thread only, except that the debug server reads
// registers through read8 and read16 from its own thread without a lock.
#pragma once

#include <bit>
#include <optional>

#include "machine/core/gba_dma.h"
#include "machine/core/gba_timers.h"
#include "src/platform/types.h"

namespace armv4t {
class Bus;
}

namespace korvane::debug {
struct SnapshotReader;
struct SnapshotWriter;
}  // namespace korvane::debug

namespace gba {

class GbaAudio;
class GbaPpu;
class GbaSerialDevice;

// Register offsets the register file itself interprets.
namespace io_reg {
inline constexpr u32 kDispcnt = 0x000;
inline constexpr u32 kDispstat = 0x004;
inline constexpr u32 kVcount = 0x006;
inline constexpr u32 kBg2X = 0x028;  // BG2X_L..BG2Y_H: 0x028-0x02F
inline constexpr u32 kBg3X = 0x038;  // BG3X_L..BG3Y_H: 0x038-0x03F
inline constexpr u32 kSoundFirst = 0x060;
inline constexpr u32 kSoundLast = 0x0AF;
inline constexpr u32 kSoundcntL = 0x080;
inline constexpr u32 kSoundcntH = 0x082;
inline constexpr u32 kSoundcntX = 0x084;
inline constexpr u32 kSoundbias = 0x088;
inline constexpr u32 kDma0Sad = 0x0B0;  // channel c at 0x0B0 + 12c: SAD, DAD, CNT_L, CNT_H
inline constexpr u32 kTm0CntL = 0x100;  // timer t at 0x100 + 4t: CNT_L, CNT_H
inline constexpr u32 kSiodata32 = 0x120;
inline constexpr u32 kSiocnt = 0x128;
inline constexpr u32 kKeyinput = 0x130;
inline constexpr u32 kKeycnt = 0x132;
inline constexpr u32 kRcnt = 0x134;
inline constexpr u32 kJoycnt = 0x140;
inline constexpr u32 kJoystat = 0x158;
inline constexpr u32 kIe = 0x200;
inline constexpr u32 kIf = 0x202;
inline constexpr u32 kWaitcnt = 0x204;
inline constexpr u32 kIme = 0x208;
inline constexpr u32 kPostflg = 0x300;
inline constexpr u32 kHaltcnt = 0x301;
// A byte written here is recorded in the capture ring and does nothing else.
inline constexpr u32 kCaptureMarker = 0x410;
}  // namespace io_reg

// IF bits.
namespace irq {
inline constexpr u16 kVBlank = 1u << 0;
inline constexpr u16 kHBlank = 1u << 1;
inline constexpr u16 kVCount = 1u << 2;
inline constexpr u16 kTimer0 = 1u << 3;  // timer t: kTimer0 << t
inline constexpr u16 kSerial = 1u << 7;
inline constexpr u16 kDma0 = 1u << 8;  // channel c: kDma0 << c
inline constexpr u16 kKeypad = 1u << 12;
inline constexpr u16 kGamePak = 1u << 13;
}  // namespace irq

class GbaIo {
public:
    static constexpr u32 kSize = 0x400;
    static constexpr u16 kKeysReleased = 0x03FF;  // ten keys, active low

    GbaIo();
    // Detaches an attached serial device.
    ~GbaIo();
    GbaIo(const GbaIo&) = delete;
    GbaIo& operator=(const GbaIo&) = delete;

    // --- Register access (offsets from 0x04000000) -------------------------
    u8 read8(u32 offset);
    u16 read16(u32 offset);
    u32 read32(u32 offset);
    void write8(u32 offset, u8 value);
    void write16(u32 offset, u16 value) { write16_commit(offset, value, true); }
    void write32(u32 offset, u32 value);
    // The common halfword write; `capture` records it in the capture ring
    // (word writes record themselves once, before they are split).
    void write16_commit(u32 offset, u16 value, bool capture);
    // write16_commit for any register (it stores the picture's own itself
    // while no capture records them).
    [[gnu::noinline]] void write16_general(u32 offset, u16 value, bool capture);
    // A byte of POSTFLG (0x300) or HALTCNT (0x301), whatever the write's width.
    void write_power_byte(u32 offset, u8 value);

    // --- Interrupts ---------------------------------------------------------
    void request_irq(u16 mask) { store16(io_reg::kIf, if_reg() | mask); }
    bool irq_pending() const { return (ie() & if_reg()) != 0 && ime() != 0; }
    u16 ie() const { return reg16(io_reg::kIe); }
    u16 if_reg() const { return reg16(io_reg::kIf); }
    u16 ime() const { return reg16(io_reg::kIme) & 1; }
    // DISPSTAT as stored: bits 8-15 the VCOUNT setting, 3-5 the IRQ enables.
    u16 dispstat() const { return reg16(io_reg::kDispstat); }

    // --- Keypad -------------------------------------------------------------
    // KEYINPUT is the AND of the host's keys and the game layer's injected
    // keys, both ten bits, active low.
    void set_keyinput(u16 keys);
    void set_synthesized_keyinput(u16 keys);

    // --- Diagnostics --------------------------------------------------------
    // Counts an access outside the block and, with the verbose switch, prints
    // each distinct (offset, width, direction) once, up to 64 per process.
    void warn_unhandled(u32 offset, u32 value, bool write, u8 width);
    // FNV-1a fingerprint of the registers, `halted`, timers and DMA latches.
    u64 cosim_hash() const;
    // One line of the same state, snprintf-style; returns the full length.
    int cosim_dump(char* buffer, int size) const;

    // --- Save state (gba_io_snapshot.cpp) ----------------------------------
    // The "IO_0" section: the 1 KiB of register bytes, `halted`, the
    // unhandled-access count, the DMA counters and latches and the timers
    // (a payload of kSnapshotBytesBeforeDmaLatch bytes, without the DMA
    // read latches, is taken too).
    static constexpr size_t kSnapshotBytes = 1185;
    static constexpr size_t kSnapshotBytesBeforeDmaLatch = 1169;
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // True when `deserialize` would take the payload; changes nothing.
    static bool validate_snapshot(korvane::debug::SnapshotReader reader);
    // Takes a whole payload; otherwise (false, reader failed) changes
    // nothing. The pointers, the key inputs and the stolen DMA cycles stay;
    // the serial transfer state follows the restored SIOCNT.
    bool deserialize(korvane::debug::SnapshotReader& reader);

    // DISPSTAT bits 0-2 (VBlank, HBlank, VCOUNT match) from the picture
    // processor's position; 0 without one.
    u16 display_status_bits() const;

    // Little-endian halfword of the register bytes, no side effects.
    u16 reg16(u32 offset) const { return static_cast<u16>(regs[offset] | regs[offset + 1] << 8); }
    void store16(u32 offset, u16 value) {
        regs[offset] = static_cast<u8>(value);
        regs[offset + 1] = static_cast<u8>(value >> 8);
    }
    u32 reg32(u32 offset) const { return reg16(offset) | static_cast<u32>(reg16(offset + 2)) << 16; }

    static constexpr bool in_serial_window(u32 offset) {
        return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
    }

    // =========================================================================
    // DMA controller, timers and serial port.
    //
    // These are the register file's links to the units in gba_dma, gba_timers
    // and gba_serial_device, which define them. The routing code calls only
    // these functions.
    // =========================================================================

    // Halfword write to DMAxCNT_H (0x0BA, 0x0C6, 0x0D2, 0x0DE).
    void write_dma_control(int channel, u16 value);
    // Halfword write anywhere in 0x100-0x10E.
    void write_timer_register(u32 offset, u16 value);
    // Halfword write to SIOCNT with no serial device attached.
    void write_serial_control(u16 value);
    // Halfword write to JOYCNT or JOYSTAT.
    void write_joy_register(u32 offset, u16 value);
    // Byte write to a control byte of a DMA channel (0x0BA-0x0BB, ...), a
    // timer (0x102-0x103, ...) or SIOCNT (0x128-0x129), serial device absent:
    // merged into the stored halfword and handled as a halfword write.
    void write_control_byte(u32 offset, u8 value) {
        const u32 even = offset & ~1u;
        const u16 merged = (offset & 1) ? static_cast<u16>((reg16(even) & 0x00FF) | value << 8)
                                        : static_cast<u16>((reg16(even) & 0xFF00) | value);
        if (even == io_reg::kSiocnt) {
            write_serial_control(merged);
        } else if (even >= io_reg::kTm0CntL) {
            write_timer_register(even, merged);
        } else {
            write_dma_control(static_cast<int>((even - io_reg::kDma0Sad) / 12), merged);
        }
    }
    static constexpr bool is_control_byte(u32 offset) {
        if (offset >= 0x0BA && offset <= 0x0DF) return (offset - 0x0BA) % 12 < 2;
        if (offset >= 0x102 && offset <= 0x10F) return (offset - 0x102) % 4 < 2;
        return offset == io_reg::kSiocnt || offset == io_reg::kSiocnt + 1;
    }

    // gba_dma.cpp
    // No channel is enabled: a VBlank, HBlank or capture start finds nothing
    // to run.
    bool dma_stopped() const {
        constexpr u32 kControlHigh = kDmaFirstOffset + kDmaControlOffset + 1;
        return ((regs[kControlHigh] | regs[kControlHigh + kDmaStride] | regs[kControlHigh + 2 * kDmaStride] |
                 regs[kControlHigh + 3 * kDmaStride]) &
                (kDmaEnable >> 8)) == 0;
    }
    // A channel is enabled to start at `timing`: 1 VBlank or 2 HBlank (any
    // channel), 3 video capture (channel 3; on channels 1 and 2 the special
    // timing is the sound FIFOs', which the timers start). Otherwise
    // run_timed_dma(timing), or run_capture_dma for 3, does nothing.
    bool dma_waits_for(int timing) const {
        constexpr u32 kControlHigh = kDmaFirstOffset + kDmaControlOffset + 1;
        constexpr u8 kMask = static_cast<u8>((kDmaEnable >> 8) | 0x30);
        const u8 waiting = static_cast<u8>((kDmaEnable >> 8) | timing << 4);
        if ((regs[kControlHigh + 3 * kDmaStride] & kMask) == waiting) return true;
        if (timing == 3) return false;
        return (regs[kControlHigh] & kMask) == waiting || (regs[kControlHigh + kDmaStride] & kMask) == waiting ||
               (regs[kControlHigh + 2 * kDmaStride] & kMask) == waiting;
    }
    void run_immediate_dma(int channel);
    void run_timed_dma(int timing);
    void run_capture_dma(u32 line);
    void run_timed_transfer(int channel, int timing, bool capture_end);
    void run_sound_fifo_dma(int channel);
    // A start the clock's owner queues (true), or one to run at once.
    bool queue_dma_start(int channel, int timing, bool capture_end);
    void run_timed_now(int channel, int timing, bool capture_end);
    void run_sound_fifo_now(int channel);
    // Runs the queued starts of the channels that take the bus from the one
    // running now (all of them when none runs), highest priority (lowest
    // number) first; a start queued while one runs waits for it to end.
    void run_queued_dma();
    bool dma_queue_ready() const { return dma_queued != 0 && (dma_queued & ((1u << dma_active) - 1)) != 0; }
    // Channel 1 or 2 is set for FIFO refills: enabled, start timing 3,
    // 32-bit units (otherwise run_sound_fifo_dma does nothing).
    bool sound_dma_armed(int channel) const {
        constexpr u16 kFifoMode = kDmaEnable | 0x3000 | kDmaWords;
        return (reg16(kDmaFirstOffset + kDmaStride * static_cast<u32>(channel) + kDmaControlOffset) & kFifoMode) ==
               kFifoMode;
    }
    u32 dma_transfer_cost(u32 source, u32 destination, bool words, u32 count) const;
    // `ahead` is the clock's look-ahead the caller found (non-zero).
    template <class Log>
    void copy_units_on_clock(u32 ahead, bool words, u32 count, u32& src, u32& dst, i32 src_step, i32 dst_step,
                             u32& latch, const std::optional<u64>& watch, Log log);

    // gba_timers.cpp
    // Short of the look-ahead no timer overflows (so none counts up either):
    // each one counting cycles advances by its prescaler, and only a counter
    // that moved has its bytes rewritten, as the general advance does it.
    // Each one's distance to its overflow shrinks by the cycles given, and so
    // does the nearest.
    void tick_timers(u32 cycles) {
        if (cycles >= timer_ahead) [[unlikely]] {
            tick_timers_through(cycles);
            return;
        }
        for (u32 m = timers_counting; m != 0; m &= m - 1) {
            const int t = std::countr_zero(m);
            const TimerCount next = timer_count_after(t, cycles);
            timer_acc[t] = next.remainder;
            if (next.counter == timer_cnt[t]) continue;
            timer_cnt[t] = next.counter;
            store16(kTimerFirstOffset + 4 * static_cast<u32>(t), timer_cnt[t]);
        }
        if (timers_counting != 0) timer_ahead -= cycles;  // else none, 0xFFFFFFFF
    }
    // Timer t's counter and prescaler remainder `cycles` from now, for cycles
    // short of the look-ahead (so no timer overflows on the way): what
    // tick_timers(cycles) leaves, and what TMxCNT_L then reads. A timer that
    // is stopped or counts up keeps its counter.
    struct TimerCount {
        u16 counter;
        u32 remainder;
    };
    TimerCount timer_count_after(int t, u32 cycles) const {
        if ((timers_counting & (1u << t)) == 0) return {timer_cnt[t], timer_acc[t]};
        const u32 total = timer_acc[t] + cycles;  // below the overflow's distance, so no wrap
        const u32 shift = kPrescaleShift[timer_ctl[t] & 3];
        return {static_cast<u16>(timer_cnt[t] + (total >> shift)), total & ((1u << shift) - 1)};
    }
    void tick_timers_through(u32 cycles);
    // Cycles to the next overflow of a timer that counts cycles (count-up
    // timers overflow only with the timer below them), 0xFFFFFFFF for none.
    // Kept rather than computed: every advance shrinks it by the cycles it
    // gives, and the advance that reaches an overflow, a control write and a
    // restored snapshot compute it again.
    u32 cycles_until_next_timer_event() const { return timer_ahead; }
    // Computes the look-ahead (and the sets of timers enabled and counting
    // cycles) again from the timer state; code that sets the timer fields
    // directly calls it.
    void refresh_timer_ahead();
    // No timer is enabled: ticking them changes nothing and none has an
    // event ahead.
    bool timers_stopped() const { return timers_enabled == 0; }

    // gba_serial_device.cpp
    void set_serial_device(GbaSerialDevice* device);
    void tick_sio(u32 cycles);
    u32 cycles_until_next_sio_event() const;
    // No link partner and no transfer running: ticking the port changes
    // nothing and it has no event ahead.
    bool serial_idle() const { return serial_device == nullptr && !sio_busy; }
    // Register access routed to the attached serial device (only called
    // while `serial_device` is set).
    u16 serial_device_read16(u32 offset);
    void serial_device_write16(u32 offset, u16 value, u16 mask);

    // =========================================================================
    // State, in declaration order. The memory bus, the runtime's device
    // stepper, the snapshot section and the debug server use it directly.
    // =========================================================================

    GbaSerialDevice* serial_device = nullptr;  // attached link partner, not owned
    GbaPpu* ppu = nullptr;                     // DISPSTAT/VCOUNT source, not owned
    armv4t::Bus* dma_bus = nullptr;            // what DMA reads, writes and prices through
    // The machine's clock as an immediate transfer runs on it, offered by
    // whoever steps the devices: `ahead` gives the cycles until the devices'
    // next event, 0 when there is no clock to run on now (the transfer's
    // cycles are then stolen in one sum after it); `advance` puts cycles on
    // the clock and steps the devices by them.
    // `queues` says whether a VBlank, HBlank or FIFO start found now (in the
    // devices' step) is to wait in `dma_queued` until the step can hand the
    // clock to it (run_queued_dma), rather than run at once off the clock.
    struct DmaClock {
        u32 (*ahead)(const GbaIo& io) = nullptr;
        void (*advance)(GbaIo& io, u32 cycles) = nullptr;
        bool (*queues)(const GbaIo& io) = nullptr;
    };
    DmaClock dma_clock;
    GbaAudio* audio = nullptr;                 // sound unit, not owned
    u8 regs[kSize] = {};
    bool halted = false;  // set by a byte write to HALTCNT; cleared by the runtime on wake
    u16 physical_keyinput = kKeysReleased;
    u16 synthesized_keyinput = kKeysReleased;
    u64 io_unhandled = 0;  // accesses at offsets 0x400 and above
    u64 dma_runs[4] = {};
    u64 dma_words[4] = {};
    u16 timer_rld[4] = {};
    u16 timer_cnt[4] = {};
    u16 timer_ctl[4] = {};
    u32 timer_acc[4] = {};  // prescaler remainder in cycles
    // Derived from the timer state by refresh_timer_ahead (not saved): the
    // look-ahead, bit t set while timer t is enabled, and while it is enabled
    // and counts cycles.
    u32 timer_ahead = 0xFFFFFFFFu;
    u8 timers_enabled = 0;
    u8 timers_counting = 0;
    u32 dma_next_source[4] = {};
    u32 dma_next_dest[4] = {};
    // Each channel's last value moved (a halfword in both halves), which a
    // read the DMA cannot make (the BIOS, unused memory) returns.
    u32 dma_latch[4] = {};
    bool sio_busy = false;
    u32 sio_remaining = 0;
    u32 dma_steal_cycles = 0;  // DMA bus cycles not yet charged to guest time
    // Starts found in the devices' step and not yet run, one bit per channel,
    // with each one's start timing (1 VBlank, 2 HBlank, 3 capture or FIFO)
    // and, for a capture, whether it is the last; and the channel that holds
    // the bus now (4: none). The step runs what it queued before it returns,
    // so between two instructions the queue is always empty.
    u8 dma_queued = 0;
    u8 dma_queued_timing[4] = {};
    u8 dma_queued_capture_end = 0;
    u8 dma_active = 4;

private:
    u16 read16_in_block(u32 offset);
};

// Whether KORVANE_VERBOSE_IO_WARNINGS is on; read once per process.
bool verbose_unhandled_io();

}  // namespace gba
