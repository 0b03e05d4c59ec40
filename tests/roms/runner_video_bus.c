// rom: TITLE=RUNVIDBUS CODE=KRVB
// Video memory's 16-bit bus as a guest sees it. A byte store to palette RAM
// or to the background engine's VRAM (64 KiB in mode 0, 80 KiB in mode 3)
// lands in both halves of its halfword; one to sprite VRAM or OAM is ignored.
// In the bitmap modes 0x06018000-0x0601BFFF of each 128 KiB window reads 0
// and drops writes, while 0x0601C000-0x0601FFFF still repeats 0x06014000.
// Halfword and word stores reach each memory through its mirrors.
//   EWRAM word 0  checks passed, one bit each (0x7FFFF all)
//   word 1  0x600DF00D when done
#include "runner_rom.h"

#define PAL8 ((volatile u8*)0x05000000)
#define VRAM8 ((volatile u8*)0x06000000)
#define OAM8 ((volatile u8*)0x07000000)
#define AT16(a) (*(volatile u16*)(a))
#define AT32(a) (*(volatile u32*)(a))

int main(void) {
    u32 passed = 0;
    u32 bit = 1;
#define CHECK(cond)               \
    do {                          \
        if (cond) passed |= bit;  \
        bit <<= 1;                \
    } while (0)

    DISPCNT = 0;
    PAL8[0x11] = 0xAB;
    CHECK(PALETTE[8] == 0xABAB);
    PAL8[0x3FE] = 0x1C;
    CHECK(PALETTE[0x1FF] == 0x1C1C);
    VRAM8[1] = 0x5A;
    CHECK(VRAM16[0] == 0x5A5A);
    VRAM8[0xFFFF] = 0x66;  // the last background byte of mode 0
    CHECK(AT16(0x0600FFFE) == 0x6666);
    AT16(0x06010000) = 0x1234;  // sprite VRAM in mode 0
    VRAM8[0x10000] = 0xFF;
    VRAM8[0x18001] = 0xFF;  // its mirror
    CHECK(AT16(0x06010000) == 0x1234);
    OAM16[0] = 0x4321;
    OAM8[0] = 0xFF;
    OAM8[0x401] = 0xFF;  // OAM's mirror
    CHECK(OAM16[0] == 0x4321);
    AT32(0x06010100) = 0xCAFEF00Du;
    CHECK(AT32(0x06018100) == 0xCAFEF00Du);  // mode 0: the mirror stands
    AT16(0x05000402) = 0x1357;  // palette RAM's mirrors
    AT32(0x05FFFC08) = 0x24681357u;
    CHECK(PALETTE[1] == 0x1357 && AT32(0x05000008) == 0x24681357u);
    AT32(0x07000404) = 0x0BADBEEFu;  // OAM's mirror
    CHECK(AT32(0x07000004) == 0x0BADBEEFu);
    AT32(0x06018200) = 0x5EED1234u;  // mode 0: a store through the mirror of sprite VRAM
    CHECK(AT32(0x06010200) == 0x5EED1234u);
    AT16(0x06020300) = 0x4455;  // the next 128 KiB window
    AT32(0x06FE0304) = 0x66778899u;  // the last one
    CHECK(AT16(0x06000300) == 0x4455 && AT32(0x06000304) == 0x66778899u);

    DISPCNT = 3;
    VRAM8[0x12001] = 0x3C;  // background memory in mode 3
    CHECK(AT16(0x06012000) == 0x3C3C);
    AT16(0x06014000) = 0x7788;  // sprite VRAM in mode 3
    VRAM8[0x14000] = 0x00;
    CHECK(AT16(0x06014000) == 0x7788);
    CHECK(AT32(0x06018100) == 0 && AT16(0x0601BFFE) == 0 && VRAM8[0x18101] == 0);  // the hole
    AT32(0x06018100) = 0x11111111u;
    AT16(0x0601A000) = 0x2222;
    VRAM8[0x18102] = 0x33;
    CHECK(AT32(0x06010100) == 0xCAFEF00Du && AT16(0x0601A000) == 0 && AT16(0x06012000) == 0x3C3C);
    CHECK(AT16(0x0601C000) == 0x7788);                  // past the hole the mirror stands
    CHECK(AT32(0x06038100) == 0 && AT16(0x0603C000) == 0x7788);  // the next window
    DISPCNT = 4;
    CHECK(AT32(0x06018100) == 0);
    DISPCNT = 1;
    CHECK(AT32(0x06018100) == 0xCAFEF00Du);  // back in a tile mode

    EWRAM32[0] = passed;
    EWRAM32[1] = 0x600DF00Du;
    DISPCNT = 3 | (1 << 10);
    for (;;) {
    }
}
