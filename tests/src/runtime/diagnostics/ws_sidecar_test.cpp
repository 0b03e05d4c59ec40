// The wide-view sidecar: arming from the environment, the draws it records
// and the passive sync, the provider's arithmetic, the active fill over the
// tile-draw test image through the interpreter, and the verify report.
#include "src/runtime/diagnostics/ws_sidecar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "machine/core/gba_machine.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/ws_provenance.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

using korvane::SidecarState;
using korvane::sidecar_slot;
using korvane::sidecar_world_key;

// The test image's addresses (tests/roms/ws_tile_draw.s).
constexpr u32 kSidecarDraw = 0x08000800;
// The table holds three consecutive 32-bit map pointers, at +0, +4 and +8, so it takes 12 bytes;
// the IWRAM boundary case further down depends on that size.
constexpr u32 kSidecarTable = 0x03001000;
constexpr u32 kSidecarMapRecord = 0x03001010;
// The word at +4 of this structure is the one the tests rewrite to move the game to another screen
// and back.
constexpr u32 kSidecarMainState = 0x03001030;
constexpr u32 kSidecarField = 0x08000900;
constexpr u32 kSidecarCamera = 0x03001040;
constexpr u16 kSidecarTileBase = 0x100;

// What the test image's routine writes for world tile (x, y).
u16 sidecar_drawn_entry(int x, int y) { return static_cast<u16>(kSidecarTileBase + 32 * y + x); }

// Picks the memory by comparing the address from the highest region down, so 0x03000100 becomes
// iwram + 0x100. There is no bounds check: the address must lie in EWRAM, IWRAM or VRAM. The bytes
// go straight into the arrays, so the helper itself adds nothing to the bus's page write counts.
void sidecar_put16(gba::GbaBus& bus, u32 address, u16 value) {
    u8* p = address >= 0x06000000 ? bus.vram + (address - 0x06000000)
            : address >= 0x03000000 ? bus.iwram + (address - 0x03000000)
                                    : bus.ewram + (address - 0x02000000);
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
}
// Stores the low half first, which matches the guest's little-endian order and the byte order
// sidecar_get32 reads back.
void sidecar_put32(gba::GbaBus& bus, u32 address, u32 value) {
    sidecar_put16(bus, address, static_cast<u16>(value));
    sidecar_put16(bus, address + 2, static_cast<u16>(value >> 16));
}
// Reads IWRAM alone, unlike the put helpers. An address in another region would index outside the
// array.
u32 sidecar_get32(const gba::GbaBus& bus, u32 address) {
    const u8* p = bus.iwram + (address - 0x03000000);
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

// The sidecar's child: arms (twice), reports what it was given, and sends
// one draw through the installed hook.
TEST(WsSidecarChild, Arm) {
    if (!kvtest::in_child()) GTEST_SKIP() << "runs in a child of WsSidecar.ArmingFromTheEnvironment";
    // The prior hook has to be in place before arming, because the warning about another probe
    // depends on what the pointer holds at that moment.
    g_runtime_fn_entry_hook = korvane::platform::env_switch("KV_PRIOR_HOOK") ? ws_prov_fn_entry_hook : nullptr;
    g_ws_tilemap_provider = nullptr;
    korvane::ws_sidecar_init_from_env();
    // The parent compares the diagnostic lines exactly, so a second call that printed anything
    // again would fail the cases that expect output.
    korvane::ws_sidecar_init_from_env();
    const SidecarState& s = korvane::ws_sidecar_state();
    std::printf("enabled=%d active=%d log=%d hook=%d provider=%d centre=%d,%d,%d,%d\n",
                korvane::ws_sidecar_enabled() ? 1 : 0, korvane::ws_sidecar_active_mode() ? 1 : 0, s.log_draws ? 1 : 0,
                g_runtime_fn_entry_hook == ws_sidecar_fn_entry_hook ? 1 : 0,
                g_ws_tilemap_provider == ws_sidecar_provider_adapter ? 1 : 0, s.center_x, s.center_y, s.center_x_c2,
                s.center_y_c2);
    // 0x421 is 1057. Reduced modulo the 1024 entries of a map it leaves 33, which is 1 * 32 + 1,
    // so the log case also proves that the offset is masked.
    g_cpu.R[1] = 0x421;  // offset 33: column 1, row 1
    g_cpu.R[2] = 3;
    // As a signed number this is -2. With R[2] = 3 the block's top-left world tile is (2 * 3, 2 *
    // -2) = (6, -4), as the logged line shows.
    g_cpu.R[3] = 0xFFFFFFFE;
    if (g_runtime_fn_entry_hook != nullptr) {
        g_runtime_fn_entry_hook(kSidecarDraw);
        // Two bytes past the routine's entry must not count as a draw, so an armed child reports
        // draws=1 after two hook calls. An unarmed child has a null hook here and reports 0.
        g_runtime_fn_entry_hook(kSidecarDraw + 2);
    }
    std::printf("draws=%llu\n", static_cast<unsigned long long>(s.draws));
}

TEST(WsSidecar, ArmingFromTheEnvironment) {
    const std::map<std::string, std::string> addresses = {{"KORVANE_WS_SIDECAR", "1"},
                                                          {"KORVANE_WS_SC_TILE_DRAW", "0x08000801"},
                                                          {"KORVANE_WS_SC_TILEMAP_PTRS", "0x03001000"}};
    // insert keeps a key that is already present, so a value passed in more wins over the shared
    // one. That is how the "switch 0" case turns the switch off while keeping both addresses.
    auto with = [&](std::map<std::string, std::string> more) {
        more.insert(addresses.begin(), addresses.end());
        return more;
    };
    // The address is given as 0x08000801 and reported as 0x08000800: bit 0, the Thumb marker, is
    // dropped so that the address can equal the one passed to the hook.
    const std::string armed = "[ws-sidecar] armed: tile_draw=0x08000800 tilemap_ptrs=0x03001000 cache=64x32\n";
    const std::string active_note =
        "[ws-sidecar] active fill calls the game's routine between frames; guest RAM it writes is not restored\n";
    const std::string not_armed =
        "[ws-sidecar] NOT armed: need KORVANE_WS_SC_TILE_DRAW and KORVANE_WS_SC_TILEMAP_PTRS\n";
    const std::string passive = "enabled=1 active=0 log=0 hook=1 provider=1 centre=14,9,12,14\n";
    const std::string unarmed = "enabled=0 active=0 log=0 hook=0 provider=0 centre=14,9,12,14\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string state;  // the child's first line
        std::string lines;  // its "[ws-sidecar]" and "[ws-draw]" lines
        int draws;
    };
    // The values follow different rules. The switch is read as a number, so 0x1 turns it on. The
    // active flag goes by its first character, so "yes" enables it while "0" and an empty value do
    // not. A centre offset of 0 keeps the default, and negative and hexadecimal offsets are
    // accepted. One malformed address leaves the sidecar unarmed even when the two required ones
    // are good.
    const Case cases[] = {
        {"nothing set", {}, unarmed, "", 0},
        {"switch 0", with({{"KORVANE_WS_SIDECAR", "0"}}), unarmed, "", 0},
        {"switch alone", {{"KORVANE_WS_SIDECAR", "1"}}, unarmed, not_armed, 0},
        {"no table", {{"KORVANE_WS_SIDECAR", "0x1"}, {"KORVANE_WS_SC_TILE_DRAW", "0x08000801"}}, unarmed, not_armed,
         0},
        {"passive", addresses, passive, armed, 1},
        {"active by its first character", with({{"KORVANE_WS_SC_ACTIVE", "yes"}}),
         "enabled=1 active=1 log=0 hook=1 provider=1 centre=14,9,12,14\n", armed + active_note, 1},
        {"active 0", with({{"KORVANE_WS_SC_ACTIVE", "0"}}), passive, armed, 1},
        {"active empty", with({{"KORVANE_WS_SC_ACTIVE", ""}}), passive, armed, 1},
        {"draws logged", with({{"KORVANE_WS_SC_LOG_DRAWS", "1"}}),
         "enabled=1 active=0 log=1 hook=1 provider=1 centre=14,9,12,14\n",
         armed + "[ws-draw] off=33 col=1 row=1 mtx=3 mty=-2 wtileTL=(6,-4)\n", 1},
        {"another probe's hook", with({{"KV_PRIOR_HOOK", "1"}}), passive,
         "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n" + armed, 1},
        {"centre offsets, 0 keeps the default",
         with({{"KORVANE_WS_SC_CENTERX", "0"}, {"KORVANE_WS_SC_CENTERY", "-3"}, {"KORVANE_WS_SC_C2X", "0x20"}}),
         "enabled=1 active=0 log=0 hook=1 provider=1 centre=14,-3,32,14\n", armed, 1},
        {"a mistyped address", with({{"KORVANE_WS_SC_CURCOORDS", "0x0300104g"}}), unarmed,
         "[ws-sidecar] ignoring KORVANE_WS_SC_CURCOORDS='0x0300104g' (expected a number)\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own process because the hook, the provider and the sidecar state are
        // globals, and arming a second time in one process has no visible effect.
        const kvtest::ChildResult r = kvtest::run_test_in_child("WsSidecarChild.Arm", c.env);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.state), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("draws=" + std::to_string(c.draws) + "\n"), std::string::npos) << r.out;
        std::string lines;
        size_t start = 0;
        while (start < r.err.size()) {
            // The last line may lack a newline. find then returns npos, min turns that into the
            // size, and start moves past the end, which stops the loop.
            const size_t end = std::min(r.err.find('\n', start), r.err.size());
            const std::string line = r.err.substr(start, end - start);
            // Other stderr output is dropped. What remains is compared as one string, so the order
            // and the number of lines matter as well as their text.
            if (line.rfind("[ws-sidecar] ", 0) == 0 || line.rfind("[ws-draw]", 0) == 0) lines += line + "\n";
            start = end + 1;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// Draws recorded by the hook, and the passive sync that copies the entries
// they own from the game's three tile maps into the cache by world tile.
TEST(WsSidecar, PassiveSyncCopiesTheOwnedEntries) {
    gba::GbaMachine machine = gba::build_machine();
    gba::GbaBus& bus = *machine.bus;
    constexpr u32 kMaps[3] = {0x02000000, 0x03002000, 0x06001000};  // EWRAM, IWRAM and VRAM all read
    sidecar_put32(bus, 0x03000100, kMaps[0]);
    sidecar_put32(bus, 0x03000104, kMaps[1]);
    sidecar_put32(bus, 0x03000108, kMaps[2]);
    // The top hex digit names the map and the low digits the entry, so a copy from the wrong place
    // shows at once: entry 31 of the third map is 0x301F.
    for (int n = 0; n < 3; ++n)
        for (u32 entry = 0; entry < 1024; ++entry)
            sidecar_put16(bus, kMaps[n] + 2 * entry, static_cast<u16>(0x1000 * (n + 1) + entry));

    auto s = std::make_unique<SidecarState>();
    s->draw_pc = kSidecarDraw;
    korvane::sidecar_record(*s, kSidecarDraw + 4, 0, 1, 1);  // another routine
    // While this flag is set the hook must ignore the routine. Otherwise the fill's own calls,
    // which draw into scratch maps, would be taken for draws by the game and claim entries in its
    // maps.
    s->in_active_fill = true;
    korvane::sidecar_record(*s, kSidecarDraw, 0, 1, 1);  // the fill's own call
    s->in_active_fill = false;
    EXPECT_EQ(s->draws, 0u);

    // Block (-1, 2) at offset 1023 owns entries 1023, 0, 31 and 32.
    korvane::sidecar_record(*s, kSidecarDraw, 1023, 0xFFFFFFFF, 2);
    // The block's x came in as 0xFFFFFFFF and is taken as -1, so its left column is world tile -2.
    EXPECT_EQ(s->draws, 1u);
    s->tilemap_ptrs = 0x03000200;  // a table whose first pointer is 0
    korvane::sidecar_sync(*s, bus);
    EXPECT_EQ(s->cache_fills, 0u);
    s->tilemap_ptrs = 0x03000100;
    korvane::sidecar_sync(*s, bus);
    // A sync that stops at the null pointer is still counted, hence 2. The fill count goes by
    // world tile, not by map: four tiles copied from three maps make 4, not 12.
    EXPECT_EQ(s->syncs, 2u);
    EXPECT_EQ(s->cache_fills, 4u);
    // The four entries are the offset plus 0, 1, 32 and 33, modulo 1024. From 1023 the tile to the
    // right is entry 0, and the one below is 1055 - 1024 = 31. The wrap covers the whole map, not
    // a single row.
    const struct {
        int x, y;
        u16 entry;
    } owned[] = {{-2, 4, 1023}, {-1, 4, 0}, {-2, 5, 31}, {-1, 5, 32}};
    for (const auto& o : owned) {
        const int idx = sidecar_slot(o.x, o.y);
        EXPECT_TRUE(s->cache_valid[idx]) << o.x << "," << o.y;
        for (int n = 0; n < 3; ++n) EXPECT_EQ(s->cache[n][idx], 0x1000 * (n + 1) + o.entry) << o.x << "," << o.y;
        EXPECT_EQ(s->cache_world[idx], 0xFFFFFFFFu);  // the sync sets no world key
    }
    korvane::sidecar_sync(*s, bus);
    // Syncing over slots that are already valid adds nothing to the count.
    EXPECT_EQ(s->cache_fills, 4u);

    // Passive only: the camera snapshot is never taken, so the provider has
    // nothing for any pixel.
    s->enabled = true;
    s->io_raw = bus.io.regs;
    const u64 hits = korvane::g_prov_hits;
    // The ranges go beyond the 240 x 160 screen on every side, so margin pixels are asked for as
    // well as visible ones.
    for (int y = -16; y < 176; y += 3)
        for (int x = -64; x < 304; x += 5)
            for (int layer = 1; layer <= 3; ++layer) {
                u16 e = 0xBEEF;
                ASSERT_FALSE(korvane::sidecar_tile_entry(*s, layer, x, y, &e)) << x << "," << y;
                // On failure the caller's value must stay as it was, so a marker that no map holds
                // is checked after each call.
                ASSERT_EQ(e, 0xBEEF);
            }
    EXPECT_EQ(korvane::g_prov_hits, hits);
}

// Each case works out by hand which world tile a pixel shows, puts an entry in that slot and
// expects the provider to find it. In "scrolled", hofs 0x1F3 has the low byte 243, which is tile
// 30 and 3 pixels. Tile 30 is brought to -2, the nearest equivalent to cam_w0x = 0, and (250 + 3)
// / 8 = 31 gives column 29.
TEST(WsSidecar, ProviderFindsTheWorldTileOfAPixel) {
    struct Case {
        const char* name;
        int layer, x, y;
        u16 hofs, vofs;
        // The camera origin picks between columns that are 32 apart, since the scroll registers
        // tell a position only within the map. A centre offset of 32 drops out in that wrap, which
        // leaves the scroll and pixel sums to be tested alone.
        int w0x, w0y, c2x, c2y;
        int tx, ty;  // the world tile the pixel shows
    };
    const Case cases[] = {
        {"origin", 1, 0, 0, 0, 0, 0, 0, 32, 32, 0, 0},
        {"left of the origin", 1, -1, -1, 0, 0, 0, 0, 32, 32, -1, -1},
        {"negative sums floor", 2, -4, -9, 3, 7, 0, 0, 32, 32, -1, -1},
        {"scrolled", 3, 250, 150, 0x1F3, 0x0A5, 0, 0, 32, 32, 29, 7},
        {"default offsets", 1, -9, 0, 16, 0, 0, 1, 12, 14, 0 + 14 - 2, 14},
        {"col0 wraps down by 32", 1, 8, 0, 0, 0, -20, 0, 12, 32, 1 - 20, 0},
        {"col0 wraps up by 32", 1, 8, 0, 0, 0, 40, 0, 12, 32, 1 + 44, 0},
        {"row0 wraps down by 32", 1, 0, -8, 0, 0, 0, -30, 32, 14, 0, -1 - 18},
        {"row0 wraps up by 32", 1, 0, 16, 0, 0, 0, 33, 32, 14, 0, 2 + 46},
        {"only the low byte of hofs moves col0", 1, 0, 0, 0x108, 0, 0, 0, 32, 32, 33 + 1 - 33, 0},
    };
    gba::GbaMachine machine = gba::build_machine();
    gba::GbaIo& io = machine.bus->io;
    auto s = std::make_unique<SidecarState>();
    s->enabled = true;
    s->cam_valid = true;
    s->io_raw = io.regs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an entry from the previous case could still sit under a matching key and
        // answer for the wrong tile.
        s->clear_cache();
        // The scroll registers come in pairs of 4 bytes per background, starting at 0x10: layer 1
        // has its horizontal scroll at 0x14 and its vertical scroll at 0x16.
        io.store16(0x10 + 4 * c.layer, c.hofs);
        io.store16(0x12 + 4 * c.layer, c.vofs);
        s->cam_w0x = c.w0x;
        s->cam_w0y = c.w0y;
        s->center_x_c2 = c.c2x;
        s->center_y_c2 = c.c2y;
        const int idx = sidecar_slot(c.tx, c.ty);
        s->cache_valid[idx] = 1;
        s->cache[c.layer - 1][idx] = 0x1234;
        // A slot that holds the tile 64 columns on first.
        s->cache_world[idx] = sidecar_world_key(c.tx + 64, c.ty);
        u16 e = 0;
        // The cache is 64 columns wide, so a tile 64 columns further on shares this slot. A valid
        // slot with the right entry must still be refused when its world key differs.
        EXPECT_FALSE(korvane::sidecar_tile_entry(*s, c.layer, c.x, c.y, &e));
        s->cache_world[idx] = sidecar_world_key(c.tx, c.ty);
        // The counters are process globals that other tests move too, so the differences are
        // checked rather than the totals.
        const u64 calls = korvane::g_prov_calls, hits = korvane::g_prov_hits;
        EXPECT_TRUE(korvane::sidecar_tile_entry(*s, c.layer, c.x, c.y, &e));
        EXPECT_EQ(e, 0x1234);
        EXPECT_EQ(korvane::g_prov_calls, calls + 1);
        EXPECT_EQ(korvane::g_prov_hits, hits + 1);
        // Nothing for a layer out of range, a null out or a lost snapshot.
        EXPECT_FALSE(korvane::sidecar_tile_entry(*s, 0, c.x, c.y, &e));
        EXPECT_FALSE(korvane::sidecar_tile_entry(*s, 4, c.x, c.y, &e));
        EXPECT_FALSE(korvane::sidecar_tile_entry(*s, c.layer, c.x, c.y, nullptr));
        s->cam_valid = false;
        EXPECT_FALSE(korvane::sidecar_tile_entry(*s, c.layer, c.x, c.y, &e));
        s->cam_valid = true;
        // The four refusals above add no hit.
        EXPECT_EQ(korvane::g_prov_hits, hits + 1);
        io.store16(0x10 + 4 * c.layer, 0);
        io.store16(0x12 + 4 * c.layer, 0);
    }
}

// The test image run for a few frames, its field screen set up; the fill
// calls its tile-draw routine through the interpreter.
class WsSidecarFill : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Set before the guest starts, so that its first frames run on the same execution path as
        // the fill.
        korvane::platform::env_set("KORVANE_FORCE_INTERP", GetParam() ? "1" : "0");
        machine = std::make_unique<kvtest::GuestMachine>(kvtest::read_bytes(kvtest::rom_path("ws_tile_draw")),
                                                         kvtest::read_bytes(kvtest::stand_in_bios_path()));
        // The guest needs these frames to write its map table; the first fill test asserts that
        // before relying on it.
        machine->run_frames(3);
        s = std::make_unique<SidecarState>();
        s->enabled = true;
        s->draw_pc = kSidecarDraw;
        s->tilemap_ptrs = kSidecarTable;
        s->map_record = kSidecarMapRecord;
        s->main_state = kSidecarMainState;
        s->field_callback = kSidecarField;
        s->curcoords = kSidecarCamera;
        g_ws_pillarbox = 0;
    }
    void TearDown() override {
        machine.reset();
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        g_ws_pillarbox = 0;
    }
    gba::GbaBus& bus() { return machine->bus(); }

    std::unique_ptr<kvtest::GuestMachine> machine;
    std::unique_ptr<SidecarState> s;
};

// Follows one state through several fills: a first fill, a repeat without movement, a visit to
// another screen and a camera step. The counts add up from one fill to the next, so the order of
// the steps matters.
TEST_P(WsSidecarFill, CallsTheRoutineForTheMissingMarginBlocksAndRestoresTheGame) {
    gba::GbaBus& b = bus();
    ASSERT_EQ(sidecar_get32(b, kSidecarTable), 0x06008000u) << "the image has not set up its field screen";
    // Something of the game's own in the scratch maps, and its state.
    for (u32 i = 0; i < 64; ++i) sidecar_put16(b, 0x0600C000 + 2 * i, static_cast<u16>(0xA000 + i));
    // Nonzero patterns make the restore visible. Had the scratch area been zero, a fill that
    // merely cleared it afterwards would pass.
    for (u32 i = 0; i < 64; ++i) sidecar_put16(b, 0x0600D000 + 2 * i, static_cast<u16>(0xB000 + i));
    const std::vector<u8> vram_before(b.vram, b.vram + sizeof b.vram);
    const ArmCpuState cpu = g_cpu;
    const u32 depth = runtime_call_stack_depth();
    const u64 cycles = g_runtime_cycles, shadow = g_runtime_shadow_cycles;
    const int shadow_tick = g_runtime_shadow_tick;
    // Writes to work RAM are counted per page, and the count is compared after the fill to show
    // that the table's temporary change went through that accounting.
    const u64 page_writes = b.ram_writes[gba::ram_write_page(kSidecarTable)];

    korvane::sidecar_active_fill(*s, b);

    // Camera (7, 5), default offsets: the view's top-left is world tile
    // (0, 1), block (0, 0); 13 block rows of 4 + 5 columns.
    EXPECT_EQ(s->cam_w0x, 0);
    EXPECT_EQ(s->cam_w0y, 1);
    EXPECT_TRUE(s->cam_valid);
    EXPECT_EQ(s->active_calls, 13u * 9u);
    // One call draws a 2 x 2 block, so 117 calls fill 468 slots.
    EXPECT_EQ(s->cache_fills, 13u * 9u * 4u);
    EXPECT_EQ(s->draws, 0u);
    EXPECT_EQ(g_ws_pillarbox, 0);
    for (int r = -1; r <= 11; ++r) {
        for (int c = -6; c <= 21; ++c) {
            // The 4 columns to the left and 5 to the right are drawn; 0 to 14 are the game's own
            // view and must stay empty. No two of these blocks share a slot: the cache holds 32
            // blocks across and 16 down, and columns -4 to -1 land on 28 to 31.
            const bool margin = (c >= -4 && c <= -1) || (c >= 15 && c <= 19);
            for (int i = 0; i < 4; ++i) {
                // Bit 0 of i steps right and bit 1 steps down within the block.
                const int tx = 2 * c + (i & 1), ty = 2 * r + (i >> 1);
                const int idx = sidecar_slot(tx, ty);
                if (!margin) {
                    if (c >= 0 && c <= 14) {
                        ASSERT_FALSE(s->cache_valid[idx]) << tx << "," << ty;
                    }
                    continue;
                }
                ASSERT_TRUE(s->cache_valid[idx]) << tx << "," << ty;
                ASSERT_EQ(s->cache_world[idx], sidecar_world_key(tx, ty)) << tx << "," << ty;
                // The expected entry comes from the world position, so a block stored under the
                // wrong coordinates fails. Tile (-1, 14) must hold 0x100 + 448 - 1 = 0x2BF.
                for (int n = 0; n < 3; ++n) ASSERT_EQ(s->cache[n][idx], sidecar_drawn_entry(tx, ty)) << tx << "," << ty;
            }
        }
    }
    // Negative tiles take the slots of their low bits under their own key.
    EXPECT_EQ(sidecar_slot(-8, -2), 30 * 64 + 56);
    // The key has y in its high half and x in its low half, 16 bits each: -2 is 0xFFFE and -8 is
    // 0xFFF8. The slot alone can't tell this tile from (56, 30); the key can.
    EXPECT_EQ(s->cache_world[sidecar_slot(-8, -2)], 0xFFFEFFF8u);
    EXPECT_NE(sidecar_world_key(-8, -2), sidecar_world_key(56, 30));

    // The game gets back its registers, call-return stack, clocks, scratch
    // maps and table; the table's writes count for its page.
    EXPECT_EQ(std::memcmp(&g_cpu, &cpu, sizeof cpu), 0);
    EXPECT_EQ(runtime_call_stack_depth(), depth);
    EXPECT_EQ(g_runtime_cycles, cycles);
    EXPECT_EQ(g_runtime_shadow_cycles, shadow);
    EXPECT_EQ(g_runtime_shadow_tick, shadow_tick);
    EXPECT_EQ(sidecar_get32(b, kSidecarTable), 0x06008000u);
    EXPECT_EQ(sidecar_get32(b, kSidecarTable + 4), 0x02000800u);
    EXPECT_EQ(sidecar_get32(b, kSidecarTable + 8), 0x02001000u);
    EXPECT_TRUE(std::equal(vram_before.begin(), vram_before.end(), b.vram)) << "VRAM changed";
    // At least two writes: one that points the table at the scratch maps and one that puts the
    // game's pointers back.
    EXPECT_GE(b.ram_writes[gba::ram_write_page(kSidecarTable)], page_writes + 2);

    // The camera has not moved: nothing more to draw.
    korvane::sidecar_active_fill(*s, b);
    // Blocks already cached under their own key are skipped, so the running total stays at 117.
    EXPECT_EQ(s->active_calls, 13u * 9u);

    // The provider answers for a margin tile: (-1, 14) at x = -104, y = 0
    // under the default offsets (col0 = 12, row0 = 14).
    u16 e = 0;
    EXPECT_TRUE(korvane::sidecar_tile_entry(*s, 1, -104, 0, &e));
    // Pixel -104 is 13 tiles left of the screen, and 12 - 13 = -1.
    EXPECT_EQ(e, sidecar_drawn_entry(-1, 14));

    // Another screen: pillarboxed, the earlier snapshot still answers.
    sidecar_put32(b, kSidecarMainState + 4, 0x08000401);
    // Had the fill taken a snapshot here, the origin would have become 2 * 30 - 14 = 46. The
    // checks below expect 0, so the camera is ignored off the field.
    sidecar_put16(b, kSidecarCamera, 30);
    korvane::sidecar_active_fill(*s, b);
    EXPECT_EQ(g_ws_pillarbox, 1);
    EXPECT_EQ(s->active_calls, 13u * 9u);
    EXPECT_EQ(s->cam_w0x, 0);
    EXPECT_TRUE(korvane::sidecar_tile_entry(*s, 1, -104, 0, &e));

    // Back on the field with a camera that moved one block right: one new
    // column of blocks on each side.
    sidecar_put32(b, kSidecarMainState + 4, kSidecarField | 1);
    // The origin is now 2 * 8 - 14 = 2, which is block 1, so the margins are columns -3 to 0 and
    // 16 to 20. Only 0 and 20 are new.
    sidecar_put16(b, kSidecarCamera, 8);
    korvane::sidecar_active_fill(*s, b);
    // The callback word carries the Thumb bit while field_callback is set without it, so the match
    // has to disregard bit 0.
    EXPECT_EQ(g_ws_pillarbox, 0);
    EXPECT_EQ(s->active_calls, 13u * 9u + 13u * 2u);
}

TEST_P(WsSidecarFill, WhatStopsTheFill) {
    gba::GbaBus& b = bus();
    const std::vector<u8> game_map(b.vram + 0x8000, b.vram + 0x8800);
    struct Case {
        const char* name;
        u32 table;
        u32 map_record;
        u32 camera;
        // The snapshot's state after the fill, having started valid. Without a map record variable
        // it is left alone; without a camera, or with a null map record, it is dropped, so the
        // provider stops answering from an old position.
        bool cam_valid;
        std::string err;
    };
    const std::string skipped = "[ws-sidecar] fill skipped: tile-map table not in work RAM\n";
    // In the last case the 12-byte table would run from 0x03007FF8 to 0x03008004, four bytes past
    // the end of IWRAM. Checking its first address would not catch that.
    const Case cases[] = {
        {"no map record variable", kSidecarTable, 0, kSidecarCamera, true, ""},
        {"no camera", kSidecarTable, kSidecarMapRecord, 0, false, ""},
        {"a map record pointer of 0", kSidecarTable, kSidecarMapRecord + 4, kSidecarCamera, false, ""},
        // The table in VRAM: the routine would draw into the game's maps.
        {"table outside work RAM", 0x06008000, kSidecarMapRecord, kSidecarCamera, true, skipped},
        {"table crossing the end of IWRAM", 0x03007FF8, kSidecarMapRecord, kSidecarCamera, true, skipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The note about a skipped fill comes once per state, not once per process: both table
        // cases expect it, and each has a new state.
        s = std::make_unique<SidecarState>();
        s->enabled = true;
        s->draw_pc = kSidecarDraw;
        s->tilemap_ptrs = c.table;
        s->map_record = c.map_record;
        s->curcoords = c.camera;
        s->cam_valid = true;
        testing::internal::CaptureStderr();
        korvane::sidecar_active_fill(*s, b);
        korvane::sidecar_active_fill(*s, b);  // the line comes once
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(s->active_calls, 0u);
        EXPECT_EQ(s->cam_valid, c.cam_valid);
        // A refused fill must not have called the routine with the table still pointing at the
        // game's own map.
        EXPECT_TRUE(std::equal(game_map.begin(), game_map.end(), b.vram + 0x8000));
    }
}

// Runs each fill test on both execution paths with the same expectations, so the two must agree on
// the cache contents and on what is restored.
INSTANTIATE_TEST_SUITE_P(Paths, WsSidecarFill, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ForcedInterpreter" : "Bridge");
                         });

// Builds the report from a hand-made owner table and cache without running a guest, which lets a
// test fix each input exactly.
class WsSidecarReport : public testing::Test {
protected:
    void SetUp() override {
        machine = gba::build_machine();
        s = std::make_unique<SidecarState>();
        s->enabled = true;
    }
    void io16(u32 offset, u16 value) { machine.bus->io.store16(offset, value); }
    // The owner table follows the 32 x 32 map, row by row. column and row name the map entry; x
    // and y are the world tile it shows.
    void own(int column, int row, int x, int y) { s->owner[row * 32 + column] = {static_cast<i16>(x), static_cast<i16>(y), true}; }
    korvane::SidecarReport report(int extra_px) { return korvane::sidecar_report(*s, *machine.bus, extra_px); }

    gba::GbaMachine machine;
    std::unique_ptr<SidecarState> s;
};

TEST_F(WsSidecarReport, Golden) {
    // The low three bits give the mode, 2 here.
    io16(0x000, 0x0602);
    io16(0x00A, 0xD10D);  // BG1: priority 1, character base 3, screen block 17, 512 x 512
    io16(0x014, 12);      // BG1 scrolled 1.5 tiles right, 2 tiles down
    io16(0x016, 16);
    // Slot (row 3, column 0) is nearest the scroll tile (column 1, row 2)
    // and says the view's top-left is world tile (101, 49); the centre slot
    // (column 16, row 12) agrees.
    own(0, 3, 100, 50);
    // A decoy further from the scroll tile. If the scan took it, the origin would come out as (7 +
    // 1 - 9, 7 + 2 - 20) = (-1, -11).
    own(9, 20, 7, 7);
    // The centre slot lies 15 columns and 10 rows from the scroll tile, so (116 - 15, 59 - 10)
    // gives the same (101, 49).
    own(16, 12, 116, 59);
    s->draws = 5;
    s->syncs = 6;
    s->active_calls = 7;
    // World row 59 cached for tiles 99..101 and 131 (key not compared).
    for (int x : {99, 100, 101, 131}) {
        s->cache_valid[sidecar_slot(x, 59)] = 1;
        // The first map belongs to BG1, whose entries the report prints. 0x300 + 99 is the 0x0363
        // in its first row.
        s->cache[0][sidecar_slot(x, 59)] = static_cast<u16>(0x300 + x);
    }
    korvane::g_prov_calls = 11;
    korvane::g_prov_hits = 3;
    g_ws_pillarbox = 1;
    const korvane::SidecarReport r = report(9);
    // Reset before the first check, so the global does not leak into other tests.
    g_ws_pillarbox = 0;
    std::string expected =
        "# widescreen sidecar verify report\n"
        "draws=5 syncs=6 active_calls=7 cache_filled=4/2048 extra_px=9\n"
        "provider_calls=11 provider_hits=3 pillarbox=1\n"
        "DISPCNT=0x0602 mode=2\n"
        "BG0CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
        "BG1CNT=0xD10D prio=1 charBase=3(0x0C000) scrBase=17(0x08800) size=3(512x512)\n"
        "BG2CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
        "BG3CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
        "BG1 hofs=12 vofs=16  world_origin(scan)=(101,49)\n"
        "owner_slots=3/1024  center_slot(rc=16,rr=12) owned=YES ref_world=(116,59)\n"
        "world_origin(center-sample)=(101,49)  == scan\n"
        "# expanded-span resolution at screen_y=80 (o = output tile col; central 0..29, margins outside)\n"
        "# o  world_tile(x,y)  cached  entry\n"
        "  -2  (99,59)  YES  0x0363  <margin>\n"
        "  -1  (100,59)  YES  0x0364  <margin>\n"
        "   0  (101,59)  YES  0x0365\n";
    // Tiles 102 to 130 were not cached and print as entry 0. The extra space keeps the one-digit
    // columns aligned.
    for (int o = 1; o <= 29; ++o)
        expected += (o < 10 ? "   " : "  ") + std::to_string(o) + "  (" + std::to_string(101 + o) + ",59)  " +
                    "no  0x0000\n";
    expected +=
        "  30  (131,59)  YES  0x0383  <margin>\n"
        "  31  (132,59)  no  0x0000  <margin>\n"
        "\n"
        "SUMMARY: span=34  resolved_from_cache=4  world_tiles_consecutive(no-alias)=YES\n"
        "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam eliminated).\n";
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(r.filled, 4);
    // The filled count covers the whole cache and this one covers the span. They agree here
    // because the four cached tiles all lie within 99 to 132.
    EXPECT_EQ(r.resolved, 4);
    EXPECT_EQ(r.span, 34);
}

// Covers how the origin is chosen when slots tie, how the centre slot confirms or contradicts it,
// and what is reported when there is nothing to go by.
TEST_F(WsSidecarReport, OriginFromTheScanAndTheCentreSlot) {
    struct Case {
        const char* name;
        bool centre_owned;
        int centre_x;
        std::string line;
    };
    const Case cases[] = {
        {"centre agrees", true, 32, "world_origin(center-sample)=(17,10)  == scan"},
        {"centre disagrees", true, 31, "world_origin(center-sample)=(16,10)  != scan (ORIGIN MISMATCH)"},
        {"centre not owned", false, 0, "world_origin(center-sample)=FALLBACK-TO-ANCHOR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = std::make_unique<SidecarState>();
        s->enabled = true;
        // Without scroll the scan looks for slot (0, 0): row 0, column 31
        // and row 31, column 0 are both one away (across the wrap), and the
        // first in row order wins.
        own(31, 0, 16, 10);
        // If this slot won the tie, the origin would be (15, 12) instead of (17, 10).
        own(0, 31, 15, 11);
        // The centre slot is column 15, row 10 without scroll. World tile (32, 20) gives (17, 10),
        // as the scan does, while 31 gives 16 and the mismatch line.
        if (c.centre_owned) own(15, 10, c.centre_x, 20);
        const korvane::SidecarReport r = report(0);
        EXPECT_NE(r.text.find("\nBG1 hofs=0 vofs=0  world_origin(scan)=(17,10)\n"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("\n" + c.line + "\n"), std::string::npos) << r.text;
    }
    // An owned slot at the scroll tile itself ends the scan.
    own(0, 0, 40, 41);
    // This neighbour would give (17, 10), so the expected (40, 41) shows that the exact slot took
    // precedence.
    own(31, 0, 16, 10);
    EXPECT_NE(report(0).text.find("world_origin(scan)=(40,41)\n"), std::string::npos);

    // Nothing owned: the report stops after the registers.
    s = std::make_unique<SidecarState>();
    const korvane::SidecarReport none = report(16);
    EXPECT_FALSE(none.origin_found);
    // The check is on the end of the text, which also proves that no origin, span or summary lines
    // follow.
    EXPECT_TRUE(none.text.ends_with("BG3CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
                                    "central slot not owned yet (no field draw seen)\n"))
        << none.text;
}

TEST(WsSidecar, NoReportWithoutArming) {
    kvtest::TempDir dir;
    gba::GbaMachine machine = gba::build_machine();
    // With a bus in place, the missing arming is what makes the dump fail. Arming happens in child
    // processes, so it does not reach this one.
    korvane::set_active_bus(machine.bus.get());
    EXPECT_FALSE(korvane::ws_sidecar_dump(dir.file("report.txt").c_str(), 0));
    // The machine is destroyed when the test ends, so the global pointer has to be cleared first
    // or it would dangle.
    korvane::set_active_bus(nullptr);
    // A refused dump must not leave an empty file behind either.
    EXPECT_FALSE(kvtest::file_exists(dir.file("report.txt")));
}

}  // namespace
