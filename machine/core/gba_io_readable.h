// What a read of the I/O block returns, register by register: the bits of
// each halfword a read sees (the rest read 0), and which aligned words give
// no register at all to a read, so that the bus answers them with its
// open-bus value. A halfword left out of the table reads 0 where the word
// around it holds a readable halfword; a word with neither half readable
// (unused addresses, write-only registers such as the scroll offsets, DMA
// addresses and the sound FIFOs) reads as open bus, except the words the
// hardware reads as zero (kZeroWords).
//
// Values computed on read (DISPSTAT's status, VCOUNT, the timer counters,
// the sound channels' status, KEYINPUT) are masked here too.
#pragma once

#include <array>

#include "src/platform/types.h"

namespace gba {

struct IoReadable {
    u16 offset;  // even, from 0x04000000
    u16 mask;    // bits a read sees
};

// Every halfword of the block a read sees something of.
inline constexpr IoReadable kIoReadable[] = {
    // Display
    {0x000, 0xFFFF},  // DISPCNT
    {0x002, 0x0001},  // green swap
    {0x004, 0xFF3F},  // DISPSTAT: bits 6-7 unused
    {0x006, 0x00FF},  // VCOUNT
    {0x008, 0xDFFF},  // BG0CNT: bit 13 only on BG2/BG3
    {0x00A, 0xDFFF},  // BG1CNT
    {0x00C, 0xFFFF},  // BG2CNT
    {0x00E, 0xFFFF},  // BG3CNT
    {0x048, 0x3F3F},  // WININ
    {0x04A, 0x3F3F},  // WINOUT
    {0x050, 0x3FFF},  // BLDCNT
    {0x052, 0x1F1F},  // BLDALPHA
    // Sound: lengths and frequencies are write-only
    {0x060, 0x007F},  // SOUND1CNT_L
    {0x062, 0xFFC0},  // SOUND1CNT_H
    {0x064, 0x4000},  // SOUND1CNT_X
    {0x068, 0xFFC0},  // SOUND2CNT_L
    {0x06C, 0x4000},  // SOUND2CNT_H
    {0x070, 0x00E0},  // SOUND3CNT_L
    {0x072, 0xE000},  // SOUND3CNT_H
    {0x074, 0x4000},  // SOUND3CNT_X
    {0x078, 0xFF00},  // SOUND4CNT_L
    {0x07C, 0x40FF},  // SOUND4CNT_H
    {0x080, 0xFF77},  // SOUNDCNT_L
    {0x082, 0x770F},  // SOUNDCNT_H: the FIFO resets read 0
    {0x084, 0x008F},  // SOUNDCNT_X: master enable, channel status
    {0x088, 0xC3FE},  // SOUNDBIAS
    {0x090, 0xFFFF}, {0x092, 0xFFFF}, {0x094, 0xFFFF}, {0x096, 0xFFFF},  // wave RAM
    {0x098, 0xFFFF}, {0x09A, 0xFFFF}, {0x09C, 0xFFFF}, {0x09E, 0xFFFF},
    // DMA: addresses and counts are write-only; channel 3 alone has the
    // cartridge DRQ bit
    {0x0BA, 0xF7E0},  // DMA0CNT_H
    {0x0C6, 0xF7E0},  // DMA1CNT_H
    {0x0D2, 0xF7E0},  // DMA2CNT_H
    {0x0DE, 0xFFE0},  // DMA3CNT_H
    // Timers: the counter, and the control's prescaler, count-up, IRQ and
    // enable bits
    {0x100, 0xFFFF}, {0x102, 0x00C7},
    {0x104, 0xFFFF}, {0x106, 0x00C7},
    {0x108, 0xFFFF}, {0x10A, 0x00C7},
    {0x10C, 0xFFFF}, {0x10E, 0x00C7},
    // Serial port and keypad
    {0x120, 0xFFFF}, {0x122, 0xFFFF}, {0x124, 0xFFFF}, {0x126, 0xFFFF},  // SIODATA32 / SIOMULTI0-3
    {0x128, 0x7FFF},  // SIOCNT
    {0x12A, 0xFFFF},  // SIODATA8 / SIOMLT_SEND
    {0x130, 0x03FF},  // KEYINPUT
    {0x132, 0xC3FF},  // KEYCNT
    {0x134, 0xC1FF},  // RCNT
    {0x140, 0x0047},  // JOYCNT
    {0x150, 0xFFFF}, {0x152, 0xFFFF},  // JOY_RECV
    {0x154, 0xFFFF}, {0x156, 0xFFFF},  // JOY_TRANS
    {0x158, 0x003A},  // JOYSTAT
    // System control
    {0x200, 0x3FFF},  // IE
    {0x202, 0x3FFF},  // IF
    {0x204, 0x5FFF},  // WAITCNT: bit 15 the cartridge type, 0 for a GBA one
    {0x208, 0x0001},  // IME
    {0x300, 0x0001},  // POSTFLG; HALTCNT is write-only
};

// Words with no readable halfword that read zero rather than open bus.
inline constexpr u16 kZeroWords[] = {
    0x04C,  // MOSAIC and the halfword above it
};

namespace io_readable_detail {

struct Tables {
    std::array<u16, 0x200> mask{};        // by halfword
    std::array<bool, 0x100> open_bus{};  // by word
};

constexpr Tables build() {
    Tables t;
    for (const IoReadable& r : kIoReadable) t.mask[r.offset >> 1] = r.mask;
    for (u32 word = 0; word < 0x100; ++word) {
        t.open_bus[word] = t.mask[2 * word] == 0 && t.mask[2 * word + 1] == 0;
    }
    for (u16 zero : kZeroWords) t.open_bus[zero >> 2] = false;
    return t;
}

inline constexpr Tables kTables = build();

}  // namespace io_readable_detail

// The bits a read of the halfword at `offset` (inside the block) sees.
constexpr u16 io_read_mask16(u32 offset) { return io_readable_detail::kTables.mask[(offset >> 1) & 0x1FF]; }

// The aligned word around `offset` reads as open bus: every offset at and
// above the block's end, and the words of the block without a register a
// read sees.
constexpr bool io_reads_open_bus(u32 offset) {
    return offset >= 0x400 || io_readable_detail::kTables.open_bus[offset >> 2];
}

}  // namespace gba
