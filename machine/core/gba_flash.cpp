// Flash mode of the save memory: the command state machine of a Macronix-style
// 64 KiB or 128 KiB chip. Commands are unlocked by (0x5555, 0xAA) and
// (0x2AAA, 0x55); addresses are taken within the 64 KiB window.
#include <algorithm>
#include <cstring>

#include "machine/core/gba_save.h"

namespace gba {
namespace {

constexpr u32 kUnlockAddress1 = 0x5555;
constexpr u32 kUnlockAddress2 = 0x2AAA;
constexpr u8 kUnlockValue1 = 0xAA;
constexpr u8 kUnlockValue2 = 0x55;

constexpr u8 kCommandErase = 0x80;
constexpr u8 kCommandEnterId = 0x90;
constexpr u8 kCommandProgram = 0xA0;
constexpr u8 kCommandBankSelect = 0xB0;
constexpr u8 kCommandReset = 0xF0;
constexpr u8 kEraseChip = 0x10;
constexpr u8 kEraseSector = 0x30;

}  // namespace

void GbaSave::configure_flash(u64 size) {
    if (size == kFlashBankSize) {
        flash_size = kFlashBankSize;
        flash_bank_count = 1;
        flash_device_id = kFlash64KDeviceId;
    } else {
        flash_size = 2 * kFlashBankSize;
        flash_bank_count = 2;
        flash_device_id = kFlash128KDeviceId;
    }
    flash_manufacturer_id = kFlashMacronixId;
    flash_enabled = true;
    flash_state = kFlashIdle;
    flash_id_mode = false;
    flash_bank = 0;
    dirty = false;
    flash.assign(flash_size, 0xFF);
}

u32 GbaSave::flash_read(u32 offset) const {
    if (!flash_enabled) return 0xFFFFFFFFu;
    const u32 a = offset & 0xFFFF;
    if (flash_id_mode) {
        if (a == 0) return flash_manufacturer_id;
        if (a == 1) return flash_device_id;
        return 0xFFFFFFFFu;
    }
    const u64 index = u64{flash_bank} * kFlashBankSize + a;
    return index < flash.size() ? flash[index] : 0xFFFFFFFFu;
}

// Erase always counts as a change, also when the bytes were erased already.
void GbaSave::flash_erase(u64 begin, u64 count) {
    if (begin < flash.size()) {
        const u64 end = std::min<u64>(begin + count, flash.size());
        std::fill(flash.begin() + static_cast<std::ptrdiff_t>(begin),
                  flash.begin() + static_cast<std::ptrdiff_t>(end), u8{0xFF});
    }
    ++write_count;
    dirty = true;
}

void GbaSave::flash_write(u32 offset, u8 value) {
    if (!flash_enabled) return;
    const u32 a = offset & 0xFFFF;

    // Reset leaves ID mode from any state except a pending program, where 0xF0
    // is just a data byte.
    if (value == kCommandReset && flash_state != kFlashProgram) {
        flash_state = kFlashIdle;
        flash_id_mode = false;
        return;
    }

    const bool at_unlock1 = a == kUnlockAddress1;
    u8 next = kFlashIdle;
    switch (flash_state) {
        case kFlashIdle:
            if (at_unlock1 && value == kUnlockValue1) next = kFlashUnlocked1;
            break;
        case kFlashUnlocked1:
            if (a == kUnlockAddress2 && value == kUnlockValue2) next = kFlashCommand;
            break;
        case kFlashCommand:
            if (!at_unlock1) break;
            switch (value) {
                case kCommandProgram: next = kFlashProgram; break;
                case kCommandErase: next = kFlashErasePrefix; break;
                case kCommandEnterId: flash_id_mode = true; break;
                case kCommandBankSelect: next = kFlashBankSelect; break;
                default: break;
            }
            break;
        case kFlashErasePrefix:
            if (at_unlock1 && value == kUnlockValue1) next = kFlashEraseUnlocked1;
            break;
        case kFlashEraseUnlocked1:
            if (a == kUnlockAddress2 && value == kUnlockValue2) next = kFlashEraseCommand;
            break;
        case kFlashEraseCommand:
            if (at_unlock1 && value == kEraseChip) {
                flash_erase(0, flash.size());
            } else if (value == kEraseSector) {
                flash_erase(u64{flash_bank} * kFlashBankSize + (a & 0xF000), kFlashSectorSize);
            }
            break;
        case kFlashProgram: {
            const u64 index = u64{flash_bank} * kFlashBankSize + a;
            if (index < flash.size()) store_changed(flash[index], value);
            break;
        }
        case kFlashBankSelect:
            flash_bank = flash_bank_count == 2 ? static_cast<u8>(value & (flash_bank_count - 1)) : 0;
            break;
        default:
            break;
    }
    flash_state = next;
}

bool GbaSave::load_flash_bytes(const u8* data, u64 size) {
    if (!flash_enabled || (data == nullptr && size != 0) || size > flash_size) return false;
    flash.assign(flash_size, 0xFF);
    if (size != 0) std::memcpy(flash.data(), data, size);
    flash_bank = 0;
    flash_state = kFlashIdle;
    flash_id_mode = false;
    dirty = false;
    return true;
}

std::vector<u8> GbaSave::flash_bytes() const {
    return flash_enabled ? flash : std::vector<u8>{};
}

}  // namespace gba
