#!/usr/bin/env python3
"""Writes overlay_runtime_arm.h, the header every run-time compiled overlay unit
includes, from the translated-code vocabulary and the overlay table.

An overlay library never links against the program, so every name of the
vocabulary must reach the runtime through the table `g_ovl` points at. The
header is built from three sources:
  - the wait table and the vocabulary's types, constants, inline helpers and
    tail macros, copied as they are;
  - the GbaOverlayCallbacks declaration with its layout checks, copied from
    overlay_callbacks.h;
  - one macro per runtime name: a variable becomes the member it points at,
    dereferenced; a function becomes its member.
Every variable and function the vocabulary declares must map onto a member,
or be one of the few names that only native RAM templates use (overlays are
built with RAM templates off): anything else stops the build, so a name added
to the vocabulary cannot silently be missing from overlays.

The header exports `overlay_header_version`: a hash of the header's own text.
The loader refuses a library whose value differs from the one the program was
built with (written to --version-out), so a library built against another
table layout, or other inline helpers, is never bound.
"""
import argparse
import re
import sys

# Vocabulary names that overlays never use: the native RAM template machinery.
NOT_FOR_OVERLAYS = {
    "g_force_interp",
    "runtime_register_native_ram_templates",
    "runtime_select_native_program",
    "runtime_has_static_entry",
    "runtime_native_ram_instruction_matches",
    "runtime_native_ram_instruction_matches_masked",
    "runtime_native_arm_immediate",
    "runtime_store_into_prefetch",
}


def fail(message):
    sys.stderr.write("overlay_runtime_header: " + message + "\n")
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def between(text, start, end, what):
    a = text.find(start)
    if a < 0:
        fail(f"{what}: marker {start!r} not found")
    a += len(start)
    b = text.find(end, a)
    if b < 0:
        fail(f"{what}: marker {end!r} not found")
    return text[a:b]


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def vocab_declarations(extern_block):
    """(variables, functions) declared between the extern "C" markers."""
    variables, functions = [], []
    code = re.sub(r"^\s*#.*$", "", strip_comments(extern_block), flags=re.M)
    for stmt in code.split(";"):
        stmt = " ".join(stmt.split())
        if not stmt:
            continue
        if stmt.startswith("extern "):
            m = re.search(r"\(\s*\*\s*(\w+)\s*\)", stmt) or re.search(r"(\w+)\s*(\[[^\]]*\])?$", stmt)
            variables.append(m.group(1))
        else:
            m = re.search(r"(\w+)\s*\(", stmt)
            if not m:
                fail(f"cannot read the vocabulary declaration {stmt!r}")
            functions.append(m.group(1))
    return variables, functions


def table_members(table_text):
    """(variable -> member, function members) of GbaOverlayCallbacks."""
    body = between(table_text, "typedef struct GbaOverlayCallbacks {", "} GbaOverlayCallbacks;", "table")
    data, funcs = {}, []
    for line in body.splitlines():
        var = re.search(r"/\*\s*(g_\w+)\s*\*/", line)
        code = strip_comments(line).strip()
        if not code:
            continue
        if var:
            m = re.search(r"\*+\s*(\w+)\s*[);]", code)
            data[var.group(1)] = m.group(1)
            continue
        m = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", code)
        if m:
            funcs.append(m.group(1))
    return data, funcs


def links_members(table_text):
    """variable -> member of GbaOverlayLinks, and its function members."""
    body = between(table_text, "typedef struct GbaOverlayLinks {", "} GbaOverlayLinks;", "links")
    data, funcs = {}, []
    for line in body.splitlines():
        var = re.search(r"/\*\s*(g_\w+)\s*\*/", line)
        code = strip_comments(line).strip()
        if not code:
            continue
        if var:
            m = re.search(r"\*+\s*(\w+)\s*;", code)
            data[var.group(1)] = m.group(1)
            continue
        m = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", code)
        if not m:
            fail(f"cannot read the link {code!r}")
        funcs.append(m.group(1))
    return data, funcs


# tcc calls every function it is given, static inline ones too, so the hot
# helpers of translated code reach C units as macros with the same results.
# Every argument generated code passes them is a plain value (a local, a
# register, a constant, an expression of them), so a second evaluation
# changes nothing.
C_HELPER_MACROS = r"""#ifndef __cplusplus
#define cpsr_n() (g_cpu.cpsr >> 31)
#define cpsr_z() ((g_cpu.cpsr >> 30) & 1u)
#define cpsr_c() ((g_cpu.cpsr >> 29) & 1u)
#define cpsr_v() ((g_cpu.cpsr >> 28) & 1u)
#define runtime_trace_enabled() (g_runtime_trace_enabled)
/* The flags without branches: tcc writes every ?: and && as jumps, while a
   comparison's 0 or 1 is one setcc, and a power of two multiplies as a shift. */
#define cpsr_nz_of(result) \
    (((u32)(result) & CPSR_N_BIT) | (u32)((u32)(result) == 0u) * CPSR_Z_BIT)
#define cpsr_set_nz(result) \
    (g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | cpsr_nz_of(result))
#define cpsr_set_nzc_logic(result, carry) \
    (g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | cpsr_nz_of(result) | \
                  (u32)((carry) != 0) * CPSR_C_BIT)
/* carry_bit is 0 or 1 already. */
#define ovl_set_nzcv_(result, carry_bit, v_word) \
    (g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT)) | cpsr_nz_of(result) | \
                  (u32)(carry_bit) * CPSR_C_BIT | ((u32)(v_word) >> 31) * CPSR_V_BIT)
#define cpsr_set_nzcv(result, carry, v_word) ovl_set_nzcv_(result, (carry) != 0, v_word)
#define cpsr_set_nzcv_add(a, b, result) \
    ovl_set_nzcv_(result, (u32)(result) < (u32)(a), ~((u32)(a) ^ (u32)(b)) & ((u32)(a) ^ (u32)(result)))
#define cpsr_set_nzcv_adc(a, b, carry_in, result) \
    ovl_set_nzcv_(result, (u32)(((u64)(u32)(a) + (u64)(u32)(b) + (u64)((carry_in) != 0)) >> 32), \
                  ~((u32)(a) ^ (u32)(b)) & ((u32)(a) ^ (u32)(result)))
#define cpsr_set_nzcv_sub(a, b, result) \
    ovl_set_nzcv_(result, (u32)(a) >= (u32)(b), ((u32)(a) ^ (u32)(b)) & ((u32)(a) ^ (u32)(result)))
#define cpsr_set_nzcv_sbc(a, b, carry_in, result) \
    ovl_set_nzcv_(result, (u32)(((u64)(u32)(a) + (u64)(u32)~(u32)(b) + (u64)((carry_in) != 0)) >> 32), \
                  ((u32)(a) ^ (u32)(b)) & ((u32)(a) ^ (u32)(result)))
/* The rule of the wait table's header, as translated code names it. */
#define runtime_access_cycles(address, width, sequential) \
    RUNTIME_ACCESS_CYCLES(&g_runtime_waits, address, width, sequential)
#define runtime_mul_wait(operand, is_signed, base) runtime_run_mul_wait(operand, is_signed, base)
/* The refill's second fetch starts a 128K block of the cartridge: a
   non-sequential one. */
#define ovl_refill_again_(t, thumb) \
    ((u32)(((u32)(t) + ((thumb) ? 2u : 4u)) >> 24) - 8u < 6u && (((u32)(t) + ((thumb) ? 2u : 4u)) & 0x1FFFFu) == 0u)
#define runtime_refill_cycles(t, thumb) \
    ((u32)(t) > 0x0FFFFFFFu ? 0u \
     : (thumb) ? (u32)g_runtime_waits.n16[(u32)(t) >> 24] + \
                     (ovl_refill_again_(t, 1) ? g_runtime_waits.n16[(u32)(t) >> 24] \
                                              : g_runtime_waits.s16[(u32)(t) >> 24]) \
               : (u32)g_runtime_waits.n32[(u32)(t) >> 24] + \
                     (ovl_refill_again_(t, 0) ? g_runtime_waits.n32[(u32)(t) >> 24] \
                                              : g_runtime_waits.s32[(u32)(t) >> 24]))
/* In line rather than a call: the slot is asked only for cartridge code with
   prefetch on and a data address below the cartridge (pc is a constant). */
#define runtime_prefetch_adjust(cycles, addr, pc, thumb) \
    ((u32)(pc) - 0x08000000u < 0x06000000u && g_runtime_waits.prefetch_enabled != 0 && (u32)(addr) < 0x08000000u \
         ? (u32)runtime_prefetch_stall_delta((i32)(cycles), pc, thumb) \
         : 0u)
#endif"""


# Straight runs (runtime_arm.h's runtime_straight_run_open and the run_*
# helpers), for C and C++ units: a run is entered only while no frame of its
# instructions would do more than count cycles, keeps the guest registers in
# locals, puts its cycles on the clock in one step and makes its loads and
# stores of work RAM, palette RAM, VRAM and OAM in line with the bus call's
# effects.
STRAIGHT_RUN_MACROS = r"""typedef GbaOverlayRunContext RuntimeRunContext;

/* Below it lie the GPIO port's registers; a read anywhere in 0xC0-0xCB
   disturbs idle loops. */
#define RUNTIME_RUN_ROM_FIRST 0xCCu

#define runtime_straight_run_open() \
    ((g_runtime_attention & (GBA_OVERLAY_ATTENTION_TICK | GBA_OVERLAY_ATTENTION_YIELD)) == 0u && \
     g_runtime_insn_trace == 0 && g_runtime_straight_runs != 0)
#define runtime_straight_run_group_bound(bound) \
    (g_runtime_straight_run_groups != 0 ? (int64_t)(bound) : INT64_MAX)
#define runtime_straight_run_tick(cycles) \
    do { \
        const u32 ovl_run_cycles_ = (cycles); \
        g_runtime_cycles += ovl_run_cycles_; \
        g_pending_cycles += ovl_run_cycles_; \
        g_event_budget -= ovl_run_cycles_; \
    } while (0)
#define runtime_straight_run_settle(run, cycles) \
    do { \
        runtime_straight_run_tick(run); \
        runtime_tick_settle(cycles); \
    } while (0)

/* The runtime fills the context (in one call from every run of a unit,
   where it is entered and where it goes on after a settle: in line, tcc's
   text for it would be some 550 bytes a run and 160 instructions a fill).
   The lean body writes "_sr = runtime_run_context()" as
   runtime_run_context_set(_sr): tcc copies a whole struct through memmove. */
#define runtime_run_context_set(c) runtime_run_context_fill((const GbaOverlayRuntime*)g_ovl, &(c))
static inline RuntimeRunContext runtime_run_context(void) {
    RuntimeRunContext c;
    runtime_run_context_set(c);
    return c;
}

/* The I/O registers a straight run may read or write without leaving it
   (runtime_run_io_load / runtime_run_io_store make the access or refuse
   it): DISPCNT up to BLDY and IE up to IME, BG0CNT up to BLDY and IF. */
#define runtime_run_io_may_load(address) \
    ((((u32)(address) - 0x04000000u) < 0x56u) | (((u32)(address) - 0x04000200u) < 0x0Cu))
#define runtime_run_io_may_store(address) \
    ((((u32)(address) - 0x04000008u) < 0x4Eu) | (((u32)(address) & ~1u) == 0x04000202u))

/* A store into the running work-RAM code leaves the run too: its framed text
   watches the code (the span is empty while no such code runs). */
#define runtime_run_in_ram(address, regions) \
    ((((u32)(address) >> 24) - 0x02u) < (u32)(regions) && \
     (u32)(address) - g_runtime_ram_code_span.first >= g_runtime_ram_code_span.length)
/* The same with the span the run's context holds (the lean body's form). */
#define runtime_run_in_ram_of(address, c) \
    ((((u32)(address) >> 24) - 0x02u) < (u32)(c).store_regions && \
     (u32)(address) - (c).code_first >= (c).code_length)
/* All the words of a block transfer, `bytes` from its lowest address, in
   one work RAM region; a store's none in the running code's bytes. */
#define runtime_run_block_load_in_ram(address, bytes, regions) \
    (((((u32)(address) >> 24) - 0x02u) < (u32)(regions)) & \
     ((((u32)(address) + (u32)(bytes) - 4u) >> 24) == ((u32)(address) >> 24)))
#define runtime_run_block_in_ram(address, bytes, regions) \
    (runtime_run_block_load_in_ram(address, bytes, regions) && \
     ((u32)(address) >= g_runtime_ram_code_span.first \
          ? (u32)(address) - g_runtime_ram_code_span.first >= g_runtime_ram_code_span.length \
          : (u32)(address) + (u32)(bytes) <= g_runtime_ram_code_span.first))
/* A load from the running code's bytes changes nothing: it stays in line. */
#define runtime_run_load_in_ram(address, regions) ((((u32)(address) >> 24) - 0x02u) < (u32)(regions))
/* A load from the cartridge image: the bus call reads the image and does
   nothing else there. */
#define runtime_run_in_rom(address, regions, length) \
    ((((u32)(address) >> 24) - 0x08u < (u32)(regions)) & \
     (((u32)(address) & 0x1FFFFFFu) - RUNTIME_RUN_ROM_FIRST < (u32)(length)))
#define ovl_run_rom_at_(rom, address, align) ((rom) + ((u32)(address) & (0x1FFFFFFu & ~(u32)(align))))
#define runtime_run_rom_load_u8(rom, address) ((u32)*ovl_run_rom_at_(rom, address, 0u))
#define runtime_run_rom_load_u16(rom, address) ((u32)*(const ovl_u16_alias_*)ovl_run_rom_at_(rom, address, 1u))
#define runtime_run_rom_load_u32(rom, address) ((u32)*(const ovl_u32_alias_*)ovl_run_rom_at_(rom, address, 3u))
/* The region (2 or 3, tested before) comes from the address as given, the
   offset from it aligned: both masks are constants. */
#define ovl_run_ram_at_(ram, address, align) \
    (((u32)(address) >> 24) == 0x02u ? (ram).ewram + ((u32)(address) & (0x3FFFFu & ~(u32)(align))) \
                                     : (ram).iwram + ((u32)(address) & (0x7FFFu & ~(u32)(align))))
typedef u16 __attribute__((may_alias)) ovl_u16_alias_;
typedef u32 __attribute__((may_alias)) ovl_u32_alias_;
#define runtime_run_load_u8(ram, address) ((u32)*ovl_run_ram_at_(ram, address, 0u))
#define runtime_run_load_u16(ram, address) ((u32)*(const ovl_u16_alias_*)ovl_run_ram_at_(ram, address, 1u))
#define runtime_run_load_u32(ram, address) ((u32)*(const ovl_u32_alias_*)ovl_run_ram_at_(ram, address, 3u))
/* A store counts its page's write and the disturbance idle loops look for;
   one test of the region picks the memory and the page. The address is the
   instruction's local, read again rather than copied (tcc would store the
   copy). */
#define ovl_run_store_(type, align, ram, address, value) \
    do { \
        if (((u32)(address) >> 24) == 0x02u) { \
            *(type*)((ram).ewram + ((u32)(address) & (0x3FFFFu & ~(u32)(align)))) = (type)(value); \
            ++(ram).ram_writes[((u32)(address) & 0x3FFFFu) >> 8]; \
        } else { \
            *(type*)((ram).iwram + ((u32)(address) & (0x7FFFu & ~(u32)(align)))) = (type)(value); \
            ++(ram).ram_writes[0x400u + (((u32)(address) & 0x7FFFu) >> 8)]; \
        } \
        ++g_idle_disturb_epoch; \
    } while (0)
#define runtime_run_store_u8(ram, address, value) ovl_run_store_(u8, 0u, ram, address, value)
#define runtime_run_store_u16(ram, address, value) ovl_run_store_(ovl_u16_alias_, 1u, ram, address, value)
#define runtime_run_store_u32(ram, address, value) ovl_run_store_(ovl_u32_alias_, 3u, ram, address, value)
/* The words of a block transfer, all in the region of its lowest address
   (tested before): the region's memory, the mask of its offsets and its
   page counters are picked once for all of them, and the run counts the
   block's disturbances of idle loops in one step. */
#define runtime_run_block_memory(ram, lowest) (((u32)(lowest) >> 24) == 0x02u ? (ram).ewram : (ram).iwram)
#define runtime_run_block_mask(lowest) (((u32)(lowest) >> 24) == 0x02u ? 0x3FFFFu : 0x7FFFu)
#define runtime_run_block_pages(ram, lowest) ((ram).ram_writes + (((u32)(lowest) >> 24) == 0x02u ? 0u : 0x400u))
#define runtime_run_block_load_u32(memory, mask, address) \
    ((u32)*(const ovl_u32_alias_*)((memory) + ((u32)(address) & (mask) & ~3u)))
#define runtime_run_block_store_u32(memory, mask, pages, address, value) \
    do { \
        *(ovl_u32_alias_*)((memory) + ((u32)(address) & (mask) & ~3u)) = (u32)(value); \
        ++(pages)[((u32)(address) & (mask)) >> 8]; \
    } while (0)

/* Palette RAM, VRAM and OAM, tested only when work RAM's test fails, folded
   as the bus folds them (gba_memory.h): each 128 KiB window of VRAM holds
   96 KiB, its last 32 KiB repeating the 32 KiB before them; in the bitmap
   modes (DISPCNT's mode 3, 4 or 5) the window's 0x18000-0x1BFFF reads 0 and
   drops stores, and the background engine owns 80 KiB rather than 64 KiB.
   Every access disturbs idle loops, as the bus call does. */
#define runtime_run_in_video(address, regions) \
    (((((u32)(address) >> 24) - 0x05u) < 3u) & ((u32)(regions) != 0u))
#define ovl_run_bitmap_mode_(ram) (((u32)(ram).io[0] & 7u) - 3u < 3u)
#define ovl_run_vram_offset_(at) \
    (((u32)(at) & 0x1FFFFu) - ((u32)(((u32)(at) & 0x1FFFFu) >= 0x18000u) << 15))
#define ovl_run_video_at_(ram, at) \
    (((u32)(at) >> 24) == 0x05u ? (ram).palette + ((u32)(at) & 0x3FFu) \
     : ((u32)(at) >> 24) == 0x06u ? (ram).vram + ovl_run_vram_offset_(at) \
                                  : (ram).oam + ((u32)(at) & 0x3FFu))
#define ovl_run_in_vram_hole_(ram, at) \
    (((u32)(at) >> 24) == 0x06u && ovl_run_bitmap_mode_(ram) && ((u32)(at) & 0x1FFFFu) - 0x18000u < 0x4000u)
/* The loads and stores themselves are made out of line: they are the cold
   paths of the runs and of the framed stores, and a copy in line of each
   would take the hot code's room in the instruction cache. */
static inline u32 ovl_run_video_load_at_(const GbaOverlayWorkRam* ram, u32 at, u32 width) {
    ++g_idle_disturb_epoch;
    if (ovl_run_in_vram_hole_(*ram, at)) return 0u;
    if (width == 4u) return (u32)*(const ovl_u32_alias_*)ovl_run_video_at_(*ram, at);
    if (width == 2u) return (u32)*(const ovl_u16_alias_*)ovl_run_video_at_(*ram, at);
    return (u32)*ovl_run_video_at_(*ram, at);
}
/* `at` aligned to the width (4 or 2). */
static inline void ovl_run_video_store_at_(const GbaOverlayWorkRam* ram, u32 at, u32 value, u32 width) {
    if (!ovl_run_in_vram_hole_(*ram, at)) {
        if (width == 4u) {
            *(ovl_u32_alias_*)ovl_run_video_at_(*ram, at) = value;
        } else {
            *(ovl_u16_alias_*)ovl_run_video_at_(*ram, at) = (u16)value;
        }
    }
    ++g_idle_disturb_epoch;
}
/* A byte store lands in both bytes of its halfword in palette RAM and the
   background engine's VRAM; sprite VRAM and OAM ignore it. */
#define ovl_run_byte_lands_(ram, at) \
    (((u32)(at) >> 24) == 0x05u || \
     (((u32)(at) >> 24) == 0x06u && ovl_run_vram_offset_(at) < (ovl_run_bitmap_mode_(ram) ? 0x14000u : 0x10000u)))
static inline void ovl_run_video_store_u8_(const GbaOverlayWorkRam* ram, u32 at, u32 value) {
    if (ovl_run_byte_lands_(*ram, at) && !ovl_run_in_vram_hole_(*ram, at))
        *(ovl_u16_alias_*)ovl_run_video_at_(*ram, at & ~1u) = (u16)((u32)(u8)value * 0x0101u);
    ++g_idle_disturb_epoch;
}
#define runtime_run_video_load_u8(ram, address) ovl_run_video_load_at_(&(ram), (u32)(address), 1u)
#define runtime_run_video_load_u16(ram, address) ovl_run_video_load_at_(&(ram), (u32)(address) & ~1u, 2u)
#define runtime_run_video_load_u32(ram, address) ovl_run_video_load_at_(&(ram), (u32)(address) & ~3u, 4u)
#define runtime_run_video_store_u8(ram, address, value) ovl_run_video_store_u8_(&(ram), (u32)(address), (u32)(value))
#define runtime_run_video_store_u16(ram, address, value) \
    ovl_run_video_store_at_(&(ram), (u32)(address) & ~1u, (u32)(u16)(value), 2u)
#define runtime_run_video_store_u32(ram, address, value) \
    ovl_run_video_store_at_(&(ram), (u32)(address) & ~3u, (u32)(value), 4u)
#define runtime_run_access(ram, pc_thumb) \
    do { \
        *(ram).access_pc = (u32)(pc_thumb) & ~1u; \
        *(ram).bios_readable = false; \
        *(ram).access_thumb = ((u32)(pc_thumb) & 1u) != 0; \
    } while (0)
#define runtime_run_prefetch_adjust(prefetch, cycles, addr, pc, thumb) \
    ((!(prefetch) || (u32)(pc) < 0x08000000u || (u32)(pc) > 0x0DFFFFFFu || (u32)(addr) >= 0x08000000u) \
         ? 0u \
         : (u32)runtime_prefetch_stall_delta((i32)(cycles), pc, thumb))
/* One internal cycle per significant byte of the operand (its sign folded
   away for the signed rule), at least one, at most four. */
#define ovl_mul_bytes_(x) ((x) < 0x100u ? 1u : (x) < 0x10000u ? 2u : (x) < 0x1000000u ? 3u : 4u)
#define runtime_run_mul_wait(operand, is_signed, base) \
    ((u32)(base) + ((is_signed) ? ovl_mul_bytes_((u32)(operand) ^ (u32)((i32)(u32)(operand) >> 31)) \
                                : ovl_mul_bytes_((u32)(operand))))"""


# The framed stores of overlay code: one into palette RAM, VRAM or OAM is made
# in line while the bus has no write observer, as the runtime's bus call makes
# it (the straight runs' helpers above); any other takes the table's call,
# which also watches the running RAM code (a video store cannot move it).
FRAME_STORES = ("bus_write_u32", "bus_write_u16", "bus_write_u8")
FRAME_STORE_MACROS = r"""#define ovl_frame_video_(at) \
    ((((at) >> 24) - 0x05u) < 3u && g_runtime_work_ram.observer != 0 && *g_runtime_work_ram.observer == 0)
#define ovl_frame_store_(width, address, value, member) \
    do { \
        const u32 ovl_frame_at_ = (u32)(address); \
        if (ovl_frame_video_(ovl_frame_at_)) { \
            ovl_run_video_store_at_(&g_runtime_work_ram, ovl_frame_at_ & ~((u32)(width) - 1u), (u32)(value), width); \
        } else { \
            g_ovl->member(ovl_frame_at_, (value)); \
        } \
    } while (0)
#define bus_write_u32(address, value) ovl_frame_store_(4u, address, value, bus_write_u32)
#define bus_write_u16(address, value) ovl_frame_store_(2u, address, (u16)(value), bus_write_u16)
#define bus_write_u8(address, value) \
    do { \
        const u32 ovl_frame_at_ = (u32)(address); \
        if (ovl_frame_video_(ovl_frame_at_)) { \
            ovl_run_video_store_u8_(&g_runtime_work_ram, ovl_frame_at_, (u32)(value)); \
        } else { \
            g_ovl->bus_write_u8(ovl_frame_at_, (value)); \
        } \
    } while (0)"""


def fnv1a32(text):
    h = 0x811C9DC5
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h or 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vocab", required=True)
    ap.add_argument("--wait-table", required=True)
    ap.add_argument("--callbacks", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--version-out", required=True)
    args = ap.parse_args()

    vocab = read(args.vocab)
    wait_table = read(args.wait_table)
    callbacks = read(args.callbacks)

    wait_body = re.sub(r"^\s*(#pragma once|#include <stdint\.h>)\s*$", "", wait_table, flags=re.M).strip()
    types = between(vocab, "#define KV_VOCAB_EXTERN_C_END\n#endif\n", "\nKV_VOCAB_EXTERN_C_BEGIN\n", "vocabulary")
    extern_block = between(vocab, "\nKV_VOCAB_EXTERN_C_BEGIN\n", "\nKV_VOCAB_EXTERN_C_END\n", "vocabulary")
    helpers = between(vocab, "\nKV_VOCAB_EXTERN_C_END\n", "#if defined(__cplusplus) && !defined(GBA_COSIM)",
                      "vocabulary")
    table = between(callbacks, "/* overlay header: begin */\n", "/* overlay header: end */", "table").strip()

    data, funcs = table_members(table)
    link_data, link_funcs = links_members(table)
    if "should_yield" not in funcs:
        fail("the table has no should_yield member")
    variables, functions = vocab_declarations(extern_block)
    unmapped = [n for n in variables if n not in data and n not in NOT_FOR_OVERLAYS]
    unmapped += [n for n in functions
                 if n not in funcs and n != "runtime_should_yield" and n not in NOT_FOR_OVERLAYS]
    if unmapped:
        fail("vocabulary names with no table member: " + ", ".join(unmapped))

    macros = ["/* Runtime variables: the table points at them. */"]
    for var, member in data.items():
        macros.append(f"#define {var} (*g_ovl->{member})")
    macros.append("")
    macros.append("/* Runtime functions: the table holds them, with their own parameter lists. */")
    macros.append("#define runtime_should_yield() (g_ovl->should_yield() != 0)")
    macros.append("")
    macros.append("/* The links after the table: the runtime hands every library a whole GbaOverlayRuntime. */")
    macros.append("#define GBA_OVERLAY_LINKS (&((const GbaOverlayRuntime*)g_ovl)->links)")
    # Each link as one constant offset from the table (tcc adds the record's
    # offset and the member's apart when it goes through GBA_OVERLAY_LINKS).
    macros.append("#define ovl_link_(member) \\\n"
                  "    (*(__typeof__(((GbaOverlayLinks*)0)->member) const*)((const char*)g_ovl + \\\n"
                  "                                                       offsetof(GbaOverlayRuntime, links.member)))")
    for var, member in link_data.items():
        macros.append(f"#define {var} (*ovl_link_({member}))")
    for member in link_funcs:
        macros.append(f"#define {member} (ovl_link_({member}))")
    macros.append("")
    # The in-line frame of translated instructions, as runtime_arm.h has it:
    # the yield check and the tick leave the line only when the attention
    # word asks for them or the event budget is spent. The yield check of a
    # BIOS instruction makes the whole call, which latches the BIOS fetch.
    macros.append("/* The frame of every instruction, in line. */")
    macros.append("#define runtime_yield_check() \\\n"
                  "    ((g_runtime_attention & GBA_OVERLAY_ATTENTION_YIELD) != 0u && runtime_should_yield())")
    macros.append("#define runtime_yield_check_bios(fetch) runtime_should_yield()")
    # The cycles are the instruction's local: read where they are needed,
    # not copied first (tcc would store the copy), and the budget tested as
    # the subtraction leaves it.
    macros.append("#define runtime_tick_fast(cycles) \\\n"
                  "    do { \\\n"
                  "        if ((g_runtime_attention & GBA_OVERLAY_ATTENTION_TICK) != 0u) { \\\n"
                  "            runtime_tick(cycles); \\\n"
                  "        } else { \\\n"
                  "            g_runtime_cycles += (u32)(cycles); \\\n"
                  "            g_pending_cycles += (u32)(cycles); \\\n"
                  "            if ((g_event_budget -= (u32)(cycles)) <= 0) runtime_tick_settle(cycles); \\\n"
                  "        } \\\n"
                  "    } while (0)")
    for member in funcs:
        if member != "should_yield" and member not in FRAME_STORES:
            macros.append(f"#define {member} (g_ovl->{member})")

    body = "\n".join([
        "#ifdef __cplusplus",
        "#include <cstddef>",
        "#include <cstdint>",
        "#else",
        "#include <stdbool.h>",
        "#include <stddef.h>",
        "#include <stdint.h>",
        "#endif",
        "",
        "typedef uint8_t u8;",
        "typedef uint16_t u16;",
        "typedef uint32_t u32;",
        "typedef uint64_t u64;",
        "typedef int8_t i8;",
        "typedef int16_t i16;",
        "typedef int32_t i32;",
        "typedef int64_t i64;",
        "",
        wait_body,
        "",
        types.strip(),
        "",
        table,
        "",
        "/* The unit defines it; overlay_init stores the runtime's table in it. */",
        "extern const GbaOverlayCallbacks* g_ovl;",
        "",
        "\n".join(macros),
        "",
        helpers.strip(),
        "",
        STRAIGHT_RUN_MACROS,
        "",
        FRAME_STORE_MACROS,
        "",
        C_HELPER_MACROS,
        "",
    ])
    version = fnv1a32(body)

    header = "\n".join([
        "/* overlay_runtime_arm.h: the runtime as a run-time compiled overlay unit sees it.",
        " * Written by the build (tools/overlay_runtime_header.py) from the translated-code",
        " * vocabulary and the overlay table; do not edit. Compiles as C and as C++. */",
        "#ifndef KORVANE_OVERLAY_RUNTIME_ARM_H",
        "#define KORVANE_OVERLAY_RUNTIME_ARM_H",
        "",
        body,
        "/* The version of this header; the loader refuses a library built against another. */",
        "#ifdef __cplusplus",
        "extern \"C\"",
        "#endif",
        "__attribute__((visibility(\"default\"))) uint32_t overlay_header_version(void) "
        f"{{ return 0x{version:08X}u; }}",
        "",
        "#endif /* KORVANE_OVERLAY_RUNTIME_ARM_H */",
        "",
    ])
    version_header = "\n".join([
        "// The version of the overlay header this program was built with; written by the build.",
        "#pragma once",
        "",
        f"#define GBA_OVERLAY_HEADER_VERSION 0x{version:08X}u",
        "",
    ])
    for path, text in ((args.out, header), (args.version_out, version_header)):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
