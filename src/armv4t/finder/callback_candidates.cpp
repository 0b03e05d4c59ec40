// Callback candidates: stored words offered as Thumb code pointers, tiny
// callback leaves, and the work-RAM bases a routine stores through. All three
// answer at once, with no effect, while the callback window is empty; every
// scan is bounded to 64 bytes and stays below the window's end.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/image_bytes.h"

namespace korvane {

namespace {

using armv4t::Instr;
using armv4t::IrOp;

// The longest stretch of code the leaf test and the store scan read.
constexpr u32 kShortRoutineBytes = 64;

constexpr u32 kRamStart = 0x02000000;
constexpr u32 kRamEnd = 0x04000000;  // exclusive: both work RAMs

constexpr bool in_guest_ram(u32 a) { return a >= kRamStart && a < kRamEnd; }

bool is_data_op(IrOp op) {
    switch (op) {
    case IrOp::and_: case IrOp::eor: case IrOp::sub: case IrOp::rsb: case IrOp::add: case IrOp::adc:
    case IrOp::sbc: case IrOp::tst: case IrOp::teq: case IrOp::cmp: case IrOp::cmn: case IrOp::orr:
    case IrOp::mov: case IrOp::bic: case IrOp::mvn:
        return true;
    default:
        return false;
    }
}

bool is_compare(IrOp op) { return op == IrOp::tst || op == IrOp::teq || op == IrOp::cmp || op == IrOp::cmn; }

bool is_single_load(IrOp op) {
    return op == IrOp::ldr || op == IrOp::ldrb || op == IrOp::ldrh || op == IrOp::ldrsb || op == IrOp::ldrsh;
}

bool is_single_store(IrOp op) { return op == IrOp::str || op == IrOp::strb || op == IrOp::strh; }

u32 store_size(IrOp op) { return op == IrOp::str ? 4 : op == IrOp::strh ? 2 : 1; }

// A leaf may write the argument registers and r12, nothing else.
constexpr bool leaf_may_write(u8 reg) { return reg < 4 || reg == 12; }

bool changes_control_flow(const Instr& in) {
    return in.is_branch || in.is_call || in.writes_pc || in.op == IrOp::bx;
}

// What the store scan knows of one register.
struct TrackedRegister {
    bool known = false;
    u32 value = 0;
    u32 ram_root = 0;  // the RAM pointer `value` was derived from, or 0
};

// Unshifted register operand of a data operation.
bool plain_register(const armv4t::Op2& op2) {
    return op2.is_reg && !op2.shift_by_reg && op2.shift == armv4t::kShiftLsl && op2.shift_amount == 0;
}

}  // namespace

void FunctionFinder::harvest_stored_callback(u32 word) {
    if (!callback_window_open() || (word & 1) == 0) return;
    const u32 a = word & ~1u;
    if (!in_callback_window(a) || !in_image(a) || addr_in_data_range(a)) return;
    const u64 key = seed_key(a, CpuMode::Thumb);
    if (callback_keys.contains(key)) return;

    const bool function = fits_callback_function(a) && is_thumb_func_prologue(a) &&
                          looks_like_code(a, CpuMode::Thumb, true);
    if (!function && !is_thumb_callback_leaf(a)) return;
    callback_keys.insert(key);
    pending_callback_seeds.push_back(FunctionSeed{a, CpuMode::Thumb, {}, 0, true, false});
    ++stats.callback_seeds;
}

bool FunctionFinder::is_thumb_callback_leaf(u32 a) const {
    if ((a & 1) != 0 || !fits_callback_routine(a)) return false;
    const u64 limit = std::min<u64>(u64{a} + kShortRoutineBytes, callback_window_end);

    std::vector<u32> pending{a};
    std::unordered_set<u32> visited;
    bool returns = false;
    while (!pending.empty()) {
        const u32 b = pending.back();
        pending.pop_back();
        if (!visited.insert(b).second) continue;
        if (u64{b} + 2 > limit || !can_read_at(b, 2) || addr_in_data_range(b)) return false;
        const Instr in = armv4t::ThumbDecoder::decode(read_u16(b), b);
        if (in.undefined || in.op == IrOp::UND || in.is_call || in.op == IrOp::swi) return false;

        if (in.op == IrOp::bx) {
            if (in.rm != 14) return false;
            returns = true;
            continue;
        }
        if (in.op == IrOp::b) {
            if (in.target <= b) return false;  // loops are not leaves
            pending.push_back(in.target);
            if (in.cond != armv4t::Cond::AL) pending.push_back(b + 2);
            continue;
        }
        if (changes_control_flow(in) || armv4t::op_index(in.op) > armv4t::op_index(IrOp::mul)) return false;

        if (is_data_op(in.op) || in.op == IrOp::mul) {
            if (!is_compare(in.op) && !leaf_may_write(in.rd)) return false;
        } else if (is_single_load(in.op)) {
            if (!leaf_may_write(in.rd) || in.writeback || in.base == 13) return false;
        } else if (is_single_store(in.op)) {
            if (in.writeback || in.base == 13) return false;
        } else {
            return false;  // block transfers and the rest
        }
        pending.push_back(b + 2);
    }
    return returns;
}

std::vector<u32> FunctionFinder::thumb_ram_store_roots(u32 start) const {
    std::vector<u32> roots;
    if ((start & 1) != 0 || !in_callback_window(start)) return roots;
    const u64 limit = std::min<u64>(u64{start} + kShortRoutineBytes, callback_window_end);

    std::array<TrackedRegister, 15> regs{};
    auto reg = [&regs](u8 r) { return r < regs.size() ? regs[r] : TrackedRegister{}; };
    auto set = [&regs](u8 r, const TrackedRegister& t) {
        if (r < regs.size()) regs[r] = t;
    };
    auto derived = [](u32 value, u32 root) {
        return TrackedRegister{true, value, in_guest_ram(value) ? root : 0};
    };

    for (u64 pc = start; pc + 2 <= limit; pc += 2) {
        const u32 at = static_cast<u32>(pc);
        if (!can_read_at(at, 2) || addr_in_data_range(at)) break;
        const Instr in = armv4t::ThumbDecoder::decode(read_u16(at), at);
        if (in.undefined || in.op == IrOp::UND || changes_control_flow(in) || in.op == IrOp::swi ||
            in.op == IrOp::ldm) {
            break;
        }

        if (is_compare(in.op)) continue;
        if (in.op == IrOp::mov) {
            if (!in.op2.is_reg) {
                set(in.rd, {true, in.op2.imm, 0});
            } else {
                set(in.rd, plain_register(in.op2) ? reg(in.op2.rm) : TrackedRegister{});
            }
            continue;
        }
        if (in.op == IrOp::ldr && in.base == 15 && !in.offset_is_reg && !in.writeback) {
            const u32 pool = (at & ~3u) + 4;
            const u32 literal = in.add_offset ? pool + in.offset_imm : pool - in.offset_imm;
            if (can_read_at(literal, 4)) {
                const u32 word = read_u32(literal);
                set(in.rd, {true, word, in_guest_ram(word) ? word : 0});
            } else {
                set(in.rd, {});
            }
            continue;
        }
        if (in.op == IrOp::add || in.op == IrOp::sub) {
            const TrackedRegister source = reg(in.rn);
            const bool add = in.op == IrOp::add;
            TrackedRegister result{};
            if (!in.op2.is_reg) {
                if (source.known) {
                    result = derived(add ? source.value + in.op2.imm : source.value - in.op2.imm, source.ram_root);
                }
            } else if (plain_register(in.op2)) {
                const TrackedRegister operand = reg(in.op2.rm);
                if (source.known && operand.known && operand.ram_root == 0) {
                    result = derived(add ? source.value + operand.value : source.value - operand.value,
                                     source.ram_root);
                }
            }
            set(in.rd, result);
            continue;
        }
        if (is_single_store(in.op)) {
            if (!in.pre_index || in.writeback) break;
            const TrackedRegister b = reg(in.base);
            if (!b.known || b.ram_root == 0) continue;
            u32 offset = in.offset_imm;
            if (in.offset_is_reg) {
                const TrackedRegister o = reg(in.offset_rm);
                if (!o.known || in.offset_shift_amount != 0 || in.offset_shift != armv4t::kShiftLsl) continue;
                offset = o.value;
            }
            const u32 t = in.add_offset ? b.value + offset : b.value - offset;
            const u32 size = store_size(in.op);
            if (t >= kRamStart && t <= kRamEnd - size && (t & (size - 1)) == 0) roots.push_back(b.ram_root);
            continue;
        }
        if (in.op == IrOp::stm) {
            if (in.block_base != 13 || !in.block_pre || in.block_up || !in.block_writeback) break;
            set(13, {});  // a push: the stack pointer moved
            continue;
        }
        set(in.rd, {});
    }

    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

}  // namespace korvane
