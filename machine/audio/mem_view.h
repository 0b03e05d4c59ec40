// Read-only, bounds-checked window on the guest memory a native sound renderer
// may read: the cartridge ROM, EWRAM and IWRAM.
//
// The view owns nothing; copies share the buffers. A guest address maps by its
// top byte (0x02 EWRAM, 0x03 IWRAM, 0x08-0x0D ROM) and mirrors across its
// region; every other address, and a region whose pointer is null, lies
// outside the view.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba {

struct MemView {
    const std::uint8_t* rom = nullptr;
    std::uint64_t rom_size = 0;
    const std::uint8_t* ewram = nullptr;
    std::uint64_t ewram_size = 0;
    const std::uint8_t* iwram = nullptr;
    std::uint64_t iwram_size = 0;

    // Host address of `len` bytes at `addr`, or null when they do not all lie
    // inside one region. A zero length at the very end of a region yields the
    // end pointer.
    const std::uint8_t* slice(std::uint32_t addr, std::uint64_t len) const {
        Region r = region(addr);
        if (r.base == nullptr || r.offset > r.size || r.size - r.offset < len) return nullptr;
        return r.base + r.offset;
    }

    // The byte at `addr`; false (and `out` untouched) outside the view.
    bool u8(std::uint32_t addr, std::uint8_t& out) const {
        Region r = region(addr);
        if (r.base == nullptr || r.offset >= r.size) return false;
        out = r.base[r.offset];
        return true;
    }

    // The little-endian word at `addr`, aligned or not; false (and `out`
    // untouched) unless four bytes remain in the region from there.
    bool u32(std::uint32_t addr, std::uint32_t& out) const {
        const std::uint8_t* p = slice(addr, 4);
        if (p == nullptr) return false;
        out = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
              std::uint32_t{p[3]} << 24;
        return true;
    }

private:
    struct Region {
        const std::uint8_t* base;
        std::uint64_t size;
        std::uint64_t offset;
    };

    Region region(std::uint32_t addr) const {
        switch (addr >> 24) {
            case 0x02: return {ewram, ewram_size, addr & 0x3FFFFu};
            case 0x03: return {iwram, iwram_size, addr & 0x7FFFu};
            case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
                return {rom, rom_size, addr & 0x1FFFFFFu};
            default: return {nullptr, 0, 0};
        }
    }
};

}  // namespace gba
