// Native RAM templates for the routines of the RAM templates image
// (tests/roms/ram_templates.s), written by hand the way the translator writes
// templates: every address relative to the live base, every instruction
// guarded against the live code, live immediates read when they execute, wait
// states by the live region. The program that holds them has no static
// table: the image's cartridge code runs through the miss path.
#pragma once

#include "src/runtime/core/runtime_arm.h"

namespace kvtest {

const NativeProgram& ram_template_program();

// The templates, numbered by their records.
void ram_aot_0();  // arm_scale: ARM, 7 instructions, live immediates at +0 (MOV) and +8 (ADD)
void ram_aot_1();  // thumb_mix: Thumb, 8 instructions
void ram_aot_2();  // arm_sum: ARM, 6 instructions
void ram_aot_3();  // arm_sum_tail: the last 4 instructions of arm_sum
void ram_aot_4();  // delay_check: CMP, BEQ past the loop; falls off into the loop
void ram_aot_5();  // delay_loop: SUBS, BNE back to its own entry; falls off into the return
void ram_aot_6();  // delay_return: BX LR alone
void ram_aot_7();  // park: B .
void ram_aot_8();  // call: MOV R5, LR; BL to the leaf
void ram_aot_9();  // call_back: BX R5
void ram_aot_10(); // leaf: ADD (live immediate), STR, BX LR

// Where the image places its copies, and each routine's offset in both areas.
inline constexpr u32 kRamIwram = 0x03000400;
inline constexpr u32 kRamEwram = 0x02010000;
inline constexpr u32 kRamScale = 0x00;
inline constexpr u32 kRamMix = 0x40;
inline constexpr u32 kRamSum = 0x80;
inline constexpr u32 kRamTail = 0xC0;
inline constexpr u32 kRamDelay = 0x100;
inline constexpr u32 kRamPark = 0x140;
inline constexpr u32 kRamCall = 0x180;

// The code of the routines, as the templates hold it.
inline constexpr u32 kScaleWords[] = {0xE3A02001, 0xE0811002, 0xE2811003, 0xE24F3008,
                                      0xE59FC004, 0xE880100A, 0xE12FFF1E};
inline constexpr u32 kScaleLiteral = 0x5EED1234;
inline constexpr u16 kMixHalves[] = {0x00CA, 0x1852, 0x467B, 0x4902, 0x6002, 0x6043, 0x6081, 0x4770};
inline constexpr u32 kMixLiteral = 0xC0DE0000;
inline constexpr u32 kSumWords[] = {0xE0813002, 0xE0233081, 0xE5803000, 0xE3833C01, 0xE5803004, 0xE12FFF1E};
inline constexpr u32 kDelayWords[] = {0xE3500000, 0x0A000001, 0xE2500001, 0x1AFFFFFD, 0xE12FFF1E};
inline constexpr u32 kParkWord = 0xEAFFFFFE;
inline constexpr u32 kCallWords[] = {0xE1A0500E, 0xEB000000, 0xE12FFF15, 0xE2833001, 0xE5803000, 0xE12FFF1E};

}  // namespace kvtest
