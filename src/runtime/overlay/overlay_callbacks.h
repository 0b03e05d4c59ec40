/* The table through which a run-time compiled overlay library reaches the
 * runtime.
 *
 * An overlay library never links against the program: the overlay service
 * fills one GbaOverlayCallbacks when it starts and hands its address to every
 * library it loads (overlay_init). This header is the one declaration of the
 * table. The runtime includes it; the build copies the part between the two
 * marker lines into the overlay header overlay_runtime_arm.h, which maps every
 * name of the translated-code vocabulary onto the table's members. A data
 * member's comment names the runtime variable it points at; a function member
 * bears the name of the runtime function and has its exact parameter list.
 *
 * The slot order is fixed: the contract version, then 52 pointers. Compiles
 * as C and as C++. */
#ifndef KORVANE_OVERLAY_CALLBACKS_H
#define KORVANE_OVERLAY_CALLBACKS_H

#include "src/runtime/core/runtime_arm_vocab.h"

/* overlay header: begin */
/* The overlay contract version: the table's first member, every library's
   overlay_abi, and part of the overlay cache folder's name. */
#define GBA_OVERLAY_ABI_VERSION 7u

typedef struct GbaOverlayCallbacks {
    u32 abi; /* GBA_OVERLAY_ABI_VERSION */
    ArmCpuState* cpu;                  /* g_cpu */
    int* insn_trace;                   /* g_runtime_insn_trace */
    u64* cycles;                       /* g_runtime_cycles */
    u32* break_pc;                     /* g_runtime_break_pc */
    u32 (*bus_read_u32)(u32 address);
    u32 (*bus_read_u16)(u32 address);
    u32 (*bus_read_u8)(u32 address);
    void (*bus_write_u32)(u32 address, u32 value);
    void (*bus_write_u16)(u32 address, u16 value);
    void (*bus_write_u8)(u32 address, u8 value);
    int (*arm_cond_passes)(u32 cond);
    u32 (*arm_shift_lsl)(u32 value, u32 amount, int set_carry);
    u32 (*arm_shift_lsr)(u32 value, u32 amount, int set_carry);
    u32 (*arm_shift_asr)(u32 value, u32 amount, int set_carry);
    u32 (*arm_shift_ror)(u32 value, u32 amount, int set_carry);
    void (*arm_set_nz)(u32 result);
    void (*arm_set_nzc_logic)(u32 result, int carry);
    void (*arm_set_nzcv_add)(u32 a, u32 b, u32 result);
    void (*arm_set_nzcv_adc)(u32 a, u32 b, u32 carry_in, u32 result);
    void (*arm_set_nzcv_sub)(u32 a, u32 b, u32 result);
    void (*arm_set_nzcv_sbc)(u32 a, u32 b, u32 carry_in, u32 result);
    void (*runtime_dispatch)(u32 target);
    void (*runtime_dispatch_with_exchange)(u32 target);
    void (*runtime_call_push_return)(u32 return_pc);
    int (*runtime_call_should_return)(u32 target);
    void (*runtime_call_cancel_return)(u32 return_pc);
    void (*runtime_tick)(u32 cycles);
    int (*should_yield)(void);         /* runtime_should_yield, as exactly 0 or 1 */
    u32 (*runtime_mem_cycles)(u32 address, u32 width, u32 sequential);
    u32 (*runtime_mul_cycles)(u32 operand, u32 is_signed, u32 base);
    void (*runtime_swi)(u32 comment);
    void (*runtime_irq)(u32 ret);
    u32 (*runtime_mrs_cpsr)(void);
    u32 (*runtime_mrs_spsr)(void);
    void (*runtime_msr_cpsr)(u32 value, u32 fields);
    void (*runtime_msr_spsr)(u32 value, u32 fields);
    u32 (*runtime_read_user_reg)(u32 n);
    void (*runtime_write_user_reg)(u32 n, u32 value);
    void (*runtime_exception_return)(u32 pc);
    void (*runtime_restore_cpsr_from_spsr)(void);
    void (*runtime_insn_fp)(void);
    void (*runtime_trace_event)(u32 kind, u32 pc, u32 addr, u32 value, u32 aux);
    void (*runtime_unimplemented_op)(const char* op, u32 pc);
    void (**fn_entry_hook)(u32 entry_pc); /* g_runtime_fn_entry_hook */
    void (*runtime_idle_backedge)(u32 site);
    int (*gba_mod_function_entry)(u32 pc, u32 thumb, ArmCpuState* cpu);
    int* trace_enabled;                /* g_runtime_trace_enabled */
    RuntimeWaitTable* waits;           /* g_runtime_waits */
    u32 (*runtime_exception_return_refill)(u32 pc);
    i32 (*runtime_prefetch_stall_delta)(i32 cycles, u32 pc, u32 thumb);
    u32* resume_pc;                    /* g_runtime_resume_pc */
    u32* native_ram_base;              /* g_runtime_native_ram_base */
} GbaOverlayCallbacks;

#ifdef __cplusplus
#define GBA_OVERLAY_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define GBA_OVERLAY_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif
/* The version first, then one pointer per slot: 424 bytes on x86-64. */
#define GBA_OVERLAY_SLOT(member, n) \
    GBA_OVERLAY_STATIC_ASSERT(offsetof(GbaOverlayCallbacks, member) == (n) * sizeof(void*), \
                              "GbaOverlayCallbacks slot " #n " is not " #member)
GBA_OVERLAY_STATIC_ASSERT(sizeof(GbaOverlayCallbacks) == 53 * sizeof(void*),
                          "GbaOverlayCallbacks must be the version and 52 pointers");
GBA_OVERLAY_STATIC_ASSERT(sizeof(void*) != 8 || sizeof(GbaOverlayCallbacks) == 424,
                          "GbaOverlayCallbacks is 424 bytes on a 64-bit host");
GBA_OVERLAY_STATIC_ASSERT(offsetof(GbaOverlayCallbacks, abi) == 0, "slot 0 is abi");
GBA_OVERLAY_SLOT(cpu, 1);
GBA_OVERLAY_SLOT(insn_trace, 2);
GBA_OVERLAY_SLOT(cycles, 3);
GBA_OVERLAY_SLOT(break_pc, 4);
GBA_OVERLAY_SLOT(bus_read_u32, 5);
GBA_OVERLAY_SLOT(bus_read_u16, 6);
GBA_OVERLAY_SLOT(bus_read_u8, 7);
GBA_OVERLAY_SLOT(bus_write_u32, 8);
GBA_OVERLAY_SLOT(bus_write_u16, 9);
GBA_OVERLAY_SLOT(bus_write_u8, 10);
GBA_OVERLAY_SLOT(arm_cond_passes, 11);
GBA_OVERLAY_SLOT(arm_shift_lsl, 12);
GBA_OVERLAY_SLOT(arm_shift_lsr, 13);
GBA_OVERLAY_SLOT(arm_shift_asr, 14);
GBA_OVERLAY_SLOT(arm_shift_ror, 15);
GBA_OVERLAY_SLOT(arm_set_nz, 16);
GBA_OVERLAY_SLOT(arm_set_nzc_logic, 17);
GBA_OVERLAY_SLOT(arm_set_nzcv_add, 18);
GBA_OVERLAY_SLOT(arm_set_nzcv_adc, 19);
GBA_OVERLAY_SLOT(arm_set_nzcv_sub, 20);
GBA_OVERLAY_SLOT(arm_set_nzcv_sbc, 21);
GBA_OVERLAY_SLOT(runtime_dispatch, 22);
GBA_OVERLAY_SLOT(runtime_dispatch_with_exchange, 23);
GBA_OVERLAY_SLOT(runtime_call_push_return, 24);
GBA_OVERLAY_SLOT(runtime_call_should_return, 25);
GBA_OVERLAY_SLOT(runtime_call_cancel_return, 26);
GBA_OVERLAY_SLOT(runtime_tick, 27);
GBA_OVERLAY_SLOT(should_yield, 28);
GBA_OVERLAY_SLOT(runtime_mem_cycles, 29);
GBA_OVERLAY_SLOT(runtime_mul_cycles, 30);
GBA_OVERLAY_SLOT(runtime_swi, 31);
GBA_OVERLAY_SLOT(runtime_irq, 32);
GBA_OVERLAY_SLOT(runtime_mrs_cpsr, 33);
GBA_OVERLAY_SLOT(runtime_mrs_spsr, 34);
GBA_OVERLAY_SLOT(runtime_msr_cpsr, 35);
GBA_OVERLAY_SLOT(runtime_msr_spsr, 36);
GBA_OVERLAY_SLOT(runtime_read_user_reg, 37);
GBA_OVERLAY_SLOT(runtime_write_user_reg, 38);
GBA_OVERLAY_SLOT(runtime_exception_return, 39);
GBA_OVERLAY_SLOT(runtime_restore_cpsr_from_spsr, 40);
GBA_OVERLAY_SLOT(runtime_insn_fp, 41);
GBA_OVERLAY_SLOT(runtime_trace_event, 42);
GBA_OVERLAY_SLOT(runtime_unimplemented_op, 43);
GBA_OVERLAY_SLOT(fn_entry_hook, 44);
GBA_OVERLAY_SLOT(runtime_idle_backedge, 45);
GBA_OVERLAY_SLOT(gba_mod_function_entry, 46);
GBA_OVERLAY_SLOT(trace_enabled, 47);
GBA_OVERLAY_SLOT(waits, 48);
GBA_OVERLAY_SLOT(runtime_exception_return_refill, 49);
GBA_OVERLAY_SLOT(runtime_prefetch_stall_delta, 50);
GBA_OVERLAY_SLOT(resume_pc, 51);
GBA_OVERLAY_SLOT(native_ram_base, 52);

/* The work RAM and video memory record of the bound bus (RuntimeWorkRam of
   the runtime), as C sees it: the loads and stores of straight runs go
   through it in line. */
typedef struct GbaOverlayWorkRam {
    u8* ewram;
    u8* iwram;
    u64* ram_writes;          /* write counters by RAM page */
    void* const* observer;    /* the bus's write observer */
    u32* access_pc;           /* the bus's access context */
    bool* bios_readable;
    bool* access_thumb;
    u8* palette;              /* palette RAM, VRAM and OAM */
    u8* vram;
    u8* oam;
    const u8* io;             /* the I/O registers, DISPCNT first */
    const u8* const* rom;     /* the cartridge image, its size, a paging mapper, */
    const u64* rom_size;      /* the EEPROM in region 0xD and the cartridge */
    const bool* rom_paged;    /* read overrides: what a load in line from the */
    const bool* eeprom;       /* image depends on */
    const void* const* rom_read16;
    const void* const* rom_read32;
} GbaOverlayWorkRam;

/* What the runtime places right after the table it hands to libraries: the
   variables and functions of the in-line frame of translated instructions
   (the attention word, the clock, the event budget, straight runs). A
   library reaches them as the table's record, GbaOverlayRuntime; anything
   that binds a library hands it a whole record. */
/* The running work-RAM code's bytes (RuntimeRamCodeSpan). */
typedef struct GbaOverlayRamSpan {
    u32 first;
    u32 length;
} GbaOverlayRamSpan;

/* What a straight run reads once when it begins and again after each
   settle (RuntimeRunContext in runtime_arm.h for the static build): filled by
   the runtime (runtime_run_context_fill) from the record it is given. */
typedef struct GbaOverlayRunContext {
    u8 store_regions; /* 2 while a store can be made in line, else 0 */
    u8 load_regions;  /* the same for a load */
    bool prefetch;    /* GamePak prefetch on */
    bool trace;       /* the trace ring records */
    u32 code_first;   /* the running work-RAM code's bytes (g_runtime_ram_code_span): */
    u32 code_length;  /* only entering other code changes them, which no run does */
    u32 rom_regions;  /* a cartridge load in line: its region below 0x08 + rom_regions, */
    u32 rom_length;   /* its offset from RUNTIME_RUN_ROM_FIRST below rom_length */
    const u8* rom;
} GbaOverlayRunContext;

struct GbaOverlayRuntime;

typedef struct GbaOverlayLinks {
    u32* attention;                    /* g_runtime_attention */
    u64* pending_cycles;               /* g_pending_cycles */
    i64* event_budget;                 /* g_event_budget */
    int* straight_runs;                /* g_runtime_straight_runs */
    int* straight_run_groups;          /* g_runtime_straight_run_groups */
    void** bus_read_override;          /* g_runtime_bus_read_override */
    u64* idle_disturb_epoch;           /* g_idle_disturb_epoch */
    GbaOverlayWorkRam* work_ram;       /* g_runtime_work_ram */
    GbaOverlayRamSpan* ram_code_span; /* g_runtime_ram_code_span */
    void (*runtime_tick_settle)(u32 cycles);
    int (*runtime_run_io_load)(u32 address, u32 width, u32 pc_thumb, u32 run, u32* value);
    int (*runtime_run_io_store)(u32 address, u32 width, u32 value, u32 run);
    void (*runtime_run_context_fill)(const struct GbaOverlayRuntime* record, GbaOverlayRunContext* context);
} GbaOverlayLinks;

typedef struct GbaOverlayRuntime {
    GbaOverlayCallbacks table;
    GbaOverlayLinks links;
} GbaOverlayRuntime;

GBA_OVERLAY_STATIC_ASSERT(offsetof(GbaOverlayRuntime, links) == 53 * sizeof(void*),
                          "the links follow the table's last slot");
GBA_OVERLAY_STATIC_ASSERT(sizeof(GbaOverlayLinks) == 13 * sizeof(void*), "GbaOverlayLinks is 13 pointers");
GBA_OVERLAY_STATIC_ASSERT(offsetof(GbaOverlayLinks, work_ram) == 7 * sizeof(void*) &&
                              offsetof(GbaOverlayLinks, ram_code_span) == 8 * sizeof(void*) &&
                              offsetof(GbaOverlayLinks, runtime_tick_settle) == 9 * sizeof(void*) &&
                              offsetof(GbaOverlayLinks, runtime_run_io_load) == 10 * sizeof(void*) &&
                              offsetof(GbaOverlayLinks, runtime_run_io_store) == 11 * sizeof(void*) &&
                              offsetof(GbaOverlayLinks, runtime_run_context_fill) == 12 * sizeof(void*),
                          "GbaOverlayLinks members in their order");
GBA_OVERLAY_STATIC_ASSERT(sizeof(GbaOverlayWorkRam) == 17 * sizeof(void*), "GbaOverlayWorkRam is 17 pointers");
GBA_OVERLAY_STATIC_ASSERT(offsetof(GbaOverlayRunContext, code_first) == 4 && offsetof(GbaOverlayRunContext, rom) == 24 &&
                              sizeof(GbaOverlayRunContext) == 32,
                          "GbaOverlayRunContext in its layout");

/* The attention word's bits that take the yield check and the tick off their
   common paths (kRuntimeAttentionYield and kRuntimeAttentionTick), and for
   overlay code also the bit of work-RAM code suspected of a rewrite
   (kRuntimeAttentionRamCode). */
#define GBA_OVERLAY_ATTENTION_TICK 0x0000007Fu
#define GBA_OVERLAY_ATTENTION_YIELD 0x00007F01u
/* overlay header: end */

#endif /* KORVANE_OVERLAY_CALLBACKS_H */
