#include "src/runtime/overlay/overlay_compile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_callbacks_fill.h"
#include "tests/src/armv4t/finder/finder_fixture.h"
#include "tests/src/runtime/overlay/overlay_compile_kit.h"
#include "tests/src/runtime/overlay/overlay_unit.h"

namespace {

namespace fs = std::filesystem;
using korvane::HealBackend;
using korvane::OverlayCompiled;
using korvane::OverlayWorkItem;
using kvtest::CompileKit;

const kvtest::FinderFixture& functions() { return kvtest::finder_fixture("overlay_functions"); }

// A result that a failed compile must leave as it is.
OverlayCompiled untouched() {
    return OverlayCompiled{1, true, 2, 3, nullptr, nullptr, {}, {}, korvane::HealBackend::tcc, {}};
}

bool same(const OverlayCompiled& a, const OverlayCompiled& b) {
    return a.pc == b.pc && a.thumb == b.thumb && a.crc == b.crc && a.end == b.end && a.module == b.module &&
           a.fn == b.fn;
}

TEST(OverlayCacheStem, NineteenCharactersWithLeadingZeros) {
    EXPECT_EQ(korvane::overlay_cache_stem(0x120, 0xABCD, true), "00000120_0000ABCD_t");
    EXPECT_EQ(korvane::overlay_cache_stem(0x08000000, 0xFFFFFFFF, false), "08000000_FFFFFFFF_a");
}

// Built by tcc, published and bound; then the cache serves it, with
// compiling allowed or not, and no compiler runs again.
// The checksum that names a library covers the addresses of the immediates
// it reads live: it is never the library of the same bytes with those
// fields zero (a `mov r1, #0` that really is one), nor one that reads
// another word live.
TEST(OverlayCacheStem, ImmediatesReadLiveNameAnotherLibrary) {
    const std::vector<u8> bytes = {0x00, 0x10, 0xA0, 0xE3, 0x00, 0x00, 0x81, 0xE2};  // mov r1, #0; add r0, r1, #0
    const std::vector<korvane::GuestRange> ranges = {{0x03000000, 0x03000008}};
    const u32 plain = korvane::overlay_checksum(ranges, bytes.data(), bytes.size(), 0x03000000);
    const u32 first = korvane::overlay_checksum(ranges, bytes.data(), bytes.size(), 0x03000000, {0x03000000});
    const u32 second = korvane::overlay_checksum(ranges, bytes.data(), bytes.size(), 0x03000000, {0x03000004});
    const u32 both =
        korvane::overlay_checksum(ranges, bytes.data(), bytes.size(), 0x03000000, {0x03000000, 0x03000004});
    EXPECT_EQ(std::set<u32>({plain, first, second, both}).size(), 4u);
}

TEST(OverlayCompile, BuildsOnceThenServesFromTheCache) {
    CompileKit kit;
    const auto& f = functions();
    const OverlayWorkItem item = kit.item(f, f.at("thumb_switch"), true);
    const std::string stem = kit.stem(item);
    EXPECT_EQ(fs::path(stem).filename().string().size(), 19u);

    OverlayCompiled out;
    std::string error;
    ASSERT_TRUE(kit.compile(item, true, &out, &error)) << error;
    EXPECT_EQ(out.pc, item.pc);
    EXPECT_TRUE(out.thumb);
    EXPECT_EQ(out.end, f.at("thumb_table"));
    EXPECT_EQ(fs::path(stem).filename().string().substr(9, 8), kvtest::hex8(out.crc));
    EXPECT_EQ(kit.compiler_runs(), 1);
    EXPECT_EQ(kit.files(), (std::set<std::string>{kit.name(stem, ".c"), kit.name(stem, ".log"),
                                                   kit.name(stem, ".ranges"), kit.name(stem, ".so")}));
    EXPECT_EQ(kvtest::read_text(stem + ".c"),
              korvane::build_overlay_unit(item.pc, true, item.image, item.image_size, item.image_base,
                                          kvtest::marker_body)
                  .text);
    out.fn();
    EXPECT_EQ(g_cpu.R[0], item.pc);

    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "compiling allowed" : "load-only");
        g_cpu.R[0] = 0;
        OverlayCompiled again;
        ASSERT_TRUE(kit.compile(item, allow, &again, &error)) << error;
        EXPECT_EQ(again.crc, out.crc);
        again.fn();
        EXPECT_EQ(g_cpu.R[0], item.pc);
    }
    EXPECT_EQ(kit.compiler_runs(), 1);
}

// Every refusal before a compiler would run: the text, the result left
// alone, and nothing written to the cache.
TEST(OverlayCompile, RefusalsBeforeTheCompilerWriteNothing) {
    const auto& f = functions();
    const u32 size = static_cast<u32>(f.bytes.size());
    struct Case {
        const char* name;
        OverlayWorkItem item;
        bool allow;
        korvane::OverlayUnitWriter unit;  // null: the finder and the marker body
        std::string text;
    };
    auto past_the_image = [](u32, bool, const u8*, u64 image_size, u32 base, const std::vector<u32>&) {
        return korvane::OverlayUnit{"unit", base + static_cast<u32>(image_size) + 4, {}, {}, {}};
    };
    auto unlowerable = [](u32, bool, const u8*, u64, u32, const std::vector<u32>&) -> korvane::OverlayUnit {
        throw std::runtime_error("cannot lower 0x08000018: swi in a RAM template");
    };
    const Case cases[] = {
        {"no image", {f.at("arm_literal"), false, nullptr, size, f.base, {}, {}}, true, nullptr,
         "no code image for the overlay function"},
        {"empty image", {f.at("arm_literal"), false, f.bytes.data(), 0, f.base, {}, {}}, true, nullptr,
         "no code image for the overlay function"},
        {"below the image", {f.base - 4, false, f.bytes.data(), size, f.base, {}, {}}, true, nullptr,
         "overlay PC is outside the supplied code image"},
        {"one past the image", {f.base + size, true, f.bytes.data(), size, f.base, {}, {}}, true, nullptr,
         "overlay PC is outside the supplied code image"},
        {"no ARM function where Thumb code starts",
         {f.at("thumb_only"), false, f.bytes.data(), size, f.base, {}, {}}, true, nullptr,
         "function finder found no entry at the miss PC"},
        {"function past the image", {f.at("arm_literal"), false, f.bytes.data(), size, f.base, {}, {}}, true,
         past_the_image, "overlay function extends past the supplied code image"},
        {"load-only, not cached", {f.at("arm_literal"), false, f.bytes.data(), size, f.base, {}, {}}, false,
         nullptr, "no cached DLL (load-only)"},
        {"code generator error", {f.at("thumb_switch"), true, f.bytes.data(), size, f.base, {}, {}}, true,
         unlowerable, "cannot lower 0x08000018: swi in a RAM template"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileKit kit;
        if (c.unit) kit.toolchain.unit = c.unit;
        OverlayCompiled out = untouched();
        std::string error = "earlier text";
        EXPECT_FALSE(kit.compile(c.item, c.allow, &out, &error));
        EXPECT_EQ(error, c.text);
        EXPECT_TRUE(same(out, untouched()));
        EXPECT_FALSE(fs::exists(kit.cache));
        EXPECT_EQ(kit.compiler_runs(), 0);
    }
}

// The first and the last byte of the image bound what can be built: an
// entry at the image's end is outside it, a function ending there is whole.
TEST(OverlayCompile, FunctionEndingAtTheImageEndIsBuilt) {
    CompileKit kit;
    const auto& f = functions();
    const u32 pc = f.at("arm_literal");
    const u64 size = f.at("arm_literal_word") - f.base;  // LDR r0, [pc]; BX lr and nothing more
    const OverlayWorkItem item{pc, false, f.bytes.data(), size, f.base, {}, {}};
    OverlayCompiled out;
    std::string error;
    ASSERT_TRUE(kit.compile(item, true, &out, &error)) << error;
    EXPECT_EQ(out.end, f.base + size);
}

// A compiler that fails or cannot start: its text with the exit value, the
// unit and the log kept, the half-written library gone.
TEST(OverlayCompile, CompilerFailuresKeepTheUnitAndTheLog) {
    const auto& f = functions();
    struct Case {
        const char* name;
        const char* script;  // null: no such program
        int exit;
        const char* logged;
    } cases[] = {
        {"exits 1", "echo 'unit.c:3: error: boom'\nfor a; do [ \"$prev\" = -o ] && : > \"$a\"; prev=$a; done\nexit 1\n",
         1, "unit.c:3: error: boom"},
        {"cannot start", nullptr, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompileKit kit;
        if (c.script) {
            kit.use_compiler(c.script);
        } else {
            kit.use_compiler_path(kit.dir.file("no such folder/tcc"));
        }
        const OverlayWorkItem item = kit.item(f, f.at("arm_literal"), false);
        const std::string stem = kit.stem(item);
        OverlayCompiled out = untouched();
        std::string error;
        EXPECT_FALSE(kit.compile(item, true, &out, &error));
        // The compiler's first error line says why, in the one message.
        const std::string why = c.logged[0] != '\0' ? std::string(c.logged) + " \u2014 " : std::string();
        EXPECT_EQ(error, "tcc exit " + std::to_string(c.exit) + " compiling " + stem + ".c \u2014 " + why + "see " +
                             stem + ".log");
        EXPECT_TRUE(same(out, untouched()));
        EXPECT_EQ(kit.files(), (std::set<std::string>{kit.name(stem, ".c"), kit.name(stem, ".log")}));
        EXPECT_NE(kvtest::read_text(stem + ".log").find(c.logged), std::string::npos);
    }
}

TEST(OverlayCompile, UnwritableUnitIsReported) {
    CompileKit kit;
    const auto& f = functions();
    kvtest::write_text(kit.dir.file("a file"), "");
    kit.cache = kit.dir.file("a file/cache");
    const OverlayWorkItem item = kit.item(f, f.at("arm_literal"), false);
    std::string error;
    OverlayCompiled out;
    EXPECT_FALSE(kit.compile(item, true, &out, &error));
    EXPECT_EQ(error, "cannot write " + kit.stem(item) + ".c");
}

// Publishing is a rename of the finished library. When it fails, a library
// that another compile published meanwhile is used; otherwise the compile
// fails with the system's reason and the finished file stays.
TEST(OverlayCompile, FailedPublish) {
    const auto& f = functions();
    const u32 pc = f.at("arm_literal");

    {
        SCOPED_TRACE("a folder stands at the library's name");
        CompileKit kit;
        const OverlayWorkItem item = kit.item(f, pc, false);
        const std::string stem = kit.stem(item);
        // The folder cannot be moved aside either: a folder stands at that name too.
        kvtest::write_file_in_folders(stem + ".so/keep", "");
        kvtest::write_file_in_folders(stem + ".so.bad/keep", "");
        std::string error;
        OverlayCompiled out = untouched();
        EXPECT_FALSE(kit.compile(item, true, &out, &error));
        const std::string head = "rename " + stem + ".so.";
        const std::string middle = ".tmp -> " + stem + ".so failed: ";
        ASSERT_EQ(error.rfind(head, 0), 0u) << error;
        const size_t at = error.find(middle);
        ASSERT_NE(at, std::string::npos) << error;
        EXPECT_GT(error.size(), at + middle.size());
        EXPECT_TRUE(same(out, untouched()));
        EXPECT_TRUE(kvtest::file_exists(error.substr(7, at + 4 - 7)));  // the finished library stays
        EXPECT_TRUE(kvtest::file_exists(stem + ".c"));
        EXPECT_TRUE(kvtest::file_exists(stem + ".log"));
    }
    {
        SCOPED_TRACE("nothing to publish and nothing published");
        CompileKit kit;
        kit.use_compiler("exit 0\n");
        const OverlayWorkItem item = kit.item(f, pc, false);
        const std::string stem = kit.stem(item);
        std::string error;
        OverlayCompiled out;
        EXPECT_FALSE(kit.compile(item, true, &out, &error));
        EXPECT_EQ(error.rfind("rename " + stem + ".so.", 0), 0u) << error;
        EXPECT_NE(error.find(".tmp -> " + stem + ".so failed: No such file or directory"), std::string::npos) << error;
    }
    {
        SCOPED_TRACE("another compile published it first");
        CompileKit kit;
        const OverlayWorkItem item = kit.item(f, pc, false);
        const std::string stem = kit.stem(item);
        const std::string theirs = kit.build_library(item, kit.unit_text(item), "theirs");
        kit.use_compiler("cp '" + theirs + "' '" + stem + ".so'\nexit 0\n");
        std::string error;
        OverlayCompiled out;
        ASSERT_TRUE(kit.compile(item, true, &out, &error)) << error;
        EXPECT_EQ(kit.files(), (std::set<std::string>{kit.name(stem, ".c"), kit.name(stem, ".log"),
                                                       kit.name(stem, ".ranges"), kit.name(stem, ".so")}));
        out.fn();
        EXPECT_EQ(g_cpu.R[0], pc);
    }
}

// A cached library that breaks the contract is refused and nothing is built
// in its place in that call; one with the wrong contract version, or none,
// is deleted, one without its initialiser or entry is kept.
TEST(OverlayCompile, CachedLibrariesThatBreakTheContract) {
    const auto& f = functions();
    const u32 pc = f.at("arm_literal");
    struct Case {
        const char* name;
        std::string from, to;  // the change to the unit's text
        u32 built_for;         // the entry the library is built for
        const char* text;      // %s: the library
        bool kept;
    } cases[] = {
        {"abi 6", "return 7u;", "return 6u;", pc,
         "ABI mismatch in %s (dll=6 runtime=7) \u2014 rejecting + deleting stale cache entry", false},
        {"no overlay_abi", "OVL_EXPORT uint32_t overlay_abi(void) { return 7u; }\n", "", pc,
         "ABI mismatch in %s (dll=0 runtime=7) \u2014 rejecting + deleting stale cache entry", false},
        {"no overlay_init", "OVL_EXPORT void overlay_init", "void overlay_setup", pc, "no overlay_init in %s", true},
        {"no entry", "", "", f.at("arm_after_pool"), "no func_08000000 export in %s", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileKit kit;
        const OverlayWorkItem item = kit.item(f, pc, false);
        std::string text = kit.unit_text(kit.item(f, c.built_for, false));
        if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
        const std::string library = kit.stem(item) + ".so";
        const std::string built = kit.build_library(item, text, "broken");
        ASSERT_TRUE(kvtest::file_exists(built)) << built;
        fs::create_directories(kit.cache);
        fs::rename(built, library);
        OverlayCompiled out = untouched();
        std::string error;
        EXPECT_FALSE(kit.compile(item, true, &out, &error));
        char expected[512];
        std::snprintf(expected, sizeof expected, c.text, library.c_str());
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(same(out, untouched()));
        EXPECT_EQ(kvtest::file_exists(library), c.kept);
        EXPECT_EQ(kit.compiler_runs(), 0);
    }
}

// A cached library that cannot be loaded at all is moved aside (over an
// older one); load-only stops there, a compile builds it once more.
TEST(OverlayCompile, UnloadableCachedLibraryIsMovedAsideAndRebuilt) {
    const auto& f = functions();
    CompileKit kit;
    const OverlayWorkItem item = kit.item(f, f.at("arm_literal"), false);
    const std::string library = kit.stem(item) + ".so";
    kvtest::write_file_in_folders(library + ".bad", "older");
    kvtest::write_text(library, "not a library");

    OverlayCompiled out = untouched();
    std::string error;
    EXPECT_FALSE(kit.compile(item, false, &out, &error));
    EXPECT_EQ(error.rfind("LoadLibrary(" + library + ") failed: ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("LoadLibrary(" + library + ") failed: ").size());
    EXPECT_TRUE(same(out, untouched()));
    EXPECT_FALSE(kvtest::file_exists(library));
    EXPECT_EQ(kvtest::read_text(library + ".bad"), "not a library");
    EXPECT_EQ(kit.compiler_runs(), 0);

    kvtest::write_text(library, "still not a library");
    ASSERT_TRUE(kit.compile(item, true, &out, &error)) << error;
    EXPECT_EQ(kit.compiler_runs(), 1);
    EXPECT_EQ(kvtest::read_text(library + ".bad"), "still not a library");
    out.fn();
    EXPECT_EQ(g_cpu.R[0], item.pc);
}

// The library's name follows every guest byte the body is written from and
// no other: the function, its literal past its end, the switch's offset
// table and case blocks; and a RAM snapshot's bytes in place of the image's.
TEST(OverlayCompile, NameFollowsTheBytesTheBodyIsWrittenFrom) {
    const auto& f = functions();
    struct Case {
        const char* name;
        const char* entry;
        bool thumb;
        const char* changed;  // label of the byte changed
        u32 offset;
        bool renamed;
    } cases[] = {
        {"inside the function", "arm_literal", false, "arm_literal", 4, true},
        {"its literal", "arm_literal", false, "arm_literal_word", 1, true},
        {"code after its pool", "arm_literal", false, "arm_after_pool", 0, false},
        {"the offset table", "thumb_switch", true, "thumb_table", 3, true},
        {"a case block", "thumb_switch", true, "thumb_case2", 0, true},
        {"the default case, a function of its own", "thumb_switch", true, "thumb_default", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileKit kit;
        const OverlayWorkItem item = kit.item(f, f.at(c.entry), c.thumb);
        std::vector<u8> changed = f.bytes;
        changed[f.at(c.changed) + c.offset - f.base] ^= 0x01;
        const OverlayWorkItem changed_item{item.pc, c.thumb, changed.data(), changed.size(), f.base, {}, {}};
        EXPECT_EQ(kit.stem(changed_item) != kit.stem(item), c.renamed);
        // A snapshot is what is read, whatever the image says.
        const OverlayWorkItem snapshot{item.pc, c.thumb, f.bytes.data(), f.bytes.size(), f.base, changed, {}};
        OverlayCompiled out;
        std::string error;
        ASSERT_TRUE(kit.compile(snapshot, true, &out, &error)) << error;
        EXPECT_TRUE(kvtest::file_exists(kit.stem(changed_item) + ".so"));
    }
}

// A request that names a cached library's checksum binds it through the
// library's ranges without finding the function; ranges that are missing,
// unreadable or out of the image, or whose bytes no longer give the
// checksum, leave the request to the search, which binds it as before and
// writes the ranges afresh.
TEST(OverlayCompile, NamedChecksumBindsThroughTheRanges) {
    CompileKit kit;
    const auto& f = functions();
    OverlayWorkItem item = kit.item(f, f.at("thumb_switch"), true);
    OverlayCompiled first;
    std::string error;
    ASSERT_TRUE(kit.compile(item, true, &first, &error)) << error;
    const std::string stem = kit.stem(item);
    const std::string ranges = kvtest::read_text(stem + ".ranges");
    ASSERT_EQ(ranges.rfind("end " + kvtest::hex8(first.end) + "\n", 0), 0u) << ranges;

    int searches = 0;
    const korvane::OverlayUnitWriter finder = kit.toolchain.unit;
    kit.toolchain.unit = [&](u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                             const std::vector<u32>& immediates) {
        ++searches;
        return finder(pc, thumb, image, size, base, immediates);
    };
    item.cached_checksum = first.crc;
    const struct {
        const char* what;
        std::string ranges;  // written over the file; "-": removed
        int searches;
    } cases[] = {
        {"the ranges as written", ranges, 0},
        {"no ranges", "-", 1},
        {"a malformed line", ranges + "garbage\n", 1},
        {"an end before the entry", "end 00000000\n" + ranges.substr(ranges.find('\n') + 1), 1},
        {"a range past the image", ranges + "08000000 7FFFFFFF\n", 1},
        {"bytes that give another checksum", "end " + kvtest::hex8(first.end) + "\n" + kvtest::hex8(f.base) + " " +
                                                 kvtest::hex8(f.base + 4) + "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ranges == "-") {
            std::filesystem::remove(stem + ".ranges");
        } else {
            kvtest::write_text(stem + ".ranges", c.ranges);
        }
        searches = 0;
        g_cpu.R[0] = 0;
        OverlayCompiled out;
        ASSERT_TRUE(kit.compile(item, false, &out, &error)) << error;
        EXPECT_EQ(searches, c.searches);
        EXPECT_EQ(out.crc, first.crc);
        EXPECT_EQ(out.end, first.end);
        EXPECT_EQ(out.depends_on, first.depends_on);
        out.fn();
        EXPECT_EQ(g_cpu.R[0], item.pc);
        EXPECT_EQ(kvtest::read_text(stem + ".ranges"), ranges);
    }
    EXPECT_EQ(kit.compiler_runs(), 1);
}

}  // namespace
