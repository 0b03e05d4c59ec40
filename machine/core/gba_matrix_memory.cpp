#include "machine/core/gba_matrix_memory.h"

#include <algorithm>

namespace gba {
namespace {

constexpr u32 kRegCommand = 0x00;
constexpr u32 kRegSource = 0x04;
constexpr u32 kRegDestination = 0x08;
constexpr u32 kRegSize = 0x0C;

constexpr u32 kSourceMask = 0x3FFFFFF;
constexpr u32 kDestinationMask = 0x7FFFFF;

// Commands 0x01 and 0x11 carry out a remap; bit 4 is not decoded.
constexpr bool is_remap_command(u32 command) { return (command & ~0x10u) == 1; }

}  // namespace

void GbaMatrixMemory::configure(const u8* rom, u64 length) {
    rom_size = length;
    active = rom != nullptr && length > kAddressableRom && rom[0xAC] == 'M';
    reset();
}

void GbaMatrixMemory::reset() {
    if (active) {
        load_boot_mapping();
    } else {
        clear();
    }
}

void GbaMatrixMemory::clear() {
    command = 0;
    source = 0;
    destination = 0;
    size = 0x1000;
    maps = 0;
    highest_physical_end = 0;
    std::fill(std::begin(pages), std::end(pages), 0u);
}

// The state left by a remap of 8 pages from physical 0x200 to aperture 0x1000
// over an identity mapping.
void GbaMatrixMemory::load_boot_mapping() {
    command = 0;
    source = 0x200;
    destination = 0x1000;
    size = 0x1000;
    maps = 0;
    highest_physical_end = 0x1200;
    for (u32 k = 0; k < 8; ++k) {
        pages[k] = k * kPageSize;
        pages[8 + k] = 0x200 + k * kPageSize;
    }
}

void GbaMatrixMemory::write_command(u32 value) {
    command = value;
    if (is_remap_command(command) && remap()) ++maps;
}

void GbaMatrixMemory::write16(u32 address, u16 value) {
    if (!active || !is_register_address(address)) return;
    switch (address & 0x3C) {
        case kRegCommand:
            write_command((command & 0xFFFF0000u) | value);
            break;
        case kRegSource:
            source = (source & 0x03FF0000u) | value;
            break;
        case kRegDestination:
            destination = (destination & 0x007F0000u) | value;
            break;
        case kRegSize: {
            u32 pages_written = (size & 0xFFFF0000u) | value;
            if (pages_written != 0) size = pages_written << 9;
            break;
        }
        default:
            break;
    }
}

void GbaMatrixMemory::write32(u32 address, u32 value) {
    if (!active || !is_register_address(address)) return;
    write_register(address & 0x3C, value);
}

void GbaMatrixMemory::write_register(u32 register_offset, u32 value) {
    switch (register_offset) {
        case kRegCommand:
            write_command(value);
            break;
        case kRegSource:
            source = value & kSourceMask;
            break;
        case kRegDestination:
            destination = value & kDestinationMask;
            break;
        case kRegSize:
            if (value != 0) size = value << 9;
            break;
        default:
            break;
    }
}

bool GbaMatrixMemory::remap() {
    if (((destination | size) & ~0x1E00u) != 0 || size == 0) return false;
    if (destination + size - 1 >= kApertureSize) return false;
    const u32 first_page = destination / kPageSize;
    for (u32 k = 0; k < size / kPageSize; ++k) {
        pages[(first_page + k) & (kPageCount - 1)] = source + kPageSize * k;
    }
    const u64 end = std::min<u64>(u64{source} + size, 0xFFFFFFFFu);
    highest_physical_end = std::max(highest_physical_end, static_cast<u32>(end));
    return true;
}

void GbaMatrixMemory::serialize(korvane::debug::SnapshotWriter& writer) const {
    writer.boolean(active);
    writer.u64(rom_size);
    writer.u32(command);
    writer.u32(source);
    writer.u32(destination);
    writer.u32(size);
    writer.u32(maps);
    writer.u32(highest_physical_end);
    for (u32 page : pages) writer.u32(page);
}

void GbaMatrixMemory::deserialize(korvane::debug::SnapshotReader& reader) {
    const bool stored_active = reader.boolean();
    const u64 stored_rom_size = reader.u64();
    command = reader.u32();
    source = reader.u32();
    destination = reader.u32();
    size = reader.u32();
    maps = reader.u32();
    highest_physical_end = reader.u32();
    for (u32& page : pages) page = reader.u32();

    // Pages of another image would show the wrong blocks; start clean instead.
    active = stored_active && stored_rom_size == rom_size && rom_size > kAddressableRom;
    if (!active) clear();
}

}  // namespace gba
