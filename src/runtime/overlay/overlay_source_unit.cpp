#include "src/runtime/overlay/overlay_source_unit.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "src/armv4t/arm_codegen/function_body.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/armv4t/finder/image_bytes.h"
#include "src/runtime/overlay/overlay_callbacks.h"
#include "src/runtime/overlay/overlay_lean_body.h"


namespace korvane {
namespace {

// The fixed text of the frame: the first line, and what stands between the
// function comment and the contract version's export.
constexpr const char* kUnitHead = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
constexpr const char* kUnitFrame =
    "#include \"overlay_runtime_arm.h\"\n\n"
    "#ifdef _WIN32\n"
    "#define OVL_DLLEXPORT __declspec(dllexport)\n"
    "#else\n"
    "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
    "#endif\n"
    "#ifdef __cplusplus\n"
    "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
    "#else\n"
    "#define OVL_EXPORT OVL_DLLEXPORT\n"
    "#endif\n\n"
    "const GbaOverlayCallbacks* g_ovl = 0;\n";

// What stands between overlay_init and the function's body: the function
// reads the table and the members every instruction's frame uses once a
// call, into locals that the names stand for from there on (tcc keeps
// nothing in registers from one statement to the next, so every use of the
// global would load g_ovl and then the member again). The members never
// change: they are the addresses of the runtime's variables and functions;
// the links after the table (the record GbaOverlayRuntime every library is
// handed) give the in-line frame its attention word, clock and budget.
constexpr const char* kFunctionFrame = "static const GbaOverlayCallbacks* ovl_table(void) { return g_ovl; }\n\n";
constexpr const char* kFunctionLocals =
    "    const GbaOverlayCallbacks* const g_ovl = ovl_table();\n"
    "    ArmCpuState* const ovl_cpu = g_ovl->cpu;\n"
    "    RuntimeWaitTable* const ovl_waits = g_ovl->waits;\n"
    "    int* const ovl_insn_trace = g_ovl->insn_trace;\n"
    "    int (*const ovl_yield_call)(void) = g_ovl->should_yield;\n"
    "#undef runtime_tick\n"
    "    void (*const ovl_tick_call)(u32) = g_ovl->runtime_tick;\n"
    "    const GbaOverlayLinks* const ovl_links = GBA_OVERLAY_LINKS;\n"
    "    u32* const ovl_attention = ovl_links->attention;\n"
    "    u64* const ovl_cycles = g_ovl->cycles;\n"
    "    u64* const ovl_pending = ovl_links->pending_cycles;\n"
    "    i64* const ovl_budget = ovl_links->event_budget;\n"
    "    GbaOverlayWorkRam* const ovl_work_ram = ovl_links->work_ram;\n"
    "    u64* const ovl_disturbs = ovl_links->idle_disturb_epoch;\n"
    "#undef g_runtime_attention\n"
    "#define g_runtime_attention (*ovl_attention)\n"
    "#undef g_runtime_cycles\n"
    "#define g_runtime_cycles (*ovl_cycles)\n"
    "#undef g_pending_cycles\n"
    "#define g_pending_cycles (*ovl_pending)\n"
    "#undef g_event_budget\n"
    "#define g_event_budget (*ovl_budget)\n"
    "#undef g_runtime_work_ram\n"
    "#define g_runtime_work_ram (*ovl_work_ram)\n"
    "#undef g_idle_disturb_epoch\n"
    "#define g_idle_disturb_epoch (*ovl_disturbs)\n"
    "#undef g_cpu\n"
    "#define g_cpu (*ovl_cpu)\n"
    "#undef g_runtime_waits\n"
    "#define g_runtime_waits (*ovl_waits)\n"
    "#undef g_runtime_insn_trace\n"
    "#define g_runtime_insn_trace (*ovl_insn_trace)\n"
    "#undef runtime_should_yield\n"
    "#define runtime_should_yield() (ovl_yield_call() != 0)\n"
    "#define runtime_tick ovl_tick_call\n";

}  // namespace

const char* overlay_function_locals() { return kFunctionLocals; }

std::string overlay_unit_text(u32 pc, bool thumb, u32 end, const std::string& body) {
    char comment[64];
    std::snprintf(comment, sizeof comment, "// function 0x%08" PRIX32 " mode=%s end=0x%08" PRIX32 "\n", pc,
                  thumb ? "thumb" : "arm", end);
    char abi[64];
    std::snprintf(abi, sizeof abi, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n",
                  GBA_OVERLAY_ABI_VERSION);
    char entry[48];
    std::snprintf(entry, sizeof entry, "OVL_EXPORT void func_%08" PRIX32 "(void) {\n", pc);
    std::string text;
    text.reserve(1024 + body.size());
    text += kUnitHead;
    text += comment;
    text += kUnitFrame;
    text += abi;
    text += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
    text += kFunctionFrame;
    text += entry;
    text += kFunctionLocals;
    text += body;
    text += "}\n";
    return text;
}

namespace {

bool is_load(armv4t::IrOp op) {
    using armv4t::IrOp;
    return op == IrOp::ldr || op == IrOp::ldrb || op == IrOp::ldrh || op == IrOp::ldrsb || op == IrOp::ldrsh;
}

u32 load_width(armv4t::IrOp op) {
    using armv4t::IrOp;
    if (op == IrOp::ldr) return 4;
    return op == IrOp::ldrb || op == IrOp::ldrsb ? 1u : 2u;
}

// The bytes of the literals that the instructions of [start, end) load
// pc-relative; the scan stops at the first instruction outside the image.
void add_literals(const FunctionFinder& finder, CpuMode mode, u32 start, u32 end, std::vector<GuestRange>& out) {
    const u32 size = instruction_size(mode);
    for (u32 pc = start; pc < end && finder.can_read_at(pc, size); pc += size) {
        const armv4t::Instr in = mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(finder.read_u16(pc), pc)
                                                        : armv4t::ArmDecoder::decode(finder.read_u32(pc), pc);
        if (!is_load(in.op) || in.base != 15 || in.offset_is_reg || !in.pre_index) continue;
        const u32 pool = mode == CpuMode::Thumb ? (pc & ~3u) + 4 : pc + 8;
        u32 at = in.add_offset ? pool + in.offset_imm : pool - in.offset_imm;
        const u32 width = load_width(in.op);
        if (width == 4) at &= ~3u;  // a word load reads the aligned word
        out.push_back({at, at + width});
    }
}

// Sorts, clips to the image and merges touching or overlapping ranges.
std::vector<GuestRange> normalised(std::vector<GuestRange> ranges, u64 size, u32 base) {
    const u64 image_end = u64{base} + size;
    std::vector<GuestRange> clipped;
    for (GuestRange r : ranges) {
        const u64 start = std::max<u64>(r.start, base);
        const u64 end = std::min<u64>(r.end, image_end);
        if (start < end) clipped.push_back({static_cast<u32>(start), static_cast<u32>(end)});
    }
    std::sort(clipped.begin(), clipped.end(),
              [](const GuestRange& a, const GuestRange& b) { return a.start < b.start; });
    std::vector<GuestRange> merged;
    for (const GuestRange& r : clipped) {
        if (!merged.empty() && r.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

// What the body of `fn` is written from.
std::vector<GuestRange> body_sources(const FunctionFinder& finder, const Function& fn) {
    std::vector<GuestRange> runs{{fn.start, fn.end}};
    for (const FunctionBlock& b : fn.blocks) runs.push_back({b.start, b.end});
    std::vector<GuestRange> out = runs;
    for (const GuestRange& run : runs) add_literals(finder, fn.mode, run.start, run.end, out);
    for (const JumpTable& t : finder.jump_tables) {
        if (t.mode != static_cast<u8>(fn.mode)) continue;
        const bool dispatched_here = std::any_of(runs.begin(), runs.end(), [&](const GuestRange& run) {
            return run.start <= t.site && t.site < run.end;
        });
        if (dispatched_here) out.push_back({t.table, t.table + t.entry_size * t.count});
    }
    return normalised(std::move(out), finder.image_size, finder.base);
}

}  // namespace

std::string overlay_function_body(const Function& fn, const u8* image, u64 size, u32 base,
                                  const std::vector<u32>& work_ram_immediates) {
    const std::unordered_map<u64, std::string> no_names;
    const std::unordered_set<u64> own_entry{seed_key(fn.start, fn.mode)};
    const std::unordered_set<u32> immediates(work_ram_immediates.begin(), work_ram_immediates.end());
    return lean_overlay_body(emit_function_body_str(fn, image, size, base, no_names, nullptr, &own_entry, false, false,
                                                    false, true, immediates.empty() ? nullptr : &immediates));
}

namespace {

// The function at the entry with its main range as its walk left it: the
// finder ends a function where the next one it found starts (every branch
// target is one), which would make each loop of the entry's code a chain of
// calls through dispatch; the whole walk keeps its branches inside the
// library as jumps. Every instruction stays an entry (a resume label).
Function whole_walk(const Function& found) {
    Function fn = found;
    if (fn.walk_end <= fn.end) return fn;
    fn.end = fn.walk_end;
    const u32 step = instruction_size(fn.mode);
    for (u32 at = found.end; at < fn.end && at > fn.start; at += step) fn.entries.push_back(at);
    std::sort(fn.entries.begin(), fn.entries.end());
    fn.entries.erase(std::unique(fn.entries.begin(), fn.entries.end()), fn.entries.end());
    return fn;
}

// The most cold blocks a unit takes in past its walk, and the most bytes
// they add.
constexpr u32 kColdBlocksMost = 8;
constexpr u32 kColdBytesMost = 1024;

// The function with the cold blocks that follow its walk taken in. A
// compiler puts a function's rare paths after its return, each reached by a
// branch from the body and ending in a branch back into it; the finder ends
// the walk at the return and makes each such block a function of its own,
// so every pass through one would leave the library through dispatch, come
// back through dispatch and return through the dispatcher. Code right past
// the end that a branch of the function targets, and that the finder walked
// as a function there, is taken into the main range (its instructions
// entries), block after block while the next one is such a target too.
Function with_cold_blocks(const FunctionFinder& finder, Function fn, const u8* image, u64 size, u32 base) {
    if (fn.source_start != fn.start) return fn;  // copied code: its bytes lie elsewhere
    const u32 step = instruction_size(fn.mode);
    const u32 walked_end = fn.end;
    // The targets of the function's branches, from its entry up to `scanned`.
    std::unordered_set<u32> targets;
    u32 scanned = fn.start;
    const auto scan_to = [&](u32 end) {
        for (; scanned < end && u64{scanned - base} + step <= size; scanned += step) {
            const armv4t::Instr in = decode_image_instruction(image + (scanned - base), scanned, fn.mode);
            if (in.op == armv4t::IrOp::b && !in.is_call) targets.insert(in.target);
        }
    };
    const auto in_blocks = [&](u32 address) {
        return std::any_of(fn.blocks.begin(), fn.blocks.end(),
                           [&](const FunctionBlock& b) { return b.start <= address && address < b.end; });
    };
    for (u32 taken = 0; taken < kColdBlocksMost; ++taken) {
        const u32 end = fn.end;
        scan_to(end);
        if (in_blocks(end) || targets.count(end) == 0) break;
        const auto cold = std::find_if(finder.functions.begin(), finder.functions.end(), [&](const Function& f) {
            return f.start == end && f.mode == fn.mode && f.source_start == end;
        });
        if (cold == finder.functions.end() || cold->walk_end <= end || !cold->blocks.empty() ||
            cold->walk_end - walked_end > kColdBytesMost) {
            break;
        }
        for (u32 at = end; at < cold->walk_end; at += step) fn.entries.push_back(at);
        fn.end = cold->walk_end;
    }
    if (fn.end != walked_end) {
        std::sort(fn.entries.begin(), fn.entries.end());
        fn.entries.erase(std::unique(fn.entries.begin(), fn.entries.end()), fn.entries.end());
    }
    return fn;
}

// The unit of the function at `pc`, its text from `write(fn)`.
template <typename Write>
OverlayUnit found_unit(u32 pc, bool thumb, const u8* image, u64 size, u32 base, const Write& write) {
    const CpuMode mode = thumb ? CpuMode::Thumb : CpuMode::Arm;
    FunctionFinder finder(image, size, base);
    finder.add_seed(FunctionSeed{pc, mode, "", 0, false, false});
    finder.run(256);
    OverlayUnit unit;
    for (const Function& found : finder.functions) {
        // A walk that met no instruction (the first one is undefined in this
        // set) found no function.
        if (found.start != pc || found.mode != mode || found.end <= found.start) continue;
        const Function fn = with_cold_blocks(finder, whole_walk(found), image, size, base);
        unit.end = fn.end;
        unit.depends_on = body_sources(finder, fn);
        for (const Function& other : finder.functions) {
            if (&other != &found) unit.found_from_here.push_back(seed_key(other.start, other.mode));
        }
        write(unit, fn);
        break;
    }
    return unit;
}

}  // namespace

OverlayUnit build_overlay_unit(u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                               const OverlayBodyWriter& body) {
    return found_unit(pc, thumb, image, size, base, [&](OverlayUnit& unit, const Function& fn) {
        unit.text = overlay_unit_text(pc, thumb, fn.end, body(fn, image, size, base));
    });
}

OverlayUnit overlay_unit(u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                         const std::vector<u32>& work_ram_immediates) {
    return found_unit(pc, thumb, image, size, base, [&](OverlayUnit& unit, const Function& fn) {
        unit.write_text = [pc, thumb, fn, image, size, base, work_ram_immediates] {
            return overlay_unit_text(pc, thumb, fn.end,
                                     overlay_function_body(fn, image, size, base, work_ram_immediates));
        };
    });
}

std::string overlay_unit_source(const OverlayUnit& unit) { return unit.write_text ? unit.write_text() : unit.text; }

std::string emit_overlay_c(u32 pc, bool thumb, const u8* image, u64 size, u32 base, u32* end) {
    const OverlayUnit unit = overlay_unit(pc, thumb, image, size, base);
    if (!unit.found()) return {};
    std::string text = overlay_unit_source(unit);
    if (end != nullptr) *end = unit.end;
    return text;
}

}  // namespace korvane
