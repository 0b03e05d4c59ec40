// The function body emitter. One call runs in three passes over the
// function's runs (its main range and its blocks, merged where they touch):
// the analysis that finds labels, returns, idle loops and link-free calls;
// per run the native-region scan; and the emission, which lowers each
// instruction under a context that carries the analyses' answers.
#include "src/armv4t/arm_codegen/function_body.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <memory>
#include <optional>
#include <vector>

#include "src/armv4t/arm_codegen/arm_codegen.h"
#include "src/armv4t/arm_codegen/arm_codegen_internal.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/finder/image_bytes.h"
#include "src/armv4t/finder/link_register_liveness.h"

namespace korvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

// Native regions only run from the cartridge ROM and its mirrors.
constexpr u32 kRegionRangeStart = 0x08000000u;
constexpr u32 kRegionRangeEnd = 0x0DFFFFFFu;
constexpr size_t kRegionMinInstrs = 4;
constexpr size_t kRegionMaxInstrs = 8;
// Bytes of text an instruction takes on average, for the up-front reservation.
constexpr u64 kTextPerInstruction = 1024;

// The guard of region code, which only C++ builds with native regions see.
constexpr const char* kRegionIf =
    "#if defined(KORVANE_NATIVE_REGIONS) && defined(__cplusplus) && !defined(GBA_COSIM)\n";

[[gnu::format(printf, 2, 3)]] void appendf(std::string& text, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
        text.append(buffer, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::unique_ptr<char[]> big(new char[static_cast<size_t>(n) + 1]);
        std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, format, again);
        text.append(big.get(), static_cast<size_t>(n));
    }
    va_end(again);
}

// A contiguous code range emitted in one go: [start, end).
struct Run {
    u32 start = 0;
    u32 end = 0;
};

// The function's code in the image: guest address a reads its bytes at
// image offset (a - start + source) - base.
struct Code {
    const u8* image = nullptr;
    u64 size = 0;
    u32 base = 0;
    u32 start = 0;
    u32 source = 0;
    CpuMode mode = CpuMode::Arm;
    u32 isize = 4;

    // The image offset of the instruction at `address`, when all its bytes lie in the image.
    std::optional<u64> offset(u64 address) const {
        const i64 at = static_cast<i64>(address) - start + source - base;
        if (at < 0 || static_cast<u64>(at) + isize > size) return std::nullopt;
        return static_cast<u64>(at);
    }
    u32 word_at(u64 at) const { return isize == 2 ? le16(image + at) : le32(image + at); }
    Instr decode_at(u64 at, u32 address) const { return decode_image_instruction(image + at, address, mode); }
};

// Data operations, single loads, short multiplies and MRS: everything that
// writes `rd` alone and nothing else of the machine.
bool writes_rd_alone(IrOp op) {
    switch (op) {
        case IrOp::and_:
        case IrOp::eor:
        case IrOp::sub:
        case IrOp::rsb:
        case IrOp::add:
        case IrOp::adc:
        case IrOp::sbc:
        case IrOp::rsc:
        case IrOp::orr:
        case IrOp::mov:
        case IrOp::bic:
        case IrOp::mvn:
        case IrOp::ldr:
        case IrOp::ldrb:
        case IrOp::ldrh:
        case IrOp::ldrsb:
        case IrOp::ldrsh:
        case IrOp::mul:
        case IrOp::mla:
        case IrOp::mrs:
            return true;
        default:
            return false;
    }
}

bool is_long_multiply(IrOp op) {
    return op == IrOp::umull || op == IrOp::umlal || op == IrOp::smull || op == IrOp::smlal;
}

// Whether an instruction ends an idle-loop candidate: anything that stores,
// calls, branches, changes the mode or writes r15.
bool disturbs(const Instr& in) {
    if (in.undefined) return true;
    if (in.op == IrOp::tst || in.op == IrOp::teq || in.op == IrOp::cmp || in.op == IrOp::cmn) return false;
    if (writes_rd_alone(in.op)) return in.rd == 15;
    if (is_long_multiply(in.op)) return in.rd == 15 || in.rn == 15;
    return true;
}

// Whether `in` may write register `r` (anything but the plain data
// operations, loads and multiplies counts as writing every register).
bool may_write_register(const Instr& in, u32 r) {
    if (in.op == IrOp::tst || in.op == IrOp::teq || in.op == IrOp::cmp || in.op == IrOp::cmn) return false;
    if (writes_rd_alone(in.op)) return in.rd == r || (in.writeback && in.base == r);
    if (is_long_multiply(in.op)) return in.rd == r || in.rn == r;
    return true;
}

// Whether the body of a loop (the instructions from its head to its back
// edge, none of them a branch) moves a register by a fixed step each round:
// an unconditional add or sub of a nonzero immediate to itself, the register
// written nowhere else in the body. Such a loop never comes round with the
// state it left, so it is never idle.
bool steps_a_counter(const std::vector<Instr>& body) {
    for (const Instr& c : body) {
        if (c.undefined || c.cond != Cond::AL || (c.op != IrOp::add && c.op != IrOp::sub) || c.op2.is_reg ||
            c.op2.imm == 0 || c.rn != c.rd || c.rd > 14) {
            continue;
        }
        const bool alone = std::none_of(body.begin(), body.end(), [&c](const Instr& other) {
            return &other != &c && may_write_register(other, c.rd);
        });
        if (alone) return true;
    }
    return false;
}

// Which registers still hold the link value the function was entered with.
using LinkHolders = std::array<bool, 16>;

void track_link_holders(const Instr& in, LinkHolders& holders) {
    if (in.op == IrOp::mov) {
        const armv4t::Op2& o = in.op2;
        const bool plain_copy = in.cond == Cond::AL && o.is_reg && !o.shift_by_reg && o.shift == armv4t::kShiftLsl &&
                                o.shift_amount == 0;
        holders[in.rd & 15] = plain_copy && holders[o.rm & 15];
    } else if (writes_rd_alone(in.op) || in.op == IrOp::swp || in.op == IrOp::swpb) {
        holders[in.rd & 15] = false;
    } else if (is_long_multiply(in.op)) {
        holders[in.rd & 15] = false;
        holders[in.rn & 15] = false;
    } else if (in.op == IrOp::ldm) {
        for (u32 r = 0; r < 16; ++r) {
            if (in.reg_list & (1u << r)) holders[r] = false;
        }
    } else if (in.op == IrOp::bl || in.op == IrOp::bl_hi || in.op == IrOp::bl_lo) {
        holders[14] = false;
    }
}

// Whether `prev` (when present) pops `rm`: an LDM with write-back on r13 that loads it.
bool is_pop_of(const Instr* prev, u8 rm) {
    return prev != nullptr && prev->op == IrOp::ldm && prev->block_load && prev->block_writeback &&
           prev->block_base == 13 && (prev->reg_list & (1u << (rm & 15))) != 0;
}

bool is_single_transfer(IrOp op) {
    switch (op) {
        case IrOp::ldr:
        case IrOp::str:
        case IrOp::ldrb:
        case IrOp::strb:
        case IrOp::ldrh:
        case IrOp::strh:
        case IrOp::ldrsb:
        case IrOp::ldrsh:
            return true;
        default:
            return false;
    }
}

// What the analysis pass learns about the function.
struct Analysis {
    std::unordered_set<u32> labels;           // local branch targets
    std::unordered_set<u32> returns;          // BX instructions that return
    std::unordered_set<u32> idle_backedges;   // branches back (or to themselves) closing an idle loop
    std::unordered_map<u32, u32> link_targets;  // call site -> callee that never reads r14
    std::unordered_set<u32> hand_calls;       // jumps (BX, load into pc) of ARM's hand-made calls
    std::unordered_set<u32> labels_or_entries;
    std::unordered_set<u32> jump_targets;     // targets of every branch, forward ones too
};

// The main range and the blocks, sorted and merged where they overlap or touch.
std::vector<Run> function_runs(const Function& fn) {
    std::vector<Run> blocks;
    blocks.reserve(fn.blocks.size() + 1);
    for (const FunctionBlock& b : fn.blocks) blocks.push_back({b.start, b.end});
    blocks.push_back({fn.start, fn.end});
    std::stable_sort(blocks.begin(), blocks.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    std::vector<Run> runs{blocks.front()};
    for (size_t i = 1; i < blocks.size(); ++i) {
        Run& last = runs.back();
        if (blocks[i].start <= last.end) {
            last.end = std::max(last.end, blocks[i].end);
        } else {
            runs.push_back(blocks[i]);
        }
    }
    return runs;
}

Analysis analyse(const Function& fn, const Code& code, const std::vector<Run>& runs, bool ram_template) {
    Analysis an;
    const bool thumb = code.mode == CpuMode::Thumb;
    const bool copied = code.source != fn.start;
    const bool calls = !ram_template && !copied;

    Instr prev_instr;
    bool has_prev = false;
    if (!ram_template && code.source >= code.base && code.source - code.base >= code.isize) {
        const u64 at = code.source - code.base - code.isize;
        if (at + code.isize <= code.size) {
            prev_instr = code.decode_at(at, fn.start - code.isize);
            has_prev = true;
        }
    }

    for (const Run& run : runs) {
        LinkHolders holders{};
        holders[14] = true;
        i64 disturbed = static_cast<i64>(run.start) - 1;
        std::vector<Instr> decoded;  // the run's instructions so far
        if (run.start != fn.start) has_prev = false;
        for (u64 pc = run.start; pc < run.end; pc += code.isize) {
            const std::optional<u64> at = code.offset(pc);
            if (!at) break;
            const u32 here = static_cast<u32>(pc);
            const Instr in = code.decode_at(*at, here);

            if (in.op == IrOp::b) an.jump_targets.insert(in.target);
            // A branch back, to itself included (`b .`), loops inside the function.
            if (in.op == IrOp::b && in.target >= run.start && in.target <= here) {
                an.labels.insert(in.target);
                const auto head = decoded.begin() + static_cast<std::ptrdiff_t>((in.target - run.start) / code.isize);
                if (static_cast<i64>(in.target) > disturbed && !steps_a_counter({head, decoded.end()})) {
                    an.idle_backedges.insert(here);
                }
            }
            decoded.push_back(in);
            const Instr* previous = has_prev ? &prev_instr : nullptr;
            if (in.op == IrOp::bx && (holders[in.rm & 15] || is_pop_of(previous, in.rm))) an.returns.insert(here);

            if (calls && previous != nullptr && armv4t::is_hand_made_call(*previous, in)) an.hand_calls.insert(here);
            if (calls) {
                std::optional<u32> target;
                if (!thumb && in.op == IrOp::bl) {
                    target = in.target;
                } else if (thumb && in.op == IrOp::bl_lo && here >= code.base + 2u &&
                           static_cast<u64>(here - 2u - code.base) + 2u <= code.size) {
                    const Instr hi = code.decode_at(here - 2u - code.base, here - 2u);
                    if (hi.op == IrOp::bl_hi) target = (hi.target + in.comment) & ~1u;
                }
                if (target && *target != here + code.isize &&
                    link_register_dead_at(code.image, code.size, code.base, *target, thumb)) {
                    an.link_targets[here] = *target;
                    if (*target >= run.start && *target < here) an.labels.insert(*target);
                }
            }

            track_link_holders(in, holders);
            if (disturbs(in)) disturbed = here;
            prev_instr = in;
            has_prev = true;
        }
    }
    an.labels_or_entries = an.labels;
    an.labels_or_entries.insert(fn.entries.begin(), fn.entries.end());
    return an;
}

// The native regions of one run: 4 to 8 straight-line instructions that
// stop before a label.
struct Regions {
    std::unordered_map<u32, std::vector<Instr>> starts;  // first address -> instructions
    std::unordered_map<u32, u32> ends;                   // address after the last -> first address
    std::unordered_set<u32> references;                  // loads and stores inside regions
};

void find_regions(const Run& run, const Code& code, const Analysis& an, const std::unordered_set<u32>* patched,
                  Regions& regions) {
    u64 c = run.start;
    while (c < run.end) {
        std::vector<Instr> got;
        u64 p = c;
        while (got.size() < kRegionMaxInstrs) {
            if (p != c && an.labels.count(static_cast<u32>(p)) != 0) break;
            const std::optional<u64> at = code.offset(p);
            if (!at) break;
            Instr in = code.decode_at(*at, static_cast<u32>(p));
            if (!armv4t::ArmCodegen::supports_native_region(in)) break;
            if (patched != nullptr && patched->count(static_cast<u32>(p)) != 0) break;
            got.push_back(in);
            p += code.isize;
            if (p >= run.end) break;
        }
        if (got.size() >= kRegionMinInstrs) {
            const u32 first = static_cast<u32>(c);
            for (const Instr& in : got) {
                if (is_single_transfer(in.op)) regions.references.insert(in.pc);
            }
            regions.ends[static_cast<u32>(p)] = first;
            regions.starts[first] = std::move(got);
            c = p;
        } else if (!got.empty()) {
            c = p;
        } else {
            c += code.isize;
        }
    }
}

// The prologue: native entry switch (RAM templates), resume switch, mod
// entry check and entry hook.
void emit_prologue(std::string& text, const Function& fn, const std::unordered_set<u64>* mod_entry_keys,
                   bool ram_template, u32 thumb) {
    if (ram_template) {
        text += "    const uint32_t _ram_base = g_runtime_native_ram_base;\n";
        text +=
            "#if defined(KORVANE_NATIVE_RAM_CODE_VIEWS) && defined(__cplusplus) && !defined(GBA_COSIM)\n"
            "    const RuntimeNativeRamCodeView _ram_code;\n"
            "    [[maybe_unused]] const auto runtime_native_ram_instruction_matches = [&_ram_code](uint32_t pc, "
            "uint32_t opcode, uint32_t size) {\n"
            "        return _ram_code.matches(pc, opcode, size);\n"
            "    };\n"
            "    [[maybe_unused]] const auto runtime_native_ram_instruction_matches_masked = [&_ram_code](uint32_t "
            "pc, uint32_t opcode, uint32_t size, uint32_t mask) {\n"
            "        return _ram_code.matches(pc, opcode, size, mask);\n"
            "    };\n"
            "    [[maybe_unused]] const auto runtime_native_arm_immediate = [&_ram_code](uint32_t pc) {\n"
            "        return _ram_code.arm_immediate(pc);\n"
            "    };\n"
            "#endif\n";
        if (mod_entry_keys != nullptr) {
            const u32 start_region = fn.start >> 24;
            const bool in_ram = start_region == 2 || start_region == 3;
            std::vector<u32> addresses;
            for (const u64 key : *mod_entry_keys) {
                if ((key & 1u) != thumb) continue;
                const u32 address = static_cast<u32>(key >> 1);
                const u32 region = address >> 24;
                const bool qualifies = in_ram ? (region == 2 || region == 3)
                                              : (region >= 8 && region <= 13 && ((address >> 13) & 0xFFFu) == 0);
                if (qualifies) addresses.push_back(address);
            }
            if (!addresses.empty()) {
                std::sort(addresses.begin(), addresses.end());
                appendf(text,
                        "    const uint32_t _native_entry = _ram_base + (g_runtime_resume_pc ? g_runtime_resume_pc - "
                        "0x%08Xu : 0u);\n    switch (_native_entry) {\n",
                        fn.start);
                for (const u32 address : addresses) appendf(text, "    case 0x%08Xu:\n", address);
                appendf(text,
                        "        if (gba_mod_function_entry(_native_entry, %du, &g_cpu)) {\n"
                        "            g_runtime_resume_pc = 0u; return;\n"
                        "        }\n"
                        "        break;\n"
                        "    default: break;\n"
                        "    }\n",
                        static_cast<int>(thumb));
            }
        }
    }
    if (!fn.entries.empty()) {
        text +=
            "    if (g_runtime_resume_pc) {\n"
            "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
            "        switch (_resume) {\n";
        for (const u32 entry : fn.entries) appendf(text, "        case 0x%08Xu: goto L_%08X;\n", entry, entry);
        text += "        default: break;\n        }\n    }\n";
    }
    if (!ram_template && mod_entry_keys != nullptr && mod_entry_keys->count(seed_key(fn.start, fn.mode)) != 0) {
        appendf(text, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", fn.start,
                static_cast<int>(thumb));
    }
    if (ram_template) {
        text += "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);\n";
    } else {
        appendf(text, "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", fn.start);
    }
}

// The native copy of a region, ahead of the ordinary text of its first instruction.
void emit_region(std::string& text, u32 first, const std::vector<Instr>& instrs, const armv4t::CodegenCtx& ctx,
                 u32 thumb) {
    text += kRegionIf;
    appendf(text,
            "    {\n"
            "    g_cpu.R[15]=0x%08Xu;\n"
            "    RuntimeNativeRegion _region;\n"
            "    if(g_runtime_native_region_context && !g_runtime_shadow_tick && !g_force_interp &&\n"
            "       runtime_native_region_begin(&_region,%uu,0x%08Xu,%uu)) {\n"
            "        auto& g_cpu=_region.cpu;\n",
            first, static_cast<u32>(instrs.size()), first, thumb);
    armv4t::CodegenCtx region_ctx = ctx;
    region_ctx.native_region = true;
    for (const Instr& in : instrs) {
        text += "        {\n";
        text += armv4t::ArmCodegen::emit_instr(in, region_ctx, nullptr);
        text += "        }\n";
    }
    appendf(text, "        _region.commit(); goto NR_END_%x;\n    }\n    }\n#endif\n", first);
}

// The straight run that begins at `in`: it and the instructions after it in
// the same run for which straight runs hold, up to the next branch target,
// forward or back, where a run of its own begins (a run is entered at its
// head only: control that arrives inside one goes on in its framed text to
// its end), and a branch back to `in` that closes it as a loop. Empty when
// fewer than two qualify.
std::vector<Instr> straight_run_at(const Instr& in, const Run& run, const Code& code, const Analysis& an,
                                   const armv4t::CodegenCtx& ctx) {
    std::vector<Instr> got;
    const auto qualifies = [&](const Instr& i) {
        if (armv4t::reads_work_ram_immediate(i, ctx)) return false;
        return armv4t::ArmCodegen::supports_straight_run(i) || armv4t::ArmCodegen::supports_straight_block(i, ctx);
    };
    if (!qualifies(in)) return got;
    got.push_back(in);
    for (u64 p = u64{in.pc} + code.isize; p < run.end; p += code.isize) {
        if (an.labels.count(static_cast<u32>(p)) != 0 || an.jump_targets.count(static_cast<u32>(p)) != 0) break;
        const std::optional<u64> at = code.offset(p);
        if (!at) break;
        Instr next = code.decode_at(*at, static_cast<u32>(p));
        if (armv4t::ArmCodegen::closes_straight_loop(next, in.pc, ctx)) {
            got.push_back(next);
            break;
        }
        if (!qualifies(next)) break;
        got.push_back(next);
    }
    if (got.size() < 2) got.clear();
    return got;
}

std::string straight_exit_label(u32 first) {
    char label[24];
    std::snprintf(label, sizeof label, "SR_END_%08X", first);
    return label;
}

// Puts a label of a straight run (its exit, or the entry a load or store in
// it leaves by) into the text of an instruction: past its r15 store, yield
// check and fingerprint test, which the run has answered already, or in
// front when its text has no such frame.
void place_straight_exit(std::string& instr_text, const std::string& label) {
    const size_t r15 = instr_text.find('\n');
    const std::string yield = "    if (runtime_yield_check()) return;\n";
    const std::string trace = "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
    if (r15 != std::string::npos && instr_text.compare(0, 19, "    g_cpu.R[15] = 0") == 0 &&
        instr_text.compare(r15 + 1, yield.size(), yield) == 0 &&
        instr_text.compare(r15 + 1 + yield.size(), trace.size(), trace) == 0) {
        instr_text.insert(r15 + 1 + yield.size() + trace.size(), label + ":;\n");
    } else {
        instr_text.insert(0, label + ":;\n");
    }
}

void emit_guard(std::string& text, const char* matcher, const char* mask, u32 offset, u32 word, u32 size) {
    appendf(text,
            "    if (!%s(_ram_base + %uu, 0x%08Xu, %uu%s)) {\n"
            "        g_cpu.R[15] = _ram_base + %uu;\n"
            "        KORVANE_TAIL_DISPATCH(_ram_base + %uu);\n"
            "    }\n",
            matcher, offset, word, size, mask, offset, offset);
}

// The straight run of a RAM template, at `offset` in the copy: entered (and
// gone on with after a settle) only while the live bytes of all its
// instructions equal the translated ones, which then stand for the guards of
// its instructions; so its immediates are the translated ones. A store of the
// run into the copy leaves it for the guard of the next instruction.
std::string emit_template_run(const std::vector<Instr>& straight, const armv4t::CodegenCtx& ctx, const Code& code,
                              u32 offset, const std::string& exit_label) {
    const std::optional<u64> at = code.offset(straight.front().pc);
    const u32 length = static_cast<u32>(straight.size()) * code.isize;
    char name[32];
    std::snprintf(name, sizeof name, "_sr_code_%08X", straight.front().pc);
    std::string text = "    static const uint8_t " + std::string(name) + "[" + std::to_string(length) + "] = {";
    for (u32 i = 0; i < length; ++i) appendf(text, "%s0x%02Xu", i == 0 ? "" : ",", code.image[*at + i]);
    text += "};\n";
    armv4t::CodegenCtx run_ctx = ctx;
    run_ctx.live_arm_immediate = false;
    run_ctx.straight_code_matches =
        "_ram_code.same(_ram_base + " + std::to_string(offset) + "u, " + name + ", " + std::to_string(length) + "u)";
    run_ctx.straight_store_hits = "_ram_code.store_hits";
    return text + armv4t::ArmCodegen::emit_straight_run(straight, run_ctx, exit_label);
}

}  // namespace

std::string emit_function_body_str(const Function& fn, const u8* image, u64 size, u32 base,
                                   const std::unordered_map<u64, std::string>& names,
                                   const std::unordered_set<u32>* patched,
                                   const std::unordered_set<u64>* mod_entry_keys, bool ram_template,
                                   bool native_regions, bool calls_through_dispatch, bool straight_runs,
                                   const std::unordered_set<u32>* work_ram_immediates) {
    Code code;
    code.image = image;
    code.size = image != nullptr ? size : 0;
    code.base = base;
    code.start = fn.start;
    code.source = fn.source_start != 0 ? fn.source_start : fn.start;
    code.mode = fn.mode;
    code.isize = instruction_size(fn.mode);
    const u32 thumb = fn.mode == CpuMode::Thumb ? 1u : 0u;
    const bool copied = code.source != fn.start;

    const std::vector<Run> runs = function_runs(fn);
    const Analysis an = analyse(fn, code, runs, ram_template);

    armv4t::CodegenCtx ctx;
    ctx.function_names = &names;
    ctx.range_start = fn.start;
    ctx.range_end = fn.end;
    ctx.thumb = thumb != 0;
    ctx.idle_backedge_pcs = ram_template ? nullptr : &an.idle_backedges;
    ctx.patched_immediate_pcs = patched;
    ctx.work_ram_immediate_pcs = work_ram_immediates;
    ctx.link_targets = &an.link_targets;
    ctx.hand_call_pcs = &an.hand_calls;
    ctx.resume_label_pcs = &an.labels_or_entries;
    ctx.calls_through_dispatch = calls_through_dispatch;

    // The text grows once: about a kilobyte of statements per instruction.
    u64 instructions = 0;
    for (const Run& run : runs) {
        if (run.end > run.start) instructions += (u64{run.end} - run.start) / code.isize;
    }
    std::string text;
    text.reserve(static_cast<size_t>(std::min<u64>(instructions, 1u << 16) * kTextPerInstruction + 1024));
    emit_prologue(text, fn, mod_entry_keys, ram_template, thumb);

    const bool regions_apply = !ram_template && native_regions && !copied;
    const bool runs_apply = straight_runs && !regions_apply;
    // A straight run jumps forward over the framed text of its instructions,
    // which must not skip a declaration of the same scope.
    const bool scoped = !fn.entries.empty() || native_regions || runs_apply;
    Regions regions;
    for (const Run& run : runs) {
        ctx.range_start = run.start;
        ctx.range_end = run.end;
        if (ram_template) ctx.pc_base = "(_ram_base + " + std::to_string(run.start - fn.start) + "u)";
        regions.starts.clear();
        regions.ends.clear();
        regions.references.clear();
        if (regions_apply && run.start >= kRegionRangeStart && run.end <= kRegionRangeEnd) {
            find_regions(run, code, an, patched, regions);
        }

        size_t straight_left = 0;  // instructions of the current straight run still to write
        u32 run_after = 0;     // the address after the current straight run
        std::string run_exit;  // the exit label of the straight run that ends before this instruction
        for (u64 pc = run.start; pc < run.end;) {
            const std::optional<u64> at = code.offset(pc);
            if (!at) break;
            const u32 here = static_cast<u32>(pc);
            const Instr in = code.decode_at(*at, here);

            if (an.labels_or_entries.count(here) != 0) appendf(text, "L_%08X:\n", here);
            std::string exit_here;  // a straight run ended just before this instruction
            if (!run_exit.empty() && straight_left == 0) exit_here.swap(run_exit);
            std::vector<Instr> straight;
            if (runs_apply && straight_left == 0) straight = straight_run_at(in, run, code, an, ctx);
            if (const auto region = regions.starts.find(here); region != regions.starts.end()) {
                emit_region(text, here, region->second, ctx, thumb);
            }
            if (regions.references.count(here) != 0) {
                text += kRegionIf;
                appendf(text, "NR_REF_%x:\n#endif\n", here);
            }
            appendf(text, "    /* %08X  %s */\n", here, armv4t::format_ir(in).c_str());

            const bool live_immediate = ram_template && armv4t::immediate_may_be_live(in);
            ctx.bx_may_return = ram_template || an.returns.count(here) != 0;
            ctx.live_arm_immediate = live_immediate;
            if (scoped) text += "    {\n";
            // Where a run's tick reached the devices the next instruction
            // checks its frame: every one after the first, and the one after
            // the run. In a template the run's exit and these checks land on
            // the guard, as a store of the run or a settle may have
            // rewritten the code after them.
            const bool check_here = (straight_left != 0 && straight.size() < 2) || !exit_here.empty();
            if (ram_template) {
                if (!exit_here.empty()) appendf(text, "%s:;\n", exit_here.c_str());
                if (check_here) appendf(text, "%s:;\n", armv4t::ArmCodegen::straight_check_label(here).c_str());
                emit_guard(text,
                           live_immediate ? "runtime_native_ram_instruction_matches_masked"
                                          : "runtime_native_ram_instruction_matches",
                           live_immediate ? ", 0xFFFFF000u" : "", here - fn.start, code.word_at(*at), code.isize);
            }
            // A run that ends where another begins goes on in that run's
            // quick copy, which asks its open test again, rather than in the
            // framed text of its head.
            const bool chained = straight.size() >= 2 && !exit_here.empty() && !ram_template;
            if (chained) {
                appendf(text, "%s:;\n", exit_here.c_str());
                exit_here.clear();
            }
            if (straight.size() >= 2) {
                if (ram_template) {
                    text += emit_template_run(straight, ctx, code, here - fn.start, straight_exit_label(here));
                } else {
                    text += armv4t::ArmCodegen::emit_straight_run(straight, ctx, straight_exit_label(here));
                }
                run_exit = straight_exit_label(here);
                run_after = straight.back().pc + code.isize;
                straight_left = straight.size();
            }
            bool unimplemented = false;
            std::string instr_text = armv4t::ArmCodegen::emit_instr(in, ctx, &unimplemented);
            if (!exit_here.empty() && !ram_template) place_straight_exit(instr_text, exit_here);
            if (straight_left != 0 &&
                (is_single_transfer(in.op) || in.op == IrOp::b || in.op == IrOp::ldm || in.op == IrOp::stm)) {
                place_straight_exit(instr_text, armv4t::ArmCodegen::straight_entry_label(here));
            }
            if (check_here && !ram_template) {
                instr_text.insert(0, armv4t::ArmCodegen::straight_check_label(here) + ":;\n");
            }
            text += instr_text;
            if (straight_left != 0) --straight_left;
            if (scoped) text += "    }\n";

            pc += code.isize;
            if (const auto end = regions.ends.find(static_cast<u32>(pc)); end != regions.ends.end()) {
                text += kRegionIf;
                appendf(text, "NR_END_%x:;\n#endif\n", end->second);
            }
        }

        if (!run_exit.empty()) {
            appendf(text, "%s:;\n%s:;\n", run_exit.c_str(),
                    armv4t::ArmCodegen::straight_check_label(run_after).c_str());
        }
        if (ram_template) {
            const u32 offset = run.end - fn.start;
            appendf(text, "    g_cpu.R[15] = _ram_base + %uu;\n    KORVANE_TAIL_DISPATCH(_ram_base + %uu);\n", offset,
                    offset);
        } else {
            appendf(text,
                    "    /* fall-through to 0x%08X */\n"
                    "    g_cpu.R[15] = 0x%08Xu;\n",
                    run.end, run.end);
            // Into a translated function, as a branch there goes.
            if (const std::string* next = armv4t::known_function(run.end, ctx)) {
                appendf(text, "    KORVANE_TAIL_CALL(%s);\n", next->c_str());
            } else {
                appendf(text, "    KORVANE_TAIL_DISPATCH(0x%08Xu);\n", run.end);
            }
        }
    }
    return text;
}

bool emit_function_body(FILE* out, const Function& fn, const u8* image, u64 size, u32 base,
                        const std::unordered_map<u64, std::string>& names, const std::unordered_set<u32>* patched,
                        const std::unordered_set<u64>* mod_entry_keys, bool native_regions,
                        bool calls_through_dispatch, bool straight_runs) {
    const std::string text = emit_function_body_str(fn, image, size, base, names, patched, mod_entry_keys, false,
                                                    native_regions, calls_through_dispatch, straight_runs);
    if (out == nullptr) return false;
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace korvane
