/*
 * Checks text rewrites of generated C function bodies: a body goes in as a string, and what comes
 * back has to match the expected string character for character. The first five tests run one pass
 * each over a table that mixes bodies the pass shrinks or rewrites with bodies it must hand back
 * untouched. The last three give whole bodies to lean_overlay_body, where the effects of several
 * passes have to combine. The bodies are compared as text and not compiled or run, and no state
 * passes from one test to the next, so cases can be added or reordered freely.
 */
#include "src/runtime/overlay/overlay_lean_body.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of a pass's table. The strings are literals that the row points to and does not own.
struct LeanCase {
    // Printed when the row fails, so it should name the rule that the row pins down.
    const char* what;
    const char* body;
    const char* lean;  // nullptr: the body stays as it is
    // A null lean and an empty one mean different things: null expects the body back unchanged,
    // while "" expects nothing to be left, as in the chain case below. Returning a std::string
    // makes EXPECT_EQ compare the characters rather than the pointers.
    std::string expected() const { return lean != nullptr ? lean : body; }
};

// Each case: a body and what is left of it.
TEST(OverlayLeanBody, DropsOnlyLocalsNothingReads) {
    // A setting does not count as a read, so _co_0300006C loses both its declaration and its
    // assignment. Dropping can cascade: once _co_03000080 and _op2_03000080 are gone, nothing
    // reads _rm_03000080 and it goes as well. An unread value still stays when computing it may
    // change something: _v_08000010 keeps its bus read, which in turn keeps _ea_08000010. A
    // cpsr_c() call does not hold a line back. Names match by exact form, with upper-case hex
    // digits: _co_03000070 goes, _co_0300006c stays.
    const LeanCase cases[] = {
        {"an unread carry and cycle count go, a read result stays",
         "    uint32_t _cyc_0300006C = 1u;\n"
         "    uint32_t _co_0300006C;\n"
         "    _co_0300006C = cpsr_c();\n"
         "    uint32_t _r_0300006C = g_cpu.R[1] + 4u;\n"
         "    g_cpu.R[3] = _r_0300006C;\n",
         "    uint32_t _r_0300006C = g_cpu.R[1] + 4u;\n"
         "    g_cpu.R[3] = _r_0300006C;\n"},
        {"a chain unread at its end goes whole",
         "    uint32_t _rm_03000080 = g_cpu.R[1];\n"
         "    uint32_t _op2_03000080 = _rm_03000080 >> 6;\n"
         "    uint32_t _co_03000080 = (_rm_03000080 >> 5) & 1u;\n",
         ""},
        {"a value with a call, an increment or an assignment inside stays",
         "    uint32_t _ea_08000010 = 0x03000000u;\n"
         "    uint32_t _v_08000010 = bus_read_u32(_ea_08000010);\n"
         "    uint32_t _w_08000010 = g_cpu.R[2]++;\n"
         "    uint32_t _x_08000010 = (g_cpu.R[2] = 3u);\n"
         "    uint32_t _y_08000010 = (g_cpu.R[2] <<= 1);\n",
         nullptr},
        {"a local read on any other line stays: compound assignment, condition, statement group",
         "    uint32_t _cyc_08000020 = 1u;\n"
         "    _cyc_08000020 += 2u;\n"
         "    uint32_t _c_08000020 = cpsr_z() == 0u && cpsr_n() != cpsr_v();\n"
         "    if (_c_08000020) goto L_08000000;\n"
         "    uint32_t _op2_08000020, _co_08000020;\n"
         "    if (g_cpu.R[0] == 0) { _op2_08000020 = g_cpu.R[1]; _co_08000020 = cpsr_c(); }\n",
         nullptr},
        {"each copy of an instruction in its own block: the copy that reads its cycle count keeps it",
         "    {\n"
         "    /* 030000EC  030000ec A ldm r13!,{r4,r5} */\n"
         "    uint32_t _cyc_030000A8 = 1u;\n"
         "    runtime_unimplemented_op(\"}\", 0u);\n"
         "    }\n"
         "    {\n"
         "    uint32_t _cyc_030000A8 = 1u;\n"
         "    runtime_tick_fast(_cyc_030000A8);\n"
         "    }\n",
         "    {\n"
         "    /* 030000EC  030000ec A ldm r13!,{r4,r5} */\n"
         "    runtime_unimplemented_op(\"}\", 0u);\n"
         "    }\n"
         "    {\n"
         "    uint32_t _cyc_030000A8 = 1u;\n"
         "    runtime_tick_fast(_cyc_030000A8);\n"
         "    }\n"},
        {"names that are not an instruction's locals stay, and so does the last line's missing newline",
         "    uint32_t _sr_r1 = g_cpu.R[1];\n"
         "    uint32_t x_03000068 = 1u;\n"
         "    uint32_t _co_0300006c = cpsr_c();\n"
         "    uint32_t _co_03000070 = cpsr_c();\n"
         "L_03000074:;",
         "    uint32_t _sr_r1 = g_cpu.R[1];\n"
         "    uint32_t x_03000068 = 1u;\n"
         "    uint32_t _co_0300006c = cpsr_c();\n"
         "L_03000074:;"},
    };
    // EXPECT_EQ does not end the test, so one run reports each failing row by its text.
    for (const LeanCase& c : cases) EXPECT_EQ(korvane::drop_unread_locals(c.body), c.expected()) << c.what;
}

// Moves a local's value into the one place that reads it and removes the local's lines. The read
// has to be in a plain assignment, and the value must still mean the same there as where it was
// computed.
TEST(OverlayLeanBody, ForwardsValuesReadOnceByAPlainAssignment) {
    // In the first case _rm_08000174 gives way to _sr_r12 without parentheses, as it is a bare
    // name. The shift gains one pair on its way into _r_08000174 and a second on its way into
    // _sr_r3, hence ((_sr_r12 >> 3)). In the third case, moving _sr_r1 + 1u past _sr_r1 = 0u would
    // give _sr_r2 the value 1 instead of the old register plus 1. A label stops the move because a
    // jump may arrive there without passing the line that set the local.
    const LeanCase cases[] = {
        {"a chain of copies becomes the register's assignment",
         "        {\n"
         "        uint32_t _rm_08000174 = _sr_r12;\n"
         "        uint32_t _op2_08000174;\n"
         "        _op2_08000174 = _rm_08000174 >> 3;\n"
         "        uint32_t _r_08000174;\n"
         "        _r_08000174 = _op2_08000174;\n"
         "        _sr_r3 = _r_08000174;\n"
         "        }\n",
         "        {\n"
         "        _sr_r3 = ((_sr_r12 >> 3));\n"
         "        }\n"},
        {"a value read twice, or read by a call, stays",
         "        {\n"
         "        uint32_t _rn_08000010 = _sr_r1;\n"
         "        uint32_t _r_08000010 = _rn_08000010 - 4u;\n"
         "        cpsr_set_nzcv_sub(_rn_08000010, 4u, _r_08000010);\n"
         "        _sr_r2 = _r_08000010;\n"
         "        }\n",
         nullptr},
        {"an assignment of what the value names, a label or a block before the read stops it",
         "        {\n"
         "        uint32_t _a_08000020 = _sr_r1 + 1u;\n"
         "        _sr_r1 = 0u;\n"
         "        _sr_r2 = _a_08000020;\n"
         "        uint32_t _b_08000020 = _sr_r3;\n"
         "SR_AT_08000024:;\n"
         "        _sr_r4 = _b_08000020;\n"
         "        uint32_t _c_08000020 = _sr_r5;\n"
         "        if (_sr_r6 == 0u) { _sr_r7 = 1u; }\n"
         "        _sr_r8 = _c_08000020;\n"
         "        }\n",
         nullptr},
        {"a value that reads memory or the flags, or a local declared outside the block, stays",
         "        uint32_t _d_08000030;\n"
         "        {\n"
         "        uint32_t _rm_08000030 = g_cpu.R[1];\n"
         "        _sr_r1 = _rm_08000030;\n"
         "        uint32_t _c_08000030 = cpsr_c();\n"
         "        _sr_r2 = _c_08000030;\n"
         "        _d_08000030 = _sr_r3;\n"
         "        _sr_r4 = _d_08000030;\n"
         "        }\n",
         nullptr},
    };
    // Indentation and line ends are part of the comparison, so a pass that reformats a line it
    // should leave alone fails here.
    for (const LeanCase& c : cases) EXPECT_EQ(korvane::forward_single_use_locals(c.body), c.expected()) << c.what;
}

// Replaces a local by its value at each later mention, also inside calls and conditions and
// however often it is read. That is possible because the value is a number or another local's
// name, which can be repeated without computing anything twice.
TEST(OverlayLeanBody, WritesANumberOrACopiedLocalIntoTheLocalsLaterMentions) {
    // In the compare case _r_0300005C stays, being a computed difference, while its two operands
    // are replaced in both lines that mention them. The later setting of _sr_r3 does no harm there
    // because it follows the last mention of _rn_0300005C. With _ea_080001A0 the order is the
    // reverse: _sr_r2 is overwritten first, so naming it in the last line would read the new
    // value. An inner declaration of _r_08000040 blocks its copy in the same way, since the name
    // would then mean the inner local. A number also cannot stand where an address is taken, as in
    // &_c_08000020.
    const LeanCase cases[] = {
        {"a moved immediate reaches the flags and the register",
         "        {\n"
         "        uint32_t _r_080003A2;\n"
         "        _r_080003A2 = 0x000000FFu;\n"
         "        cpsr_set_nz(_r_080003A2);\n"
         "        if (_sr_r1 == 0u) { _sr_r7 = _r_080003A2 + _r_080003A2; }\n"
         "        }\n",
         "        {\n"
         "        cpsr_set_nz(0x000000FFu);\n"
         "        if (_sr_r1 == 0u) { _sr_r7 = 0x000000FFu + 0x000000FFu; }\n"
         "        }\n"},
        {"a declaring line goes too, and so does a number nothing reads",
         "    uint32_t _ea_08000010 = 0x03000000u;\n"
         "    g_cpu.R[0] = bus_read_u32(_ea_08000010);\n"
         "    uint32_t _cyc_08000010 = 1u;\n",
         "    g_cpu.R[0] = bus_read_u32(0x03000000u);\n"},
        {"a compare's copies of its registers give way to the registers",
         "        {\n"
         "        uint32_t _op2_0300005C;\n"
         "        _op2_0300005C = _sr_r12;\n"
         "        uint32_t _rn_0300005C = _sr_r3;\n"
         "        uint32_t _r_0300005C;\n"
         "        _r_0300005C = _rn_0300005C - _op2_0300005C;\n"
         "        cpsr_set_nzcv_sub(_rn_0300005C, _op2_0300005C, _r_0300005C);\n"
         "        _sr_r3 = _r_0300005C;\n"
         "        }\n",
         "        {\n"
         "        uint32_t _r_0300005C;\n"
         "        _r_0300005C = _sr_r3 - _sr_r12;\n"
         "        cpsr_set_nzcv_sub(_sr_r3, _sr_r12, _r_0300005C);\n"
         "        _sr_r3 = _r_0300005C;\n"
         "        }\n"},
        {"an address with a zero offset is a copy of its register, up to the register's next setting",
         "        {\n"
         "        uint32_t _ea_0800019C = _sr_r3 + 0x00000000u;\n"
         "        if (runtime_run_load_in_ram(_ea_0800019C, _sr.load_regions)) {\n"
         "            _v_0800019C = runtime_run_load_u32(g_runtime_work_ram, _ea_0800019C & ~3u);\n"
         "        }\n"
         "        _sr_r3 = _v_0800019C;\n"
         "        uint32_t _ea_080001A0 = _sr_r2 - 0x00000000u;\n"
         "        _sr_r2 = _sr_r1;\n"
         "        _sr_r5 = _ea_080001A0;\n"
         "        }\n",
         "        {\n"
         "        if (runtime_run_load_in_ram(_sr_r3, _sr.load_regions)) {\n"
         "            _v_0800019C = runtime_run_load_u32(g_runtime_work_ram, _sr_r3 & ~3u);\n"
         "        }\n"
         "        _sr_r3 = _v_0800019C;\n"
         "        uint32_t _ea_080001A0 = _sr_r2 - 0x00000000u;\n"
         "        _sr_r2 = _sr_r1;\n"
         "        _sr_r5 = _ea_080001A0;\n"
         "        }\n"},
        {"a copy whose register is set, or declared anew, before its last mention stays",
         "        uint32_t _rm_08000040 = _sr_r1;\n"
         "        _sr_r1 = _sr_r2;\n"
         "        _sr_r4 = _rm_08000040;\n"
         "        uint32_t _rn_08000044 = _r_08000040;\n"
         "        { uint32_t _r_08000040; _sr_r5 = _rn_08000044; }\n"
         "        uint32_t _rd_08000048 = _sr_r6;\n"
         "        { uint32_t _rd_08000048; _sr_r7 = 1u; }\n",
         nullptr},
        {"a local set again, added to, or whose address is taken stays",
         "    uint32_t _a_08000020 = 0u;\n"
         "    _a_08000020 += 3u;\n"
         "    uint32_t _b_08000020 = 1u;\n"
         "    if (g_cpu.R[0]) _b_08000020 = 2u;\n"
         "    uint32_t _c_08000020 = 4u;\n"
         "    g_cpu.R[1] = _a_08000020 + _b_08000020 + *(&_c_08000020);\n",
         nullptr},
        {"a label before a mention, a mention before the number or a declaration outside the block stops it",
         "    uint32_t _d_08000030;\n"
         "    {\n"
         "    uint32_t _a_08000030 = 5u;\n"
         "SR_ON_08000030:;\n"
         "    g_cpu.R[1] = _a_08000030;\n"
         "    uint32_t _b_08000030;\n"
         "    g_cpu.R[2] = _b_08000030;\n"
         "    _b_08000030 = 6u;\n"
         "    g_cpu.R[3] = _b_08000030;\n"
         "    _d_08000030 = 7u;\n"
         "    g_cpu.R[4] = _d_08000030;\n"
         "    }\n",
         nullptr},
    };
    for (const LeanCase& c : cases) EXPECT_EQ(korvane::forward_plain_locals(c.body), c.expected()) << c.what;
}

// Writing back the carry that is already in the flags changes nothing, so the three-flag call can
// become cpsr_set_nz with the result alone. This holds as long as the carry passed in is still the
// current one when the call is reached.
TEST(OverlayLeanBody, ALogicalOperationThatKeepsTheCarrySetsNZAlone) {
    // The pass rewrites the call and leaves the lines of _co_080003A4 in place, now unread;
    // removing them is the work of drop_unread_locals. In the second case the subtraction writes
    // the flags after _co_08000014 was read, so cpsr_set_nz would keep the subtraction's carry
    // instead of the earlier one. A plain assignment between the two lines, such as the one to
    // _r_080003A4, does not stand in the way.
    const LeanCase cases[] = {
        {"the carry read in the call, or through a local set just before",
         "        cpsr_set_nzc_logic(_r_080003A2, cpsr_c());\n"
         "        uint32_t _co_080003A4;\n"
         "        _co_080003A4 = cpsr_c();\n"
         "        uint32_t _r_080003A4;\n"
         "        _r_080003A4 = (_sr_r6 & _sr_r7);\n"
         "        cpsr_set_nzc_logic(_r_080003A4, _co_080003A4);\n",
         "        cpsr_set_nz(_r_080003A2);\n"
         "        uint32_t _co_080003A4;\n"
         "        _co_080003A4 = cpsr_c();\n"
         "        uint32_t _r_080003A4;\n"
         "        _r_080003A4 = (_sr_r6 & _sr_r7);\n"
         "        cpsr_set_nz(_r_080003A4);\n"},
        {"a shifter's carry, a flag write, a call or a label between, or a second read, keep the carry",
         "        _co_08000010 = (_rm_08000010 >> 9) & 1u;\n"
         "        cpsr_set_nzc_logic(_r_08000010, _co_08000010);\n"
         "        _co_08000014 = cpsr_c();\n"
         "        cpsr_set_nzcv_sub(_sr_r1, 1u, _sr_r1 - 1u);\n"
         "        cpsr_set_nzc_logic(_r_08000014, _co_08000014);\n"
         "        _co_08000018 = cpsr_c();\n"
         "        _r_08000018 = bus_read_u8(_sr_r1);\n"
         "        cpsr_set_nzc_logic(_r_08000018, _co_08000018);\n"
         "        _co_0800001C = cpsr_c();\n"
         "SR_ON_0800001C:;\n"
         "        cpsr_set_nzc_logic(_r_0800001C, _co_0800001C);\n"
         "        _co_08000020 = cpsr_c();\n"
         "        cpsr_set_nzc_logic(_r_08000020, _co_08000020);\n"
         "        _sr_r3 = _co_08000020;\n",
         nullptr},
    };
    for (const LeanCase& c : cases) EXPECT_EQ(korvane::keep_carry_flags(c.body), c.expected()) << c.what;
}

// Replaces assigning the returned context by a call that fills the existing _sr, and hands the
// whole context to the store test in place of its region list.
TEST(OverlayLeanBody, TheRunContextIsSetInPlace) {
    // The declaration becomes two statements on one line, since _sr has to exist before the call
    // can fill it. The refresh sits in the middle of a line, and the statements on both sides of
    // it must survive. The load test keeps its form, and so do names that merely begin with the
    // same letters: _sr_r0, _sr_r4 and, in the second case, _sr2.
    const LeanCase cases[] = {
        {"its declaration, its refresh after a settle and the stores' test of the running code",
         "        RuntimeRunContext _sr = runtime_run_context();\n"
         "        _budget_0800036E = g_event_budget; _sr = runtime_run_context(); _sr_r0 = g_cpu.R[0];\n"
         "        if (_sr.prefetch) _left_0800036E -= 1;\n"
         "        if (runtime_run_in_ram(_sr_r4, _sr.store_regions)) {\n"
         "        if (runtime_run_load_in_ram(_ea_0800019C, _sr.load_regions)) {\n",
         "        RuntimeRunContext _sr; runtime_run_context_set(_sr);\n"
         "        _budget_0800036E = g_event_budget; runtime_run_context_set(_sr); _sr_r0 = g_cpu.R[0];\n"
         "        if (_sr.prefetch) _left_0800036E -= 1;\n"
         "        if (runtime_run_in_ram_of(_sr_r4, _sr)) {\n"
         "        if (runtime_run_load_in_ram(_ea_0800019C, _sr.load_regions)) {\n"},
        {"another context's setting stays", "        _sr2 = runtime_run_context();\n",
         nullptr},
    };
    for (const LeanCase& c : cases) EXPECT_EQ(korvane::set_run_context_in_place(c.body), c.expected()) << c.what;
}

// A Thumb "movs" and "ands" as a straight run writes them: the number and
// the kept carry leave one flag call each and no local but the result.
TEST(OverlayLeanBody, LeanBodyFoldsMovedNumbersAndKeptCarries) {
    // The first block passes cpsr_c() straight to the flag call; the second goes through
    // _co_080003A4, whose lines can go once the flag call has stopped reading it. Neither body
    // string ends in a newline, and the result must not gain one.
    const char* body =
        "        {\n"
        "        uint32_t _r_080003A2;\n"
        "        _r_080003A2 = 0x000000FFu;\n"
        "        cpsr_set_nzc_logic(_r_080003A2, cpsr_c());\n"
        "        _sr_r7 = _r_080003A2;\n"
        "        }\n"
        "        {\n"
        "        uint32_t _co_080003A4;\n"
        "        _co_080003A4 = cpsr_c();\n"
        "        uint32_t _r_080003A4;\n"
        "        _r_080003A4 = _sr_r6 & _sr_r7;\n"
        "        cpsr_set_nzc_logic(_r_080003A4, _co_080003A4);\n"
        "        _sr_r6 = _r_080003A4;\n"
        "        }";
    // _r_080003A2 vanishes although it is read twice, because its value is a number. _r_080003A4
    // is read twice as well but holds an operation, so it stays and the AND is computed once.
    EXPECT_EQ(korvane::lean_overlay_body(body),
              "        {\n"
              "        cpsr_set_nz(0x000000FFu);\n"
              "        _sr_r7 = 0x000000FFu;\n"
              "        }\n"
              "        {\n"
              "        uint32_t _r_080003A4;\n"
              "        _r_080003A4 = _sr_r6 & _sr_r7;\n"
              "        cpsr_set_nz(_r_080003A4);\n"
              "        _sr_r6 = _r_080003A4;\n"
              "        }");
}

// A shift by a register sets its carry out in each case of its count; with
// nothing reading it, every case loses it, and the cases keep their result.
TEST(OverlayLeanBody, LeanBodyDropsACarryOnlyItsCasesSet) {
    // The carry's setting comes second in the first two branches and first in the last one, so the
    // removal has to work at either end of a statement group. The second block is the counterpart:
    // its carry is also set by cases, but the flag call reads it.
    const char* body =
        "        {\n"
        "        uint32_t _op2_080001B0;\n"
        "        uint32_t _co_080001B0;\n"
        "        uint32_t _cnt_080001B0 = (_sr_r5) & 0xFFu;\n"
        "        if (_cnt_080001B0 == 0)      { _op2_080001B0 = _sr_r0; _co_080001B0 = cpsr_c(); }\n"
        "        else if (_cnt_080001B0 < 32) { _op2_080001B0 = _sr_r0 >> _cnt_080001B0; _co_080001B0 = (_sr_r0 >> "
        "(_cnt_080001B0 - 1u)) & 1u; }\n"
        "        else                         { _co_080001B0 = 0u; _op2_080001B0 = 0u; }\n"
        "        _sr_r14 = (_sr_r14 + _op2_080001B0);\n"
        "        }\n"
        "        {\n"
        "        uint32_t _co_080001B4;\n"
        "        if (_sr_r1 == 0) { _co_080001B4 = cpsr_c(); }\n"
        "        else { _co_080001B4 = _sr_r2 & 1u; }\n"
        "        cpsr_set_nzc_logic(_sr_r3, _co_080001B4);\n"
        "        }";
    // _cnt_080001B0 stays because the conditions read it, and _op2_080001B0 because its value
    // depends on the branch taken. The gaps that align the braces are kept as well. In the second
    // block one branch takes the carry from _sr_r2, so the call cannot be cut down to cpsr_set_nz.
    EXPECT_EQ(korvane::lean_overlay_body(body),
              "        {\n"
              "        uint32_t _op2_080001B0;\n"
              "        uint32_t _cnt_080001B0 = (_sr_r5) & 0xFFu;\n"
              "        if (_cnt_080001B0 == 0)      { _op2_080001B0 = _sr_r0; }\n"
              "        else if (_cnt_080001B0 < 32) { _op2_080001B0 = _sr_r0 >> _cnt_080001B0; }\n"
              "        else                         { _op2_080001B0 = 0u; }\n"
              "        _sr_r14 = (_sr_r14 + _op2_080001B0);\n"
              "        }\n"
              "        {\n"
              "        uint32_t _co_080001B4;\n"
              "        if (_sr_r1 == 0) { _co_080001B4 = cpsr_c(); }\n"
              "        else { _co_080001B4 = _sr_r2 & 1u; }\n"
              "        cpsr_set_nzc_logic(_sr_r3, _co_080001B4);\n"
              "        }");
}

// The carry out of a shift names the operand a second time until it is
// dropped; the lean body drops it first and then forwards the operand.
TEST(OverlayLeanBody, LeanBodyDropsBeforeItForwards) {
    // At the start _rm_08000080 has two readers, the shift and its carry. Nothing reads
    // _co_08000080, so its lines go and the shift is left as the one reader.
    const char* body =
        "        {\n"
        "        uint32_t _rm_08000080 = _sr_r1;\n"
        "        uint32_t _op2_08000080;\n"
        "        uint32_t _co_08000080;\n"
        "        _op2_08000080 = _rm_08000080 >> 6;\n"
        "        _co_08000080 = (_rm_08000080 >> 5) & 1u;\n"
        "        _sr_r2 = _sr_r2 + _op2_08000080;\n"
        "        }";
    // The parentheses around the forwarded shift are needed because + binds tighter than >> in C.
    // With _sr_r2 = 1 and _sr_r1 = 64 the line gives 1 + (64 >> 6) = 2; without them it would give
    // 65 >> 6 = 1.
    EXPECT_EQ(korvane::lean_overlay_body(body),
              "        {\n"
              "        _sr_r2 = _sr_r2 + (_sr_r1 >> 6);\n"
              "        }");
}

}  // namespace
