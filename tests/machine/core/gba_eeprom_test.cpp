#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/core/gba_save.h"

namespace {

using gba::GbaSave;

class EepromTest : public ::testing::Test {
protected:
    std::unique_ptr<GbaSave> save = std::make_unique<GbaSave>();

    void send(const std::vector<int>& bits) {
        for (int b : bits) save->eeprom_write_bit(static_cast<u16>(b));
    }
    static void push_number(std::vector<int>& bits, u32 value, u32 width) {
        for (u32 i = width; i-- > 0;) bits.push_back((value >> i) & 1);
    }
    std::vector<int> read_request(u32 block, u32 address_bits) {
        std::vector<int> bits = {1, 1};
        push_number(bits, block, address_bits);
        bits.push_back(0);
        return bits;
    }
    std::vector<int> write_request(u32 block, u32 address_bits, const std::vector<u8>& data) {
        std::vector<int> bits = {1, 0};
        push_number(bits, block, address_bits);
        for (u8 byte : data) push_number(bits, byte, 8);
        bits.push_back(0);
        return bits;
    }
    // Reads the 68-bit answer: 4 zero bits, then 8 bytes.
    std::vector<u8> read_answer() {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(save->eeprom_read_bit(), 0u) << "prefix bit " << i;
        std::vector<u8> bytes(8, 0);
        for (int i = 0; i < 64; ++i) bytes[i / 8] = static_cast<u8>((bytes[i / 8] << 1) | save->eeprom_read_bit());
        return bytes;
    }
    std::vector<u8> read_block(u32 block, u32 address_bits) {
        send(read_request(block, address_bits));
        return read_answer();
    }
};

const std::vector<u8> kData = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TEST_F(EepromTest, Configure) {
    struct Case {
        u64 asked, size;
        u32 bits, mask;
    };
    const Case cases[] = {{0, 8192, 14, 1023}, {8192, 8192, 14, 1023}, {9000, 8192, 14, 1023}, {512, 512, 6, 63}};
    for (const Case& c : cases) {
        save->eeprom[0] = 0;
        save->configure_eeprom(c.asked);
        EXPECT_TRUE(save->eeprom_enabled);
        EXPECT_FALSE(save->dirty);
        EXPECT_EQ(save->eeprom_size, c.size);
        EXPECT_EQ(save->eeprom_address_bits, c.bits);
        EXPECT_EQ(save->eeprom_block_mask, c.mask);
        EXPECT_EQ(save->eeprom[0], 0xFF);
        EXPECT_EQ(save->eeprom_bytes().size(), c.size);
    }
}

TEST_F(EepromTest, SixBitReadOfBlockTwo) {
    save->configure_eeprom(512);
    for (int i = 0; i < 8; ++i) save->eeprom[16 + i] = kData[i];
    send({1, 1, 0, 0, 0, 0, 1, 0, 0});
    EXPECT_TRUE(save->eeprom_reading);
    EXPECT_EQ(save->eeprom_read_base, 16u);
    EXPECT_TRUE(save->eeprom_bits.empty());
    EXPECT_EQ(read_answer(), kData);
    EXPECT_FALSE(save->eeprom_reading);
    EXPECT_EQ(save->eeprom_read_bit(), 1u);  // the 69th read: ready
}

TEST_F(EepromTest, SixBitWriteOfLastBlock) {
    save->configure_eeprom(512);
    save->eeprom[505] = 0x23;  // already holds the second byte
    const std::vector<int> request = write_request(63, 6, kData);
    ASSERT_EQ(request.size(), 73u);
    send(request);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(save->eeprom[504 + i], kData[i]);
    EXPECT_EQ(save->write_count, 7u);  // one byte was unchanged
    EXPECT_TRUE(save->dirty);
    EXPECT_EQ(save->eeprom_read_bit(), 1u);  // write completes at once
    EXPECT_TRUE(save->eeprom_bits.empty());
    EXPECT_EQ(read_block(63, 6), kData);

    send(request);  // the same data again changes nothing
    EXPECT_EQ(save->write_count, 7u);
}

TEST_F(EepromTest, FourteenBitAddressIsMasked) {
    save->configure_eeprom(8192);
    const std::vector<int> request = write_request(0x3FFF, 14, kData);
    ASSERT_EQ(request.size(), 81u);
    send(request);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(save->eeprom[8184 + i], kData[i]);
    EXPECT_EQ(read_block(1023, 14), kData);
    EXPECT_EQ(read_block(0x3FFF, 14), kData);
}

TEST_F(EepromTest, LeadingZeroDropsRequestAndCancelsRead) {
    save->configure_eeprom(512);
    for (int i = 0; i < 8; ++i) save->eeprom[i] = 0;
    for (int second : {0, 1}) {
        send(read_request(0, 6));
        EXPECT_EQ(save->eeprom_read_bit(), 0u);
        send({0, second});
        EXPECT_TRUE(save->eeprom_bits.empty());
        EXPECT_FALSE(save->eeprom_reading);
        EXPECT_EQ(save->eeprom_read_bit(), 1u);
    }
    // The next request is taken normally.
    save->eeprom[8] = 0x80;
    send(read_request(1, 6));
    EXPECT_EQ(read_answer()[0], 0x80);
}

TEST_F(EepromTest, ReadInProgressContinuesWhileNextRequestIsCollected) {
    save->configure_eeprom(512);
    for (int i = 0; i < 8; ++i) save->eeprom[i] = 0xFF;
    send(read_request(0, 6));
    send({1, 1, 0});
    EXPECT_TRUE(save->eeprom_reading);
    EXPECT_EQ(save->eeprom_bits.size(), 3u);
}

TEST_F(EepromTest, OverlongBufferIsDropped) {
    // Only a restored state can hold more bits than a write request.
    save->configure_eeprom(512);
    save->eeprom_bits.assign(73, 1);
    save->eeprom_bits[1] = 0;
    save->eeprom_write_bit(1);
    EXPECT_TRUE(save->eeprom_bits.empty());
    EXPECT_EQ(save->write_count, 0u);
}

TEST_F(EepromTest, SizeLearningKeepsEveryByte) {
    save->configure_eeprom(8192);
    for (u32 i = 0; i < 8192; ++i) save->eeprom[i] = static_cast<u8>(i * 7);
    const std::vector<u8> contents(save->eeprom, save->eeprom + 8192);
    save->dirty = true;
    const u64 count = save->write_count;

    EXPECT_FALSE(save->eeprom_observe_request_length(81));  // already 14-bit
    EXPECT_FALSE(save->eeprom_observe_request_length(17));
    EXPECT_FALSE(save->eeprom_observe_request_length(68));  // a read-out, not a request
    EXPECT_FALSE(save->eeprom_observe_request_length(1));

    send({1, 1, 0, 1});  // a half-sent request is dropped by a switch
    EXPECT_TRUE(save->eeprom_observe_request_length(9));
    EXPECT_EQ(save->eeprom_size, 512u);
    EXPECT_EQ(save->eeprom_address_bits, 6u);
    EXPECT_EQ(save->eeprom_block_mask, 63u);
    EXPECT_TRUE(save->eeprom_bits.empty());
    EXPECT_EQ(std::vector<u8>(save->eeprom, save->eeprom + 8192), contents);
    EXPECT_EQ(save->eeprom_bytes(), std::vector<u8>(contents.begin(), contents.begin() + 512));
    EXPECT_TRUE(save->dirty);
    EXPECT_EQ(save->write_count, count);

    EXPECT_FALSE(save->eeprom_observe_request_length(73));
    EXPECT_FALSE(save->eeprom_observe_request_length(9));

    EXPECT_TRUE(save->eeprom_observe_request_length(81));
    EXPECT_EQ(save->eeprom_size, 8192u);
    EXPECT_EQ(save->eeprom_address_bits, 14u);
    EXPECT_EQ(save->eeprom_block_mask, 1023u);
    EXPECT_EQ(save->eeprom_bytes(), contents);  // a misdetection lost nothing

    EXPECT_TRUE(save->eeprom_observe_request_length(73));
    EXPECT_EQ(save->eeprom_size, 512u);
}

TEST_F(EepromTest, SwitchedPartUsesNewWidth) {
    save->configure_eeprom(8192);
    ASSERT_TRUE(save->eeprom_observe_request_length(73));
    const std::vector<int> request = write_request(5, 6, kData);
    send(request);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(save->eeprom[40 + i], kData[i]);
    EXPECT_EQ(read_block(5, 6), kData);
}

TEST_F(EepromTest, Load) {
    save->configure_eeprom(512);
    const std::vector<u8> big(8192, 0x11);
    EXPECT_FALSE(save->load_eeprom_bytes(big.data(), big.size()));
    EXPECT_EQ(save->eeprom[0], 0xFF);

    send({1, 1, 0});
    save->dirty = true;
    const std::vector<u8> file(100, 0x22);
    ASSERT_TRUE(save->load_eeprom_bytes(file.data(), file.size()));
    EXPECT_FALSE(save->dirty);
    EXPECT_TRUE(save->eeprom_bits.empty());
    EXPECT_EQ(save->eeprom[99], 0x22);
    EXPECT_EQ(save->eeprom[100], 0xFF);
    EXPECT_EQ(save->eeprom_bytes().size(), 512u);
    EXPECT_FALSE(save->load_eeprom_bytes(nullptr, 4));

    save->configure_eeprom(8192);
    ASSERT_TRUE(save->load_eeprom_bytes(big.data(), big.size()));
    EXPECT_EQ(save->eeprom_bytes(), big);
}

TEST_F(EepromTest, DisabledPartIgnoresEverything) {
    EXPECT_FALSE(save->eeprom_observe_request_length(9));
    send(read_request(0, 6));
    EXPECT_TRUE(save->eeprom_bits.empty());
    EXPECT_EQ(save->eeprom_read_bit(), 1u);
}

TEST_F(EepromTest, WriteCountNeverGoesBack) {
    save->configure_eeprom(512);
    send(write_request(0, 6, kData));
    const u64 count = save->write_count;
    ASSERT_EQ(count, 8u);
    save->configure_eeprom(512);
    const std::vector<u8> file(8, 0);
    save->load_eeprom_bytes(file.data(), file.size());
    save->eeprom_observe_request_length(81);
    save->configure_sram(32768);
    save->configure_flash(131072);
    EXPECT_EQ(save->write_count, count);
}

}  // namespace
