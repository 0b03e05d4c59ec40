// rom: TITLE=RUNIOREADS CODE=KRIR
// What reads of the I/O registers return (GBATEK, "GBA I/O Map" and each
// register's chapter: LCD, Sound, DMA, Timers, Keypad, Interrupt Control,
// System Control; "GBA Unpredictable Things", reading unused or write-only
// I/O): each register shows its readable bits only; a write-only or unused
// halfword beside a readable one reads 0; a word with nothing readable reads
// as the open bus, the word the CPU fetched last; a word read of a pair
// returns each half by its own rule. Results as in hw_check.h.
#include "hw_check.h"

struct Masked {
    u16 offset;     // from 0x04000000
    u16 written;
    u16 expected;   // what a halfword read gives after the write
};

// Written in this order; the sound unit first switched on, since it keeps
// its tone registers at 0 while off.
static const struct Masked kMasked[] = {
    {0x008, 0xFFFF, 0xDFFF},  // BG0CNT: bit 13 is BG2/BG3's only
    {0x00A, 0xFFFF, 0xDFFF},  // BG1CNT
    {0x00C, 0xFFFF, 0xFFFF},  // BG2CNT
    {0x00E, 0xFFFF, 0xFFFF},  // BG3CNT
    {0x048, 0xFFFF, 0x3F3F},  // WININ
    {0x04A, 0xFFFF, 0x3F3F},  // WINOUT
    {0x050, 0xFFFF, 0x3FFF},  // BLDCNT
    {0x052, 0xFFFF, 0x1F1F},  // BLDALPHA
    {0x04C, 0xFFFF, 0x0000},  // MOSAIC, write-only beside a zero halfword
    {0x04E, 0xFFFF, 0x0000},
    {0x060, 0xFFFF, 0x007F},  // SOUND1CNT_L
    {0x062, 0xFFFF, 0xFFC0},  // SOUND1CNT_H: length write-only
    {0x064, 0x7FFF, 0x4000},  // SOUND1CNT_X: frequency write-only
    {0x066, 0xFFFF, 0x0000},
    {0x068, 0xFFFF, 0xFFC0},  // SOUND2CNT_L
    {0x06A, 0xFFFF, 0x0000},
    {0x06C, 0x7FFF, 0x4000},  // SOUND2CNT_H
    {0x06E, 0xFFFF, 0x0000},
    {0x070, 0xFFFF, 0x00E0},  // SOUND3CNT_L
    {0x072, 0xFFFF, 0xE000},  // SOUND3CNT_H: length write-only
    {0x074, 0x7FFF, 0x4000},  // SOUND3CNT_X
    {0x076, 0xFFFF, 0x0000},
    {0x078, 0xFFFF, 0xFF00},  // SOUND4CNT_L
    {0x07A, 0xFFFF, 0x0000},
    {0x07C, 0x7FFF, 0x40FF},  // SOUND4CNT_H
    {0x07E, 0xFFFF, 0x0000},
    {0x080, 0xFFFF, 0xFF77},  // SOUNDCNT_L
    {0x082, 0xFFFF, 0x770F},  // SOUNDCNT_H: FIFO resets read 0
    {0x086, 0xFFFF, 0x0000},
    {0x088, 0xFFFF, 0xC3FE},  // SOUNDBIAS
    {0x08A, 0xFFFF, 0x0000},
    {0x0B8, 0xFFFF, 0x0000},  // DMA0CNT_L: write-only beside CNT_H
    {0x0BA, 0x7FFF, 0x77E0},  // DMA0CNT_H: no DRQ bit, not enabled
    {0x0C6, 0x7FFF, 0x77E0},  // DMA1CNT_H
    {0x0D2, 0x7FFF, 0x77E0},  // DMA2CNT_H
    {0x0DE, 0x7FFF, 0x7FE0},  // DMA3CNT_H: cartridge DRQ
    {0x102, 0xFF7F, 0x0047},  // TM0CNT_H: stopped
    {0x106, 0xFF7F, 0x0047},
    {0x10A, 0xFF7F, 0x0047},
    {0x10E, 0xFF7F, 0x0047},
    {0x132, 0x03FF, 0x03FF},  // KEYCNT: no interrupt
    {0x132, 0xFFFF, 0xC3FF},
    {0x132, 0x0000, 0x0000},
    {0x136, 0xFFFF, 0x0000},  // beside RCNT
    {0x142, 0xFFFF, 0x0000},  // beside JOYCNT
    {0x15A, 0xFFFF, 0x0000},  // beside JOYSTAT
    {0x200, 0xFFFF, 0x3FFF},  // IE
    {0x200, 0x0000, 0x0000},
    {0x206, 0xFFFF, 0x0000},  // beside WAITCNT
    {0x20A, 0xFFFF, 0x0000},  // beside IME
    {0x302, 0xFFFF, 0x0000},  // beside POSTFLG and HALTCNT
};

// Words with nothing readable: the open bus, whatever was written there.
static const u32 kOpenBus[] = {
    0x04000010, 0x04000014, 0x04000020, 0x0400002C, 0x04000040, 0x04000044, 0x04000054, 0x04000058,
    0x0400008C, 0x040000A0, 0x040000A4, 0x040000A8, 0x040000B0, 0x040000B4, 0x040000C0, 0x040000E0,
    0x040000FC, 0x04000110, 0x0400012C, 0x04000138, 0x04000144, 0x0400015C, 0x040001FC, 0x0400020C,
    0x04000304, 0x040003FC, 0x04000400, 0x04000404, 0x04001000, 0x0400FFFC,
};

int main(void) {
    checks_begin();
    REG16(0x04000084) = 0x0080;  // sound on
    for (u32 i = 0; i < sizeof kMasked / sizeof kMasked[0]; ++i) {
        const struct Masked* m = &kMasked[i];
        REG16(0x04000000 + m->offset) = m->written;
        check(REG16(0x04000000 + m->offset), m->expected);
    }
    // Word reads of pairs, each half by its own rule.
    check(REG32(0x04000064), 0x00004000u);  // SOUND1CNT_X and a zero half
    check(REG32(0x04000048), 0x3F3F3F3Fu);  // WININ, WINOUT
    check(REG32(0x0400004C), 0u);           // MOSAIC
    check(REG32(0x040000B8), 0x77E00000u);  // DMA0CNT_L, DMA0CNT_H
    check(REG32(0x04000100), 0x00470000u);  // TM0 counter 0, control
    check(REG32(0x04000208), 0u);           // IME, zero half
    // Bytes: each lane of its halfword.
    check(*(volatile u8*)0x04000009, 0xDF);
    check(*(volatile u8*)0x04000065, 0x40);
    check(*(volatile u8*)0x04000066, 0x00);
    // SOUNDCNT_X: master enable, channels off; DISPSTAT bits 6-7, VCOUNT's
    // high byte.
    check(REG16(0x04000084), 0x0080);
    REG16(0x04000004) = 0xFFC0;
    check(REG16(0x04000004) & 0xFFF8, 0xFF00);
    REG16(0x04000004) = 0;
    check(REG16(0x04000006) & 0xFF00, 0);
    // WAITCNT: bit 15 (a GBA cartridge) reads 0.
    const u16 waitcnt = REG16(0x04000204);
    REG16(0x04000204) = 0xFFFF;
    check(REG16(0x04000204), 0x5FFF);
    REG16(0x04000204) = waitcnt;
    // Open bus from ARM code in ROM, every width and lane.
    for (u32 i = 0; i < sizeof kOpenBus / sizeof kOpenBus[0]; ++i) {
        const u32 a = kOpenBus[i];
        check(via(rom_arm_ld32, a), PROBE_ARM_MARK);
        check(via(rom_arm_ld16, a + 2), PROBE_ARM_MARK >> 16);
        check(via(rom_arm_ld8, a + 1), (PROBE_ARM_MARK >> 8) & 0xFF);
    }
    REG16(0x04000084) = 0;
    checks_end();
}
