/*
 * Takes in touch events, runs them through a gesture recognizer and hands both out as one batch
 * per drain. Each event and gesture goes into a ring for later reading and into a list for the
 * current frame; gestures meant for the host also go into a list of their own, fetched separately.
 * Queued script steps become events inside drain and then follow the same path as live ones, but
 * on a virtual clock. One mutex guards this state, and the helpers ending in _locked rely on the
 * caller holding it.
 */
#include "src/runtime/host/touch_hub.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/platform/clock.h"

namespace korvane {

namespace {

// Scripted steps advance by the GBA frame time.
constexpr double kScriptMsPerFrame = 16.7427;
// While scripted pointers stay down after the last step, each drain adds this.
constexpr u32 kScriptTailMsPerDrain = 17;

// Drops the oldest entries so that the newest `limit` remain. Lists that
// overflow between drains are trimmed only when they reach twice the limit,
// so that a flood costs one move per `limit` entries, not one per entry.
template <typename T>
void keep_newest(std::vector<T>& list, size_t limit) {
    if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

template <typename T>
void append_bounded(std::vector<T>& list, const T& item, size_t limit) {
    // Trimming before the push caps the list at twice the limit. With a limit of 4, the ninth
    // entry finds 8, cuts them to the newest 4 and becomes the fifth.
    if (list.size() >= 2 * limit) keep_newest(list, limit);
    list.push_back(item);
}

}  // namespace

// The table is indexed by the enum's numeric value, so its names must stay in the order of
// GestureKind; a value past its end gives "unknown".
const char* gesture_kind_name(GestureKind kind) {
    static const char* const kNames[] = {"tap",      "long_press", "drag_begin",     "drag_move",        "drag_end",
                                         "swipe",    "two_finger_tap", "three_finger_tap", "back", "cancel"};
    const auto i = static_cast<size_t>(kind);
    return i < std::size(kNames) ? kNames[i] : "unknown";
}

const char* touch_phase_name(TouchPhase phase) {
    static const char* const kNames[] = {"down", "move", "up", "cancel"};
    const auto i = static_cast<size_t>(phase);
    return i < std::size(kNames) ? kNames[i] : "unknown";
}

TouchHub& TouchHub::instance() {
    // Built on the first call; the language makes that initialisation happen once even if several
    // threads arrive together.
    static TouchHub hub;
    return hub;
}

// The rings get their full size here and are never resized, so a number taken modulo the ring size
// is a valid slot from the start.
TouchHub::TouchHub()
    : event_ring_(kEventRing), gesture_ring_(kGestureRing), key_synth_ring_(kKeySynthRing) {
    scratch_.reserve(2 * GestureRecognizer::kSlots);
    // Called without the mutex, as no other thread can reach the object during construction.
    update_config_locked();
}

void TouchHub::update_config_locked() {
    GestureConfig& c = recognizer_.config;
    const float px_per_mm = presentation_.px_per_mm;
    c.px_per_mm = px_per_mm > 0.5f ? px_per_mm : 0.5f;  // also when not a number
    // A view 240 wide shown 960 wide gives 0.25. The same value stands in while the layout has no
    // width, which also avoids dividing by zero.
    c.view_per_drawable = presentation_.layout_width > 0 ? static_cast<float>(presentation_.view_width) /
                                                               static_cast<float>(presentation_.layout_width)
                                                         : 0.25f;
}

void TouchHub::set_presentation(const TouchPresentation& presentation) {
    std::lock_guard lock(mutex_);
    presentation_ = presentation;
    // The recognizer works from its own copy of the scale, so that copy has to follow each new
    // layout.
    update_config_locked();
}

TouchPresentation TouchHub::presentation() const {
    std::lock_guard lock(mutex_);
    return presentation_;
}

void TouchHub::set_claims(u32 mask) {
    std::lock_guard lock(mutex_);
    claims_ = mask;
}

u32 TouchHub::claims() const {
    std::lock_guard lock(mutex_);
    return claims_;
}

void TouchHub::set_timing(u32 tap_ms, u32 long_press_ms) {
    std::lock_guard lock(mutex_);
    recognizer_.config.tap_ms = tap_ms;
    recognizer_.config.long_press_ms = long_press_ms;
    update_config_locked();
}

GestureConfig TouchHub::gesture_config() const {
    std::lock_guard lock(mutex_);
    return recognizer_.config;
}

std::vector<TouchPointSnapshot> TouchHub::points() const {
    std::lock_guard lock(mutex_);
    std::vector<TouchPointSnapshot> out;
    recognizer_.snapshot(out);
    return out;
}

// ---- Coordinate mapping ----

bool TouchHub::drawable_to_view_locked(float x, float y, float* vx, float* vy) const {
    const TouchPresentation& p = presentation_;
    // Without a usable layout, both outputs become 0 and the point counts as outside the view.
    const bool valid = p.layout_width > 0 && p.layout_height > 0 && p.view_width > 0 && p.view_height > 0;
    float ox = 0, oy = 0;
    if (valid) {
        // Removes the layout's offset, then scales: with layout_x 100, layout width 960 and view
        // width 240, x 580 gives 480 * 240 / 960 = 120.
        ox = (x - static_cast<float>(p.layout_x)) * static_cast<float>(p.view_width) / static_cast<float>(p.layout_width);
        oy = (y - static_cast<float>(p.layout_y)) * static_cast<float>(p.view_height) /
             static_cast<float>(p.layout_height);
    }
    // Either output may be null. Points outside the view are written too, unclamped, so only the
    // return value tells them apart.
    if (vx != nullptr) *vx = ox;
    if (vy != nullptr) *vy = oy;
    return valid && ox >= 0 && oy >= 0 && ox < static_cast<float>(p.view_width) &&
           oy < static_cast<float>(p.view_height);
}

void TouchHub::view_to_drawable_locked(float vx, float vy, float* x, float* y) const {
    const TouchPresentation& p = presentation_;
    const bool valid = p.layout_width > 0 && p.layout_height > 0 && p.view_width > 0 && p.view_height > 0;
    float ox = 0, oy = 0;
    if (valid) {
        // The inverse of the mapping above: view x 120 gives 960 * 120 / 240 + 100 = 580.
        ox = static_cast<float>(p.layout_width) * vx / static_cast<float>(p.view_width) + static_cast<float>(p.layout_x);
        oy = static_cast<float>(p.layout_height) * vy / static_cast<float>(p.view_height) +
             static_cast<float>(p.layout_y);
    }
    if (x != nullptr) *x = ox;
    if (y != nullptr) *y = oy;
}

bool TouchHub::drawable_to_view(float x, float y, float* vx, float* vy) const {
    std::lock_guard lock(mutex_);
    return drawable_to_view_locked(x, y, vx, vy);
}

void TouchHub::view_to_drawable(float vx, float vy, float* x, float* y) const {
    std::lock_guard lock(mutex_);
    view_to_drawable_locked(vx, vy, x, y);
}

// ---- Events and gestures ----

void TouchHub::submit_locked(const TouchEvent& event) {
    TouchEvent e = event;
    e.seq = next_event_seq_++;
    // Numbering starts at 1, so event 1 lands in slot 0. drain uses the same formula to find the
    // record again.
    event_ring_[(e.seq - 1) % kEventRing] = e;
    ++events_total_;
    append_bounded(frame_events_, e, kEventRing);
    // One scratch list is reused by the methods that collect gestures, so it must be emptied
    // before each use or old gestures would be pushed again.
    scratch_.clear();
    recognizer_.on_event(e, scratch_);
    push_gestures_locked(scratch_);
}

void TouchHub::push_gestures_locked(const std::vector<Gesture>& gestures) {
    // Copied on purpose: the sequence number is written to the copy, not to the caller's list.
    for (Gesture g : gestures) {
        g.seq = next_gesture_seq_++;
        gesture_ring_[(g.seq - 1) % kGestureRing] = g;
        ++gestures_total_;
        append_bounded(frame_gestures_, g, kGestureRing);
        // A three-finger tap goes to the host whatever is claimed; a long press or back goes there
        // only while its claim bit is clear. In both cases the gesture has already joined the
        // frame's list.
        const bool host_action = g.kind == GestureKind::three_finger_tap ||
                                 (g.kind == GestureKind::long_press && (claims_ & kClaimLongPress) == 0) ||
                                 (g.kind == GestureKind::back && (claims_ & kClaimBack) == 0);
        if (host_action) host_actions_.push_back(g);
    }
    // The host fetches this list independently of drain, so it needs its own limit; the oldest
    // actions are dropped first.
    keep_newest(host_actions_, kHostActions);
}

void TouchHub::submit(const TouchEvent& event) {
    std::lock_guard lock(mutex_);
    submit_locked(event);
}

void TouchHub::submit_gesture(const Gesture& gesture) {
    std::lock_guard lock(mutex_);
    scratch_.clear();
    scratch_.push_back(gesture);
    push_gestures_locked(scratch_);
}

// Tells the recognizer the time when there is no event. Gestures that result wait in the frame
// list for the next drain.
void TouchHub::advance(u32 now_ms) {
    std::lock_guard lock(mutex_);
    // Scripted pointers age on the script clock only.
    if (script_clock_valid_ || recognizer_.multi_finger()) return;
    scratch_.clear();
    recognizer_.advance(now_ms, scratch_);
    push_gestures_locked(scratch_);
}

void TouchHub::cancel_all(u32 now_ms) {
    std::lock_guard lock(mutex_);
    scratch_.clear();
    // Affects only the recognizer's pointers: script steps still queued stay queued and play on.
    recognizer_.cancel_all(now_ms, scratch_);
    push_gestures_locked(scratch_);
}

std::vector<Gesture> TouchHub::take_host_actions() {
    std::lock_guard lock(mutex_);
    std::vector<Gesture> out;
    // The swap leaves an empty list behind, so each action is returned once.
    out.swap(host_actions_);
    return out;
}

void TouchHub::record_key_synth(const KeySynthSample& sample) {
    std::lock_guard lock(mutex_);
    key_synth_ring_[key_synth_count_ % kKeySynthRing] = sample;
    ++key_synth_count_;
}

// ---- Scripts ----

void TouchHub::queue_script(std::vector<TouchScriptStep> steps) {
    // The sort must be stable: a down and an up given for the same frame have to keep their order.
    // It runs before the lock is taken, so other callers do not wait for it.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.frame < b.frame; });
    std::lock_guard lock(mutex_);
    // The virtual clock is left alone: a script queued while an earlier
    // script's pointers are down continues that script's time.
    script_queue_.assign(steps.begin(), steps.end());
    // Makes the next drain frame 0 of the new script. Unplayed steps of an earlier script are
    // gone, replaced by the assignment.
    script_running_ = false;
}

bool TouchHub::script_active() const {
    std::lock_guard lock(mutex_);
    // Still true after the last step has played, until a later drain finds no pointer down and
    // gives up the script clock.
    return !script_queue_.empty() || script_clock_valid_;
}

TouchEvent TouchHub::script_event_locked(const TouchScriptStep& step, u32 t_ms) const {
    // The layout is read when the step plays, not when it was queued, so a window resized in
    // between changes the mapping.
    const TouchPresentation& p = presentation_;
    TouchEvent e;
    e.t_ms = t_ms;
    e.pointer = step.pointer;
    e.phase = step.phase;
    e.source = TouchSource::tcp;
    if (step.drawable) {
        e.dx = step.x;
        e.dy = step.y;
        e.in_view = drawable_to_view_locked(step.x, step.y, &e.vx, &e.vy);
    } else {
        e.vx = step.x;
        e.vy = step.y;
        view_to_drawable_locked(step.x, step.y, &e.dx, &e.dy);
        e.in_view = e.vx >= 0 && e.vy >= 0 && e.vx < static_cast<float>(p.view_width) &&
                    e.vy < static_cast<float>(p.view_height);
    }
    return e;
}

// ---- The per-frame hand-over ----

TouchFrameBatch TouchHub::drain(u64 frame, u32 now_ms) {
    std::lock_guard lock(mutex_);
    // The order below matters: due script steps are submitted first, then the recognizer gets the
    // time, and only then are the lists stamped and moved out, so that everything produced here
    // leaves in this batch.
    u32 clock = now_ms;
    if (!script_queue_.empty()) {
        u64 elapsed = 0;
        if (!script_running_) {
            script_running_ = true;
            script_start_frame_ = frame;
            // Continuing a clock that is still valid keeps time from jumping for pointers an
            // earlier script left down.
            script_base_ms_ = script_clock_valid_ ? script_clock_ms_ : now_ms;
            script_clock_valid_ = true;
        } else {
            elapsed = frame - script_start_frame_;
        }
        // Worked out from the start frame, so rounding does not add up: 4 frames give 67 ms and 40
        // give 670, where adding 17 each time would reach 680. The fmod keeps the value within 32
        // bits, since converting a larger double would be undefined.
        const double offset = std::fmod(std::round(static_cast<double>(elapsed) * kScriptMsPerFrame), 4294967296.0);
        clock = script_base_ms_ + static_cast<u32>(offset);
        script_clock_ms_ = clock;
        // Plays every step that is due, so steps from frames skipped between drains are caught up
        // here, all with the same time.
        while (!script_queue_.empty() && script_queue_.front().frame <= elapsed) {
            // Copied because pop_front destroys the element.
            const TouchScriptStep step = script_queue_.front();
            script_queue_.pop_front();
            submit_locked(script_event_locked(step, clock));
        }
    } else if (script_clock_valid_) {
        script_clock_ms_ += kScriptTailMsPerDrain;
        clock = script_clock_ms_;
        // This drain still runs on the script clock; the next one on the real.
        if (recognizer_.active_count() == 0) script_clock_valid_ = false;
    }
    // Uses the script clock while it is valid and the caller's time otherwise, matching the times
    // the events carry.
    if (!recognizer_.multi_finger()) {
        scratch_.clear();
        recognizer_.advance(clock, scratch_);
        push_gestures_locked(scratch_);
    }

    // The lists may have grown to twice the ring size since the last drain; the batch gets at most
    // one ring's worth of each.
    keep_newest(frame_events_, kEventRing);
    keep_newest(frame_gestures_, kGestureRing);
    // The frame is not known when an event is submitted, so it is filled in now, in the batch and
    // in the ring record.
    for (TouchEvent& e : frame_events_) {
        e.frame = frame;
        TouchEvent& stored = event_ring_[(e.seq - 1) % kEventRing];
        // Stamps the slot only if it still holds this event and not a newer one that took its
        // place.
        if (stored.seq == e.seq) stored.frame = frame;
    }
    for (Gesture& g : frame_gestures_) {
        g.frame = frame;
        Gesture& stored = gesture_ring_[(g.seq - 1) % kGestureRing];
        if (stored.seq == g.seq) stored.frame = frame;
    }

    TouchFrameBatch batch;
    batch.events = std::move(frame_events_);
    batch.gestures = std::move(frame_gestures_);
    frame_events_.clear();  // a moved-from vector is valid but unspecified
    frame_gestures_.clear();
    // Taken last, so the points show the state after this batch's events.
    recognizer_.snapshot(batch.points);
    batch.clock_ms = clock;
    return batch;
}

// ---- Read access ----

u64 TouchHub::events_total() const {
    std::lock_guard lock(mutex_);
    return events_total_;
}

u64 TouchHub::gestures_total() const {
    std::lock_guard lock(mutex_);
    return gestures_total_;
}

u64 TouchHub::key_synth_count() const {
    std::lock_guard lock(mutex_);
    return key_synth_count_;
}

TouchEvent TouchHub::event_ring_entry(size_t index) const {
    std::lock_guard lock(mutex_);
    // The index names a slot, not an age: once the ring has wrapped, slot 0 no longer holds the
    // oldest event.
    return event_ring_[index % kEventRing];
}

Gesture TouchHub::gesture_ring_entry(size_t index) const {
    std::lock_guard lock(mutex_);
    return gesture_ring_[index % kGestureRing];
}

KeySynthSample TouchHub::key_synth_ring_entry(size_t index) const {
    std::lock_guard lock(mutex_);
    return key_synth_ring_[index % kKeySynthRing];
}

// Answers an empty object until the touch reports are built.
std::string TouchHub::diagnostics_json() const { return "{}"; }

void TouchHub::reset_for_tests() {
    std::lock_guard lock(mutex_);
    scratch_.clear();
    // Releases the pointers still held; the gestures this produces are thrown away by the next
    // clear.
    recognizer_.cancel_all(0, scratch_);
    scratch_.clear();
    // Numbering must restart at 1, not 0, because the slot formula subtracts 1. The presentation
    // and the gesture timing are left as they were.
    next_event_seq_ = next_gesture_seq_ = 1;
    events_total_ = gestures_total_ = key_synth_count_ = 0;
    std::fill(event_ring_.begin(), event_ring_.end(), TouchEvent{});
    std::fill(gesture_ring_.begin(), gesture_ring_.end(), Gesture{});
    std::fill(key_synth_ring_.begin(), key_synth_ring_.end(), KeySynthSample{});
    frame_events_.clear();
    frame_gestures_.clear();
    host_actions_.clear();
    script_queue_.clear();
    script_running_ = script_clock_valid_ = false;
    claims_ = 0;
}

u32 touch_clock_ms() {
    // Time counts from the first call, so values start near 0; as 32-bit milliseconds they wrap
    // after about 49.7 days.
    static const i64 first = platform::steady_ns();
    return static_cast<u32>((platform::steady_ns() - first) / 1000000);
}

}  // namespace korvane
