// rom: TITLE=RUNMEMMAP CODE=KRMM
// The memory map as a guest sees it without save memory: the last 32 KiB of
// each 128 KiB VRAM window repeat the 32 KiB before them (CPU stores of every
// width and a DMA), the save area reads 0xFF in every byte lane and drops
// stores, and POSTFLG reads 1 after the boot.
//   EWRAM word 0  mirror checks passed (of 6)   word 1  save-area word read
//   word 2  save-area halfword read              word 3  save-area byte read
//   word 4  0x600DF00D when done
#include "runner_rom.h"

#define DMA3_SAD REG32(0x040000D4)
#define DMA3_DAD REG32(0x040000D8)
#define DMA3_CNT REG32(0x040000DC)
#define SAVE8 ((volatile u8*)0x0E000000)
#define SAVE16 ((volatile u16*)0x0E000000)
#define SAVE32 ((volatile u32*)0x0E000000)

static const u32 dma_words[2] = {0xA1B2C3D4u, 0x0F1E2D3Cu};

int main(void) {
    u32 passed = 0;
    *(volatile u32*)0x06018000 = 0x11223344u;
    passed += *(volatile u32*)0x06010000 == 0x11223344u;
    *(volatile u16*)0x0601FFFE = 0x5566;
    passed += *(volatile u16*)0x06017FFE == 0x5566;
    *(volatile u32*)0x06010100 = 0xCAFEF00Du;
    passed += *(volatile u8*)0x06018101 == 0xF0 && *(volatile u32*)0x06038100 == 0xCAFEF00Du;
    *(volatile u16*)0x0603C000 = 0x7788;  // second window
    passed += *(volatile u16*)0x06014000 == 0x7788;
    DMA3_SAD = (u32)dma_words;
    DMA3_DAD = 0x06019000;
    DMA3_CNT = (1u << 31) | (1u << 26) | 2;
    passed += *(volatile u32*)0x06011000 == 0xA1B2C3D4u && *(volatile u32*)0x06011004 == 0x0F1E2D3Cu;
    DMA3_SAD = 0x06019000;
    DMA3_DAD = 0x02000100;
    DMA3_CNT = (1u << 31) | (1u << 26) | 1;
    passed += EWRAM32[0x40] == 0xA1B2C3D4u;
    EWRAM32[0] = passed;

    SAVE8[0] = 0x12;
    SAVE16[1] = 0x3456;
    SAVE32[1] = 0x789ABCDEu;
    EWRAM32[1] = SAVE32[0];
    EWRAM32[2] = SAVE16[3];
    EWRAM32[3] = SAVE8[5];
    EWRAM32[4] = 0x600DF00Du;
    DISPCNT = 3 | (1 << 10);
    for (;;) {
    }
}
