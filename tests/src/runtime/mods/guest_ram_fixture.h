// Guest memory for cheat programs: 256 KiB of EWRAM, 32 KiB of IWRAM and
// KEYINPUT at 0x04000130, with every access logged. An access anywhere else
// is logged as stray and does nothing.
#pragma once

#include <vector>

#include "src/runtime/mods/codebreaker.h"

namespace cheat_test {

struct Access {
    char kind;  // 'r' read16, 'b' write8, 'h' write16
    u32 address;
    u16 value;
    bool operator==(const Access&) const = default;
};

struct GuestRam {
    std::vector<u8> ewram = std::vector<u8>(256 * 1024);
    std::vector<u8> iwram = std::vector<u8>(32 * 1024);
    u16 keyinput = 0x03FF;  // no button held
    std::vector<Access> log;
    std::vector<Access> stray;

    u8* byte(u32 address) {
        if (address >= 0x02000000 && address < 0x02040000) return &ewram[address - 0x02000000];
        if (address >= 0x03000000 && address < 0x03008000) return &iwram[address - 0x03000000];
        return nullptr;
    }

    void set16(u32 address, u16 value) {
        byte(address)[0] = static_cast<u8>(value);
        byte(address)[1] = static_cast<u8>(value >> 8);
    }

    u16 get16(u32 address) { return static_cast<u16>(byte(address)[0] | byte(address)[1] << 8); }

    std::vector<Access> writes() const {
        std::vector<Access> out;
        for (const Access& a : log) {
            if (a.kind != 'r') out.push_back(a);
        }
        return out;
    }

    korvane::codebreaker::Memory memory() {
        korvane::codebreaker::Memory m;
        m.user = this;
        m.read16 = [](void* user, u32 address) -> u16 {
            GuestRam& ram = *static_cast<GuestRam*>(user);
            const bool mapped = address == 0x04000130 || ((address & 1) == 0 && ram.byte(address) != nullptr);
            const u16 value = address == 0x04000130 ? ram.keyinput : mapped ? ram.get16(address) : 0;
            (mapped ? ram.log : ram.stray).push_back({'r', address, value});
            return value;
        };
        m.write8 = [](void* user, u32 address, u8 value) {
            GuestRam& ram = *static_cast<GuestRam*>(user);
            u8* at = ram.byte(address);
            (at != nullptr ? ram.log : ram.stray).push_back({'b', address, value});
            if (at != nullptr) *at = value;
        };
        m.write16 = [](void* user, u32 address, u16 value) {
            GuestRam& ram = *static_cast<GuestRam*>(user);
            const bool mapped = (address & 1) == 0 && ram.byte(address) != nullptr;
            (mapped ? ram.log : ram.stray).push_back({'h', address, value});
            if (mapped) ram.set16(address, value);
        };
        return m;
    }
};

}  // namespace cheat_test
