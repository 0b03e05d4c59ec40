// EEPROM mode of the save memory: a serial part of 512 bytes (6-bit block
// numbers) or 8 KiB (14-bit block numbers), blocks of 8 bytes, spoken to one
// bit per access.
//
//   read request:  1 1 <block, MSB first> <stop>               (9 or 17 bits)
//   write request: 1 0 <block> <64 data bits, byte 0 first> <stop>  (73 or 81)
//   read answer:   4 zero bits, then the block's 64 bits, MSB first (68 bits)
//
// The two parts cannot be told apart by signature; the width is learnt from
// the DMA unit counts the game uses. Switching part keeps every stored byte,
// so a wrong guess on the way never loses save data.
#include <algorithm>
#include <cstring>

#include "machine/core/gba_save.h"

namespace gba {
namespace {

constexpr u32 kCommandBits = 2;
constexpr u32 kDataBits = 64;
constexpr u32 kAnswerPrefixBits = 4;
constexpr u32 kAnswerBits = kAnswerPrefixBits + kDataBits;  // 68

constexpr u32 kSmallAddressBits = 6;
constexpr u32 kLargeAddressBits = 14;
constexpr u64 kSmallSize = 512;

}  // namespace

void GbaSave::set_eeprom_geometry(u64 size) {
    eeprom_size = size;
    eeprom_block_mask = size >= 8 ? static_cast<u32>(size / 8 - 1) : 0;
    eeprom_address_bits = size <= kSmallSize ? kSmallAddressBits : kLargeAddressBits;
}

void GbaSave::clear_eeprom_request() {
    eeprom_bits.clear();
    eeprom_reading = false;
    eeprom_read_base = 0;
    eeprom_read_index = 0;
}

void GbaSave::configure_eeprom(u64 size) {
    if (size == 0 || size > kEepromCapacity) size = kEepromCapacity;
    set_eeprom_geometry(size);
    eeprom_enabled = true;
    dirty = false;
    std::memset(eeprom, 0xFF, sizeof eeprom);
    clear_eeprom_request();
}

bool GbaSave::eeprom_observe_request_length(u32 units) {
    if (!eeprom_enabled) return false;
    // Bit 6 set marks a write request of the same width: 73 -> 9, 81 -> 17.
    const u32 n = units & ~u32{0x40};
    u32 bits = 0;
    if (n == kCommandBits + kSmallAddressBits + 1) {
        bits = kSmallAddressBits;
    } else if (n == kCommandBits + kLargeAddressBits + 1) {
        bits = kLargeAddressBits;
    } else {
        return false;
    }
    if (eeprom_address_bits == bits) return false;
    // Only the geometry changes: all 8 KiB stay as they are.
    set_eeprom_geometry(bits == kSmallAddressBits ? kSmallSize : kEepromCapacity);
    clear_eeprom_request();
    return true;
}

u32 GbaSave::command_address() const {
    u32 block = 0;
    for (u32 i = 0; i < eeprom_address_bits; ++i) {
        const size_t bit = kCommandBits + i;
        block = (block << 1) | (bit < eeprom_bits.size() ? (eeprom_bits[bit] & 1u) : 0u);
    }
    return block & eeprom_block_mask;
}

void GbaSave::finish_eeprom_read() {
    eeprom_reading = true;
    eeprom_read_index = 0;
    eeprom_read_base = command_address() * 8;
    eeprom_bits.clear();
}

void GbaSave::finish_eeprom_write() {
    const u64 base = u64{command_address()} * 8;
    const size_t data_start = size_t{kCommandBits} + eeprom_address_bits;
    const u64 limit = std::min<u64>(eeprom_size, kEepromCapacity);
    for (u32 i = 0; i < 8; ++i) {
        if (base + i >= limit) break;
        u8 byte = 0;
        for (u32 b = 0; b < 8; ++b) {
            const size_t bit = data_start + 8 * i + b;
            byte = static_cast<u8>((byte << 1) | (bit < eeprom_bits.size() ? (eeprom_bits[bit] & 1u) : 0u));
        }
        store_changed(eeprom[base + i], byte);
    }
    eeprom_bits.clear();
    eeprom_reading = false;
    eeprom_read_index = 0;
}

void GbaSave::eeprom_write_bit(u16 value) {
    if (!eeprom_enabled) return;
    eeprom_bits.push_back(static_cast<u8>(value & 1));
    const size_t count = eeprom_bits.size();
    if (count < kCommandBits) return;

    const size_t read_length = size_t{eeprom_address_bits} + kCommandBits + 1;
    const size_t write_length = size_t{eeprom_address_bits} + kCommandBits + kDataBits + 1;
    if (eeprom_bits[0] == 1 && count <= write_length) {
        if (eeprom_bits[1] == 1) {
            if (count == read_length) finish_eeprom_read();
        } else if (count == write_length) {
            finish_eeprom_write();
        }
        return;
    }
    // No request starts with 0, and a buffer longer than any request (only
    // after a restore) cannot complete: drop it and any read in progress.
    eeprom_bits.clear();
    eeprom_reading = false;
    eeprom_read_index = 0;
}

u16 GbaSave::eeprom_read_bit() {
    if (!eeprom_enabled || !eeprom_reading) return 1;
    const u32 k = eeprom_read_index;
    u16 bit = 0;
    if (k >= kAnswerPrefixBits && k < kAnswerBits) {
        const u64 index = u64{eeprom_read_base} + (k - kAnswerPrefixBits) / 8;
        if (index < eeprom_size && index < kEepromCapacity) {
            bit = static_cast<u16>((eeprom[index] >> (7 - (k - kAnswerPrefixBits) % 8)) & 1);
        }
    }
    if (++eeprom_read_index >= kAnswerBits) {
        eeprom_reading = false;
        eeprom_read_index = 0;
    }
    return bit;
}

bool GbaSave::load_eeprom_bytes(const u8* data, u64 size) {
    if (!eeprom_enabled || (data == nullptr && size != 0) || size > eeprom_size) return false;
    std::memset(eeprom, 0xFF, sizeof eeprom);
    if (size != 0) std::memcpy(eeprom, data, std::min<u64>(size, kEepromCapacity));
    clear_eeprom_request();
    dirty = false;
    return true;
}

std::vector<u8> GbaSave::eeprom_bytes() const {
    if (!eeprom_enabled) return {};
    return std::vector<u8>(eeprom, eeprom + std::min<u64>(eeprom_size, kEepromCapacity));
}

}  // namespace gba
