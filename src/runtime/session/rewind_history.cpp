#include "src/runtime/session/rewind_history.h"

#include <cstring>
#include <utility>

namespace korvane {

namespace {

// Makes every slot hold at least `bytes`, moving the points into a new
// buffer of larger slots. False when the system has no memory for it.
bool fit_slots(RewindHistory& h, size_t bytes) {
    if (h.storage.data() != nullptr && bytes <= h.slot_bytes) return true;
    // Room for a state to grow a little (a deeper call stack, a longer mod
    // section) without moving the history again.
    constexpr size_t kPage = 4096;
    const size_t slot_bytes = (bytes + bytes / 16 + kPage) / kPage * kPage;
    platform::PageBuffer storage(h.capacity * slot_bytes);
    if (storage.data() == nullptr) return false;
    for (const RewindPoint& p : h.points) std::memcpy(storage.data() + p.slot * slot_bytes, h.state(p), p.size);
    h.storage = std::move(storage);
    h.slot_bytes = slot_bytes;
    return true;
}

}  // namespace

bool rewind_history_push(RewindHistory& h, u64 frame, const u8* state, size_t size) {
    if (!fit_slots(h, size)) return false;
    RewindPoint point;
    point.frame = frame;
    point.slot = h.points.empty() ? 0 : (h.points.back().slot + 1) % h.capacity;
    point.size = size;
    // The points hold consecutive slots, so with the history full the next
    // slot is the oldest point's.
    while (h.points.size() >= h.capacity) h.points.pop_front();
    if (size != 0) std::memcpy(h.storage.data() + point.slot * h.slot_bytes, state, size);
    h.points.push_back(point);
    return true;
}

}  // namespace korvane
