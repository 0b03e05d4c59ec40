// Register routing, interrupts, keypad and diagnostics of the I/O block.
#include "machine/core/gba_io.h"

#include <algorithm>
#include <cstdio>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_io_readable.h"
#include "machine/core/guest_clock.h"
#include "machine/core/mmio_capture.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace gba {

namespace {

constexpr u16 kSoundcntHStoredMask = 0x77FF;  // FIFO reset bits 11 and 15 read as 0
// The high byte of kSoundcntHStoredMask (0x77FF >> 8), for byte writes that reach only offset
// 0x083. The two constants must change together.
constexpr u8 kSoundcntHHighByteMask = 0x77;
constexpr size_t kMaxReportedUnhandled = 64;

constexpr bool is_sound(u32 offset) { return offset >= io_reg::kSoundFirst && offset <= io_reg::kSoundLast; }

// CNT_H of channel c lies at 0x0BA + 12c, so these are channels 0 to 3.
constexpr bool is_dma_control(u32 offset) {
    return offset == 0x0BA || offset == 0x0C6 || offset == 0x0D2 || offset == 0x0DE;
}

// Process-wide record of the unhandled accesses already reported, each as
// offset << 16 | width << 8 | write.
struct UnhandledReports {
    u64 keys[kMaxReportedUnhandled] = {};
    size_t count = 0;
    // Set when the table is full and the closing notice has been printed, so that notice appears
    // once.
    bool suppressed = false;

    // Searches only the filled part of the table; with a count of 0 the range is empty and nothing
    // is held.
    bool holds(u64 key) const { return std::find(keys, keys + count, key) != keys + count; }
};

UnhandledReports g_unhandled_reports;

}  // namespace

bool verbose_unhandled_io() {
    static const bool on = korvane::platform::env_switch("KORVANE_VERBOSE_IO_WARNINGS");
    return on;
}

GbaIo::GbaIo() {
    // Stored directly because write16 ignores KEYINPUT. Keys are active low, so a register left at
    // zero would read as all ten keys held down.
    store16(io_reg::kKeyinput, kKeysReleased);
    store16(io_reg::kSoundbias, 0x0200);
}

GbaIo::~GbaIo() { set_serial_device(nullptr); }

u16 GbaIo::display_status_bits() const {
    if (ppu == nullptr) return 0;
    u16 bits = 0;
    if (ppu->line >= GbaPpu::kVBlankLine) bits |= 1;
    if (ppu->hblank_flag()) bits |= 2;
    // Bit 2 compares with the setting in the high byte: a stored DISPSTAT of 0x5000 sets it while
    // vcount is 0x50 (80).
    if (ppu->vcount == (dispstat() >> 8)) bits |= 4;
    return bits;
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

// The halfword as the register computes it, masked to the bits a read sees.
u16 GbaIo::read16_in_block(u32 offset) {
    // read8 and read32 come straight here, so the serial device has to be asked here as well as in
    // read16. Its answer is returned without the read mask applied below.
    if (serial_device != nullptr && in_serial_window(offset)) return serial_device_read16(offset);
    u16 value;
    switch (offset) {
    case io_reg::kVcount:
        value = ppu != nullptr ? ppu->vcount : reg16(offset);
        break;
    case io_reg::kDispstat:
        // Bits 0-2 come from the picture's position at this moment, the others from the stored
        // register: 0x5038 stored reads as 0x5039 in VBlank when neither HBlank nor the VCOUNT
        // match holds.
        value = ppu != nullptr ? static_cast<u16>((dispstat() & ~7u) | display_status_bits()) : dispstat();
        break;
    case io_reg::kSoundcntX:
        value = reg16(offset);
        if (audio != nullptr) value = static_cast<u16>((value & ~0xFu) | audio->channel_status());
        break;
    case 0x100:
    case 0x104:
    case 0x108:
    case 0x10C:
        // CNT_L reads the running counter: offset 0x108 gives index 2. The control halves in
        // between (0x102, 0x106 and so on) take the default case.
        value = timer_cnt[(offset - io_reg::kTm0CntL) / 4];
        break;
    default:
        value = reg16(offset);
        break;
    }
    return static_cast<u16>(value & io_read_mask16(offset));
}

u16 GbaIo::read16(u32 offset) {
    if (serial_device != nullptr && in_serial_window(offset)) return serial_device_read16(offset);
    // Tests the last byte touched, since a halfword at 0x3FF would reach past the register array;
    // 0x3FE is the highest offset accepted.
    if (offset + 1 >= kSize) {
        warn_unhandled(offset, 0, false, 2);
        return 0;
    }
    return read16_in_block(offset);
}

u8 GbaIo::read8(u32 offset) {
    if (offset >= kSize) {
        warn_unhandled(offset, 0, false, 1);
        return 0;
    }
    // Computes the whole halfword and picks one byte, so byte reads see live status and counters
    // too: offset 0x101 reads timer 0's counter and shifts it down by 8.
    return static_cast<u8>(read16_in_block(offset & ~1u) >> (8 * (offset & 1)));
}

u32 GbaIo::read32(u32 offset) {
    if (offset + 3 >= kSize) {
        warn_unhandled(offset, 0, false, 4);
        return 0;
    }
    // Each half is routed separately, so a word at 0x100 combines the running counter of timer 0
    // with its stored control.
    return read16_in_block(offset) | static_cast<u32>(read16_in_block(offset + 2)) << 16;
}

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

void GbaIo::write8(u32 offset, u8 value) {
    if (serial_device != nullptr && in_serial_window(offset)) {
        // Puts the byte in its half of the halfword, with a mask naming the bits written: 0x12 at
        // 0x129 becomes value 0x1200, mask 0xFF00.
        const u32 shift = 8 * (offset & 1);
        serial_device_write16(offset & ~1u, static_cast<u16>(value << shift), static_cast<u16>(0xFF << shift));
        return;
    }
    // Must come before the range test: the marker at 0x410 lies beyond the block and would
    // otherwise be counted as unhandled.
    if (offset == io_reg::kCaptureMarker) {
        gba_mmio_cap_record(offset, value, 1);
        return;
    }
    if (offset >= kSize) {
        warn_unhandled(offset, value, true, 1);
        return;
    }
    // Recorded before routing, so writes that the register then ignores, such as those to
    // KEYINPUT, are captured too.
    gba_mmio_cap_record(offset, value, 1);

    if (audio != nullptr && is_sound(offset)) {
        // The sound unit gets the byte unmasked, FIFO reset bits included; only the copy kept in
        // regs drops them.
        audio->write_io8(offset, value);
        // The FIFO reset bits of SOUNDCNT_H read as 0 whatever the width of the write.
        regs[offset] = offset == io_reg::kSoundcntH + 1 ? static_cast<u8>(value & kSoundcntHHighByteMask) : value;
        return;
    }
    switch (offset) {
    case io_reg::kPostflg:
    case io_reg::kHaltcnt:
        write_power_byte(offset, value);
        return;
    case io_reg::kDispcnt:
    case io_reg::kDispcnt + 1: {
        // The old value has to be read before the store. The picture is given both full halfwords
        // even though one byte changed.
        const u16 old = reg16(io_reg::kDispcnt);
        regs[offset] = value;
        if (ppu != nullptr) ppu->note_display_control_write(old, reg16(io_reg::kDispcnt));
        return;
    }
    case io_reg::kKeyinput:
    case io_reg::kKeyinput + 1:
        return;
    case io_reg::kIf:
    case io_reg::kIf + 1:
        // Writing a 1 acknowledges an interrupt, a 0 leaves it: with 0x09 stored, writing 0x01
        // clears VBlank and leaves timer 0's 0x08 pending.
        regs[offset] &= static_cast<u8>(~value);
        return;
    case io_reg::kSoundcntH + 1:
        // Reached only without a sound unit; with one, the branch above has already stored the
        // masked byte.
        regs[offset] = value & kSoundcntHHighByteMask;
        return;
    case io_reg::kJoycnt:
    case io_reg::kJoycnt + 1:
    case io_reg::kJoystat:
    case io_reg::kJoystat + 1: {
        // The other byte as it stands (JOYCNT's flags as 0: a 1 would clear them).
        const u32 even = offset & ~1u;
        const u32 shift = 8 * (offset & 1);
        const u32 other = even == io_reg::kJoycnt ? reg16(even) & ~0x0007u : reg16(even);
        // Replaces one byte and hands on a full halfword: with JOYSTAT at 0x1234, writing 0x56 to
        // 0x159 passes 0x5634.
        write_joy_register(even, static_cast<u16>((other & ~(0xFFu << shift)) | u32{value} << shift));
        return;
    }
    default:
        break;
    }
    // These bytes can start DMA, timers or serial transfers, so they must not fall through to the
    // plain store below.
    if (is_control_byte(offset)) {
        write_control_byte(offset, value);
        return;
    }
    regs[offset] = value;
    if (ppu != nullptr) {
        if (offset >= io_reg::kBg2X && offset <= io_reg::kBg2X + 7) {
            // The flag tells the two coordinates apart: 0x28-0x2B is X (false), 0x2C-0x2F is Y
            // (true).
            ppu->note_affine_reference_write(2, offset > 0x2B);
        } else if (offset >= io_reg::kBg3X && offset <= io_reg::kBg3X + 7) {
            ppu->note_affine_reference_write(3, offset > 0x3B);
        }
    }
}

// The range test relies on unsigned wrap: offset 0x004 minus 8 becomes 0xFFFFFFFC, so one
// comparison rejects offsets both below 0x008 and from 0x060 up. What passes is inside the block
// and outside the serial window, so the short path needs neither of those checks.
void GbaIo::write16_commit(u32 offset, u16 value, bool capture) {
    // The background, window, mosaic and blending registers (0x008 up to the
    // sound unit's) while nothing records the write: stored as they are, the
    // picture told of a new affine reference point, as the general path does.
    if (offset - 0x008u >= io_reg::kSoundFirst - 0x008u ||
        (capture && mmio_capture_detail::g_mmio_cap_state.load(std::memory_order_relaxed) != 0))
        return write16_general(offset, value, capture);
    store16(offset, value);
    if (ppu == nullptr) return;
    if (offset >= io_reg::kBg2X && offset <= io_reg::kBg2X + 6) {
        ppu->note_affine_reference_write(2, offset > 0x2B);
    } else if (offset >= io_reg::kBg3X && offset <= io_reg::kBg3X + 6) {
        ppu->note_affine_reference_write(3, offset > 0x3B);
    }
}
void GbaIo::write16_general(u32 offset, u16 value, bool capture) {
    if (serial_device != nullptr && in_serial_window(offset)) {
        serial_device_write16(offset, value, 0xFFFF);
        return;
    }
    if (offset + 1 >= kSize) {
        warn_unhandled(offset, value, true, 2);
        return;
    }
    // False for the halves of a word write, which write32 has already recorded as one entry.
    if (capture) gba_mmio_cap_record(offset, value, 2);

    if (is_sound(offset)) {
        if (audio != nullptr) audio->write_io16(offset, value);
        store16(offset, offset == io_reg::kSoundcntH ? static_cast<u16>(value & kSoundcntHStoredMask) : value);
        return;
    }
    switch (offset) {
    case io_reg::kDispcnt: {
        const u16 old = reg16(offset);
        store16(offset, value);
        if (ppu != nullptr) ppu->note_display_control_write(old, value);
        return;
    }
    case io_reg::kDispstat:
        // The guest cannot change status bits 0-2; they keep their stored value while the enables
        // and the VCOUNT setting are replaced.
        store16(offset, static_cast<u16>((value & ~7u) | (dispstat() & 7u)));
        return;
    case io_reg::kVcount:
    case io_reg::kKeyinput:
        return;
    case io_reg::kIf:
        store16(offset, static_cast<u16>(if_reg() & ~value));
        return;
    case io_reg::kSiocnt:
        // A serial device would have taken this offset above, so the port has no link partner
        // here.
        write_serial_control(value);
        return;
    case io_reg::kJoycnt:
    case io_reg::kJoystat:
        write_joy_register(offset, value);
        return;
    case io_reg::kPostflg:
        // One halfword covers both registers, so any halfword write to 0x300 also halts the CPU,
        // even with a zero high byte.
        write_power_byte(io_reg::kPostflg, static_cast<u8>(value));
        write_power_byte(io_reg::kHaltcnt, static_cast<u8>(value >> 8));
        return;
    default:
        break;
    }
    if (offset >= io_reg::kTm0CntL && offset <= 0x10E) {
        write_timer_register(offset, value);
        return;
    }
    if (is_dma_control(offset)) {
        // Integer division gives the channel from its control offset: (0x0D2 - 0x0B0) / 12 = 34 /
        // 12 = 2.
        write_dma_control(static_cast<int>((offset - io_reg::kDma0Sad) / 12), value);
        return;
    }
    // Registers with no write effect of their own end here, among them IE, IME and the DMA
    // addresses and counts.
    store16(offset, value);
    if (ppu != nullptr) {
        // Background writes get this far only while the capture ring is recording; otherwise
        // write16_commit has handled them. The bound is +6 because that is the last halfword of
        // the group.
        if (offset >= io_reg::kBg2X && offset <= io_reg::kBg2X + 6) {
            ppu->note_affine_reference_write(2, offset > 0x2B);
        } else if (offset >= io_reg::kBg3X && offset <= io_reg::kBg3X + 6) {
            ppu->note_affine_reference_write(3, offset > 0x3B);
        }
    }
}

// POSTFLG keeps a 1 once written; any write to HALTCNT halts the CPU until an
// enabled interrupt is requested (bit 7, stop, is not told apart from halt).
void GbaIo::write_power_byte(u32 offset, u8 value) {
    if (offset == io_reg::kPostflg) {
        // The OR makes bit 0 sticky: writing 0 later does not clear it, and the other bits of the
        // value are dropped.
        regs[offset] |= value & 1;
        return;
    }
    halted = true;
    regs[offset] = value;
}

void GbaIo::write32(u32 offset, u32 value) {
    if (offset + 3 >= kSize) {
        warn_unhandled(offset, value, true, 4);
        return;
    }
    gba_mmio_cap_record(offset, value, 4);
    // The sound unit takes the word in a single call instead of two halves. Without one, the
    // halves go through write16_commit, which masks SOUNDCNT_H itself.
    if (audio != nullptr && is_sound(offset)) {
        audio->write_io32(offset, value);
        // SOUNDCNT_H is the upper half of the word at 0x080, so the mask applies there: an upper
        // half of 0x8B0E is stored as 0x030E.
        if (offset == io_reg::kSoundcntL) {
            store16(offset, static_cast<u16>(value));
            store16(offset + 2, static_cast<u16>((value >> 16) & kSoundcntHStoredMask));
        } else {
            store16(offset, static_cast<u16>(value));
            store16(offset + 2, static_cast<u16>(value >> 16));
        }
        return;
    }
    // The low half must go first: in a word at 0x0B8 or 0x100 it holds the DMA count or timer
    // reload, which has to be in place before the control half is handled.
    write16_commit(offset, static_cast<u16>(value), false);
    write16_commit(offset + 2, static_cast<u16>(value >> 16), false);
}

// ---------------------------------------------------------------------------
// Keypad
// ---------------------------------------------------------------------------

void GbaIo::set_keyinput(u16 keys) {
    physical_keyinput = keys & kKeysReleased;
    // A 0 from either source means pressed: 0x03FE from the host and 0x03F7 injected give 0x03F6,
    // both keys down.
    store16(io_reg::kKeyinput, physical_keyinput & synthesized_keyinput);
}

void GbaIo::set_synthesized_keyinput(u16 keys) {
    synthesized_keyinput = keys & kKeysReleased;
    // Combines with the host keys remembered from the last set_keyinput, so neither setter undoes
    // the other, whichever is called first.
    store16(io_reg::kKeyinput, synthesized_keyinput & physical_keyinput);
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void GbaIo::warn_unhandled(u32 offset, u32 value, bool write, u8 width) {
    // Counted before the switch and the duplicate check, so the total includes accesses that print
    // nothing.
    ++io_unhandled;
    if (!verbose_unhandled_io()) return;
    // A one-byte write at 0x400 gives 0x04000101. The value is left out, so repeats with other
    // data count as the same access.
    const u64 key = u64{offset} << 16 | u64{width} << 8 | (write ? 1u : 0u);
    UnhandledReports& reports = g_unhandled_reports;
    if (reports.holds(key)) return;
    if (reports.count == kMaxReportedUnhandled) {
        if (!reports.suppressed) {
            reports.suppressed = true;
            korvane::platform::log_line(
                korvane::platform::LogCategory::kGbaIo, korvane::platform::LogLevel::kWarning,
                "further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
                "available\n");
        }
        return;
    }
    reports.keys[reports.count++] = key;
    korvane::platform::log_line(korvane::platform::LogCategory::kGbaIo, korvane::platform::LogLevel::kWarning,
                                "unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", write ? "W" : "R",
                                static_cast<unsigned>(width), 0x04000000u + offset, write ? value : 0u,
                                runtime_current_pc(), static_cast<unsigned long long>(g_runtime_cycles));
}

u64 GbaIo::cosim_hash() const {
    u64 h = 0x14650FB0739D0383ull;
    auto mix = [&h](u8 b) { h = (h ^ b) * 0x100000001B3ull; };
    // Feeds the low byte first by shifting, so the result does not depend on the host's byte
    // order.
    auto mix_le = [&mix](u64 v, int bytes) {
        for (int i = 0; i < bytes; ++i) mix(static_cast<u8>(v >> (8 * i)));
    };
    // Every step builds on the hash so far, so the order and width of the fields are part of the
    // fingerprint; hashes compare only between builds that mix alike. The DMA read latches, the
    // serial countdown and the stolen cycles are not mixed in, so a difference in those alone goes
    // unnoticed.
    for (u8 b : regs) mix(b);
    mix(halted ? 1 : 0);
    for (u16 v : timer_rld) mix_le(v, 2);
    for (u16 v : timer_cnt) mix_le(v, 2);
    for (u16 v : timer_ctl) mix_le(v, 2);
    for (u32 v : timer_acc) mix_le(v, 4);
    for (u32 v : dma_next_source) mix_le(v, 4);
    for (u32 v : dma_next_dest) mix_le(v, 4);
    return h;
}

int GbaIo::cosim_dump(char* buffer, int size) const {
    // A negative size counts as 0, which writes nothing, so the buffer may then be null.
    if (size < 0) size = 0;
    int n = 0;
    // Appends while the text so far fits; counts the full length either way.
    auto append = [&](auto... args) {
        // n can pass size once text is cut off; room then stays 0 and snprintf, given a null
        // buffer, only measures.
        const int room = n < size ? size - n : 0;
        const int written = std::snprintf(room > 0 ? buffer + n : nullptr, static_cast<size_t>(room), args...);
        // A negative result is an encoding error and adds nothing to the length.
        if (written > 0) n += written;
    };
    append("ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", ie(), if_reg(), ime(), dispstat(),
           reg16(io_reg::kWaitcnt), halted ? 1 : 0);
    for (int t = 0; t < 4 && n < size; ++t) {
        append(" t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", t, timer_cnt[t], t, timer_rld[t], t,
               timer_ctl[t], t, timer_acc[t]);
    }
    for (int c = 0; c < 4 && n < size; ++c) {
        append(" d%d_src %08x d%d_dst %08x", c, dma_next_source[c], c, dma_next_dest[c]);
    }
    if (n < size) append("\n");
    return n;
}

}  // namespace gba
