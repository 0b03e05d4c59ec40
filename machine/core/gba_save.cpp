/*
 * Implements the SRAM part of the save memory and the change tracking behind `dirty` and
 * `write_count`.
 */
#include "machine/core/gba_save.h"

#include <algorithm>
#include <cstring>

namespace gba {

GbaSave::GbaSave() {
    std::memset(eeprom, 0xFF, sizeof eeprom);
    // The longest request (81 bits) never needs the buffer to grow later.
    eeprom_bits.reserve(96);
}

void GbaSave::store_changed(u8& slot, u8 value) {
    // Rewriting the same value is no change and so does not ask for a flush.
    if (slot == value) return;
    slot = value;
    ++write_count;
    dirty = true;
}

void GbaSave::configure_sram(u64 size) {
    sram_enabled = true;
    // Sizes other than 32 and 64 KiB become 32 KiB.
    sram_size = size == 32768 || size == 65536 ? size : 32768;
    sram.assign(sram_size, 0xFF);
    dirty = false;
}

u32 GbaSave::sram_read(u32 offset) const {
    if (!sram_enabled || sram.empty()) return 0xFFFFFFFFu;
    // Offsets wrap: 0x8005 reads byte 5 of a 32 KiB array.
    return sram[offset % sram.size()];
}

void GbaSave::sram_write(u32 offset, u8 value) {
    if (!sram_enabled || sram.empty()) return;
    store_changed(sram[offset % sram.size()], value);
}

bool GbaSave::load_sram_bytes(const u8* data, u64 size) {
    if (!sram_enabled || (data == nullptr && size != 0) || size > sram_size) return false;
    // A shorter file leaves the rest at 0xFF; an oversized one was refused before anything
    // changed.
    sram.assign(sram_size, 0xFF);
    if (size != 0) std::memcpy(sram.data(), data, size);
    dirty = false;
    return true;
}

std::vector<u8> GbaSave::sram_bytes() const {
    return sram_enabled ? sram : std::vector<u8>{};
}

}  // namespace gba
