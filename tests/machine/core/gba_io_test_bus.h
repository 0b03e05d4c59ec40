// A memory interface for DMA tests: sparse little-endian memory that records
// every write, with per-test access costs; writes to 0x04xxxxxx go to `io`
// when a test sets it instead of to memory.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "src/armv4t/cpu/bus.h"
#include "src/platform/types.h"

namespace kvtest {

// Every bus write goes through store, which logs it and then hands it to io or to memory. Reads
// and pokes leave no trace in writes.
class RecordingBus final : public armv4t::Bus {
public:
    struct Write {
        u32 address;
        u32 value;
        u8 width;
        bool operator==(const Write&) const = default;
    };

    u8 read8(u32 address) override { return byte(address); }
    // Wider reads are built from single bytes, lowest address first, with no alignment forced.
    // Bytes 0x34 at 0x101 and 0x12 at 0x102 read as 0x1234 from 0x101.
    u16 read16(u32 address) override { return static_cast<u16>(byte(address) | byte(address + 1) << 8); }
    u32 read32(u32 address) override { return read16(address) | static_cast<u32>(read16(address + 2)) << 16; }
    void write8(u32 address, u8 value) override { store(address, value, 1); }
    void write16(u32 address, u16 value) override { store(address, value, 2); }
    void write32(u32 address, u32 value) override { store(address, value, 4); }
    // With no cost function set, an access of any width costs one cycle.
    u32 access_cycles(u32 address, u8 width, bool sequential) const override {
        return cost ? cost(address, width, sequential) : 1;
    }

    void poke16(u32 address, u16 value) { put(address, value, 2); }
    void poke32(u32 address, u32 value) { put(address, value, 4); }

    std::vector<Write> writes;
    std::function<u32(u32, u8, bool)> cost;
    std::function<void(u32 offset, u32 value, u8 width)> io;

private:
    // Uses find so that reading an address never written gives 0 without adding an entry.
    u8 byte(u32 address) const {
        auto it = memory_.find(address);
        return it == memory_.end() ? 0 : it->second;
    }
    void put(u32 address, u32 value, u8 width) {
        for (u8 i = 0; i < width; ++i) memory_[address + i] = static_cast<u8>(value >> (8 * i));
    }
    void store(u32 address, u32 value, u8 width) {
        // Logged before the io check, so redirected writes are recorded too.
        writes.push_back({address, value, width});
        if (io && (address >> 24) == 0x04) {
            // The callback gets the low 24 bits, so 0x040000B0 arrives as 0xB0. Memory is not
            // updated.
            io(address & 0xFFFFFF, value, width);
            return;
        }
        put(address, value, width);
    }

    std::unordered_map<u32, u8> memory_;
};

}  // namespace kvtest
