// rom: TITLE=ROMDATA CODE=KRRD
// Copies the word after its "KVRD" marker in ROM into EWRAM word 0 once per
// frame, so a run shows the ROM bytes it was handed.
#include "runner_rom.h"

const volatile u32 kRomDataProbe[2] = {0x4452564bu /* "KVRD" */, 0x11111111u};

int main(void) {
    runner_enable_vblank_irq();
    for (;;) {
        runner_vblank_wait();
        EWRAM32[0] = kRomDataProbe[1];
    }
}
