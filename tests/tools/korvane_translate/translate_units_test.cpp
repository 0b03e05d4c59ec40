// The units the translator writes: dispatch rows, symbol-map rows, the spread
// of functions over four units, the empty forms and the native-program form.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "tests/support/test_support.h"
#include "tools/korvane_translate/translate_units.h"

namespace korvane::translate {
namespace {

// Builds a function whose entries are its instructions after the first: ARM code from 0x03000000
// to 0x03000010 gets 0x03000004, 0x03000008 and 0x0300000C. A source of 0 means the code runs
// where it lies in the image, so a copy taken from address 0 cannot be expressed.
TranslatedFunction make(u32 start, u32 end, CpuMode mode, const std::string& name, u32 source = 0) {
    TranslatedFunction t;
    t.fn.start = start;
    t.fn.source_start = source != 0 ? source : start;
    t.fn.end = end;
    t.fn.mode = mode;
    for (u32 a = start + instruction_size(mode); a < end; a += instruction_size(mode)) t.fn.entries.push_back(a);
    t.name = name;
    t.fn.name = name;
    return t;
}

// The image keeps a pointer to the bytes, so the vector must outlive it; a temporary would leave
// the pointer dangling. The rows are counted before the functions are moved out, and an
// instruction held by overlapping functions counts once for each of them.
TranslatedImage image_of(const std::vector<u8>& bytes, u32 base, std::vector<TranslatedFunction> functions) {
    TranslatedImage image{&bytes, base, {}};
    for (const TranslatedFunction& t : functions) image.discovery.rows += (t.fn.end - t.fn.start) / instruction_size(t.fn.mode);
    image.discovery.functions = std::move(functions);
    return image;
}

// A body that names its function, and records what it was given.
struct StubBodies {
    std::vector<std::string> called;
    // Runs parallel to called: how many directly callable names build_units offered for each body.
    std::vector<std::size_t> name_counts;

    // The returned closure captures this, so the StubBodies object must stay in place until
    // build_units has returned.
    BodyWriter writer() {
        return [this](const Function& fn, const std::vector<u8>&, u32, const std::unordered_map<u64, std::string>& names,
                      std::string* body) {
            called.push_back(fn.name);
            name_counts.push_back(names.size());
            *body = "    /* " + fn.name + " */\n";
            return true;
        };
    }
};

// Returns a reference into units, valid until that vector changes. A missing file fails the test
// but does not stop it, and the static empty string gives the caller something valid to search.
const std::string& unit(const std::vector<OutputUnit>& units, const std::string& file) {
    for (const OutputUnit& u : units) {
        if (u.file == file) return u.text;
    }
    static const std::string none;
    ADD_FAILURE() << "no unit " << file;
    return none;
}

// One parsed line of a dispatch table. resumable is 0 on the row of a function's first instruction
// and 1 on the rows of its later entries; the default comparison lets a whole table be checked at
// once.
struct Row {
    u32 pc = 0;
    u32 thumb = 0;
    u32 resumable = 0;
    std::string fn;
    bool operator==(const Row&) const = default;
};

// The rows of table `name` in a dispatch-table unit, in order.
std::vector<Row> rows_of(const std::string& text, const std::string& name) {
    std::vector<Row> rows;
    // The type before the name and the bracket after it pin the match, so kDispatchTable does not
    // find kBiosDispatchTable or a prefixed table.
    const std::size_t at = text.find("DispatchEntry " + name + "[");
    if (at == std::string::npos) return rows;
    std::istringstream in(text.substr(at));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line != "};") {
        Row r;
        char fn[128] = {};
        // The name is read up to the closing brace, at most 127 characters so that the terminator
        // fits. The fourth column must be a literal 0: any other value stops the scan at three
        // conversions and the line is left out, which then shows as a missing row.
        if (std::sscanf(line.c_str(), " {0x%xu, %u, %u, 0, %127[^}]},", &r.pc, &r.thumb, &r.resumable, fn) == 4) {
            r.fn = fn;
            rows.push_back(r);
        }
    }
    return rows;
}

TEST(TranslateUnits, DispatchRowsCoverEveryInstructionInTableOrder) {
    const std::vector<u8> bytes(0x100);
    // Overlapping functions (two copies of code at one address, as code
    // copied to RAM can give): one key then has several rows.
    const TranslatedImage cart = image_of(bytes, kCartridgeBase,
                                          {make(0x03000000, 0x03000010, CpuMode::Arm, "gf_afunc_03000000", 0x08000040),
                                           make(0x03000004, 0x03000010, CpuMode::Arm, "gf_afunc_03000004", 0x08000080),
                                           make(0x03000008, 0x03000010, CpuMode::Arm, "gf_afunc_03000008", 0x080000C0),
                                           make(0x08000000, 0x08000006, CpuMode::Thumb, "gf_tfunc_08000000"),
                                           make(0x08000000, 0x08000004, CpuMode::Arm, "gf_start_vector")});
    StubBodies bodies;
    std::vector<OutputUnit> units;
    std::string error;
    ASSERT_TRUE(build_units(&cart, nullptr, {}, bodies.writer(), &units, &error)) << error;
    // Each function gives one row per instruction, so the counts are 4 + 3 + 2 + 1 + 3 = 13. At
    // 0x0300000C no function starts, and all three RAM functions that cover it give a resumable
    // row.
    const std::vector<Row> expected = {
        {0x03000000, 0, 0, "gf_afunc_03000000"},
        {0x03000004, 0, 0, "gf_afunc_03000004"},  // the entry row first,
        {0x03000004, 0, 1, "gf_afunc_03000000"},  // then the others by their entries
        {0x03000008, 0, 0, "gf_afunc_03000008"},
        {0x03000008, 0, 1, "gf_afunc_03000000"},
        {0x03000008, 0, 1, "gf_afunc_03000004"},
        {0x0300000C, 0, 1, "gf_afunc_03000000"},
        {0x0300000C, 0, 1, "gf_afunc_03000004"},
        {0x0300000C, 0, 1, "gf_afunc_03000008"},
        {0x08000000, 0, 0, "gf_start_vector"},  // ARM before Thumb at one address
        {0x08000000, 1, 0, "gf_tfunc_08000000"},
        {0x08000002, 1, 1, "gf_tfunc_08000000"},
        {0x08000004, 1, 1, "gf_tfunc_08000000"},
    };
    const std::string& table = unit(units, "dispatch_table.cpp");
    EXPECT_EQ(rows_of(table, "kDispatchTable"), expected);
    EXPECT_NE(table.find("const u32 kDispatchTableLen = 13;"), std::string::npos);
    // An empty table still has one element, since C++ has no arrays of length zero; the separate
    // length is what says it is empty.
    EXPECT_NE(table.find("const DispatchEntry kBiosDispatchTable[1] = {};\nconst u32 kBiosDispatchTableLen = 0;"),
              std::string::npos);
    EXPECT_NE(table.find("runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);"), std::string::npos);
    EXPECT_NE(table.find("const char kBiosDispatchTableSha1[1] = \"\";"), std::string::npos);

    // Symbol-map rows: one per function, by address, under the same names.
    const std::string& symbols = unit(units, "symbol_map.cpp");
    // At 0x08000000 the Thumb function stands before the ARM one, as in the input, whereas the
    // dispatch table has them the other way round.
    const std::string rows = "const GbaSymbol kGbaSymbolMap[5] = {\n"
                             "    {0x03000000u, 0, \"gf_afunc_03000000\"},\n"
                             "    {0x03000004u, 0, \"gf_afunc_03000004\"},\n"
                             "    {0x03000008u, 0, \"gf_afunc_03000008\"},\n"
                             "    {0x08000000u, 0, \"gf_tfunc_08000000\"},\n"
                             "    {0x08000000u, 0, \"gf_start_vector\"},\n"
                             "};\nconst u32 kGbaSymbolMapLen = 5;\n";
    EXPECT_NE(symbols.find(rows), std::string::npos) << symbols;
    EXPECT_NE(symbols.find("gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);"), std::string::npos);

    // Code in RAM calls nothing directly; cartridge code may call cartridge code.
    ASSERT_EQ(bodies.called.size(), 5u);
    // The three RAM bodies come first and get no names. The two cartridge functions share the
    // address 0x08000000 yet count as two names, so the key must tell the modes apart.
    EXPECT_EQ(bodies.name_counts, (std::vector<std::size_t>{0, 0, 0, 2, 2}));
}

// The BIOS table carries the digest of the image it was translated from.
TEST(TranslateUnits, BiosTableRecordsItsImageDigest) {
    std::vector<u8> bytes(0x4000);
    // Only the last byte is set, so a digest over a shorter part of the image would not match.
    bytes[0x3FFF] = 0x5A;
    const TranslatedImage bios = image_of(bytes, 0, {make(0x0, 0x4, CpuMode::Arm, "bios_reset_vector")});
    StubBodies bodies;
    std::vector<OutputUnit> units;
    std::string error;
    ASSERT_TRUE(build_units(nullptr, &bios, {}, bodies.writer(), &units, &error)) << error;
    const std::string& table = unit(units, "dispatch_table.cpp");
    EXPECT_NE(table.find("const char kBiosDispatchTableSha1[41] = \"" + gba::sha1(bytes.data(), bytes.size()).hex() + "\";"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("{0x00000000u, 0, 0, 0, bios_reset_vector},"), std::string::npos);
}

TEST(TranslateUnits, FunctionsSpreadOverFourUnitsOnceEach) {
    const std::vector<u8> bytes(0x1000);
    std::vector<TranslatedFunction> functions;
    // Forty functions of 0x20 bytes, 8 ARM instructions each, make 320 instructions, so an even
    // spread puts 80 instructions, or 10 functions, in each of the four units.
    for (u32 i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "gf_afunc_%08X", 0x08000000 + i * 0x40);
        functions.push_back(make(0x08000000 + i * 0x40, 0x08000000 + i * 0x40 + 0x20, CpuMode::Arm, name));
    }
    const TranslatedImage cart = image_of(bytes, kCartridgeBase, functions);
    StubBodies bodies;
    std::vector<OutputUnit> units;
    std::string error;
    ASSERT_TRUE(build_units(&cart, nullptr, {}, bodies.writer(), &units, &error)) << error;
    ASSERT_EQ(units.size(), 7u);
    for (const TranslatedFunction& t : functions) {
        u32 defined = 0;
        for (u32 u = 0; u < kFunctionUnits; ++u) {
            const std::string& text = units[u].text;
            EXPECT_NE(text.find("void " + t.name + "(void);"), std::string::npos) << "declared in every unit";
            // Matching the stub's body and the closing brace along with the header makes sure this
            // is a complete definition and not just a declaration, which ends in a semicolon.
            if (text.find("void " + t.name + "(void) {\n    /* " + t.name + " */\n}\n") != std::string::npos) ++defined;
        }
        EXPECT_EQ(defined, 1u) << t.name;
    }
    for (u32 u = 0; u < kFunctionUnits; ++u) {
        u32 bodies_in_unit = 0;
        // A declaration has a semicolon where this text has a brace, so only definitions are
        // counted. The search restarts one character on, or it would find the same place for ever.
        for (std::size_t at = units[u].text.find("(void) {"); at != std::string::npos;
             at = units[u].text.find("(void) {", at + 1)) {
            ++bodies_in_unit;
        }
        EXPECT_EQ(bodies_in_unit, 10u) << "unit " << u << " holds a quarter of the instructions";
    }
}

// Without an image the units are what the generated folder holds in a build
// without translation.
TEST(TranslateUnits, EmptyFormsMatchTheGeneratedFolder) {
    StubBodies bodies;
    std::vector<OutputUnit> units;
    std::string error;
    ASSERT_TRUE(build_units(nullptr, nullptr, {}, bodies.writer(), &units, &error)) << error;
    ASSERT_EQ(units.size(), 7u);
    for (const OutputUnit& u : units) {
        // The text must equal the file in the source tree exactly, so changing what build_units
        // writes for empty input means changing the files in generated/ with it.
        EXPECT_EQ(u.text, kvtest::read_text(kvtest::source_path("generated/" + u.file))) << u.file;
    }
    EXPECT_TRUE(bodies.called.empty());
}

TEST(TranslateUnits, NativeProgramFormPrefixesEverySymbolAndRegistersNothing) {
    const std::vector<u8> bytes(0x100);
    const TranslatedImage cart =
        image_of(bytes, kCartridgeBase,
                 {make(0x08000000, 0x08000004, CpuMode::Arm, "gf_start_vector"),
                  make(0x08000004, 0x0800000C, CpuMode::Arm, "gf_afunc_08000004")});
    std::vector<std::string> seen_names;
    // StubBodies keeps only the number of names; this writer keeps the names themselves, because a
    // body calls other functions by them and they need the prefix as much as the definitions do.
    const BodyWriter writer = [&](const Function& fn, const std::vector<u8>&, u32,
                                  const std::unordered_map<u64, std::string>& names, std::string* body) {
        for (const auto& [key, name] : names) seen_names.push_back(name);
        *body = "    /* " + fn.name + " */\n";
        return true;
    };
    std::vector<OutputUnit> units;
    std::string error;
    ASSERT_TRUE(build_units(&cart, nullptr, {"kit_", {}}, writer, &units, &error)) << error;
    for (const std::string& name : seen_names) EXPECT_EQ(name.rfind("kit_gf_", 0), 0u) << name;
    std::string all;
    for (const OutputUnit& u : units) all += u.text;
    EXPECT_NE(all.find("void kit_gf_start_vector(void) {"), std::string::npos);
    const std::string& table = unit(units, "dispatch_table.cpp");
    EXPECT_EQ(rows_of(table, "kit_kDispatchTable"),
              (std::vector<Row>{{0x08000000, 0, 0, "kit_gf_start_vector"},
                                {0x08000004, 0, 0, "kit_gf_afunc_08000004"},
                                {0x08000008, 0, 1, "kit_gf_afunc_08000004"}}));
    EXPECT_NE(table.find("const NativeProgram kit_native_program = {kit_kDispatchTable, kit_kDispatchTableLen, "
                         "nullptr, 0, nullptr, 0};"),
              std::string::npos);
    EXPECT_NE(unit(units, "symbol_map.cpp").find("{0x08000004u, 0, \"kit_gf_afunc_08000004\"}"), std::string::npos);
    EXPECT_EQ(all.find("register"), std::string::npos) << "nothing registers itself";
    // Without a leading space the search also covers a prefixed name, so this form holds no BIOS
    // table at all. The two searches below have the space, which a prefixed name lacks before its
    // k, and so catch only names without the prefix.
    EXPECT_EQ(all.find("kBiosDispatchTable"), std::string::npos);
    EXPECT_EQ(all.find(" kDispatchTable"), std::string::npos);
    EXPECT_EQ(all.find(" kGbaSymbolMap"), std::string::npos);
}

// RAM code of 80 bytes (ARM, copied from 0x08000040 to IWRAM) and 8 bytes of
// Thumb (copied to EWRAM): three templates, the ARM run cut at 64 bytes, the
// patched MOV at +68 masked in the second piece alone.
TEST(TranslateUnits, RamCodeBecomesTemplatesInBothForms) {
    std::vector<u8> bytes(0x100);
    // Writes a word low byte first at an offset into the image; offset 0x40 is address 0x08000040.
    const auto put = [&](u32 at, u32 word) {
        for (u32 i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(word >> (8 * i));
    };
    for (u32 o = 0; o < 80; o += 4) put(0x40 + o, 0xE1A00000);  // NOP
    put(0x40 + 68, 0xE3A02001);                                 // MOV R2, #1, patched
    // The two ARM functions are 0x28 bytes each and meet both in the image at 0x08000068 and in
    // the copy at 0x03000428, so they form one run of 80 bytes. The cut at 0x08000080 falls inside
    // the second function: pieces follow the run, not the functions. The start vector lies at its
    // own source address and gives no template.
    const TranslatedImage cart =
        image_of(bytes, kCartridgeBase,
                 {make(0x08000000, 0x08000004, CpuMode::Arm, "gf_start_vector"),
                  make(0x03000400, 0x03000428, CpuMode::Arm, "gf_afunc_03000400", 0x08000040),
                  make(0x03000428, 0x03000450, CpuMode::Arm, "gf_afunc_03000428", 0x08000068),
                  make(0x02010000, 0x02010008, CpuMode::Thumb, "gf_tfunc_02010000", 0x080000C0)});
    struct Seen {
        u32 start, source, end;
        std::vector<u32> entries;
        std::string name;
    };
    std::vector<Seen> seen;
    const TemplateBodyWriter templates = [&](const Function& fn, const std::vector<u8>&, u32, std::string* body) {
        seen.push_back({fn.start, fn.source_start, fn.end, fn.entries, fn.name});
        *body = "    /* template */\n";
        return true;
    };
    // The empty prefix gives the form that registers its tables, kit_ the native-program form;
    // everything but the names and the way the tables are handed over must agree.
    for (const std::string prefix : {"", "kit_"}) {
        SCOPED_TRACE("prefix '" + prefix + "'");
        seen.clear();
        StubBodies bodies;
        std::vector<OutputUnit> units;
        std::string error;
        ASSERT_TRUE(build_units(&cart, nullptr, {prefix, {0x08000084}}, bodies.writer(), &units, &error, templates))
            << error;
        // ARM runs first, each template at the nominal address with a label
        // on every instruction after its first.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].source, 0x08000040u);
        EXPECT_EQ(seen[0].end - seen[0].start, 64u);
        EXPECT_EQ(seen[1].source, 0x08000080u);
        EXPECT_EQ(seen[1].end - seen[1].start, 16u);
        EXPECT_EQ(seen[2].source, 0x080000C0u);
        // Thumb entries are 2 bytes apart, and they follow the nominal start, not the copy at
        // 0x02010000.
        EXPECT_EQ(seen[2].entries, (std::vector<u32>{0x03000002, 0x03000004, 0x03000006}));
        for (std::size_t n = 0; n < seen.size(); ++n) {
            EXPECT_EQ(seen[n].start, 0x03000000u);
            EXPECT_EQ(seen[n].name, prefix + "ram_aot_" + std::to_string(n));
            char file[32];
            std::snprintf(file, sizeof file, "recompiled_%03zu.cpp", n % 4);
            EXPECT_NE(unit(units, file).find("void " + seen[n].name + "(void) {"), std::string::npos);
        }
        const std::string& table = unit(units, "dispatch_table.cpp");
        // A record holds the bytes, their length, the Thumb flag, the function for work RAM, the
        // function for cartridge space and the mask. The last string is an index row: key,
        // template and offset. The patched MOV is in template 1 at 0x08000084 - 0x08000080 = 4.
        const std::string records[] = {
            "{" + prefix + "ram_bytes_0, 64u, 0, " + prefix + "ram_aot_0, nullptr, nullptr},",
            "{" + prefix + "ram_bytes_1, 16u, 0, " + prefix + "ram_aot_1, nullptr, " + prefix + "ram_masks_1},",
            "{" + prefix + "ram_bytes_2, 8u, 1, " + prefix + "ram_aot_2, nullptr, nullptr},",
            // The MOV's key without its immediate: (0xE3A02000 * 2).
            "{0x1C7404000ull, 1u, 4u},",
        };
        for (const std::string& r : records) EXPECT_NE(table.find(r), std::string::npos) << r;
        EXPECT_NE(table.find("0x00, 0xF0, 0xFF, 0xFF"), std::string::npos) << "the MOV's mask";
        // The index has one row per instruction over all templates: 16 + 4 + 4 = 24.
        const std::string counts = prefix + "ram_templates, 3, " + prefix + "ram_entries, 24";
        if (prefix.empty()) {
            EXPECT_NE(table.find("runtime_register_native_ram_templates(" + counts + ");"), std::string::npos);
        } else {
            EXPECT_NE(table.find("kit_kDispatchTableLen, " + counts + "};"), std::string::npos);
            EXPECT_EQ(table.find("register"), std::string::npos);
        }
    }
}

// Where the copies of RAM code lie decides the templates: one template per
// stretch that is contiguous in the image and in the copy, once however many
// copies hold it, with a function for copies in work RAM at 0x03000000 and
// one for copies in cartridge space at 0x08000000.
TEST(TranslateUnits, CopiesDecideTemplatesAndTheirNominalAddresses) {
    std::vector<u8> bytes(0x100);
    // Eight words, 0xE1A00010 to 0xE1A00017, no two alike, so the stretches at 0x40 and 0x48 hold
    // different bytes and cannot pass for one template.
    for (u32 o = 0x40; o < 0x60; o += 4) {
        const u32 nop = 0xE1A00000 | (o >> 2);  // MOV R0, R<n>: distinct words
        for (u32 i = 0; i < 4; ++i) bytes[o + i] = static_cast<u8>(nop >> (8 * i));
    }
    const auto start_vector = make(0x08000000, 0x08000004, CpuMode::Arm, "gf_start_vector");
    // The name carries both start and source, so two copies of one routine get different names. At
    // 26 characters it fits the buffer, and make copies it before the buffer goes away.
    const auto arm = [](u32 start, u32 end, u32 source) {
        char name[32];
        std::snprintf(name, sizeof name, "gf_afunc_%08X_%08X", start, source);
        return make(start, end, CpuMode::Arm, name, source);
    };
    struct Seen {
        u32 start, source, size;
        std::string name;
        std::vector<u32> entries;
        bool operator==(const Seen&) const = default;
    };
    struct Case {
        const char* what;
        std::vector<TranslatedFunction> functions;
        std::vector<Seen> templates;
        std::vector<std::string> records;
    };
    // The first pair meets in the image at 0x08000048, but one copy ends at 0x03000408 and the
    // next starts at 0x03000440, so the run breaks. In the second case the IWRAM and EWRAM copies
    // share one work-RAM function. A copy at 0x09000000 fills the cartridge column instead, and
    // the last case fills both columns of a single record, with one writer call for each nominal
    // address.
    const std::vector<Case> cases = {
        {"two routines adjacent in the image, copied apart",
         {start_vector, arm(0x03000400, 0x03000408, 0x08000040), arm(0x03000440, 0x03000448, 0x08000048)},
         {{0x03000000, 0x08000040, 8, "ram_aot_0", {0x03000004}},
          {0x03000000, 0x08000048, 8, "ram_aot_1", {0x03000004}}},
         {"{ram_bytes_0, 8u, 0, ram_aot_0, nullptr, nullptr},", "{ram_bytes_1, 8u, 0, ram_aot_1, nullptr, nullptr},"}},
        {"one routine copied to IWRAM and to EWRAM",
         {start_vector, arm(0x02010000, 0x02010010, 0x08000040), arm(0x03000400, 0x03000410, 0x08000040)},
         {{0x03000000, 0x08000040, 16, "ram_aot_0", {0x03000004, 0x03000008, 0x0300000C}}},
         {"{ram_bytes_0, 16u, 0, ram_aot_0, nullptr, nullptr},"}},
        {"a routine copied into cartridge space",
         {start_vector, arm(0x09000000, 0x0900000C, 0x08000040)},
         {{0x08000000, 0x08000040, 12, "rom_aot_0", {0x08000004, 0x08000008}}},
         {"{ram_bytes_0, 12u, 0, nullptr, rom_aot_0, nullptr},"}},
        {"the same routine in work RAM and in cartridge space",
         {start_vector, arm(0x03000400, 0x03000408, 0x08000040), arm(0x09000000, 0x09000008, 0x08000040)},
         {{0x03000000, 0x08000040, 8, "ram_aot_0", {0x03000004}},
          {0x08000000, 0x08000040, 8, "rom_aot_0", {0x08000004}}},
         {"{ram_bytes_0, 8u, 0, ram_aot_0, rom_aot_0, nullptr},"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TranslatedImage cart = image_of(bytes, kCartridgeBase, c.functions);
        std::vector<Seen> seen;
        const TemplateBodyWriter templates = [&](const Function& fn, const std::vector<u8>&, u32, std::string* body) {
            seen.push_back({fn.start, fn.source_start, fn.end - fn.start, fn.name, fn.entries});
            *body = "    /* template */\n";
            return true;
        };
        StubBodies bodies;
        std::vector<OutputUnit> units;
        std::string error;
        ASSERT_TRUE(build_units(&cart, nullptr, {}, bodies.writer(), &units, &error, templates)) << error;
        // Comparing the whole list also rejects a surplus call, such as a second template for the
        // routine copied twice.
        EXPECT_EQ(seen, c.templates);
        const std::string& table = unit(units, "dispatch_table.cpp");
        for (const std::string& r : c.records) EXPECT_NE(table.find(r), std::string::npos) << r;
        for (const Seen& t : seen) {
            EXPECT_NE(table.find("void " + t.name + "(void);"), std::string::npos) << t.name;
            // The last character of the name is the template number, and with numbers below 4 it
            // is also the unit number; ram_aot_0 and rom_aot_0 both belong in recompiled_000.cpp.
            EXPECT_NE(unit(units, "recompiled_00" + std::string(1, t.name.back()) + ".cpp").find("void " + t.name + "(void) {"),
                      std::string::npos)
                << t.name;
        }
    }
}

TEST(TranslateUnits, ABodyTheWriterCannotFinishRefusesTheTranslation) {
    const std::vector<u8> bytes(0x100);
    const TranslatedImage cart = image_of(bytes, kCartridgeBase,
                                          {make(0x08000000, 0x08000004, CpuMode::Arm, "gf_start_vector"),
                                           make(0x08000004, 0x08000008, CpuMode::Arm, "gf_afunc_08000004")});
    // Succeeds for the start vector alone, so the error must name the second function.
    const BodyWriter writer = [](const Function& fn, const std::vector<u8>&, u32,
                                 const std::unordered_map<u64, std::string>&, std::string*) { return fn.start == 0x08000000; };
    std::vector<OutputUnit> units;
    std::string error;
    EXPECT_FALSE(build_units(&cart, nullptr, {}, writer, &units, &error));
    EXPECT_EQ(error, "cannot translate gf_afunc_08000004 at 0x08000004: the code generator could not write its body "
                     "completely");
}

}  // namespace
}  // namespace korvane::translate
