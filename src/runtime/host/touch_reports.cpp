// The touch hub's reports: what the rings hold, as compact JSON for the debug
// commands and the session diagnostics file.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "src/runtime/host/touch_hub.h"

namespace korvane {

namespace {

using ull = unsigned long long;

// Appends printf-style text through a stack buffer of the usual size of the
// entry; a longer entry is formatted again at its full length, never cut.
template <size_t kBuffer>
[[gnu::format(printf, 2, 3)]] void append_entry(std::string& out, const char* format, ...) {
    // The first try goes into the stack buffer; kBuffer decides only whether a second pass is
    // needed, never the resulting text.
    char buffer[kBuffer];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it had to cut, and a negative number on failure;
    // in that case nothing is appended.
    if (n <= 0) return;
    const auto length = static_cast<size_t>(n);
    // Strictly less, because the terminator needs a byte too: with a 128-byte buffer, 127
    // characters fit and 128 take the second pass.
    if (length < sizeof buffer) {
        out.append(buffer, length);
        return;
    }
    const size_t at = out.size();
    // One byte more than the text, for the terminator vsnprintf writes; the last resize removes
    // it.
    out.resize(at + length + 1);
    // The first call used up the argument list, so it must be started again.
    va_start(args, format);
    std::vsnprintf(out.data() + at, length + 1, format, args);
    va_end(args);
    out.resize(at + length);
}

constexpr size_t kHeaderBuffer = 192;
constexpr size_t kEventBuffer = 320;
constexpr size_t kGestureBuffer = 448;
constexpr size_t kKeySynthBuffer = 128;

const char* boolean_word(bool value) { return value ? "true" : "false"; }

const char* source_word(TouchSource source) {
    switch (source) {
        case TouchSource::finger: return "finger";
        case TouchSource::mouse: return "mouse";
        case TouchSource::tcp: return "tcp";
    }
    return "unknown";
}

// Unlike in source_word, a value outside the enum reads as "none", not "unknown".
const char* swipe_word(SwipeDirection direction) {
    switch (direction) {
        case SwipeDirection::left: return "left";
        case SwipeDirection::right: return "right";
        case SwipeDirection::up: return "up";
        case SwipeDirection::down: return "down";
        case SwipeDirection::none: break;
    }
    return "none";
}

// Lists the records of a ring numbered from 1 (sequence s at (s - 1) mod
// the ring's size) after `since`, at most `limit` of them (0: 512), under a
// header with the total and the numbers still held, [oldest, newest].
template <typename Record, typename AppendEntry>
std::string sequence_report(const char* list, u64 total, u64 next_seq, const std::vector<Record>& ring, u64 since,
                            u64 limit, AppendEntry append) {
    // Numbering starts at 1, so newest is 0 while nothing is stored. In a full ring the oldest
    // entry lies ring size - 1 behind the newest: with 8192 slots and newest 10000 it is 1809.
    const u64 newest = next_seq - 1;
    const u64 oldest = newest >= ring.size() ? newest - (ring.size() - 1) : 1;
    std::string out;
    // While nothing is stored, oldest and newest are both written as 0. An oldest above since + 1
    // tells the reader that entries in between were overwritten.
    append_entry<kHeaderBuffer>(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"%s\":[",
                                static_cast<ull>(total), static_cast<ull>(newest == 0 ? 0 : oldest),
                                static_cast<ull>(newest), list);
    if (limit == 0) limit = 512;
    u64 written = 0;
    // `since` itself is left out, and a start that is already overwritten moves up to the oldest
    // entry held. The limit keeps the earliest entries, so a reader continues by passing the last
    // number it got.
    for (u64 seq = std::max(since + 1, oldest); seq <= newest && written < limit; ++seq, ++written) {
        append(out, ring[(seq - 1) % ring.size()], written == 0 ? "" : ",");
    }
    out += "]}";
    return out;
}

}  // namespace

std::string TouchHub::status_json() const {
    // One lock covers all the figures, so they belong to the same moment.
    std::lock_guard lock(mutex_);
    const TouchPresentation& p = presentation_;
    std::string out;
    append_entry<640>(
        out,
        "{\"ok\":true,\"claims\":%u,\"active_pointers\":%zu,\"script_pending\":%zu,\"script_clock\":%s,"
        "\"events\":%llu,\"gestures\":%llu,\"synth_frames\":%llu,\"drawable\":[%d,%d],\"layout\":[%d,%d,%d,%d],"
        "\"view\":[%d,%d],\"margins\":[%u,%u,%u,%u],\"px_per_mm\":%.3f,\"insets\":[%d,%d,%d,%d]}",
        claims_, static_cast<size_t>(recognizer_.active_count()), script_queue_.size(),
        boolean_word(script_clock_valid_), static_cast<ull>(events_total_), static_cast<ull>(gestures_total_),
        static_cast<ull>(key_synth_count_), p.drawable_width, p.drawable_height, p.layout_x, p.layout_y,
        p.layout_width, p.layout_height, p.view_width, p.view_height, p.margins[0], p.margins[1], p.margins[2],
        p.margins[3], static_cast<double>(p.px_per_mm), p.safe_insets[0], p.safe_insets[1], p.safe_insets[2],
        p.safe_insets[3]);
    return out;
}

std::string TouchHub::events_json(u64 since, u64 limit) const {
    // Held until the list is formatted, since entries are read straight from the ring. The append
    // function below must therefore not call a hub method that locks.
    std::lock_guard lock(mutex_);
    return sequence_report(
        "events", events_total_, next_event_seq_, event_ring_, since, limit,
        [](std::string& out, const TouchEvent& e, const char* separator) {
            append_entry<kEventBuffer>(
                out,
                "%s{\"seq\":%llu,\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"phase\":\"%s\",\"source\":\"%s\","
                "\"dx\":%.1f,\"dy\":%.1f,\"vx\":%.2f,\"vy\":%.2f,\"in_view\":%s}",
                separator, static_cast<ull>(e.seq), e.t_ms, static_cast<ull>(e.frame), e.pointer,
                touch_phase_name(e.phase), source_word(e.source), static_cast<double>(e.dx),
                static_cast<double>(e.dy), static_cast<double>(e.vx), static_cast<double>(e.vy),
                boolean_word(e.in_view));
        });
}

std::string TouchHub::gestures_json(u64 since, u64 limit) const {
    std::lock_guard lock(mutex_);
    return sequence_report(
        "gestures", gestures_total_, next_gesture_seq_, gesture_ring_, since, limit,
        [](std::string& out, const Gesture& g, const char* separator) {
            append_entry<kGestureBuffer>(
                out,
                "%s{\"seq\":%llu,\"kind\":\"%s\",\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"x\":%.2f,\"y\":%.2f,"
                "\"start_x\":%.2f,\"start_y\":%.2f,\"velocity_x\":%.1f,\"velocity_y\":%.1f,\"duration_ms\":%u,"
                "\"swipe\":\"%s\",\"fingers\":%u,\"start_in_view\":%s,\"source\":\"%s\"}",
                separator, static_cast<ull>(g.seq), gesture_kind_name(g.kind), g.t_ms, static_cast<ull>(g.frame),
                g.pointer, static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.start_x),
                static_cast<double>(g.start_y), static_cast<double>(g.velocity_x),
                static_cast<double>(g.velocity_y), g.duration_ms, swipe_word(g.swipe),
                static_cast<unsigned>(g.fingers), boolean_word(g.start_in_view), source_word(g.source));
        });
}

// Samples carry no sequence number, so the filter is the frame, and since_frame itself is
// included, unlike `since` in the two lists above.
std::string TouchHub::key_synth_json(u64 since_frame, u64 limit) const {
    std::lock_guard lock(mutex_);
    std::string out;
    append_entry<kKeySynthBuffer>(out, "{\"ok\":true,\"total\":%llu,\"samples\":[", static_cast<ull>(key_synth_count_));
    if (limit == 0) limit = 1024;
    u64 written = 0;
    // The ring keeps the newest 16384 samples: after 20000 the first is 3616. The min() stops a
    // shorter history from wrapping below 0.
    const u64 first = key_synth_count_ - std::min<u64>(key_synth_count_, kKeySynthRing);
    for (u64 n = first; n < key_synth_count_ && written < limit; ++n) {
        const KeySynthSample& s = key_synth_ring_[n % kKeySynthRing];
        // The scan skips and goes on, so it does not rely on rising frame numbers, and skipped
        // samples do not count towards the limit.
        if (s.frame < since_frame) continue;
        // The key words are printed in decimal and are active-low: 1023 means no key, 1022 only A.
        append_entry<kKeySynthBuffer>(out, "%s{\"frame\":%llu,\"host\":%u,\"synth\":%u,\"composed\":%u}",
                                      written == 0 ? "" : ",", static_cast<ull>(s.frame), unsigned{s.host},
                                      unsigned{s.synth}, unsigned{s.composed});
        ++written;
    }
    out += "]}";
    return out;
}

// Takes no lock itself: each part locks the non-recursive mutex, so holding it here would
// deadlock. Records stored between two parts can make the status counts differ from the lists.
std::string TouchHub::diagnostics_json() const {
    std::string out = "{\"status\":";
    out += status_json();
    out += ",\"events\":";
    // The ring's size as the limit lists everything held; 0 would stop at 512 entries.
    out += events_json(0, kEventRing);
    out += ",\"gestures\":";
    out += gestures_json(0, kGestureRing);
    out += ",\"key_synth\":";
    out += key_synth_json(0, kKeySynthRing);
    out += "}";
    return out;
}

}  // namespace korvane
