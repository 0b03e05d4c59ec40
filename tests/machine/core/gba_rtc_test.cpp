/*
 * Tests the cartridge clock by driving it bit by bit through the GPIO port, as a game would, and
 * by reading its fields directly. RtcOnPort joins a clock to a port and turns commands and data
 * bytes into pin writes, while the fixture clears the environment switches and installs a fake
 * host clock. The clock reads its switches when it is constructed, so a test has to set them
 * before it creates a GbaRtc or RtcOnPort. The time can come from the host, a fixed epoch, a
 * pinned replay value or counted guest cycles, and a write by the game shows up as an offset on
 * top of it. The last part covers snapshots and the trace output.
 */
#include "machine/core/gba_rtc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_gpio.h"
#include "machine/core/gba_rom_header.h"
#include "machine/core/snapshot.h"
#include "src/platform/clock.h"
#include "tests/machine/core/device_test_env.h"

namespace {

using gba::GbaRtc;
using gba::GpioPort;
using kvtest::FakeClock;
using kvtest::ScopedEnv;
using Bytes = std::vector<u8>;

// Saturday 2024-06-15 12:00:00 UTC.
constexpr i64 kWallSeconds = 1718452800;

// Command bytes as the clock library sends them (fixed code 0110 first).
constexpr u8 kResetWrite = 0x60;
// After the fixed code come three register bits and a final bit that is 1 for a read. 0x65 is 0110
// 010 1, so it reads register 2, and 0x64 writes it.
constexpr u8 kControlWrite = 0x62;
constexpr u8 kControlRead = 0x63;
constexpr u8 kDateTimeWrite = 0x64;
constexpr u8 kDateTimeRead = 0x65;
constexpr u8 kTimeWrite = 0x66;
constexpr u8 kTimeRead = 0x67;

Bytes image_with_marker(size_t size = 0x400, size_t at = 0x200) {
    // Filled with 0xFF so that the marker is the only text in the image. The caller must keep at +
    // 8 within size.
    Bytes rom(size, 0xFF);
    std::memcpy(rom.data() + at, "SIIRTC_V", 8);
    return rom;
}

// Takes the bits from the lowest up and pushes each in from the right, so 0x65 (01100101) becomes
// 0xA6 (10100110).
u8 reversed(u8 b) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<u8>(r << 1 | ((b >> i) & 1));
    return r;
}

// A clock on a GPIO port, driven the way the game's clock library drives it:
// SCK low then high for each bit, SIO set up before the rising edge.
struct RtcOnPort {
    // Declared before the port, which is given a raw pointer to it, so it is destroyed after the
    // port.
    std::unique_ptr<GbaRtc> rtc = std::make_unique<GbaRtc>();
    GpioPort port;

    RtcOnPort() {
        port.attach(rtc.get());
        // Bit 0 of the control register makes the GPIO registers readable; receive_bit depends on
        // it.
        port.write(GpioPort::kControl, 1);
    }

    // Kept out of the constructor so that a test can also restore a snapshot into a clock that was
    // never configured.
    void configure(const Bytes& rom = image_with_marker()) {
        rtc->configure(gba::has_clock_marker(rom.data(), rom.size()));
    }

    // Bit 0 is SCK, bit 1 is SIO and bit 2 is CS, so 0x5 means CS and SCK high with SIO low.
    void pins(u8 value) { port.write(GpioPort::kData, value); }

    // CS rises, then eight command bits, first bit first.
    void begin(u8 command, bool send_msb_first = true) {
        // All three pins must be outputs for the command, including SIO, which a previous read
        // left as an input. SCK is already high when CS rises, so selecting the chip does not
        // clock a bit by itself.
        port.write(GpioPort::kDirection, 0x7);
        pins(0x1);
        pins(0x5);
        for (int i = 0; i < 8; ++i) send_bit((command >> (send_msb_first ? 7 - i : i)) & 1);
    }
    void end() { pins(0x1); }

    // A 1 bit is written as 0x6 and then 0x7, a 0 bit as 0x4 and then 0x5.
    void send_bit(u8 bit) {
        pins(static_cast<u8>(0x4 | bit << 1));
        pins(static_cast<u8>(0x5 | bit << 1));
    }
    // One full clock pulse, after which the bit is taken from SIO while SCK is high.
    u8 receive_bit() {
        pins(0x4);
        pins(0x5);
        return (port.read(GpioPort::kData) >> 1) & 1;
    }

    Bytes read(u8 command, size_t n, bool data_lsb_first = true) {
        begin(command);
        // Hands SIO over to the clock while SCK and CS stay outputs. This has to wait until the
        // whole command has been sent.
        port.write(GpioPort::kDirection, 0x5);
        Bytes out;
        for (size_t k = 0; k < n; ++k) {
            u8 byte = 0;
            // The first bit received goes to bit 0, or to bit 7 when the data is expected most
            // significant bit first.
            for (int i = 0; i < 8; ++i) byte |= static_cast<u8>(receive_bit() << (data_lsb_first ? i : 7 - i));
            out.push_back(byte);
        }
        end();
        return out;
    }
    // Data goes out least significant bit first, the order that belongs to commands sent with
    // their fixed code first. An empty list sends the command alone, as the reset command needs.
    void write(u8 command, const Bytes& bytes) {
        begin(command);
        for (u8 byte : bytes) {
            for (int i = 0; i < 8; ++i) send_bit((byte >> i) & 1);
        }
        end();
    }
    Bytes datetime() { return read(kDateTimeRead, 7); }
    void set_24_hour() { write(kControlWrite, {GbaRtc::kControl24Hour}); }
};

// Keeps the clock's switches out of the test's way unless a test sets them.
class GbaRtcTest : public ::testing::Test {
protected:
    // An empty optional removes the variable for the length of the test, which differs from
    // setting it to an empty string: some switches react to being set at all.
    ScopedEnv env{{{"RECOMP_RTC_EPOCH", std::nullopt},
                   {"RECOMP_RTC_OFF", std::nullopt},
                   {"RECOMP_TRACE_RTC", std::nullopt}}};
    FakeClock clock{kWallSeconds};
};

// The clock's date bytes (year, month, day, weekday) for a host moment.
Bytes local_date_bytes(i64 unix_seconds) {
    // The expected date depends on the time zone of the machine running the test, so it is derived
    // from the host's local time and not written out.
    const korvane::platform::LocalDateTime t = korvane::platform::local_time(unix_seconds);
    // Puts the tens in the high nibble, so 24 becomes 0x24.
    auto bcd = [](int v) { return static_cast<u8>((v / 10) << 4 | (v % 10)); };
    return {bcd(t.year % 100), bcd(t.month), bcd(t.day), static_cast<u8>(t.weekday)};
}

TEST_F(GbaRtcTest, PresentOnlyWithTheLibraryMarker) {
    struct Case {
        Bytes rom;
        bool present;
    };
    // The marker is tried at the start and in the last eight bytes, and as the whole image. The
    // seven-byte image lacks only the final V.
    const Case cases[] = {
        {image_with_marker(), true},
        {image_with_marker(0x400, 0), true},
        {image_with_marker(0x400, 0x3F8), true},
        {image_with_marker(8, 0), true},
        {Bytes(0x400, 0), false},
        {Bytes{'S', 'I', 'I', 'R', 'T', 'C', '_'}, false},
    };
    for (const Case& c : cases) {
        GbaRtc rtc;
        rtc.configure(gba::has_clock_marker(c.rom.data(), c.rom.size()));
        EXPECT_EQ(rtc.gpio_active(), c.present) << c.rom.size();
    }
    EXPECT_FALSE(gba::has_clock_marker(nullptr, 100));
}

TEST_F(GbaRtcTest, OffSwitchHidesTheClockForAnyValue) {
    // Being set is what counts: "0" and the empty string hide the clock just as "1" does, even
    // though the image holds the marker.
    for (const char* value : {"0", "", "1"}) {
        ScopedEnv off{{{"RECOMP_RTC_OFF", value}}};
        RtcOnPort bus;
        bus.configure();
        EXPECT_FALSE(bus.rtc->gpio_active()) << '"' << value << '"';
        EXPECT_FALSE(bus.port.active());
    }
}

TEST_F(GbaRtcTest, EpochSwitchParsing) {
    struct Case {
        const char* value;
        bool fixed;
        i64 seconds;
    };
    // The leading number is used and what follows it is dropped, so "12abc" gives 12. Text with no
    // number at all, a lone minus sign included, leaves the epoch switch off.
    for (const Case& c : {Case{"86400", true, 86400}, Case{"-5", true, -5}, Case{"12abc", true, 12},
                          Case{" 7", true, 7}, Case{"abc", false, 0}, Case{"", false, 0}, Case{"-", false, 0}}) {
        ScopedEnv epoch{{{"RECOMP_RTC_EPOCH", c.value}}};
        GbaRtc rtc;
        EXPECT_EQ(rtc.fixed_epoch, c.fixed) << c.value;
        EXPECT_EQ(rtc.epoch_seconds, c.seconds) << c.value;
    }
}

TEST_F(GbaRtcTest, FixedEpochStandsStill) {
    ScopedEnv epoch{{{"RECOMP_RTC_EPOCH", "86400"}}};
    RtcOnPort bus;
    bus.configure();
    // 86400 seconds is 1970-01-02 00:00, a Friday. The hour reads 0x12 because the clock starts in
    // 12-hour mode, where midnight is shown as 12.
    const Bytes friday_midnight = {0x70, 0x01, 0x02, 0x05, 0x12, 0x00, 0x00};
    EXPECT_EQ(bus.datetime(), friday_midnight);
    clock.advance_seconds(3600);
    EXPECT_EQ(bus.datetime(), friday_midnight);
}

TEST_F(GbaRtcTest, HostClockRunsOnTheMonotonicClock) {
    RtcOnPort bus;
    bus.configure();
    // The value counts the seconds of local civil time and not of UTC, which is why its calendar
    // fields are compared with the host's local ones.
    const i64 seeded = bus.rtc->current_seconds();
    const korvane::platform::LocalDateTime local = korvane::platform::local_time(kWallSeconds);
    const GbaRtc::Civil civil = bus.rtc->civil_from_seconds(seeded);
    EXPECT_EQ(civil.year, local.year);
    EXPECT_EQ(civil.day, local.day);
    EXPECT_EQ(civil.hour, local.hour);
    EXPECT_EQ(civil.weekday, local.weekday);

    clock.advance_seconds(90);
    EXPECT_EQ(bus.rtc->current_seconds(), seeded + 90);
    // A second configure keeps the time base.
    bus.configure();
    EXPECT_EQ(bus.rtc->current_seconds(), seeded + 90);
}

TEST_F(GbaRtcTest, CommandBitOrderSetsDataBitOrder) {
    ScopedEnv epoch{{{"RECOMP_RTC_EPOCH", "86400"}}};
    RtcOnPort bus;
    bus.configure();
    const Bytes expected = {0x70, 0x01, 0x02, 0x05, 0x12, 0x00, 0x00};

    // 0x65 sent first bit first: data comes least significant bit first.
    EXPECT_EQ(bus.read(kDateTimeRead, 7, true), expected);
    // The flag tells the order of the command bits; the data bits come in the opposite order.
    EXPECT_TRUE(bus.rtc->command_msb_first);

    // Its bit reversal 0xA6 selects the same register; data then comes most
    // significant bit first.
    EXPECT_EQ(reversed(kDateTimeRead), 0xA6);
    EXPECT_EQ(bus.read(0xA6, 7, false), expected);
    EXPECT_FALSE(bus.rtc->command_msb_first);
    EXPECT_EQ(bus.rtc->reg, 2);
}

TEST_F(GbaRtcTest, TimeWriteAt235959RollsOverToTheNextDay) {
    RtcOnPort bus;
    bus.configure();
    // The mode has to be set before the write, because it decides how the hour byte 0x23 is
    // understood.
    bus.set_24_hour();
    bus.write(kTimeWrite, {0x23, 0x59, 0x59});

    Bytes today = local_date_bytes(kWallSeconds);
    today.insert(today.end(), {0x23, 0x59, 0x59});
    EXPECT_EQ(bus.datetime(), today);
    EXPECT_EQ(bus.read(kTimeRead, 3), (Bytes{0x23, 0x59, 0x59}));

    clock.advance_seconds(1);
    // One second past 23:59:59 must carry into the date as well, so the expected date is taken a
    // day later while the fake clock moved by just a second.
    Bytes tomorrow = local_date_bytes(kWallSeconds + 86400);
    tomorrow.insert(tomorrow.end(), {0x00, 0x00, 0x00});
    EXPECT_EQ(bus.datetime(), tomorrow);
    // The host clock itself was not touched.
    EXPECT_EQ(FakeClock::wall_seconds(), kWallSeconds + 1);
}

TEST_F(GbaRtcTest, HourBytesIn12And24HourModes) {
    struct Case {
        int hour, minute;
        u8 twelve, twenty_four;
    };
    // In 12-hour mode bit 7 marks the afternoon and the hours run from 12 to 11: 23:00 is 11 PM,
    // so 0x11 | 0x80 = 0x91. In 24-hour mode the byte is plain BCD without the flag.
    const Case cases[] = {
        {0, 30, 0x12, 0x00}, {12, 30, 0x92, 0x12}, {23, 0, 0x91, 0x23},
        {13, 0, 0x81, 0x13}, {11, 59, 0x11, 0x11}, {9, 5, 0x09, 0x09},
    };
    for (const Case& c : cases) {
        RtcOnPort bus;
        bus.configure();
        bus.rtc->replay_pinned = true;
        // Pinning sets the clock's time directly, with no local time zone in between. Twenty whole
        // days are added to the time of day, so 13:00 is 20 * 86400 + 46800.
        bus.rtc->replay_seconds = 20 * 86400 + c.hour * 3600 + c.minute * 60;
        EXPECT_EQ(bus.read(kTimeRead, 3)[0], c.twelve) << c.hour;
        bus.set_24_hour();
        EXPECT_EQ(bus.read(kTimeRead, 3)[0], c.twenty_four) << c.hour;
    }
}

TEST_F(GbaRtcTest, DateTimeWritesClampMalformedBcd) {
    struct Case {
        Bytes written;  // year month day weekday hour minute second
        Bytes read;
        bool twenty_four_hour;
    };
    // Fields are limited one by one, and then the date is normalized. Day 0x32 becomes 31, and 31
    // February 2024 runs on to 2 March. The written weekday is ignored and worked out from the
    // date, so 2024-06-15 reads back 6. In the 12-hour rows 0x92 is noon and 0x12 is midnight.
    const Case cases[] = {
        {{0x24, 0x06, 0x15, 0x00, 0x13, 0x45, 0x30}, {0x24, 0x06, 0x15, 0x06, 0x13, 0x45, 0x30}, true},
        {{0x24, 0x00, 0x15, 0x00, 0x10, 0x75, 0x99}, {0x24, 0x01, 0x15, 0x01, 0x10, 0x59, 0x59}, true},
        {{0x24, 0x13, 0x00, 0x00, 0x25, 0x00, 0x00}, {0x24, 0x12, 0x01, 0x00, 0x23, 0x00, 0x00}, true},
        {{0x24, 0x02, 0x32, 0x00, 0x00, 0x00, 0x00}, {0x24, 0x03, 0x02, 0x06, 0x00, 0x00, 0x00}, true},
        {{0x24, 0x06, 0x15, 0x00, 0x92, 0x00, 0x00}, {0x24, 0x06, 0x15, 0x06, 0x92, 0x00, 0x00}, false},
        {{0x24, 0x06, 0x15, 0x00, 0x12, 0x00, 0x00}, {0x24, 0x06, 0x15, 0x06, 0x12, 0x00, 0x00}, false},
        {{0x99, 0x12, 0x31, 0x00, 0x23, 0x59, 0x59}, {0x99, 0x12, 0x31, 0x04, 0x23, 0x59, 0x59}, true},
    };
    for (const Case& c : cases) {
        RtcOnPort bus;
        bus.configure();
        bus.rtc->replay_pinned = true;
        bus.rtc->replay_seconds = kWallSeconds;
        // Must precede the write, since the same hour byte means different hours in the two modes.
        if (c.twenty_four_hour) bus.set_24_hour();
        bus.write(kDateTimeWrite, c.written);
        EXPECT_EQ(bus.datetime(), c.read) << ::testing::PrintToString(c.written);
    }
}

TEST_F(GbaRtcTest, ResetCommandClearsControlAndTheGamesOffset) {
    RtcOnPort bus;
    bus.configure();
    const i64 host = bus.rtc->current_seconds();
    bus.set_24_hour();
    EXPECT_EQ(bus.read(kControlRead, 1), Bytes{0x40});
    bus.write(kTimeWrite, {0x01, 0x02, 0x03});
    // A write by the game does not move the time base; the difference is kept in offset, and the
    // reset drops it again.
    EXPECT_NE(bus.rtc->offset, 0);

    bus.write(kResetWrite, {});
    EXPECT_EQ(bus.read(kControlRead, 1), Bytes{0x00});
    EXPECT_EQ(bus.rtc->offset, 0);
    // Equality holds to the second because the fake clock stands still unless a test moves it.
    EXPECT_EQ(bus.rtc->current_seconds(), host);
}

TEST_F(GbaRtcTest, ChipSelectFallAbortsAndRisingStartsAFreshCommand) {
    ScopedEnv epoch{{{"RECOMP_RTC_EPOCH", "86400"}}};
    RtcOnPort bus;
    bus.configure();
    // Half a command, then CS low: the next command starts from scratch.
    bus.port.write(GpioPort::kDirection, 0x7);
    bus.pins(0x1);
    bus.pins(0x5);
    // Five bits are too few to complete a command, and the read that follows would go wrong if any
    // of them were kept.
    for (int i = 0; i < 5; ++i) bus.send_bit(1);
    bus.end();
    EXPECT_EQ(bus.rtc->state, GbaRtc::kIdle);
    EXPECT_EQ(bus.datetime()[0], 0x70);

    // Reads past the register's length keep driving the last bit.
    const Bytes control = bus.read(kControlRead, 2);
    // The last bit sent is bit 7 of the register, so the second byte repeats that bit eight times.
    EXPECT_EQ(control[1], (control[0] & 0x80) ? 0xFF : 0x00);

    // CS rising together with a rising SCK clocks the command's first bit.
    bus.port.write(GpioPort::kDirection, 0x7);
    bus.pins(0x0);
    bus.pins(0x5);  // first bit of 0x63 (0)
    // Starts at bit 6 because bit 7 was clocked together with the rise of CS.
    for (int i = 6; i >= 0; --i) bus.send_bit((kControlRead >> i) & 1);
    EXPECT_EQ(bus.rtc->state, GbaRtc::kSending);
    EXPECT_EQ(bus.rtc->reg, 1);
    bus.end();

    // Clock edges while CS is low do nothing.
    const GbaRtc before = *bus.rtc;
    // SCK and SIO rise together here while bit 2, the chip select, stays low.
    bus.pins(0x0);
    bus.pins(0x3);
    EXPECT_EQ(bus.rtc->state, before.state);
    EXPECT_EQ(bus.rtc->command, before.command);
}

TEST_F(GbaRtcTest, PinnedReplayTimeReturnsExactlyTheWrittenTime) {
    RtcOnPort bus;
    bus.configure();
    bus.rtc->replay_pinned = true;
    bus.rtc->replay_seconds = 1000;
    bus.set_24_hour();
    const Bytes written = {0x30, 0x07, 0x04, 0x00, 0x08, 0x09, 0x10};
    bus.write(kDateTimeWrite, written);
    // Host time passing must not show, because the pinned value is the time base.
    clock.advance_seconds(5);
    Bytes expected = written;
    expected[3] = 0x04;  // 2030-07-04 is a Thursday
    EXPECT_EQ(bus.datetime(), expected);
    // Taking the offset away gives back the replay value, so the write changed the offset alone.
    EXPECT_EQ(bus.rtc->current_seconds() - bus.rtc->offset, 1000);
}

TEST_F(GbaRtcTest, EmulatedClockCountsGuestCycles) {
    GbaRtc rtc;
    rtc.offset = 99;
    // A guest second is 1 << 24 cycles, and the count starts one cycle short of it. A single
    // further cycle is therefore enough to go from 500 to 501.
    rtc.set_emulated_clock(500, (u64{1} << 24) - 1);
    EXPECT_EQ(rtc.offset, 0);
    EXPECT_EQ(rtc.current_seconds(), 500);
    rtc.advance_emulated_clock(1);
    EXPECT_EQ(rtc.current_seconds(), 501);
    clock.advance_seconds(100);
    // Once the emulated clock is set, the host clock no longer counts.
    EXPECT_EQ(rtc.current_seconds(), 501);

    GbaRtc host;
    // Without set_emulated_clock the cycles are not counted at all, so the call has no effect on a
    // clock that runs on host time.
    host.advance_emulated_clock(1u << 30);
    EXPECT_EQ(host.emulated_cycles, 0u);
}

TEST_F(GbaRtcTest, CalendarConversions) {
    struct Case {
        i64 seconds;
        i32 year;
        u8 month, day, weekday, hour, minute, second;
    };
    // The rows cover a second before 1970, where the division must round down, the leap day of
    // 2000, and 2100, which has none: the day after 28 February 2100 is 1 March. Weekdays count
    // from Sunday as 0.
    const Case cases[] = {
        {0, 1970, 1, 1, 4, 0, 0, 0},
        {-1, 1969, 12, 31, 3, 23, 59, 59},
        {951827696, 2000, 2, 29, 2, 12, 34, 56},
        {946684799, 1999, 12, 31, 5, 23, 59, 59},
        {4107456000 + 86400, 2100, 3, 1, 1, 0, 0, 0},
        {kWallSeconds, 2024, 6, 15, 6, 12, 0, 0},
        {-62135596800, 1, 1, 1, 1, 0, 0, 0},
    };
    GbaRtc rtc;
    for (const Case& c : cases) {
        const GbaRtc::Civil civil = rtc.civil_from_seconds(c.seconds);
        EXPECT_EQ(civil.year, c.year) << c.seconds;
        EXPECT_EQ(civil.month, c.month) << c.seconds;
        EXPECT_EQ(civil.day, c.day) << c.seconds;
        EXPECT_EQ(civil.weekday, c.weekday) << c.seconds;
        EXPECT_EQ(civil.hour, c.hour) << c.seconds;
        EXPECT_EQ(civil.minute, c.minute) << c.seconds;
        EXPECT_EQ(civil.second, c.second) << c.seconds;
        // The way back must give the same number, so the two conversions are checked against each
        // other as well as against the table.
        EXPECT_EQ(rtc.linear_seconds(civil), c.seconds);
    }
    // Days and months past their ends roll over.
    GbaRtc::Civil april31{2024, 4, 31, 0, 0, 0, 0};
    GbaRtc::Civil may1{2024, 5, 1, 0, 0, 0, 0};
    EXPECT_EQ(rtc.linear_seconds(april31), rtc.linear_seconds(may1));
    GbaRtc::Civil month13{2023, 13, 1, 0, 0, 0, 0};
    GbaRtc::Civil january{2024, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(rtc.linear_seconds(month13), rtc.linear_seconds(january));
}

// --- snapshot -----------------------------------------------------------------

Bytes serialized(const GbaRtc& rtc) {
    korvane::debug::SnapshotWriter w;
    rtc.serialize(w);
    return w.take();
}

// All bytes must be used up even when the data is too short, in which case the reader ends with ok
// false.
void restore(GbaRtc& rtc, const Bytes& bytes, bool expect_ok = true) {
    korvane::debug::SnapshotReader r(bytes.data(), bytes.data() + bytes.size());
    rtc.deserialize(r);
    EXPECT_EQ(r.ok, expect_ok);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST_F(GbaRtcTest, SnapshotLayout) {
    RtcOnPort bus;
    bus.configure();
    bus.set_24_hour();
    const Bytes state = serialized(*bus.rtc);
    // An assertion, because the fixed indices below are only valid if the size is right.
    ASSERT_EQ(state.size(), GbaRtc::kSnapshotSize);
    EXPECT_EQ(state[0], 1);    // present
    EXPECT_EQ(state[32], 0x40);  // control
    i64 time = 0;
    // The time starts at the odd offset 33, so it is copied out and not read through a pointer.
    std::memcpy(&time, &state[33], 8);
    EXPECT_EQ(time, bus.rtc->current_seconds());
    EXPECT_EQ(state[41], 1);   // seeded
}

TEST_F(GbaRtcTest, RestoreShowsTheSavedTimeAndRunsOnFromIt) {
    RtcOnPort bus;
    bus.configure();
    bus.set_24_hour();
    bus.write(kTimeWrite, {0x10, 0x20, 0x30});
    const i64 saved_time = bus.rtc->current_seconds();
    const Bytes state = serialized(*bus.rtc);

    clock.advance_seconds(10);
    EXPECT_EQ(bus.rtc->current_seconds(), saved_time + 10);
    restore(*bus.rtc, state);
    // The saved time already contains what the game had set. It becomes the new base with an
    // offset of 0, or the difference would be counted twice.
    EXPECT_EQ(bus.rtc->offset, 0);
    EXPECT_EQ(bus.rtc->current_seconds(), saved_time);
    EXPECT_EQ(bus.read(kTimeRead, 3), (Bytes{0x10, 0x20, 0x30}));

    clock.advance_seconds(5);
    EXPECT_EQ(bus.read(kTimeRead, 3), (Bytes{0x10, 0x20, 0x35}));
}

TEST_F(GbaRtcTest, RestoreWithFixedEpochStandsAtTheSavedMoment) {
    ScopedEnv epoch{{{"RECOMP_RTC_EPOCH", "86400"}}};
    RtcOnPort bus;
    bus.configure();
    // The clock is in 12-hour mode, where 0x05 without the afternoon bit is 05:00. The saved
    // moment is therefore 86400 + 18000 = 104400.
    bus.write(kTimeWrite, {0x05, 0x00, 0x00});
    const Bytes state = serialized(*bus.rtc);
    restore(*bus.rtc, state);
    clock.advance_seconds(60);
    EXPECT_EQ(bus.rtc->current_seconds(), 86400 + 5 * 3600);
}

TEST_F(GbaRtcTest, RestoreContinuesATransferMidByte) {
    ScopedEnv epoch{{{"RECOMP_RTC_EPOCH", "86400"}}};
    RtcOnPort first;
    first.configure();
    first.begin(kDateTimeRead);
    first.port.write(GpioPort::kDirection, 0x5);
    u8 year = 0;
    // The year 0x70 arrives lowest bit first, so the first clock delivers 0, 0, 0 and the restored
    // one must go on with 0, 1, 1, 1, 0.
    for (int i = 0; i < 3; ++i) year |= static_cast<u8>(first.receive_bit() << i);
    const Bytes state = serialized(*first.rtc);

    RtcOnPort second;
    // This clock was neither configured nor sent a command; all it knows comes from the snapshot.
    restore(*second.rtc, state);
    second.port.write(GpioPort::kDirection, 0x5);
    // The levels on the port's pins are not part of the clock's snapshot, so they are carried over
    // by hand to let the transfer go on where it stopped.
    second.port.data_out = first.port.data_out;
    for (int i = 3; i < 8; ++i) year |= static_cast<u8>(second.receive_bit() << i);
    EXPECT_EQ(year, 0x70);
}

TEST_F(GbaRtcTest, RestoreLimitsCorruptIndicesAndState) {
    RtcOnPort bus;
    bus.configure();
    Bytes state = serialized(*bus.rtc);
    state[3] = 0x80;                      // sio_out
    state[4] = 9;                         // state
    state[6] = 200;                       // bit_index
    std::memset(&state[7], 0xFF, 8);      // byte_index
    std::memset(&state[15], 0x09, 8);     // length
    state[30] = 99;                       // reg
    restore(*bus.rtc, state);
    EXPECT_EQ(bus.rtc->sio_out, 1);
    EXPECT_EQ(bus.rtc->state, GbaRtc::kIdle);
    // Indices that are too large are limited and not masked: 200 would give 0 with its low three
    // bits alone, and the register number 99 would give 3. An unknown state falls back to idle.
    EXPECT_EQ(bus.rtc->bit_index, 7);
    EXPECT_EQ(bus.rtc->byte_index, 7u);
    EXPECT_EQ(bus.rtc->length, 7u);
    EXPECT_EQ(bus.rtc->reg, 7);

    // Every legal state survives, and clocking on from the limits stays inside
    // the data bytes.
    for (u8 legal = 0; legal <= 3; ++legal) {
        state[4] = legal;
        // Starts again at the first data byte, so that the bits clocked below run through the
        // whole buffer.
        std::memset(&state[7], 0, 8);
        restore(*bus.rtc, state);
        EXPECT_EQ(bus.rtc->state, legal);
        // Seven data bytes hold 56 bits, so 80 clocks go well past the end in whichever state the
        // transfer was restored.
        for (int i = 0; i < 80; ++i) bus.send_bit(1);
    }
}

TEST_F(GbaRtcTest, ShortSnapshotStillRestartsTheTimeBase) {
    GbaRtc rtc;
    rtc.offset = 1234;
    // The data ends right after bit_index, so the fields up to there are taken and the saved time
    // never arrives.
    const Bytes truncated = {1, 0, 0, 0, 2, 0x65, 3};
    restore(rtc, truncated, false);
    EXPECT_TRUE(rtc.present);
    EXPECT_EQ(rtc.state, GbaRtc::kSending);
    EXPECT_EQ(rtc.offset, 0);
    // The base is kept in whole seconds of the monotonic clock, hence the division of the
    // nanoseconds.
    EXPECT_EQ(rtc.steady_base, korvane::platform::steady_ns() / 1'000'000'000);
    EXPECT_FALSE(rtc.seeded);
}

TEST_F(GbaRtcTest, TraceReportsCommandsAndClockSets) {
    // Tracing is on as soon as the variable is set, even to "0". An epoch of 0 makes the reported
    // offset equal to the full number of seconds of the time being set.
    ScopedEnv trace{{{"RECOMP_TRACE_RTC", "0"}, {"RECOMP_RTC_EPOCH", "0"}}};
    RtcOnPort bus;
    bus.configure();
    ASSERT_TRUE(bus.rtc->trace);
    ::testing::internal::CaptureStderr();
    bus.read(kDateTimeRead, 7);
    // 0xE6 is sent highest bit first like the other commands, and the clock recognizes it as a
    // reversed one. That is why its trace line ends in lsb.
    bus.read(0xE6, 3, false);  // reversed 0x67
    bus.set_24_hour();
    bus.write(kDateTimeWrite, {0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "rtc: cmd reg=2 read len=7 msb\n"
              "rtc: cmd reg=3 read len=3 lsb\n"
              "rtc: cmd reg=1 write len=1 msb\n"
              "rtc: cmd reg=2 write len=7 msb\n"
              "rtc: clock set to 2001-02-03 04:05:06 (offset 981173106 s)\n");
}

}  // namespace
