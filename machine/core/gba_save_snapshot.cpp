// The save memory's "SAV0" save-state section.
//
//   EEPROM part: eeprom_enabled, dirty, eeprom_size (u64), address bits (u32),
//                block mask (u32), the 8192-byte block, bit count (u32) and one
//                byte per buffered request bit, eeprom_reading, read base (u32),
//                read index (u32)
//   Flash part:  flash_enabled, flash_size (u64), bank count (u32),
//                manufacturer id, device id, command state, id mode, bank,
//                contents length (u32) and contents
//   SRAM part:   sram_enabled, sram_size (u64), contents length (u32), contents
//
// A state is outside input. The whole payload is read and checked against the
// limits the memories rely on before any member changes, so a damaged one can
// neither reach outside an array nor leave the memory half restored.
#include <cstring>

#include "machine/core/gba_save.h"

namespace gba {
namespace {

constexpr u32 kSnapSmallAddressBits = 6;
constexpr u32 kSnapLargeAddressBits = 14;
constexpr u64 kSmallEepromSize = 512;
constexpr u32 kLongestRequestBits = 2 + kSnapLargeAddressBits + 64 + 1;  // a write request of the 8 KiB part
constexpr u32 kSnapAnswerBits = 4 + 64;
constexpr u64 kSramSmall = 32768;
constexpr u64 kSramLarge = 65536;

// A parsed payload; the blocks point into the reader's bytes.
struct SaveSection {
    bool eeprom_enabled = false;
    bool dirty = false;
    u64 eeprom_size = 0;
    u32 eeprom_address_bits = 0;
    u32 eeprom_block_mask = 0;
    const u8* eeprom = nullptr;
    u32 bit_count = 0;
    const u8* eeprom_bits = nullptr;
    bool eeprom_reading = false;
    u32 eeprom_read_base = 0;
    u32 eeprom_read_index = 0;

    bool has_flash = false;
    bool flash_enabled = false;
    u64 flash_size = 0;
    u32 flash_bank_count = 0;
    u8 flash_manufacturer_id = 0;
    u8 flash_device_id = 0;
    u8 flash_state = 0;
    bool flash_id_mode = false;
    u8 flash_bank = 0;
    u32 flash_length = 0;
    const u8* flash = nullptr;

    bool has_sram = false;
    bool sram_enabled = false;
    u64 sram_size = 0;
    u32 sram_length = 0;
    const u8* sram = nullptr;
};

// The geometry `configure_eeprom` and the width detection give a size.
bool eeprom_geometry_consistent(const SaveSection& s) {
    if (s.eeprom_size > GbaSave::kEepromCapacity) return false;
    if (s.eeprom_size == 0) return !s.eeprom_enabled && s.eeprom_address_bits == 0 && s.eeprom_block_mask == 0;
    const u32 bits = s.eeprom_size <= kSmallEepromSize ? kSnapSmallAddressBits : kSnapLargeAddressBits;
    const u64 mask = s.eeprom_size >= 8 ? s.eeprom_size / 8 - 1 : 0;
    return s.eeprom_address_bits == bits && s.eeprom_block_mask == mask;
}

bool read_eeprom_part(korvane::debug::SnapshotReader& r, SaveSection& s) {
    s.eeprom_enabled = r.boolean();
    s.dirty = r.boolean();
    s.eeprom_size = r.u64();
    s.eeprom_address_bits = r.u32();
    s.eeprom_block_mask = r.u32();
    s.eeprom = r.take(GbaSave::kEepromCapacity);
    s.bit_count = r.u32();
    if (!r.ok || s.bit_count > kLongestRequestBits) return false;
    s.eeprom_bits = r.take(s.bit_count);
    s.eeprom_reading = r.boolean();
    s.eeprom_read_base = r.u32();
    s.eeprom_read_index = r.u32();
    if (!r.ok || !eeprom_geometry_consistent(s)) return false;
    for (u32 i = 0; i < s.bit_count; ++i) {
        if (s.eeprom_bits[i] > 1) return false;
    }
    return u64{s.eeprom_read_base} + 8 <= GbaSave::kEepromCapacity && s.eeprom_read_index < kSnapAnswerBits;
}

bool read_flash_part(korvane::debug::SnapshotReader& r, SaveSection& s) {
    s.has_flash = true;
    s.flash_enabled = r.boolean();
    s.flash_size = r.u64();
    s.flash_bank_count = r.u32();
    s.flash_manufacturer_id = r.u8();
    s.flash_device_id = r.u8();
    s.flash_state = r.u8();
    s.flash_id_mode = r.boolean();
    s.flash_bank = r.u8();
    s.flash_length = r.u32();
    if (!r.ok) return false;
    const bool size_ok = s.flash_size == 0 || s.flash_size == GbaSave::kFlashBankSize ||
                         s.flash_size == 2 * GbaSave::kFlashBankSize;
    const u32 banks = s.flash_size == 2 * GbaSave::kFlashBankSize ? 2 : 1;
    if (!size_ok || s.flash_bank_count != banks || s.flash_bank >= banks ||
        s.flash_state > GbaSave::kFlashBankSelect || s.flash_length != s.flash_size ||
        (s.flash_enabled && s.flash_size == 0)) {
        return false;
    }
    s.flash = r.take(s.flash_length);
    return r.ok;
}

bool read_sram_part(korvane::debug::SnapshotReader& r, SaveSection& s) {
    s.has_sram = true;
    s.sram_enabled = r.boolean();
    s.sram_size = r.u64();
    s.sram_length = r.u32();
    if (!r.ok) return false;
    const bool size_ok = s.sram_size == 0 || s.sram_size == kSramSmall || s.sram_size == kSramLarge;
    if (!size_ok || s.sram_length != s.sram_size || (s.sram_enabled && s.sram_size == 0)) return false;
    s.sram = r.take(s.sram_length);
    return r.ok;
}

// The payload ends after the EEPROM part, after the Flash part or after the
// SRAM part; anything else is refused.
bool read_section(korvane::debug::SnapshotReader& r, SaveSection& s) {
    if (!read_eeprom_part(r, s)) return false;
    if (r.remaining() == 0) return true;
    if (!read_flash_part(r, s)) return false;
    if (r.remaining() == 0) return true;
    if (!read_sram_part(r, s)) return false;
    return r.remaining() == 0;
}

}  // namespace

void GbaSave::serialize(korvane::debug::SnapshotWriter& writer) const {
    writer.boolean(eeprom_enabled);
    writer.boolean(dirty);
    writer.u64(eeprom_size);
    writer.u32(eeprom_address_bits);
    writer.u32(eeprom_block_mask);
    writer.bytes(eeprom, sizeof eeprom);
    writer.u32(static_cast<u32>(eeprom_bits.size()));
    writer.bytes(eeprom_bits.data(), eeprom_bits.size());
    writer.boolean(eeprom_reading);
    writer.u32(eeprom_read_base);
    writer.u32(eeprom_read_index);

    writer.boolean(flash_enabled);
    writer.u64(flash_size);
    writer.u32(flash_bank_count);
    writer.u8(flash_manufacturer_id);
    writer.u8(flash_device_id);
    writer.u8(flash_state);
    writer.boolean(flash_id_mode);
    writer.u8(flash_bank);
    writer.u32(static_cast<u32>(flash.size()));
    writer.bytes(flash.data(), flash.size());

    writer.boolean(sram_enabled);
    writer.u64(sram_size);
    writer.u32(static_cast<u32>(sram.size()));
    writer.bytes(sram.data(), sram.size());
}

bool GbaSave::validate_snapshot(korvane::debug::SnapshotReader reader) const {
    SaveSection section;
    return read_section(reader, section);
}

bool GbaSave::deserialize(korvane::debug::SnapshotReader& reader) {
    SaveSection s;
    if (!read_section(reader, s)) {
        reader.ok = false;
        return false;
    }

    eeprom_enabled = s.eeprom_enabled;
    dirty = s.dirty;
    eeprom_size = s.eeprom_size;
    eeprom_address_bits = s.eeprom_address_bits;
    eeprom_block_mask = s.eeprom_block_mask;
    std::memcpy(eeprom, s.eeprom, sizeof eeprom);
    eeprom_bits.assign(s.eeprom_bits, s.eeprom_bits + s.bit_count);
    eeprom_reading = s.eeprom_reading;
    eeprom_read_base = s.eeprom_read_base;
    eeprom_read_index = s.eeprom_read_index;

    if (s.has_flash) {
        flash_enabled = s.flash_enabled;
        flash_size = s.flash_size;
        flash_bank_count = s.flash_bank_count;
        flash_manufacturer_id = s.flash_manufacturer_id;
        flash_device_id = s.flash_device_id;
        flash_state = s.flash_state;
        flash_id_mode = s.flash_id_mode;
        flash_bank = s.flash_bank;
        flash.assign(s.flash, s.flash + s.flash_length);
    }
    if (s.has_sram) {
        sram_enabled = s.sram_enabled;
        sram_size = s.sram_size;
        sram.assign(s.sram, s.sram + s.sram_length);
    }
    // write_count stays: the runner's flush poll sees no change from a restore.
    return true;
}

}  // namespace gba
