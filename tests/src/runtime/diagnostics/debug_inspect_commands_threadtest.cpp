// The inspection commands of the debug protocol over a real loopback
// connection: memory reads and their ranges, write_mem's refusals and page
// counters, the mapper, the sound driver, symbols, the display registers,
// the screenshots and the state hash, against a real bus and picture
// processor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_memory.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/symbol_lookup.h"
#include "src/runtime/host/json_reader.h"
#include "tests/src/runtime/diagnostics/debug_link.h"

namespace {

using namespace korvane;
using InspectContext = korvane::debug::TcpDebugServer::Context;
using kvtest::DebugLink;
using kvtest::hex_text;

std::string inspect_error(const std::string& message) { return R"({"ok":false,"error":")" + message + "\"}"; }

// A machine without a cartridge whose memories hold distinct patterns.
struct InspectMachine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();

    InspectMachine() {
        bus->io.ppu = ppu.get();
        fill(bus->ewram, sizeof bus->ewram, 1);
        fill(bus->iwram, sizeof bus->iwram, 2);
        fill(bus->palette, sizeof bus->palette, 3);
        fill(bus->vram, sizeof bus->vram, 4);
        fill(bus->oam, sizeof bus->oam, 5);
    }
    static void fill(u8* bytes, size_t size, u32 seed) {
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i * 7 + seed * 31 + (i >> 8));
    }
    InspectContext context() const {
        InspectContext c;
        c.bus = bus.get();
        c.ppu = ppu.get();
        return c;
    }
};

std::string read_reply(u64 base, const u8* bytes, size_t len) {
    return "{\"ok\":true,\"base\":" + std::to_string(base) + ",\"len\":" + std::to_string(len) + ",\"data\":\"" +
           hex_text(bytes, len) + "\"}";
}

std::string read_line(const char* command, const std::string& addr, const std::string& len) {
    return std::string(R"({"cmd":")") + command + R"(","addr":)" + addr + R"(,"len":)" + len + "}";
}

TEST(DebugInspectCommands, ArrayReadsStayInsideTheirArea) {
    InspectMachine m;
    std::vector<u8> image(4096);
    InspectMachine::fill(image.data(), image.size(), 6);
    gba::GbaBus& bus = *m.bus;
    const std::string out = inspect_error("out of range");
    struct Case {
        const char* command;
        std::string addr, len;
        std::string reply;
    };
    const Case cases[] = {
        {"read_iwram", "\"0x03007FF0\"", "16", read_reply(50364400, bus.iwram + 0x7FF0, 16)},
        {"read_iwram", "\"0x03007FF0\"", "17", out},
        {"read_iwram", "\"0x100\"", "3", read_reply(0x03000100, bus.iwram + 0x100, 3)},  // an offset
        {"read_iwram", "\"0x03008000\"", "0", read_reply(0x03008000, bus.iwram, 0)},
        {"read_iwram", "\"0x03008001\"", "0", out},
        {"read_vram", "0", "0", R"({"ok":true,"base":100663296,"len":0,"data":""})"},
        {"read_vram", "\"0x06017FFE\"", "2", read_reply(0x06017FFE, bus.vram + 0x17FFE, 2)},
        {"read_ewram", "\"0x0203FFFF\"", "1", read_reply(0x0203FFFF, bus.ewram + 0x3FFFF, 1)},
        {"read_pal", "\"0x05000000\"", "\"0x400\"", read_reply(0x05000000, bus.palette, 0x400)},
        {"read_oam", "\"0x070003FC\"", "4", read_reply(0x070003FC, bus.oam + 0x3FC, 4)},
        {"read_rom", "\"0x08000FFC\"", "4", read_reply(0x08000FFC, image.data() + 0xFFC, 4)},
        {"read_rom", "\"0x08000FFC\"", "5", out},
        // Numbers near 2^64 and 2^32 never reach outside the arrays.
        {"read_iwram", "18446744073709551615", "1", out},
        {"read_iwram", "\"0x03000010\"", "\"0xFFFFFFFFFFFFFFF8\"", out},
        {"read_iwram", "\"0x103000000\"", "1", out},
        {"read_oam", "\"0x07000001\"", "18446744073709551615", out},
        {"read_ewram", "\"0xFFFFFFFF\"", "1", out},
        {"read_rom", "\"0x08000000\"", "\"0x100000000\"", out},
        {"read_io", "\"0xFFFFFFFFFFFFFFFE\"", "2", out},
        {"read_io", "\"0x04000400\"", "1", out},
        {"read_iwram", "\"0x03000000\"", "-1", inspect_error("missing addr/len")},
        {"read_io", "\"x\"", "1", inspect_error("missing addr/len")},
    };
    bus.rom = image.data();
    bus.rom_size = image.size();
    DebugLink link(m.context());
    for (const Case& c : cases) {
        const std::string line = read_line(c.command, c.addr, c.len);
        EXPECT_EQ(link.ask(line), c.reply) << line;
    }
}

TEST(DebugInspectCommands, ReadRomAndIoReadAsTheGuestDoes) {
    InspectMachine m;
    {
        DebugLink link(m.context());
        EXPECT_EQ(link.ask(read_line("read_rom", "\"0x08000000\"", "4")), inspect_error("ROM unavailable"));
    }
    {
        DebugLink link(InspectContext{});
        EXPECT_EQ(link.ask(read_line("read_rom", "\"0x08000000\"", "4")), inspect_error("ROM unavailable"));
    }

    // DISPSTAT: the VCOUNT setting and enables as stored, the flags computed
    // from where the picture processor stands; VCOUNT from the line counter.
    gba::GbaIo& io = m.bus->io;
    io.regs[4] = 0x38;  // the three IRQ enables, no flag stored
    io.regs[5] = 100;   // the VCOUNT setting
    m.ppu->line = 161;
    m.ppu->vcount = 100;
    m.ppu->dot = 0;
    io.regs[6] = 0;
    io.regs[0x300] = 0xFF;  // POSTFLG reads as its one bit
    DebugLink link(m.context());
    EXPECT_EQ(link.ask(read_line("read_io", "\"0x04000004\"", "2")), R"({"ok":true,"base":67108868,"len":2,"data":"3d64"})");
    EXPECT_EQ(link.ask(read_line("read_io", "6", "2")), R"({"ok":true,"base":67108870,"len":2,"data":"6400"})");
    EXPECT_EQ(link.ask(read_line("read_io", "\"0x040003FF\"", "1")), R"({"ok":true,"base":67109887,"len":1,"data":"00"})");
    EXPECT_EQ(link.ask(read_line("read_io", "\"0x04000300\"", "1")), R"({"ok":true,"base":67109632,"len":1,"data":"01"})");
}

TEST(DebugInspectCommands, WriteMemPatchesOnlyWholeRangesOfWritableMemory) {
    const std::string refused = inspect_error("address range is not RAM/palette/VRAM/OAM");
    const std::string malformed = inspect_error("missing addr/hex");
    struct Case {
        std::string addr, hex;
        std::string reply;
        u32 guest;  // where the bytes land (0: nowhere)
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {"\"0x03000100\"", "1f2e3D4C", R"({"ok":true,"addr":50331904,"len":4})", 0x03000100, {0x1F, 0x2E, 0x3D, 0x4C}},
        {"\"0x03000100\"", "1F2E3d4c", R"({"ok":true,"addr":50331904,"len":4})", 0x03000100, {0x1F, 0x2E, 0x3D, 0x4C}},
        {"\"0x0203FFFE\"", "abcd", R"({"ok":true,"addr":33816574,"len":2})", 0x0203FFFE, {0xAB, 0xCD}},
        {"\"0x050003FF\"", "80", R"({"ok":true,"addr":83887103,"len":1})", 0x050003FF, {0x80}},
        {"\"0x06017FFF\"", "01", R"({"ok":true,"addr":100761599,"len":1})", 0x06017FFF, {0x01}},
        {"\"0x070003FF\"", "ff", R"({"ok":true,"addr":117441535,"len":1})", 0x070003FF, {0xFF}},
        {"\"0x0203FFFF\"", "0102", refused, 0, {}},  // crosses the end of EWRAM
        {"\"0x070003FF\"", "0102", refused, 0, {}},
        {"\"0x04000000\"", "01", refused, 0, {}},
        {"\"0x08000000\"", "01", refused, 0, {}},
        {"\"0x01FFFFFF\"", "0102", refused, 0, {}},
        {"18446744073709551615", "01", refused, 0, {}},
        {"\"0xFFFFFFFFFFFFFFFE\"", "0102", refused, 0, {}},
        {"\"0x103000000\"", "01", refused, 0, {}},
        {"\"0x03000000\"", "ABC", malformed, 0, {}},
        {"\"0x03000000\"", "", malformed, 0, {}},
        {"\"0x03000000\"", "1g", malformed, 0, {}},
        {"\"0x03000000\"", "00 1", malformed, 0, {}},
        {"\"0x03000000\"", "-1", malformed, 0, {}},
        {"\"0x03000000\"", "+f", malformed, 0, {}},
        {"\"0x03000000\"", "0x", malformed, 0, {}},
        {"\"x\"", "01", malformed, 0, {}},
    };
    InspectMachine m;
    const InspectMachine pristine;
    struct Area {
        u32 base;
        u8* now;
        const u8* before;
        size_t size;
    };
    const Area areas[] = {
        {0x02000000, m.bus->ewram, pristine.bus->ewram, sizeof m.bus->ewram},
        {0x03000000, m.bus->iwram, pristine.bus->iwram, sizeof m.bus->iwram},
        {0x05000000, m.bus->palette, pristine.bus->palette, sizeof m.bus->palette},
        {0x06000000, m.bus->vram, pristine.bus->vram, sizeof m.bus->vram},
        {0x07000000, m.bus->oam, pristine.bus->oam, sizeof m.bus->oam},
    };
    DebugLink link(m.context());
    for (const Case& c : cases) {
        const std::string line = R"({"cmd":"write_mem","addr":)" + c.addr + R"(,"hex":")" + c.hex + "\"}";
        EXPECT_EQ(link.ask(line), c.reply) << line;
        // The bytes land where asked; every other byte is as it was.
        for (const Area& a : areas) {
            if (c.guest >= a.base && c.guest < a.base + a.size) {
                const size_t at = c.guest - a.base;
                EXPECT_EQ(std::vector<u8>(a.now + at, a.now + at + c.bytes.size()), c.bytes) << line;
                std::memcpy(a.now + at, a.before + at, c.bytes.size());
            }
            EXPECT_EQ(std::memcmp(a.now, a.before, a.size), 0) << line << " changed memory at " << a.base;
            std::memcpy(a.now, a.before, a.size);
        }
    }
}

// A native RAM template standing on a patched page must be compared again:
// the write counts on the page's counter, as every other write path does.
TEST(DebugInspectCommands, WriteMemIntoWorkRamMovesThePageCounters) {
    InspectMachine m;
    gba::GbaBus& bus = *m.bus;
    const u64 iwram_page = bus.ram_writes[gba::ram_write_page(0x03000100)];
    const u64 ewram_page = bus.ram_writes[gba::ram_write_page(0x02000040)];
    u64 total = 0;
    for (u64 count : bus.ram_writes) total += count;
    DebugLink link(m.context());
    ASSERT_EQ(link.ask(R"({"cmd":"write_mem","addr":"0x03000100","hex":"0102"})"), R"({"ok":true,"addr":50331904,"len":2})");
    EXPECT_GT(bus.ram_writes[gba::ram_write_page(0x03000100)], iwram_page);
    EXPECT_EQ(bus.ram_writes[gba::ram_write_page(0x02000040)], ewram_page);
    ASSERT_EQ(link.ask(R"({"cmd":"write_mem","addr":"0x02000040","hex":"01"})"), R"({"ok":true,"addr":33554496,"len":1})");
    EXPECT_GT(bus.ram_writes[gba::ram_write_page(0x02000040)], ewram_page);
    u64 after = 0;
    for (u64 count : bus.ram_writes) after += count;
    ASSERT_EQ(link.ask(R"({"cmd":"write_mem","addr":"0x06000000","hex":"0102"})"), R"({"ok":true,"addr":100663296,"len":2})");
    ASSERT_EQ(link.ask(R"({"cmd":"write_mem","addr":"0x03000200","hex":"zz"})"), inspect_error("missing addr/hex"));
    u64 last = 0;
    for (u64 count : bus.ram_writes) last += count;
    EXPECT_EQ(last, after);  // video memory and refused writes count nothing
    EXPECT_GT(after, total);
}

TEST(DebugInspectCommands, MapperAndSoundDriver) {
    InspectMachine m;
    gba::GbaMatrixMemory& matrix = m.bus->matrix;
    std::vector<u8> image(4096);
    for (u32 i = 0; i < 4; ++i) m.bus->iwram[0x7FF0 + i] = 0;  // no work area: the driver is not live
    {
        DebugLink link(m.context());
        EXPECT_EQ(link.ask(R"({"cmd":"m4a_detect"})"), R"({"ok":true,"sigs":[]})");
        json::Value dump;
        std::string error;
        ASSERT_TRUE(json::parse(link.ask(R"({"cmd":"m4a_dump"})"), dump, error)) << error;
        EXPECT_TRUE(dump.get("ok")->boolean);
        ASSERT_NE(dump.get("live"), nullptr);
        EXPECT_FALSE(dump.get("live")->boolean);
    }
    // The driver's literal pool: the work-area pointer, its ident, the RAM
    // routine (Thumb), the sound FIFO's address and the mixing constant.
    const u32 pool[5] = {0x03007FF0, 0x68736D53, 0x03001001, 0x04000006, 0x350};
    for (u32 i = 0; i < 20; ++i) image[0x100 + i] = static_cast<u8>(pool[i / 4] >> (8 * (i % 4)));
    m.bus->rom = image.data();
    m.bus->rom_size = image.size();
    matrix.active = true;
    matrix.command = 0x11;
    matrix.source = 0x2400000;
    matrix.destination = 0x200;
    matrix.size = 0x400;
    matrix.maps = 3;
    for (u32 i = 0; i < 16; ++i) matrix.pages[i] = 0x200 * i + (i == 1 ? 0x2400000 : 0);
    DebugLink link(m.context());
    EXPECT_EQ(link.ask(R"({"cmd":"m4a_detect"})"), R"({"ok":true,"sigs":[{"sound_main_off":256,"sound_main_ram":50335745}]})");
    EXPECT_EQ(link.ask(R"({"cmd":"matrix_state"})"),
              R"({"ok":true,"active":true,"command":17,"physical":37748736,"virtual":512,"size":1024,"commands":3,)"
              R"("mappings":[0,37749248,1024,1536,2048,2560,3072,3584,4096,4608,5120,5632,6144,6656,7168,7680]})");
}

TEST(DebugInspectCommands, SymbolsNameCodeAndData) {
    static const std::string long_name = "Vault_" + std::string(300, 'x') + "_\"quoted\"\\";
    static const GbaSymbol code[] = {{0x08000100, 0, "AgbMain"}, {0x08000200, 0, long_name.c_str()}};
    static const GbaSymbol data[] = {{0x03000010, 16, "gPlayer"}};
    gba_symbol_register_cart(code, 2);
    gba_data_symbol_register_cart(data, 1);
    std::string escaped_long = "Vault_" + std::string(300, 'x') + R"(_\"quoted\"\\)";
    struct Case {
        std::string addr;
        std::string reply;
    };
    const Case cases[] = {
        {"\"0x08000100\"", R"({"ok":true,"addr":134217984,"name":"AgbMain","offset":0,"data_name":null,"data_offset":0})"},
        {"\"0x08000134\"", R"({"ok":true,"addr":134218036,"name":"AgbMain","offset":52,"data_name":null,"data_offset":0})"},
        {"\"0x108000134\"", R"({"ok":true,"addr":4429185332,"name":"AgbMain","offset":52,"data_name":null,"data_offset":0})"},
        {"\"0x08000210\"",
         R"({"ok":true,"addr":134218256,"name":")" + escaped_long + R"(","offset":16,"data_name":null,"data_offset":0})"},
        {"\"0x0300001F\"", R"({"ok":true,"addr":50331679,"name":null,"offset":0,"data_name":"gPlayer","data_offset":15})"},
        {"\"0x03000020\"", R"({"ok":true,"addr":50331680,"name":null,"offset":0,"data_name":null,"data_offset":0})"},
        {"\"zz\"", inspect_error("missing addr")},
    };
    {
        DebugLink link(InspectContext{});  // no bus needed
        for (const Case& c : cases) {
            const std::string line = R"({"cmd":"symbol","addr":)" + c.addr + "}";
            const std::string reply = link.ask(line);
            EXPECT_EQ(reply, c.reply) << line;
            json::Value root;
            std::string error;
            EXPECT_TRUE(json::parse(reply, root, error)) << reply;
        }
    }
    gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
    gba_data_symbol_register_cart(nullptr, 0);
}

TEST(DebugInspectCommands, PpuStateReadsTheDisplayRegisters) {
    InspectMachine m;
    gba::GbaIo& io = m.bus->io;
    for (u32 offset = 0x08; offset < 0x56; offset += 2) {
        io.regs[offset] = static_cast<u8>(offset);
        io.regs[offset + 1] = static_cast<u8>(0x80 | offset >> 1);
    }
    io.regs[0x28] = 0x78;  // BG2X: 0x01235678, halves at 0x28 and 0x2A
    io.regs[0x29] = 0x56;
    io.regs[0x2A] = 0x23;
    io.regs[0x2B] = 0x01;
    io.regs[0] = 0x03;
    io.regs[1] = 0x04;
    m.ppu->frame_counter = 321;
    m.ppu->vcount = 17;
    m.ppu->line = 17;
    const u64 sync_frames = 99;  // ppu_state reports the picture processor's own counter
    InspectContext context = m.context();
    context.sync_frames = &sync_frames;
    DebugLink link(context);
    const std::string reply = link.ask(R"({"cmd":"ppu_state"})");

    std::vector<std::string> names = {"ok", "frame", "dispcnt", "dispstat", "vcount"};
    for (int n = 0; n < 4; ++n) {
        for (const char* part : {"cnt", "hofs", "vofs"}) names.push_back("bg" + std::to_string(n) + part);
    }
    for (int n = 2; n <= 3; ++n) {
        for (const char* part : {"pa", "pb", "pc", "pd", "x", "y"}) names.push_back("bg" + std::to_string(n) + part);
    }
    for (const char* name : {"win0h", "win1h", "win0v", "win1v", "winin", "winout", "mosaic", "bldcnt", "bldalpha", "bldy"}) {
        names.push_back(name);
    }
    EXPECT_EQ(kvtest::reply_member_names(reply), names);
    EXPECT_EQ(names.size(), 39u);  // ok, frame and the 37 registers

    json::Value root;
    std::string error;
    ASSERT_TRUE(json::parse(reply, root, error)) << reply;
    const auto member = [&](const char* name) { return static_cast<u64>(root.num(name, -1)); };
    EXPECT_EQ(member("frame"), 321u);
    EXPECT_EQ(member("dispcnt"), 0x0403u);
    EXPECT_EQ(member("vcount"), 17u);
    EXPECT_EQ(member("bg2x"), 0x01235678u);
    EXPECT_EQ(member("bg1hofs"), 0x8A14u);
    EXPECT_EQ(member("bg3y"), 0x9F3E9E3Cu);
    EXPECT_EQ(member("bldy"), 0xAA54u);
}

TEST(DebugInspectCommands, ScreenshotsShowTheViewAsTheProcessorDrawsIt) {
    InspectMachine m;
    gba::GbaIo& io = m.bus->io;
    io.regs[0] = 0x03;  // mode 3, BG2 on
    io.regs[1] = 0x04;
    io.regs[0x20] = 0x00;  // BG2PA = 1.0, BG2PD = 1.0: the bitmap drawn as stored
    io.regs[0x21] = 0x01;
    io.regs[0x26] = 0x00;
    io.regs[0x27] = 0x01;
    m.ppu->set_view_margins(40, 40, 8, 4);
    const u32 w = m.ppu->view_width(), h = m.ppu->view_height();
    ASSERT_EQ(w, 320u);
    std::vector<u8> expected(size_t{w} * h * 3);
    m.ppu->render(expected.data(), io.read16(0), io.regs, m.bus->vram, m.bus->oam, m.bus->palette);
    const std::string pixels = "\"" + hex_text(expected.data(), expected.size()) + "\"";

    DebugLink link(m.context());
    const std::string shot = link.ask(R"({"cmd":"screenshot"})");
    EXPECT_EQ(shot, "{\"ok\":true,\"w\":320,\"h\":172,\"data\":" + pixels + "}");
    EXPECT_EQ(pixels.size(), size_t{320} * 172 * 6 + 2);
    EXPECT_EQ(link.ask(R"({"cmd":"presentation_screenshot"})"),
              "{\"ok\":true,\"w\":320,\"h\":172,\"scale\":1,\"affine_lines\":0,\"samples\":0,\"data\":" + pixels + "}");
    EXPECT_NE(expected, std::vector<u8>(expected.size()));  // the pattern shows

    // A latched frame is what the player saw: it is sent as it stands.
    auto& latched = m.ppu->latched_buffer;
    ASSERT_GE(latched.size(), expected.size());
    for (size_t i = 0; i < latched.size(); ++i) latched[i] = static_cast<u8>(i * 13 + 1);
    m.ppu->frame_latched = true;
    EXPECT_EQ(link.ask(R"({"cmd":"screenshot"})"),
              "{\"ok\":true,\"w\":320,\"h\":172,\"data\":\"" + hex_text(latched.data(), expected.size()) + "\"}");
    // A high-resolution frame that has latched nothing yet: its scale and
    // counters, the native pixels.
    m.ppu->set_internal_resolution(2, nullptr);
    ASSERT_NE(m.ppu->high_resolution, nullptr);
    ASSERT_EQ(m.ppu->high_resolution->pixels(), nullptr);
    m.ppu->high_resolution->affine_lines = 7;
    m.ppu->high_resolution->samples = 0x1'0000'0003ull;
    EXPECT_EQ(link.ask(R"({"cmd":"presentation_screenshot"})"),
              "{\"ok\":true,\"w\":320,\"h\":172,\"scale\":2,\"affine_lines\":7,\"samples\":4294967299,\"data\":\"" +
                  hex_text(latched.data(), expected.size()) + "\"}");

    InspectContext bus_only;
    bus_only.bus = m.bus.get();
    DebugLink no_ppu(bus_only);
    EXPECT_EQ(no_ppu.ask(R"({"cmd":"screenshot"})"), inspect_error("ppu unavailable"));
}

// 64-bit FNV-1a from the starting value the I/O unit's hash uses.
u64 test_fnv(u64 value, const u8* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * 0x100000001B3ull;
    return value;
}

TEST(DebugInspectCommands, StateHashFollowsEveryMemoryAndTheClock) {
    const u64 saved_cycles = g_runtime_cycles;
    g_runtime_cycles = 123456789012ull;
    InspectMachine a, b;
    std::string first, second, changed;
    {
        DebugLink link(a.context());
        first = link.ask(R"({"cmd":"state_hash"})");
        a.bus->oam[0x3FF] ^= 1;
        changed = link.ask(R"({"cmd":"state_hash"})");
    }
    {
        DebugLink link(b.context());
        second = link.ask(R"({"cmd":"state_hash"})");
    }
    g_runtime_cycles = saved_cycles;
    EXPECT_EQ(first, second);

    json::Value before, after;
    std::string error;
    ASSERT_TRUE(json::parse(first, before, error)) << first;
    ASSERT_TRUE(json::parse(changed, after, error)) << changed;
    EXPECT_EQ(kvtest::reply_member_names(first),
              (std::vector<std::string>{"ok", "cycles", "iwram", "ewram", "vram", "pal", "oam", "hash"}));
    for (const char* area : {"iwram", "ewram", "vram", "pal"}) {
        EXPECT_EQ(before.str(area, "a"), after.str(area, "b")) << area;
    }
    EXPECT_NE(before.str("oam", "a"), after.str("oam", "a"));
    EXPECT_NE(before.str("hash", "a"), after.str("hash", "a"));

    // The reply's numbers, checked against an independent hash.
    const gba::GbaBus& bus = *b.bus;
    const u64 start = 0x14650FB0739D0383ull;
    const u64 parts[6] = {test_fnv(start, bus.iwram, sizeof bus.iwram), test_fnv(start, bus.ewram, sizeof bus.ewram),
                          test_fnv(start, bus.vram, sizeof bus.vram),   test_fnv(start, bus.palette, sizeof bus.palette),
                          test_fnv(start, bus.oam, sizeof bus.oam),     123456789012ull};
    u64 whole = start;
    for (u64 part : parts) {
        for (int i = 0; i < 8; ++i) whole = (whole ^ static_cast<u8>(part >> (8 * i))) * 0x100000001B3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(parts[0]));
    EXPECT_EQ(before.str("iwram", ""), text);
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(whole));
    EXPECT_EQ(before.str("hash", ""), text);
    EXPECT_NE(first.find("\"cycles\":123456789012,"), std::string::npos);
}

}  // namespace
