// The cartridge's serial real-time clock on the GPIO port: pin 0 is SCK,
// pin 1 the bidirectional SIO line, pin 2 chip select.
//
// The game shifts in a command byte and then reads or writes the clock's
// registers in BCD. Time comes from the host's local wall-clock time, a fixed
// RECOMP_RTC_EPOCH, an emulated clock counted in guest cycles, or a time
// pinned by a replayed recording. The game's own clock writes are kept as an
// offset in seconds on top of that source, so the host clock is never set.
#pragma once

#include "machine/core/gba_gpio.h"
#include "machine/core/snapshot.h"
#include "src/platform/types.h"

namespace gba {

class GbaRtc : public GpioDevice {
public:
    // Broken-down time on the proleptic Gregorian calendar.
    struct Civil {
        i32 year = 1970;
        u8 month = 1;    // 1-12
        u8 day = 1;
        u8 weekday = 0;  // 0 Sunday .. 6 Saturday
        u8 hour = 0;
        u8 minute = 0;
        u8 second = 0;
    };

    enum State : u32 { kIdle = 0, kCommand = 1, kSending = 2, kReceiving = 3 };

    // Control register bits.
    static constexpr u8 kControl24Hour = 0x40;
    static constexpr u8 kControlPowerLost = 0x80;

    // Size in bytes of the state written by `serialize`.
    static constexpr size_t kSnapshotSize = 42;

    // Reads RECOMP_RTC_EPOCH and RECOMP_TRACE_RTC.
    GbaRtc();
    ~GbaRtc() override = default;

    // Present when the image holds the clock library's marker (`marker`,
    // see has_clock_marker) unless RECOMP_RTC_OFF is set; takes the time
    // base once.
    void configure(bool marker);

    bool gpio_active() const override { return present; }
    void gpio_write(u8 pins) override;
    int gpio_drive(u8 pin) const override { return pin == 1 ? sio_out : -1; }

    // The clock's time now, in seconds since 1970-01-01 00:00:00.
    i64 current_seconds() const;
    Civil now() const { return civil_from_seconds(current_seconds()); }
    // The host's local time, or the fixed epoch's.
    Civil host_now() const;
    // The time-base step of `configure` on its own.
    void seed_boot_time();

    // Days since 1970-01-01 times 86400 plus the time of day. Month and day
    // may lie outside their ranges: day 31 of a 30-day month is the 1st of
    // the next, month 13 is January of the next year.
    i64 linear_seconds(const Civil& civil) const;
    Civil civil_from_seconds(i64 seconds) const;

    // A deterministic clock driven by guest cycles (2^24 cycles a second).
    void set_emulated_clock(i64 base, u64 cycles);
    void advance_emulated_clock(u32 cycles);
    void reset_clock();

    // Bit position inside the current data byte, by the command's bit order.
    u8 bit_pos() const;
    // Steps to the next data bit; with `commit`, the completion of the last
    // byte commits a write.
    void advance_byte(bool commit);

    // The clock's 42 bytes of the bus snapshot.
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // Reads them back; the clock runs on from the stored time with no offset.
    void deserialize(korvane::debug::SnapshotReader& reader);

    bool emulated_clock = false;
    u64 emulated_cycles = 0;
    bool present = false;
    bool sck_prev = false;
    bool cs_prev = false;
    u8 sio_out = 0;
    u32 state = kIdle;
    u8 command = 0;
    u8 bit_index = 0;
    u64 byte_index = 0;
    u64 length = 0;
    u8 data[7] = {};
    u8 reg = 0;
    bool command_msb_first = false;
    u8 control = 0;
    i64 offset = 0;
    bool seeded = false;
    i64 base_seconds = 0;
    i64 steady_base = 0;
    bool fixed_epoch = false;
    bool replay_pinned = false;   // written by replay playback
    i64 replay_seconds = 0;       // written by replay playback
    i64 epoch_seconds = 0;
    bool trace = false;

private:
    void clock_bit(u8 bit);
    void decode_command();
    void load_datetime();
    void load_time();
    void commit_write();
    void set_offset_from(const Civil& civil);
    // The time source without `offset`.
    i64 source_seconds() const;
    i64 host_seconds() const;
    u8 hour_byte(u8 hour) const;
    u8 hour_from_byte(u8 b) const;
};

}  // namespace gba
