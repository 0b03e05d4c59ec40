// Discovery and the cut into translated functions, on a fixture image with
// every kind of entry, and the seeds of a BIOS image.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "tests/src/armv4t/finder/finder_fixture.h"
#include "tests/src/runtime/core/protocol_kit_program.h"
#include "tools/korvane_translate/translate_discovery.h"

namespace korvane::translate {
namespace {

const TranslatedFunction* find(const ImageDiscovery& d, u32 start, CpuMode mode) {
    for (const TranslatedFunction& t : d.functions) {
        if (t.fn.start == start && t.fn.mode == mode) return &t;
    }
    return nullptr;
}

std::string hex_name(const char* format, u32 a) {
    char text[48];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

TranslateConfig fixture_config(const kvtest::FinderFixture& fx) {
    TranslateConfig config;
    std::string error;
    const std::string text = "[[extra_func]]\naddr = " + hex_name("0x%08X", fx.at("given")) +
                             "\nmode = \"arm\"\nname = \"my_given\"\n"
                             "[[extra_func]]\naddr = " + hex_name("0x%08X", fx.at("given_mid")) +
                             "\nmode = \"arm\"\n"
                             "[[extra_func]]\naddr = " + hex_name("0x%08X", fx.at("bounded")) +
                             "\nmode = \"arm\"\nend = " + hex_name("0x%08X", fx.at("bounded_end")) +
                             "\n[[extra_func]]\naddr = " + hex_name("0x%08X", fx.at("stops")) +
                             "\nmode = \"arm\"\n"
                             "[[jump_table]]\naddr = " + hex_name("0x%08X", fx.at("pointers")) +
                             "\nstride = 4\ncount = 2\nformat = \"abs32\"\n";
    EXPECT_TRUE(parse_translate_config(text, "cuts.toml", &config, &error)) << error;
    return config;
}

TEST(TranslateDiscovery, FunctionsAreCutAtEveryKindOfEntry) {
    const kvtest::FinderFixture& fx = kvtest::finder_fixture("translate_cuts");
    const ImageDiscovery d = discover_image(ImageKind::Cartridge, fx.bytes, fixture_config(fx));
    const u32 table = fx.at("table");
    const u32 pointers = fx.at("pointers");

    struct Case {
        const char* label;      // the function's entry
        CpuMode mode;
        std::string name;       // empty: the default name
        const char* end_label;  // the entry that ends it; null: `end` below
        u32 end_offset;         // bytes after the entry, when end_label is null
    } const cases[] = {
        {"start_vector", CpuMode::Arm, "gf_start_vector", "entry", 0},            // the header's branch
        {"entry", CpuMode::Arm, "", "loop", 0},                                   // falls off into a branch target
        {"loop", CpuMode::Arm, "", "after_bl", 0},                                // ends with its BL
        {"after_bl", CpuMode::Arm, "", "after_swi", 0},                           // a return address, ends with SWI
        {"after_swi", CpuMode::Arm, "", nullptr, 8},                              // after an SWI, ends with BX
        {"arm_callee", CpuMode::Arm, "", nullptr, 8},                             // a call target
        {"thumb_code", CpuMode::Thumb, "", "thumb_after_bl", 0},                  // reached by BX, ends with BL
        {"thumb_after_bl", CpuMode::Thumb, "", "table_address", 0},              // ends with MOV pc
        {"case0", CpuMode::Thumb, hex_name("gf_autojt_%08X_00", table), "case1", 0},  // table words 0 and 2
        {"case1", CpuMode::Thumb, hex_name("gf_autojt_%08X_01", table), "join", 0},
        {"join", CpuMode::Thumb, "", "park", 0},          // table word 3, but a branch target first
        {"park", CpuMode::Thumb, "", "thumb_leaf", 0},    // B to itself
        {"thumb_leaf", CpuMode::Thumb, "", nullptr, 2},   // a Thumb call target
        {"given", CpuMode::Arm, "gf_my_given", "given_mid", 0},  // a configured name, cut at a given entry
        {"given_mid", CpuMode::Arm, "", "bounded", 0},
        {"bounded", CpuMode::Arm, "", "bounded_end", 0},  // a configured end
        {"pointer_a", CpuMode::Arm, hex_name("gf_autojt_%08X_00", pointers), "pointer_b", 0},  // configured table
        {"pointer_b", CpuMode::Arm, hex_name("gf_autojt_%08X_01", pointers), "stops", 0},
        {"stops", CpuMode::Arm, "", "undefined_here", 0},  // the undefined instruction is left out
    };
    for (const Case& c : cases) {
        const u32 start = fx.at(c.label);
        const TranslatedFunction* t = find(d, start, c.mode);
        ASSERT_NE(t, nullptr) << c.label;
        const std::string name = !c.name.empty() ? c.name
                                                 : hex_name(c.mode == CpuMode::Thumb ? "gf_tfunc_%08X" : "gf_afunc_%08X",
                                                            start);
        EXPECT_EQ(t->name, name) << c.label;
        EXPECT_EQ(t->fn.name, name) << c.label;
        EXPECT_EQ(t->fn.end, c.end_label != nullptr ? fx.at(c.end_label) : start + c.end_offset) << c.label;
        EXPECT_EQ(t->fn.source_start, start) << c.label;
        // A resume label on every instruction but the first.
        std::vector<u32> labels;
        for (u32 a = start + instruction_size(c.mode); a < t->fn.end; a += instruction_size(c.mode)) labels.push_back(a);
        EXPECT_EQ(t->fn.entries, labels) << c.label;
    }
    EXPECT_EQ(d.functions.size(), std::size(cases)) << "nothing else: no data, nothing past a configured end";
    EXPECT_EQ(find(d, fx.at("bounded_end"), CpuMode::Arm), nullptr);
    EXPECT_EQ(find(d, table, CpuMode::Thumb), nullptr);
    u64 rows = 0;
    for (const TranslatedFunction& t : d.functions) rows += (t.fn.end - t.fn.start) / instruction_size(t.fn.mode);
    EXPECT_EQ(d.rows, rows);
    for (std::size_t i = 1; i < d.functions.size(); ++i) {
        EXPECT_LE(d.functions[i - 1].fn.end, d.functions[i].fn.start) << "runs never overlap";
    }
}

TEST(TranslateDiscovery, BiosVectorsAreSeededAndDeclarationsGoByAddress) {
    const std::vector<u8> bios = kvtest::synthetic_bios(7);
    TranslateConfig config;
    std::string error;
    ASSERT_TRUE(parse_translate_config("[[extra_func]]\naddr = 0x08000004\nmode = \"arm\"\nname = \"cart_only\"\n"
                                       "[[extra_func]]\naddr = 0x00000200\nmode = \"thumb\"\nname = \"bios_only\"\n",
                                       "mixed.toml", &config, &error))
        << error;
    const ImageDiscovery d = discover_image(ImageKind::Bios, bios, config);
    const char* const names[8] = {"bios_reset_vector", "afunc_00000004", "bios_swi_vector", "afunc_0000000C",
                                  "afunc_00000010",    "afunc_00000014", "bios_irq_vector", "reserved_vector"};
    for (u32 v = 0; v < 8; ++v) {
        const TranslatedFunction* t = find(d, v * 4, CpuMode::Arm);
        ASSERT_NE(t, nullptr) << "vector " << v;
        EXPECT_EQ(t->name, names[v]) << "BIOS names carry no prefix";
        EXPECT_EQ(t->fn.end, v * 4 + 4) << "each vector is one branch";
    }
    const TranslatedFunction* given = find(d, 0x200, CpuMode::Thumb);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->name, "bios_only");
    for (const TranslatedFunction& t : d.functions) EXPECT_NE(t.name, "cart_only");

    const kvtest::FinderFixture& fx = kvtest::finder_fixture("translate_cuts");
    const ImageDiscovery cart = discover_image(ImageKind::Cartridge, fx.bytes, config);
    const TranslatedFunction* entry = find(cart, 0x08000004, CpuMode::Arm);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "gf_cart_only");
    for (const TranslatedFunction& t : cart.functions) EXPECT_GE(t.fn.start, kCartridgeBase);
}

// The protocol kit's hand translation was written function by function from
// the same rules: the translator cuts the kit's code into the same functions,
// and translates besides them the start-up code and the switch case that the
// hand translation leaves to the miss path.
TEST(TranslateDiscovery, TheKitIsCutLikeItsHandTranslation) {
    TranslateConfig config;
    std::string error;
    ASSERT_TRUE(read_translate_config(kvtest::source_path("tests/roms/protocol_kit.toml"), &config,
                                      &error))
        << error;
    const ImageDiscovery d =
        discover_image(ImageKind::Cartridge, kvtest::read_bytes(kvtest::rom_path("protocol_kit")), config);

    using Key = std::tuple<u32, u8, u8, u32>;  // pc, thumb, resumable, entry of the row's function
    std::set<Key> translated;
    for (const TranslatedFunction& t : d.functions) {
        const u32 size = instruction_size(t.fn.mode);
        for (u32 a = t.fn.start; a < t.fn.end; a += size) {
            if (a < kvtest::kKitMain || a == kvtest::kKitCase2) continue;
            translated.insert({a, t.fn.mode == CpuMode::Thumb, a != t.fn.start, t.fn.start});
        }
    }
    const NativeProgram& hand = kvtest::protocol_kit_program();
    std::set<Key> expected;
    std::map<RuntimeGuestFn, u32> entries;
    for (u32 i = 0; i < hand.table_count; ++i) {
        if (hand.table[i].resumable == 0) entries[hand.table[i].fn] = hand.table[i].pc;
    }
    for (u32 i = 0; i < hand.table_count; ++i) {
        const DispatchEntry& e = hand.table[i];
        expected.insert({e.pc, e.thumb, e.resumable, entries.at(e.fn)});
    }
    EXPECT_EQ(translated, expected);

    const TranslatedFunction* case2 = find(d, kvtest::kKitCase2, CpuMode::Thumb);
    ASSERT_NE(case2, nullptr);
    EXPECT_EQ(case2->name, "gf_autojt_08001180_02");
    const TranslatedFunction* start = find(d, 0x08000000, CpuMode::Arm);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->name, "gf_start_vector");
}

// The instructions of copied code whose immediate the game rewrites: every
// word of the copy that a code-rewriting loop matches, and what the
// configuration declares.
TEST(TranslateDiscovery, PatchedImmediatesComeFromRewritingLoopsAndTheConfiguration) {
    const kvtest::FinderFixture& fx = kvtest::finder_fixture("translate_patches");
    const u32 copied = fx.at("copied");
    const std::string copy = "[[code_copy]]\ndest = 0x03000000\nsource = " + hex_name("0x%08X", copied) +
                             "\nlength = 16\n";
    const std::string declared = "[[patched_immediate]]\naddr = " + hex_name("0x%08X", copied + 4) + "\n";
    struct Case {
        const char* what;
        std::string config;
        std::set<u32> patched;
    };
    const std::vector<Case> cases = {
        {"the loop over a declared copy", copy, {copied, copied + 8}},
        {"the loop over RAM that holds no copy", "", {}},
        {"the loop and a declaration", copy + declared, {copied, copied + 4, copied + 8}},
        {"a declaration alone", declared, {copied + 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TranslateConfig config;
        std::string error;
        ASSERT_TRUE(parse_translate_config(c.config, "patches.toml", &config, &error)) << error;
        EXPECT_EQ(discover_image(ImageKind::Cartridge, fx.bytes, config).patched_immediates, c.patched);
    }
}

}  // namespace
}  // namespace korvane::translate

namespace korvane::translate {
namespace {

// The stand-in BIOS under its own configuration: the BIOS family's names,
// the SWI routines named after the lowest call that leads to them, and Halt
// running on over Stop's entry to the end of their shared tail.
TEST(TranslateDiscovery, TheStandInBiosGetsTheBiosFamilyAndOverlappingHaltAndStop) {
    const std::vector<u8> bios = kvtest::read_bytes(kvtest::stand_in_bios_path());
    TranslateConfig config;
    std::string error;
    ASSERT_TRUE(read_translate_config(kvtest::source_path("assets/stand_in_bios/stand_in_bios.toml"), &config, &error))
        << error;
    const ImageDiscovery d = discover_image(ImageKind::Bios, bios, config);

    struct Case {
        u32 start;
        const char* name;
        u32 end;  // 0: not checked
    } const cases[] = {
        {0x000, "bios_reset_vector", 0x004}, {0x008, "bios_swi_vector", 0x00C}, {0x018, "bios_irq_vector", 0x01C},
        {0x01C, "reserved_vector", 0x020},   {0x068, "reset_vector", 0},        {0x128, "irq_vector", 0x138},
        {0x138, "after_interrupt", 0x140},   {0x140, "swi_vector", 0x170},      {0x170, "swi_complete", 0x18C},
        {0x1A0, "swi_branch_table_02", 0x1BC}, {0x1A8, "swi_branch_table_03", 0x1BC},
    };
    for (const Case& c : cases) {
        const TranslatedFunction* t = find(d, c.start, CpuMode::Arm);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->name, c.name);
        if (c.end != 0) {
            EXPECT_EQ(t->fn.end, c.end) << c.name;
        }
    }
    EXPECT_EQ(find(d, 0x1B0, CpuMode::Arm), nullptr) << "the shared tail belongs to Halt and Stop";

    // Every call 0 to 42 leads to a routine named after the lowest call
    // with the same jump-table word; bit 0 of the word picks Thumb.
    std::map<u32, u32> lowest;
    for (u32 n = 0; n <= 42; ++n) {
        const u32 at = 0x1C8 + 4 * n;
        const u32 word = u32{bios[at]} | (u32{bios[at + 1]} << 8) | (u32{bios[at + 2]} << 16) | (u32{bios[at + 3]} << 24);
        lowest.emplace(word, n);
        const TranslatedFunction* t = find(d, word & ~1u, (word & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm);
        ASSERT_NE(t, nullptr) << "call " << n;
        EXPECT_EQ(t->name, hex_name("swi_branch_table_%02u", lowest.at(word))) << "call " << n;
    }
    for (const TranslatedFunction& t : d.functions) EXPECT_EQ(t.name.rfind("autojt_", 0), std::string::npos) << t.name;
}

}  // namespace
}  // namespace korvane::translate
