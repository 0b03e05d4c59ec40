// The process-wide touch hub: every touch event from the window's event pump
// and the debug protocol, numbered and stored with the gestures recognised
// from them; the gestures the host itself acts on; the presentation geometry
// that maps drawable pixels to the game's view; the game's gesture claims;
// scripted touches; and the record of synthesized keys. Once per emulated
// frame the session drains everything that happened since the last frame.
//
// One mutex guards all of it; every operation holds it throughout and never
// calls out of the hub while holding it, so any thread may call any
// operation.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "src/runtime/host/gesture_recognizer.h"
#include "src/runtime/host/touch_records.h"

namespace korvane {

// What one drain hands over; the caller owns the lists.
struct TouchFrameBatch {
    std::vector<TouchEvent> events;      // submitted since the previous drain, oldest first
    std::vector<Gesture> gestures;       // recognised or submitted since then, oldest first
    std::vector<TouchPointSnapshot> points;  // pointers down at the end of the drain
    u32 clock_ms = 0;                    // the touch time the drain used
};

class TouchHub {
public:
    static constexpr size_t kEventRing = 8192;
    static constexpr size_t kGestureRing = 4096;
    static constexpr size_t kKeySynthRing = 16384;
    static constexpr size_t kHostActions = 64;
    // Claims bits the hub reads; the others are kept and reported unchanged.
    static constexpr u32 kClaimLongPress = 0x2;
    static constexpr u32 kClaimBack = 0x20;

    // The process-wide hub, built on first use.
    static TouchHub& instance();

    TouchHub();
    TouchHub(const TouchHub&) = delete;
    TouchHub& operator=(const TouchHub&) = delete;

    void set_presentation(const TouchPresentation& presentation);
    TouchPresentation presentation() const;
    // Gestures the game handles itself.
    void set_claims(u32 mask);
    u32 claims() const;
    void set_timing(u32 tap_ms, u32 long_press_ms);
    GestureConfig gesture_config() const;
    std::vector<TouchPointSnapshot> points() const;

    // Drawable pixels to view pixels; whether the point lies in the view.
    // Without a valid presentation both outputs are 0 and the answer false.
    // Null outputs are skipped.
    bool drawable_to_view(float x, float y, float* vx, float* vy) const;
    void view_to_drawable(float vx, float vy, float* x, float* y) const;

    // Stores the event and runs the recognizer on it.
    void submit(const TouchEvent& event);
    // Stores a gesture built outside the recognizer like a recognised one.
    void submit_gesture(const Gesture& gesture);
    // Lets time pass for the recognizer (long presses). Ignored while a
    // script's virtual clock runs.
    void advance(u32 now_ms);
    void cancel_all(u32 now_ms);
    // The gestures the host must act on, oldest first; the list is emptied.
    std::vector<Gesture> take_host_actions();

    // Replaces the script queue; the steps replay by frame, stable within a
    // frame, starting at the next drain.
    void queue_script(std::vector<TouchScriptStep> steps);
    bool script_active() const;

    void record_key_synth(const KeySynthSample& sample);
    // The per-frame hand-over: replays due script steps, lets time pass,
    // stamps `frame` into everything handed over and moves it out.
    TouchFrameBatch drain(u64 frame, u32 now_ms);

    // Read access for the touch reports: counts of everything ever stored
    // and copies of ring entries by index.
    u64 events_total() const;
    u64 gestures_total() const;
    u64 key_synth_count() const;
    TouchEvent event_ring_entry(size_t index) const;
    Gesture gesture_ring_entry(size_t index) const;
    KeySynthSample key_synth_ring_entry(size_t index) const;

    // The combined touch report of the session diagnostics file: one JSON
    // object.
    std::string diagnostics_json() const;

    // Back to the starting state, except presentation and timing.
    void reset_for_tests();

private:
    void submit_locked(const TouchEvent& event);
    void push_gestures_locked(const std::vector<Gesture>& gestures);
    void update_config_locked();
    void clear_records_locked();
    bool drawable_to_view_locked(float x, float y, float* vx, float* vy) const;
    void view_to_drawable_locked(float vx, float vy, float* x, float* y) const;
    TouchEvent script_event_locked(const TouchScriptStep& step, u32 t_ms) const;

    mutable std::mutex mutex_;
    GestureRecognizer recognizer_;
    TouchPresentation presentation_;
    u32 claims_ = 0;

    u64 next_event_seq_ = 1;
    u64 next_gesture_seq_ = 1;
    u64 events_total_ = 0;
    u64 gestures_total_ = 0;
    u64 key_synth_count_ = 0;
    std::vector<TouchEvent> event_ring_;         // seq s at (s - 1) mod kEventRing
    std::vector<Gesture> gesture_ring_;          // seq s at (s - 1) mod kGestureRing
    std::vector<KeySynthSample> key_synth_ring_;  // sample n at n mod kKeySynthRing

    // Since the last drain; trimmed to the newest kEventRing / kGestureRing.
    std::vector<TouchEvent> frame_events_;
    std::vector<Gesture> frame_gestures_;
    std::vector<Gesture> host_actions_;  // the newest kHostActions
    std::vector<Gesture> scratch_;       // the recognizer's output, reused

    std::deque<TouchScriptStep> script_queue_;
    bool script_running_ = false;
    u64 script_start_frame_ = 0;
    u32 script_base_ms_ = 0;
    bool script_clock_valid_ = false;  // the virtual script clock is in force
    u32 script_clock_ms_ = 0;
};

// Milliseconds of a steady clock since the first call, cut to 32 bits: the
// touch time base.
u32 touch_clock_ms();

}  // namespace korvane
