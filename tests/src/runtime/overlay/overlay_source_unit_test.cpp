#include "src/runtime/overlay/overlay_source_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/src/armv4t/finder/finder_fixture.h"
#include "tests/src/runtime/overlay/overlay_unit.h"

namespace {

using korvane::GuestRange;

const kvtest::FinderFixture& overlay_functions() { return kvtest::finder_fixture("overlay_functions"); }

korvane::OverlayUnit unit_of(const std::vector<u8>& bytes, u32 base, u32 pc, bool thumb) {
    return korvane::build_overlay_unit(pc, thumb, bytes.data(), bytes.size(), base, kvtest::marker_body);
}

// The text the code generator writes for the unit at `pc`, "" without one.
std::string generated_text(const kvtest::FinderFixture& f, u32 pc, bool thumb) {
    const korvane::OverlayUnit unit = korvane::overlay_unit(pc, thumb, f.bytes.data(), f.bytes.size(), f.base);
    return unit.found() ? korvane::overlay_unit_source(unit) : std::string();
}

// The generated text goes to `target` by a jump to its label inside the
// library, and never leaves for it through dispatch.
void expect_jump_inside(const std::string& text, u32 target) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "goto L_%08X;", target);
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
    std::snprintf(wanted, sizeof wanted, "DISPATCH(0x%08Xu)", target);
    EXPECT_EQ(text.find(wanted), std::string::npos) << wanted;
}

// Whether a resume at `pc` goes on at its label.
bool resumes_at(const std::string& text, u32 pc) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "case 0x%08Xu: goto", pc);
    return text.find(wanted) != std::string::npos;
}

// The whole unit around a fixture body, byte for byte: the frame's lines in
// order, the addresses with their leading zeros.
TEST(OverlaySourceUnit, FrameAroundTheBodyByteForByte) {
    const auto& f = overlay_functions();
    const korvane::OverlayUnit unit = unit_of(f.bytes, f.base, f.at("thumb_only"), true);
    EXPECT_EQ(unit.end, f.at("thumb_only") + 4);
    EXPECT_EQ(unit.text,
              "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n"
              "// function 0x08000014 mode=thumb end=0x08000018\n"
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
              "const GbaOverlayCallbacks* g_ovl = 0;\n"
              "OVL_EXPORT uint32_t overlay_abi(void) { return 7u; }\n"
              "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n"
              "static const GbaOverlayCallbacks* ovl_table(void) { return g_ovl; }\n\n"
              "OVL_EXPORT void func_08000014(void) {\n"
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
              "#define runtime_tick ovl_tick_call\n"
              "    g_cpu.R[0] = 0x08000014u; /* thumb 08000014..08000018 */\n"
              "}\n");
}

// Entry addresses keep eight digits: a BIOS entry is 0000 and four digits,
// the first cartridge byte 08000000.
TEST(OverlaySourceUnit, AddressesKeepTheirLeadingZeros) {
    std::vector<u8> bios(0x4000, 0);
    const u8 mov_bx[] = {0x01, 0x00, 0xA0, 0xE3, 0x1E, 0xFF, 0x2F, 0xE1};  // MOV r0, #1; BX lr
    std::copy(std::begin(mov_bx), std::end(mov_bx), bios.begin() + 0x120);
    std::vector<u8> rom(mov_bx, mov_bx + 8);
    const struct {
        std::vector<u8>* bytes;
        u32 base;
        u32 pc;
        const char* comment;
        const char* entry;
    } cases[] = {
        {&bios, 0, 0x120, "// function 0x00000120 mode=arm end=0x00000128\n", "OVL_EXPORT void func_00000120(void) {\n"},
        {&rom, 0x08000000, 0x08000000, "// function 0x08000000 mode=arm end=0x08000008\n",
         "OVL_EXPORT void func_08000000(void) {\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        const std::string text = unit_of(*c.bytes, c.base, c.pc, false).text;
        EXPECT_NE(text.find(c.comment), std::string::npos) << text;
        EXPECT_NE(text.find(c.entry), std::string::npos) << text;
    }
}

// The program's own writer finds the function at once and writes its text
// only when asked: the same text as the eager writer with the same body.
TEST(OverlaySourceUnit, DefaultWriterLeavesTheTextForLater) {
    const auto& f = overlay_functions();
    const u32 pc = f.at("thumb_only");
    const korvane::OverlayUnit later = korvane::overlay_unit(pc, true, f.bytes.data(), f.bytes.size(), f.base);
    const korvane::OverlayUnit now = korvane::build_overlay_unit(
        pc, true, f.bytes.data(), f.bytes.size(), f.base,
        [](const korvane::Function& fn, const u8* image, u64 size, u32 base) {
            return korvane::overlay_function_body(fn, image, size, base);
        });
    EXPECT_TRUE(later.found());
    EXPECT_EQ(later.text, "");
    EXPECT_EQ(later.end, now.end);
    EXPECT_EQ(later.depends_on, now.depends_on);
    EXPECT_EQ(korvane::overlay_unit_source(later), now.text);
    EXPECT_EQ(korvane::overlay_unit_source(now), now.text);
    EXPECT_FALSE(korvane::overlay_unit(f.end(), true, f.bytes.data(), f.bytes.size(), f.base).found());
}

// No function of the requested set starting exactly at the entry: an empty
// text, the end left at the caller's preset, and no body written.
TEST(OverlaySourceUnit, NoFunctionAtTheEntryGivesNothing) {
    const auto& f = overlay_functions();
    const struct {
        const char* name;
        u32 pc;
        bool thumb;
    } cases[] = {
        {"ARM request where only Thumb code starts", f.at("thumb_only"), false},
        {"request past the image", f.end(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        u32 end = 0xDEADBEEF;
        EXPECT_EQ(korvane::emit_overlay_c(c.pc, c.thumb, f.bytes.data(), f.bytes.size(), f.base, &end), "");
        EXPECT_EQ(end, 0xDEADBEEFu);
        bool called = false;
        const korvane::OverlayUnit unit = korvane::build_overlay_unit(
            c.pc, c.thumb, f.bytes.data(), f.bytes.size(), f.base,
            [&](const korvane::Function&, const u8*, u64, u32) {
                called = true;
                return std::string("x");
            });
        EXPECT_EQ(unit.text, "");
        EXPECT_FALSE(called);
    }
    // A request in the middle of a function is served when a function starts
    // exactly there: the walk from that entry finds one, ending where the
    // enclosing function ends.
    const korvane::OverlayUnit mid = unit_of(f.bytes, f.base, f.at("arm_literal") + 4, false);
    EXPECT_NE(mid.text.find("OVL_EXPORT void func_08000004(void) {\n"), std::string::npos);
    EXPECT_EQ(mid.end, f.at("arm_literal_word"));
}

// What the body is written from: the main range, the literal it loads past
// its end, and for a switch the offset table and the case blocks.
TEST(OverlaySourceUnit, ReportsEveryRangeTheBodyIsWrittenFrom) {
    const auto& f = overlay_functions();
    const korvane::OverlayUnit literal = unit_of(f.bytes, f.base, f.at("arm_literal"), false);
    EXPECT_EQ(literal.end, f.at("arm_literal_word"));
    EXPECT_EQ(literal.depends_on, (std::vector<GuestRange>{{f.at("arm_literal"), f.at("arm_after_pool")}}));

    const korvane::OverlayUnit sw = unit_of(f.bytes, f.base, f.at("thumb_switch"), true);
    EXPECT_EQ(sw.end, f.at("thumb_table"));
    ASSERT_FALSE(sw.depends_on.empty());
    EXPECT_EQ(sw.depends_on.front().start, f.at("thumb_switch"));
    // Table and cases follow the dispatch without a gap: one range, up to
    // the default case, which is a function of its own.
    EXPECT_EQ(sw.depends_on, (std::vector<GuestRange>{{f.at("thumb_switch"), f.at("thumb_default")}}));
}

// An entry at a loop's head keeps the whole loop: the finder starts a
// function at every branch target and ends each one at the next, but the
// unit runs to where the walk from the entry ended, and the code generator's
// body takes the forward branch and the back branch as jumps inside the
// library, not as exits through dispatch.
TEST(OverlaySourceUnit, LoopStaysWholePastTheTargetsInside) {
    const auto& f = overlay_functions();
    const u32 head = f.at("thumb_loop_head");
    const u32 skip = f.at("thumb_loop_skip");
    const korvane::OverlayUnit marked = unit_of(f.bytes, f.base, head, true);
    EXPECT_EQ(marked.end, f.at("thumb_counted_end"));
    EXPECT_EQ(marked.depends_on, (std::vector<GuestRange>{{head, f.at("thumb_counted_end")}}));

    const std::string text = generated_text(f, head, true);
    ASSERT_FALSE(text.empty());
    for (const u32 target : {head, skip}) expect_jump_inside(text, target);
    // Entered in its middle (a resume, or dispatch there), the unit goes on
    // from any of its instructions.
    EXPECT_TRUE(resumes_at(text, skip));

    // Where the walk ends at the next function's start anyway, nothing changes.
    EXPECT_EQ(unit_of(f.bytes, f.base, f.at("thumb_only"), true).end, f.at("thumb_only") + 4);
}

// Rare paths a compiler placed after the return, each reached by a branch
// of the body and ending in a branch back: the finder makes each a function
// of its own, but the unit takes them in, so the branches into them and back
// are jumps inside the library. Code past them that no branch reaches stays
// out.
TEST(OverlaySourceUnit, ColdBlocksPastTheReturnStayInside) {
    const auto& f = overlay_functions();
    const u32 entry = f.at("arm_cold");
    const korvane::OverlayUnit marked = unit_of(f.bytes, f.base, entry, false);
    EXPECT_EQ(marked.end, f.at("arm_cold_end"));
    EXPECT_EQ(marked.depends_on, (std::vector<GuestRange>{{entry, f.at("arm_cold_end")}}));

    const std::string text = generated_text(f, entry, false);
    ASSERT_FALSE(text.empty());
    for (const char* name : {"arm_cold_zero", "arm_cold_one", "arm_cold_join"}) {
        SCOPED_TRACE(name);
        expect_jump_inside(text, f.at(name));
    }
    // A resume in a cold block goes on there.
    EXPECT_TRUE(resumes_at(text, f.at("arm_cold_one") + 4));
}

}  // namespace
