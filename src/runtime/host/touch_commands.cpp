/*
 * Answers one request line at a time: a text search, a JSON parse and a name check decide whether
 * the line belongs here, then a table maps the name to its handler. The handlers share one
 * Request, which refers to the parsed object and the hub, and return the reply text. Some ask the
 * hub for a report, some submit an event or gesture at once, and the others build a list of steps
 * for the hub's script queue. Steps are collected and checked in full before they are queued, so a
 * refused request queues nothing.
 */
#include "src/runtime/host/touch_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "src/runtime/host/json_reader.h"
#include "src/runtime/host/touch_hub.h"

namespace korvane {

namespace {

using json::Value;

// A float near 1e6 still resolves sixteenths, so a clamped coordinate keeps sub-pixel steps after
// the cast.
constexpr double kCoordinateLimit = 1e6;
constexpr i64 kFrameCountLimit = 3600;
// Multi-finger taps use pointers 100, 101 and 102, whatever "pointer" the request names, which
// keeps them apart from the default pointer 0.
constexpr i32 kFirstExtraFinger = 100;
// Measured in the units of the request's space, so drawable pixels or view pixels.
constexpr float kFingerSpacing = 12;
constexpr u32 kMultiTapHoldFrames = 4;

const char* const kOk = "{\"ok\":true}";
const char* const kNonFinite = "touch coordinates must be finite numbers";
const char* const kDragNeedsPoints = "touch_drag needs points:[[x,y],...] (>=2)";
const char* const kDragBadPoint = "touch_drag point must be [x,y]";
const char* const kScriptNeedsSteps = "touch_script needs steps:[{f,phase,pointer,x,y}]";
const char* const kScriptBadPhase = "touch_script step needs phase down|move|up|cancel";

// One parsed request and what every command shares.
struct Request {
    // Only a reference: the request is usable while the parsed root in touch_tcp_command lives,
    // which covers the handler call and no more.
    const Value& root;
    TouchHub& hub;
    bool drawable = false;  // "space" is "drawable"; else view pixels
    // Multi-finger taps ignore this, and touch_script reads a pointer from each step instead.
    i32 pointer = 0;
};

std::string queued(size_t steps) {
    // The fixed text takes 27 characters and a 64-bit count at most 20 digits, so 48 bytes with
    // the terminator fit.
    char text[64];
    std::snprintf(text, sizeof text, "{\"ok\":true,\"queued_steps\":%zu}", steps);
    return text;
}

// A coordinate from the network: refused when not finite, else clamped.
std::optional<float> coordinate(double value) {
    // This test has to come before the clamp: a NaN cannot be ordered against the limits, and an
    // infinity would silently turn into 1e6.
    if (!std::isfinite(value)) return std::nullopt;
    return static_cast<float>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

struct Point {
    float x = 0, y = 0;
};

// The members "x" and "y" of an object (0 when missing or not numbers).
std::optional<Point> point_of(const Value& object) {
    const std::optional<float> x = coordinate(object.num("x", 0));
    const std::optional<float> y = coordinate(object.num("y", 0));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

// A frame count: negatives refused (the error is set), the rest clamped to
// a minute of frames.
std::optional<u32> frame_count(const Value& object, const char* key, i64 fallback, const char* context,
                               std::string& error) {
    const i64 value = object.integer(key, fallback);
    if (value < 0) {
        // The context goes in front of the key: "touch_script step " and "f" give "touch_script
        // step f must not be negative".
        error = std::string(context) + key + " must not be negative";
        return std::nullopt;
    }
    // The value is now between 0 and 3600, so the cast cannot lose anything; a request for 5000
    // frames becomes 3600.
    return static_cast<u32>(std::min(value, kFrameCountLimit));
}

// Keeps an up at least one frame after the step before it. With a gap of 0 both would fall due in
// the same drain and carry the same time.
u32 at_least_one(u32 frames) { return frames == 0 ? 1 : frames; }

std::optional<TouchPhase> phase_named(std::string_view word) {
    if (word == "down") return TouchPhase::down;
    if (word == "move") return TouchPhase::move;
    if (word == "up") return TouchPhase::up;
    if (word == "cancel") return TouchPhase::cancel;
    return std::nullopt;
}

TouchScriptStep step_at(u32 frame, TouchPhase phase, i32 pointer, Point p, bool drawable) {
    TouchScriptStep step;
    step.frame = frame;
    step.phase = phase;
    step.pointer = pointer;
    step.x = p.x;
    step.y = p.y;
    step.drawable = drawable;
    return step;
}

std::string queue(const Request& r, std::vector<TouchScriptStep> steps) {
    // Counted before the move, since the vector's size cannot be relied on afterwards. The hub
    // replaces the steps it still had waiting, so the count covers this request alone.
    const size_t count = steps.size();
    r.hub.queue_script(std::move(steps));
    return queued(count);
}

// ---- Reading commands ----

// Negative numbers keep their meaning as very large unsigned ones: a limit
// of -1 lists everything held, a since of -1 starts at the oldest record.
u64 unsigned_member(const Value& root, const char* key, i64 fallback) {
    return static_cast<u64>(root.integer(key, fallback));
}

std::string touch_status(const Request& r) { return r.hub.status_json(); }

std::string touch_events(const Request& r) {
    return r.hub.events_json(unsigned_member(r.root, "since", 0), unsigned_member(r.root, "limit", 512));
}

std::string touch_gestures(const Request& r) {
    return r.hub.gestures_json(unsigned_member(r.root, "since", 0), unsigned_member(r.root, "limit", 512));
}

std::string key_synth(const Request& r) {
    return r.hub.key_synth_json(unsigned_member(r.root, "since_frame", 0), unsigned_member(r.root, "limit", 1024));
}

// ---- Immediate injection ----

std::string touch_back(const Request& r) {
    // The gesture is submitted ready-made and bypasses the recognizer, so it shows up among the
    // gestures without touch events behind it.
    Gesture g;
    g.kind = GestureKind::back;
    g.t_ms = touch_clock_ms();
    g.fingers = 1;
    g.source = TouchSource::tcp;
    r.hub.submit_gesture(g);
    return kOk;
}

std::string pointer_event(const Request& r, TouchPhase phase) {
    const std::optional<Point> p = point_of(r.root);
    if (!p) return json::error_reply(kNonFinite);
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    e.pointer = r.pointer;
    e.phase = phase;
    e.source = TouchSource::tcp;
    if (r.drawable) {
        e.dx = p->x;
        e.dy = p->y;
        // The event carries both coordinate pairs whichever space the request used; the hub
        // derives the missing pair from the current layout.
        e.in_view = r.hub.drawable_to_view(p->x, p->y, &e.vx, &e.vy);
    } else {
        const TouchPresentation presentation = r.hub.presentation();
        e.vx = p->x;
        e.vy = p->y;
        r.hub.view_to_drawable(p->x, p->y, &e.dx, &e.dy);
        // The far edges are exclusive: in a view 240 wide, 239.5 is inside and 240 is outside. A
        // point outside is still submitted, with in_view false.
        e.in_view = p->x >= 0 && p->y >= 0 && p->x < static_cast<float>(presentation.view_width) &&
                    p->y < static_cast<float>(presentation.view_height);
    }
    // The recognizer sees the event during this call, but the event is handed to the game only
    // with the next drain.
    r.hub.submit(e);
    return kOk;
}

std::string touch_down(const Request& r) { return pointer_event(r, TouchPhase::down); }
std::string touch_move(const Request& r) { return pointer_event(r, TouchPhase::move); }
std::string touch_up(const Request& r) { return pointer_event(r, TouchPhase::up); }
std::string touch_cancel(const Request& r) { return pointer_event(r, TouchPhase::cancel); }

// ---- Scripted touches ----

std::string press(const Request& r, i64 default_hold) {
    std::string error;
    // Checked before the coordinates, so a request with both wrong reports the frame count.
    const std::optional<u32> hold = frame_count(r.root, "hold_frames", default_hold, "", error);
    if (!hold) return json::error_reply(error);
    const std::optional<Point> p = point_of(r.root);
    if (!p) return json::error_reply(kNonFinite);
    // With the tap default of 4, the down is due at frame 0 and the up at frame 4; hold_frames 0
    // still puts the up at frame 1.
    return queue(r, {step_at(0, TouchPhase::down, r.pointer, *p, r.drawable),
                     step_at(at_least_one(*hold), TouchPhase::up, r.pointer, *p, r.drawable)});
}

// The two presses differ only in their default hold. At the hub's script rate 4 frames last about
// 67 ms and 40 frames about 670 ms; which gesture results depends on the timing set in the hub.
std::string touch_tap(const Request& r) { return press(r, 4); }
std::string touch_long_press(const Request& r) { return press(r, 40); }

std::string multi_finger_tap(const Request& r, int fingers) {
    const std::optional<Point> p = point_of(r.root);
    if (!p) return json::error_reply(kNonFinite);
    std::vector<TouchScriptStep> steps;
    // All fingers go down in frame 0 before one of them lifts in frame 4, so they overlap. A
    // three-finger tap at x 50 places them at 50, 62 and 74.
    for (const auto& [frame, phase] : {std::pair{0u, TouchPhase::down}, std::pair{kMultiTapHoldFrames, TouchPhase::up}}) {
        for (int k = 0; k < fingers; ++k) {
            const Point finger{p->x + kFingerSpacing * static_cast<float>(k), p->y};
            steps.push_back(step_at(frame, phase, kFirstExtraFinger + k, finger, r.drawable));
        }
    }
    return queue(r, std::move(steps));
}

std::string touch_two_finger_tap(const Request& r) { return multi_finger_tap(r, 2); }
std::string touch_three_finger_tap(const Request& r) { return multi_finger_tap(r, 3); }

std::string touch_drag(const Request& r) {
    const Value* points = r.root.get("points");
    if (points == nullptr || points->kind != Value::Kind::array || points->array.size() < 2) {
        return json::error_reply(kDragNeedsPoints);
    }
    std::string error;
    const std::optional<u32> per_point = frame_count(r.root, "frames_per_point", 2, "", error);
    if (!per_point) return json::error_reply(error);
    const std::optional<u32> hold = frame_count(r.root, "hold_end_frames", 1, "", error);
    if (!hold) return json::error_reply(error);

    std::vector<TouchScriptStep> steps;
    steps.reserve(points->array.size() + 1);
    // Kept in 64 bits and capped when stored, because a wrapped frame number would be sorted to
    // the front of the script.
    u64 frame = 0;
    Point last;
    for (const Value& point : points->array) {
        // Entries after the first two are ignored. Unlike point_of, a coordinate that is not a
        // number is refused here and does not become 0.
        if (point.kind != Value::Kind::array || point.array.size() < 2 ||
            point.array[0].kind != Value::Kind::number || point.array[1].kind != Value::Kind::number) {
            return json::error_reply(kDragBadPoint);
        }
        const std::optional<float> x = coordinate(point.array[0].number);
        const std::optional<float> y = coordinate(point.array[1].number);
        if (!x || !y) return json::error_reply(kNonFinite);
        last = Point{*x, *y};
        // The list is empty only for the first point, so the drag starts with one down and
        // continues with moves.
        const TouchPhase phase = steps.empty() ? TouchPhase::down : TouchPhase::move;
        steps.push_back(step_at(static_cast<u32>(std::min<u64>(frame, UINT32_MAX)), phase, r.pointer, last, r.drawable));
        frame += at_least_one(*per_point);
    }
    // The loop has stepped one interval past the last point; take that back, then add the hold.
    // Three points at 2 frames each sit at 0, 2 and 4, the loop leaves 6, and a hold of 1 gives 6
    // - 2 + 1 = 5 for the up.
    frame = frame - at_least_one(*per_point) + at_least_one(*hold);
    steps.push_back(step_at(static_cast<u32>(std::min<u64>(frame, UINT32_MAX)), TouchPhase::up, r.pointer, last,
                            r.drawable));
    return queue(r, std::move(steps));
}

std::string touch_script(const Request& r) {
    const Value* entries = r.root.get("steps");
    // An empty array is accepted: it queues zero steps and thereby drops the steps of an earlier
    // script that are still waiting.
    if (entries == nullptr || entries->kind != Value::Kind::array) return json::error_reply(kScriptNeedsSteps);
    std::vector<TouchScriptStep> steps;
    steps.reserve(entries->array.size());
    for (const Value& entry : entries->array) {
        const std::optional<TouchPhase> phase =
            entry.kind == Value::Kind::object ? phase_named(entry.str("phase", "")) : std::nullopt;
        if (!phase) return json::error_reply(kScriptBadPhase);
        const std::optional<Point> p = point_of(entry);
        if (!p) return json::error_reply(kNonFinite);
        std::string error;
        const std::optional<u32> frame = frame_count(entry, "f", 0, "touch_script step ", error);
        if (!frame) return json::error_reply(error);
        const i64 pointer = entry.integer("pointer", 0);
        // Clamped before narrowing, so that a number too large for 32 bits does not wrap round to
        // a different finger.
        steps.push_back(step_at(*frame, *phase, static_cast<i32>(std::clamp<i64>(pointer, INT32_MIN, INT32_MAX)), *p,
                                r.drawable));
    }
    // The steps may come in whatever frame order the request lists them; the hub sorts them and
    // keeps the given order within a frame.
    return queue(r, std::move(steps));
}

struct Command {
    std::string_view name;
    std::string (*run)(const Request&);
};

// Tried in this order, by exact name.
constexpr Command kCommands[] = {
    {"touch_status", touch_status},
    {"touch_events", touch_events},
    {"touch_gestures", touch_gestures},
    {"key_synth", key_synth},
    {"touch_back", touch_back},
    {"touch_down", touch_down},
    {"touch_move", touch_move},
    {"touch_up", touch_up},
    {"touch_cancel", touch_cancel},
    {"touch_tap", touch_tap},
    {"touch_long_press", touch_long_press},
    {"touch_two_finger_tap", touch_two_finger_tap},
    {"touch_three_finger_tap", touch_three_finger_tap},
    {"touch_drag", touch_drag},
    {"touch_script", touch_script},
};

bool is_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The cheap look at the raw line that spares parsing most other requests.
bool may_be_touch_command(const std::string& line) {
    // The shorter search text, touch_ with its opening quote, is 7 characters long.
    if (line.size() < 7) return false;
    // A match elsewhere in the line, say in another member's value, costs only a parse, because
    // "cmd" itself is checked afterwards.
    return line.find("\"touch_") != std::string::npos || line.find("\"key_synth\"") != std::string::npos;
}

}  // namespace

bool touch_tcp_command(const std::string& line, std::string& reply) {
    if (!may_be_touch_command(line)) return false;
    std::string_view text = line;
    while (!text.empty() && is_whitespace(text.front())) text.remove_prefix(1);
    Value root;
    std::string error;
    // A line that does not parse is not claimed, even if it mentions a touch command; the parser's
    // error text is dropped.
    if (!json::parse(text, root, error) || root.kind != Value::Kind::object) return false;
    const std::string name = root.str("cmd", "");
    // Searching from position 0 only makes this a prefix test. Past this point the line is
    // claimed, so an unknown name starting with touch_ gets an error reply and is not passed on.
    if (name.rfind("touch_", 0) != 0 && name != "key_synth") return false;

    const Request request{root, TouchHub::instance(), root.str("space", "view") == "drawable",
                          static_cast<i32>(std::clamp<i64>(root.integer("pointer", 0), INT32_MIN, INT32_MAX))};
    for (const Command& command : kCommands) {
        if (command.name == name) {
            reply = command.run(request);
            return true;
        }
    }
    reply = json::error_reply("unknown touch command");
    return true;
}

}  // namespace korvane
