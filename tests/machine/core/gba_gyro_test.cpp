#include "machine/core/gba_gyro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/core/gba_gpio.h"
#include "tests/machine/core/device_test_env.h"

namespace {

using gba::GbaGyro;
using gba::GpioPort;
using kvtest::ScopedEnv;

std::vector<u8> image_with_code(const char* code, size_t size = 0x200) {
    std::vector<u8> rom(size, 0);
    if (size >= 0xB0) std::memcpy(rom.data() + 0xAC, code, 4);
    return rom;
}

GbaGyro configured(const char* code, size_t size = 0x200) {
    GbaGyro gyro;
    const std::vector<u8> rom = image_with_code(code, size);
    gyro.configure(rom.data(), rom.size());
    return gyro;
}

// Latches a sample with pin 0 and shifts out its 16 bits on pin 2.
u16 read_sample(GpioPort& port) {
    port.write(GpioPort::kData, 0x1);
    u16 value = static_cast<u16>((port.read(GpioPort::kData) >> 2) & 1);
    for (int i = 0; i < 15; ++i) {
        port.write(GpioPort::kData, 0x2);
        port.write(GpioPort::kData, 0x0);
        value = static_cast<u16>(value << 1 | ((port.read(GpioPort::kData) >> 2) & 1));
    }
    return value;
}

class GbaGyroTest : public ::testing::Test {
protected:
    ScopedEnv env{{{"KORVANE_GYRO_TEST", std::nullopt}}};
};

TEST_F(GbaGyroTest, ActiveOnlyForTheGyroCartridge) {
    struct Case {
        const char* code;
        size_t size;
        bool active;
    };
    for (const Case& c : {Case{"RZWE", 0x200, true}, Case{"RZWJ", 176, true}, Case{"RZWP", 0x200, true},
                          Case{"RZWX", 0x200, false}, Case{"BPEE", 0x200, false}, Case{"RZWE", 175, false}}) {
        ScopedEnv test{{{"KORVANE_GYRO_TEST", "100"}}};
        const GbaGyro gyro = configured(c.code, c.size);
        EXPECT_EQ(gyro.gpio_active(), c.active) << c.code << " " << c.size;
        // The test switch is read only for the gyro cartridge.
        EXPECT_EQ(gyro.sample_offset, c.active ? 100 : 0) << c.code << " " << c.size;
    }
    GbaGyro gyro;
    gyro.configure(nullptr, 0x200);
    EXPECT_FALSE(gyro.gpio_active());
}

TEST_F(GbaGyroTest, ConfigureClearsEarlierState) {
    GbaGyro gyro = configured("RZWE");
    gyro.set_sample_offset(50);
    gyro.gpio_write(0x1);
    const std::vector<u8> rom = image_with_code("RZWE");
    gyro.configure(rom.data(), rom.size());
    EXPECT_EQ(gyro.sample_offset, 0);
    EXPECT_FALSE(gyro.sample_valid);
    EXPECT_EQ(gyro.gpio_drive(2), -1);
}

TEST_F(GbaGyroTest, TestSwitchValues) {
    struct Case {
        const char* value;
        i32 offset;
        bool sweep;
    };
    for (const Case& c : {Case{"0x10", 16, false}, Case{"010", 8, false}, Case{"-20", -20, false},
                          Case{"12abc", 12, false}, Case{"abc", 0, false}, Case{"", 0, false},
                          Case{"99999", 2303, false}, Case{"-99999", -1792, false}, Case{"sweep", 0, true}}) {
        ScopedEnv test{{{"KORVANE_GYRO_TEST", c.value}}};
        const GbaGyro gyro = configured("RZWE");
        EXPECT_EQ(gyro.sample_offset, c.offset) << c.value;
        EXPECT_EQ(gyro.sweep, c.sweep) << c.value;
    }
}

TEST_F(GbaGyroTest, SampleOffsetIsClamped) {
    GbaGyro gyro;
    gyro.set_sample_offset(5000);
    EXPECT_EQ(gyro.sample_offset, 2303);
    gyro.set_sample_offset(-5000);
    EXPECT_EQ(gyro.sample_offset, -1792);
    gyro.set_sample_offset(-7);
    EXPECT_EQ(gyro.sample_offset, -7);
}

TEST_F(GbaGyroTest, SampleShiftsOutMostSignificantBitFirst) {
    GbaGyro gyro = configured("RZWE");
    GpioPort port;
    port.attach(&gyro);
    port.write(GpioPort::kControl, 1);
    port.write(GpioPort::kDirection, 0xB);
    EXPECT_EQ(gyro.gpio_drive(2), -1);

    // Centre value 0x0700: bits 15 to 10 are 0 0 0 0 0 1.
    port.write(GpioPort::kData, 0x1);
    std::vector<int> shown = {(port.read(GpioPort::kData) >> 2) & 1};
    for (int edge = 0; edge < 5; ++edge) {
        port.write(GpioPort::kData, 0x2);
        EXPECT_EQ((port.read(GpioPort::kData) >> 2) & 1, shown.back()) << "rising edge shifts nothing";
        port.write(GpioPort::kData, 0x0);
        shown.push_back((port.read(GpioPort::kData) >> 2) & 1);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 0, 0, 1}));

    gyro.set_sample_offset(0x123);
    EXPECT_EQ(read_sample(port), 0x700 + 0x123);
    gyro.set_sample_offset(2303);
    EXPECT_EQ(read_sample(port), 4095);
    gyro.set_sample_offset(-1792);
    EXPECT_EQ(read_sample(port), 0);

    // Pin 3 is the motor line, recorded only.
    port.write(GpioPort::kData, 0x8);
    EXPECT_EQ(gyro.motor, 1);
}

TEST_F(GbaGyroTest, SweepModeFollowsATriangleWave) {
    ScopedEnv test{{{"KORVANE_GYRO_TEST", "sweep"}}};
    GbaGyro gyro = configured("RZWE");
    GpioPort port;
    port.attach(&gyro);
    port.write(GpioPort::kControl, 1);
    port.write(GpioPort::kDirection, 0xB);
    std::vector<u16> samples;
    for (int i = 0; i < 241; ++i) samples.push_back(read_sample(port));
    EXPECT_EQ(samples[0], 512);
    EXPECT_EQ(samples[1], 533);
    EXPECT_EQ(samples[2], 555);
    EXPECT_EQ(samples[119], 3072);
    EXPECT_EQ(samples[120], 3072);
    EXPECT_EQ(samples[239], 512);
    EXPECT_EQ(samples[240], 512);
    EXPECT_EQ(gyro.sweep_counter, 241u);

    // capture_sample takes the next value without driving it.
    const bool valid = gyro.sample_valid;
    gyro.capture_sample();
    EXPECT_EQ(gyro.shift, 533);
    EXPECT_EQ(gyro.sample_valid, valid);
}

}  // namespace
