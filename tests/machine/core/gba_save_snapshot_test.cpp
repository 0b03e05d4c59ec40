/*
 * Turns cartridge save memory into a byte payload and restores it into another object, checking
 * fields at fixed offsets. The payload holds an EEPROM part, a Flash part and an SRAM part in that
 * order; buffered EEPROM request bits take a byte each inside the first, so they push later
 * offsets up. busy_save() builds the usual starting state, payload_of() yields its bytes and
 * reader_over() feeds them to deserialize(). Payloads taken before and after show whether a
 * restore was complete or a refusal left the target alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/core/gba_save.h"
#include "tests/machine/snapshot_bytes.h"

namespace {

using gba::GbaSave;
using snapshot_test::get;
using snapshot_test::payload_of;
using snapshot_test::put;
using snapshot_test::reader_over;

// The highest of the count bits goes out first, so 0b110 with count 3 is sent as 1, 1, 0. A count
// of 0 sends nothing.
void send_bits(GbaSave& save, u32 value, u32 count) {
    for (u32 i = count; i-- > 0;) save.eeprom_write_bit(static_cast<u16>((value >> i) & 1));
}

// After 0xA0 or 0xB0 the chip waits for one more write, the data byte or the bank number, which
// the caller has to supply.
void flash_command(GbaSave& save, u8 command) {
    save.flash_write(0x5555, 0xAA);
    save.flash_write(0x2AAA, 0x55);
    save.flash_write(0x5555, command);
}

// Everything configured and every part holding data.
std::unique_ptr<GbaSave> busy_save() {
    auto save = std::make_unique<GbaSave>();
    save->configure_eeprom(8192);
    save->configure_flash(131072);
    save->configure_sram(32768);
    // An EEPROM block is 8 bytes, so this fills block 8, bytes 64 to 71. Writing the array
    // directly leaves no request bits buffered.
    for (u32 i = 0; i < 8; ++i) save->eeprom[64 + i] = static_cast<u8>(0x10 + i);
    flash_command(*save, 0xB0);
    // Bank 1 stays selected, so the byte programmed at 0x1234 below lands at flash[0x11234].
    save->flash_write(0, 1);
    flash_command(*save, 0xA0);
    save->flash_write(0x1234, 0x5A);
    save->sram_write(7, 0x77);
    return save;
}

TEST(SaveSnapshot, FreshObjectPayload) {
    GbaSave fresh;
    const std::vector<u8> bytes = payload_of(fresh);
    ASSERT_EQ(bytes.size(), GbaSave::kSnapshotFixedBytes);
    EXPECT_EQ(get(bytes, 0, 2), 0u);            // eeprom_enabled, dirty
    EXPECT_EQ(get(bytes, 2, 8), 0u);            // eeprom_size
    for (size_t i = 18; i < 18 + 8192; ++i) ASSERT_EQ(bytes[i], 0xFF) << i;
    EXPECT_EQ(get(bytes, 8210, 4), 0u);         // bit count
    EXPECT_EQ(get(bytes, 8232, 4), 1u);         // flash_bank_count
    EXPECT_EQ(bytes[8236], 0xC2);
    EXPECT_EQ(bytes[8237], 0x09);
    EXPECT_EQ(get(bytes, 8241, 4), 0u);         // flash length
    EXPECT_EQ(get(bytes, 8254, 4), 0u);         // sram length

    GbaSave other;
    // The count is not in the payload; a value that a fresh object would not have shows that
    // deserialize() leaves it alone.
    other.write_count = 9;
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(other.deserialize(reader));
    EXPECT_TRUE(reader.ok);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(payload_of(other), bytes);
    EXPECT_EQ(other.write_count, 9u);
}

TEST(SaveSnapshot, RoundTripResumesRequestsInFlight) {
    auto save = busy_save();
    // Five bits of a 17-bit read request of block 8, and a Flash program armed.
    send_bits(*save, 0b11'00000000001000'0, 17);  // a whole read first: the answer is in progress
    // An answer is 68 bits, 4 leading ones and 64 of data. Ten are taken here and the other 58
    // after the restore, which ends the read.
    for (int i = 0; i < 10; ++i) save->eeprom_read_bit();
    flash_command(*save, 0xA0);
    ASSERT_EQ(save->flash_state, GbaSave::kFlashProgram);
    const std::vector<u8> bytes = payload_of(*save);
    ASSERT_EQ(bytes.size(), GbaSave::kSnapshotFixedBytes + 131072 + 32768);

    auto copy = std::make_unique<GbaSave>();
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(copy->deserialize(reader));
    EXPECT_EQ(payload_of(*copy), bytes);
    EXPECT_EQ(copy->write_count, 0u);

    // The EEPROM answer goes on where it stopped, in both.
    for (int i = 0; i < 58; ++i) ASSERT_EQ(copy->eeprom_read_bit(), save->eeprom_read_bit()) << i;
    EXPECT_FALSE(copy->eeprom_reading);
    // The restored Flash programs the next byte, in bank 1.
    copy->flash_write(0x0042, 0x24);
    EXPECT_EQ(copy->flash[65536 + 0x42], 0x24);
    EXPECT_EQ(copy->sram[7], 0x77);
}

TEST(SaveSnapshot, PartialRequestBitsResume) {
    auto save = busy_save();
    send_bits(*save, 0b11000, 5);  // 5 of the 17 bits of a read request
    const std::vector<u8> bytes = payload_of(*save);
    EXPECT_EQ(get(bytes, 8210, 4), 5u);

    GbaSave copy;
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(copy.deserialize(reader));
    // These 11 address bits join the 3 zeros already sent to form block number 8, so the read
    // starts at byte 8 * 8 = 64.
    send_bits(copy, 0b000000010000, 12);  // the rest of block 8, then the stop bit
    EXPECT_TRUE(copy.eeprom_reading);
    EXPECT_EQ(copy.eeprom_read_base, 64u);
}

TEST(SaveSnapshot, EepromPartAloneKeepsFlashAndSram) {
    auto source = busy_save();
    source->dirty = true;
    send_bits(*source, 0b110, 3);
    std::vector<u8> bytes = payload_of(*source);
    // The three buffered bits move the end of the EEPROM part from 8223 to 8226. A payload may end
    // exactly there.
    bytes.resize(8223 + 3);

    auto target = std::make_unique<GbaSave>();
    target->configure_flash(65536);
    target->configure_sram(65536);
    target->sram_write(1, 0x11);
    const u64 writes = target->write_count;
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(target->deserialize(reader));
    EXPECT_TRUE(reader.ok);
    EXPECT_TRUE(target->eeprom_enabled);
    EXPECT_TRUE(target->dirty);
    EXPECT_EQ(target->eeprom_bits.size(), 3u);
    EXPECT_EQ(target->eeprom[64], 0x10);
    EXPECT_EQ(target->flash_size, 65536u);
    EXPECT_EQ(target->sram_size, 65536u);
    EXPECT_EQ(target->sram[1], 0x11);
    EXPECT_EQ(target->write_count, writes);

    // Ending after the Flash part keeps SRAM only.
    bytes = payload_of(*source);
    bytes.resize(8245 + 3 + 131072);
    reader = reader_over(bytes);
    ASSERT_TRUE(target->deserialize(reader));
    EXPECT_EQ(target->flash_size, 131072u);
    EXPECT_EQ(target->flash_bank, 1);
    EXPECT_EQ(target->sram_size, 65536u);
}

// Payload of busy_save() with no buffered bits: Flash part at 8223, SRAM part
// at 8245 + 131072.
constexpr size_t kFlash = 8223;
constexpr size_t kSram = 8245 + 131072;

TEST(SaveSnapshot, RefusesDamagedPayloadsAndChangesNothing) {
    // Each entry spoils one field of a good payload. Some limits are derived: the longest request
    // is a write of 2 + 14 + 64 + 1 = 81 bits, so 82 is refused; an answer has indexes 0 to 67; a
    // block read from 8188 would run past byte 8192.
    const snapshot_test::Patch patches[] = {
        {"eeprom size above 8 KiB", 2, 8200, 8},
        {"eeprom size of another geometry", 2, 4096, 8},
        {"address bits", 10, 7, 4},
        {"block mask", 14, 2047, 4},
        {"bit count beyond any request", 8210, 82, 4},
        {"bit count of 4 GiB", 8210, 0xFFFFFFFF, 4},
        {"read base at the end", 8215, 8188, 4},
        {"read index past the answer", 8219, 68, 4},
        {"flash size", kFlash + 1, 4096, 8},
        {"bank count", kFlash + 9, 1, 4},
        {"bank 2 of 2", kFlash + 17, 2, 1},
        {"flash state 8", kFlash + 15, 8, 1},
        {"flash length", kFlash + 18, 65536, 4},
        {"flash length of 4 GiB", kFlash + 18, 0xFFFFFFFF, 4},
        {"sram size", kSram + 1, 1000, 8},
        {"sram length", kSram + 9, 100, 4},
        {"sram enabled without size", kSram + 1, 0, 8},
    };
    const auto source = busy_save();
    const std::vector<u8> good = payload_of(*source);
    ASSERT_EQ(get(good, kFlash + 1, 8), 131072u);
    ASSERT_EQ(get(good, kSram + 1, 8), 32768u);

    auto check_refused = [&](const std::vector<u8>& bytes, const char* name) {
        auto target = std::make_unique<GbaSave>();
        // The target's sizes differ from those in the payload, so a field copied before the
        // refusal would show up in the comparison.
        target->configure_eeprom(512);
        target->configure_flash(65536);
        const std::vector<u8> before = payload_of(*target);
        EXPECT_FALSE(target->validate_snapshot(reader_over(bytes))) << name;
        korvane::debug::SnapshotReader reader = reader_over(bytes);
        EXPECT_FALSE(target->deserialize(reader)) << name;
        EXPECT_FALSE(reader.ok) << name;
        EXPECT_EQ(payload_of(*target), before) << name;
    };
    for (const auto& p : patches) {
        std::vector<u8> bytes = good;
        put(bytes, p.offset, p.value, p.width);
        check_refused(bytes, p.name);
    }

    std::vector<u8> bytes = good;
    bytes[8210] = 1;  // one request bit that is not 0 or 1
    // The count is now 1 and one byte is added for it, so the length still fits and only the bit's
    // value is at fault.
    bytes.insert(bytes.begin() + 8214, 2);
    check_refused(bytes, "request bit 2");

    // A payload may end at a part boundary, so these lengths avoid 8223 and kSram and fall just
    // beside them. kSram + 12 is one byte short of the 13 bytes that precede the SRAM data.
    for (size_t length : {size_t{0}, size_t{17}, size_t{8222}, size_t{8224}, kSram - 1, kSram + 12, good.size() - 1,
                          good.size() + 1}) {
        bytes = good;
        bytes.resize(length);
        check_refused(bytes, "cut short or overlong");
    }
}

}  // namespace
