/*
 * Turns writes to the GPIO pins into a serial clock protocol and keeps the time behind it. Rising
 * SCK edges pass bits to `clock_bit`; the eighth command bit runs `decode_command`, which fills
 * `data` for a read, or lets it collect a write that ends in `commit_write`. Time is held as a
 * count of seconds: a source (replay, emulated cycles, host or fixed epoch) plus `offset`, so a
 * game that sets the clock moves `offset` and leaves the source alone. The time base has to be
 * seeded once, by `configure` or `set_emulated_clock`, before elapsed time is counted from it.
 */
#include "machine/core/gba_rtc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace gba {
namespace {

namespace platform = korvane::platform;

// Data bytes of each register: reset, control, date and time, time, and
// four registers without data.
constexpr u64 kRegisterLength[8] = {0, 1, 7, 3, 0, 0, 0, 0};

constexpr i64 kSecondsPerDay = 86400;

// Time sums wrap instead of overflowing: an extreme RECOMP_RTC_EPOCH or a
// corrupt saved time must not make the arithmetic undefined.
i64 wrapping_add(i64 a, i64 b) { return static_cast<i64>(static_cast<u64>(a) + static_cast<u64>(b)); }
i64 wrapping_sub(i64 a, i64 b) { return static_cast<i64>(static_cast<u64>(a) - static_cast<u64>(b)); }

// Rounds toward minus infinity, where C++ division truncates toward zero. Times before 1970 need
// this: second -1 belongs to day -1 at 23:59:59, not to day 0.
i64 floor_div(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Day count from 1970-01-01 of a proleptic Gregorian date with month 1-12.
i64 days_from_civil(i64 year, i64 month, i64 day) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const i64 era = floor_div(year, 400);
    const i64 yoe = year - era * 400;
    const i64 mp = (month + 9) % 12;
    // `mp` is 0 for March up to 11 for February, and (153 * mp + 2) / 5 is the number of days
    // before that month: 0, 31, 61 for March, April, May.
    const i64 doy = (153 * mp + 2) / 5 + day - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

u8 to_bcd(u32 value) { return static_cast<u8>(((value / 10) % 10) << 4 | (value % 10)); }

// A BCD byte taken digit by digit, without checking for digits above 9.
u32 from_bcd(u8 b) { return (b & 0xFu) + (b >> 4) * 10u; }

u8 reverse_bits(u8 b) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<u8>(r << 1 | ((b >> i) & 1));
    return r;
}

// Read from the steady clock, so differences between two calls do not jump when the host's wall
// clock is changed.
i64 steady_whole_seconds() { return platform::steady_ns() / 1'000'000'000; }

}  // namespace

GbaRtc::GbaRtc() {
    if (const char* epoch = platform::env_raw("RECOMP_RTC_EPOCH")) {
        char* end = nullptr;
        const long long value = std::strtoll(epoch, &end, 10);
        // Text without a leading number leaves `end` at the start and the variable is ignored;
        // characters after the number are accepted.
        if (end != epoch) {
            fixed_epoch = true;
            epoch_seconds = value;
        }
    }
    trace = platform::env_switch("RECOMP_TRACE_RTC", platform::env_rule::any_value);
}

void GbaRtc::configure(bool marker) {
    present = false;
    if (!marker || platform::env_switch("RECOMP_RTC_OFF", platform::env_rule::any_value)) return;
    present = true;
    // The guard lets `configure` run again without moving the time base or dropping the game's
    // `offset`.
    if (!seeded) seed_boot_time();
}

void GbaRtc::seed_boot_time() {
    base_seconds = fixed_epoch ? epoch_seconds : host_seconds();
    steady_base = steady_whole_seconds();
    // With the power-lost flag clear, the game does not read a power failure from the control
    // register after boot.
    control &= ~kControlPowerLost;
    offset = 0;
    seeded = true;
}

// The local date and time fields are counted as they stand, without a time zone, so the result is
// local wall-clock seconds and not Unix time.
i64 GbaRtc::host_seconds() const {
    const platform::LocalDateTime t = platform::local_time_now();
    Civil civil;
    civil.year = t.year;
    civil.month = static_cast<u8>(t.month);
    civil.day = static_cast<u8>(t.day);
    civil.weekday = static_cast<u8>(t.weekday);
    civil.hour = static_cast<u8>(t.hour);
    civil.minute = static_cast<u8>(t.minute);
    civil.second = static_cast<u8>(t.second);
    return linear_seconds(civil);
}

GbaRtc::Civil GbaRtc::host_now() const {
    return civil_from_seconds(fixed_epoch ? epoch_seconds : host_seconds());
}

// The order of the tests is the priority: a replay pin beats the emulated clock, which beats the
// seeded base. An unseeded clock reads the host or the epoch directly.
i64 GbaRtc::source_seconds() const {
    if (replay_pinned) return replay_seconds;
    // One second is 2^24 cycles, so 33554432 cycles add 2 seconds.
    if (emulated_clock) return wrapping_add(base_seconds, static_cast<i64>(emulated_cycles >> 24));
    if (seeded) {
        // A fixed epoch stands still: no elapsed time is added, and every read gives the same
        // second until `offset` changes.
        const i64 elapsed = fixed_epoch ? 0 : wrapping_sub(steady_whole_seconds(), steady_base);
        return wrapping_add(base_seconds, elapsed);
    }
    return fixed_epoch ? epoch_seconds : host_seconds();
}

i64 GbaRtc::current_seconds() const { return wrapping_add(source_seconds(), offset); }

i64 GbaRtc::linear_seconds(const Civil& civil) const {
    // Fold the month into 1-12 first; the day may run past the month's end.
    const i64 months = i64{civil.year} * 12 + (i64{civil.month} - 1);
    // Month 13 of 2024 gives months = 24300, hence year 2025 and month 1.
    const i64 year = floor_div(months, 12);
    const i64 month = months - year * 12 + 1;
    const i64 days = days_from_civil(year, month, 1) + i64{civil.day} - 1;
    return days * kSecondsPerDay + i64{civil.hour} * 3600 + i64{civil.minute} * 60 + civil.second;
}

GbaRtc::Civil GbaRtc::civil_from_seconds(i64 seconds) const {
    const i64 days = floor_div(seconds, kSecondsPerDay);
    const i64 time_of_day = seconds - days * kSecondsPerDay;

    // The inverse of `days_from_civil`: the day count moves back to 0000-03-01 and is then split
    // into era, year and month.
    const i64 z = days + 719468;
    const i64 era = floor_div(z, 146097);
    const i64 doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. On an era's last day, 146096,
    // they give 145999 / 365 = 399; plain division would give year 400, outside the era.
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    const i64 day = doy - (153 * mp + 2) / 5 + 1;
    const i64 month = mp < 10 ? mp + 3 : mp - 9;
    const i64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    Civil civil;
    civil.year = static_cast<i32>(year);
    civil.month = static_cast<u8>(month);
    civil.day = static_cast<u8>(day);
    // Day 0 was a Thursday, hence the 4. Adding 7 keeps earlier days in range: day -5 gives -1,
    // then 6, a Saturday.
    civil.weekday = static_cast<u8>(((days + 4) % 7 + 7) % 7);
    civil.hour = static_cast<u8>(time_of_day / 3600);
    civil.minute = static_cast<u8>(time_of_day / 60 % 60);
    civil.second = static_cast<u8>(time_of_day % 60);
    return civil;
}

void GbaRtc::set_emulated_clock(i64 base, u64 cycles) {
    emulated_clock = true;
    emulated_cycles = cycles;
    base_seconds = base;
    // Marking the clock as seeded keeps a later `configure` from replacing this base with host
    // time.
    seeded = true;
    offset = 0;
}

void GbaRtc::advance_emulated_clock(u32 cycles) {
    if (emulated_clock) emulated_cycles += cycles;
}

void GbaRtc::reset_clock() {
    control = 0;
    offset = 0;
}

// --- serial protocol ---------------------------------------------------------

void GbaRtc::gpio_write(u8 pins) {
    const bool sck = (pins & 1) != 0;
    const u8 sio = (pins >> 1) & 1;
    const bool cs = (pins & 4) != 0;
    const bool rising_clock = !sck_prev && sck;

    // Chip select rising starts a fresh command whatever came before. If SCK rises in the same
    // write, that edge already carries the first command bit.
    if (!cs_prev && cs) {
        state = kCommand;
        command = 0;
        bit_index = 0;
        if (rising_clock) clock_bit(sio);
    } else if (cs_prev && !cs) {
        // Releasing chip select abandons the transfer; a register write that has not received all
        // its bytes is never committed.
        state = kIdle;
    } else if (cs && rising_clock) {
        clock_bit(sio);
    }
    // Edges are found against the previous write, so the pin levels are stored after all tests.
    sck_prev = sck;
    cs_prev = cs;
}

// Data bits run opposite to the command: after a command sent high bit first, each data byte goes
// low bit first, and the other way round.
u8 GbaRtc::bit_pos() const { return command_msb_first ? bit_index : static_cast<u8>(7 - bit_index); }

void GbaRtc::advance_byte(bool commit) {
    if (bit_index < 7) {
        ++bit_index;
        return;
    }
    bit_index = 0;
    ++byte_index;
    // True once per write, on the eighth bit of the last byte; a date and time write commits at
    // its 56th bit.
    if (commit && byte_index == length) commit_write();
}

void GbaRtc::clock_bit(u8 bit) {
    switch (state) {
        case kCommand:
            command = static_cast<u8>(command << 1 | bit);
            if (++bit_index >= 8) decode_command();
            break;
        case kSending:
            // Clocks past the last byte change nothing, so SIO holds its last bit and `data` is
            // never indexed beyond `length`.
            if (byte_index < length) {
                sio_out = (data[byte_index] >> bit_pos()) & 1;
                advance_byte(false);
            }
            break;
        case kReceiving:
            if (byte_index < length) {
                const u8 mask = static_cast<u8>(1u << bit_pos());
                data[byte_index] = bit ? (data[byte_index] | mask) : (data[byte_index] & ~mask);
                advance_byte(true);
            }
            break;
        default:
            break;
    }
}

void GbaRtc::decode_command() {
    u8 a = command;
    std::fill(std::begin(data), std::end(data), u8{0});
    // The fixed code 0110 in the high nibble tells the command's bit order.
    command_msb_first = (a >> 4) == 6;
    bit_index = 0;
    byte_index = 0;
    // Sent low bit first, command 0x65 arrives as 0xA6 and is turned back here: register 2, read,
    // 7 bytes.
    if (!command_msb_first) a = reverse_bits(a);

    reg = (a >> 1) & 7;
    const bool is_read = (a & 1) != 0;
    length = kRegisterLength[reg];
    // The reset has no data bytes and so never reaches `commit_write`; it takes effect on the
    // command itself, whichever direction bit it has.
    if (reg == 0) {
        control = 0;
        offset = 0;
    }
    // The registers are captured once, when the command is decoded, so a second that passes during
    // the transfer cannot mix old and new fields.
    if (is_read) {
        if (reg == 1) data[0] = control;
        if (reg == 2) load_datetime();
        if (reg == 3) load_time();
    }
    state = is_read ? kSending : kReceiving;
    if (trace) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRtc, korvane::platform::LogLevel::kInfo,
                                    "cmd reg=%u %s len=%zu %s\n", unsigned{reg}, is_read ? "read" : "write",
                                    static_cast<size_t>(length), command_msb_first ? "msb" : "lsb");
    }
}

u8 GbaRtc::hour_byte(u8 hour) const {
    if (control & kControl24Hour) return to_bcd(hour);
    const u32 h = hour % 12;
    // In 12-hour mode bit 7 marks the afternoon and hour 0 shows as 12: 0 gives 0x12, 12 gives
    // 0x92, 15 gives 0x83.
    return static_cast<u8>(to_bcd(h == 0 ? 12 : h) | (hour >= 12 ? 0x80 : 0));
}

u8 GbaRtc::hour_from_byte(u8 b) const {
    // The mask keeps the two tens bits and drops the afternoon flag. In 12-hour mode 0x92 reads as
    // 12, which becomes 0 + 12 = 12.
    const u32 h = ((b >> 4) & 3) * 10u + (b & 0xFu);
    if (control & kControl24Hour) return static_cast<u8>(std::min(h, 23u));
    return static_cast<u8>(h % 12 + 12 * (b >> 7));
}

void GbaRtc::load_datetime() {
    const Civil c = now();
    const i32 year = c.year % 100;
    // Two digits are all the register holds; a negative remainder is lifted into range, so year -1
    // shows as 99.
    data[0] = to_bcd(static_cast<u32>(year < 0 ? year + 100 : year));
    data[1] = to_bcd(c.month);
    data[2] = to_bcd(c.day);
    data[3] = c.weekday;
    data[4] = hour_byte(c.hour);
    data[5] = to_bcd(c.minute);
    data[6] = to_bcd(c.second);
}

void GbaRtc::load_time() {
    const Civil c = now();
    data[0] = hour_byte(c.hour);
    data[1] = to_bcd(c.minute);
    data[2] = to_bcd(c.second);
}

void GbaRtc::commit_write() {
    Civil civil;
    switch (reg) {
        case 1:
            control = data[0];
            return;
        case 2:
            // The weekday in `data[3]` is not used, since reads derive it from the date. A day
            // past the month's end rolls over: 31 April is kept as 1 May.
            civil.year = 2000 + static_cast<i32>(from_bcd(data[0]));
            civil.month = static_cast<u8>(std::clamp(from_bcd(data[1]), 1u, 12u));
            civil.day = static_cast<u8>(std::clamp(from_bcd(data[2]), 1u, 31u));
            civil.hour = hour_from_byte(data[4]);
            civil.minute = static_cast<u8>(std::min(from_bcd(data[5]), 59u));
            civil.second = static_cast<u8>(std::min(from_bcd(data[6]), 59u));
            break;
        case 3:
            // A time-only write keeps today's date by starting from the clock's own present
            // moment.
            civil = now();
            civil.hour = hour_from_byte(data[0]);
            civil.minute = static_cast<u8>(std::min(from_bcd(data[1]), 59u));
            civil.second = static_cast<u8>(std::min(from_bcd(data[2]), 59u));
            break;
        default:
            return;
    }
    set_offset_from(civil);
}

void GbaRtc::set_offset_from(const Civil& civil) {
    // Chosen so that source plus `offset` equals the written time: with the source at 1000,
    // setting 1600 stores 600.
    offset = wrapping_sub(linear_seconds(civil), source_seconds());
    if (trace) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRtc, korvane::platform::LogLevel::kInfo,
                                    "clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", civil.year,
                                    unsigned{civil.month}, unsigned{civil.day}, unsigned{civil.hour},
                                    unsigned{civil.minute}, unsigned{civil.second}, static_cast<long long>(offset));
    }
}

// --- snapshot ----------------------------------------------------------------

void GbaRtc::serialize(korvane::debug::SnapshotWriter& writer) const {
    writer.boolean(present);
    writer.boolean(sck_prev);
    writer.boolean(cs_prev);
    writer.u8(sio_out);
    writer.u8(static_cast<u8>(state));
    writer.u8(command);
    writer.u8(bit_index);
    writer.u64(byte_index);
    writer.u64(length);
    writer.bytes(data, sizeof data);
    writer.u8(reg);
    writer.boolean(command_msb_first);
    writer.u8(control);
    // The stored time already includes `offset`, which therefore has no field of its own. The
    // order and widths here must match `deserialize`.
    writer.u64(static_cast<u64>(current_seconds()));
    writer.boolean(seeded);
}

void GbaRtc::deserialize(korvane::debug::SnapshotReader& reader) {
    present = reader.boolean();
    sck_prev = reader.boolean();
    cs_prev = reader.boolean();
    sio_out = reader.u8() != 0 ? 1 : 0;
    // Held apart from `state` until its range has been checked below.
    const u8 stored_state = reader.u8();
    command = reader.u8();
    bit_index = reader.u8();
    byte_index = reader.u64();
    length = reader.u64();
    reader.bytes(data, sizeof data);
    reg = reader.u8();
    command_msb_first = reader.boolean();
    control = reader.u8();
    base_seconds = static_cast<i64>(reader.u64());
    seeded = reader.boolean();

    // A saved state is outside input: keep every index inside its range so
    // that a corrupt one cannot reach past `data` or into an unknown state.
    state = stored_state <= kReceiving ? u32{stored_state} : u32{kIdle};
    bit_index = std::min<u8>(bit_index, 7);
    byte_index = std::min<u64>(byte_index, 7);
    length = std::min<u64>(length, 7);
    reg = std::min<u8>(reg, 7);

    // The clock runs on from the stored moment.
    offset = 0;
    steady_base = steady_whole_seconds();
}

}  // namespace gba
