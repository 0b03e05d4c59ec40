#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <algorithm>

#include <gtest/gtest.h>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/cpu/instr_timing.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/platform/dynlib.h"
#include "src/runtime/overlay/overlay_callbacks_fill.h"
#include "src/runtime/overlay/overlay_library.h"
#include "tests/src/armv4t/cpu/snippet_runner.h"
#include "src/runtime/overlay/overlay_source_unit.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace kvtest {

namespace {

constexpr u32 kRomBase = 0x08000000;
constexpr size_t kRomSize = 0x10000;

std::vector<std::string> g_ops;  // what the emitted code asked of the dispatcher and the call-return stack
bool g_should_return = false;

std::string op_text(const char* what, u32 pc) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s 0x%08X", what, pc);
    return buf;
}

void record_dispatch(u32 pc) { g_ops.push_back(op_text("dispatch", pc)); }
void record_dispatch_x(u32 pc) { g_ops.push_back(op_text("dispatch_x", pc)); }
void record_push(u32 pc) { g_ops.push_back(op_text("push", pc)); }
void record_cancel(u32 pc) { g_ops.push_back(op_text("cancel", pc)); }
// A loop that never leaves (`b .`) stops at the yield check after the idle
// report that g_yield_after_idles counts down to.
u32 g_yield_after_idles = 0;
bool g_yield_due = false;
int (*g_table_should_yield)(void) = nullptr;
void record_idle(u32 site) {
    g_ops.push_back(op_text("idle", site));
    if (g_yield_after_idles != 0 && --g_yield_after_idles == 0) {
        g_yield_due = true;
        g_runtime_attention |= kRuntimeAttentionQuit;
    }
}
int yield_when_due() {
    if (!g_yield_due) return g_table_should_yield();
    g_yield_due = false;
    runtime_attention_refresh();
    return 1;
}
void record_observe(u32 pc, int) { g_ops.push_back(op_text("observe", pc)); }
// The row of the first body function's run end: records where the run left.
void record_exit() { g_ops.push_back(op_text("dispatch", g_cpu.R[15])); }
int record_should_return(u32 pc) {
    g_ops.push_back(op_text("should_return", pc));
    return g_should_return ? 1 : 0;
}

// The dispatcher and the call-return stack of the table record instead.
void record_calls(GbaOverlayCallbacks& table) {
    table.runtime_dispatch = record_dispatch;
    table.runtime_dispatch_with_exchange = record_dispatch_x;
    table.runtime_call_push_return = record_push;
    table.runtime_call_should_return = record_should_return;
    table.runtime_call_cancel_return = record_cancel;
}

armv4t::Instr decode(const CodegenCase& c, u32 pc) {
    return c.thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(c.word), pc) : armv4t::ArmDecoder::decode(c.word, pc);
}

// One translated instruction: r15 at the instruction, the cycle accumulator,
// the operation, then r15 past it and the tick.
std::string frame(const armv4t::Instr& in, const CodegenCase& c, const Lowering& lowering, const ExtraCycles& extra) {
    if (!lowering) return c.declarations + armv4t::ArmCodegen::emit_instr(in, c.ctx, nullptr);
    std::ostringstream out;
    out << c.declarations;
    out << "    g_cpu.R[15] = " << armv4t::pc_expr(in.pc, c.ctx) << ";\n";
    const u32 base = armv4t::instr_cycle_base(in.op) + extra(in);
    out << "    uint32_t " << armv4t::cyc_var_for(in) << " = "
        << armv4t::cost_with_fetch(base, in.pc, in.thumb, !armv4t::next_fetch_nonsequential(in.op), c.ctx) << ";\n";
    lowering(out, in, c.ctx, "    ");
    out << "    g_cpu.R[15] = " << armv4t::pc_expr(in.pc + (in.thumb ? 2u : 4u), c.ctx) << ";\n";
    out << "    runtime_tick(" << armv4t::cyc_var_for(in) << ");\n";
    return out.str();
}

struct Memory {
    std::vector<u8> ewram, iwram, vram, palette, oam;
};

Memory save_memory(gba::GbaBus& b) {
    Memory m;
    m.ewram.assign(b.ewram, b.ewram + sizeof(b.ewram));
    m.iwram.assign(b.iwram, b.iwram + sizeof(b.iwram));
    m.vram.assign(b.vram, b.vram + sizeof(b.vram));
    m.palette.assign(b.palette, b.palette + sizeof(b.palette));
    m.oam.assign(b.oam, b.oam + sizeof(b.oam));
    return m;
}

void restore_memory(gba::GbaBus& b, const Memory& m) {
    std::memcpy(b.ewram, m.ewram.data(), m.ewram.size());
    std::memcpy(b.iwram, m.iwram.data(), m.iwram.size());
    std::memcpy(b.vram, m.vram.data(), m.vram.size());
    std::memcpy(b.palette, m.palette.data(), m.palette.size());
    std::memcpy(b.oam, m.oam.data(), m.oam.size());
}

struct Outcome {
    ArmCpuState cpu{};
    u64 cycles = 0;
    GuestSnapshot after;
};

std::string hex(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// The fields in which two register files differ, with both values.
std::string register_difference(const ArmCpuState& want, const ArmCpuState& got) {
    std::string out;
    const auto cmp = [&](const std::string& name, u32 a, u32 b) {
        if (a != b) out += " " + name + " interp=" + hex(a) + " emitted=" + hex(b);
    };
    for (int i = 0; i < 16; ++i) cmp("r" + std::to_string(i), want.R[i], got.R[i]);
    cmp("cpsr", want.cpsr, got.cpsr);
    for (int i = 0; i < 6; ++i) {
        cmp("bank_r13[" + std::to_string(i) + "]", want.bank_r13[i], got.bank_r13[i]);
        cmp("bank_r14[" + std::to_string(i) + "]", want.bank_r14[i], got.bank_r14[i]);
        cmp("spsr[" + std::to_string(i) + "]", want.spsr[i], got.spsr[i]);
    }
    for (int i = 0; i < 5; ++i) {
        cmp("usr_r" + std::to_string(8 + i), want.usr_r8_12[i], got.usr_r8_12[i]);
        cmp("fiq_r" + std::to_string(8 + i), want.fiq_r8_12[i], got.fiq_r8_12[i]);
    }
    return out;
}

struct RunSetup {
    ArmCpuState cpu{};
    u32 pc = 0;
    std::vector<std::pair<u32, u32>> words;      // stored through the bus
    std::vector<std::pair<u32, u16>> halfwords;  // stored through the bus
    u16 waitcnt = 0;
};

// Runs `step` from the setup's state on the machine's saved memory.
Outcome run_on(GuestMachine& machine, const Memory& memory, const RunSetup& setup, const std::function<void()>& step) {
    restore_memory(machine.bus(), memory);
    for (const auto& [address, value] : setup.words) machine.bus().write32(address, value);
    for (const auto& [address, value] : setup.halfwords) machine.bus().write16(address, value);
    machine.bus().write16(0x04000204, setup.waitcnt);
    g_runtime_waits.prefetch_head = 0;  // both runs start with an empty prefetch buffer
    g_cpu = setup.cpu;
    g_cpu.R[15] = setup.pc;
    const u64 before = g_runtime_cycles;
    step();
    Outcome o;
    o.cpu = g_cpu;
    o.cycles = g_runtime_cycles - before;
    o.after = snapshot(machine);
    return o;
}

// The interpreter's outcome against the emitted code's: registers, cycles,
// memory, the recorded operations, and the dispatch targets (all of them, or
// only the last) against the interpreter's r15.
void compare_outcomes(const Outcome& want, const Outcome& got, const std::vector<std::string>& ops, bool last_only) {
    EXPECT_EQ(register_difference(want.cpu, got.cpu), "");
    EXPECT_EQ(want.cycles, got.cycles);
    GuestSnapshot a = want.after, b = got.after;
    a.cycles = b.cycles = 0;  // compared as counts above
    a.vblanks = b.vblanks = 0;
    a.frame_counter = b.frame_counter = 0;
    EXPECT_EQ(snapshot_difference(a, b), "");
    EXPECT_EQ(g_ops, ops);
    std::string last;
    for (const std::string& op : g_ops) {
        if (op.rfind("dispatch", 0) != 0) continue;
        last = op;
        if (!last_only) {
            EXPECT_EQ(op.substr(op.find(' ') + 1), hex(want.cpu.R[15])) << op;
        }
    }
    if (last_only && !last.empty()) {
        EXPECT_EQ(last.substr(last.find(' ') + 1), hex(want.cpu.R[15])) << last;
    }
}

std::vector<u8> bios_image() {
    std::vector<u8> image(16384, 0);
    const u32 loop = 0xEAFFFFFE;  // b .
    std::memcpy(image.data(), &loop, 4);
    return image;
}

}  // namespace

ArmCpuState codegen_start_state(u32 mode, u32 flags) {
    ArmCpuState s{};
    for (u32 i = 0; i < 13; ++i) s.R[i] = 0x01010101u * (i + 1);
    s.R[13] = 0x03007F00u;
    s.R[14] = 0x08000123u;  // neither word- nor halfword-aligned
    for (u32 i = 0; i < 6; ++i) {
        s.bank_r13[i] = 0x03007E00u + i * 0x10;
        s.bank_r14[i] = 0x08000200u + i * 0x10;
        s.spsr[i] = i == 0 ? 0u : (i << 28) | ARM_MODE_USR;  // a distinct NZCV per slot
    }
    for (u32 i = 0; i < 5; ++i) {
        s.usr_r8_12[i] = 0x0A0A0A0Au + i;
        s.fiq_r8_12[i] = 0x0F0F0F0Fu + i;
    }
    s.cpsr = mode | flags;
    return s;
}

std::vector<u32> assemble_words(const std::vector<std::string>& sources, bool thumb) {
    std::string error;
    const std::vector<u8> image = armv4t::test::assemble_snippets(sources, thumb, &error);
    if (image.empty()) {
        ADD_FAILURE() << error;
        return {};
    }
    std::vector<u32> words;
    for (size_t i = 0; i < sources.size(); ++i) {
        u32 w = 0;
        std::memcpy(&w, &image[i * armv4t::test::kSnippetStride], thumb ? 2 : 4);
        words.push_back(w);
    }
    return words;
}

void run_codegen_cases(korvane::HealBackend backend, const std::vector<CodegenCase>& cases, const Lowering& lowering,
                       const ExtraCycles& extra) {
    ASSERT_FALSE(cases.empty());
    // Place every instruction in the cartridge image and lower it.
    std::vector<u8> rom(kRomSize, 0);
    std::vector<armv4t::Instr> instrs;
    std::set<u32> used;
    u32 next = kRomBase;
    std::string unit;
    for (const CodegenCase& c : cases) {
        const u32 pc = c.at != 0 ? c.at : next;
        ASSERT_TRUE(pc >= kRomBase && pc + 4 <= kRomBase + kRomSize && used.insert(pc).second) << c.name;
        next = std::max(next, (pc + 4) & ~3u);
        std::memcpy(&rom[pc - kRomBase], &c.word, c.thumb ? 2 : 4);
        instrs.push_back(decode(c, pc));
        const std::string body = frame(instrs.back(), c, lowering, extra);
        if (unit.empty()) {
            unit = overlay_unit(pc, body);
        } else {
            char entry[64];
            std::snprintf(entry, sizeof entry, "OVL_EXPORT void func_%08X(void) {\n", pc);
            unit += entry + std::string(korvane::overlay_function_locals()) + body + "}\n";
        }
    }

    TempDir dir;
    std::string log;
    const std::string lib = build_overlay(backend, dir.path(), "cases", unit, KV_BUILD_DIR, &log);
    ASSERT_FALSE(lib.empty()) << log << "\n" << unit;

    GuestMachine machine(rom, bios_image());
    GbaOverlayRuntime table{};
    korvane::fill_overlay_callbacks(&table);
    record_calls(table.table);
    void* module = nullptr;
    RuntimeGuestFn first = nullptr;
    std::string error;
    ASSERT_TRUE(korvane::load_and_resolve(lib, instrs[0].pc, &table, &module, &first, &error)) << error;

    const Memory memory = save_memory(machine.bus());
    for (size_t i = 0; i < cases.size(); ++i) {
        const CodegenCase& c = cases[i];
        const armv4t::Instr& in = instrs[i];
        SCOPED_TRACE(c.name + ": " + armv4t::format_ir(in));
        auto fn = reinterpret_cast<RuntimeGuestFn>(
            korvane::platform::library_symbol(module, korvane::overlay_export_name(in.pc).c_str()));
        ASSERT_NE(fn, nullptr);
        const RunSetup setup{c.cpu, in.pc, c.memory, {}, c.waitcnt};
        const Outcome want = run_on(machine, memory, setup, [] { runtime_force_interp_step(); });
        g_ops.clear();
        g_should_return = c.should_return;
        const Outcome got = run_on(machine, memory, setup, [&] { fn(); });
        compare_outcomes(want, got, c.ops, false);
    }
    korvane::platform::library_close(module);
}


namespace {

armv4t::Instr decode_at(u32 word, bool thumb, u32 pc) {
    return thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(word), pc) : armv4t::ArmDecoder::decode(word, pc);
}

std::string function_name(u32 start) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "func_%08X", start);
    return buf;
}

// One function's body as the function body emitter lays it out: a label at
// every direct branch target back (or at the branch itself) and resume
// label, each instruction in its own scope, and the tail dispatch at the end
// of the run.
std::string emit_body(const BodyFunction& f, const BodyCase& c, armv4t::CodegenCtx ctx) {
    const u32 size = c.thumb ? 2 : 4;
    ctx.thumb = c.thumb;
    ctx.range_start = f.start;
    ctx.range_end = f.start + size * static_cast<u32>(f.code.size());
    std::vector<armv4t::Instr> instrs;
    std::set<u32> labels;
    for (size_t i = 0; i < f.code.size(); ++i) {
        const armv4t::Instr in = decode_at(f.code[i], c.thumb, f.start + size * static_cast<u32>(i));
        u32 target = in.target;
        if (const u32* linked = armv4t::link_branch_target(ctx, in.pc)) target = *linked;
        const bool direct = in.op == armv4t::IrOp::b || in.op == armv4t::IrOp::bl || in.op == armv4t::IrOp::bl_lo;
        if (direct && target >= ctx.range_start && target <= in.pc) labels.insert(target);
        if (ctx.resume_label_pcs != nullptr && ctx.resume_label_pcs->count(in.pc) != 0) labels.insert(in.pc);
        instrs.push_back(in);
    }
    std::string out = c.declarations;
    for (const armv4t::Instr& in : instrs) {
        char label[32];
        std::snprintf(label, sizeof label, "L_%08X:\n", in.pc);
        if (labels.count(in.pc) != 0) out += label;
        out += "    {\n" + armv4t::ArmCodegen::emit_instr(in, ctx, nullptr) + "    }\n";
    }
    return out + "    g_cpu.R[15] = " + armv4t::pc_expr(ctx.range_end, ctx) + ";\n    KORVANE_TAIL_DISPATCH(" +
           armv4t::pc_expr(ctx.range_end, ctx) + ");\n";
}

// Every function of the case in one unit, each declared ahead of the first.
std::string body_unit(const BodyCase& c, const armv4t::CodegenCtx& ctx, const std::vector<u8>& rom,
                      const std::unordered_map<u64, std::string>& names) {
    const auto body = [&](const BodyFunction& f) {
        return c.emitter ? c.declarations + c.emitter(rom, f, names) : emit_body(f, c, ctx);
    };
    std::string declarations, rest;
    for (size_t i = 0; i < c.functions.size(); ++i) {
        const BodyFunction& f = c.functions[i];
        declarations += "OVL_EXPORT void " + function_name(f.start) + "(void);\n";
        if (i != 0) {
            rest += "OVL_EXPORT void " + function_name(f.start) + "(void) {\n" + korvane::overlay_function_locals() +
                    body(f) + "}\n";
        }
    }
    std::string unit = overlay_unit(c.functions[0].start, body(c.functions[0])) + rest;
    const size_t first = unit.find("OVL_EXPORT void func_");
    return unit.insert(first, declarations);
}

}  // namespace

void run_body_cases(korvane::HealBackend backend, const std::vector<BodyCase>& cases) {
    ASSERT_FALSE(cases.empty());
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.functions.empty());
        std::unordered_map<u64, std::string> names;
        size_t rom_size = kRomSize;
        for (const auto& [at, word] : c.rom_words) {
            ASSERT_TRUE(at >= kRomBase && at < kRomBase + 0x1000000u) << std::hex << at;
            rom_size = std::max<size_t>(rom_size, (at - kRomBase + 4 + 0xFFFFu) & ~size_t{0xFFFF});
        }
        std::vector<u8> rom(rom_size, 0);
        for (const auto& [at, word] : c.rom_words) std::memcpy(&rom[at - kRomBase], &word, 4);
        RunSetup setup{c.cpu, c.resume_pc != 0 ? c.resume_pc : c.functions[0].start, {}, {}, 0};
        for (const BodyFunction& f : c.functions) {
            if (f.named) names[(u64{f.start} << 1) | (c.thumb ? 1u : 0u)] = function_name(f.start);
            for (size_t i = 0; i < f.code.size(); ++i) {
                const u32 at = f.start + (c.thumb ? 2u : 4u) * static_cast<u32>(i);
                if (at >= kRomBase && at < kRomBase + kRomSize) {
                    std::memcpy(&rom[at - kRomBase], &f.code[i], c.thumb ? 2 : 4);
                } else if (c.thumb) {
                    setup.halfwords.emplace_back(at, static_cast<u16>(f.code[i]));
                } else {
                    setup.words.emplace_back(at, f.code[i]);
                }
            }
        }
        armv4t::CodegenCtx ctx = c.ctx;
        if (!names.empty()) ctx.function_names = &names;
        const std::string unit = body_unit(c, ctx, rom, names);

        TempDir dir;
        std::string log;
        const std::string lib = build_overlay(backend, dir.path(), "body", unit, KV_BUILD_DIR, &log);
        ASSERT_FALSE(lib.empty()) << log << "\n" << unit;

        GuestMachine machine(rom, bios_image());
        GbaOverlayRuntime table{};
        korvane::fill_overlay_callbacks(&table);
        table.table.runtime_idle_backedge = record_idle;
        g_table_should_yield = table.table.should_yield;
        table.table.should_yield = yield_when_due;
        g_yield_after_idles = c.yield_after_idles;
        g_yield_due = false;
        if (!c.real_runtime) record_calls(table.table);
        if (c.table_hook) c.table_hook(table.table);
        void* module = nullptr;
        RuntimeGuestFn first = nullptr;
        std::string error;
        ASSERT_TRUE(korvane::load_and_resolve(lib, c.functions[0].start, &table, &module, &first, &error)) << error;

        // The functions as rows of a native program, for the runtime's own
        // dispatch.
        std::vector<DispatchEntry> rows;
        for (const BodyFunction& f : c.functions) {
            auto fn = reinterpret_cast<RuntimeGuestFn>(
                korvane::platform::library_symbol(module, function_name(f.start).c_str()));
            rows.push_back(DispatchEntry{f.start, static_cast<u8>(c.thumb ? 1 : 0), 0, 0, fn});
        }
        const u32 exit_pc = c.functions[0].start + (c.thumb ? 2u : 4u) * static_cast<u32>(c.functions[0].code.size());
        rows.push_back(DispatchEntry{exit_pc, static_cast<u8>(c.thumb ? 1 : 0), 0, 0, record_exit});
        std::sort(rows.begin(), rows.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
        const NativeProgram program{rows.data(), static_cast<u32>(rows.size()), nullptr, 0, nullptr, 0};
        if (c.real_runtime) runtime_select_native_program(&program);
        for (size_t i = 0; i < c.observed.size() && i < 4; ++i) g_runtime_observed_pcs[i] = c.observed[i];
        g_runtime_observed_pc_count = static_cast<u32>(c.observed.size());
        g_runtime_dispatch_observer = record_observe;

        const Memory memory = save_memory(machine.bus());
        const Outcome want = run_on(machine, memory, setup, [&] {
            for (u32 i = 0; i < c.steps; ++i) runtime_force_interp_step();
        });
        g_ops.clear();
        g_should_return = c.should_return;
        const Outcome got = run_on(machine, memory, setup, [&] {
            g_runtime_resume_pc = c.resume_pc;
            first();
        });
        compare_outcomes(want, got, c.ops, true);
        EXPECT_EQ(g_runtime_resume_pc, 0u) << "the resume address was not consumed";
        g_runtime_resume_pc = 0;

        g_runtime_observed_pc_count = 0;
        g_runtime_dispatch_observer = nullptr;
        runtime_select_native_program(nullptr);
        korvane::platform::library_close(module);
    }
}

}  // namespace kvtest
