// Memory transfers of the interpreter: single and halfword loads and stores,
// load and store multiple, and swap.
//
// Every datum moves in exactly one bus access, in the order the ARM7TDMI
// makes them; no access is repeated or merged. Misaligned addresses behave as
// on the hardware: word loads rotate, halfword loads from odd addresses
// rotate (LDRH) or degrade to a signed byte (LDRSH), stores align down.
//
// Templates over the register file `S` and the bus type `B` (armv4t::Bus or
// a final class derived from it, whose calls then bind directly). `timed`:
// compute memory cycles and the prefetch correction (the caller wants a cycle
// count); otherwise the bus is asked for nothing but the data accesses.
#pragma once

#include <bit>
#include <concepts>

#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/cpu/instr_timing.h"
#include "src/armv4t/cpu/interpreter_internal.h"

namespace armv4t::interp {

// Data accesses below the cartridge space leave the game-pak prefetch buffer
// running; the bus corrects the instruction's cycles for it.
constexpr u32 kPrefetchLimit = 0x08000000;

template <typename B>
inline int prefetch_correction(B& bus, int cycles, const Instr& in) {
    return bus.prefetch_stall(cycles, in.pc, in.thumb) - cycles;
}

// Whether code at pc lies in memory a store can rewrite (regions 0x2-0x7):
// there, the instructions the CPU has fetched after a store may be among the
// bytes it writes.
constexpr bool code_rewritable(u32 pc) { return pc - 0x02000000u < 0x06000000u; }

// Before a store of `in` writes the bytes [begin, begin + size): a bus that
// follows code rewritten ahead of the CPU (before_code_store) hears of it.
// `Watch`: the step was chosen for a store whose code is rewritable
// (code_rewritable); every other store's step has no such question in it.
// `code_store_apart`: whether such a store surely writes none of them (asked
// by a path that leaves every other store to the general step).
template <typename B>
concept CodeStoreBus = requires(B& b, const Instr& in, u32 a) {
    b.before_code_store(in, a, a);
    { b.code_store_apart(in, a, a) } -> std::same_as<bool>;
};

template <bool Watch, typename B>
[[gnu::always_inline]] inline void before_store(B& bus, const Instr& in, u32 begin, u32 size) {
    if constexpr (Watch && CodeStoreBus<B>) bus.before_code_store(in, begin, size);
}

// Registers 8-14 of the User bank, for LDM/STM with the S bit: FIQ keeps the
// User r8-r12 in usr_r8_12, every mode but User and System keeps the User
// r13/r14 in bank slot 0.
template <typename S>
inline u32* user_bank_slot(S& s, u32 i) {
    const u32 mode = cpsr_mode(s);
    if (i >= 8 && i <= 12 && mode == kModeFiq) return &s.usr_r8_12[i - 8];
    if (i == 13 && !is_user_or_system(mode)) return &s.bank_r13[0];
    if (i == 14 && !is_user_or_system(mode)) return &s.bank_r14[0];
    return &regs(s)[i];
}

// The offset forms of single and halfword transfers a step can be built
// for: any, an immediate, or a register shifted left by an immediate (not
// r15).
enum class XferForm : u8 { kAny, kImm, kRegLsl };

// `Op` is the instruction's op (ldr .. ldrsh), fixed when the program is
// built so that its width and direction cost no test; `F` the form of its
// offset, when known.
template <IrOp Op, XferForm F = XferForm::kAny, bool Watch = false, typename S, typename B>
Effect exec_single_transfer(S& s, B& bus, const Instr& in, bool timed) {
    static_assert(op_index(Op) >= op_index(IrOp::ldr) && op_index(Op) <= op_index(IrOp::ldrsh));
    auto& r = regs(s);
    // Base: r15 reads pc + 8 (ARM) or the word-aligned pc + 4 (Thumb PC-relative loads).
    const u32 b = in.base != 15 ? r[in.base] : in.thumb ? (in.pc + 4) & ~3u : in.pc + 8;

    u32 o = in.offset_imm;
    if constexpr (F == XferForm::kRegLsl) {
        o = r[in.offset_rm] << in.offset_shift_amount;
    } else if constexpr (F == XferForm::kAny) {
        if (in.offset_is_reg) {
            const u32 v = in.offset_rm == 15 ? in.pc + (in.thumb ? 4 : 8) : r[in.offset_rm];
            o = shift_by_immediate(in.offset_shift, v, in.offset_shift_amount, flag_c(s)).value;
        }
    }
    const u32 moved = in.add_offset ? b + o : b - o;
    const u32 a = in.pre_index ? moved : b;

    constexpr bool load = Op == IrOp::ldr || Op == IrOp::ldrb || Op == IrOp::ldrh || Op == IrOp::ldrsb ||
                          Op == IrOp::ldrsh;
    Effect e;
    if (timed) {
        constexpr u8 width = (Op == IrOp::ldr || Op == IrOp::str)                        ? 4
                             : (Op == IrOp::ldrb || Op == IrOp::strb || Op == IrOp::ldrsb) ? 1
                                                                                           : 2;
        const int m = static_cast<int>(bus.access_cycles(a, width, false));
        e.cycles = m;
        if (a < kPrefetchLimit) e.cycles += prefetch_correction(bus, m + (load ? 1 : 0), in);
    }

    if constexpr (!load) {
        const u32 v = F == XferForm::kAny && in.rd == 15 ? in.pc + 12 : r[in.rd];
        // The store carries the address as the CPU drives it; the bus
        // aligns it (an 8-bit device picks its byte lane by the low bits).
        if constexpr (Op == IrOp::str) {
            before_store<Watch>(bus, in, a & ~3u, 4);
            bus.write32(a, v);
        } else if constexpr (Op == IrOp::strb) {
            before_store<Watch>(bus, in, a, 1);
            bus.write8(a, static_cast<u8>(v));
        } else {
            before_store<Watch>(bus, in, a & ~1u, 2);
            bus.write16(a, static_cast<u16>(v));
        }
        if (in.writeback) r[in.base] = moved;
        return e;
    }

    u32 v = 0;
    if constexpr (Op == IrOp::ldr) {
        v = ror32(bus.read32(a & ~3u), 8 * (a & 3));
    } else if constexpr (Op == IrOp::ldrb) {
        v = bus.read8(a);
    } else if constexpr (Op == IrOp::ldrh) {
        // An odd address reads the halfword below and rotates it in 32 bits.
        v = (a & 1) ? ror32(bus.read16(a - 1), 8) : bus.read16(a);
    } else if constexpr (Op == IrOp::ldrsb) {
        v = static_cast<u32>(static_cast<i32>(static_cast<i8>(bus.read8(a))));
    } else {  // ldrsh: an odd address loads the sign-extended byte
        v = (a & 1) ? static_cast<u32>(static_cast<i32>(static_cast<i8>(bus.read8(a))))
                    : static_cast<u32>(static_cast<i32>(static_cast<i16>(bus.read16(a))));
    }
    // Write-back first, so a load into its own base keeps the loaded value.
    if (in.writeback && in.base != in.rd) r[in.base] = moved;
    if (F == XferForm::kAny && in.rd == 15) {
        r[15] = v & (in.thumb ? ~1u : ~3u);  // the Thumb state does not change
        e.status = kStepBranched;
    } else {
        r[in.rd] = v;
    }
    return e;
}

// A bus with in-line paths for single transfers: load_in_line<T>(aligned,
// &value) and store_in_line<T>(address, value) for the common memory (work
// RAM, say), load_cartridge_in_line<T>(aligned, &value) for the cartridge,
// each making the access with every effect of the matching read or write and
// answering true, or answering false having done nothing.
template <typename B>
concept InLineTransferBus = requires(B& b, u32 a, u32* v) {
    { b.template load_in_line<u32>(a, v) } -> std::same_as<bool>;
    { b.template load_cartridge_in_line<u32>(a, v) } -> std::same_as<bool>;
    { b.template store_in_line<u32>(a, a) } -> std::same_as<bool>;
};

// The addressing of a single transfer, fixed in a step chosen for it: bit 2
// pre-indexed, bit 1 the offset added, bit 0 the base written back (the
// instruction's pre_index, add_offset and writeback); kAnyAddressing: read
// from the instruction.
inline constexpr int kAnyAddressing = -1;
inline constexpr u32 kXferAddressings = 8;
constexpr int xfer_addressing(const Instr& in) {
    return (in.pre_index ? 4 : 0) | (in.add_offset ? 2 : 0) | (in.writeback ? 1 : 0);
}

// The data access of exec_single_transfer<Op, F> for a transfer of offset
// form `F` (kImm or kRegLsl; r15 not transferred, nor a written-back base)
// and addressing `A` (xfer_addressing, or kAnyAddressing), made through the
// bus's in-line path, with its write-back: true, with the address in
// *address, or false, with nothing changed, when that path does not take the
// access. Its cycles are transfer_cycles'.
// `Cartridge`: a load through the cartridge path instead.
template <IrOp Op, XferForm F, bool Cartridge = false, bool Watch = false, int A = kAnyAddressing, typename S,
          InLineTransferBus B>
[[gnu::always_inline]] inline bool transfer_in_line(S& s, B& bus, const Instr& in, u32* address) {
    static_assert(F != XferForm::kAny);
    constexpr bool load = Op == IrOp::ldr || Op == IrOp::ldrb || Op == IrOp::ldrh || Op == IrOp::ldrsb ||
                          Op == IrOp::ldrsh;
    static_assert(load || !Cartridge);
    const auto load_as = [&bus]<typename T>(u32 aligned, u32* v) {
        if constexpr (Cartridge) {
            return bus.template load_cartridge_in_line<T>(aligned, v);
        } else {
            return bus.template load_in_line<T>(aligned, v);
        }
    };
    auto& r = regs(s);
    // Base: r15 reads pc + 8 (ARM) or the word-aligned pc + 4 (Thumb PC-relative loads).
    const u32 b = in.base != 15 ? r[in.base] : in.thumb ? (in.pc + 4) & ~3u : in.pc + 8;
    const u32 o = F == XferForm::kRegLsl ? r[in.offset_rm] << in.offset_shift_amount : in.offset_imm;
    const bool pre_index = A == kAnyAddressing ? in.pre_index : (A & 4) != 0;
    const bool add_offset = A == kAnyAddressing ? in.add_offset : (A & 2) != 0;
    const bool writeback = A == kAnyAddressing ? in.writeback : (A & 1) != 0;
    const u32 moved = add_offset ? b + o : b - o;
    const u32 a = pre_index ? moved : b;

    if constexpr (load) {
        u32 v = 0;
        if constexpr (Op == IrOp::ldr) {
            if (!load_as.template operator()<u32>(a & ~3u, &v)) return false;
            v = ror32(v, 8 * (a & 3));
        } else if constexpr (Op == IrOp::ldrh) {
            if (!load_as.template operator()<u16>(a & ~1u, &v)) return false;
            v = ror32(v, 8 * (a & 1));
        } else if constexpr (Op == IrOp::ldrb) {
            if (!load_as.template operator()<u8>(a, &v)) return false;
        } else if constexpr (Op == IrOp::ldrsb) {
            if (!load_as.template operator()<u8>(a, &v)) return false;
            v = static_cast<u32>(static_cast<i32>(static_cast<i8>(v)));
        } else {  // ldrsh: an odd address loads the sign-extended byte
            if (a & 1) {
                if (!load_as.template operator()<u8>(a, &v)) return false;
                v = static_cast<u32>(static_cast<i32>(static_cast<i8>(v)));
            } else {
                if (!load_as.template operator()<u16>(a, &v)) return false;
                v = static_cast<u32>(static_cast<i32>(static_cast<i16>(v)));
            }
        }
        if (writeback && in.base != in.rd) r[in.base] = moved;
        r[in.rd] = v;
    } else {
        const u32 v = r[in.rd];
        // A store that may write into the instructions fetched after it
        // takes the general step, which holds them.
        if constexpr (Watch && CodeStoreBus<B>) {
            if (!bus.code_store_apart(in, a & ~static_cast<u32>(Op == IrOp::str ? 3 : Op == IrOp::strh ? 1 : 0),
                                      Op == IrOp::str ? 4 : Op == IrOp::strh ? 2 : 1)) [[unlikely]] {
                return false;
            }
        }
        bool done;
        if constexpr (Op == IrOp::str) {
            done = bus.template store_in_line<u32>(a, v);
        } else if constexpr (Op == IrOp::strb) {
            done = bus.template store_in_line<u8>(a, static_cast<u8>(v));
        } else {
            done = bus.template store_in_line<u16>(a, static_cast<u16>(v));
        }
        if (!done) return false;
        if (writeback) r[in.base] = moved;
    }
    *address = a;
    return true;
}

// The cycles of a single transfer whose data access at `address`
// transfer_in_line made, into *cycles, as the general step counts them
// (asked after the access, which on the in-line path changes nothing they
// depend on); kStepContinue. `Cartridge`: the access was a cartridge load
// (else it lay below the cartridge). The instruction lies below 0x10000000.
template <IrOp Op, bool Thumb, bool Cartridge = false, typename B>
[[gnu::always_inline]] inline int transfer_cycles(B& bus, const Instr& in, u32 address, unsigned* cycles) {
    constexpr bool load = Op == IrOp::ldr || Op == IrOp::ldrb || Op == IrOp::ldrh || Op == IrOp::ldrsb ||
                          Op == IrOp::ldrsh;
    constexpr u8 width = (Op == IrOp::ldr || Op == IrOp::str)                          ? 4
                         : (Op == IrOp::ldrb || Op == IrOp::strb || Op == IrOp::ldrsb) ? 1
                                                                                       : 2;
    constexpr int base = static_cast<int>(instr_cycle_base(Op));
    if constexpr (requires { bus.in_line_transfer_cycles(address, width, 1, in.pc, Thumb, Cartridge); }) {
        *cycles = static_cast<unsigned>(
            base + bus.in_line_transfer_cycles(address, width, load ? 1 : 0, in.pc, Thumb, Cartridge));
    } else {
        const int m = static_cast<int>(bus.access_cycles(address, width, false));
        int n = base + m;
        if (!Cartridge) n += prefetch_correction(bus, m + (load ? 1 : 0), in);
        *cycles = static_cast<unsigned>(n + static_cast<int>(bus.code_wait(in.pc, Thumb, load)));
    }
    return kStepContinue;
}

// r15 loaded by a block transfer; with the S bit in a privileged mode, an
// exception return. The status of the step.
template <typename S>
inline int load_pc(S& s, u32 value, bool exception_returns) {
    if (exception_returns) {
        exception_return(s, value & ~1u);
        return kStepExceptionReturn;
    }
    regs(s)[15] = value & ~1u;
    return kStepBranched;
}

template <bool Watch = false, typename S, typename B>
Effect exec_block_transfer(S& s, B& bus, const Instr& in, bool timed) {
    auto& r = regs(s);
    const u32 b = r[in.block_base];
    const bool load = in.block_load;
    const bool privileged = !is_user_or_system(cpsr_mode(s));
    Effect e;

    if (in.reg_list == 0) {
        // An empty list moves r15 alone, with the addressing of a full list.
        const u32 a = in.block_up ? (in.block_pre ? b + 4 : b) : (in.block_pre ? b - 0x40 : b - 0x3C);
        const u32 nb = in.block_up ? b + 0x40 : b - 0x40;
        if (timed) {
            const int m = static_cast<int>(bus.access_cycles(a & ~3u, 4, false));
            e.cycles = m;
            if (a < kPrefetchLimit) e.cycles += prefetch_correction(bus, m + (load ? 1 : 0), in);
        }
        if (!load) {
            before_store<Watch>(bus, in, a & ~3u, 4);
            bus.write32(a & ~3u, stm_pc_store_value(in));
            if (in.block_writeback) r[in.block_base] = nb;
            return e;
        }
        const u32 w = bus.read32(a & ~3u);
        if (in.block_writeback) r[in.block_base] = nb;
        e.status = load_pc(s, w, in.block_user && privileged);
        return e;
    }

    const u32 list = in.reg_list;
    const u32 n = static_cast<u32>(std::popcount(list));
    const u32 nb = in.block_up ? b + 4 * n : b - 4 * n;
    const u32 first = in.block_up ? (in.block_pre ? b + 4 : b) : (in.block_pre ? b - 4 * n : b - 4 * n + 4);
    const bool pc_in_list = list & 0x8000;
    // S bit: the User bank, except for a load of r15, which restores the CPSR instead.
    const bool user_bank = in.block_user && !(load && pc_in_list);
    if (!load) before_store<Watch>(bus, in, first & ~3u, 4 * n);

    u32 addr = first;
    int m = 0;
    bool sequential = false;
    u32 loaded_pc = 0;
    for (u32 rest = list; rest; rest &= rest - 1) {
        const u32 i = static_cast<u32>(std::countr_zero(rest));
        const u32 aligned = addr & ~3u;
        if (timed) m += static_cast<int>(bus.access_cycles(aligned, 4, sequential));
        sequential = true;
        if (load) {
            const u32 w = bus.read32(aligned);
            if (i == 15) {
                loaded_pc = w;
            } else {
                *(user_bank ? user_bank_slot(s, i) : &r[i]) = w;
            }
        } else {
            u32 v;
            if (i == 15) {
                v = stm_pc_store_value(in);
            } else if (in.block_writeback && i == in.block_base && (list & ((1u << i) - 1))) {
                v = nb;  // the base after a lower register has gone: already updated
            } else {
                v = *(user_bank ? user_bank_slot(s, i) : &r[i]);
            }
            bus.write32(aligned, v);
        }
        addr += 4;
    }

    if (timed) {
        e.cycles = m;
        if (first < kPrefetchLimit) e.cycles += prefetch_correction(bus, m + (load ? 1 : 0), in);
    }
    if (in.block_writeback && !(load && (list & (1u << in.block_base)))) r[in.block_base] = nb;
    if (load && pc_in_list) {
        // The write-back above lands in the base register of the mode the
        // instruction ran in; the exception return switches banks after it.
        e.status = load_pc(s, loaded_pc, in.block_user && privileged);
    }
    return e;
}

template <bool Watch = false, typename S, typename B>
Effect exec_swap(S& s, B& bus, const Instr& in, bool timed) {
    auto& r = regs(s);
    const u32 a = r[in.rn];
    const u32 source = r[in.rm];  // read before rd is written: SWP r0, r0, [r1] swaps
    const bool word = in.op == IrOp::swp;
    const u32 at = word ? a & ~3u : a;
    int c = 0;
    if (timed) c = static_cast<int>(bus.access_cycles(at, word ? 4 : 1, false));

    u32 v;
    before_store<Watch>(bus, in, at, word ? 4 : 1);
    if (word) {
        v = ror32(bus.read32(at), 8 * (a & 3));
        bus.write32(at, source);
    } else {
        v = bus.read8(at);
        bus.write8(at, static_cast<u8>(source));
    }
    r[in.rd] = v;

    Effect e;
    if (timed) {
        e.cycles = 2 * c;
        if (a < kPrefetchLimit) e.cycles += prefetch_correction(bus, c + 1, in) + prefetch_correction(bus, c, in);
    }
    return e;
}

}  // namespace armv4t::interp
