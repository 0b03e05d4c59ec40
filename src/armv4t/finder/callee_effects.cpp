// Callee register effects: what a call leaves of its caller's registers and
// stack, memoised per callee.
//
// The callee is explored symbolically. Every register holds a symbol: i for
// the entry value of ri, 0x10000 + d for the entry stack pointer plus d, or
// unknown; the stack slots the callee writes hold symbols too. Each path ends
// at a return, whose surviving registers narrow the summary, or at a state
// already seen. Anything the exploration cannot follow (an indirect jump, a
// loop without a return, recursion, an unreadable byte, a spent budget)
// makes the summary invalid, and callers treat the call as unknown.
#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/image_bytes.h"

namespace korvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

using Symbol = i32;

constexpr Symbol kUnknown = -1;
constexpr Symbol kReturnAddress = 14;  // the entry value of lr
constexpr Symbol kEntryStack = 0x10000;
constexpr Symbol kStackLow = kEntryStack - 0x1000;
constexpr Symbol kStackHigh = kEntryStack + 0x1000;

// Limits of one summary.
constexpr u32 kEffectsMaxDepth = 11;       // nested calls below an outside request
constexpr u32 kMaxCodeBytes = 4096; // from the entry
constexpr std::size_t kMaxSlots = 128;
constexpr u32 kEffectsStepBudget = 2048;

constexpr bool is_stack_symbol(Symbol s) { return s >= kStackLow && s <= kStackHigh; }

// The stack symbol `s` + delta, or unknown once it leaves the tracked span.
constexpr Symbol moved(Symbol s, i64 delta) {
    const i64 v = i64{s} + delta;
    return v >= kStackLow && v <= kStackHigh ? static_cast<Symbol>(v) : kUnknown;
}

struct EffectsState {
    u32 pc = 0;
    CpuMode mode = CpuMode::Thumb;
    std::array<Symbol, 16> regs{};
    std::map<i32, Symbol> slots;  // byte offset from the entry stack pointer -> symbol
};

// Everything that tells two states apart.
std::vector<i64> signature(const EffectsState& s) {
    std::vector<i64> sig;
    sig.reserve(2 + s.regs.size() + 2 * s.slots.size());
    sig.push_back(s.pc);
    sig.push_back(instruction_size(s.mode));
    for (const Symbol r : s.regs) sig.push_back(r);
    for (const auto& [offset, symbol] : s.slots) {
        sig.push_back(offset);
        sig.push_back(symbol);
    }
    return sig;
}

u32 transfer_size(IrOp op) {
    switch (op) {
    case IrOp::ldr: case IrOp::str: return 4;
    case IrOp::ldrh: case IrOp::strh: case IrOp::ldrsh: return 2;
    default: return 1;
    }
}

// One exploration of a callee; `finder` answers nested calls.
class EffectsExplorer {
public:
    EffectsExplorer(FunctionFinder& finder, u32 callee, CpuMode mode, u32 depth)
        : finder_(finder), callee_(callee), depth_(depth) {
        EffectsState entry;
        entry.pc = callee;
        entry.mode = mode;
        for (u32 i = 0; i < entry.regs.size(); ++i) entry.regs[i] = static_cast<Symbol>(i);
        entry.regs[13] = kEntryStack;
        pending_.push_back(std::move(entry));
    }

    FunctionFinder::ThumbCallEffects run() {
        while (!pending_.empty() && !invalid_) {
            EffectsState s = std::move(pending_.back());
            pending_.pop_back();
            follow(s);
        }
        if (invalid_ || !returned_) return {};
        return {true, preserved_, writes_caller_stack_};
    }

private:
    // Steps one path until it returns, ends at a known state or fails.
    void follow(EffectsState& s) {
        while (!invalid_) {
            const u32 size = instruction_size(s.mode);
            if (s.pc < callee_ || u64{s.pc} + size > u64{callee_} + kMaxCodeBytes || !finder_.can_read_at(s.pc, size) ||
                finder_.addr_in_data_range(s.pc) || s.slots.size() > kMaxSlots || steps_ == 0) {
                invalid_ = true;
                return;
            }
            --steps_;
            if (!visited_.insert(signature(s)).second) return;

            const u32 at = s.pc;
            const Instr in = s.mode == CpuMode::Thumb
                                 ? armv4t::ThumbDecoder::decode(finder_.read_u16(at), at)
                                 : armv4t::ArmDecoder::decode(finder_.read_u32(at), at);
            if (in.undefined || in.op == IrOp::UND || in.op == IrOp::swi) {
                invalid_ = true;
                return;
            }
            if (in.op == IrOp::b) {
                EffectsState taken = s;
                taken.pc = in.target;
                pending_.push_back(std::move(taken));
                if (in.cond == Cond::AL) return;
                s.pc += size;
                continue;
            }
            if (!in.thumb && in.cond != Cond::AL) {
                EffectsState skipped = s;
                skipped.pc += size;
                pending_.push_back(std::move(skipped));
            }
            if (!step(s, in)) return;
        }
    }

    // Applies one instruction other than B; false when the path ends.
    bool step(EffectsState& s, const Instr& in) {
        const u32 size = instruction_size(s.mode);
        if (in.op == IrOp::bl || in.op == IrOp::bl_hi) return call(s, in);
        if (in.op == IrOp::bx) {
            if (in.thumb && in.rm == 15) {
                s.mode = CpuMode::Arm;
                s.pc = (s.pc + 4) & ~3u;
                return true;
            }
            return_to(s, s.regs[in.rm]);
            return false;
        }
        if (armv4t::is_data_processing_op(in.op)) {
            if (armv4t::is_compare_op(in.op)) {
                s.pc += size;
                return true;
            }
            const Symbol value = data_result(s, in);
            if (in.rd == 15) {
                return_to(s, value);
                return false;
            }
            s.regs[in.rd] = value;
            s.pc += size;
            return true;
        }
        if (is_single_transfer_op(in.op)) return single_transfer(s, in);
        if (in.op == IrOp::ldm || in.op == IrOp::stm) return block_transfer(s, in);
        if (in.is_branch || in.is_call || in.writes_pc) {
            invalid_ = true;
            return false;
        }
        switch (in.op) {
        case IrOp::msr:
            break;
        case IrOp::umull: case IrOp::umlal: case IrOp::smull: case IrOp::smlal:
            s.regs[in.rd] = kUnknown;
            s.regs[in.rn] = kUnknown;
            break;
        default:
            s.regs[in.rd] = kUnknown;
            break;
        }
        s.pc += size;
        return true;
    }

    Symbol data_result(const EffectsState& s, const Instr& in) const {
        if (in.op == IrOp::mov && armv4t::is_plain_register(in.op2)) return s.regs[in.op2.rm];
        if ((in.op == IrOp::add || in.op == IrOp::sub) && !in.op2.is_reg && is_stack_symbol(s.regs[in.rn])) {
            const i64 delta = in.op == IrOp::add ? i64{in.op2.imm} : -i64{in.op2.imm};
            return moved(s.regs[in.rn], delta);
        }
        return kUnknown;
    }

    // A jump to `target` with the path's registers: a return when it goes
    // back to the entry lr with the stack balanced.
    void return_to(const EffectsState& s, Symbol target) {
        if (target != kReturnAddress || s.regs[13] != kEntryStack) {
            invalid_ = true;
            return;
        }
        u16 mask = 1u << 13;
        for (u32 i = 0; i <= 12; ++i) {
            if (s.regs[i] == static_cast<Symbol>(i)) mask |= static_cast<u16>(1u << i);
        }
        if (s.regs[14] == kReturnAddress) mask |= 1u << 14;
        preserved_ &= mask;
        returned_ = true;
    }

    bool call(EffectsState& s, const Instr& in) {
        u32 target = in.target;
        u32 length = instruction_size(s.mode);
        if (in.op == IrOp::bl_hi) {
            const u32 low_at = s.pc + 2;
            if (!finder_.can_read_at(low_at, 2)) {
                invalid_ = true;
                return false;
            }
            const Instr low = armv4t::ThumbDecoder::decode(finder_.read_u16(low_at), low_at);
            if (low.op != IrOp::bl_lo) {
                invalid_ = true;
                return false;
            }
            target += low.comment;
            length = 4;
        }
        const FunctionFinder::ThumbCallEffects nested = finder_.thumb_call_effects(target, s.mode, depth_ + 1);
        if (!nested.valid) {
            invalid_ = true;
            return false;
        }
        for (u32 i = 0; i <= 13; ++i) {
            if ((nested.preserved & (1u << i)) == 0) s.regs[i] = kUnknown;
        }
        s.regs[14] = kUnknown;
        if (nested.writes_caller_stack) {
            writes_caller_stack_ = true;
            const Symbol sp = s.regs[13];
            for (auto& [offset, symbol] : s.slots) {
                if (!is_stack_symbol(sp) || offset >= sp - kEntryStack) symbol = kUnknown;
            }
        }
        s.pc += length;
        return true;
    }

    // A store of `size` bytes at stack offset d.
    void store_slot(EffectsState& s, i32 d, u32 size, Symbol value) {
        for (auto& [offset, symbol] : s.slots) {
            if (offset < d + static_cast<i32>(size) && d < offset + 4) symbol = kUnknown;
        }
        if (size == 4 && (d & 3) == 0) s.slots[d] = value;
        if (d >= 0) writes_caller_stack_ = true;
    }

    Symbol load_slot(const EffectsState& s, i32 d, u32 size) const {
        if (size != 4 || (d & 3) != 0) return kUnknown;
        const auto it = s.slots.find(d);
        return it == s.slots.end() ? kUnknown : it->second;
    }

    bool single_transfer(EffectsState& s, const Instr& in) {
        const u32 size = transfer_size(in.op);
        const Symbol base = s.regs[in.base];
        Symbol loaded = kUnknown;
        if (in.base != 15 && is_stack_symbol(base)) {
            if (in.offset_is_reg || in.writeback || !in.pre_index) {
                invalid_ = true;
                return false;
            }
            const i32 d = (base - kEntryStack) + (in.add_offset ? 1 : -1) * static_cast<i32>(in.offset_imm);
            if (is_single_store_op(in.op)) {
                store_slot(s, d, size, s.regs[in.rd]);
            } else {
                loaded = load_slot(s, d, size);
            }
        } else if (in.writeback) {
            s.regs[in.base] = kUnknown;
        }
        if (!is_single_store_op(in.op)) {
            if (in.rd == 15) {
                return_to(s, loaded);
                return false;
            }
            s.regs[in.rd] = loaded;
        }
        s.pc += instruction_size(s.mode);
        return true;
    }

    bool block_transfer(EffectsState& s, const Instr& in) {
        const u32 n = static_cast<u32>(std::popcount(in.reg_list));
        const bool base_listed = (in.reg_list & (1u << in.block_base)) != 0;
        if (n == 0 || in.block_base > 14 || (base_listed && in.block_writeback)) {
            invalid_ = true;
            return false;
        }
        const bool loads_pc = in.block_load && (in.reg_list & 0x8000) != 0;
        const Symbol base = s.regs[in.block_base];
        if (!is_stack_symbol(base)) {
            if (loads_pc) {
                invalid_ = true;
                return false;
            }
            if (in.block_load) {
                for (u32 r = 0; r < 16; ++r) {
                    if (in.reg_list & (1u << r)) s.regs[r] = kUnknown;
                }
            }
            if (in.block_writeback) s.regs[in.block_base] = kUnknown;
            s.pc += instruction_size(s.mode);
            return true;
        }

        const i32 d = base - kEntryStack;
        const i32 span = 4 * static_cast<i32>(n);
        i32 offset = in.block_up ? (in.block_pre ? d + 4 : d) : (in.block_pre ? d - span : d - span + 4);
        Symbol pc_value = kUnknown;
        for (u32 r = 0; r < 16; ++r) {
            if ((in.reg_list & (1u << r)) == 0) continue;
            if (in.block_load) {
                const Symbol v = load_slot(s, offset, 4);
                if (r == 15) {
                    pc_value = v;
                } else {
                    s.regs[r] = v;
                }
            } else {
                store_slot(s, offset, 4, s.regs[r]);
            }
            offset += 4;
        }
        if (in.block_writeback) s.regs[in.block_base] = moved(base, in.block_up ? span : -span);
        if (loads_pc) {
            return_to(s, pc_value);
            return false;
        }
        s.pc += instruction_size(s.mode);
        return true;
    }

    FunctionFinder& finder_;
    u32 callee_;
    u32 depth_;
    std::vector<EffectsState> pending_;
    std::set<std::vector<i64>> visited_;
    u32 steps_ = kEffectsStepBudget;
    bool invalid_ = false;
    bool returned_ = false;
    u16 preserved_ = 0xFFFF;
    bool writes_caller_stack_ = false;
};

}  // namespace

FunctionFinder::ThumbCallEffects FunctionFinder::thumb_call_effects(u32 callee, CpuMode mode, u32 depth) {
    const u64 key = seed_key(callee, mode);
    if (const auto it = call_effects_cache.find(key); it != call_effects_cache.end()) return it->second;

    const u32 size = instruction_size(mode);
    if (depth > kEffectsMaxDepth || (callee & (size - 1)) != 0 || !in_image(callee) || !can_read_at(callee, size) ||
        addr_in_data_range(callee) || call_effects_in_progress.contains(key)) {
        return {};
    }
    call_effects_in_progress.insert(key);
    const ThumbCallEffects answer = EffectsExplorer(*this, callee, mode, depth).run();
    call_effects_in_progress.erase(key);
    call_effects_cache[key] = answer;
    return answer;
}

}  // namespace korvane
