// The quick copy of a straight run: data operations, multiplies, loads and
// stores by a register base, and a branch back to the run's head. The
// ordinary text of each instruction checks for a yield, tests the
// fingerprint switch and ticks; inside a run none of that can change its
// answer once the run has begun: nothing in it calls anything that could
// change the attention word, the fingerprint switch or the event budget. One
// test at the head (runtime_straight_run_open) therefore stands for every
// frame check of the run, and the cycles go on the clock in one step at the
// end. Only a tick that spends the event budget reaches the devices: there
// the run puts its cycles so far on the clock and settles as that tick would
// have, then goes on in the quick copy when the attention word still allows
// it, or else in the framed text of the next instruction, from its frame
// checks. Loads and stores stay in the run while they touch work RAM, palette
// RAM, VRAM or OAM, and loads while they read the cartridge image, made in
// line with the bus call's effects (runtime_run_load_at /
// runtime_run_store_to, runtime_run_video_load_at /
// runtime_run_video_store_to, runtime_run_rom_load_at); an I/O register's
// load or store stays when the runtime makes it at once (runtime_run_io_load
// / runtime_run_io_store: the picture's and the interrupt controller's
// registers while the devices would reach no event before it), and an LDM or
// STM while all its words lie in one work RAM region; any other address
// leaves the run for the framed text of that instruction.
//
// Inside the quick copy the guest registers it names, the wait states it
// reads and the run's context (runtime_run_context) live in locals: read
// when the run begins, the registers written back to g_cpu (with the access
// context of the run's last load) before every way out of the copy and
// before each settle, and everything read again after a settle, the one
// point of a run where devices, hooks or DMA may look at or change them. The
// event budget counts down in a local, so an instruction's budget test is a
// subtraction and a sign test.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/core/gba_wait_table.h"
#include "src/armv4t/arm_codegen/arm_codegen_internal.h"

namespace armv4t {

namespace {

bool is_data_operation(IrOp op) { return op_index(op) >= op_index(IrOp::and_) && op_index(op) <= op_index(IrOp::mvn); }

bool is_multiply(IrOp op) { return op_index(op) >= op_index(IrOp::mul) && op_index(op) <= op_index(IrOp::smlal); }

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The names of a run's locals, and the placeholder lines that become the
// write-back of its registers (kSave) and the fresh start after a settle
// (kLoad) once the whole body is known.
struct RunNames {
    std::string budget;  // g_event_budget when the run (re)started
    std::string left;    // what is left of it
    std::string loop;    // the head's label of a run that closes a loop
    std::string settle;  // the label of the run's shared settle block
    std::string leave;   // the label of the run's shared block that leaves for a framed transfer
    std::string cache;   // the run's static record of what it works out of the wait table
    std::string open = "runtime_straight_run_open()";  // the test that (re)enters the quick copy
    std::string run() const { return "(uint32_t)(" + budget + " - " + left + ")"; }
};
constexpr const char* kSave = "@SAVE@";
constexpr const char* kLoad = "@LOAD@";
// The access context of the run's last load (runtime_run_access).
constexpr const char* kAccess = "_sr_apc";
// Which transfer went to the leave block.
constexpr const char* kLeaveAt = "_sr_out";

// The budget test after an instruction of the run that spent `cyc`: past
// the budget, the run's cycles go on the clock and the tick settles with r15
// at `resume`, then the run goes on when the frame is still not wanted, or
// else leaves for `frame_label`.
// `held`: a store's held flag (held_var_for), or "": once settled, a store
// that rewrote the instructions fetched after it leaves for dispatch.
std::string budget_test(const RunNames& n, const std::string& I, const std::string& cyc, const std::string& resume,
                        const std::string& frame_label, const std::string& held = {}) {
    const std::string leave_held =
        held.empty() ? std::string() : I + "    if (" + held + ") KORVANE_TAIL_DISPATCH(" + resume + ");\n";
    return I + n.left + " -= " + cyc + ";\n" + I + "if (" + n.left + " <= 0) {\n" + I + "    g_cpu.R[15] = " + resume +
           ";\n" + I + "    " + kSave + "\n" + I + "    runtime_straight_run_settle(" + n.run() + ", " + cyc + ");\n" +
           leave_held + I + "    if (!" + n.open + ") goto " + frame_label + ";\n" + I + "    " + kLoad + "\n" + I +
           "}\n";
}

// The budget test of an instruction that shares the run's settle block
// (SR_SETTLE_<head>): past the budget, r15 goes to `resume` and the block is told
// which instruction spent it (`at`, its place in the run) and what it spent;
// it comes back to the label after the instruction when the run goes on.
std::string shared_budget_test(const RunNames& n, const std::string& I, const std::string& cyc,
                               const std::string& resume, size_t at) {
    return I + n.left + " -= " + cyc + ";\n" + I + "if (" + n.left + " <= 0) {\n" + I + "    g_cpu.R[15] = " +
           resume + "; _sr_cyc = " + cyc + "; _sr_at = " + std::to_string(at) + "u; goto " + n.settle + ";\n" + I +
           "}\n";
}

// The taken path of the branch that closes a loop on the run's head: its
// cycles join the run's, a tick that spends the budget settles as in the
// rest of the run (and leaves for the head's framed text when the frame is
// wanted again), and otherwise the quick copy starts over without leaving
// it. With the trace ring on it leaves for the branch's framed text, which
// records the branch. The settle is the run's shared one, told `at` (the
// place of the loop's settle among the run's); returns the framed label it
// leaves for, where the settle block goes on at the run's head.
std::string close_loop(std::string& text, const Instr& in, const CodegenCtx& ctx, const RunNames& n, size_t at) {
    const std::string CYC = cyc_var_for(in);
    const std::string target = pc_expr(in.target, ctx);
    const size_t r15 = text.find("g_cpu.R[15] = " + target + ";\n");
    const size_t trace = text.find("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH");
    const size_t tick = text.find("runtime_tick_fast(" + CYC + ");\n");
    const size_t jump = text.find("goto L_");
    if (r15 == std::string::npos || trace == std::string::npos || tick == std::string::npos ||
        jump == std::string::npos || !(r15 < trace && trace < tick && tick < jump)) {
        throw std::invalid_argument("loop branch without its local jump");
    }
    const size_t line = text.rfind('\n', r15) + 1;
    const std::string I = text.substr(line, r15 - line);
    const std::string taken = I + "if (_sr.trace) {\n" + I + "    " + kSave + "\n" + I + "    runtime_straight_run_tick(" +
                              n.run() + ");\n" + I + "    g_cpu.R[15] = " + pc_expr(in.pc, ctx) + ";\n" + I +
                              "    goto " + ArmCodegen::straight_entry_label(in.pc) + ";\n" + I + "}\n" +
                              shared_budget_test(n, I, CYC, target, at) + I + "goto " + n.loop + ";\n";
    const std::string frame = "L_" + text.substr(jump + 7, 8);
    const size_t r15_end = text.find('\n', r15) + 1;
    const size_t jump_end = text.find('\n', jump) + 1;
    // Keep the refill between the r15 store and the trace line; drop the
    // rest of the framed taken path.
    const std::string refill = text.substr(r15_end, text.rfind('\n', trace) + 1 - r15_end);
    text.replace(line, jump_end - line, refill + taken);
    return frame;
}

// Replaces each call `name(args)` in `text` by `make(args)`; the arguments
// hold no parentheses of their own in the lowerings that reach a run.
template <typename Make>
void replace_calls(std::string& text, const std::string& name, Make make) {
    for (size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at)) {
        const size_t open = at + name.size();
        const size_t close = text.find(')', open);
        std::vector<std::string> args;
        for (size_t from = open + 1;;) {
            const size_t comma = text.find(", ", from);
            if (comma == std::string::npos || comma > close) {
                args.push_back(text.substr(from, close - from));
                break;
            }
            args.push_back(text.substr(from, comma - from));
            from = comma + 2;
        }
        const std::string with = make(args);
        text.replace(at, close + 1 - at, with);
        at += with.size();
    }
}

// The arguments of the first call `name(...)` in `text`, split at its
// top-level commas, and where the call starts and ends; nothing when there
// is no such call.
struct Call {
    size_t start = 0, end = 0;
    std::vector<std::string> args;
};
std::optional<Call> find_call(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "(");
    if (at == std::string::npos) return std::nullopt;
    Call call{at, 0, {}};
    int depth = 0;
    size_t from = at + name.size() + 1;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        if (c == ')' && depth-- == 0) {
            call.args.push_back(text.substr(from, i - from));
            call.end = i + 1;
            return call;
        }
        if (c == ',' && depth == 0) {
            call.args.push_back(text.substr(from, i - from));
            from = i + 2;
        }
    }
    return std::nullopt;
}

// The wait-state local of a table entry, "_sr_w_" + field + "_" + row.
std::string wait_local(const std::string& field, u32 row) { return "_sr_w_" + field + "_" + std::to_string(row); }

// The wait table's rows of palette RAM, VRAM and OAM, and of the cartridge.
constexpr u32 kVideoRows[] = {5, 6, 7};
constexpr u32 kRomRows[] = {8, 9, 10, 11, 12, 13};

// The memories a straight run's transfer is made in line for.
enum class RunMemory { ram, video, rom, io };

// The wait-table field (n16, s16, n32, s32) an access of `width` bytes is
// charged from, by the rule of the wait table's header: for work RAM and
// the video memories always, for the cartridge while the access is
// non-sequential (a sequential one may start a 128K block: nothing).
std::optional<std::string> wait_field(u32 width, bool sequential, RunMemory memory) {
    if (memory == RunMemory::rom && RUNTIME_WAIT_SEQUENTIAL(0x08000000u, sequential)) return std::nullopt;
    static const char* const kFields[] = {"n16", "s16", "n32", "s32"};
    return kFields[RUNTIME_WAIT_ROW(width, sequential) / 16u];
}

// A load or store of a straight run: made in line when its address lies in
// work RAM, or else (a load) in the cartridge image, or in palette RAM, VRAM
// or OAM (tested only when work RAM's test fails, so work RAM's accesses
// cost what they did); otherwise the run
// puts its cycles so far on the clock and leaves for the framed text of the
// instruction, before anything of it has happened. The access is written
// once for each memory, the video copy with its access cycles in _mv, the
// cartridge copy in _mr.
// The address of a load or store whose base is r15 and whose offset is an
// immediate, when the instruction's own address is a constant (`here` is
// one): nothing of the run can change it.
std::optional<u32> known_address(const Instr& in, const std::string& here) {
    if (in.base != 15 || in.offset_is_reg || !in.pre_index || here.rfind("0x", 0) != 0) return std::nullopt;
    const u32 pool = in.thumb ? (in.pc & ~3u) + 4u : in.pc + 8u;
    return in.add_offset ? pool + in.offset_imm : pool - in.offset_imm;
}

// A transfer outside the memories made in line leaves through the run's
// leave block (RunNames::leave), which saves the registers, puts the run's
// cycles on the clock and goes on at the entry label of the transfer's
// framed text, the `leaves` entry numbered as the transfer set kLeaveAt.
void lower_transfer(std::string& text, const Instr& in, const RunNames& n, const std::string& here,
                    std::vector<std::string>& leaves) {
    const std::string S = uniq_suffix(in);
    const size_t trace = text.find("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE");
    if (trace != std::string::npos) {
        const size_t start = text.rfind('\n', trace) + 1;
        text.erase(start, text.find('\n', trace) + 1 - start);
    }
    const size_t mc = text.find("uint32_t _mc" + S + " = ");
    const size_t line = mc == std::string::npos ? mc : text.rfind('\n', mc);
    if (line == std::string::npos) throw std::invalid_argument("straight-run transfer without its access");
    const std::string I = text.substr(line + 1, mc - line - 1);
    const bool store = is_single_store_op(in.op);
    const std::string regions = store ? "_sr.store_regions" : "_sr.load_regions";
    // A load's access context waits in the run's local until the run saves.
    const std::string access =
        store ? "" : I + "    " + kAccess + " = " + (in.thumb ? "(" + here + ") | 1u" : here) + ";\n";
    // Only the access itself is written twice: from its cycles to the last
    // line of its block that calls the bus; the loaded value's declaration
    // goes before both copies, and what follows the access after them.
    size_t split = std::string::npos;
    int depth = 0;
    for (size_t at = line + 1; at < text.size() && depth >= 0;) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        const std::string_view one(text.data() + at, eol - at);
        for (const char c : one) {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            if (depth < 0) break;  // a conditional instruction's block closes after its access
        }
        if (depth >= 0 &&
            (one.find("bus_read_u") != std::string_view::npos || one.find("bus_write_u") != std::string_view::npos)) {
            split = eol + 1;
        }
        at = eol + 1;
    }
    if (split == std::string::npos || split > text.size()) {
        throw std::invalid_argument("straight-run transfer without its bus call");
    }
    const std::string value = I + "uint32_t _v" + S + ";\n";
    const size_t declared = text.find(value, line + 1);
    const bool hoist = declared != std::string::npos && declared < split;
    const auto copy_for = [&](RunMemory memory) {
        std::string part = text.substr(line + 1, split - line - 1);
        if (hoist) part.erase(declared - line - 1, value.size());
        if (memory == RunMemory::video) replace_all(part, "_mc" + S, "_mv" + S);
        if (memory == RunMemory::rom) replace_all(part, "_mc" + S, "_mr" + S);
        if (memory == RunMemory::io) replace_all(part, "_mc" + S, "_mi" + S);
        replace_calls(part, "runtime_access_cycles", [&](const std::vector<std::string>& a) {
            if (a.size() != 3 || (a[1] != "1u" && a[1] != "2u" && a[1] != "4u") || (a[2] != "0u" && a[2] != "1u")) {
                throw std::invalid_argument("unexpected access cycles");
            }
            const std::optional<std::string> field = wait_field(a[1] == "4u" ? 4u : 2u, a[2] == "1u", memory);
            if (!field) throw std::invalid_argument("unexpected access cycles");
            // Work RAM is row 2 or 3 of the wait table, the I/O registers
            // row 4; the video memories and the cartridge read their row of
            // it (nothing in a run changes the table).
            if (memory == RunMemory::io) return "((uint32_t)g_runtime_waits." + *field + "[4] + 1u)";
            if (memory != RunMemory::ram) {
                return "((uint32_t)g_runtime_waits." + *field + "[(" + a[0] + ") >> 24] + 1u)";
            }
            return "((((" + a[0] + ") >> 24) == 0x02u ? " + wait_local(*field, 2) + " : " + wait_local(*field, 3) +
                   ") + 1u)";
        });
        const std::string load = memory == RunMemory::video ? "runtime_run_video_load_u"
                                 : memory == RunMemory::rom ? "runtime_run_rom_load_u"
                                                            : "runtime_run_load_u";
        const std::string from = memory == RunMemory::rom ? "_sr.rom, " : "g_runtime_work_ram, ";
        const std::string store_name = memory == RunMemory::video ? "runtime_run_video_store_u" : "runtime_run_store_u";
        if (memory == RunMemory::io) {
            // The transfer itself is made by the test that chose this copy:
            // a store's call goes, a load's value is the test's.
            for (const char* width : {"8", "16", "32"}) {
                while (const std::optional<Call> call = find_call(part, std::string("bus_write_u") + width)) {
                    const size_t start = part.rfind('\n', call->start) + 1;
                    part.erase(start, part.find('\n', call->end) + 1 - start);
                }
                while (const std::optional<Call> call = find_call(part, std::string("bus_read_u") + width)) {
                    part.replace(call->start, call->end - call->start, "_io" + S);
                }
            }
        }
        for (const char* width : {"8(", "16(", "32("}) {
            replace_all(part, std::string("bus_read_u") + width, load + width + from);
            replace_all(part, std::string("bus_write_u") + width, store_name + width + "g_runtime_work_ram, ");
        }
        std::string indented;
        for (size_t at = 0; at < part.size();) {
            const size_t eol = part.find('\n', at);
            indented += "    " + part.substr(at, eol + 1 - at);
            at = eol + 1;
        }
        return access + indented;
    };
    const std::string ea = "_ea" + S;
    const std::string in_ram = store ? "runtime_run_in_ram(" : "runtime_run_load_in_ram(";
    // A pc-relative address is known here: the tests of the memories it
    // cannot lie in are written with constants, which the compiler folds to
    // false and whose copies it drops.
    const std::optional<u32> known = known_address(in, here);
    const auto test = [&](RunMemory memory, const std::string& args) {
        if (!known) return "(" + ea + ", " + args + ")";
        const u32 region = *known >> 24;
        const bool may = memory == RunMemory::ram     ? region == 2 || region == 3
                         : memory == RunMemory::video ? region >= 5 && region <= 7
                                                      : region >= 8 && region <= 13;
        if (may) return "(" + ea + ", " + args + ")";
        return "(" + fmt_hex32(*known) + (memory == RunMemory::rom ? ", 0u, 0u)" : ", 0u)");
    };
    // A load from the cartridge image is tested after work RAM's, before the
    // video memories'.
    const std::string rom =
        store ? std::string()
              : I + "} else if (runtime_run_in_rom" + test(RunMemory::rom, "_sr.rom_regions, _sr.rom_length") +
                    ") {\n" + copy_for(RunMemory::rom);
    // An I/O register is read or written in the run when the runtime finds
    // the access calm (runtime_run_io_load / runtime_run_io_store), with the
    // run's cycles so far; not tried where the address cannot be one (a
    // literal's, a stack access).
    std::string io, io_value;
    // (A signed halfword's load reads a byte at an odd address: it leaves.)
    const bool may_be_io = (known ? (*known >> 24) == 0x04 : in.base != 13) && in.op != IrOp::ldrsh;
    const std::string part = text.substr(line + 1, split - line - 1);
    const std::string bus_call = std::string(store ? "bus_write_u" : "bus_read_u") +
                                 (in.op == IrOp::ldrb || in.op == IrOp::strb || in.op == IrOp::ldrsb ? "8"
                                  : in.op == IrOp::ldr || in.op == IrOp::str                           ? "32"
                                                                                                       : "16");
    const std::optional<Call> call = find_call(part, bus_call);
    if (may_be_io && call && call->args.size() == (store ? 2u : 1u)) {
        const std::string width = bus_call.substr(bus_call.find("_u") + 2);
        const std::string bytes = width == "8" ? "1u" : width == "16" ? "2u" : "4u";
        const std::string pc_thumb = in.thumb ? "(" + here + ") | 1u" : here;
        const std::string made =
            store ? "runtime_run_io_may_store(" + ea + ") && runtime_run_io_store(" + call->args[0] + ", " + bytes +
                        ", (uint32_t)(" + call->args[1] + "), " + n.run() + ")"
                  : "runtime_run_io_may_load(" + ea + ") && runtime_run_io_load(" + call->args[0] + ", " + bytes +
                        ", " + pc_thumb + ", " + n.run() + ", &_io" + S + ")";
        io = I + "} else if (" + made + ") {\n" + copy_for(RunMemory::io);
        if (!store) io_value = I + "uint32_t _io" + S + ";\n";
    }
    text = text.substr(0, line + 1) + (hoist ? value : "") + io_value + I + "if (" +
           in_ram.substr(0, in_ram.size() - 1) + test(RunMemory::ram, regions) + ") {\n" + copy_for(RunMemory::ram) +
           rom + I + "} else if (runtime_run_in_video" + test(RunMemory::video, regions) + ") {\n" +
           copy_for(RunMemory::video) + io + I + "} else {\n" + I + "    g_cpu.R[15] = " + here + "; " + kLeaveAt +
           " = " + std::to_string(leaves.size()) + "u; goto " + n.leave + ";\n" + I + "}\n" + text.substr(split);
    leaves.push_back(ArmCodegen::straight_entry_label(in.pc));
}

// An LDM or STM of a straight run: its words are moved in line when all of
// them lie in one work RAM region (runtime_run_block_in_ram /
// runtime_run_block_load_in_ram on the lowest address and the list's
// bytes), each access charged from the wait locals of that region (the
// first non-sequential, the rest sequential), as the bus calls would be;
// otherwise the run leaves for the framed text before anything of it has
// happened, as a single transfer's does. Past the test the region is
// known: its memory, offset mask, page counters and the two access costs
// are picked once (runtime_run_block_memory and the rest), and a store's
// disturbances of idle loops are counted in one step.
void lower_block_transfer(std::string& text, const Instr& in, const RunNames& n, const std::string& here,
                          std::vector<std::string>& leaves) {
    const std::string S = uniq_suffix(in);
    for (size_t trace = text.find("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE");
         trace != std::string::npos;
         trace = text.find("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE", trace)) {
        const size_t start = text.rfind('\n', trace) + 1;
        text.erase(start, text.find('\n', trace) + 1 - start);
        trace = start;
    }
    bool costs[2] = {false, false};  // non-sequential, sequential
    replace_calls(text, "runtime_access_cycles", [&](const std::vector<std::string>& a) {
        if (a.size() != 3 || a[1] != "4u" || (a[2] != "0u" && a[2] != "1u")) {
            throw std::invalid_argument("unexpected block access cycles");
        }
        const bool sequential = a[2] == "1u";
        costs[sequential] = true;
        return std::string(sequential ? "_bs" : "_bn") + S;
    });
    const std::string lo = "uint32_t _lo" + S + " = _a" + S + ";\n";
    const size_t at = text.find(lo);
    if (at == std::string::npos) throw std::invalid_argument("straight-run block transfer without its lowest address");
    const size_t line = text.rfind('\n', at) + 1;
    const std::string I = text.substr(line, at - line);
    const u32 words = static_cast<u32>(std::popcount(in.reg_list));
    const std::string bytes = std::to_string(4u * words) + "u";
    const std::string low = "_lo" + S;
    const std::string test = in.block_load ? "runtime_run_block_load_in_ram(" + low + ", " + bytes + ", _sr.load_regions)"
                                           : "runtime_run_block_in_ram(" + low + ", " + bytes + ", _sr.store_regions)";
    std::string leave = I + "if (!" + test + ") {\n" + I + "    g_cpu.R[15] = " + here + "; " + kLeaveAt + " = " +
                        std::to_string(leaves.size()) + "u; goto " + n.leave + ";\n" + I + "}\n";
    // A load's access context waits in the run's local until the run saves.
    if (in.block_load) leave += I + kAccess + " = " + (in.thumb ? "(" + here + ") | 1u" : here) + ";\n";
    leave += I + "u8* const _bm" + S + " = runtime_run_block_memory(g_runtime_work_ram, " + low + ");\n";
    leave += I + "const uint32_t _bk" + S + " = runtime_run_block_mask(" + low + ");\n";
    if (!in.block_load) {
        leave += I + "u64* const _bp" + S + " = runtime_run_block_pages(g_runtime_work_ram, " + low + ");\n";
        leave += I + "g_idle_disturb_epoch += " + std::to_string(words) + "u;\n";
    }
    for (const bool sequential : {false, true}) {
        if (!costs[sequential]) continue;
        const std::string field = *wait_field(4u, sequential, RunMemory::ram);
        leave += I + "const uint32_t " + (sequential ? "_bs" : "_bn") + S + " = ((" + low + " >> 24) == 0x02u ? " +
                 wait_local(field, 2) + " : " + wait_local(field, 3) + ") + 1u;\n";
    }
    text.insert(at + lo.size(), leave);
    leaves.push_back(ArmCodegen::straight_entry_label(in.pc));
    replace_all(text, "bus_read_u32(", "runtime_run_block_load_u32(_bm" + S + ", _bk" + S + ", ");
    replace_all(text, "bus_write_u32(", "runtime_run_block_store_u32(_bm" + S + ", _bk" + S + ", _bp" + S + ", ");
}

// An upper bound of an instruction's cycles, as a constant and a sum of
// terms (wait-table entries, run locals) with their counts.
struct CycleBound {
    u32 constant = 0;
    std::map<std::string, u32> terms;
    void add(const CycleBound& other) {
        constant += other.constant;
        for (const auto& [term, count] : other.terms) terms[term] += count;
    }
    std::string text() const {
        std::string out = std::to_string(constant) + "u";
        for (const auto& [term, count] : terms) {
            out += " + " + (count == 1 ? term : std::to_string(count) + "u * " + term);
        }
        return out;
    }
};

// Text scanning for the lowerings' own statements.
bool is_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}
bool is_word(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
               std::string_view::npos;
}
// Takes `prefix` off the front of `s`; false when it is not there.
bool skip(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}
// Takes the text up to `end` off the front of `s` (and `end` with it).
bool take_until(std::string_view& s, std::string_view end, std::string_view* taken) {
    const size_t at = s.find(end);
    if (at == std::string_view::npos) return false;
    *taken = s.substr(0, at);
    s.remove_prefix(at + end.size());
    return true;
}
// "g_runtime_waits.<field>[<row>]" at the front of `s`: its field and row.
bool wait_entry(std::string_view s, std::string* field, std::string* row, size_t* length) {
    std::string_view rest = s;
    if (!skip(rest, "g_runtime_waits.") || rest.size() < 5) return false;
    const std::string_view f = rest.substr(0, 3);
    if (f != "n16" && f != "s16" && f != "n32" && f != "s32") return false;
    rest.remove_prefix(3);
    std::string_view digits;
    if (!skip(rest, "[") || !take_until(rest, "]", &digits) || !is_digits(digits)) return false;
    *field = std::string(f);
    *row = std::string(digits);
    *length = s.size() - rest.size();
    return true;
}

// The value of a sum of constants and wait-table entries ("2u + (uint32_t)
// g_runtime_waits.n32[8]"), or nothing for any other expression.
std::optional<CycleBound> wait_sum(const std::string& expr) {
    CycleBound out;
    for (size_t at = 0; at <= expr.size();) {
        size_t plus = expr.find(" + ", at);
        if (plus == std::string::npos) plus = expr.size();
        const std::string term = expr.substr(at, plus - at);
        std::string_view entry = term;
        std::string field, row;
        size_t length = 0;
        if (term.size() > 1 && term.back() == 'u' && is_digits(std::string_view(term).substr(0, term.size() - 1))) {
            out.constant += static_cast<u32>(std::stoul(term));
        } else if (skip(entry, "(uint32_t)") &&
                   ((entry.substr(0, 6) == "_sr_w_" && is_word(entry)) ||
                    (wait_entry(entry, &field, &row, &length) && length == entry.size()))) {
            ++out.terms[term];
        } else {
            return std::nullopt;
        }
        at = plus + 3;
    }
    return out;
}

// The right-hand side of the statement "<lhs> <op> ...;" in `text`, or
// nothing when there is no such line.
std::optional<std::string> statement_value(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + head.size();
    return text.substr(from, text.find(";\n", from) - from);
}

// An upper bound of the cycles the instruction of `text` (its quick-copy
// text, with the cycle accumulator `cyc`) can spend, read from the
// statements that set the accumulator; nothing when one of them is of a
// shape with no known bound. Every part of an instruction's cycles is at
// least zero, so the parts inside a condition count as if always taken.
std::optional<CycleBound> cycle_bound(const std::string& text, const std::string& cyc, const std::string& suffix,
                                      u32 pc) {
    CycleBound bound;
    bool declared = false;
    for (size_t at = text.find(cyc); at != std::string::npos; at = text.find(cyc, at + cyc.size())) {
        const size_t line = text.rfind('\n', at) + 1;
        const size_t eol = text.find(";\n", at);
        const std::string lead = text.substr(line, at - line);
        const std::string rest = text.substr(at + cyc.size(), eol - at - cyc.size());
        const bool declares = lead.size() >= 9 && lead.compare(lead.size() - 9, 9, "uint32_t ") == 0;
        if (rest.rfind(" = ", 0) == 0 && !declares) return std::nullopt;  // the cycles of a taken path
        if (rest.rfind(" = ", 0) != 0 && rest.rfind(" += ", 0) != 0) continue;  // read, not set
        if (declares) {
            if (declared) return std::nullopt;
            declared = true;
        }
        const std::string value = rest.substr(rest.find("= ") + 2);
        if (const std::optional<CycleBound> sum = wait_sum(value)) {
            bound.add(*sum);
        } else if (value == "_mc" + suffix) {
            // ((((ea) >> 24) == 0x02u ? <ewram wait> : <iwram wait>) + 1u)
            const std::optional<std::string> mc = statement_value(text, "uint32_t _mc" + suffix + " = ");
            std::string_view e = mc ? std::string_view(*mc) : std::string_view();
            std::string_view ea, ewram, iwram;
            if (!skip(e, "((((") || !take_until(e, ") >> 24) == 0x02u ? ", &ea) || !is_word(ea) ||
                !take_until(e, " : ", &ewram) || !take_until(e, ") + 1u)", &iwram) || !e.empty() ||
                ewram.substr(0, 6) != "_sr_w_" || !is_word(ewram) || iwram.substr(0, 6) != "_sr_w_" ||
                !is_word(iwram)) {
                return std::nullopt;
            }
            bound.add({1, {{"(uint32_t)" + std::string(ewram), 1}, {"(uint32_t)" + std::string(iwram), 1}}});
        } else if (value == "_mv" + suffix || value == "_mr" + suffix) {
            // ((uint32_t)g_runtime_waits.<field>[(ea) >> 24] + 1u), ea in the
            // video memories (the cartridge): at most the sum of their rows'
            // entries.
            const bool rom = value == "_mr" + suffix;
            const std::optional<std::string> mv = statement_value(text, "uint32_t " + value + " = ");
            std::string_view e = mv ? std::string_view(*mv) : std::string_view();
            std::string_view field, ea;
            if (!skip(e, "((uint32_t)g_runtime_waits.") || !take_until(e, "[(", &field) ||
                (field != "n16" && field != "s16" && field != "n32" && field != "s32") ||
                !take_until(e, ") >> 24] + 1u)", &ea) || !is_word(ea) || !e.empty()) {
                return std::nullopt;
            }
            CycleBound access{1, {}};
            for (const u32 row : rom ? std::vector<u32>(std::begin(kRomRows), std::end(kRomRows))
                                     : std::vector<u32>(std::begin(kVideoRows), std::end(kVideoRows))) {
                access.terms["(uint32_t)g_runtime_waits." + std::string(field) + "[" + std::to_string(row) + "]"] = 1;
            }
            bound.add(access);
        } else if (value == "_mi" + suffix) {
            // ((uint32_t)g_runtime_waits.<field>[4] + 1u): an I/O register's.
            const std::optional<std::string> mi = statement_value(text, "uint32_t _mi" + suffix + " = ");
            if (!mi || mi->size() < 2 || mi->front() != '(' || mi->back() != ')') return std::nullopt;
            const std::optional<CycleBound> sum = wait_sum(mi->substr(1, mi->size() - 2));
            if (!sum) return std::nullopt;
            bound.add(*sum);
        } else if (value == "_mw" + suffix) {
            // runtime_run_mul_wait(<operand>, <0u or 1u>, <base>u)
            const std::optional<std::string> mw = statement_value(text, "uint32_t _mw" + suffix + " = ");
            std::string_view e = mw ? std::string_view(*mw) : std::string_view();
            std::string_view operand, is_signed, base;
            if (!skip(e, "runtime_run_mul_wait(") || !take_until(e, ", ", &operand) ||
                operand.find(',') != std::string_view::npos || operand.empty() || !take_until(e, ", ", &is_signed) ||
                (is_signed != "0u" && is_signed != "1u") || !take_until(e, "u)", &base) || !e.empty() ||
                !is_digits(base)) {
                return std::nullopt;
            }
            bound.constant += static_cast<u32>(std::stoul(std::string(base))) + 4u;
        } else if (value.rfind("runtime_run_prefetch_adjust(", 0) == 0) {
            // The prefetch correction adds at most the non-sequential wait of
            // the instruction's cartridge area (gba::waits_prefetch_stall: the
            // fetch time of its halfwords is at least s + 1).
            bound.add({0, {{"(_sr.prefetch ? (uint32_t)g_runtime_waits.n16[" + std::to_string(pc >> 24) + "] : 0u)", 1}}});
        } else {
            return std::nullopt;
        }
    }
    if (!declared) return std::nullopt;
    return bound;
}

// The quick text of an instruction of a group whose cycles are not one
// constant sum (`block`, with the cycle accumulator `cyc`): the accumulator
// goes away. The constant sums the block adds to it at its top level join
// `after`, taken off the budget with the exact instructions' cycles after
// it; every other part is taken off what is left where it is added, the
// prefetch correction only while prefetch is on. A way out of the block (a transfer
// outside the memories made in line) reads the run's cycles before anything
// of the instruction, so no addition may come before the transfer's test.
// Nothing when the block is of another shape.
std::optional<std::string> quick_cycles(const std::string& block, const std::string& cyc, const std::string& left,
                                        CycleBound* after) {
    const size_t leaves = block.find("goto ");
    size_t test = std::min(block.find("if (runtime_run_in_ram("), block.find("if (runtime_run_load_in_ram("));
    if (leaves == std::string::npos) test = 0;
    if (test == std::string::npos || test > leaves) return std::nullopt;
    std::string out;
    CycleBound added;
    int depth = 0;
    bool declared = false;
    for (size_t at = 0; at < block.size();) {
        const size_t eol = block.find('\n', at) + 1;
        if (eol == 0) return std::nullopt;
        const std::string line = block.substr(at, eol - at);
        const size_t lead = line.find_first_not_of(' ');
        const std::string I = line.substr(0, lead);
        const std::string code = line.substr(lead);
        const std::string decl = "uint32_t " + cyc + " = ", add = cyc + " += ";
        const bool ends = code.size() > 2 && code.compare(code.size() - 2, 2, ";\n") == 0;
        if ((code.rfind(decl, 0) == 0 || code.rfind(add, 0) == 0) && ends) {
            const bool declares = code.rfind(decl, 0) == 0;
            const std::string value =
                code.substr((declares ? decl : add).size(), code.size() - 2 - (declares ? decl : add).size());
            if (declares && (declared || depth != 0)) return std::nullopt;
            declared = declared || declares;
            const std::string prefetch = "runtime_run_prefetch_adjust(_sr.prefetch, ";
            const std::optional<CycleBound> sum = depth == 0 ? wait_sum(value) : std::nullopt;
            if (sum) {
                added.add(*sum);
            } else if (at < test) {
                return std::nullopt;
            } else if (value.rfind(prefetch, 0) == 0) {
                out += I + "if (_sr.prefetch) " + left + " -= (int64_t)runtime_run_prefetch_adjust(1, " +
                       value.substr(prefetch.size()) + ";\n";
            } else {
                out += I + left + " -= (int64_t)(" + value + ");\n";
            }
        } else {
            out += line;
        }
        for (const char c : code) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        at = eol;
    }
    if (!declared || out.find(cyc) != std::string::npos) return std::nullopt;
    after->add(added);
    return out;
}

// What a quick copy takes off the budget for `sum`: a constant as it stands,
// a sum that reads wait states as the run local its text is worked out into
// (`costs`, "_sr_kk", shared by equal sums).
std::string cost_of(std::vector<std::string>& costs, const CycleBound& sum) {
    if (sum.terms.empty()) return "(int64_t)" + sum.text();
    const std::string text = sum.text();
    size_t k = 0;
    while (k < costs.size() && costs[k] != text) ++k;
    if (k == costs.size()) costs.push_back(text);
    return "_sr_k" + std::to_string(k);
}

// The taken path of a loop-closing branch (close_loop's text) takes its
// cycles off the budget as one run local when they are a constant sum of
// wait states; the text stays as it is otherwise.
void quick_loop_cycles(std::string& text, const std::string& cyc, const RunNames& n, std::vector<std::string>& costs) {
    const size_t trace = text.find("if (_sr.trace) {\n");
    if (trace == std::string::npos) return;
    const size_t open = text.rfind("{\n", trace - 1);
    if (open == std::string::npos) return;
    const size_t line = text.rfind('\n', trace) + 1;
    CycleBound sum;
    size_t at = open + 2;
    if (at >= line) return;
    for (bool first = true; at < line; first = false) {
        const size_t eol = text.find('\n', at) + 1;
        std::string_view line(text.data() + at, eol - at);
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (!skip(line, cyc) || !skip(line, first ? " = " : " += ") || line.size() < 2 ||
            line.substr(line.size() - 2) != ";\n") {
            return;
        }
        const std::optional<CycleBound> part = wait_sum(std::string(line.substr(0, line.size() - 2)));
        if (!part) return;
        sum.add(*part);
        at = eol;
    }
    const std::string I = text.substr(line, trace - line);
    const std::string take = I + n.left + " -= " + cyc + ";\n";
    const size_t taken = text.find(take, trace);
    const std::string settle = "_sr_cyc = " + cyc + ";";
    const size_t settles = taken == std::string::npos ? taken : text.find(settle, taken);
    if (settles == std::string::npos || text.find(take, taken + take.size()) < settles) return;
    const std::string k = cost_of(costs, sum);
    text.replace(settles, settle.size(), "_sr_cyc = (uint32_t)" + k + ";");
    text.replace(taken, take.size(), I + n.left + " -= " + k + ";\n");
    text.erase(open + 2, line - (open + 2));
}

// Moves the run's guest registers and wait states into locals: every
// "g_cpu.R[n]" (n below 15) of `body` becomes "_sr_rn", every constant
// entry of the wait table its wait_local, the cycle bound of group k
// (`bounds`) is worked out into "_sr_gk" with them and the cycles the
// groups' quick copies take off the budget in one step (`costs`) into
// "_sr_kk"; then fills the placeholders and returns the declarations the
// run starts with.
std::string localize(std::string& body, std::vector<std::string> bounds, std::vector<std::string> costs,
                     const RunNames& n) {
    std::set<int> used, written;
    std::string out;
    size_t last = 0;
    for (size_t at = body.find("g_cpu.R["); at != std::string::npos; at = body.find("g_cpu.R[", last)) {
        const size_t from = at + 8;
        const size_t close = body.find(']', from);
        if (close == std::string::npos || !is_digits(std::string_view(body).substr(from, close - from))) {
            throw std::invalid_argument("straight-run register without a constant number");
        }
        const int r = std::stoi(body.substr(from, close - from));
        out.append(body, last, at - last);
        last = close + 1;
        if (r == 15) {
            out.append(body, at, last - at);
            continue;
        }
        used.insert(r);
        out += "_sr_r" + std::to_string(r);
        // An assignment (not a comparison) writes the register.
        static const char* const kWrites[] = {" = ", " += ", " -= ", " |= ", " &= ", " ^= ", "++", "--"};
        for (const char* w : kWrites) {
            if (body.compare(last, std::strlen(w), w) == 0) written.insert(r);
        }
    }
    out.append(body, last, std::string::npos);
    std::set<std::pair<std::string, u32>> waits;
    for (const std::string& text : bounds) out += text;  // scanned with the body, taken off below
    for (const std::string& text : costs) out += text;
    for (size_t at = out.find("g_runtime_waits."); at != std::string::npos; at = out.find("g_runtime_waits.", at + 1)) {
        std::string field, row;
        size_t length = 0;
        if (wait_entry(std::string_view(out).substr(at), &field, &row, &length)) {
            waits.insert({field, static_cast<u32>(std::stoul(row))});
        }
    }
    // Work-RAM rows of the transfers.
    for (const char* field : {"n16", "s16", "n32", "s32"}) {
        for (const u32 row : {2u, 3u}) {
            if (out.find(wait_local(field, row)) != std::string::npos) waits.insert({field, row});
        }
    }
    for (const auto& [field, row] : waits) {
        const std::string from = "g_runtime_waits." + field + "[" + std::to_string(row) + "]";
        replace_all(out, from, wait_local(field, row));
        for (std::string& text : bounds) replace_all(text, from, wait_local(field, row));
        for (std::string& text : costs) replace_all(text, from, wait_local(field, row));
    }
    const bool context = out.find("_sr.") != std::string::npos;
    size_t bound_chars = 0;
    for (const std::string& text : bounds) bound_chars += text.size();
    for (const std::string& text : costs) bound_chars += text.size();
    out.erase(out.size() - bound_chars);
    std::string load = n.budget + " = g_event_budget; " + n.left + " = " + n.budget + ";";
    std::string declare = "        int64_t " + n.budget + " = g_event_budget;\n        int64_t " + n.left + " = " +
                          n.budget + ";\n";
    if (context) {
        load += " _sr = runtime_run_context();";
        declare += "        RuntimeRunContext _sr = runtime_run_context();\n";
    }
    // What the run works out of the wait table (its entries, the groups'
    // bounds and the quick copies' costs) changes only with the table, whose
    // stamp changes with every entry, and GamePak prefetch for the bounds: it
    // is worked out into the run's static record when the record was made
    // for another stamp, and read from there. After a settle only the stamp
    // is compared again.
    bool prefetch = false;
    for (const std::string& text : bounds) prefetch = prefetch || text.find("_sr.prefetch") != std::string::npos;
    if (!waits.empty() || !bounds.empty() || !costs.empty()) {
        const std::string& c = n.cache;
        const auto in_record = [&c](std::string text) {
            replace_all(text, "_sr_w_", c + "._sr_w_");
            return text;
        };
        std::string fields = "uint32_t stamp; uint32_t pf;", start = "0xFFFFFFFFu, 0u", fill;
        for (const auto& [field, row] : waits) {
            const std::string name = wait_local(field, row);
            fields += " uint32_t " + name + ";";
            start += ", 0u";
            fill += " " + c + "." + name + " = g_runtime_waits." + field + "[" + std::to_string(row) + "];";
        }
        for (size_t k = 0; k < bounds.size(); ++k) {
            fields += " uint32_t _sr_b" + std::to_string(k) + ";";
            start += ", 0u";
            fill += " " + c + "._sr_b" + std::to_string(k) + " = " + in_record(bounds[k]) + ";";
        }
        for (size_t k = 0; k < costs.size(); ++k) {
            fields += " int64_t _sr_k" + std::to_string(k) + ";";
            start += ", 0";
            fill += " " + c + "._sr_k" + std::to_string(k) + " = (int64_t)(" + in_record(costs[k]) + ");";
        }
        std::string changed = c + ".stamp != g_runtime_waits.stamp";
        fill += " " + c + ".stamp = g_runtime_waits.stamp;";
        if (prefetch) {
            changed += " || " + c + ".pf != (uint32_t)_sr.prefetch";
            fill += " " + c + ".pf = (uint32_t)_sr.prefetch;";
        }
        declare += "        static struct { " + fields + " } " + c + " = {" + start + "};\n";
        declare += "        if (" + changed + ") {" + fill + " }\n";
        load += " if (" + changed + ") {" + fill + " }";
        for (size_t k = 0; k < bounds.size(); ++k) {
            const std::string k_ = std::to_string(k);
            const std::string bound = "_sr_g" + k_ + " = runtime_straight_run_group_bound(" + c + "._sr_b" + k_ + ");";
            declare += "        int64_t " + bound + "\n";
            load += " " + bound;
        }
        replace_all(out, "_sr_w_", c + "._sr_w_");
        replace_all(out, "_sr_k", c + "._sr_k");
    }
    for (const int r : used) {
        const std::string name = "_sr_r" + std::to_string(r), from = "g_cpu.R[" + std::to_string(r) + "]";
        load += " " + name + " = " + from + ";";
        declare += "        uint32_t " + name + " = " + from + ";\n";
    }
    std::string save;
    for (const int r : written) {
        save += (save.empty() ? "" : " ") + std::string("g_cpu.R[") + std::to_string(r) + "] = _sr_r" +
                std::to_string(r) + ";";
    }
    if (out.find(kAccess) != std::string::npos) {
        load += " " + std::string(kAccess) + " = 0u;";
        declare += "        uint32_t " + std::string(kAccess) + " = 0u;\n";
        save += (save.empty() ? "" : " ") + std::string("if (") + kAccess +
                " != 0u) runtime_run_access(g_runtime_work_ram, " + kAccess + ");";
    }
    // A run that saves nothing drops its placeholder lines.
    for (size_t at = out.find(kSave); at != std::string::npos; at = out.find(kSave, at)) {
        if (save.empty()) {
            const size_t start = out.rfind('\n', at) + 1;
            out.erase(start, out.find('\n', at) + 1 - start);
            at = start;
        } else {
            out.replace(at, std::strlen(kSave), save);
            at += save.size();
        }
    }
    replace_all(out, kLoad, load);
    body = out;
    return declare;
}

// Drops the shifter's carry-out (`co`) from an instruction's text when
// nothing reads it (an operation that sets no flags): tcc would work it out
// and store it all the same.
void drop_unread_carry(std::string& text, const std::string& co) {
    const auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    size_t uses = 0, sets = 0;
    for (size_t at = text.find(co); at != std::string::npos; at = text.find(co, at + co.size())) {
        const size_t end = at + co.size();
        if ((at > 0 && is_name_char(text[at - 1])) || (end < text.size() && is_name_char(text[end]))) continue;
        ++uses;
        if (text.compare(end, 3, " = ") == 0) ++sets;
    }
    const std::string declaration = "uint32_t " + co + ";\n";
    const size_t declared = text.find(declaration);
    if (declared == std::string::npos || uses != sets + 1) return;
    const size_t line = text.rfind('\n', declared) + 1;
    if (text.find_first_not_of(' ', line) != declared) return;
    text.erase(line, declared + declaration.size() - line);
    for (size_t at = text.find(co + " = "); at != std::string::npos; at = text.find(co + " = ", at)) {
        const size_t semi = text.find(';', at);
        size_t end = semi + 1;
        if (end < text.size() && text[end] == ' ') ++end;
        const size_t start = text.rfind('\n', at) + 1;
        if (text.find_first_not_of(' ', start) == at && end < text.size() && text[end] == '\n') {
            text.erase(start, end + 1 - start);  // a line of its own
            at = start;
        } else {
            text.erase(at, end - at);
        }
    }
}

// The condition flags an instruction's quick text writes and reads, as
// bits N, Z, C, V (8, 4, 2, 1).
constexpr unsigned kFlagsAll = 0xFu;
struct FlagUse {
    size_t setter = std::string::npos;  // the start of the setter's line in the text
    size_t setter_end = 0;
    unsigned writes = 0;   // by the one setter at the instruction's top level
    unsigned reads = 0;    // through cpsr_n() .. cpsr_v(), the setter's own arguments too
    bool other = false;    // some other use of CPSR, or a way out of the run
};

// What the text of an instruction of a group does with the flags. Only a
// setter of its own line at the top level of the instruction counts as a
// write: a conditional instruction's setter sits in its condition's block.
FlagUse flag_use(const std::string& text) {
    static const std::pair<const char*, unsigned> kSetters[] = {
        {"cpsr_set_nz(", 0xCu},        {"cpsr_set_nzc_logic(", 0xEu}, {"cpsr_set_nzcv_add(", 0xFu},
        {"cpsr_set_nzcv_adc(", 0xFu},  {"cpsr_set_nzcv_sub(", 0xFu},  {"cpsr_set_nzcv_sbc(", 0xFu},
        {"cpsr_set_nzcv(", 0xFu},
    };
    static const std::pair<const char*, unsigned> kReads[] = {
        {"cpsr_n()", 0x8u}, {"cpsr_z()", 0x4u}, {"cpsr_c()", 0x2u}, {"cpsr_v()", 0x1u}};
    FlagUse use;
    use.other = text.find("goto ") != std::string::npos || text.find("arm_cond") != std::string::npos;
    int depth = 0;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        eol = eol == std::string::npos ? text.size() : eol + 1;
        std::string_view line(text.data() + at, eol - at);
        const size_t lead = std::min(line.find_first_not_of(' '), line.size());
        std::string_view code = line.substr(lead);
        for (const auto& [name, flags] : kSetters) {
            if (depth != 0 || code.substr(0, std::strlen(name)) != name || code.size() < 3 ||
                code.substr(code.size() - 3) != ");\n") {
                continue;
            }
            if (use.setter != std::string::npos) use.other = true;
            use.setter = at;
            use.setter_end = eol;
            use.writes = flags;
            code.remove_prefix(std::strlen(name));
            break;
        }
        for (size_t c = 0; c < code.size();) {
            const size_t lower = code.find("cpsr", c), upper = code.find("CPSR", c);
            const size_t hit = std::min(lower, upper);
            if (hit == std::string_view::npos) break;
            bool known = false;
            for (const auto& [name, flags] : kReads) {
                if (code.substr(hit, std::strlen(name)) == name) {
                    use.reads |= flags;
                    known = true;
                }
            }
            use.other = use.other || !known;
            c = hit + 4;
        }
        for (const char ch : code) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
        at = eol;
    }
    return use;
}

// Takes a flag write nobody sees out of an instruction's text, with the
// shifter's carry-out only it read. A compare's result, read by nothing
// else, is marked used so that it is not left set but unused.
void drop_flag_write(std::string& text, const FlagUse& use, const std::string& suffix) {
    const std::string line = text.substr(use.setter, use.setter_end - use.setter);
    text.erase(use.setter, use.setter_end - use.setter);
    drop_unread_carry(text, "_co" + suffix);
    const std::string result = "_r" + suffix;
    bool read = false;
    for (size_t at = text.find(result); at != std::string::npos; at = text.find(result, at + 1)) {
        const size_t end = at + result.size();
        const auto name_char = [&](size_t i) {
            return std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_';
        };
        if ((at > 0 && name_char(at - 1)) || (end < text.size() && name_char(end))) continue;
        const bool declared = at >= 9 && text.compare(at - 9, 9, "uint32_t ") == 0;
        const bool set = text.compare(end, 3, " = ") == 0;
        if (!declared && !set) read = true;
    }
    if (!read && line.find(result) != std::string::npos) {
        text.insert(use.setter, line.substr(0, line.find_first_not_of(' ')) + "(void)" + result + ";\n");
    }
}

// Which instructions of a group's quick copy need not write the flags: in
// the quick copy nothing leaves between its instructions but a transfer's
// way out, so a flag write whose flags are all written again by later
// instructions of the copy, before any of them reads them and before any
// way out, is never seen. At the copy's end every flag counts as read.
std::vector<bool> dead_flag_writes(const std::vector<FlagUse>& uses) {
    std::vector<bool> dead(uses.size(), false);
    unsigned live = kFlagsAll;
    for (size_t k = uses.size(); k-- > 0;) {
        const FlagUse& u = uses[k];
        if (u.other) {
            live = kFlagsAll;
            continue;
        }
        dead[k] = u.writes != 0 && (u.writes & live) == 0;
        live = (live & ~u.writes) | u.reads;
    }
    return dead;
}

// Removes `line` from the front of `text`; false when it is not there.
bool take_front(std::string& text, const std::string& line) {
    if (text.compare(0, line.size(), line) != 0) return false;
    text.erase(0, line.size());
    return true;
}

bool take_back(std::string& text, const std::string& line) {
    if (text.size() < line.size() || text.compare(text.size() - line.size(), line.size(), line) != 0) return false;
    text.erase(text.size() - line.size());
    return true;
}

}  // namespace

bool ArmCodegen::supports_straight_run(const Instr& in) {
    if (in.undefined || in.writes_pc || in.is_branch || in.cond == Cond::NV || in.pc <= 0x3FFFu) return false;
    if (is_data_operation(in.op)) {
        // An ARM data operation naming r15 as destination writes it or, for
        // the tests, loads CPSR from SPSR.
        return in.thumb || in.rd != 15;
    }
    if (is_multiply(in.op)) return in.rd != 15 && in.rn != 15;
    // Loads and stores by a register base, and loads relative to the pc (a
    // literal pool: in the cartridge, a read of the image); r15 neither
    // loaded nor stored.
    if (is_single_transfer_op(in.op)) return in.rd != 15 && (in.base != 15 || !is_single_store_op(in.op));
    return false;
}

bool ArmCodegen::supports_straight_block(const Instr& in, const CodegenCtx& ctx) {
    if ((in.op != IrOp::ldm && in.op != IrOp::stm) || in.undefined || in.cond == Cond::NV || in.pc <= 0x3FFFu) {
        return false;
    }
    if (!ctx.pc_base.empty() || !ctx.straight_store_hits.empty() || ctx.native_region) return false;
    return in.reg_list != 0 && (in.reg_list & 0x8000u) == 0 && !in.block_user && in.block_base != 15;
}

bool ArmCodegen::closes_straight_loop(const Instr& in, u32 head, const CodegenCtx& ctx) {
    if (in.op != IrOp::b || in.undefined || in.cond == Cond::NV || in.pc <= 0x3FFFu || in.target != head) return false;
    if (in.target >= in.pc || in.target < ctx.range_start || !ctx.pc_base.empty()) return false;
    // An idle loop's back edge reports itself to the idle-loop detector.
    return ctx.idle_backedge_pcs == nullptr || ctx.idle_backedge_pcs->count(in.pc) == 0;
}

std::string ArmCodegen::straight_entry_label(u32 pc) {
    char label[24];
    std::snprintf(label, sizeof label, "SR_IN_%08X", pc);
    return label;
}

std::string ArmCodegen::straight_check_label(u32 pc) {
    char label[24];
    std::snprintf(label, sizeof label, "SR_AT_%08X", pc);
    return label;
}

std::string ArmCodegen::emit_straight_run(const std::vector<Instr>& instrs, const CodegenCtx& ctx,
                                          const std::string& exit_label) {
    if (instrs.empty() || ctx.native_region || (!ctx.pc_base.empty() && ctx.straight_code_matches.empty())) {
        throw std::invalid_argument("straight run outside ordinary translated code");
    }
    RunNames n;
    n.budget = "_budget" + uniq_suffix(instrs.front());
    n.left = "_left" + uniq_suffix(instrs.front());
    n.loop = "SR_LOOP" + uniq_suffix(instrs.front());
    n.settle = "SR_SETTLE" + uniq_suffix(instrs.front());
    n.leave = "SR_LEAVE" + uniq_suffix(instrs.front());
    n.cache = "_sr_c" + uniq_suffix(instrs.front());
    std::vector<std::string> leaves;  // the entry labels of the transfers' framed text
    // A copy of code in RAM enters, and goes on after a settle, only while
    // its live bytes are still the ones it was made from.
    if (!ctx.straight_code_matches.empty()) {
        n.open = "(runtime_straight_run_open() && " + ctx.straight_code_matches + ")";
    }
    std::string body;
    // The instructions that share the settle block, in order: where the run
    // goes on after the settle, and the framed text it leaves for.
    struct Settle {
        std::string on, frame;
    };
    std::vector<Settle> settles;
    // Instructions whose cycles have a bound go in groups: when more than
    // the group's bound is left of the budget, no tick inside it can spend
    // the budget, and the group runs without a test per instruction;
    // otherwise each instruction tests as it goes.
    struct Member {
        std::string head, block, cyc, checked, suffix;
        CycleBound bound;
        bool exact;  // spends its bound exactly: its accumulator is only declared
    };
    std::vector<Member> group;
    std::vector<std::string> bounds;  // of the groups, in order
    // The quick text of `members`: the exact instructions' cycles are taken
    // off the budget together, before the next instruction that reads what
    // is left, or at the end; the sums that read wait states are worked out
    // into run locals (`costs`) when the run (re)starts. An instruction that
    // can leave the run reads what is left on the way out: the cycles before
    // it go first.
    std::vector<std::string> costs;
    const auto quick_text = [&](const Member* first, const Member* last) {
        std::string text;
        CycleBound pending;
        const auto take_pending = [&] {
            if (pending.constant == 0 && pending.terms.empty()) return;
            text += "        " + n.left + " -= " + cost_of(costs, pending) + ";\n";
            pending = CycleBound{};
        };
        std::vector<FlagUse> uses;
        for (const Member* m = first; m != last; ++m) uses.push_back(flag_use(m->block));
        const std::vector<bool> dead = dead_flag_writes(uses);
        for (const Member* m = first; m != last; ++m) {
            std::string block = m->block;
            const FlagUse& use = uses[static_cast<size_t>(m - first)];
            if (dead[static_cast<size_t>(m - first)]) drop_flag_write(block, use, m->suffix);
            if (m->exact) {
                pending.add(m->bound);
                text += m->head + block + "        }\n";
                continue;
            }
            if (block.find("goto ") != std::string::npos) take_pending();
            CycleBound after;
            if (const std::optional<std::string> quick = quick_cycles(block, m->cyc, n.left, &after)) {
                text += m->head + *quick + "        }\n";
                pending.add(after);
            } else {
                take_pending();
                text += m->head + block + "        " + n.left + " -= " + m->cyc + ";\n        }\n";
            }
        }
        take_pending();
        return text;
    };
    const auto bound_of = [](const Member* first, const Member* last) {
        CycleBound sum;
        for (const Member* m = first; m != last; ++m) sum.add(m->bound);
        return sum;
    };
    // A group runs quick while more than its bound (worked out with the run's
    // locals into _sr_gk) is left of the budget, and otherwise (in a loop)
    // tries its halves the same way, down to groups of fewer than
    // 2 * kHalfGroup that test every instruction. A shorter group runs quick more often, but
    // costs a test more and a bound more to work out when the wait table
    // changes; each level of halves is one more copy of the group's text.
    constexpr size_t kGroupSize = 32;
    constexpr size_t kHalfGroup = 4;
    const bool closes_loop = closes_straight_loop(instrs.back(), instrs.front().pc, ctx);
    const auto flush_group = [&] {
        if (group.size() < 2) {
            for (const Member& m : group) body += m.checked;
            group.clear();
            return;
        }
        // Past a group's test, each half of a long group of a loop has a
        // quick copy and a test of its own: only the half where the budget
        // runs out tests every instruction. (A run that does not close a
        // loop works its bounds out each time it is entered: there the
        // halves' bounds would cost more than they save.)
        const auto split = [&](const auto& self, const Member* first, const Member* last) -> void {
            body += "        if (" + n.left + " > _sr_g" + std::to_string(bounds.size()) + ") {\n" +
                    quick_text(first, last) + "        } else {\n";
            bounds.push_back(bound_of(first, last).text());
            if (closes_loop && last - first >= static_cast<std::ptrdiff_t>(2 * kHalfGroup)) {
                const Member* mid = first + (last - first) / 2;
                self(self, first, mid);
                self(self, mid, last);
            } else {
                for (const Member* m = first; m != last; ++m) body += m->checked;
            }
            body += "        }\n";
        };
        split(split, group.data(), group.data() + group.size());
        group.clear();
    };
    for (const Instr& in : instrs) {
        const bool loop = &in == &instrs.back() && closes_straight_loop(in, instrs.front().pc, ctx);
        const bool block_transfer = supports_straight_block(in, ctx);
        if (!loop && !block_transfer && !supports_straight_run(in)) {
            throw std::invalid_argument("instruction cannot sit in a straight run");
        }
        std::string text = emit_reference_instr(in, ctx, nullptr);
        drop_unread_carry(text, "_co" + uniq_suffix(in));
        const std::string here = pc_expr(in.pc, ctx);
        const std::string next = "    g_cpu.R[15] = " + pc_expr(in.pc + (in.thumb ? 2u : 4u), ctx) + ";\n";
        const std::string tick = "    runtime_tick_fast(" + cyc_var_for(in) + ");\n";
        const bool framed = take_front(text, "    g_cpu.R[15] = " + here + ";\n") &&
                            take_front(text, "    if (runtime_yield_check()) return;\n") &&
                            take_front(text, "    if (g_runtime_insn_trace) runtime_insn_fp();\n") &&
                            take_back(text, tick) && take_back(text, next);
        if (!framed || text.find("return") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction leaves its frame");
        }
        if (loop) {
            const std::string frame = close_loop(text, in, ctx, n, settles.size());
            settles.push_back({n.loop, frame});
            quick_loop_cycles(text, cyc_var_for(in), n, costs);
        } else if (text.find("g_cpu.R[15]") != std::string::npos || text.find("runtime_tick") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction leaves its frame");
        }
        if (is_single_transfer_op(in.op)) lower_transfer(text, in, n, here, leaves);
        if (block_transfer) lower_block_transfer(text, in, n, here, leaves);
        if (text.find("bus_") != std::string::npos || text.find("runtime_trace_event") != std::string::npos ||
            text.find("runtime_access_cycles(") != std::string::npos) {
            throw std::invalid_argument("straight-run instruction calls out");
        }
        replace_all(text, "runtime_prefetch_adjust(", "runtime_run_prefetch_adjust(_sr.prefetch, ");
        replace_all(text, "runtime_mul_wait(", "runtime_run_mul_wait(");
        const u32 after = in.pc + (in.thumb ? 2u : 4u);
        std::string block;
        for (size_t at = 0; at < text.size();) {
            const size_t eol = text.find('\n', at);
            block += "    " + text.substr(at, eol + 1 - at);
            at = eol + 1;
        }
        const std::string head = "        /* " + fmt_hex32(in.pc) + " */\n        {\n";
        // A store that may have written the running copy of RAM code leaves
        // for the byte check of the next instruction.
        const bool store_watched = !ctx.straight_store_hits.empty() && is_single_store_op(in.op);
        const std::string held = store_watched && !ctx.pc_base.empty() ? held_var_for(in) : std::string();
        std::string checked = head + block;
        if (!store_watched) {
            // The settle block comes back after the instruction's block, so
            // that no jump passes the declarations inside it.
            const std::string on = "SR_ON" + uniq_suffix(in);
            checked += shared_budget_test(n, "        ", cyc_var_for(in), pc_expr(after, ctx), settles.size()) +
                       "        }\n" + on + ":;\n";
            settles.push_back({on, straight_check_label(after)});
        } else {
            // A watched store settles in place: after the settle it may
            // still have to leave for dispatch or for the byte check.
            checked += budget_test(n, "        ", cyc_var_for(in), pc_expr(after, ctx), straight_check_label(after),
                                   held);
            // One that rewrote the instructions fetched after it leaves for
            // dispatch, which runs them as they were fetched.
            if (!held.empty()) {
                checked += "        if (" + held + ") {\n            " + kSave +
                           "\n            runtime_straight_run_tick(" + n.run() + ");\n            g_cpu.R[15] = " +
                           pc_expr(after, ctx) + ";\n            KORVANE_TAIL_DISPATCH(" + pc_expr(after, ctx) +
                           ");\n        }\n";
            }
            checked += "        if (" + ctx.straight_store_hits + "(_ea" + uniq_suffix(in) + ")) {\n            " +
                       kSave + "\n            runtime_straight_run_tick(" + n.run() + ");\n            g_cpu.R[15] = " +
                       pc_expr(after, ctx) + ";\n            goto " + straight_check_label(after) + ";\n        }\n";
            checked += "        }\n";
        }
        std::optional<CycleBound> bound;
        if (!loop && !store_watched) bound = cycle_bound(block, cyc_var_for(in), uniq_suffix(in), in.pc);
        if (!bound) {
            flush_group();
            body += checked;
            continue;
        }
        if (group.size() == kGroupSize) flush_group();
        const std::string cyc = cyc_var_for(in);
        group.push_back({head, block, cyc, checked, uniq_suffix(in), *bound, block.find(cyc) == block.rfind(cyc)});
    }
    flush_group();
    const Instr& last = instrs.back();
    body += std::string("        ") + kSave + "\n";
    body += "        runtime_straight_run_tick(" + n.run() + ");\n";
    body += "        g_cpu.R[15] = " + pc_expr(last.pc + (last.thumb ? 2u : 4u), ctx) + ";\n";
    body += "        goto " + exit_label + ";\n";
    if (!settles.empty()) {
        // The settle of the instructions' budget tests, in one place: the
        // run's cycles go on the clock, the tick settles, and the run goes on
        // after the instruction that spent the budget while the frame is
        // still not wanted, or else leaves for that instruction's framed
        // successor.
        std::string on, frame;
        for (size_t k = 0; k < settles.size(); ++k) {
            const std::string c = k + 1 == settles.size() ? "default" : "case " + std::to_string(k) + "u";
            on += "        " + c + ": goto " + settles[k].on + ";\n";
            frame += "        " + c + ": goto " + settles[k].frame + ";\n";
        }
        body += n.settle + ":;\n        " + kSave + "\n        runtime_straight_run_settle(" + n.run() +
                ", _sr_cyc);\n        if (!" + n.open + ") {\n        switch (_sr_at) {\n" + frame +
                "        }\n        }\n        " + kLoad + "\n        switch (_sr_at) {\n" + on + "        }\n";
    }
    if (!leaves.empty()) {
        body += n.leave + ":;\n        " + kSave + "\n        runtime_straight_run_tick(" + n.run() +
                ");\n        switch (" + kLeaveAt + ") {\n";
        for (size_t k = 0; k < leaves.size(); ++k) {
            const std::string c = k + 1 == leaves.size() ? "default" : "case " + std::to_string(k) + "u";
            body += "        " + c + ": goto " + leaves[k] + ";\n";
        }
        body += "        }\n";
    }
    body += "    }\n";
    std::string declare = localize(body, bounds, costs, n);
    if (!leaves.empty()) declare += "        uint32_t " + std::string(kLeaveAt) + ";\n";
    // Set by every budget test before it jumps to the settle block, which
    // alone reads them: left unset at the head, which costs no store there.
    if (!settles.empty()) declare += "        uint32_t _sr_cyc;\n        uint32_t _sr_at;\n";
    std::string out = "    if (" + n.open + ") {\n" + declare;
    if (closes_straight_loop(last, instrs.front().pc, ctx)) out += n.loop + ":;\n";
    return out + body;
}

}  // namespace armv4t
