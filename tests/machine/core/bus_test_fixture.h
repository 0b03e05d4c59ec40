// A heap-allocated bus (it holds every guest memory inline) with an optional
// BIOS and ROM image, for the bus tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/core/gba_bios.h"
#include "machine/core/gba_bus.h"
#include "tests/support/test_support.h"

namespace kvtest {

class BusTest : public ::testing::Test {
protected:
    BusTest() : bus(std::make_unique<gba::GbaBus>()) {}

    // Loads a synthetic BIOS into the bus.
    void attach_bios() {
        bios = std::make_unique<gba::GbaBios>();
        const std::vector<u8> image = synthetic_bios(7);
        ASSERT_TRUE(bios->load_from_bytes(image.data(), image.size(), "", nullptr));
        bus->bios = bios.get();
    }

    // A ROM image of `size` bytes holding its own byte index pattern
    // (byte i = i * 7 + 3), exactly as large as the image.
    void attach_rom(size_t size) {
        rom.assign(size, 0);
        for (size_t i = 0; i < size; ++i) rom[i] = static_cast<u8>(i * 7 + 3);
        bus->rom = rom.data();
        bus->rom_size = rom.size();
    }

    u32 rom_word(u32 offset) const {
        return rom[offset] | rom[offset + 1] << 8 | rom[offset + 2] << 16 | u32(rom[offset + 3]) << 24;
    }
    u16 rom_half(u32 offset) const { return static_cast<u16>(rom[offset] | rom[offset + 1] << 8); }

    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaBios> bios;
    std::vector<u8> rom;
};

}  // namespace kvtest
