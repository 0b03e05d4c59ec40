// Register, VRAM, OAM and palette bytes built in code for picture processor
// tests, and helpers to read back composed RGB888 rows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "src/platform/types.h"

namespace ppu_test {

// Packs three 5-bit channels with red lowest, so bgr(2, 4, 8) is 2 + 128 + 8192 = 0x2082. Nothing
// is masked: each argument must stay within 0 to 31, or its high bits spill into the next channel.
constexpr u16 bgr(unsigned r, unsigned g, unsigned b) { return static_cast<u16>(r | (g << 5) | (b << 10)); }

struct Rgb {
    u8 r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    // The casts print channels as numbers; a byte-sized character type would be streamed as a
    // character.
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// The RGB888 output of 5-bit channels.
constexpr Rgb rgb5(unsigned r, unsigned g, unsigned b) {
    // Copying the top three bits into the low ones spans the full range: 0 stays 0, 16 gives 128 +
    // 4 = 132 and 31 gives 248 + 7 = 255.
    return {static_cast<u8>((r << 3) | (r >> 2)), static_cast<u8>((g << 3) | (g >> 2)),
            static_cast<u8>((b << 3) | (b >> 2))};
}
// Bit 15 is dropped, so two colours differing only there compare equal.
constexpr Rgb rgb_of(u16 c) { return rgb5(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

// Zeroed memories that the setters fill and line() renders. The setters do no bounds checks, so
// callers keep offsets, tiles and entries inside the vectors.
struct Video {
    std::vector<u8> io = std::vector<u8>(1024, 0);
    std::vector<u8> vram = std::vector<u8>(0x18000, 0);
    std::vector<u8> oam = std::vector<u8>(1024, 0);
    std::vector<u8> palette = std::vector<u8>(1024, 0);

    // Low byte first, the order in which dispcnt() reads the register back.
    static void put16(std::vector<u8>& m, size_t at, u16 v) {
        m[at] = static_cast<u8>(v);
        m[at + 1] = static_cast<u8>(v >> 8);
    }
    static void put32(std::vector<u8>& m, size_t at, u32 v) {
        put16(m, at, static_cast<u16>(v));
        put16(m, at + 2, static_cast<u16>(v >> 16));
    }
    void reg(unsigned offset, u16 v) { put16(io, offset, v); }
    void reg32(unsigned offset, u32 v) { put32(io, offset, v); }
    u16 dispcnt() const { return static_cast<u16>(io[0] | (io[1] << 8)); }

    void bg_color(unsigned entry, u16 c) { put16(palette, entry * 2, c); }
    // Object colours start at byte 512, after the 256 background entries.
    void obj_color(unsigned entry, u16 c) { put16(palette, 512 + entry * 2, c); }

    // 16-colour tile `tile` of a character block filled with one nibble.
    void solid_tile4(unsigned char_base, unsigned tile, unsigned nibble) {
        // Both halves of each byte hold the nibble, so 5 fills the tile with 0x55.
        std::memset(&vram[char_base + tile * 32], static_cast<int>(nibble | (nibble << 4)), 32);
    }
    void solid_tile8(unsigned char_base, unsigned tile, u8 index) {
        std::memset(&vram[char_base + tile * 64], index, 64);
    }
    // Sets pixel (x, y) of a 16-colour tile.
    void tile4_pixel(unsigned char_base, unsigned tile, unsigned x, unsigned y, unsigned nibble) {
        // Two pixels share a byte, the even x in the low half. The other half is kept, so
        // neighbours can be set in any order.
        u8& b = vram[char_base + tile * 32 + y * 4 + x / 2];
        b = (x & 1) ? static_cast<u8>((b & 0x0F) | (nibble << 4)) : static_cast<u8>((b & 0xF0) | nibble);
    }
    void tile8_pixel(unsigned char_base, unsigned tile, unsigned x, unsigned y, u8 index) {
        vram[char_base + tile * 64 + y * 8 + x] = index;
    }
    // Fills a whole 32x32 text screen block with one map entry.
    void fill_map(unsigned map_base, u16 entry, unsigned blocks = 1) {
        for (unsigned i = 0; i < 1024 * blocks; ++i) put16(vram, map_base + i * 2, entry);
    }
    void map_entry(unsigned map_base, unsigned tx, unsigned ty, u16 entry) {
        put16(vram, map_base + (ty * 32 + tx) * 2, entry);
    }
    // Sprite tile t (in 32-byte units) at 0x10000.
    void obj_tile4(unsigned tile, unsigned nibble) { solid_tile4(0x10000, tile, nibble); }
    // Bytes 6 and 7 of the entry are left alone because affine_group() stores its parameters
    // there.
    void sprite(unsigned index, u16 a0, u16 a1, u16 a2) {
        put16(oam, index * 8, a0);
        put16(oam, index * 8 + 2, a1);
        put16(oam, index * 8 + 4, a2);
    }
    // A group spans four sprite entries and uses the last halfword of each: group 1 writes bytes
    // 38, 46, 54 and 62.
    void affine_group(unsigned g, i16 pa, i16 pb, i16 pc, i16 pd) {
        put16(oam, g * 32 + 6, static_cast<u16>(pa));
        put16(oam, g * 32 + 14, static_cast<u16>(pb));
        put16(oam, g * 32 + 22, static_cast<u16>(pc));
        put16(oam, g * 32 + 30, static_cast<u16>(pd));
    }
    // Every sprite hidden (the OAM state after a typical game clears it).
    void hide_all_sprites() {
        // Bit 9 without bit 8 disables a non-affine sprite. This overwrites all three attributes,
        // so call it before placing sprites.
        for (unsigned i = 0; i < 128; ++i) sprite(i, 0x0200, 0, 0);
    }
    // Identity affine parameters for BG2 and BG3.
    void identity_affine() {
        // 0x100 is 1.0 in 8.8 fixed point. The cross terms are not written and must still be zero
        // for an identity.
        reg(0x20, 0x100);
        reg(0x26, 0x100);
        reg(0x30, 0x100);
        reg(0x36, 0x100);
    }

    // Renders row y, below 160, into a fresh black frame and returns its 240 RGB pixels.
    std::array<u8, 720> line(unsigned y) const {
        std::array<u8, 720> row{};
        std::vector<u8> frame(720 * 160, 0);
        gba::render_scanline_impl<false, false, false>(frame.data(), y, dispcnt(), io.data(), vram.data(),
                                                       oam.data(), palette.data());
        std::memcpy(row.data(), frame.data() + y * 720, 720);
        return row;
    }
};

inline Rgb at(const std::array<u8, 720>& row, unsigned x) { return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]}; }
// The stride counts pixels, not bytes.
inline Rgb at(const u8* frame, unsigned stride_pixels, unsigned x, unsigned y) {
    const u8* p = frame + (size_t{y} * stride_pixels + x) * 3;
    return {p[0], p[1], p[2]};
}

// The widened view's hooks as a session leaves them.
inline void reset_wide_hooks() {
    // These are globals that outlive a test, so a hook left installed would affect later ones.
    g_ws_tilemap_provider = nullptr;
    g_ws_bg_xy_provider = nullptr;
    g_ws_bg_xy_provider_layers = 15;
    g_ws_bg_x_provider = nullptr;
    g_ws_bg_x_provider_layers = 15;
    g_ws_window_x_provider = nullptr;
    g_ws_obj_window_x_provider = nullptr;
    g_ws_obj_attr_x_provider = nullptr;
    g_ws_obj_x_provider = nullptr;
    g_ws_obj_attr_y_provider = nullptr;
    g_ws_obj_x_period_provider = nullptr;
    g_ws_obj_margin_provider = nullptr;
    g_ws_obj_native_clip = 0;
    g_ws_affine_filter_provider = nullptr;
    g_ws_affine_filter_enabled = 0;
    g_ws_ui_pixel_provider = nullptr;
    g_ws_authored_margin_layers = 0;
    g_ws_pillarbox = 0;
    g_ws_pillarbox_left = 0;
    g_ws_pillarbox_right = 0;
    g_ws_native_view_left = -1;
}

}  // namespace ppu_test
