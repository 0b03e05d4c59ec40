/* Shared by the C routines of the stand-in BIOS: fixed-width types, guest
   memory access and the generated tables. No library is linked: the code
   below uses no division, no 64-bit arithmetic in Thumb code and no
   writable data. */
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed short s16;
typedef signed int s32;
typedef unsigned long long u64;
typedef signed long long s64;

/* A routine's view of the caller's r0-r3, saved by its wrapper. */
typedef u32 Regs[4];

static inline u32 rd8(u32 a) { return *(volatile u8*)a; }
static inline u32 rd16(u32 a) { return *(volatile u16*)a; }
static inline u32 rd32(u32 a) { return *(volatile u32*)a; }
static inline void wr8(u32 a, u32 v) { *(volatile u8*)a = (u8)v; }
static inline void wr16(u32 a, u32 v) { *(volatile u16*)a = (u16)v; }
static inline void wr32(u32 a, u32 v) { *(volatile u32*)a = v; }

/* sin(2 pi k / 256) in 1.16 fixed point. */
extern const s32 kSineQ16[256];
/* 2^(-s/12) for s = 0..11, and 2^(-k/3072) for k = 0..255, in 1.31. */
extern const u32 kSemitoneQ31[12];
extern const u32 kFineQ31[256];
