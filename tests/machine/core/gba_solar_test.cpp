/*
 * Drives a solar sensor through the GPIO port the way a game does: reset, then clock pulses until
 * the output pin goes high. The number of pulses is 255 minus the brightness, so more light means
 * fewer pulses. SolarOnPort wires sensor and port together and keeps what configure() prints.
 * Brightness comes from an override, a fixed level from the environment or a provider callback,
 * and the reset samples it.
 */
#include "machine/core/gba_solar.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/core/gba_gpio.h"
#include "tests/machine/core/device_test_env.h"

namespace {

using gba::GbaSolarSensor;
using gba::GpioPort;
using kvtest::ScopedEnv;

// Pins: 0 clock, 1 reset, 2 chip select (active low), 3 output.
struct SolarOnPort {
    GbaSolarSensor sensor;
    GpioPort port;

    // Output is captured around configure() alone, as that is where the status line is printed.
    // Direction 0x7 makes pins 0 to 2 outputs of the console and leaves pin 3 for the sensor to
    // drive.
    explicit SolarOnPort(bool enabled = true) {
        ::testing::internal::CaptureStdout();
        sensor.configure(enabled);
        printed = ::testing::internal::GetCapturedStdout();
        port.attach(&sensor);
        port.write(GpioPort::kControl, 1);
        port.write(GpioPort::kDirection, 0x7);
    }

    // Both writes keep pin 2 low, so the sensor stays selected. The second leaves the clock low,
    // ready for a rising edge.
    void reset() {
        port.write(GpioPort::kData, 0x2);
        port.write(GpioPort::kData, 0x0);
    }
    void pulse() {
        port.write(GpioPort::kData, 0x1);
        port.write(GpioPort::kData, 0x0);
    }
    int output() const { return (port.read(GpioPort::kData) >> 3) & 1; }
    // Rising edges after a reset until the output reads 1 (0 when it never does).
    int pulses_until_high(int limit = 4096) {
        reset();
        // The counter has 12 bits, so 4096 pulses take it through its whole range once.
        for (int n = 1; n <= limit; ++n) {
            pulse();
            if (output()) return n;
        }
        return 0;
    }

    std::string printed;
};

class GbaSolarTest : public ::testing::Test {
protected:
    // Clears both switches first, so the caller's environment cannot change a result. Tests that
    // need one set it in an inner ScopedEnv.
    ScopedEnv env{{{"RECOMP_SOLAR_OFF", std::nullopt}, {"RECOMP_SOLAR_FIXED", std::nullopt}}};
};

TEST_F(GbaSolarTest, FixedLevelSetsTheThreshold) {
    ScopedEnv fixed{{{"RECOMP_SOLAR_FIXED", "200"}}};
    SolarOnPort solar;
    EXPECT_EQ(solar.printed, "solar_sensor=ENABLED (RECOMP_SOLAR_FIXED pinned)\n");
    EXPECT_EQ(solar.pulses_until_high(), 55);
    EXPECT_EQ(solar.sensor.diagnostic_brightness(), 200);
    EXPECT_EQ(solar.sensor.sample_threshold(), 55);

    // Deselected (pin 2 high), the output pin is not driven.
    solar.port.write(GpioPort::kData, 0x4);
    EXPECT_EQ(solar.sensor.gpio_drive(3), -1);
    EXPECT_EQ(solar.sensor.gpio_drive(0), -1);
    EXPECT_EQ(solar.output(), 0);
}

TEST_F(GbaSolarTest, FixedSwitchParsing) {
    struct Case {
        const char* value;
        bool pinned;
        int level;
    };
    // The number's prefix chooses its base, so 010 is octal 8. Text after the digits is ignored,
    // while values outside 0 to 255 are refused, not clamped, and leave the sensor unpinned.
    for (const Case& c : {Case{"0x80", true, 128}, Case{"010", true, 8}, Case{"0", true, 0}, Case{"255", true, 255},
                          Case{"12abc", true, 12}, Case{"256", false, 0}, Case{"-1", false, 0},
                          Case{"abc", false, 0}, Case{"", false, 0}}) {
        ScopedEnv fixed{{{"RECOMP_SOLAR_FIXED", c.value}}};
        SolarOnPort solar;
        EXPECT_EQ(solar.sensor.pinned, c.pinned) << c.value;
        EXPECT_EQ(solar.sensor.fixed_level, c.level) << c.value;
        EXPECT_EQ(solar.printed, c.pinned ? "solar_sensor=ENABLED (RECOMP_SOLAR_FIXED pinned)\n"
                                          : "solar_sensor=ENABLED\n")
            << c.value;
    }
}

TEST_F(GbaSolarTest, OffSwitchAndDisabledSensorStaySilent) {
    // Being set is enough to switch the sensor off, even with the value 0.
    for (const char* value : {"0", ""}) {
        ScopedEnv off{{{"RECOMP_SOLAR_OFF", value}}};
        SolarOnPort solar;
        EXPECT_FALSE(solar.sensor.gpio_active()) << '"' << value << '"';
        EXPECT_EQ(solar.printed, "");
    }
    SolarOnPort disabled(false);
    EXPECT_FALSE(disabled.port.active());
    EXPECT_EQ(disabled.printed, "");
}

TEST_F(GbaSolarTest, DarknessWithoutAnySource) {
    SolarOnPort solar;
    EXPECT_EQ(solar.printed, "solar_sensor=ENABLED\n");
    // Without a source the sensor counts as dark, 255 - 0 pulses, while the diagnostics report -1
    // to mean that there is no reading.
    EXPECT_EQ(solar.pulses_until_high(), 255);
    EXPECT_EQ(solar.sensor.diagnostic_brightness(), -1);
    EXPECT_EQ(solar.sensor.sample_threshold(), -1);
}

TEST_F(GbaSolarTest, SourcePrecedenceOverrideThenFixedThenProvider) {
    ScopedEnv fixed{{{"RECOMP_SOLAR_FIXED", "200"}}};
    SolarOnPort solar;
    solar.sensor.brightness_provider = [] { return 0x1F0; };  // low byte 0xF0 = 240
    // 0 is a real override, full darkness; only a negative value hands over to the next source.
    solar.sensor.override_level = 0;
    EXPECT_EQ(solar.sensor.diagnostic_brightness(), 0);
    EXPECT_EQ(solar.pulses_until_high(), 255);

    solar.sensor.override_level = -1;
    EXPECT_EQ(solar.sensor.diagnostic_brightness(), 200);
    EXPECT_EQ(solar.pulses_until_high(), 55);

    solar.sensor.pinned = false;
    EXPECT_EQ(solar.sensor.diagnostic_brightness(), 240);
    EXPECT_EQ(solar.pulses_until_high(), 15);
}

TEST_F(GbaSolarTest, LevelIsSampledAtTheReset) {
    SolarOnPort solar;
    int brightness = 250;
    // The lambda holds a reference, so a later change of the variable is what a new sample would
    // see. At 250 the threshold is 255 - 250 = 5, and it stays 5 after the drop to 0.
    solar.sensor.brightness_provider = [&brightness] { return brightness; };
    solar.reset();
    brightness = 0;
    for (int n = 0; n < 4; ++n) solar.pulse();
    EXPECT_EQ(solar.output(), 0);
    solar.pulse();
    EXPECT_EQ(solar.output(), 1);

    // Configure keeps the provider and the override.
    solar.sensor.override_level = 7;
    ::testing::internal::CaptureStdout();
    solar.sensor.configure(true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "solar_sensor=ENABLED\n");
    EXPECT_TRUE(static_cast<bool>(solar.sensor.brightness_provider));
    EXPECT_EQ(solar.sensor.override_level, 7);
}

TEST_F(GbaSolarTest, OnlyRisingEdgesCountAndTheCounterWraps) {
    SolarOnPort solar;
    solar.reset();
    solar.port.write(GpioPort::kData, 0x1);
    solar.port.write(GpioPort::kData, 0x1);  // held high: one edge
    EXPECT_EQ(solar.sensor.counter, 1);
    solar.sensor.counter = 0xFFF;
    // The clock was left high, so it must fall first. The next rising edge then takes 0xFFF round
    // to 0.
    solar.port.write(GpioPort::kData, 0x0);
    solar.pulse();
    EXPECT_EQ(solar.sensor.counter, 0);
}

}  // namespace
