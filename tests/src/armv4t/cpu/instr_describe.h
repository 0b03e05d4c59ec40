// Test helper: a compact text of every non-zero field of a decoded
// instruction, so a table case states the whole result and "everything else
// is zero" in one string. Fields appear in declaration order; `pc`, `raw` and
// `thumb` are left out (the tests check them apart), `cond` shows only when it
// is not AL.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "src/armv4t/cpu/instr.h"
#include "src/armv4t/cpu/instr_text.h"

namespace armv4t {

inline std::string describe(const Instr& in) {
    std::string s = ir_op_name(in.op);
    auto num = [&s](const char* name, unsigned v) {
        if (v) s += std::string(" ") + name + "=" + std::to_string(v);
    };
    auto hex = [&s](const char* name, unsigned v) {
        if (!v) return;
        char buf[32];
        std::snprintf(buf, sizeof buf, " %s=0x%x", name, v);
        s += buf;
    };
    auto flag = [&s](const char* name, bool v) {
        if (v) s += std::string(" ") + name;
    };
    if (in.cond != Cond::AL) s += std::string(" cond=") + cond_text(in.cond);
    flag("set_flags", in.set_flags);
    num("rd", in.rd);
    num("rn", in.rn);
    num("rs", in.rs);
    num("rm", in.rm);
    flag("op2.is_reg", in.op2.is_reg);
    hex("op2.imm", in.op2.imm);
    num("op2.imm_carry", in.op2.imm_carry);
    num("op2.rm", in.op2.rm);
    num("op2.shift", in.op2.shift);
    flag("op2.shift_by_reg", in.op2.shift_by_reg);
    num("op2.shift_amount", in.op2.shift_amount);
    num("base", in.base);
    flag("pre_index", in.pre_index);
    flag("add_offset", in.add_offset);
    flag("writeback", in.writeback);
    flag("byte", in.byte);
    flag("offset_is_reg", in.offset_is_reg);
    hex("offset_imm", in.offset_imm);
    num("offset_rm", in.offset_rm);
    num("offset_shift", in.offset_shift);
    num("offset_shift_amount", in.offset_shift_amount);
    num("block_base", in.block_base);
    flag("block_pre", in.block_pre);
    flag("block_up", in.block_up);
    flag("block_user", in.block_user);
    flag("block_writeback", in.block_writeback);
    flag("block_load", in.block_load);
    hex("reg_list", in.reg_list);
    hex("target", in.target);
    flag("link", in.link);
    flag("exchange", in.exchange);
    hex("comment", in.comment);
    num("psr_mask", in.psr_mask);
    flag("use_spsr", in.use_spsr);
    flag("is_branch", in.is_branch);
    flag("is_call", in.is_call);
    flag("is_return", in.is_return);
    flag("is_indirect", in.is_indirect);
    flag("writes_pc", in.writes_pc);
    flag("undefined", in.undefined);
    return s;
}

// gtest prints decoded instructions through this.
inline void PrintTo(const Instr& in, std::ostream* os) {
    char head[48];
    std::snprintf(head, sizeof head, "{pc=%08x raw=%08x %s} ", in.pc, in.raw, in.thumb ? "T" : "A");
    *os << head << describe(in);
}

}  // namespace armv4t
