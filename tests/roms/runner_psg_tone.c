// rom: TITLE=RUNPSG CODE=KRPS
// Plays a square wave on PSG channel 1 and a noise burst on channel 4,
// changing the tone every 16 frames.
#include "runner_rom.h"

#define SOUND1CNT_L REG16(0x04000060)
#define SOUND1CNT_H REG16(0x04000062)
#define SOUND1CNT_X REG16(0x04000064)
#define SOUND4CNT_L REG16(0x04000078)
#define SOUND4CNT_H REG16(0x0400007C)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)

int main(void) {
    SOUNDCNT_X = 0x80;                      // master enable
    SOUNDCNT_L = 0x77 | (0x9 << 8) | (0x9 << 12);  // full volume, channels 1 and 4 both sides
    SOUNDCNT_H = 2;                         // PSG at 100%
    SOUND1CNT_L = 0;
    SOUND1CNT_H = (2 << 6) | (15 << 12);    // 50% duty, volume 15
    SOUND1CNT_X = 1750 | (1u << 15);        // about 1 kHz, restart
    SOUND4CNT_L = (15 << 12) | (1 << 11) | 20;
    SOUND4CNT_H = 0x0034 | (1u << 15);
    DISPCNT = 0 | (1 << 8);
    runner_enable_vblank_irq();
    u32 frame = 0;
    for (;;) {
        runner_vblank_wait();
        ++frame;
        EWRAM32[0] = frame;
        if ((frame & 15) == 0) SOUND1CNT_X = (u16)((1500 + (frame & 0xF0)) | (1u << 15));
        PALETTE[0] = (u16)frame;
    }
}
