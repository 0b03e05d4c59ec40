// Contextual callback propagation: Thumb code followed with some argument
// registers known, queueing the code pointers it stores or calls through.
//
// A bounded, path-sensitive constant propagator. Each path carries r0-r15
// and the condition flags; an undecided conditional branch forks, an AND
// with one small known mask forks once per value it can give, and a call
// descends into the callee with the known arguments and keeps what the
// callee's summary says it preserves. Words stored with STR are offered as
// stored callbacks; a call through a `BX Rm` veneer with Rm known queues Rm's
// target. Contexts already examined are skipped, so repeated calls are free.
#include <array>
#include <bit>
#include <cstdio>
#include <vector>

#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/image_bytes.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

constexpr u32 kMaxDepth = 16;
constexpr u32 kStepBudget = 8192;
constexpr u32 kCodeWindowBytes = 2048;
constexpr std::size_t kMaxWaitingForks = 15;

struct RegisterValue {
    bool known = false;
    u32 value = 0;
    u32 load_address = 0;  // the image address a word load took `value` from, or 0
};

struct PathState {
    u32 pc = 0;
    std::array<RegisterValue, 16> regs{};
    bool flags_known = false;
    armv4t::CPSR flags{};  // N, Z, C and V only, valid while `flags_known`
};

constexpr RegisterValue known_value(u32 value) { return {true, value, 0}; }

// Register `r` as an operand: r15 reads as the word-aligned pc + 4.
RegisterValue operand_register(const PathState& s, u8 r) {
    if (r == 15) return known_value((s.pc + 4) & ~3u);
    return s.regs[r];
}

// The shifter operand of a data operation: an immediate, or a register
// shifted by an immediate amount. Unknown for a shift by register or ROR.
RegisterValue shifter_operand(const PathState& s, const armv4t::Op2& op2) {
    if (!op2.is_reg) return known_value(op2.imm);
    const RegisterValue r = operand_register(s, op2.rm);
    if (!r.known || op2.shift_by_reg) return {};
    const u32 amount = op2.shift_amount;  // LSR/ASR #0 mean 32
    switch (op2.shift) {
    case armv4t::kShiftLsl:
        if (amount == 0) return r;  // an unshifted copy keeps where it was loaded from
        return known_value(r.value << amount);
    case armv4t::kShiftLsr:
        return known_value(amount == 0 ? 0 : r.value >> amount);
    case armv4t::kShiftAsr:
        return known_value(amount == 0 ? static_cast<u32>(static_cast<i32>(r.value) >> 31)
                                       : static_cast<u32>(static_cast<i32>(r.value) >> amount));
    default:
        return {};
    }
}

u32 load_size(IrOp op) {
    switch (op) {
    case IrOp::ldr: return 4;
    case IrOp::ldrh: case IrOp::ldrsh: return 2;
    default: return 1;
    }
}

bool is_load(IrOp op) {
    return op == IrOp::ldr || op == IrOp::ldrh || op == IrOp::ldrsh || op == IrOp::ldrb || op == IrOp::ldrsb;
}

// One call of the analysis: its fork stack and step budget.
class Propagator {
public:
    Propagator(FunctionFinder& finder, u32 start, u32 depth, FunctionFinder::CallbackFlow flow)
        : finder_(finder), start_(start), depth_(depth), flow_(flow) {}

    void run(PathState first) {
        waiting_.push_back(std::move(first));
        while (!waiting_.empty() && steps_ > 0) {
            PathState s = std::move(waiting_.back());
            waiting_.pop_back();
            follow(s);
        }
    }

private:
    void fork(const PathState& s, u32 pc) {
        if (waiting_.size() > kMaxWaitingForks) return;
        PathState copy = s;
        copy.pc = pc;
        waiting_.push_back(std::move(copy));
    }

    void follow(PathState& s) {
        while (steps_ > 0) {
            if (s.pc < start_ || u64{s.pc} + 2 > u64{start_} + kCodeWindowBytes || !finder_.can_read_at(s.pc, 2) ||
                finder_.addr_in_data_range(s.pc)) {
                return;
            }
            --steps_;
            const Instr in = armv4t::ThumbDecoder::decode(finder_.read_u16(s.pc), s.pc);
            if (in.undefined || in.op == IrOp::UND || in.op == IrOp::swi) return;
            if (in.op == IrOp::b) {
                if (in.cond == Cond::AL || (s.flags_known && armv4t::Interpreter::cond_passes(in.cond, s.flags))) {
                    fork(s, in.target);
                    return;
                }
                if (!s.flags_known) fork(s, in.target);
                s.pc += 2;
                continue;
            }
            if (in.op == IrOp::bl_hi) {
                if (!call(s, in)) return;
                continue;
            }
            if (in.is_branch || in.is_call || in.writes_pc || in.op == IrOp::bx || in.cond != Cond::AL) return;
            step(s, in);
            s.pc += 2;
        }
    }

    // A Thumb BL; false when the path ends.
    bool call(PathState& s, const Instr& hi) {
        const u32 low_at = s.pc + 2;
        if (!finder_.can_read_at(low_at, 2)) return false;
        const Instr low = armv4t::ThumbDecoder::decode(finder_.read_u16(low_at), low_at);
        if (low.op != IrOp::bl_lo) return false;
        const u32 target = (hi.target + low.comment) & ~1u;
        if (!finder_.can_read_at(target, 2) || finder_.addr_in_data_range(target)) return false;

        const Instr first = armv4t::ThumbDecoder::decode(finder_.read_u16(target), target);
        if (first.op == IrOp::bx && first.rm <= 13 && s.regs[first.rm].known) {
            through_veneer(s.regs[first.rm]);
            return false;
        }

        u8 mask = 0;
        std::array<u32, 4> args{};
        for (u32 i = 0; i < 4; ++i) {
            if (!s.regs[i].known) continue;
            mask |= static_cast<u8>(1u << i);
            args[i] = s.regs[i].value;
        }
        finder_.harvest_contextual_callbacks(target, mask, args, depth_ + 1, false, flow_);
        const FunctionFinder::ThumbCallEffects effects = finder_.thumb_call_effects(target, CpuMode::Thumb, 0);
        if (!effects.valid) return false;
        for (u32 i = 0; i <= 13; ++i) {
            if ((effects.preserved & (1u << i)) == 0) s.regs[i] = {};
        }
        s.regs[14] = {};
        s.flags_known = false;
        s.pc += 4;
        return true;
    }

    // A call through a register veneer whose register holds `rm`.
    void through_veneer(const RegisterValue& rm) {
        const u32 target = rm.value & ~1u;
        const CpuMode mode = (rm.value & 1) != 0 ? CpuMode::Thumb : CpuMode::Arm;
        if (!finder_.in_callback_window(target) || !finder_.in_image(target) ||
            !finder_.looks_like_code(target, mode, false)) {
            return;
        }
        const u64 key = seed_key(target, mode);
        if (finder_.callback_keys.insert(key).second) {
            finder_.pending_callback_seeds.push_back(FunctionSeed{target, mode, {}, 0, true, false});
            ++finder_.stats.callback_seeds;
        }
        if (rm.load_address >= u64{finder_.base} + 4 && finder_.can_read_at(rm.load_address - 4, 4)) {
            finder_.harvest_stored_callback(finder_.read_u32(rm.load_address - 4));
        }
    }

    // One plain instruction, its flags first.
    void step(PathState& s, const Instr& in) {
        if (in.set_flags) s.flags_known = false;
        switch (in.op) {
        case IrOp::ldm:
        case IrOp::stm:
            if (in.block_load) {
                for (u32 r = 0; r < 16; ++r) {
                    if ((in.reg_list & (1u << r)) != 0) s.regs[r] = {};
                }
            }
            if (in.block_writeback) s.regs[in.block_base] = {};
            return;
        case IrOp::mul: {
            const RegisterValue& m = s.regs[in.rm];
            const RegisterValue& r = s.regs[in.rs];
            s.regs[in.rd] = m.known && r.known ? known_value(m.value * r.value) : RegisterValue{};
            return;
        }
        case IrOp::str:
            if (!in.writeback && in.pre_index && s.regs[in.rd].known) {
                finder_.harvest_stored_callback(s.regs[in.rd].value);
            }
            return;
        case IrOp::strb:
        case IrOp::strh:
            return;
        case IrOp::mov:
            s.regs[in.rd] = shifter_operand(s, in.op2);
            if (!(in.op2.is_reg && in.op2.shift == armv4t::kShiftLsl && in.op2.shift_amount == 0 &&
                  !in.op2.shift_by_reg)) {
                s.regs[in.rd].load_address = 0;
            }
            return;
        case IrOp::and_: case IrOp::eor: case IrOp::sub: case IrOp::add: case IrOp::orr: case IrOp::bic:
            arithmetic(s, in);
            return;
        case IrOp::cmp: {
            const RegisterValue a = operand_register(s, in.rn);
            const RegisterValue b = shifter_operand(s, in.op2);
            if (a.known && b.known) {
                const u32 r = a.value - b.value;
                s.flags_known = true;
                s.flags.n = r >> 31;
                s.flags.z = a.value == b.value ? 1u : 0u;
                s.flags.c = b.value <= a.value ? 1u : 0u;
                s.flags.v = ((a.value ^ b.value) & (a.value ^ r)) >> 31;
            }
            return;
        }
        case IrOp::tst: case IrOp::teq: case IrOp::cmn:
            return;
        default:
            if (is_load(in.op)) {
                load(s, in);
                return;
            }
            s.regs[in.rd] = {};
            return;
        }
    }

    void arithmetic(PathState& s, const Instr& in) {
        const RegisterValue a = operand_register(s, in.rn);
        const RegisterValue b = shifter_operand(s, in.op2);
        if (a.known && b.known) {
            u32 r = 0;
            switch (in.op) {
            case IrOp::and_: r = a.value & b.value; break;
            case IrOp::eor: r = a.value ^ b.value; break;
            case IrOp::sub: r = a.value - b.value; break;
            case IrOp::add: r = a.value + b.value; break;
            case IrOp::orr: r = a.value | b.value; break;
            default: r = a.value & ~b.value; break;
            }
            s.regs[in.rd] = known_value(r);
            return;
        }
        s.regs[in.rd] = {};
        if (in.op != IrOp::and_ || a.known == b.known) return;
        // One side a small mask: the result is one of its sub-masks.
        const u32 mask = a.known ? a.value : b.value;
        if (mask > 0xFF || std::popcount(mask) > 4) return;
        s.flags_known = false;
        for (u32 v = mask; v != 0; v = (v - 1) & mask) {
            PathState copy = s;
            copy.pc = s.pc + 2;
            copy.regs[in.rd] = known_value(v);
            waiting_.push_back(std::move(copy));
        }
        s.regs[in.rd] = known_value(0);
    }

    void load(PathState& s, const Instr& in) {
        RegisterValue loaded;
        const RegisterValue base = operand_register(s, in.base);
        bool address_known = in.pre_index && !in.writeback && base.known;
        u32 offset = in.offset_imm;
        if (address_known && in.offset_is_reg) {
            const RegisterValue index = s.regs[in.offset_rm];
            address_known = index.known && in.offset_shift == armv4t::kShiftLsl && in.offset_shift_amount < 32;
            offset = index.value << (in.offset_shift_amount & 31);
        }
        if (address_known) {
            const u32 address = in.add_offset ? base.value + offset : base.value - offset;
            const u32 size = load_size(in.op);
            if ((address & (size - 1)) == 0 && finder_.in_image(address) && finder_.can_read_at(address, size)) {
                u32 value = 0;
                switch (in.op) {
                case IrOp::ldr: value = finder_.read_u32(address); break;
                case IrOp::ldrh: value = finder_.read_u16(address); break;
                case IrOp::ldrsh: value = static_cast<u32>(static_cast<i16>(finder_.read_u16(address))); break;
                case IrOp::ldrb: value = read_byte(address); break;
                default: value = static_cast<u32>(static_cast<i8>(read_byte(address))); break;
                }
                loaded = {true, value, in.op == IrOp::ldr ? address : 0u};
            }
        }
        s.regs[in.rd] = loaded;
    }

    // One readable image byte.
    u8 read_byte(u32 address) const {
        if (finder_.can_read_at(address, 2)) return static_cast<u8>(finder_.read_u16(address));
        return static_cast<u8>(finder_.read_u16(address - 1) >> 8);
    }

    FunctionFinder& finder_;
    u32 start_;
    u32 depth_;
    FunctionFinder::CallbackFlow flow_;
    std::vector<PathState> waiting_;
    u32 steps_ = kStepBudget;
};

// Inserts `context` unless the set is full; false when the context must not
// be analysed (seen before, or no room left).
bool admit(FunctionFinder::CallbackContextSet& set, const FunctionFinder::CallbackContext& context,
           const char* label) {
    if (set.contexts.size() >= set.limit) {
        if (!set.exhausted) {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kFinder, korvane::platform::LogLevel::kInfo,
                "callback %s analysis budget exhausted; additional contexts remain unexamined\n", label);
            set.exhausted = true;
        }
        return false;
    }
    return set.contexts.insert(context).second;
}

ContextualCallbacksHarvester g_contextual_callbacks_seam = nullptr;

}  // namespace

void set_contextual_callbacks_harvester(ContextualCallbacksHarvester harvester) {
    g_contextual_callbacks_seam = harvester;
}

void FunctionFinder::harvest_contextual_callbacks(u32 address, u8 known_mask, const std::array<u32, 4>& regs,
                                                  u32 depth, bool branch_mode, CallbackFlow flow) {
    if (g_contextual_callbacks_seam != nullptr) {
        g_contextual_callbacks_seam(*this, address, known_mask, regs, depth, branch_mode, flow);
        return;
    }
    known_mask &= 0x0F;
    if (depth >= kMaxDepth || !callback_window_open() || (known_mask == 0 && !branch_mode)) return;
    if ((address & 1) != 0 || !in_image(address) || !can_read_at(address, 2) || addr_in_data_range(address)) return;

    if (!branch_mode) {
        CallbackContext context{address, known_mask, 0, 0, 0, 0};
        for (u32 i = 0; i < 4; ++i) {
            if ((known_mask & (1u << i)) != 0) context[2 + i] = regs[i];
        }
        CallbackContextSet& set = flow == CallbackFlow::BranchCallSite       ? branch_call_site_contexts
                                  : flow == CallbackFlow::ByteDomainCallSite ? byte_domain_contexts
                                                                             : call_site_contexts;
        if (!admit(set, context, callback_flow_label(flow))) return;
    } else {
        if (branch_sites.sites.size() >= branch_sites.limit) {
            if (!branch_sites.exhausted) {
                korvane::platform::log_line(korvane::platform::LogCategory::kFinder, korvane::platform::LogLevel::kInfo,
                                            "callback branch analysis budget exhausted; additional branch "
                                            "contexts remain unexamined\n");
                branch_sites.exhausted = true;
            }
            return;
        }
        if (!branch_sites.sites.insert(address).second) return;
        flow = CallbackFlow::BranchCallSite;
    }

    PathState first;
    first.pc = address;
    for (u32 i = 0; i < 4; ++i) {
        if ((known_mask & (1u << i)) != 0) first.regs[i] = known_value(regs[i]);
    }
    Propagator(*this, address, depth, flow).run(std::move(first));
}

}  // namespace korvane
