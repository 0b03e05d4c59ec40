#include "src/runtime/session/rewind_history.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace korvane {

namespace {

// Bytes compared at a time.
constexpr size_t kWord = 8;
// Equal bytes that end a span: fewer are carried inside it, since a span's
// own header costs eight.
constexpr size_t kSpanGap = 16;

void put_u32(std::vector<u8>& out, size_t value) {
    const u32 v = static_cast<u32>(value);
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}

u32 get_u32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether the `n` (at most a word) bytes at `a` and `b` are equal.
bool same(const u8* a, const u8* b, size_t n) {
    if (n == kWord) {
        u64 x, y;
        std::memcpy(&x, a, kWord);
        std::memcpy(&y, b, kWord);
        return x == y;
    }
    return std::memcmp(a, b, n) == 0;
}

// The record that turns `newer` back into `older`, written into `out`: the
// older state's size (u32), then, when that is the newer state's size too,
// spans of (offset u32, length u32, the older bytes); otherwise the older
// state whole.
void encode(const std::vector<u8>& older, const u8* newer, size_t newer_size, std::vector<u8>& out) {
    out.clear();
    put_u32(out, older.size());
    if (older.size() != newer_size) {
        out.insert(out.end(), older.begin(), older.end());
        return;
    }
    const u8* o = older.data();
    const size_t n = older.size();
    constexpr size_t kBlock = 64;
    size_t i = 0;
    while (i < n) {
        if (i + kBlock <= n && std::memcmp(o + i, newer + i, kBlock) == 0) {
            i += kBlock;
            continue;
        }
        size_t step = std::min(kWord, n - i);
        if (same(o + i, newer + i, step)) {
            i += step;
            continue;
        }
        const size_t start = i;
        size_t end = i + step;
        size_t equal = 0;
        for (i = end; i < n && equal < kSpanGap; i += step) {
            step = std::min(kWord, n - i);
            if (same(o + i, newer + i, step)) {
                equal += step;
            } else {
                equal = 0;
                end = i + step;
            }
        }
        put_u32(out, start);
        put_u32(out, end - start);
        out.insert(out.end(), o + start, o + end);
    }
}

// Turns `state`, the state of the point after the record's, into the
// record's own.
void apply(const u8* record, size_t bytes, std::vector<u8>& state) {
    const u8* p = record + 4;
    const u8* const end = record + bytes;
    const size_t size = get_u32(record);
    if (size != state.size()) {
        state.assign(p, end);
        return;
    }
    while (p < end) {
        const u32 offset = get_u32(p);
        const u32 length = get_u32(p + 4);
        std::memcpy(state.data() + offset, p + 8, length);
        p += 8 + length;
    }
}

// Moves the records (those of every point but the newest) to the start of
// a larger ring, in order, with room for `bytes` more after them.
void grow(RewindHistory& h, size_t bytes) {
    size_t used = 0;
    for (size_t i = 0; i + 1 < h.points.size(); ++i) used += h.points[i].bytes;
    const size_t size = std::max({h.changes_bytes * 2, used + bytes, size_t{1} << 16});
    std::unique_ptr<u8[]> ring(new u8[size]);
    size_t at = 0;
    for (size_t i = 0; i + 1 < h.points.size(); ++i) {
        RewindPoint& p = h.points[i];
        std::memcpy(ring.get() + at, h.changes.get() + p.offset, p.bytes);
        p.offset = at;
        at += p.bytes;
    }
    h.changes = std::move(ring);
    h.changes_bytes = size;
}

// Where a record of `bytes` goes after the newest record in the ring.
size_t place(RewindHistory& h, size_t bytes) {
    const size_t records = h.points.size() - 1;
    if (records == 0) {
        if (h.changes_bytes < bytes) grow(h, bytes);
        return 0;
    }
    const size_t head = h.points.front().offset;
    const RewindPoint& last = h.points[records - 1];
    const size_t tail = last.offset + last.bytes;
    if (last.offset >= head) {  // not wrapped: free room after the tail and before the head
        if (tail + bytes <= h.changes_bytes) return tail;
        if (bytes <= head) return 0;
    } else if (tail + bytes <= head) {
        return tail;
    }
    grow(h, bytes);
    const RewindPoint& moved = h.points[records - 1];
    return moved.offset + moved.bytes;
}

}  // namespace

void rewind_history_push(RewindHistory& h, u64 frame, std::vector<u8>& state) {
    if (!h.points.empty()) {
        encode(h.latest, state.data(), state.size(), h.record);
        while (h.points.size() >= h.capacity) h.points.pop_front();
    }
    if (!h.points.empty()) {
        RewindPoint& newest = h.points.back();
        newest.offset = place(h, h.record.size());
        newest.bytes = h.record.size();
        std::memcpy(h.changes.get() + newest.offset, h.record.data(), h.record.size());
    }
    h.latest.swap(state);
    RewindPoint point;
    point.frame = frame;
    h.points.push_back(point);
}

void rewind_history_state(const RewindHistory& h, size_t index, std::vector<u8>* out) {
    out->assign(h.latest.begin(), h.latest.end());
    for (size_t i = h.points.size() - 1; i-- > index;) {
        apply(h.changes.get() + h.points[i].offset, h.points[i].bytes, *out);
    }
}

void rewind_history_cut(RewindHistory& h, size_t index, std::vector<u8>& state) {
    h.points.erase(h.points.begin() + static_cast<std::ptrdiff_t>(index) + 1, h.points.end());
    h.points.back().offset = 0;
    h.points.back().bytes = 0;
    h.latest.swap(state);
}

void rewind_history_clear(RewindHistory& h, u64 frame) {
    h.points.clear();
    h.next_capture = frame + h.interval;
}

}  // namespace korvane
