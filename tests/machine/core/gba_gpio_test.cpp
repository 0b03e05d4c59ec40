#include "machine/core/gba_gpio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gba::GpioDevice;
using gba::GpioPort;

// A device with fixed levels per pin (negative: not driven) that records the
// data writes it receives.
class FakeDevice : public GpioDevice {
public:
    explicit FakeDevice(bool active = true, std::vector<int> levels = {-1, -1, -1, -1})
        : active_(active), levels_(std::move(levels)) {}
    bool gpio_active() const override { return active_; }
    void gpio_write(u8 pins) override { writes.push_back(pins); }
    int gpio_drive(u8 pin) const override {
        ++drive_queries;
        return levels_[pin];
    }

    bool active_;
    std::vector<int> levels_;
    std::vector<u8> writes;
    mutable int drive_queries = 0;
};

TEST(GpioPort, ReadsAreZeroUntilEnabledThenShowEachRegister) {
    FakeDevice device;
    GpioPort port;
    port.attach(&device);
    port.write(GpioPort::kDirection, 0xFF);
    port.write(GpioPort::kData, 0xFA);
    for (u32 offset = 0xC4; offset <= 0xC9; ++offset) EXPECT_EQ(port.read(offset), 0) << offset;

    port.write(GpioPort::kControl, 0x03);
    EXPECT_EQ(port.read_enable, 1);
    EXPECT_EQ(port.direction, 0xF);
    EXPECT_EQ(port.read(0xC4), 0xA);
    EXPECT_EQ(port.read(0xC6), 0xF);
    EXPECT_EQ(port.read(0xC8), 1);
    for (u32 offset : {0xC5u, 0xC7u, 0xC9u, 0xCAu}) EXPECT_EQ(port.read(offset), 0) << offset;

    port.write(GpioPort::kControl, 0x02);
    EXPECT_EQ(port.read(0xC6), 0);
}

TEST(GpioPort, DataMixesGbaOutputsWithDrivenInputs) {
    FakeDevice device(true, {-1, 0, -1, 1});
    GpioPort port;
    port.attach(&device);
    port.write(GpioPort::kDirection, 0x5);
    port.write(GpioPort::kData, 0xF);
    EXPECT_EQ(port.read_data(), 0xD);
    EXPECT_EQ(port.data_in, 0x8);
}

TEST(GpioPort, DataWritesReachActiveDevicesInAttachOrder) {
    FakeDevice inactive(false, {1, 1, 1, 1});
    FakeDevice first(true, {-1, 1, -1, -1});
    FakeDevice second(true, {0, 0, 1, -1});
    GpioPort port;
    port.attach(&inactive);
    port.attach(&first);
    port.attach(&second);
    port.write(GpioPort::kData, 0x3C);

    EXPECT_TRUE(inactive.writes.empty());
    EXPECT_EQ(inactive.drive_queries, 0);
    EXPECT_EQ(first.writes, std::vector<u8>{0xC});
    EXPECT_EQ(second.writes, std::vector<u8>{0xC});
    // Pin 1 comes from the first device that drives it, pins 0 and 2 from the
    // second, pin 3 from nobody.
    EXPECT_EQ(port.data_in, 0x6);
}

TEST(GpioPort, DirectionChangeRelatchesWithoutWritingToDevices) {
    FakeDevice device(true, {1, 1, 1, 1});
    GpioPort port;
    port.attach(&device);
    port.write(GpioPort::kDirection, 0x0);
    EXPECT_EQ(port.data_in, 0xF);
    port.write(GpioPort::kDirection, 0x16);
    EXPECT_EQ(port.direction, 0x6);
    EXPECT_EQ(port.data_in, 0x9);
    EXPECT_TRUE(device.writes.empty());
}

TEST(GpioPort, AttachIgnoresNullRepeatsAndAFifthDevice) {
    FakeDevice devices[5];
    GpioPort port;
    port.attach(nullptr);
    port.attach(&devices[0]);
    port.attach(&devices[0]);
    EXPECT_EQ(port.count, 1);
    for (FakeDevice& d : devices) port.attach(&d);
    EXPECT_EQ(port.count, 4);
    EXPECT_EQ(port.devices[3], &devices[3]);
    port.write(GpioPort::kData, 1);
    EXPECT_TRUE(devices[4].writes.empty());
}

TEST(GpioPort, ActiveOnlyWhenSomeDeviceIsPresent) {
    FakeDevice a(false), b(false);
    GpioPort port;
    EXPECT_FALSE(port.active());
    port.attach(&a);
    port.attach(&b);
    EXPECT_FALSE(port.active());
    b.active_ = true;
    EXPECT_TRUE(port.active());
}

}  // namespace
