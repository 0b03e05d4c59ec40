// rom: TITLE=LANGPROMPT CODE=KLNG
// Plays a language prompt as the game keeps it: game_mode at IWRAM 0x5339
// (27 while the prompt shows) and the cursor row at IWRAM 0x3494. Each newly
// pressed Down or Up moves the cursor (rows 0 to 4); a newly pressed A picks
// the row and leaves the prompt (game_mode 2). EWRAM words: 0 frames,
// 2 the row A picked (all ones until then), 3 the frame of that A, 4 the A
// presses seen on the prompt, 5 the Down presses, 6 the Up presses, 7 the
// cursor row.
#include "runner_rom.h"

#define GAME_MODE (*(volatile u8*)0x03005339)
#define LANGUAGE_CURSOR (*(volatile u8*)0x03003494)

int main(void) {
    DISPCNT = 0 | (1 << 8);
    GAME_MODE = 27;
    LANGUAGE_CURSOR = 0;
    EWRAM32[0] = 0;
    EWRAM32[2] = 0xFFFFFFFFu;
    EWRAM32[3] = 0;
    EWRAM32[4] = 0;
    EWRAM32[5] = 0;
    EWRAM32[6] = 0;
    EWRAM32[7] = 0;
    runner_enable_vblank_irq();
    u16 held = 0;
    for (;;) {
        runner_vblank_wait();
        const u32 frame = EWRAM32[0] + 1;
        EWRAM32[0] = frame;
        const u16 pressed = (u16)(~KEYINPUT & 0x3FF);
        const u16 fresh = (u16)(pressed & ~held);
        held = pressed;
        if (GAME_MODE != 27) continue;
        if (fresh & (1 << 7)) {
            EWRAM32[5] = EWRAM32[5] + 1;
            if (LANGUAGE_CURSOR < 4) LANGUAGE_CURSOR = (u8)(LANGUAGE_CURSOR + 1);
        }
        if (fresh & (1 << 6)) {
            EWRAM32[6] = EWRAM32[6] + 1;
            if (LANGUAGE_CURSOR > 0) LANGUAGE_CURSOR = (u8)(LANGUAGE_CURSOR - 1);
        }
        if (fresh & 1) {
            EWRAM32[4] = EWRAM32[4] + 1;
            EWRAM32[2] = LANGUAGE_CURSOR;
            EWRAM32[3] = frame;
            GAME_MODE = 2;
        }
        EWRAM32[7] = LANGUAGE_CURSOR;
        PALETTE[0] = rgb(LANGUAGE_CURSOR * 7, 0, 0);
    }
}
