// The link-register scan: a forward walk over decoded instructions with one
// visited set and one instruction budget shared by every path.
#include "src/armv4t/finder/link_register_liveness.h"

#include <unordered_set>

#include "src/armv4t/finder/image_bytes.h"

namespace korvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

constexpr u8 kLr = 14;
constexpr u16 kLrBit = 1u << kLr;

// Instructions decoded per query, whatever the branching.
constexpr u32 kScanBudget = 256;

// The BIOS and the cartridge ROM: the only code that stays where it is.
constexpr bool in_code_region(u32 address) {
    return address < 0x4000 || (address >= 0x08000000 && address <= 0x0DFFFFFF);
}

struct Scan {
    const u8* image;
    u64 size;
    u32 base;
    bool thumb;
    std::unordered_set<u32> visited;
    u32 budget = kScanBudget;

    bool from(u32 pc);
};

// What one instruction says about r14.
enum class Verdict {
    Dead,      // overwritten under AL before any read
    Live,      // read, or the scan cannot follow
    Continue,  // untouched: go on with the next instruction
};

constexpr Verdict written_if(const Instr& in, bool writes_lr) {
    return writes_lr && in.cond == Cond::AL ? Verdict::Dead : Verdict::Continue;
}

// Everything but control flow, which `Scan::from` handles first.
Verdict judge(const Instr& in) {
    switch (in.op) {
    case IrOp::bl_lo: case IrOp::swi: case IrOp::msr:
        return Verdict::Live;
    case IrOp::ldr: case IrOp::ldrb: case IrOp::ldrh: case IrOp::ldrsb: case IrOp::ldrsh:
        if (in.base == kLr || (in.offset_is_reg && in.offset_rm == kLr)) return Verdict::Live;
        return written_if(in, in.rd == kLr);
    case IrOp::str: case IrOp::strb: case IrOp::strh:
        if (in.rd == kLr || in.base == kLr || (in.offset_is_reg && in.offset_rm == kLr)) return Verdict::Live;
        return Verdict::Continue;
    case IrOp::ldm:
        if (in.block_user || in.block_base == kLr) return Verdict::Live;
        return written_if(in, (in.reg_list & kLrBit) != 0);
    case IrOp::stm:
        if (in.block_user || in.block_base == kLr || (in.reg_list & kLrBit) != 0) return Verdict::Live;
        return Verdict::Continue;
    case IrOp::swp: case IrOp::swpb:
        if (in.rn == kLr || in.rm == kLr) return Verdict::Live;
        return written_if(in, in.rd == kLr);
    case IrOp::mul: case IrOp::mla: case IrOp::umull: case IrOp::umlal: case IrOp::smull: case IrOp::smlal:
        if (in.rd == kLr || in.rn == kLr || in.rs == kLr || in.rm == kLr) return Verdict::Live;
        return Verdict::Continue;
    case IrOp::mrs:
        return written_if(in, in.rd == kLr);
    default:
        break;
    }
    if (in.op < IrOp::and_ || in.op > IrOp::mvn) return Verdict::Live;

    // Data processing.
    if (in.op2.is_reg && (in.op2.rm == kLr || (in.op2.shift_by_reg && in.op2.shift_amount == kLr))) {
        return Verdict::Live;
    }
    switch (in.op) {
    case IrOp::tst: case IrOp::teq: case IrOp::cmp: case IrOp::cmn:
        // The ARM form with rd 15 restores CPSR from SPSR in a privileged
        // mode, which may switch to another bank's r14.
        if (!in.thumb && in.rd == 15) return Verdict::Live;
        return in.rn == kLr ? Verdict::Live : Verdict::Continue;
    case IrOp::mov: case IrOp::mvn:
        return written_if(in, in.rd == kLr);
    default:
        if (in.rn == kLr) return Verdict::Live;
        return written_if(in, in.rd == kLr);
    }
}

bool Scan::from(u32 pc) {
    const u32 step = thumb ? 2 : 4;
    for (;;) {
        if (!visited.insert(pc).second) return true;  // a loop or a join: judged on its first visit
        if (budget == 0 || !in_code_region(pc)) return false;
        --budget;
        if (pc < base || u64{pc - base} + step > size) return false;

        const Instr in = decode_image_instruction(image + (pc - base), pc, thumb ? CpuMode::Thumb : CpuMode::Arm);
        if (in.undefined || in.op == IrOp::UND) return false;

        switch (in.op) {
        case IrOp::bl:
            return in.cond == Cond::AL;
        case IrOp::bl_hi:
            return true;  // the first half of a Thumb BL already writes r14
        case IrOp::b:
            if (in.cond == Cond::AL) {
                pc = in.target;
                continue;
            }
            if (!from(in.target)) return false;
            pc += step;
            continue;
        default:
            break;
        }
        if (in.writes_pc || in.is_branch) return false;
        switch (judge(in)) {
        case Verdict::Dead: return true;
        case Verdict::Live: return false;
        case Verdict::Continue: break;
        }
        pc += step;
    }
}

}  // namespace

bool link_register_dead_at(const unsigned char* image, unsigned long long size, unsigned base, unsigned pc,
                           bool thumb) {
    if (image == nullptr) return false;
    pc &= ~1u;
    if (!in_code_region(pc)) return false;
    Scan scan{image, size, base, thumb, {}, kScanBudget};
    return scan.from(pc);
}

}  // namespace korvane
