/*
 * Exercises the SRAM and Flash behaviour of cartridge save memory through its public calls and
 * fields, along with the disabled state of all three kinds. Each test gets a new GbaSave from the
 * fixture and must configure a kind before that kind responds. Flash tests drive the chip's
 * command state machine with the fixture's helpers, which send the unlock writes and then the
 * command. Throughout, write_count and dirty are watched together: stored changes raise both,
 * while a load clears dirty and leaves the count as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/core/gba_save.h"

namespace {

using gba::GbaSave;

// The values repeat every 256 bytes, and within such a run all differ because 31 is odd. A byte
// moved by less than 256 places is therefore noticed.
std::vector<u8> pattern(size_t n, u8 seed = 1) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 31 + seed);
    return v;
}

class SaveTest : public ::testing::Test {
protected:
    std::unique_ptr<GbaSave> save = std::make_unique<GbaSave>();

    void flash_command(u8 command) {
        save->flash_write(0x5555, 0xAA);
        save->flash_write(0x2AAA, 0x55);
        save->flash_write(0x5555, command);
    }
    void flash_program(u32 offset, u8 value) {
        flash_command(0xA0);
        save->flash_write(offset, value);
    }
    // Erasing needs a second unlock after 0x80. Command 0x30 then erases the sector that holds
    // offset, while 0x10 erases the whole chip and is accepted only at 0x5555.
    void flash_erase(u32 offset, u8 command) {
        flash_command(0x80);
        save->flash_write(0x5555, 0xAA);
        save->flash_write(0x2AAA, 0x55);
        save->flash_write(offset, command);
    }
    void flash_select_bank(u8 bank) {
        flash_command(0xB0);
        save->flash_write(0x0000, bank);
    }
};

TEST_F(SaveTest, FreshObjectIsDisabled) {
    // A disabled kind answers with 32 one bits, which no stored byte can produce, since an erased
    // byte reads as 0xFF. This lets a caller tell a missing chip from an empty one.
    EXPECT_EQ(save->sram_read(0), 0xFFFFFFFFu);
    EXPECT_EQ(save->flash_read(0), 0xFFFFFFFFu);
    EXPECT_EQ(save->eeprom_read_bit(), 1u);
    save->sram_write(0, 1);
    save->flash_write(0x5555, 0xAA);
    save->eeprom_write_bit(1);
    EXPECT_EQ(save->write_count, 0u);
    EXPECT_FALSE(save->dirty);
    EXPECT_TRUE(save->sram_bytes().empty());
    EXPECT_TRUE(save->flash_bytes().empty());
    EXPECT_TRUE(save->eeprom_bytes().empty());
    // Even an empty load fails while the kind is disabled; SramLoad shows the same arguments
    // succeeding once SRAM is configured.
    EXPECT_FALSE(save->load_sram_bytes(nullptr, 0));
    EXPECT_FALSE(save->load_flash_bytes(nullptr, 0));
    EXPECT_FALSE(save->load_eeprom_bytes(nullptr, 0));
    EXPECT_EQ(save->flash_bank_count, 1u);
    EXPECT_EQ(save->flash_manufacturer_id, 0xC2);
    EXPECT_EQ(save->flash_device_id, 0x09);
    for (u8 b : save->eeprom) ASSERT_EQ(b, 0xFF);
}

// ---- SRAM -----------------------------------------------------------------

TEST_F(SaveTest, SramSizes) {
    // Just 65536 is taken as asked; the other sizes here, larger or smaller, become 32768.
    // Configuring again also replaces the buffer with one of the new size.
    const std::pair<u64, u64> cases[] = {{0, 32768}, {40000, 32768}, {32768, 32768}, {65536, 65536}, {131072, 32768}};
    for (auto [asked, got] : cases) {
        save->configure_sram(asked);
        EXPECT_TRUE(save->sram_enabled);
        EXPECT_EQ(save->sram_size, got) << asked;
        EXPECT_EQ(save->sram.size(), got) << asked;
        EXPECT_EQ(save->sram_read(0), 0xFFu);
    }
}

TEST_F(SaveTest, SramMirrorsAndCountsOnlyChanges) {
    save->configure_sram(32768);
    save->sram_write(0x8005, 0x12);
    EXPECT_EQ(save->sram[5], 0x12);
    EXPECT_EQ(save->sram_read(5), 0x12u);
    // Offsets wrap at the SRAM size: 0xF8005 is 31 * 0x8000 + 5, so it reaches byte 5, as 0x8005
    // did above.
    EXPECT_EQ(save->sram_read(0xF8005), 0x12u);
    EXPECT_EQ(save->write_count, 1u);
    EXPECT_TRUE(save->dirty);

    save->dirty = false;  // the runner's flush
    save->sram_write(5, 0x12);
    EXPECT_EQ(save->write_count, 1u);
    EXPECT_FALSE(save->dirty);
    save->sram_write(5, 0x13);
    EXPECT_EQ(save->write_count, 2u);
    EXPECT_TRUE(save->dirty);
}

TEST_F(SaveTest, SramLoad) {
    save->configure_sram(32768);
    // This byte lies beyond the 100-byte file, so finding 0xFF there later proves that a short
    // load refills the rest instead of keeping old data.
    save->sram_write(200, 0x00);
    const std::vector<u8> file = pattern(100);
    ASSERT_TRUE(save->load_sram_bytes(file.data(), file.size()));
    EXPECT_FALSE(save->dirty);
    EXPECT_EQ(save->write_count, 1u);  // loads never take the count back
    std::vector<u8> bytes = save->sram_bytes();
    ASSERT_EQ(bytes.size(), 32768u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin()));
    EXPECT_EQ(bytes[100], 0xFF);
    EXPECT_EQ(bytes[200], 0xFF);

    const std::vector<u8> too_long(32769, 0);
    EXPECT_FALSE(save->load_sram_bytes(too_long.data(), too_long.size()));
    EXPECT_EQ(save->sram_bytes(), bytes);
    EXPECT_FALSE(save->load_sram_bytes(nullptr, 1));
    // A null pointer is accepted with length 0 and amounts to loading an empty file: the whole
    // SRAM goes back to 0xFF. With length 1 it is refused.
    EXPECT_TRUE(save->load_sram_bytes(nullptr, 0));
    EXPECT_EQ(save->sram_bytes(), std::vector<u8>(32768, 0xFF));
}

// ---- Flash ----------------------------------------------------------------

TEST_F(SaveTest, FlashConfigure) {
    // Asking for 65536 gives one bank and device 0x1C. Any other size in the table, 0 included,
    // gives 131072 bytes in two banks and device 0x09.
    const std::tuple<u64, u64, u32, u8> cases[] = {
        {65536, 65536, 1, 0x1C}, {131072, 131072, 2, 0x09}, {0, 131072, 2, 0x09}, {32768, 131072, 2, 0x09}};
    for (auto [asked, size, banks, device] : cases) {
        save->configure_flash(asked);
        EXPECT_TRUE(save->flash_enabled);
        EXPECT_EQ(save->flash_size, size);
        EXPECT_EQ(save->flash.size(), size);
        EXPECT_EQ(save->flash_bank_count, banks);
        EXPECT_EQ(save->flash_device_id, device);
        EXPECT_EQ(save->flash_manufacturer_id, 0xC2);
        EXPECT_EQ(save->flash_read(0x1234), 0xFFu);
    }
}

TEST_F(SaveTest, FlashIdentification) {
    for (auto [size, device] : {std::pair<u64, u8>{131072, 0x09}, {65536, 0x1C}}) {
        save->configure_flash(size);
        save->flash[0] = 0x33;
        flash_command(0x90);
        EXPECT_TRUE(save->flash_id_mode);
        EXPECT_EQ(save->flash_read(0), 0xC2u);
        EXPECT_EQ(save->flash_read(1), device);
        EXPECT_EQ(save->flash_read(0x10001), device);  // within the 64 KiB window
        // Only offsets 0 and 1 carry an ID. Others read as all ones in 32 bits, not as the stored
        // byte.
        EXPECT_EQ(save->flash_read(2), 0xFFFFFFFFu);
        save->flash_write(0x1234, 0xF0);
        EXPECT_FALSE(save->flash_id_mode);
        EXPECT_EQ(save->flash_read(0), 0x33u);
    }
}

TEST_F(SaveTest, FlashCommandsRunInIdMode) {
    save->configure_flash(131072);
    flash_command(0x90);
    flash_program(0x0010, 0x42);
    // The array is checked directly because flash_read() still answers with the ID here:
    // programming works in ID mode but does not leave it.
    EXPECT_EQ(save->flash[0x10], 0x42);
    EXPECT_TRUE(save->flash_id_mode);
    EXPECT_EQ(save->flash_read(0), 0xC2u);
}

TEST_F(SaveTest, FlashProgramStoresValueAndCountsChanges) {
    save->configure_flash(131072);
    flash_program(0x0100, 0x5A);
    EXPECT_EQ(save->flash_read(0x100), 0x5Au);
    EXPECT_EQ(save->write_count, 1u);
    EXPECT_TRUE(save->dirty);
    // The value is stored as it is, not ANDed into the old byte.
    flash_program(0x0100, 0xA5);
    // ANDing 0xA5 into the old 0x5A would have read back as 0x00.
    EXPECT_EQ(save->flash_read(0x100), 0xA5u);
    EXPECT_EQ(save->write_count, 2u);
    flash_program(0x0100, 0xA5);
    // Programming the value that is already there is not a change, so the count stays at 2.
    EXPECT_EQ(save->write_count, 2u);
    // 0xF0 after the program command is data, not a reset.
    flash_program(0x0200, 0xF0);
    EXPECT_EQ(save->flash_read(0x200), 0xF0u);
    EXPECT_EQ(save->flash_state, GbaSave::kFlashIdle);
    // A plain write without the command sequence stores nothing.
    save->flash_write(0x0300, 0x11);
    EXPECT_EQ(save->flash_read(0x300), 0xFFu);
}

TEST_F(SaveTest, FlashBankSelect) {
    save->configure_flash(131072);
    // Offset 0x10 of bank 1 is 0x10000 + 0x10 in the array.
    save->flash[0x10010] = 0x77;
    flash_select_bank(1);
    EXPECT_EQ(save->flash_bank, 1);
    EXPECT_EQ(save->flash_read(0x0010), 0x77u);
    flash_program(0x0020, 0x66);
    EXPECT_EQ(save->flash[0x10020], 0x66);
    EXPECT_EQ(save->flash[0x00020], 0xFF);
    flash_select_bank(2);  // masked to the two banks
    EXPECT_EQ(save->flash_bank, 0);
    flash_select_bank(3);
    // With two banks only the low bit counts, so 2 selects bank 0 and 3 selects bank 1. The single
    // bank of a 64 KiB chip masks every number to 0.
    EXPECT_EQ(save->flash_bank, 1);

    save->configure_flash(65536);
    flash_select_bank(1);
    EXPECT_EQ(save->flash_bank, 0);
    EXPECT_EQ(save->flash_state, GbaSave::kFlashIdle);
}

TEST_F(SaveTest, FlashSectorAndChipErase) {
    save->configure_flash(131072);
    const std::vector<u8> data = pattern(131072);
    ASSERT_TRUE(save->load_flash_bytes(data.data(), data.size()));
    flash_select_bank(1);
    const u64 before = save->write_count;
    // The sector is 4 KiB and lies in the selected bank: 0x1234 rounds down to 0x1000, and bank 1
    // adds 0x10000, giving 0x11000 up to 0x12000. The whole erase adds one to the count, not one
    // per byte.
    flash_erase(0x1234, 0x30);
    EXPECT_EQ(save->write_count, before + 1);
    EXPECT_TRUE(save->dirty);
    for (u64 i = 0; i < 131072; ++i) {
        const bool erased = i >= 0x11000 && i < 0x12000;
        ASSERT_EQ(save->flash[i], erased ? 0xFF : data[i]) << std::hex << i;
    }
    // An erase counts even when nothing changes.
    save->dirty = false;
    flash_erase(0x1000, 0x30);
    EXPECT_EQ(save->write_count, before + 2);
    EXPECT_TRUE(save->dirty);

    // Bank 1 is still selected, yet the chip erase clears both banks.
    flash_erase(0x5555, 0x10);
    EXPECT_EQ(save->write_count, before + 3);
    EXPECT_EQ(save->flash_bytes(), std::vector<u8>(131072, 0xFF));
}

TEST_F(SaveTest, FlashBrokenSequencesReturnToIdle) {
    save->configure_flash(131072);
    struct Step {
        u32 offset;
        u8 value;
    };
    // Each sequence goes wrong at its last write. Number 5 ends with 0x20, which is no erase
    // command; number 6 sends the chip erase away from 0x5555; number 7 programs a byte properly,
    // and its extra write must then be ignored because one command programs one byte.
    const std::vector<std::vector<Step>> broken = {
        {{0x5555, 0xAA}, {0x2AAB, 0x55}},                                    // wrong address
        {{0x5555, 0xAA}, {0x2AAA, 0x56}},                                    // wrong value
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5554, 0xA0}},                    // command at wrong address
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x77}},                    // unknown command
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAB}},    // erase unlock broken
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x1000, 0x20}},
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x1000, 0x10}},
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x0000, 0x00}, {0x0000, 0x01}},
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xB0}, {0x0000, 0xF0}},    // reset, not a bank number
    };
    save->flash_write(0x0000, 0xAA);  // stays idle
    EXPECT_EQ(save->flash_state, GbaSave::kFlashIdle);
    for (size_t n = 0; n < broken.size(); ++n) {
        save->configure_flash(131072);
        std::vector<u8> before = save->flash;
        before[0] = 0x00;  // the one byte case 7 programs before breaking off
        for (const Step& s : broken[n]) save->flash_write(s.offset, s.value);
        EXPECT_EQ(save->flash_state, GbaSave::kFlashIdle) << "sequence " << n;
        EXPECT_EQ(save->flash_bank, 0) << "sequence " << n;
        if (n == 7) EXPECT_EQ(save->flash, before);
        else EXPECT_EQ(save->flash, std::vector<u8>(131072, 0xFF)) << "sequence " << n;
        // The next proper sequence starts over.
        flash_program(0x0040, 0x12);
        // A state left over from the broken sequence would swallow the first unlock write, and
        // this program would not take place.
        EXPECT_EQ(save->flash_read(0x40), 0x12u) << "sequence " << n;
    }
}

TEST_F(SaveTest, FlashLoad) {
    save->configure_flash(131072);
    // Bank 1 and ID mode are set on purpose. Both must be gone after the load, or the read at
    // offset 3 would return something other than the loaded byte.
    flash_select_bank(1);
    flash_command(0x90);
    const std::vector<u8> half = pattern(65536, 9);
    ASSERT_TRUE(save->load_flash_bytes(half.data(), half.size()));
    EXPECT_EQ(save->flash_bank, 0);
    EXPECT_FALSE(save->flash_id_mode);
    EXPECT_EQ(save->flash_read(3), half[3]);
    EXPECT_EQ(save->flash[65536], 0xFF);
    const std::vector<u8> too_long(131073, 0);
    EXPECT_FALSE(save->load_flash_bytes(too_long.data(), too_long.size()));
    EXPECT_EQ(save->flash_read(3), half[3]);
}

TEST_F(SaveTest, ConfigureLeavesOtherKindsEnabled) {
    save->configure_flash(65536);
    save->configure_sram(32768);
    EXPECT_TRUE(save->flash_enabled);
    EXPECT_TRUE(save->sram_enabled);
    save->sram_write(0, 1);
    flash_program(0, 2);
    // Each kind has its own storage, so offset 0 holds a different value in each.
    EXPECT_EQ(save->sram_read(0), 1u);
    EXPECT_EQ(save->flash_read(0), 2u);
}

}  // namespace
