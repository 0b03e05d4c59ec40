/* Self-checking hardware images: each check compares an observed value
 * with the one the hardware gives and records it. EWRAM layout:
 *   word 0  0x600DF00D when every check ran
 *   word 1  checks that failed
 *   word 2  number (from 1) of the first failed check, 0 for none
 *   word 3  what the first failed check observed
 *   word 4  checks made
 *   word 8 on: every observed value, in order
 * And the memory readers whose open-bus value the image knows: an ARM
 * load in ROM or IWRAM sees the word two instructions ahead, which these
 * readers hold as PROBE_ARM_MARK; a Thumb load in ROM sees the halfword
 * two ahead twice (PROBE_THUMB_MARK), one in IWRAM that halfword and the
 * one before it (the instruction after the load, bx lr = 0x4770). */
#ifndef HW_CHECK_H
#define HW_CHECK_H

#include "runner_rom.h"

#define PROBE_ARM_MARK 0xA5C3E187u
#define PROBE_THUMB_MARK 0x6E2Bu

static u32 g_checks;

static void check(u32 observed, u32 expected) {
    EWRAM32[8 + g_checks] = observed;
    ++g_checks;
    EWRAM32[4] = g_checks;
    if (observed != expected) {
        if (EWRAM32[1] == 0) {
            EWRAM32[2] = g_checks;
            EWRAM32[3] = observed;
        }
        EWRAM32[1] = EWRAM32[1] + 1;
    }
}

static void install_iwram_readers(void);

static void checks_begin(void) {
    install_iwram_readers();
    for (u32 i = 0; i < 8; ++i) EWRAM32[i] = 0;
    g_checks = 0;
}

static void checks_end(void) {
    EWRAM32[0] = 0x600DF00Du;
    for (;;) {
    }
}

/* ARM and Thumb readers in ROM, right after the start-up code (at the same
 * addresses in every image, which the translator's configurations of the
 * images name), and the ARM and Thumb readers that checks_begin copies to
 * IWRAM_READERS. */
u32 rom_arm_ld32(u32 address);
u32 rom_arm_ld16(u32 address);
u32 rom_arm_ld8(u32 address);
u32 rom_thumb_ld32(u32 address);
u32 rom_arm_ldsh(u32 address);
extern const u32 iwram_readers_image[5];
#define IWRAM_READERS 0x03006000u
#define iwram_arm_ld32 ((u32(*)(u32))IWRAM_READERS)
#define iwram_thumb_ld32 ((u32(*)(u32))(IWRAM_READERS + 0xC + 1))

__asm__(
    "  .text\n"
    "  .arm\n"
    "  .align 2\n"
    "  .global rom_arm_ld32\n"
    "rom_arm_ld32: ldr r0, [r0]\n  bx lr\n  .word 0xA5C3E187\n"
    "  .global rom_arm_ld16\n"
    "rom_arm_ld16: ldrh r0, [r0]\n  bx lr\n  .word 0xA5C3E187\n"
    "  .global rom_arm_ld8\n"
    "rom_arm_ld8: ldrb r0, [r0]\n  bx lr\n  .word 0xA5C3E187\n"
    "  .global rom_arm_ldsh\n"
    "rom_arm_ldsh: ldrsh r0, [r0]\n  bx lr\n  .word 0xA5C3E187\n"
    "  .thumb\n"
    "  .align 2\n"
    "  .global rom_thumb_ld32\n"
    "  .thumb_func\n"
    "rom_thumb_ld32: ldr r0, [r0]\n  bx lr\n  .hword 0x6E2B\n  .hword 0\n"
    "  .arm\n"
    "  .align 2\n"
    "  .global iwram_readers_image\n"
    "iwram_readers_image:\n"
    "  ldr r0, [r0]\n  bx lr\n  .word 0xA5C3E187\n"
    "  .thumb\n"
    "  ldr r0, [r0]\n  bx lr\n  .hword 0x6E2B\n  .hword 0\n"
    "  .arm\n");

static void install_iwram_readers(void) {
    for (u32 i = 0; i < 5; ++i) ((volatile u32*)IWRAM_READERS)[i] = iwram_readers_image[i];
}

/* Calls through a pointer the compiler cannot see through: a bx, so that a
 * Thumb reader is entered in Thumb and IWRAM is in reach. */
static u32 (*volatile g_reader)(u32);
static inline u32 via(u32 (*reader)(u32), u32 address) {
    g_reader = reader;
    return g_reader(address);
}

#endif
