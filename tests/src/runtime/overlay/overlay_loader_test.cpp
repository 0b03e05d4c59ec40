#include "src/runtime/overlay/overlay_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "machine/core/gba_bios.h"
#include "src/runtime/overlay/overlay_adoption.h"
#include "tests/src/runtime/overlay/overlay_compile_kit.h"
#include "tests/src/runtime/overlay/overlay_loader_kit.h"

namespace {

namespace fs = std::filesystem;
using korvane::HealBackend;
using kvtest::LoaderKit;
using Env = std::map<std::string, std::string>;

// The start line of each switch setting; only "0", "false" and "off" switch
// recompiling off.
TEST(OverlayLoaderStart, SwitchesAndTheirLines) {
    const std::string disabled =
        "self_heal_recompile=DISABLED (KORVANE_SELFHEAL_RECOMPILE=0 - pure Stage-1 interpreter bridge this session)\n";
    struct Case {
        const char* recompile;
        bool on;
    } cases[] = {{"0", false}, {"false", false}, {"off", false}, {"00", true},
                 {"FALSE", true}, {"1", true}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("KORVANE_SELFHEAL_RECOMPILE=\"") + c.recompile + "\"");
        LoaderKit kit;
        if (*c.recompile != '\0') kit.set("KORVANE_SELFHEAL_RECOMPILE", c.recompile);
        const std::string line = kit.start();
        EXPECT_EQ(korvane::overlay_enabled(), c.on);
        if (c.on) {
            EXPECT_EQ(line, "self_heal_recompile=ENABLED backend=tcc cache=\"" + kit.folder(HealBackend::tcc) +
                                "\" warm_loaded=0\nself_heal_include=\"" KV_BUILD_DIR "/overlay_toolchain/include\"\n");
            EXPECT_TRUE(fs::is_directory(kit.folder(HealBackend::tcc)));
        } else {
            EXPECT_EQ(line, disabled);
        }
        korvane::overlay_loader_shutdown();
        EXPECT_FALSE(korvane::overlay_enabled());
    }
}

// The start names the folder compiles take the overlay header from: the one
// shipped beside the program wins over a source tree in the current folder,
// which serves only when nothing ships.
TEST(OverlayLoaderStart, NamesTheIncludeFolderItCompilesWith) {
    kvtest::TempDir places;
    const std::string bare = places.file("bare");
    const std::string tree = places.file("tree");
    fs::create_directories(bare);
    kvtest::write_file_in_folders(tree + "/src/runtime/overlay_runtime_arm.h", "");
    const fs::path before = fs::current_path();
    struct Case {
        std::string exe_dir;
        std::string cwd;
        std::string folder;
    } cases[] = {
        {KV_BUILD_DIR, tree, KV_BUILD_DIR "/overlay_toolchain/include"},
        {bare, tree, "./src/runtime"},
        {bare, places.path(), bare + "/overlay_toolchain/include"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe_dir + " in " + c.cwd);
        LoaderKit kit;
        korvane::overlay_service().toolchain->exe_dir = c.exe_dir;
        fs::current_path(c.cwd);
        const std::string out = kit.start();
        fs::current_path(before);
        const size_t at = out.find('\n');
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at + 1), "self_heal_include=\"" + c.folder + "\"\n");
    }
}

TEST(OverlayLoaderStart, StrictStaticNeverEnables) {
    if (kvtest::in_child()) {
        LoaderKit kit(Env{{"KORVANE_STRICT_STATIC", "1"}});
        EXPECT_EQ(kit.start(),
                  "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
        EXPECT_FALSE(korvane::overlay_was_enabled());
        EXPECT_FALSE(korvane::overlay_request_compile(kit.image.at("arm_after_pool"), false));
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("OverlayLoaderStart.StrictStaticNeverEnables", {});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A cache folder that group or others may write holds code anyone could
// choose: the service stays off. An empty KORVANE_HEAL_CACHE means the
// default root.
TEST(OverlayLoaderStart, CacheRootsAndUnsafeFolders) {
    {
        LoaderKit kit;
        kit.set("KORVANE_HEAL_CACHE", "");
        EXPECT_EQ(korvane::overlay_cache_root("/given/root"), "/given/root");
        kit.set("KORVANE_HEAL_CACHE", kit.root());
        EXPECT_EQ(korvane::overlay_cache_root("/given/root"), kit.root());
        kit.set("XDG_CACHE_HOME", "/x/cache");
        EXPECT_EQ(korvane::default_overlay_cache_root(), "/x/cache/sunvault/recomp_cache");
        kit.set("XDG_CACHE_HOME", "");
        kit.set("HOME", "/home/someone");
        EXPECT_EQ(korvane::default_overlay_cache_root(), "/home/someone/.cache/sunvault/recomp_cache");
    }
    for (const char* open_folder : {"", "sha", "linux-x64"}) {
        SCOPED_TRACE(std::string("writable by others: ") + (*open_folder ? open_folder : "the root"));
        LoaderKit kit;
        kit.start();
        korvane::overlay_loader_shutdown();
        EXPECT_EQ(fs::status(kit.folder(HealBackend::tcc)).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::path open = kit.root();
        if (std::string(open_folder) == "sha") open /= kit.sha1;
        if (std::string(open_folder) == "linux-x64") open = fs::path(kit.folder(HealBackend::tcc)).parent_path();
        fs::permissions(open, fs::perms::all);
        EXPECT_EQ(kit.start(), "self_heal_recompile=DISABLED (cache folder \"" + open.string() +
                                   "\" is missing or writable by group or others)\n");
        EXPECT_FALSE(korvane::overlay_enabled());
        EXPECT_FALSE(korvane::overlay_request_compile(kit.image.at("arm_after_pool"), false));
    }
}

// A background request answers false; the drain makes it active; dispatch
// runs it and counts the call. After the stop, dispatch answers 0 while the
// entry and its count stay.
TEST(OverlayLoaderService, BackgroundCompileDrainDispatchStop) {
    LoaderKit kit;
    kit.start();
    const u32 pc = kit.image.at("arm_after_pool");
    EXPECT_FALSE(korvane::overlay_request_compile(pc, false));
    EXPECT_FALSE(korvane::overlay_request_compile(pc, false)) << "in flight";
    ASSERT_TRUE(kit.drain_until_active(pc, false));
    EXPECT_TRUE(korvane::overlay_request_compile(pc, false));
    EXPECT_EQ(kit.run(pc, false), pc);
    EXPECT_EQ(kit.run(pc, false), pc);
    u64 calls = 0, healed = 0, native = 0;
    ASSERT_TRUE(korvane::overlay_query(pc, false, &calls));
    korvane::overlay_counters(&healed, &native, nullptr, nullptr);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(healed, 1u);
    EXPECT_EQ(native, 2u);
    EXPECT_EQ(korvane::overlay_game_thread_compile_ns(), korvane::overlay_game_thread_compile_ns())
        << "background compiles cost the game thread nothing";

    korvane::overlay_loader_shutdown();
    EXPECT_EQ(overlay_try_dispatch(pc, 0), 0);
    EXPECT_TRUE(korvane::overlay_query(pc, false, &calls));
    EXPECT_EQ(calls, 2u);
}

// KORVANE_SYNC_OVERLAY_HEAL compiles during the request, counted as game
// thread time; an odd address and the even one share key, entry and export.
TEST(OverlayLoaderService, SynchronousCompileAndOddAddresses) {
    LoaderKit kit(Env{{"KORVANE_SYNC_OVERLAY_HEAL", "1"}});
    kit.start();
    const u32 pc = kit.image.at("thumb_only");
    const u64 before = korvane::overlay_game_thread_compile_ns();
    EXPECT_TRUE(korvane::overlay_request_compile(pc | 1, true));
    EXPECT_GT(korvane::overlay_game_thread_compile_ns(), before);
    EXPECT_TRUE(korvane::overlay_query(pc, true, nullptr));
    EXPECT_FALSE(korvane::overlay_query(pc, false, nullptr)) << "the ARM entry is another key";
    EXPECT_EQ(kit.run(pc | 1, true), pc);
    EXPECT_EQ(kit.run(pc, true), pc);
    u64 calls = 0;
    korvane::overlay_query(pc | 1, true, &calls);
    EXPECT_EQ(calls, 2u);
}

// Addresses without a code image join the failed set at once, without a
// compile, and are not tried again.
TEST(OverlayLoaderService, AddressesWithoutCodeFail) {
    LoaderKit kit(Env{{"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    kit.start();
    const u32 rom_end = 0x08000000 + static_cast<u32>(kit.image.bytes.size());
    const u32 cases[] = {rom_end, 0x0A000000 + kit.image.at("arm_after_pool") - 0x08000000, 0x00000100,
                         0x02040000, 0x0E000000};
    u64 expected = 0;
    for (const u32 pc : cases) {
        SCOPED_TRACE(kvtest::hex8(pc));
        EXPECT_FALSE(korvane::overlay_request_compile(pc, false));
        EXPECT_EQ(kvtest::failed_count(), ++expected);
        EXPECT_FALSE(korvane::overlay_request_compile(pc, false));
        EXPECT_EQ(kvtest::failed_count(), expected);
    }
    u64 inflight = 0;
    korvane::overlay_counters(nullptr, nullptr, &inflight, nullptr);
    EXPECT_EQ(inflight, 0u);
}

// RAM code is compiled from a snapshot at its first miss. Once the code at
// that address is rewritten the old function no longer runs: the new code
// stays on the bridge until it has settled, then a miss compiles it, and the
// key never fails.
TEST(OverlayLoaderService, RamCodeIsCheckedBeforeEveryCall) {
    LoaderKit kit(Env{{"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    EXPECT_TRUE(korvane::overlay_request_compile(pc, true));
    EXPECT_EQ(kit.run(pc, true), pc);

    kit.bus->iwram[pc - 0x03000000] ^= 0x01;  // movs r0, #0x10
    EXPECT_EQ(overlay_try_dispatch(pc, 1), 0) << "rewritten code does not run the old function";
    EXPECT_FALSE(korvane::overlay_request_compile(pc, true)) << "just rewritten";
    u64 requests = 1;
    while (!korvane::overlay_request_compile(pc, true) && requests <= korvane::kSettleHitLimit) ++requests;
    EXPECT_LE(requests, korvane::kSettleHitLimit);
    EXPECT_EQ(kit.run(pc, true), pc);
    EXPECT_EQ(kvtest::failed_count(), 0u);
}

// Without the RAM switch a RAM function is compiled once it is hot: at once
// when the bridge counted it, after kRamHotMisses misses through dispatch.
// A miss before that is no failure.
TEST(OverlayLoaderService, RamCodeWithoutTheSwitchOnceHot) {
    LoaderKit kit;
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    for (u32 miss = 0; miss < korvane::kRamHotMisses; ++miss) {
        ASSERT_FALSE(korvane::overlay_request_compile(pc, true)) << "miss " << miss;
    }
    EXPECT_FALSE(korvane::overlay_query(pc, true, nullptr));
    EXPECT_EQ(kvtest::failed_count(), 0u);
    EXPECT_TRUE(korvane::overlay_request_compile(pc, true));
    EXPECT_EQ(kit.run(pc, true), pc);

    const u32 copy = pc + 0x1000;  // the same function elsewhere in IWRAM
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram + 0x1000);
    EXPECT_TRUE(korvane::overlay_request_hot_compile(copy, true));
    EXPECT_EQ(kit.run(copy, true), copy);

    // A replay's adoption decides the active set itself.
    korvane::overlay_service().adoption = korvane::OverlayAdoptionMode::replay_controlled;
    EXPECT_FALSE(korvane::overlay_request_hot_compile(copy + 0x1000, true));
    EXPECT_FALSE(korvane::overlay_query(copy + 0x1000, true, nullptr));
}

// RAM code swapped back and forth: an earlier compile runs again when its
// bytes are back, with no compile. A function rewritten into new code before
// every call is not compiled again; once it settles it is, and the compile
// of those bytes comes back too when they do.
TEST(OverlayLoaderService, RewrittenRamCodeCompilesAreKeptAndBounded) {
    LoaderKit kit;
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    const korvane::OverlayKey key = korvane::overlay_key(pc, true);
    const u32& compiles = korvane::overlay_service().ram_compiles[key];
    const u8 first = kit.bus->iwram[pc - 0x03000000];  // movs r0, #imm

    ASSERT_TRUE(korvane::overlay_request_hot_compile(pc, true));
    for (u32 n = 1; n < 200; ++n) {
        kit.bus->write8(pc, static_cast<u8>(first + n));
        EXPECT_EQ(overlay_try_dispatch(pc, 1), 0) << "no compile of these bytes";
        ASSERT_FALSE(korvane::overlay_request_compile(pc, true)) << "rewritten before each call: n=" << n;
    }
    EXPECT_EQ(compiles, 1u);

    kit.bus->write8(pc, first);
    EXPECT_TRUE(korvane::overlay_request_compile(pc, true)) << "the first compile comes back";
    EXPECT_EQ(kit.run(pc, true), pc);
    EXPECT_TRUE(korvane::overlay_request_hot_compile(pc, true));
    EXPECT_EQ(compiles, 1u);

    // Rewritten 200 times: the longest wait.
    kit.bus->write8(pc, static_cast<u8>(first + 1));
    u64 requests = 0;
    while (!korvane::overlay_request_compile(pc, true) && requests <= korvane::kSettleHitLimit) ++requests;
    EXPECT_EQ(requests + 1, korvane::kSettleHitLimit);
    EXPECT_EQ(compiles, 2u);
    EXPECT_EQ(kit.run(pc, true), pc);
    kit.bus->write8(pc, first);
    EXPECT_EQ(kit.run(pc, true), pc);
    kit.bus->write8(pc, static_cast<u8>(first + 1));
    EXPECT_EQ(kit.run(pc, true), pc) << "the settled compile comes back";
    EXPECT_EQ(compiles, 2u);
    EXPECT_EQ(kvtest::failed_count(), 0u);
}

// While a replay records, RAM code found hot waits for the next frame
// boundary: the adoption compiles the bytes RAM holds then and answers the
// key, so that the recording notes it where a playback repeats it. A rewrite
// takes the function out, and an earlier compile of bytes that come back
// returns at the boundary too, not in between. Under a playback's control
// nothing compiles.
TEST(OverlayLoaderService, HotRamCodeUnderARecordingWaitsForTheBoundary) {
    using korvane::OverlayAdoptionMode;
    LoaderKit kit;
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    const korvane::OverlayKey key = korvane::overlay_key(pc, true);
    const std::vector<u64> just_it{key};
    const u32& compiles = korvane::overlay_service().ram_compiles[key];
    const u8 first = kit.bus->iwram[pc - 0x03000000];  // movs r0, #imm
    // Requests until rewritten code has settled; none makes it active.
    const auto requests_until_settled = [&] {
        for (u64 n = 0; n <= korvane::kSettleHitLimit; ++n) {
            ASSERT_FALSE(korvane::overlay_request_compile(pc, true)) << "request " << n;
        }
    };
    korvane::overlay_set_adoption_mode(OverlayAdoptionMode::parked);

    EXPECT_FALSE(korvane::overlay_request_hot_compile(pc, true));
    EXPECT_EQ(kit.run(pc, true), 0u) << "not active before the boundary";
    kit.bus->write8(pc, static_cast<u8>(first + 1));
    EXPECT_EQ(korvane::overlay_adopt_parked(), just_it);
    EXPECT_EQ(kit.run(pc, true), pc) << "compiled from the bytes there at the boundary";
    EXPECT_TRUE(korvane::overlay_adopt_parked().empty()) << "adopted once";

    kit.bus->write8(pc, first);
    EXPECT_EQ(kit.run(pc, true), 0u);
    requests_until_settled();
    EXPECT_EQ(korvane::overlay_adopt_parked(), just_it) << "a rewritten function waits for the boundary too";
    EXPECT_EQ(kit.run(pc, true), pc);
    kit.bus->write8(pc, static_cast<u8>(first + 1));
    EXPECT_EQ(kit.run(pc, true), 0u) << "the earlier compile of these bytes waits for the boundary";
    requests_until_settled();
    EXPECT_EQ(korvane::overlay_adopt_parked(), just_it);
    EXPECT_EQ(kit.run(pc, true), pc);
    EXPECT_EQ(compiles, 2u) << "the earlier compile came back; none was made";

    kit.bus->write8(pc, static_cast<u8>(first + 2));
    requests_until_settled();
    korvane::overlay_set_adoption_mode(OverlayAdoptionMode::immediate);
    EXPECT_EQ(kit.run(pc, true), pc) << "leaving parked mode adopts what waits";

    korvane::overlay_set_adoption_mode(OverlayAdoptionMode::replay_controlled);
    kit.bus->write8(pc, static_cast<u8>(first + 3));
    requests_until_settled();
    EXPECT_FALSE(korvane::overlay_request_hot_compile(pc, true));
    EXPECT_TRUE(korvane::overlay_adopt_parked().empty());
    EXPECT_EQ(kit.run(pc, true), 0u) << "a playback compiles what its recording names only";
    EXPECT_EQ(compiles, 3u);
    EXPECT_EQ(kvtest::failed_count(), 0u);
    korvane::overlay_set_adoption_mode(OverlayAdoptionMode::immediate);
}

// The warm load's file-name filter, on Linux library names.
TEST(OverlayCache, LibraryNameFilter) {
    struct Case {
        const char* name;
        bool ok;
        u32 pc;
        bool thumb;
    } cases[] = {
        {"08000100_DEADBEEF_a.so", true, 0x08000100, false},
        {"00000120_0000ABCD_t.so", true, 0x00000120, true},
        {"08000100_DEADBEEF_A.so", false, 0, false},
        {"08000100_DEADBEEF_T.so", false, 0, false},
        {"08000100_DEADBEEF_a.SO", false, 0, false},
        {"08000100_DEADBEEF_a.s", false, 0, false},
        {"08000100_DEADBEEF_a.so.", false, 0, false},
        {"8000100_DEADBEEF_a.so", false, 0, false},
        {"08000100-DEADBEEF_a.so", false, 0, false},
        {"08000100_DEADBEEF_x.so", false, 0, false},
        {"08000100_DEADBEEF_a.c", false, 0, false},
        {"08000100_DEADBEEF_a.log", false, 0, false},
        {"08000100_DEADBEEF_a.so.tmp", false, 0, false},
        {"08000100_DEADBEEF_a.so.bad", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 pc = 0;
        bool thumb = false;
        EXPECT_EQ(korvane::overlay_library_name(c.name, &pc, &thumb), c.ok);
        if (c.ok) {
            EXPECT_EQ(pc, c.pc);
            EXPECT_EQ(thumb, c.thumb);
        }
    }
}

// Libraries of both compilers' folders load at start, gcc first: a stale gcc
// library hides a current tcc one. RAM names are never loaded, nor BIOS names
// without a BIOS image.
TEST(OverlayCache, WarmLoad) {
    LoaderKit kit(Env{{"KORVANE_SYNC_OVERLAY_HEAL", "1"}});
    gba::GbaBios bios;
    bios.loaded = true;
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), bios.image);
    kit.start(&bios);
    const u32 arm = kit.image.at("arm_after_pool");
    const u32 thumb = kit.image.at("thumb_only");
    const u32 bios_thumb = thumb - 0x08000000;
    for (const auto& [pc, t] : {std::pair{arm, false}, std::pair{thumb, true}, std::pair{bios_thumb, true}}) {
        ASSERT_TRUE(korvane::overlay_request_compile(pc, t)) << kvtest::hex8(pc);
    }
    korvane::overlay_loader_shutdown();

    const std::string tcc = kit.folder(HealBackend::tcc);
    const std::string gcc = kit.folder(HealBackend::gcc);
    fs::create_directories(gcc);
    std::string thumb_library, bios_library;
    for (const auto& e : fs::directory_iterator(tcc)) {
        const std::string name = e.path().filename().string();
        if (name.size() != 22 || name.substr(19) != ".so") continue;
        if (name.compare(0, 8, kvtest::hex8(thumb)) == 0) thumb_library = name;
        if (name.compare(0, 8, kvtest::hex8(bios_thumb)) == 0) bios_library = name;
    }
    ASSERT_FALSE(thumb_library.empty());
    ASSERT_FALSE(bios_library.empty());
    // A RAM name: never loaded at start.
    fs::copy_file(fs::path(tcc) / thumb_library, fs::path(tcc) / ("03000000" + thumb_library.substr(8)));

    auto warm = [&](const gba::GbaBios* b) {
        korvane::overlay_service().healed.clear();
        const std::string line = kit.start(b);
        const size_t at = line.find("warm_loaded=");
        return at == std::string::npos ? -1 : std::stoi(line.substr(at + 12));
    };
    EXPECT_EQ(warm(&bios), 3);
    EXPECT_EQ(warm(nullptr), 2) << "no BIOS image: its names are skipped";
    EXPECT_FALSE(korvane::overlay_query(0x03000000, true, nullptr));
    korvane::overlay_loader_shutdown();

    // The sum over both folders; a gcc library that cannot be bound (stale)
    // leaves the tcc one its turn.
    fs::rename(fs::path(tcc) / thumb_library, fs::path(gcc) / thumb_library);
    EXPECT_EQ(warm(&bios), 3);
    EXPECT_TRUE(korvane::overlay_query(thumb, true, nullptr));
    korvane::overlay_loader_shutdown();
    fs::rename(fs::path(gcc) / thumb_library, fs::path(tcc) / thumb_library);
    kvtest::write_text((fs::path(gcc) / (kvtest::hex8(thumb) + "_00000000_t.so")).string(), "stale");
    EXPECT_EQ(warm(&bios), 3);
    EXPECT_TRUE(korvane::overlay_query(thumb, true, nullptr));
}

// A shutdown compiles into the cache, besides what was queued, the entries
// the run's compiles found from theirs and its code reached (asked about
// without an overlay, as the bridge asks where it could hand control on),
// which native code would miss at on the next start. An entry found but never
// reached stays out, and so does every one while a recording parks compiles.
TEST(OverlayCache, ShutdownCompilesTheFoundEntriesTheRunReached) {
    for (const bool parked : {false, true}) {
        SCOPED_TRACE(parked ? "parked" : "immediate");
        LoaderKit kit;
        kit.start();
        if (parked) korvane::overlay_set_adoption_mode(korvane::OverlayAdoptionMode::parked);
        const u32 entry = kit.image.at("thumb_counted");
        const u32 head = kit.image.at("thumb_loop_head");
        const u32 skip = kit.image.at("thumb_loop_skip");
        EXPECT_FALSE(korvane::overlay_request_compile(entry, true));
        ASSERT_TRUE(kit.drain_all());
        EXPECT_FALSE(korvane::overlay_query(skip, true, nullptr));
        korvane::overlay_loader_shutdown();
        korvane::overlay_set_adoption_mode(korvane::OverlayAdoptionMode::immediate);

        auto cached = [&](u32 pc) {
            for (const auto& e : fs::directory_iterator(kit.folder(HealBackend::tcc))) {
                const std::string name = e.path().filename().string();
                if (name.size() == 22 && name.compare(0, 8, kvtest::hex8(pc)) == 0 && name.substr(19) == ".so") {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(cached(entry));
        EXPECT_EQ(cached(skip), !parked);
        EXPECT_FALSE(cached(head)) << "found, but never reached";
    }
}

}  // namespace
