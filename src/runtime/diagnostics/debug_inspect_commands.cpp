// Inspection commands: the memory arrays, the I/O registers as the guest reads
// them, a patch of guest memory, the cartridge mapper, the sound driver, the
// symbol map, the display registers, the picture and a hash of the memories.
// None of them moves the guest; only write_mem changes the machine.
#include <array>
#include <string>
#include <vector>

#include "machine/audio/mp2k_detect.h"
#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/unlocked_reads.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/symbol_lookup.h"
#include "src/runtime/diagnostics/debug_commands.h"
#include "src/runtime/diagnostics/debug_json.h"

namespace korvane::debug {
namespace {

constexpr u32 kEwramBase = 0x02000000;
constexpr u32 kIwramBase = 0x03000000;
constexpr u32 kIoBase = 0x04000000;
constexpr u32 kPaletteBase = 0x05000000;
constexpr u32 kVramBase = 0x06000000;
constexpr u32 kOamBase = 0x07000000;
constexpr u32 kRomBase = 0x08000000;
constexpr u64 kIoSize = 0x400;

// One memory array of the bus as the debugger addresses it.
struct MemoryArea {
    u32 base;
    u8* bytes;
    u64 size;
    bool work_ram;  // writes are counted per page
};

// The areas write_mem searches, in order.
std::array<MemoryArea, 5> writable_areas(gba::GbaBus& bus) {
    return {{
        {kEwramBase, bus.ewram, gba::GbaBus::kEwramSize, true},
        {kIwramBase, bus.iwram, gba::GbaBus::kIwramSize, true},
        {kPaletteBase, bus.palette, gba::GbaBus::kPaletteSize, false},
        {kVramBase, bus.vram, gba::GbaBus::kVramSize, false},
        {kOamBase, bus.oam, gba::GbaBus::kOamSize, false},
    }};
}

// The offset into an area of `size` bytes at `base` that "addr" and "len"
// name; an address below the base is an offset already. False, with the
// reply answered, when either is missing or the range leaves the area.
bool read_range(const CommandCall& call, u32 base, u64 size, u64& offset, u64& len) {
    u64 addr = 0;
    if (!extract_uint(call.line, "\"addr\"", addr) || !extract_uint(call.line, "\"len\"", len)) {
        emit_error(call.reply, "missing addr/len");
        return false;
    }
    offset = addr >= base ? addr - base : addr;
    if (offset > size || len > size - offset) {
        emit_error(call.reply, "out of range");
        return false;
    }
    return true;
}

void start_read_reply(std::string& reply, u64 first_address, u64 len) {
    reply = "{\"ok\":true,\"base\":" + std::to_string(static_cast<u32>(first_address));
    append_member(reply, "len", len);
    reply += ",\"data\":";
}

void cmd_read_region(const u8* area, u64 area_size, const CommandCall& call, u32 base) {
    u64 offset = 0, len = 0;
    if (!read_range(call, base, area_size, offset, len)) return;
    start_read_reply(call.reply, u64{base} + offset, len);
    const platform::UnlockedReads beside_the_guest;
    json_emit_hex(call.reply, area + offset, len);
    call.reply += '}';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a hex string of digit pairs; false for an empty or odd string
// or any byte that is not a hexadecimal digit.
bool decode_hex(const std::string& text, std::vector<u8>& bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<u8>(high << 4 | low);
    }
    return true;
}

void append_symbol(std::string& reply, const char* name, u32 offset, std::string_view offset_key) {
    if (name == nullptr) {
        reply += "null";
        offset = 0;
    } else {
        reply += '"';
        append_json_escaped(reply, name);
        reply += '"';
    }
    append_member(reply, offset_key, offset);
}

// 64-bit FNV-1a from the starting value the I/O unit's co-simulation hash
// uses too.
constexpr u64 kHashStart = 0x14650FB0739D0383ull;
constexpr u64 kFnvPrime = 0x100000001B3ull;

u64 fnv1a(u64 value, const u8* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * kFnvPrime;
    return value;
}

void append_hash(std::string& reply, std::string_view name, u64 value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    reply += ",\"";
    reply += name;
    reply += "\":\"";
    for (int shift = 60; shift >= 0; shift -= 4) reply += kDigits[(value >> shift) & 15];
    reply += '"';
}

// The two screenshot commands; `presentation` adds the high-resolution frame.
void take_screenshot(const CommandCall& call, bool presentation) {
    gba::GbaBus& bus = *call.context.bus;
    const gba::GbaPpu& ppu = *call.context.ppu;
    u64 w = ppu.view_width();
    u64 h = ppu.view_height();
    const u8* pixels = nullptr;
    std::vector<u8> fresh;
    if (ppu.frame_latched && ppu.latched_buffer.size() >= w * h * 3) {
        pixels = ppu.latched_framebuffer();
    } else {
        fresh.assign(w * h * 3, 0);
        ppu.render(fresh.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
        pixels = fresh.data();
    }
    u64 scale = 1, affine_lines = 0, samples = 0;
    if (presentation && ppu.high_resolution) {
        const gba::GbaHighResolutionFrame& frame = *ppu.high_resolution;
        scale = frame.scale;
        affine_lines = frame.affine_lines;
        samples = frame.samples;
        if (const u8* high = frame.pixels()) {
            pixels = high;
            w = u64{frame.scale} * frame.view_width;
            h = u64{frame.scale} * frame.view_height;
        }
    }
    call.reply = "{\"ok\":true";
    append_member(call.reply, "w", w);
    append_member(call.reply, "h", h);
    if (presentation) {
        append_member(call.reply, "scale", scale);
        append_member(call.reply, "affine_lines", affine_lines);
        append_member(call.reply, "samples", samples);
    }
    call.reply += ",\"data\":";
    const platform::UnlockedReads beside_the_frame_loop;
    json_emit_hex(call.reply, pixels, w * h * 3);
    call.reply += '}';
}

}  // namespace

void command_read_oam(const CommandCall& call) {
    cmd_read_region(call.context.bus->oam, gba::GbaBus::kOamSize, call, kOamBase);
}
void command_read_pal(const CommandCall& call) {
    cmd_read_region(call.context.bus->palette, gba::GbaBus::kPaletteSize, call, kPaletteBase);
}
void command_read_vram(const CommandCall& call) {
    cmd_read_region(call.context.bus->vram, gba::GbaBus::kVramSize, call, kVramBase);
}
void command_read_iwram(const CommandCall& call) {
    cmd_read_region(call.context.bus->iwram, gba::GbaBus::kIwramSize, call, kIwramBase);
}
void command_read_ewram(const CommandCall& call) {
    cmd_read_region(call.context.bus->ewram, gba::GbaBus::kEwramSize, call, kEwramBase);
}
void command_read_rom(const CommandCall& call) {
    cmd_read_region(call.context.bus->rom, call.context.bus->rom_size, call, kRomBase);
}

// Byte by byte through the register file's read path, so computed registers
// (DISPSTAT's flags, VCOUNT, the serial device, POSTFLG) read as the guest
// would read them now.
void command_read_io(const CommandCall& call) {
    gba::GbaIo& io = call.context.bus->io;
    u64 offset = 0, len = 0;
    if (!read_range(call, kIoBase, kIoSize, offset, len)) return;
    std::vector<u8> bytes(len);
    {
        const platform::UnlockedReads beside_the_guest;
        for (u64 i = 0; i < len; ++i) bytes[i] = io.read8(static_cast<u32>(offset + i));
    }
    start_read_reply(call.reply, kIoBase + offset, len);
    json_emit_hex(call.reply, bytes.data(), len);
    call.reply += '}';
}

// Writes into work RAM count on the bus's page counters, so native code
// standing on a patched page is checked again before it next runs.
void command_write_mem(const CommandCall& call) {
    gba::GbaBus& bus = *call.context.bus;
    u64 addr = 0;
    std::string hex;
    std::vector<u8> bytes;
    if (!extract_uint(call.line, "\"addr\"", addr) || !extract_string(call.line, "\"hex\"", hex) ||
        !decode_hex(hex, bytes)) {
        return emit_error(call.reply, "missing addr/hex");
    }
    const u64 n = bytes.size();
    for (const MemoryArea& area : writable_areas(bus)) {
        if (addr < area.base || addr - area.base > area.size || n > area.size - (addr - area.base)) continue;
        const u64 offset = addr - area.base;
        for (u64 i = 0; i < n; ++i) {
            area.bytes[offset + i] = bytes[i];
            if (area.work_ram) bus.note_ram_write(static_cast<u32>(area.base + offset + i));
        }
        call.reply = "{\"ok\":true";
        append_member(call.reply, "addr", addr);
        append_member(call.reply, "len", n);
        call.reply += '}';
        return;
    }
    emit_error(call.reply, "address range is not RAM/palette/VRAM/OAM");
}

void command_matrix_state(const CommandCall& call) {
    const gba::GbaMatrixMemory& matrix = call.context.bus->matrix;
    call.reply = "{\"ok\":true,\"active\":";
    call.reply += matrix.active ? "true" : "false";
    append_member(call.reply, "command", matrix.command);
    append_member(call.reply, "physical", matrix.source);
    append_member(call.reply, "virtual", matrix.destination);
    append_member(call.reply, "size", matrix.size);
    append_member(call.reply, "commands", matrix.maps);
    call.reply += ",\"mappings\":[";
    for (int i = 0; i < gba::GbaMatrixMemory::kPageCount; ++i) {
        if (i > 0) call.reply += ',';
        call.reply += std::to_string(matrix.pages[i]);
    }
    call.reply += "]}";
}

void command_m4a_dump(const CommandCall& call) {
    call.reply.clear();
    gba::mp2k_dump_live(*call.context.bus, call.reply);
}

void command_m4a_detect(const CommandCall& call) {
    const gba::GbaBus& bus = *call.context.bus;
    std::vector<gba::Mp2kSig> found;
    if (bus.rom != nullptr && bus.rom_size > 0) found = gba::mp2k_detect(bus.rom, bus.rom_size);
    call.reply = "{\"ok\":true,\"sigs\":[";
    for (size_t i = 0; i < found.size(); ++i) {
        if (i > 0) call.reply += ',';
        call.reply += "{\"sound_main_off\":" + std::to_string(found[i].sound_main_off) +
                      ",\"sound_main_ram\":" + std::to_string(found[i].sound_main_ram) + "}";
    }
    call.reply += "]}";
}

void command_symbol(const CommandCall& call) {
    u64 addr = 0;
    if (!extract_uint(call.line, "\"addr\"", addr)) return emit_error(call.reply, "missing addr");
    const u32 address = static_cast<u32>(addr);
    u32 offset = 0, data_offset = 0;
    const char* name = gba_symbol_lookup(address, &offset);
    const char* data_name = gba_data_symbol_lookup(address, &data_offset);
    call.reply = "{\"ok\":true";
    append_member(call.reply, "addr", addr);
    call.reply += ",\"name\":";
    append_symbol(call.reply, name, offset, "offset");
    call.reply += ",\"data_name\":";
    append_symbol(call.reply, data_name, data_offset, "data_offset");
    call.reply += '}';
}

void command_ppu_state(const CommandCall& call) {
    gba::GbaIo& io = call.context.bus->io;
    // The registers as the picture processor uses them: DISPSTAT's flags and
    // VCOUNT computed, the rest (write-only ones too) as written.
    const auto half = [&](u32 offset) -> u64 { return offset <= 0x06 ? io.read16(offset) : io.reg16(offset); };
    const auto word = [&](u32 offset) -> u64 { return half(offset) | half(offset + 2) << 16; };
    std::string& reply = call.reply;
    reply = "{\"ok\":true";
    append_member(reply, "frame", call.context.ppu->frame_counter);
    append_member(reply, "dispcnt", half(0x00));
    append_member(reply, "dispstat", half(0x04));
    append_member(reply, "vcount", half(0x06));
    for (u32 n = 0; n < 4; ++n) {
        const std::string bg = "bg" + std::to_string(n);
        append_member(reply, bg + "cnt", half(0x08 + 2 * n));
        append_member(reply, bg + "hofs", half(0x10 + 4 * n));
        append_member(reply, bg + "vofs", half(0x12 + 4 * n));
    }
    for (u32 n = 2; n <= 3; ++n) {
        const std::string bg = "bg" + std::to_string(n);
        const u32 base = 0x20 + 0x10 * (n - 2);
        append_member(reply, bg + "pa", half(base));
        append_member(reply, bg + "pb", half(base + 2));
        append_member(reply, bg + "pc", half(base + 4));
        append_member(reply, bg + "pd", half(base + 6));
        append_member(reply, bg + "x", word(base + 8));
        append_member(reply, bg + "y", word(base + 12));
    }
    static constexpr std::pair<const char*, u32> kTail[] = {
        {"win0h", 0x40},  {"win1h", 0x42},  {"win0v", 0x44},    {"win1v", 0x46}, {"winin", 0x48},
        {"winout", 0x4A}, {"mosaic", 0x4C}, {"bldcnt", 0x50}, {"bldalpha", 0x52}, {"bldy", 0x54},
    };
    for (const auto& [name, offset] : kTail) append_member(reply, name, half(offset));
    reply += '}';
}

void command_screenshot(const CommandCall& call) { take_screenshot(call, false); }
void command_presentation_screenshot(const CommandCall& call) { take_screenshot(call, !call.context.observe_only); }

void command_state_hash(const CommandCall& call) {
    const gba::GbaBus& bus = *call.context.bus;
    const u64 hashes[6] = {
        fnv1a(kHashStart, bus.iwram, gba::GbaBus::kIwramSize), fnv1a(kHashStart, bus.ewram, gba::GbaBus::kEwramSize),
        fnv1a(kHashStart, bus.vram, gba::GbaBus::kVramSize),   fnv1a(kHashStart, bus.palette, gba::GbaBus::kPaletteSize),
        fnv1a(kHashStart, bus.oam, gba::GbaBus::kOamSize),     g_runtime_cycles,
    };
    u8 little_endian[sizeof hashes];
    for (size_t i = 0; i < sizeof little_endian; ++i) little_endian[i] = static_cast<u8>(hashes[i / 8] >> (8 * (i % 8)));
    call.reply = "{\"ok\":true";
    append_member(call.reply, "cycles", hashes[5]);
    append_hash(call.reply, "iwram", hashes[0]);
    append_hash(call.reply, "ewram", hashes[1]);
    append_hash(call.reply, "vram", hashes[2]);
    append_hash(call.reply, "pal", hashes[3]);
    append_hash(call.reply, "oam", hashes[4]);
    append_hash(call.reply, "hash", fnv1a(kHashStart, little_endian, sizeof little_endian));
    call.reply += '}';
}

}  // namespace korvane::debug
