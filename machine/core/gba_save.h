// The cartridge's battery-backed save memory: SRAM, a 64 or 128 KiB Flash chip
// driven by command sequences, or a 512-byte / 8 KiB serial EEPROM.
//
// The bus routes save-region accesses to SRAM when it is enabled, else to
// Flash; EEPROM-region accesses go bit by bit to the EEPROM. The session
// runner configures one kind, loads the battery file, polls `dirty` and
// `write_count` once per frame and clears `dirty` after it has flushed.
// Every field is part of the save-state section, except `write_count`.
#pragma once

#include <vector>

#include "machine/core/snapshot.h"
#include "src/platform/types.h"

namespace gba {

struct GbaSave {
    static constexpr u64 kEepromCapacity = 8192;
    static constexpr u64 kFlashBankSize = 65536;
    static constexpr u64 kFlashSectorSize = 4096;
    static constexpr u8 kFlashMacronixId = 0xC2;
    static constexpr u8 kFlash64KDeviceId = 0x1C;
    static constexpr u8 kFlash128KDeviceId = 0x09;

    // Flash command states (the raw numbers are stored in save states).
    enum FlashState : u8 {
        kFlashIdle = 0,
        kFlashUnlocked1 = 1,        // (0x5555, 0xAA) seen
        kFlashCommand = 2,          // (0x2AAA, 0x55) seen: command byte next
        kFlashErasePrefix = 3,      // erase (0x80) seen
        kFlashEraseUnlocked1 = 4,   // second (0x5555, 0xAA) seen
        kFlashEraseCommand = 5,     // second (0x2AAA, 0x55) seen: chip or sector erase next
        kFlashProgram = 6,          // next write programs one byte
        kFlashBankSelect = 7,       // next write selects the 64 KiB bank
    };

    bool sram_enabled = false;
    u64 sram_size = 0;
    std::vector<u8> sram;

    bool eeprom_enabled = false;
    // Set by every stored change and every Flash erase; cleared by configure,
    // load and the runner's flush.
    bool dirty = false;
    // Stored changes since construction. Never goes back: configure, load,
    // flush and snapshot restore leave it alone.
    u64 write_count = 0;

    u64 eeprom_size = 0;          // 512 or 8192 in use
    u32 eeprom_address_bits = 0;  // 6 for 512 bytes, 14 for 8192
    u32 eeprom_block_mask = 0;    // eeprom_size / 8 - 1
    u8 eeprom[kEepromCapacity];
    std::vector<u8> eeprom_bits;  // request being written, one 0/1 byte per bit
    bool eeprom_reading = false;
    u32 eeprom_read_base = 0;     // byte offset of the block being read
    u32 eeprom_read_index = 0;    // answer bits already read (0-67)

    bool flash_enabled = false;
    u64 flash_size = 0;
    u32 flash_bank_count = 1;
    u8 flash_manufacturer_id = kFlashMacronixId;
    u8 flash_device_id = kFlash128KDeviceId;
    u8 flash_state = kFlashIdle;
    bool flash_id_mode = false;
    u8 flash_bank = 0;
    std::vector<u8> flash;  // both banks in order

    GbaSave();

    // SRAM (32 or 64 KiB, mirrored through the save region).
    void configure_sram(u64 size);
    u32 sram_read(u32 offset) const;
    void sram_write(u32 offset, u8 value);
    bool load_sram_bytes(const u8* data, u64 size);
    std::vector<u8> sram_bytes() const;

    // Flash (Macronix-style command set; 128 KiB as two banks).
    void configure_flash(u64 size);
    u32 flash_read(u32 offset) const;
    void flash_write(u32 offset, u8 value);
    bool load_flash_bytes(const u8* data, u64 size);
    std::vector<u8> flash_bytes() const;

    // EEPROM (serial, one bit per 16-bit access of the EEPROM region).
    void configure_eeprom(u64 size);
    // Told by the DMA controller the unit count of a transfer into the EEPROM
    // region; true when it showed the other address width and the part switched.
    bool eeprom_observe_request_length(u32 units);
    void eeprom_write_bit(u16 value);
    u16 eeprom_read_bit();
    u32 command_address() const;
    void finish_eeprom_read();
    void finish_eeprom_write();
    bool load_eeprom_bytes(const u8* data, u64 size);
    std::vector<u8> eeprom_bytes() const;

    // The "SAV0" save-state section: the EEPROM part with `dirty`, the Flash
    // part and the SRAM part, each with its contents (gba_save_snapshot.cpp).
    // A payload may end after the EEPROM part or after the Flash part; the
    // parts it leaves out keep their current values.
    static constexpr u64 kSnapshotFixedBytes = 8258;
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // True when `deserialize` would take the payload; changes nothing.
    bool validate_snapshot(korvane::debug::SnapshotReader reader) const;
    // Takes the payload whole, or (false, reader failed) changes nothing
    // when it is cut short, overlong or describes a memory out of its limits.
    bool deserialize(korvane::debug::SnapshotReader& reader);

private:
    void store_changed(u8& slot, u8 value);
    void flash_erase(u64 begin, u64 count);
    void clear_eeprom_request();
    void set_eeprom_geometry(u64 size);
};

}  // namespace gba
