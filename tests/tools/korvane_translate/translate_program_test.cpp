// The program as users run it: its refusals (one line, exit 1, no output file
// touched) from the built executable, and a whole translation in process with
// a stub body writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "tests/src/armv4t/finder/finder_fixture.h"
#include "tests/support/test_support.h"
#include "tools/korvane_translate/translate_program.h"

namespace korvane::translate {
namespace {

const char* const kUnitFiles[] = {"recompiled_000.cpp", "recompiled_001.cpp", "recompiled_002.cpp",
                                  "recompiled_003.cpp", "bios_recompiled.cpp", "dispatch_table.cpp",
                                  "symbol_map.cpp"};

// Every file of a folder with its contents.
std::map<std::string, std::string> folder_contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        out[e.path().filename().string()] = kvtest::read_text(e.path().string());
    }
    return out;
}

// A scratch folder with a fixture ROM, a BIOS, a configuration and an output
// folder that already holds units.
struct Scratch {
    kvtest::TempDir dir;
    std::string rom = dir.file("cuts.gba");
    std::string bios = dir.file("bios.bin");
    std::string out = dir.file("generated");

    Scratch() {
        kvtest::write_bytes(rom, kvtest::finder_fixture("translate_cuts").bytes);
        kvtest::write_bytes(bios, kvtest::synthetic_bios(3));
        std::filesystem::create_directories(out);
        for (const char* f : kUnitFiles) kvtest::write_text(out + "/" + f, std::string("// old ") + f + "\n");
    }
};

TEST(TranslateProgram, RefusalsPrintOneLineAndTouchNoOutputFile) {
    Scratch s;
    kvtest::write_text(s.dir.file("short.bin"), "too short for a BIOS");
    kvtest::write_text(s.dir.file("bad.toml"), "[rom]\nsha1 = \"x\"\n\n[[extra_func]]\naddr = 0x08000000\nmode = \"z80\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string line;  // after "korvane_translate: "
    } const cases[] = {
        {{"--out", s.out}, "give --rom, --bios or both; usage: korvane_translate [--rom ROM] [--bios BIOS] "
                           "[--config FILE]... [--prefix NAME] [--out DIR]"},
        {{"--rom", s.rom, "--out", s.out, "--fast"}, "unknown argument '--fast'; usage: korvane_translate [--rom ROM] "
                                                     "[--bios BIOS] [--config FILE]... [--prefix NAME] [--out DIR]"},
        {{"--rom", s.rom, "--out"}, "--out needs a value; usage: korvane_translate [--rom ROM] [--bios BIOS] "
                                    "[--config FILE]... [--prefix NAME] [--out DIR]"},
        {{"--rom", s.dir.file("missing.gba"), "--out", s.out}, "cannot read ROM image " + s.dir.file("missing.gba")},
        {{"--bios", s.dir.file("short.bin"), "--out", s.out},
         "BIOS image " + s.dir.file("short.bin") + " has 20 bytes; a BIOS image has exactly 16384"},
        {{"--rom", s.rom, "--config", s.dir.file("bad.toml"), "--out", s.out},
         s.dir.file("bad.toml") + ":6: mode must be \"arm\" or \"thumb\", not \"z80\""},
        {{"--rom", s.rom, "--config", s.dir.file("none.toml"), "--out", s.out},
         s.dir.file("none.toml") + ": cannot read the configuration file"},
        {{"--bios", s.bios, "--prefix", "kit_", "--out", s.out},
         "a BIOS cannot be translated under a prefix: its table is never part of a program"},
        {{"--rom", s.rom, "--prefix", "9lives", "--out", s.out}, "--prefix must be a C identifier: '9lives'"},
    };
    const std::map<std::string, std::string> before = folder_contents(s.out);
    for (const Case& c : cases) {
        std::vector<std::string> argv{KV_TRANSLATE_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const kvtest::ChildResult r = kvtest::run_program(argv, s.dir.path());
        EXPECT_EQ(r.exit_code, 1) << c.line;
        EXPECT_EQ(r.err, "korvane_translate: " + c.line + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder_contents(s.out), before) << c.line;
    }
}

// The form the miss path advises for BIOS code, run from a project root: the
// output goes to "generated", the BIOS gets its units and the cartridge's are
// written empty.
TEST(TranslateProgram, TheBiosAdviceRunsAsPrinted) {
    kvtest::TempDir root;
    std::filesystem::create_directories(root.file("bios"));
    kvtest::write_bytes(root.file("bios/gba_bios.bin"), kvtest::read_bytes(kvtest::stand_in_bios_path()));
    kvtest::write_text(root.file("bios/gba_bios.toml"),
                       "[[extra_func]]\naddr = 0x0128\nmode = \"arm\"\nname = \"irq_vector\"\n"
                       "[[extra_func]]\naddr = 0x08000000\nmode = \"arm\"\nname = \"cartridge_only\"\n");
    const kvtest::ChildResult r = kvtest::run_program(
        {KV_TRANSLATE_EXE, "--bios", "bios/gba_bios.bin", "--config", "bios/gba_bios.toml"}, root.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("korvane_translate: BIOS: "), std::string::npos) << r.out;
    const std::map<std::string, std::string> files = folder_contents(root.file("generated"));
    ASSERT_EQ(files.size(), std::size(kUnitFiles));
    const std::string& bios = files.at("bios_recompiled.cpp");
    EXPECT_NE(bios.find("void irq_vector(void) {"), std::string::npos);
    EXPECT_NE(bios.find("runtime_dispatch(0x"), std::string::npos) << "bodies come from the code generator";
    EXPECT_EQ(bios.find("cartridge_only"), std::string::npos);
    for (u32 u = 0; u < 4; ++u) {
        EXPECT_EQ(files.at(kUnitFiles[u]), kvtest::read_text(kvtest::source_path(std::string("generated/") + kUnitFiles[u])));
    }
    EXPECT_EQ(files.at("symbol_map.cpp"), kvtest::read_text(kvtest::source_path("generated/symbol_map.cpp")));
    EXPECT_NE(files.at("dispatch_table.cpp").find("{0x00000128u, 0, 0, 0, irq_vector},"), std::string::npos);
}

// The built program twice over the same inputs writes the same bytes, and
// the built-in dispatch unit records the digest of the cartridge image it
// was translated from (none without a cartridge).
TEST(TranslateProgram, SameInputsGiveByteIdenticalUnitsThatRecordTheRomDigest) {
    const std::string kit = kvtest::rom_path("protocol_kit");
    const std::string sound = kvtest::rom_path("runner_sound_driver");
    const std::vector<u8> kit_bytes = kvtest::read_bytes(kit);
    const std::vector<u8> sound_bytes = kvtest::read_bytes(sound);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string digest_line;  // in dispatch_table.cpp; empty: not looked for
    } const cases[] = {
        {"cartridge and BIOS, built-in form",
         {"--rom", kit, "--bios", kvtest::stand_in_bios_path(), "--config", kvtest::source_path("tests/roms/protocol_kit.toml")},
         "const char kTranslatedRomSha1[41] = \"" + gba::sha1(kit_bytes.data(), kit_bytes.size()).hex() + "\";"},
        {"cartridge with code run from IWRAM",
         {"--rom", sound, "--config", kvtest::source_path("tests/roms/runner_sound_driver.toml")},
         "const char kTranslatedRomSha1[41] = \"" + gba::sha1(sound_bytes.data(), sound_bytes.size()).hex() + "\";"},
        {"BIOS alone", {"--bios", kvtest::stand_in_bios_path()}, "const char kTranslatedRomSha1[1] = \"\";"},
        {"under a prefix", {"--rom", sound, "--prefix", "p_"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        std::map<std::string, std::string> runs[2];
        for (int n = 0; n < 2; ++n) {
            std::vector<std::string> argv{KV_TRANSLATE_EXE};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const std::string out = dir.file("run" + std::to_string(n));
            argv.insert(argv.end(), {"--out", out});
            const kvtest::ChildResult r = kvtest::run_program(argv, dir.path());
            ASSERT_EQ(r.exit_code, 0) << r.err;
            runs[n] = folder_contents(out);
        }
        ASSERT_EQ(runs[0].size(), std::size(kUnitFiles));
        EXPECT_TRUE(runs[0] == runs[1]);
        if (!c.digest_line.empty()) {
            EXPECT_NE(runs[0].at("dispatch_table.cpp").find(c.digest_line), std::string::npos) << c.digest_line;
        }
    }
}

int run_in_process(const std::vector<std::string>& args, const BodyWriter& writer, std::string* out,
                   std::string* err) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const int code = translate_main(args, writer, o, e);
    for (auto [file, text] : {std::pair{o, out}, std::pair{e, err}}) {
        std::fflush(file);
        std::rewind(file);
        text->clear();
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text->append(buffer, n);
        std::fclose(file);
    }
    return code;
}

TEST(TranslateProgram, TranslatesBothImagesIntoTheUnitsOfTheGeneratedFolder) {
    Scratch s;
    kvtest::write_text(s.dir.file("bios.toml"), "[[extra_func]]\naddr = 0x200\nmode = \"arm\"\nname = \"bios_extra\"\n");
    kvtest::write_text(s.dir.file("game.toml"), "[[extra_func]]\naddr = 0x08000064\nmode = \"arm\"\nname = \"given\"\n");
    std::vector<std::string> bodies;
    const BodyWriter writer = [&](const Function& fn, const std::vector<u8>&, u32,
                                  const std::unordered_map<u64, std::string>&, std::string* body) {
        bodies.push_back(fn.name);
        *body = "    return;\n";
        return true;
    };
    std::string out;
    std::string err;
    ASSERT_EQ(run_in_process({"--rom", s.rom, "--bios", s.bios, "--config", s.dir.file("bios.toml"), "--config",
                              s.dir.file("game.toml"), "--out", s.out},
                             writer, &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("korvane_translate: cartridge: "), std::string::npos) << out;
    EXPECT_NE(out.find("korvane_translate: BIOS: "), std::string::npos) << out;
    const std::map<std::string, std::string> files = folder_contents(s.out);
    ASSERT_EQ(files.size(), std::size(kUnitFiles)) << "no temporary file is left";
    for (const char* f : kUnitFiles) EXPECT_EQ(files.at(f).find("// old"), std::string::npos) << f;
    EXPECT_NE(files.at("bios_recompiled.cpp").find("void bios_extra(void) {"), std::string::npos);
    EXPECT_NE(files.at("bios_recompiled.cpp").find("void bios_swi_vector(void) {"), std::string::npos);
    std::string functions;
    for (u32 u = 0; u < 4; ++u) functions += files.at(kUnitFiles[u]);
    EXPECT_NE(functions.find("void gf_given(void) {"), std::string::npos);
    EXPECT_NE(functions.find("void gf_start_vector(void) {"), std::string::npos);
    EXPECT_NE(files.at("dispatch_table.cpp").find("{0x00000200u, 0, 0, 0, bios_extra},"), std::string::npos);

    // A body the code generator cannot finish refuses the whole translation.
    const std::map<std::string, std::string> before = folder_contents(s.out);
    const BodyWriter failing = [](const Function& fn, const std::vector<u8>&, u32,
                                  const std::unordered_map<u64, std::string>&, std::string*) { return fn.start != 0x08000004; };
    EXPECT_EQ(run_in_process({"--rom", s.rom, "--out", s.out}, failing, &out, &err), 1);
    EXPECT_EQ(err, "korvane_translate: cannot translate gf_afunc_08000004 at 0x08000004: the code generator could not "
                   "write its body completely\n");
    EXPECT_EQ(folder_contents(s.out), before);
}

}  // namespace
}  // namespace korvane::translate
