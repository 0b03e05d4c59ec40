// rom: TITLE=RUNPOWER CODE=KRPW
// The system control registers as a guest sees them after the boot: DISPCNT
// holds forced blank (the program never writes it, so its picture is white),
// and a halfword or word store covering POSTFLG and HALTCNT halts the CPU
// until the next VBlank interrupt while POSTFLG keeps its 1.
//   EWRAM word 0  DISPCNT at entry        word 1  VBlank interrupts
//   word 2  VCOUNT after the halfword store   word 3  POSTFLG after it
//   word 4  VCOUNT after the word store       word 5  POSTFLG after it
//   word 6  0x600DF00D when done
#include "runner_rom.h"

#define POSTFLG8 (*(volatile u8*)0x04000300)
#define VCOUNT REG16(0x04000006)

static void wait_line_0(void) {
    while (VCOUNT != 0) {
    }
}

int main(void) {
    EWRAM32[0] = DISPCNT;
    runner_enable_vblank_irq();

    wait_line_0();
    REG16(0x04000300) = 0x0000;  // POSTFLG 0 (kept at 1), HALTCNT: halt
    EWRAM32[2] = VCOUNT;
    EWRAM32[3] = POSTFLG8;

    wait_line_0();
    REG32(0x04000300) = 0x00000000u;
    EWRAM32[4] = VCOUNT;
    EWRAM32[5] = POSTFLG8;

    EWRAM32[6] = 0x600DF00Du;
    for (;;) {
        runner_vblank_wait();
    }
}
