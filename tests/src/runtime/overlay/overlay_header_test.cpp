// The overlay header maps every name of the translated-code vocabulary onto
// its own member of the table: a unit built against it calls them all on a
// table of recording fakes, as C (tcc) and as C++ (the GCC-compatible driver).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/core/gba_bus.h"
#include "src/platform/dynlib.h"
#include "src/runtime/overlay/overlay_callbacks.h"
#include "src/runtime/overlay/overlay_library.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HealBackend;

// Shared by the fakes of this file and left over from test to test, so a test clears it just
// before it calls the unit.
std::vector<int> g_calls;  // slots of the table, in the order the unit called them

// The slot number is a template argument, so two slots of the same signature still get two
// functions, and a table entry bound to the wrong name shows up as a wrong number. The result is
// zero, or nothing where R is void, so a faked call adds nothing to the sums the unit keeps.
template <int Slot, typename R, typename... A>
R fake(A...) {
    g_calls.push_back(Slot);
    return R{};
}

// The hook's slot holds the address of a variable with the function pointer in it, not the
// function itself, so the unit must go through two pointers before this number is recorded.
template <int Slot>
void fake_hook(u32) {
    g_calls.push_back(Slot);
}

// The order of the statements here is the order the test expects in g_calls, so a new name goes in
// both places. Results are added to x, which ends in R[5] and there proves that the variables were
// read. The four tail forms come last and depend on R[0], since a tail leaves the function; with
// R[0] at 0 the body runs straight through.
const char* kEveryNameBody =
    "    u32 x = 0;\n"
    "    x += bus_read_u32(0); x += bus_read_u16(0); x += bus_read_u8(0);\n"
    "    bus_write_u32(0, 0); bus_write_u16(0, 0); bus_write_u8(0, 0);\n"
    "    x += (u32)arm_cond_passes(0);\n"
    "    x += arm_shift_lsl(0, 0, 0) + arm_shift_lsr(0, 0, 0) + arm_shift_asr(0, 0, 0) + arm_shift_ror(0, 0, 0);\n"
    "    arm_set_nz(0); arm_set_nzc_logic(0, 0);\n"
    "    arm_set_nzcv_add(0, 0, 0); arm_set_nzcv_adc(0, 0, 0, 0); arm_set_nzcv_sub(0, 0, 0); arm_set_nzcv_sbc(0, 0, 0, 0);\n"
    "    runtime_call_push_return(0); x += (u32)runtime_call_should_return(0); runtime_call_cancel_return(0);\n"
    "    runtime_tick(0); x += runtime_should_yield() ? 1u : 0u;\n"
    "    x += runtime_mem_cycles(0, 4, 0) + runtime_mul_cycles(0, 0, 0);\n"
    "    runtime_irq(0); x += runtime_mrs_cpsr() + runtime_mrs_spsr(); runtime_msr_cpsr(0, 0); runtime_msr_spsr(0, 0);\n"
    "    x += runtime_read_user_reg(0); runtime_write_user_reg(0, 0);\n"
    "    runtime_exception_return(0); runtime_restore_cpsr_from_spsr();\n"
    "    runtime_insn_fp(); runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0, 0, 0, RUNTIME_TRACE_BRANCH);\n"
    "    runtime_unimplemented_op(\"none\", 0);\n"
    "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000400u);\n"
    "    runtime_idle_backedge(0); x += (u32)gba_mod_function_entry(0, 0, &g_cpu);\n"
    "    x += runtime_exception_return_refill(0) + (u32)runtime_prefetch_stall_delta(0, 0, 0);\n"
    "    x += runtime_prefetch_adjust(1, 0, 0x08000000u, 1);\n"
    "    x += runtime_refill_cycles(0x08000000u, 1) + runtime_thumb_alu_immediate(0, 3);\n"
    "    x += (u32)runtime_trace_enabled() + (u32)g_runtime_insn_trace + (u32)g_runtime_cycles;\n"
    "    x += g_runtime_break_pc + g_runtime_resume_pc + g_runtime_native_ram_base + g_runtime_waits.n16[8];\n"
    "    g_cpu.R[5] = x + cpsr_c() + cpsr_n() + arm_bank_index(ARM_MODE_IRQ);\n"
    "    if (g_cpu.R[0] == 1) KORVANE_TAIL_SWI(5);\n"
    "    if (g_cpu.R[0] == 2) KORVANE_TAIL_DISPATCH(0x08000010u);\n"
    "    if (g_cpu.R[0] == 3) KORVANE_TAIL_DISPATCH_WITH_EXCHANGE(0x08000011u);\n"
    "    if (g_cpu.R[0] == 4) KORVANE_TAIL_CALL(runtime_insn_fp);\n";

// Holds no state of its own; the parameter is the back end that compiles the unit, so a test body
// runs once as C and once as C++.
class OverlayHeader : public ::testing::TestWithParam<HealBackend> {};

TEST_P(OverlayHeader, EveryNameReachesItsOwnSlot) {
    ArmCpuState cpu{};
    // The variables behind the data slots hold different single bits, from 0x10 for the cycles to
    // 0x40000 for trace_enabled, so the sum in R[5] tells which one was missed or read through
    // another's slot.
    int insn_trace = 0x20000;
    u64 cycles = 0x10;
    u32 break_pc = 0x100;
    u32 resume_pc = 0x1000;
    u32 native_ram_base = 0x10000;
    int trace_enabled = 0x40000;
    RuntimeWaitTable waits{};
    // Entry 8 is read twice by the unit: by name, adding 3, and in the refill of cartridge code,
    // where it joins s16[8] as 3 + 4 = 7.
    waits.n16[8] = 3;
    waits.s16[8] = 4;
    // With prefetch off, runtime_prefetch_adjust would not ask its slot, and the second 50 at the
    // end of the expected calls would be missing.
    waits.prefetch_enabled = 1;
    void (*hook)(u32) = fake_hook<44>;

    // Value-initialised, so what is not filled below stays zero; this test fills the table and
    // leaves the links alone.
    GbaOverlayRuntime record{};
    GbaOverlayCallbacks& t = record.table;
    // The fakes below are numbered in the order of these assignments, counting from 0 here.
    // Numbers such as 1 to 4, 47 and 48 belong to data pointers, which make no call and so do not
    // appear in g_calls.
    t.abi = GBA_OVERLAY_ABI_VERSION;
    t.cpu = &cpu;
    t.insn_trace = &insn_trace;
    t.cycles = &cycles;
    t.break_pc = &break_pc;
    t.bus_read_u32 = fake<5, u32, u32>;
    t.bus_read_u16 = fake<6, u32, u32>;
    t.bus_read_u8 = fake<7, u32, u32>;
    t.bus_write_u32 = fake<8, void, u32, u32>;
    t.bus_write_u16 = fake<9, void, u32, u16>;
    t.bus_write_u8 = fake<10, void, u32, u8>;
    t.arm_cond_passes = fake<11, int, u32>;
    t.arm_shift_lsl = fake<12, u32, u32, u32, int>;
    t.arm_shift_lsr = fake<13, u32, u32, u32, int>;
    t.arm_shift_asr = fake<14, u32, u32, u32, int>;
    t.arm_shift_ror = fake<15, u32, u32, u32, int>;
    t.arm_set_nz = fake<16, void, u32>;
    t.arm_set_nzc_logic = fake<17, void, u32, int>;
    t.arm_set_nzcv_add = fake<18, void, u32, u32, u32>;
    t.arm_set_nzcv_adc = fake<19, void, u32, u32, u32, u32>;
    t.arm_set_nzcv_sub = fake<20, void, u32, u32, u32>;
    t.arm_set_nzcv_sbc = fake<21, void, u32, u32, u32, u32>;
    t.runtime_dispatch = fake<22, void, u32>;
    t.runtime_dispatch_with_exchange = fake<23, void, u32>;
    t.runtime_call_push_return = fake<24, void, u32>;
    t.runtime_call_should_return = fake<25, int, u32>;
    t.runtime_call_cancel_return = fake<26, void, u32>;
    t.runtime_tick = fake<27, void, u32>;
    t.should_yield = fake<28, int>;
    t.runtime_mem_cycles = fake<29, u32, u32, u32, u32>;
    t.runtime_mul_cycles = fake<30, u32, u32, u32, u32>;
    t.runtime_swi = fake<31, void, u32>;
    t.runtime_irq = fake<32, void, u32>;
    t.runtime_mrs_cpsr = fake<33, u32>;
    t.runtime_mrs_spsr = fake<34, u32>;
    t.runtime_msr_cpsr = fake<35, void, u32, u32>;
    t.runtime_msr_spsr = fake<36, void, u32, u32>;
    t.runtime_read_user_reg = fake<37, u32, u32>;
    t.runtime_write_user_reg = fake<38, void, u32, u32>;
    t.runtime_exception_return = fake<39, void, u32>;
    t.runtime_restore_cpsr_from_spsr = fake<40, void>;
    t.runtime_insn_fp = fake<41, void>;
    t.runtime_trace_event = fake<42, void, u32, u32, u32, u32, u32>;
    t.runtime_unimplemented_op = fake<43, void, const char*, u32>;
    // The address of the local variable, which must stay alive while the unit can run; the unit
    // tests the pointer in it before calling.
    t.fn_entry_hook = &hook;
    t.runtime_idle_backedge = fake<45, void, u32>;
    t.gba_mod_function_entry = fake<46, int, u32, u32, ArmCpuState*>;
    t.trace_enabled = &trace_enabled;
    t.waits = &waits;
    t.runtime_exception_return_refill = fake<49, u32, u32>;
    t.runtime_prefetch_stall_delta = fake<50, i32, i32, u32, u32>;
    t.resume_pc = &resume_pc;
    t.native_ram_base = &native_ram_base;

    kvtest::TempDir dir;
    std::string log;
    // The unit is written for guest address 0x08000400, and the same address is asked for when the
    // library is bound below; the two must be changed together.
    const std::string lib = kvtest::build_overlay(GetParam(), dir.path(), "every_name",
                                                  kvtest::overlay_unit(0x08000400, kEveryNameBody), KV_BUILD_DIR, &log);
    ASSERT_FALSE(lib.empty()) << log;
    void* module = nullptr;
    RuntimeGuestFn fn = nullptr;
    std::string error;
    ASSERT_TRUE(korvane::load_and_resolve(lib, 0x08000400, &record, &module, &fn, &error)) << error;

    g_calls.clear();
    // Carry set and N clear make cpsr_c() give 1 and cpsr_n() give 0, so the two accessors cannot
    // be swapped with each other without changing which flag the 1 comes from.
    cpu.cpsr = CPSR_C_BIT;
    fn();
    // Slots 22, 23 and 31 are missing because R[0] is still 0 and no tail is taken. 50 stands
    // twice: once for the direct call of runtime_prefetch_stall_delta and once for the call that
    // runtime_prefetch_adjust makes.
    const std::vector<int> straight{5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26,
                                    27, 28, 29, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 49,
                                    50, 50};
    EXPECT_EQ(g_calls, straight);
    // 3 + 4 refill, 3 immediate, the variables, the carry, the IRQ bank.
    EXPECT_EQ(cpu.R[5], 7u + 3u + 0x40000u + 0x20000u + 0x10u + 0x100u + 0x1000u + 0x10000u + 3u + 1u + 2u);

    // The slots of the four tail forms for R[0] from 1 to 4: the SWI, the dispatch, the dispatch
    // with exchange, and a tail call of runtime_insn_fp.
    const int tails[] = {31, 22, 23, 41};
    for (u32 r0 = 1; r0 <= 4; ++r0) {
        g_calls.clear();
        cpu.R[0] = r0;
        fn();
        // The straight part runs first on these calls too, so just the last entry is compared.
        // Without its tail the list would end in 50, which is none of the expected numbers.
        EXPECT_EQ(g_calls.back(), tails[r0 - 1]) << r0;
    }
}

// The frame of every instruction runs in line on the links after the table:
// with nothing in the attention word, the yield check asks nothing and the
// tick puts the cycles on the clock, the pending count and the budget, and
// settles a spent budget; a bit of the attention word sends either to its
// slot, and a BIOS instruction's yield check always makes the call.
const char* kFrameBody =
    "    if (g_cpu.R[1] == 0 && runtime_yield_check()) { g_cpu.R[2] = 1; return; }\n"
    "    if (g_cpu.R[1] == 1 && runtime_yield_check_bios(0x80000101u)) { g_cpu.R[2] = 1; return; }\n"
    "    runtime_tick_fast(g_cpu.R[0]);\n"
    "    g_cpu.R[2] = 2;\n";

// The argument of the latest settle call; the test zeroes it before a case so that 0 means no
// settling took place.
u32 g_settled = 0;
// Settling is reached through the links and has no slot number, so it is recorded as -1. It leaves
// the budget as it finds it, which lets the test see the value the in-line tick wrote.
void fake_settle(u32 cycles) {
    g_calls.push_back(-1);
    g_settled = cycles;
}

// A unit built against the overlay header and bound to a runtime record whose
// table and links point at the members here; a test puts the slots it watches
// into `record.table` before `load`.
struct LinkedUnit {
    // The record holds the addresses of these members. A test can therefore change machine state
    // after the unit is bound, and the unit sees it on its next call without a new build.
    ArmCpuState cpu{};
    int insn_trace = 0, trace_enabled = 0, straight_runs = 1, groups = 1;
    u64 cycles = 0, pending = 0, epoch = 0;
    i64 budget = 0;
    u32 attention = 0, resume_pc = 0, native_ram_base = 0, break_pc = 0;
    // Null means no override. The link is to this pointer's address, so a test turns an override
    // on by storing something that is not null here.
    void* read_override = nullptr;
    // Shared by the last two entries of work_ram in the tests below, so setting it turns on both
    // of those overrides at once.
    const void* no_override = nullptr;
    RuntimeWaitTable waits{};
    GbaOverlayWorkRam work_ram{};
    // Base and length of the running RAM code; a length of 0 makes the span empty, so no address
    // falls in it.
    GbaOverlayRamSpan ram_span{0, 0};
    void (*hook)(u32) = nullptr;
    GbaOverlayRuntime record{};
    // The destructor's body runs before the members are destroyed, so the library is closed while
    // this directory object still exists.
    kvtest::TempDir dir;
    void* module = nullptr;
    RuntimeGuestFn fn = nullptr;

    // Fills the data slots that are common to the tests. The function slots stay null until a test
    // sets them, so a unit must not reach a slot that its test left out.
    LinkedUnit() {
        GbaOverlayCallbacks& t = record.table;
        t.abi = GBA_OVERLAY_ABI_VERSION;
        t.cpu = &cpu;
        t.insn_trace = &insn_trace;
        t.cycles = &cycles;
        t.break_pc = &break_pc;
        t.trace_enabled = &trace_enabled;
        t.waits = &waits;
        t.resume_pc = &resume_pc;
        t.native_ram_base = &native_ram_base;
        t.fn_entry_hook = &hook;
        // The entries are given by position and must follow the order of the links' declaration;
        // several are pointers of the same type, so the compiler would accept a swap of two of
        // them. The function that fills the run context, unlike fake_settle, is not one of the
        // fakes here.
        record.links = {&attention, &pending, &budget, &straight_runs, &groups, &read_override, &epoch, &work_ram,
                        &ram_span, fake_settle, nullptr, nullptr, ovl_run_context_fill};
    }
    ~LinkedUnit() {
        // module is still null when the build or the bind failed, and then there is nothing to
        // close.
        if (module != nullptr) korvane::platform::library_close(module);
    }
    // A copy would carry a record that still points into the first object, and both destructors
    // would close the same module.
    LinkedUnit(const LinkedUnit&) = delete;
    LinkedUnit& operator=(const LinkedUnit&) = delete;

    // Builds `body` with the back end and binds it: "" or what went wrong.
    std::string load(HealBackend backend, const char* name, const char* body) {
        std::string log;
        const std::string lib =
            kvtest::build_overlay(backend, dir.path(), name, kvtest::overlay_unit(0x08000400, body), KV_BUILD_DIR, &log);
        // An empty path is how build_overlay reports failure; the compiler's log is passed on so
        // that the failed assertion shows it.
        if (lib.empty()) return "build failed: " + log;
        std::string error;
        if (!korvane::load_and_resolve(lib, 0x08000400, &record, &module, &fn, &error)) return "bind failed: " + error;
        return {};
    }
};

TEST_P(OverlayHeader, InstructionFrameRunsInLineOnTheLinks) {
    LinkedUnit u;
    u.record.table.runtime_tick = fake<27, void, u32>;
    // This fake answers 0, meaning no yield, so a case that goes to the slot still continues to
    // the tick and ends with R[2] at 2.
    u.record.table.should_yield = fake<28, int>;
    u.record.table.gba_mod_function_entry = fake<46, int, u32, u32, ArmCpuState*>;
    const std::string failure = u.load(GetParam(), "frame", kFrameBody);
    ASSERT_TRUE(failure.empty()) << failure;

    struct Case {
        // r1 picks the yield check, 0 for the ordinary one and 1 for the BIOS one, and cycles is
        // what the tick is given. The last three fields are the counters expected afterwards.
        const char* name;
        u32 attention, r1, cycles;
        std::vector<int> calls;
        u64 clock, pending;
        i64 budget;
    };
    // The counters start at clock 100, pending 10 and budget 8. A tick of 3 gives 103, 13 and 5; a
    // tick of 8 brings the budget to 0 and so settles. With the tick bit set the fake takes the
    // call and counts nothing, so 100, 10 and 8 stay. The last case sets the complement of both
    // masks, to show that no other bit leaves the line.
    const Case cases[] = {
        {"quiet: on the clock", 0, 0, 3, {}, 103, 13, 5},
        {"spent budget settles", 0, 0, 8, {-1}, 108, 18, 0},
        {"tick bit: the slot", 1u << 5, 0, 3, {27}, 100, 10, 8},
        {"yield bit: the slot", 1u << 10, 0, 3, {28}, 103, 13, 5},
        {"BIOS: always the slot", 0, 1, 3, {28}, 103, 13, 5},
        {"other bits: nothing", ~(GBA_OVERLAY_ATTENTION_TICK | GBA_OVERLAY_ATTENTION_YIELD), 0, 3, {}, 103, 13, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        g_settled = 0;
        // The same bound unit serves all cases, so counters and registers are put back before each
        // call.
        u.cycles = 100, u.pending = 10, u.budget = 8, u.attention = c.attention;
        u.cpu.R[0] = c.cycles;
        u.cpu.R[1] = c.r1;
        u.cpu.R[2] = 0;
        u.fn();
        EXPECT_EQ(g_calls, c.calls);
        // 1 would mean that the body left at a yield check, before the tick.
        EXPECT_EQ(u.cpu.R[2], 2u);
        EXPECT_EQ(u.cycles, c.clock);
        EXPECT_EQ(u.pending, c.pending);
        EXPECT_EQ(u.budget, c.budget);
        // Settling must receive the cycles of this tick, not the pending total: 8 in the second
        // case, where pending is 18.
        EXPECT_EQ(g_settled, !c.calls.empty() && c.calls[0] == -1 ? c.cycles : 0u);
    }
}

// Stores and loads of the video memories in line: the framed stores
// (bus_write_u*) and the straight runs' transfers of a unit leave palette
// RAM, VRAM and OAM as the machine's bus leaves them, in a tile mode and a
// bitmap mode, with one disturbance of idle loops each; any other framed
// store takes its slot.
const char* kVideoBody =
    "    const u32 at = g_cpu.R[1], v = g_cpu.R[2];\n"
    "    switch (g_cpu.R[0]) {\n"
    "    case 0: bus_write_u8(at, (u8)v); break;\n"
    "    case 1: bus_write_u16(at, (u16)v); break;\n"
    "    case 2: bus_write_u32(at, v); break;\n"
    "    case 3: runtime_run_video_store_u8(g_runtime_work_ram, at, (u8)v); break;\n"
    "    case 4: runtime_run_video_store_u16(g_runtime_work_ram, at, (u16)v); break;\n"
    "    case 5: runtime_run_video_store_u32(g_runtime_work_ram, at, v); break;\n"
    "    case 6: g_cpu.R[3] = runtime_run_video_load_u8(g_runtime_work_ram, at); break;\n"
    "    case 7: g_cpu.R[3] = runtime_run_video_load_u16(g_runtime_work_ram, at); break;\n"
    "    case 8: g_cpu.R[3] = runtime_run_video_load_u32(g_runtime_work_ram, at); break;\n"
    "    }\n"
    "    g_cpu.R[4] = runtime_run_in_video(at, runtime_run_context().store_regions) ? 1u : 0u;\n"
    "    g_cpu.R[6] = runtime_run_in_ram(at, runtime_run_context().store_regions) ? 1u : 0u;\n"
    "    g_cpu.R[7] = runtime_run_load_in_ram(at, runtime_run_context().load_regions) ? 1u : 0u;\n";

void fill_video_memories(gba::GbaBus& bus, u16 dispcnt) {
    for (u32 i = 0; i < gba::GbaBus::kPaletteSize; ++i) bus.palette[i] = static_cast<u8>(i * 3 + 1);
    // i * 7 alone repeats every 256 bytes, so an access folded to the wrong mirror could find the
    // same byte. The added i >> 9 tells the blocks apart: offset 0x10000 holds 0x80 and offset
    // 0x14000 holds 0xA0.
    for (u32 i = 0; i < gba::GbaBus::kVramSize; ++i) bus.vram[i] = static_cast<u8>(i * 7 + (i >> 9));
    for (u32 i = 0; i < gba::GbaBus::kOamSize; ++i) bus.oam[i] = static_cast<u8>(i * 5 + 2);
    // The display mode must be set on both buses, because the treatment of byte stores to VRAM
    // depends on where the mode puts the object tiles.
    bus.io.store16(gba::io_reg::kDispcnt, dispcnt);
}

// Compares whole memories and not just the addressed bytes, so a store that also lands somewhere
// else is caught.
bool same_video_memories(const gba::GbaBus& a, const gba::GbaBus& b) {
    return std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 && std::memcmp(a.vram, b.vram, sizeof a.vram) == 0 &&
           std::memcmp(a.oam, b.oam, sizeof a.oam) == 0;
}

TEST_P(OverlayHeader, VideoMemoryAccessesRunInLineAsTheBusMakesThem) {
    // The unit works on the memories of the first bus through the links, while the second gets the
    // same accesses through its own methods and supplies the expected result.
    auto live = std::make_unique<gba::GbaBus>();
    auto reference = std::make_unique<gba::GbaBus>();
    void* observer = nullptr;
    LinkedUnit u;
    // Most entries are addresses inside the live bus, given by position, so both the unit's stores
    // and later changes to the bus are seen on the other side. The observer is passed by address
    // for the same reason: it is set after the unit is bound.
    u.work_ram = {live->ewram,   live->iwram, live->ram_writes, &observer, &live->access_pc, &live->bios_readable,
                  &live->access_thumb, live->palette, live->vram, live->oam, live->io.regs,
                  &live->rom, &live->rom_size, &live->matrix.active, &live->save.eeprom_enabled, &u.no_override,
                  &u.no_override};
    // These three slots do nothing but record, so a store that should have run in line shows up
    // twice: as a call in g_calls and as bytes missing from memory.
    u.record.table.bus_write_u32 = fake<8, void, u32, u32>;
    u.record.table.bus_write_u16 = fake<9, void, u32, u16>;
    u.record.table.bus_write_u8 = fake<10, void, u32, u8>;
    const std::string failure = u.load(GetParam(), "video", kVideoBody);
    ASSERT_TRUE(failure.empty()) << failure;

    // Mostly unaligned addresses, at the first and last units of the memories, around 0x06010000
    // and 0x06014000 where byte stores can change their effect with the mode, in the folded upper
    // part of VRAM from 0x06018000, and in far mirrors.
    const u32 addresses[] = {0x05000001, 0x050003FE, 0x05FFFC07, 0x06000003, 0x0600FFFE, 0x06010005,
                             0x06013FFD, 0x06014001, 0x06017FFE, 0x06018002, 0x0601BFFF, 0x0601C009,
                             0x0601FFFF, 0x06020007, 0x06FF8011, 0x07000001, 0x070003FE, 0x07FFFF0B};
    const u32 value = 0xA1B2C3D4u;
    for (const u16 dispcnt : {u16{0x0000}, u16{0x0403}}) {
        for (const u32 address : addresses) {
            // The numbers follow the switch in kVideoBody: 0 to 2 are framed stores, 3 to 5 the
            // straight runs' stores, 6 to 8 their loads.
            for (u32 op = 0; op < 9; ++op) {
                SCOPED_TRACE(::testing::Message() << std::hex << "DISPCNT " << dispcnt << ", " << address << ", op "
                                                  << op);
                // Refilled for each operation, so an earlier store cannot hide that a later one
                // did nothing.
                fill_video_memories(*live, dispcnt);
                fill_video_memories(*reference, dispcnt);
                // The widths repeat in threes: op 5 gives 1 << 2, a word, and op 6 gives 1 << 0, a
                // byte.
                const u32 width = 1u << (op % 3);
                u32 expected = 0;
                if (op < 6) {
                    if (width == 1) reference->write8(address, static_cast<u8>(value));
                    if (width == 2) reference->write16(address, static_cast<u16>(value));
                    if (width == 4) reference->write32(address, value);
                } else {
                    expected = width == 1 ? reference->read8(address)
                               : width == 2 ? reference->read16(address)
                                            : reference->read32(address);
                }
                g_calls.clear();
                u.epoch = 0;
                u.cpu.R[0] = op;
                u.cpu.R[1] = address;
                u.cpu.R[2] = value;
                u.cpu.R[3] = 0;
                u.fn();
                EXPECT_TRUE(same_video_memories(*live, *reference));
                EXPECT_EQ(u.cpu.R[3], expected);
                EXPECT_EQ(u.cpu.R[4], 1u) << "a straight run makes it in line";
                // Loads count here too, unlike loads of work RAM, which must leave the epoch
                // alone.
                EXPECT_EQ(u.epoch, 1u);
                EXPECT_TRUE(g_calls.empty());
            }
        }
    }
    // Anywhere else, and with a write observer, a framed store is the slot's.
    for (const u32 address : {0x02000000u, 0x04000000u, 0x08000000u, 0x0E000000u, 0x15000000u}) {
        // Covers EWRAM, I/O, cartridge and SRAM. 0x15000000 would pass for palette RAM if the
        // upper four address bits were dropped, so it checks that the whole top byte is compared.
        for (u32 op = 0; op < 3; ++op) {
            g_calls.clear();
            u.cpu.R[0] = op;
            u.cpu.R[1] = address;
            u.fn();
            // The slots run downwards as the width grows: op 0 is the byte store in slot 10, op 1
            // slot 9 and op 2 the word store in slot 8.
            EXPECT_EQ(g_calls, std::vector<int>{10 - static_cast<int>(op)}) << std::hex << address;
        }
    }
    // A store into the running RAM code's bytes leaves a straight run, a load
    // from them stays in it.
    u.ram_span = {0x03000100u, 0x40u};
    struct SpanCase {
        u32 address;
        bool store_in_line, load_in_line;
    };
    // The span covers 0x03000100 up to but not including 0x03000140. The cases are the word before
    // it, its first and last words, the word after it, the same offset in EWRAM, and an I/O
    // address that neither loads nor stores may reach in line.
    for (const SpanCase& c : {SpanCase{0x030000FCu, true, true}, SpanCase{0x03000100u, false, true},
                              SpanCase{0x0300013Cu, false, true}, SpanCase{0x03000140u, true, true},
                              SpanCase{0x02000100u, true, true}, SpanCase{0x04000100u, false, false}}) {
        // 99 matches no case of the switch, so the call makes no access and just answers the
        // region questions in R[4], R[6] and R[7].
        u.cpu.R[0] = 99;
        u.cpu.R[1] = c.address;
        u.fn();
        EXPECT_EQ(u.cpu.R[6], c.store_in_line ? 1u : 0u) << std::hex << c.address;
        EXPECT_EQ(u.cpu.R[7], c.load_in_line ? 1u : 0u) << std::hex << c.address;
    }
    u.ram_span = {0, 0};
    int observing = 0;
    // Takes effect without binding again, because the link holds the address of the pointer; its
    // target is not used here, just the fact that it is not null.
    observer = &observing;
    fill_video_memories(*live, 0);
    fill_video_memories(*reference, 0);
    for (u32 op = 0; op < 3; ++op) {
        g_calls.clear();
        u.cpu.R[0] = op;
        u.cpu.R[1] = 0x06000000;
        u.fn();
        EXPECT_EQ(g_calls, std::vector<int>{10 - static_cast<int>(op)});
        EXPECT_EQ(u.cpu.R[4], 0u) << "nor in a straight run";
    }
    // The recording slots store nothing, so the two buses still agree unless a store ran in line
    // past the observer.
    EXPECT_TRUE(same_video_memories(*live, *reference));
}

// Work RAM as straight runs reach it in line: each store lands where the
// bus puts it, mirrors and alignment folded, and counts its page's write and
// one disturbance of idle loops; each load reads the aligned unit the bus
// reads.
const char* kWorkRamBody =
    "    const u32 at = g_cpu.R[1], v = g_cpu.R[2];\n"
    "    switch (g_cpu.R[0]) {\n"
    "    case 0: runtime_run_store_u8(g_runtime_work_ram, at, (u8)v); break;\n"
    "    case 1: runtime_run_store_u16(g_runtime_work_ram, at, (u16)v); break;\n"
    "    case 2: runtime_run_store_u32(g_runtime_work_ram, at, v); break;\n"
    "    case 3: g_cpu.R[3] = runtime_run_load_u8(g_runtime_work_ram, at); break;\n"
    "    case 4: g_cpu.R[3] = runtime_run_load_u16(g_runtime_work_ram, at); break;\n"
    "    case 5: g_cpu.R[3] = runtime_run_load_u32(g_runtime_work_ram, at); break;\n"
    "    case 6: {\n"
    "        u8* const m = runtime_run_block_memory(g_runtime_work_ram, at);\n"
    "        const uint32_t k = runtime_run_block_mask(at);\n"
    "        u64* const p = runtime_run_block_pages(g_runtime_work_ram, at);\n"
    "        g_idle_disturb_epoch += 1u;\n"
    "        runtime_run_block_store_u32(m, k, p, at, v);\n"
    "        break;\n"
    "    }\n"
    "    case 7: {\n"
    "        u8* const m = runtime_run_block_memory(g_runtime_work_ram, at);\n"
    "        g_cpu.R[3] = runtime_run_block_load_u32(m, runtime_run_block_mask(at), at);\n"
    "        break;\n"
    "    }\n"
    "    }\n";

TEST_P(OverlayHeader, WorkRamAccessesRunInLineAsTheBusMakesThem) {
    auto live = std::make_unique<gba::GbaBus>();
    auto reference = std::make_unique<gba::GbaBus>();
    void* observer = nullptr;
    LinkedUnit u;
    u.work_ram = {live->ewram,   live->iwram, live->ram_writes, &observer, &live->access_pc, &live->bios_readable,
                  &live->access_thumb, live->palette, live->vram, live->oam, live->io.regs,
                  &live->rom, &live->rom_size, &live->matrix.active, &live->save.eeprom_enabled, &u.no_override,
                  &u.no_override};
    const std::string failure = u.load(GetParam(), "work_ram", kWorkRamBody);
    ASSERT_TRUE(failure.empty()) << failure;
    // Filled once and not per operation: both buses receive the same stores in the same order, so
    // they must stay equal through the whole test, and an error remains visible in the later
    // comparisons.
    for (u32 i = 0; i < sizeof live->ewram; ++i) live->ewram[i] = reference->ewram[i] = static_cast<u8>(i * 11 + 3);
    for (u32 i = 0; i < sizeof live->iwram; ++i) live->iwram[i] = reference->iwram[i] = static_cast<u8>(i * 13 + 5);

    // The edges of both memories and their mirrors. 0x02040102 folds to EWRAM offset 0x102,
    // 0x02FFFF03 to 0x3FF03, 0x03008103 to IWRAM offset 0x103 and 0x03FFFFFD to 0x7FFD.
    const u32 addresses[] = {0x02000000, 0x02000101, 0x0203FFFE, 0x0203FFFF, 0x02040102, 0x02FFFF03,
                             0x03000000, 0x03000081, 0x03007FFE, 0x03007FFF, 0x03008103, 0x03FFFFFD};
    const u32 value = 0x8899AABBu;
    for (const u32 address : addresses) {
        // 6 and 7: a word of a block transfer, its region picked once.
        for (u32 op = 0; op < 8; ++op) {
            SCOPED_TRACE(::testing::Message() << std::hex << address << ", op " << op);
            // Operation 6 is the block transfer's store and 7 its load; both are words, so the
            // rule of threes for the width stops at 5.
            const bool store = op < 3 || op == 6;
            const u32 width = op >= 6 ? 4u : 1u << (op % 3);
            u32 expected = 0;
            if (store) {
                if (width == 1) reference->write8(address, static_cast<u8>(value));
                if (width == 2) reference->write16(address, static_cast<u16>(value));
                if (width == 4) reference->write32(address, value);
            } else {
                // The in-line loads return the aligned unit without rotating it, so the reference
                // is asked at the aligned address: a word load at 0x02000101 must give the word at
                // 0x02000100.
                expected = width == 1 ? reference->read8(address)
                           : width == 2 ? reference->read16(address & ~1u)
                                        : reference->read32(address & ~3u);
            }
            u.epoch = 0;
            u.cpu.R[0] = op, u.cpu.R[1] = address, u.cpu.R[2] = value, u.cpu.R[3] = 0;
            u.fn();
            EXPECT_EQ(std::memcmp(live->ewram, reference->ewram, sizeof live->ewram), 0);
            EXPECT_EQ(std::memcmp(live->iwram, reference->iwram, sizeof live->iwram), 0);
            // The write counts of the pages must match as well; they add up over the test, so a
            // load that counted, or a store that counted twice, would show.
            EXPECT_EQ(std::memcmp(live->ram_writes, reference->ram_writes, sizeof live->ram_writes), 0);
            EXPECT_EQ(u.cpu.R[3], expected);
            // For operation 6 the body raises the epoch itself before the store, so a total of 1
            // also shows that the block store does not add one of its own.
            EXPECT_EQ(u.epoch, store ? 1u : 0u);
        }
    }
}

// The cartridge as straight runs reach it in line: a load is made there only
// where the bus call reads the image and does nothing else (not in the GPIO
// port's bytes, past the image, in region 0xD while the EEPROM answers
// there, with a paging mapper or a read override), and then reads what the
// bus reads, the address aligned to the width and the mirrors folded.
const char* kRomBody =
    "    RuntimeRunContext _sr;\n"
    "    runtime_run_context_set(_sr);\n"
    "    const u32 at = g_cpu.R[1];\n"
    "    g_cpu.R[4] = runtime_run_in_rom(at, _sr.rom_regions, _sr.rom_length) ? 1u : 0u;\n"
    "    if (g_cpu.R[4] != 0u) {\n"
    "        switch (g_cpu.R[0]) {\n"
    "        case 0: g_cpu.R[3] = runtime_run_rom_load_u8(_sr.rom, at); break;\n"
    "        case 1: g_cpu.R[3] = runtime_run_rom_load_u16(_sr.rom, at); break;\n"
    "        case 2: g_cpu.R[3] = runtime_run_rom_load_u32(_sr.rom, at); break;\n"
    "        }\n"
    "    }\n";

TEST_P(OverlayHeader, CartridgeLoadsRunInLineOnlyWhereTheBusReadsTheImage) {
    auto live = std::make_unique<gba::GbaBus>();
    void* observer = nullptr;
    std::vector<u8> image(0x20102);  // not a whole number of words
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7 + 1);
    // The bus keeps a pointer to the vector's bytes, so the vector must not be resized and must
    // live as long as the bus is read.
    live->rom = image.data();
    live->rom_size = image.size();
    LinkedUnit u;
    u.work_ram = {live->ewram,   live->iwram, live->ram_writes, &observer, &live->access_pc, &live->bios_readable,
                  &live->access_thumb, live->palette, live->vram, live->oam, live->io.regs,
                  &live->rom, &live->rom_size, &live->matrix.active, &live->save.eeprom_enabled, &u.no_override,
                  &u.no_override};
    const std::string failure = u.load(GetParam(), "rom", kRomBody);
    ASSERT_TRUE(failure.empty()) << failure;
    struct Case {
        u32 address;
        bool in_line;            // without the EEPROM
        bool in_line_with_eeprom;
    };
    const Case cases[] = {
        {0x08000000, false, false},  // the header, below the GPIO port
        {0x080000C4, false, false},  // the GPIO port
        {0x080000CB, false, false},  // reads there disturb idle loops
        {0x080000CC, true, true},    {0x08000101, true, true},    {0x0801FFFF, true, true},
        {0x08020000, true, true},    {0x080200FD, true, true},    {0x08020100, false, false},  // the last half word
        {0x08020103, false, false},  {0x09000200, false, false},  {0x0A000202, true, true},
        {0x0B0000CE, false, false},  {0x0C01FFFE, true, true},    {0x0D000400, true, false},
        {0x0DFFFF00, false, false},  {0x0E000400, false, false},  {0x07000400, false, false},
    };
    for (const bool eeprom : {false, true}) {
        live->save.eeprom_enabled = eeprom;
        for (const Case& c : cases) {
            for (u32 op = 0; op < 3; ++op) {
                SCOPED_TRACE(::testing::Message() << std::hex << c.address << ", op " << op << ", eeprom " << eeprom);
                const u32 width = 1u << op;
                // The aligned unit must end inside the whole words of the image, 0x20100 bytes of
                // its 0x20102. A word load at 0x080200FD starts at offset 0x200FC and ends exactly
                // at 0x20100, so it still fits. The mask 0x1FFFFFF folds the mirrors: 0x0A000202
                // becomes offset 0x202.
                const bool in_line = (eeprom ? c.in_line_with_eeprom : c.in_line) &&
                                     ((c.address & 0x1FFFFFFu) & ~(width - 1)) + width <= (image.size() & ~3u);
                // 9 is neither answer of the region question, so an R[4] that was not written
                // fails; 0xDEAD likewise marks an R[3] that no load has filled.
                u.cpu.R[0] = op, u.cpu.R[1] = c.address, u.cpu.R[3] = 0xDEADu, u.cpu.R[4] = 9;
                u.fn();
                EXPECT_EQ(u.cpu.R[4], in_line ? 1u : 0u);
                // The body makes no load when it answers 0, so R[3] has nothing to compare.
                if (!in_line) continue;
                const u32 expected = width == 1 ? live->read8(c.address)
                                     : width == 2 ? live->read16(c.address & ~1u)
                                                  : live->read32(c.address & ~3u);
                EXPECT_EQ(u.cpu.R[3], expected);
            }
        }
    }
    // From here on one condition is changed at a time, so a refusal has a single cause.
    live->save.eeprom_enabled = false;
    // A read override, a cartridge read override or a paging mapper: nothing
    // in line.
    const auto none_in_line = [&](const char* what) {
        // A word at offset 0x200, past the GPIO port and well inside the image, which is read in
        // line as long as none of the conditions below is set.
        u.cpu.R[0] = 2, u.cpu.R[1] = 0x08000200u, u.cpu.R[4] = 9;
        u.fn();
        EXPECT_EQ(u.cpu.R[4], 0u) << what;
    };
    // Any address that is not null will do; it is tested here and not called.
    u.read_override = &observer;
    none_in_line("read override");
    u.read_override = nullptr;
    // Sets both cartridge overrides, since the two links share this pointer.
    u.no_override = &observer;
    none_in_line("cartridge read override");
    u.no_override = nullptr;
    live->matrix.active = true;
    none_in_line("paging mapper");
    live->matrix.active = false;
    // The size is left as it was, so the refusal has to come from the null image pointer and not
    // from the length.
    live->rom = nullptr;
    none_in_line("no image");
}

// The helpers tcc units get as macros (C++ units get the inline functions):
// the flags of every flag-setting shape as ARM sets them, each access's wait
// states as the bus charges them, multiply waits and the prefetch correction,
// with the flags outside NZCV left alone.
const char* kHelperBody =
    "    const u32 a = g_cpu.R[0], b = g_cpu.R[1], c = g_cpu.R[2];\n"
    "    switch (g_cpu.R[3]) {\n"
    "    case 0: cpsr_set_nz(a); break;\n"
    "    case 1: cpsr_set_nzc_logic(a, c); break;\n"
    "    case 2: cpsr_set_nzcv(a, c, b); break;\n"
    "    case 3: cpsr_set_nzcv_add(a, b, a + b); break;\n"
    "    case 4: cpsr_set_nzcv_adc(a, b, c, a + b + (c != 0)); break;\n"
    "    case 5: cpsr_set_nzcv_sub(a, b, a - b); break;\n"
    "    case 6: cpsr_set_nzcv_sbc(a, b, c, a - b - (c == 0)); break;\n"
    "    }\n"
    "    g_cpu.R[4] = runtime_access_cycles(a, 1u, 0u) | runtime_access_cycles(a, 2u, 1u) << 8 |\n"
    "                 runtime_access_cycles(a, 4u, 0u) << 16 | runtime_access_cycles(a, 4u, 1u) << 24;\n"
    "    g_cpu.R[5] = runtime_mul_wait(b, 0u, 1u) | runtime_mul_wait(b, 1u, 0u) << 8 |\n"
    "                 runtime_run_mul_wait(b, 1u, 2u) << 16 | runtime_run_mul_wait(b, 0u, 0u) << 24;\n"
    "    g_cpu.R[6] = runtime_prefetch_adjust(c, a, 0x08000100u, 1u);\n"
    "    g_cpu.R[7] = runtime_prefetch_adjust(c, a, 0x0DFFFFFCu, 0u) + runtime_prefetch_adjust(c, a, 0x03000100u, 1u) +\n"
    "                 runtime_prefetch_adjust(c, a, 0x0E000000u, 1u);\n";

u32 g_stall_calls = 0;
// Mixes its three arguments so that a wrong one changes the result. Three cycles at 0x08000100 in
// Thumb give 3 * 16 + 1 - 0 = 49; at 0x0DFFFFFC in ARM they give 48 - 0xFC, which is negative and
// wraps when the unit stores it in a register.
i32 fake_stall(i32 cycles, u32 pc, u32 thumb) {
    ++g_stall_calls;
    return cycles * 16 + static_cast<i32>(thumb) - static_cast<i32>(pc & 0xFF);
}

// ARM's flags of a result: N and Z from it, C and V as given (0 or 1).
u32 arm_flags(u32 result, u32 c, u32 v) {
    // N is the result's own top bit, so it is masked and not computed; c counts as set for any
    // value but 0.
    return (result & CPSR_N_BIT) | (result == 0 ? CPSR_Z_BIT : 0u) | (c != 0 ? CPSR_C_BIT : 0u) |
           (v != 0 ? CPSR_V_BIT : 0u);
}

// The bytes of the operand that the multiplier has to work through, from 1 to 4: it stops once the
// rest above them is zero or, for a signed multiply, all ones. 0x100 takes 2; 0xFFFFFF80 takes 1
// when signed and 4 when not.
u32 arm_mul_wait(u32 operand, bool is_signed) {
    u32 m = 1;
    while (m < 4 && (operand >> (8 * m)) != 0 && !(is_signed && (operand >> (8 * m)) == 0xFFFFFFFFu >> (8 * m))) ++m;
    return m;
}

TEST_P(OverlayHeader, HelpersGiveTheFlagsAndCyclesTheMachineGives) {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->write16(0x04000204, 0x4317);     // SRAM 8, WS0 3/1, WS1 4/4, WS2 8/8, prefetch on
    bus->write32(0x04000800, 0x0E000020);  // EWRAM one wait state
    LinkedUnit u;
    // A copy of the bus's table, so turning prefetch off later in this test does not alter the bus
    // that supplies the expected cycles.
    u.waits = *bus->waits;
    // The prefetch cases at the end rely on this, so a changed register value above must fail here
    // first.
    ASSERT_EQ(u.waits.prefetch_enabled, 1u);
    u.record.table.runtime_prefetch_stall_delta = fake_stall;
    const std::string failure = u.load(GetParam(), "helpers", kHelperBody);
    ASSERT_TRUE(failure.empty()) << failure;

    // Chosen to serve as operands and as addresses: byte boundaries for the multiply waits, first
    // and last addresses of regions for the access cycles, and values around the sign bit for
    // overflow.
    const u32 values[] = {0x00000000, 0x00000001, 0x000000FF, 0x00000100, 0x0000FFFF, 0x00010000, 0x00FFFFFF,
                          0x01000000, 0x02000000, 0x0203FFFF, 0x03007FFC, 0x04000130, 0x05000000, 0x06010000,
                          0x07FFFFFF, 0x08000000, 0x0A000001, 0x0C0000FF, 0x0DFFFFFF, 0x0E000000, 0x0F00FFFF, 0x0FFFFFFF,
                          0x10000000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFF80, 0xFFFF7FFF, 0xFFFFFFFF};
    const u32 others = 0x000000DFu | 1u << 27;  // mode, I, F, T and Q stay
    for (const u32 a : values) {
        for (const u32 b : values) {
            // 0x80000000 is there because any carry argument but 0 counts as set; a helper that
            // looked at bit 0 alone would take it for clear.
            for (const u32 c : {0u, 1u, 0x80000000u}) {
                const u64 wide_add = u64{a} + b;
                const u64 wide_adc = wide_add + (c != 0);
                // Subtraction as ARM does it, by adding the complement, so bit 32 is the carry and
                // means no borrow. For a = 0, b = 0 and carry set the sum is 0x100000000: result
                // 0, carry 1.
                const u64 wide_sbc = u64{a} + u64{~b} + (c != 0);
                // An addition overflows when both operands have the same sign and the result has
                // the other: 0x7FFFFFFF + 1 gives 0x80000000 and V = 1.
                const u32 add_v = (~(a ^ b) & (a ^ static_cast<u32>(wide_add))) >> 31;
                const u32 adc_v = (~(a ^ b) & (a ^ static_cast<u32>(wide_adc))) >> 31;
                // A subtraction overflows when the operands' signs differ and the result's sign is
                // not a's: 0x80000000 - 1 gives 0x7FFFFFFF and V = 1.
                const u32 sub_v = ((a ^ b) & (a ^ (a - b))) >> 31;
                const u32 sbc_v = ((a ^ b) & (a ^ static_cast<u32>(wide_sbc))) >> 31;
                // Starting from all flags clear and from all set tells a flag that is kept from
                // one that is written.
                for (const u32 old_nzcv : {0u, 0xF0000000u}) {
                    const u32 keep_cv = old_nzcv & (CPSR_C_BIT | CPSR_V_BIT), keep_v = old_nzcv & CPSR_V_BIT;
                    // In the order of the cases in kHelperBody. The first keeps C and V, the
                    // second keeps V, and the others write all four flags. The third takes V from
                    // bit 31 of its last argument, hence b >> 31.
                    const u32 expected[] = {
                        (arm_flags(a, 0, 0) | keep_cv),
                        (arm_flags(a, c, 0) | keep_v),
                        arm_flags(a, c, b >> 31),
                        arm_flags(static_cast<u32>(wide_add), static_cast<u32>(wide_add >> 32), add_v),
                        arm_flags(static_cast<u32>(wide_adc), static_cast<u32>(wide_adc >> 32), adc_v),
                        arm_flags(a - b, a >= b, sub_v),
                        arm_flags(static_cast<u32>(wide_sbc), static_cast<u32>(wide_sbc >> 32), sbc_v),
                    };
                    for (u32 op = 0; op < 7; ++op) {
                        u.cpu.R[0] = a, u.cpu.R[1] = b, u.cpu.R[2] = c, u.cpu.R[3] = op;
                        u.cpu.cpsr = old_nzcv | others;
                        u.fn();
                        ASSERT_EQ(u.cpu.cpsr, expected[op] | others)
                            << std::hex << "op " << op << " a " << a << " b " << b << " c " << c << " old " << old_nzcv;
                    }
                }
            }
            // Cycles depend on a alone and multiply waits on b alone, so the registers left by the
            // last call of the inner loops are enough. Four results share a register, one byte
            // each, in the order the body packs them.
            const u32 expected_waits = bus->access_cycles(a, 1, false) | bus->access_cycles(a, 2, true) << 8 |
                                       bus->access_cycles(a, 4, false) << 16 | bus->access_cycles(a, 4, true) << 24;
            ASSERT_EQ(u.cpu.R[4], expected_waits) << std::hex << a;
            // The second argument of the wait helpers selects the signed rule and the third is
            // added to the result, which gives the 1 and the 2 here.
            const u32 expected_mul = (1u + arm_mul_wait(b, false)) | arm_mul_wait(b, true) << 8 |
                                     (2u + arm_mul_wait(b, true)) << 16 | arm_mul_wait(b, false) << 24;
            ASSERT_EQ(u.cpu.R[5], expected_mul) << std::hex << b;
        }
    }
    // The correction is the slot's, asked only for cartridge code whose data
    // address lies below the cartridge while prefetch is on.
    struct PrefetchCase {
        // r6 is the correction expected for code at 0x08000100, and stalls is how often the slot
        // is asked during the whole call.
        u32 address, prefetch, r6, stalls;
    };
    // When the slot is asked, it is asked twice: for the code at 0x08000100 and at 0x0DFFFFFC. The
    // code at 0x03000100 and 0x0E000000, just outside the cartridge, adds nothing. 0x07FFFFFF is
    // the last data address that asks and 0x08000000 the first that does not.
    for (const PrefetchCase& c : {PrefetchCase{0x03000000u, 1, 3u * 16u + 1u, 2}, PrefetchCase{0x07FFFFFFu, 1, 49u, 2},
                                  PrefetchCase{0x08000000u, 1, 0, 0}, PrefetchCase{0x03000000u, 0, 0, 0}}) {
        u.waits.prefetch_enabled = c.prefetch;
        g_stall_calls = 0;
        // 99 selects no flag helper, so the call computes just the cycle results; R[2] is the 3
        // cycles handed to the correction.
        u.cpu.R[0] = c.address, u.cpu.R[2] = 3, u.cpu.R[3] = 99;
        u.fn();
        EXPECT_EQ(u.cpu.R[6], c.r6) << std::hex << c.address;
        // Comes wholly from the call at 0x0DFFFFFC, 48 - 0xFC as an unsigned number; the other two
        // terms of the sum are 0.
        EXPECT_EQ(u.cpu.R[7], c.stalls == 0 ? 0u : 3u * 16u - 0xFCu) << std::hex << c.address;
        EXPECT_EQ(g_stall_calls, c.stalls) << std::hex << c.address;
    }
}

// The suffix of a test's name is the back end's name, so a failure shows which compiler built the
// unit.
INSTANTIATE_TEST_SUITE_P(Backends, OverlayHeader, ::testing::Values(HealBackend::tcc, HealBackend::gcc),
                         [](const auto& info) { return std::string(korvane::heal_backend_name(info.param)); });

}  // namespace
