// The touch hub's reports: layout, the windows of sequence numbers and
// frames they list, the word tables, and that every report parses back.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "src/runtime/host/json_reader.h"
#include "src/runtime/host/touch_hub.h"

namespace {

using namespace korvane;
using json::Value;

Value parsed(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_TRUE(json::parse(text, v, error)) << error << "\n" << text.substr(0, 400);
    EXPECT_EQ(v.kind, Value::Kind::object);
    return v;
}

// Whole rings are counted in the text: building trees of tens of thousands
// of members is slow under the sanitizers.
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TouchEvent move_event(u32 t_ms) {
    TouchEvent e;
    e.t_ms = t_ms;
    e.pointer = 3;
    e.phase = TouchPhase::move;  // a pointer that is not down: stored, no gesture
    return e;
}

class TouchReports : public ::testing::Test {
protected:
    std::unique_ptr<TouchHub> owned = std::make_unique<TouchHub>();
    TouchHub& hub = *owned;
};

TEST_F(TouchReports, AHubThatSawNothing) {
    EXPECT_EQ(hub.events_json(0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"events\":[]}");
    EXPECT_EQ(hub.gestures_json(0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"gestures\":[]}");
    EXPECT_EQ(hub.key_synth_json(0, 0), "{\"ok\":true,\"total\":0,\"samples\":[]}");
    TouchPresentation p;
    p.margins[0] = 8;
    p.margins[3] = 2;
    p.safe_insets[1] = 44;
    p.px_per_mm = 17.25f;
    hub.set_presentation(p);
    hub.set_claims(0x22);
    EXPECT_EQ(hub.status_json(),
              "{\"ok\":true,\"claims\":34,\"active_pointers\":0,\"script_pending\":0,\"script_clock\":false,"
              "\"events\":0,\"gestures\":0,\"synth_frames\":0,\"drawable\":[960,640],\"layout\":[0,0,960,640],"
              "\"view\":[240,160],\"margins\":[8,0,0,2],\"px_per_mm\":17.250,\"insets\":[0,44,0,0]}");
    const Value all = parsed(hub.diagnostics_json());
    EXPECT_EQ(all.object.size(), 4u);
    for (const char* part : {"status", "events", "gestures", "key_synth"}) EXPECT_NE(all.get(part), nullptr) << part;
}

TEST_F(TouchReports, StatusCountsPointersAndScript) {
    TouchEvent down = move_event(0);
    down.phase = TouchPhase::down;
    hub.submit(down);
    hub.queue_script({TouchScriptStep{}, TouchScriptStep{}, TouchScriptStep{}});
    const Value status = parsed(hub.status_json());
    EXPECT_EQ(status.num("active_pointers", -1), 1);
    EXPECT_EQ(status.num("script_pending", -1), 3);
    EXPECT_EQ(status.num("events", -1), 1);
    hub.drain(1, 100);  // the script starts: its clock is in force
    EXPECT_TRUE(parsed(hub.status_json()).get("script_clock")->boolean);
}

TEST_F(TouchReports, EventsListAWindowOfTheRing) {
    for (u32 i = 1; i <= 10000; ++i) hub.submit(move_event(i));
    constexpr u64 kAll = std::numeric_limits<u64>::max();  // what -1 becomes
    struct Case {
        u64 since, limit;
        u64 first;  // 0: nothing listed
        size_t count;
    };
    const Case cases[] = {
        {0, 0, 1809, 512},       {9999, 0, 10000, 1}, {10000, 0, 0, 0},       {20000, 5, 0, 0},
        {5000, 3, 5001, 3},      {100, 2, 1809, 2},   {0, 100000, 1809, 8192}, {kAll, kAll, 1809, 8192},
    };
    for (const Case& c : cases) {
        const std::string text = hub.events_json(c.since, c.limit);
        if (c.count > 512) {
            EXPECT_EQ(count_of(text, "{\"seq\":"), c.count);
            EXPECT_NE(text.find("\"events\":[{\"seq\":" + std::to_string(c.first) + ","), std::string::npos);
            continue;
        }
        const Value report = parsed(text);
        EXPECT_EQ(report.num("total", 0), 10000);
        EXPECT_EQ(report.num("oldest", 0), 1809);
        EXPECT_EQ(report.num("newest", 0), 10000);
        const std::vector<Value>& events = report.get("events")->array;
        ASSERT_EQ(events.size(), c.count) << c.since << " " << c.limit;
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].num("seq", 0), static_cast<double>(c.first + i));
            EXPECT_EQ(events[i].num("t_ms", 0), static_cast<double>(c.first + i));  // the event stored under it
        }
    }
    // The combined document carries the whole ring.
    EXPECT_EQ(count_of(hub.diagnostics_json(), "{\"seq\":"), 8192u);
}

TEST_F(TouchReports, EntriesSpellEveryField) {
    TouchEvent e = move_event(77);
    e.pointer = -2;
    e.phase = TouchPhase::cancel;
    e.source = TouchSource::mouse;
    e.dx = 10.25f;
    e.dy = -3.5f;
    e.vx = 2.125f;
    e.vy = 1;
    e.in_view = true;
    hub.submit(e);
    hub.drain(9, 0);
    EXPECT_EQ(hub.events_json(0, 0),
              "{\"ok\":true,\"total\":1,\"oldest\":1,\"newest\":1,\"events\":[{\"seq\":1,\"t_ms\":77,\"frame\":9,"
              "\"pointer\":-2,\"phase\":\"cancel\",\"source\":\"mouse\",\"dx\":10.2,\"dy\":-3.5,\"vx\":2.12,"
              "\"vy\":1.00,\"in_view\":true}]}");

    Gesture g;
    g.kind = GestureKind::swipe;
    g.t_ms = 5;
    g.pointer = 1;
    g.x = 1.5f;
    g.y = 2;
    g.start_x = -1;
    g.start_y = 0.25f;
    g.drawable_x = 999;  // not reported
    g.velocity_x = 300.25f;
    g.velocity_y = -0.5f;
    g.duration_ms = 120;
    g.swipe = SwipeDirection::right;
    g.fingers = 1;
    g.start_in_view = true;
    g.source = TouchSource::tcp;
    hub.submit_gesture(g);
    EXPECT_EQ(hub.gestures_json(0, 0),
              "{\"ok\":true,\"total\":1,\"oldest\":1,\"newest\":1,\"gestures\":[{\"seq\":1,\"kind\":\"swipe\","
              "\"t_ms\":5,\"frame\":0,\"pointer\":1,\"x\":1.50,\"y\":2.00,\"start_x\":-1.00,\"start_y\":0.25,"
              "\"velocity_x\":300.2,\"velocity_y\":-0.5,\"duration_ms\":120,\"swipe\":\"right\",\"fingers\":1,"
              "\"start_in_view\":true,\"source\":\"tcp\"}]}");
}

TEST_F(TouchReports, WordsOutsideTheirTables) {
    struct Case {
        u8 kind, swipe, source;
        const char* kind_word;
        const char* swipe_word;
        const char* source_word;
    };
    const Case cases[] = {
        {8, 0, 0, "back", "none", "finger"},
        {9, 4, 2, "cancel", "down", "tcp"},
        {10, 5, 3, "unknown", "none", "unknown"},
        {255, 255, 255, "unknown", "none", "unknown"},
    };
    for (const Case& c : cases) {
        Gesture g;
        g.kind = static_cast<GestureKind>(c.kind);
        g.swipe = static_cast<SwipeDirection>(c.swipe);
        g.source = static_cast<TouchSource>(c.source);
        hub.submit_gesture(g);
        const Value entry = parsed(hub.gestures_json(hub.gestures_total() - 1, 1)).get("gestures")->array.at(0);
        EXPECT_EQ(entry.str("kind", ""), c.kind_word);
        EXPECT_EQ(entry.str("swipe", ""), c.swipe_word);
        EXPECT_EQ(entry.str("source", ""), c.source_word);
    }
    TouchEvent e = move_event(0);
    e.phase = static_cast<TouchPhase>(4);
    hub.submit(e);
    EXPECT_EQ(parsed(hub.events_json(0, 0)).get("events")->array.at(0).str("phase", ""), "unknown");
}

TEST_F(TouchReports, GesturesKeepTheNewestOfTheirRing) {
    for (int i = 0; i < 5000; ++i) hub.submit_gesture(Gesture{});
    const Value report = parsed(hub.gestures_json(0, 0));
    EXPECT_EQ(report.num("oldest", 0), 905);
    EXPECT_EQ(report.num("newest", 0), 5000);
    EXPECT_EQ(report.get("gestures")->array.size(), 512u);
    EXPECT_EQ(report.get("gestures")->array.front().num("seq", 0), 905);
    EXPECT_EQ(count_of(hub.diagnostics_json(), "{\"seq\":"), 4096u);
}

TEST_F(TouchReports, KeySynthFiltersByFrame) {
    // Two samples per frame: frames 0 to 499 fill the first thousand.
    for (u64 n = 0; n < 20000; ++n) hub.record_key_synth(KeySynthSample{n / 2, 0x3FF, static_cast<u16>(n & 0x3FF), 0x3FE});
    struct Case {
        u64 since_frame, limit;
        double first_frame;
        size_t count;
    };
    const Case cases[] = {
        {500, 0, 1808, 1024},  // the ring starts at sample 3616, past frame 500
        {9000, 0, 9000, 1024}, {9990, 0, 9990, 20}, {10000, 0, 0, 0}, {0, 100000, 1808, 16384},
    };
    for (const Case& c : cases) {
        const std::string text = hub.key_synth_json(c.since_frame, c.limit);
        if (c.count > 1024) {
            EXPECT_EQ(count_of(text, "{\"frame\":"), c.count);
            EXPECT_NE(text.find("[{\"frame\":" + std::to_string(static_cast<u64>(c.first_frame)) + ","), std::string::npos);
            continue;
        }
        const Value report = parsed(text);
        EXPECT_EQ(report.num("total", 0), 20000);
        const std::vector<Value>& samples = report.get("samples")->array;
        ASSERT_EQ(samples.size(), c.count) << c.since_frame;
        if (c.count != 0) {
            EXPECT_EQ(samples.front().num("frame", -1), c.first_frame);
        }
    }
    const Value sample = parsed(hub.key_synth_json(9999, 1)).get("samples")->array.at(0);
    EXPECT_EQ(sample.num("host", 0), 1023);
    EXPECT_EQ(sample.num("synth", 0), 19998 & 0x3FF);
    EXPECT_EQ(sample.num("composed", 0), 1022);

    // Below the ring's reach: frames 0 to 499 skipped however many there are.
    TouchHub fresh;
    for (u64 n = 0; n < 3000; ++n) fresh.record_key_synth(KeySynthSample{n / 2, 0x3FF, 0x3FF, 0x3FF});
    const std::vector<Value> samples = parsed(fresh.key_synth_json(500, 0)).get("samples")->array;
    ASSERT_EQ(samples.size(), 1024u);
    EXPECT_EQ(samples.front().num("frame", -1), 500);
    EXPECT_EQ(samples.back().num("frame", -1), 1011);
}

TEST_F(TouchReports, LongEntriesAreNeverCut) {
    Gesture g;
    g.x = g.y = g.start_x = g.start_y = g.velocity_x = g.velocity_y = -3.0e38f;
    hub.submit_gesture(g);
    TouchEvent e = move_event(0);
    e.dx = e.dy = e.vx = e.vy = 3.0e38f;
    hub.submit(e);
    const Value all = parsed(hub.diagnostics_json());
    EXPECT_FLOAT_EQ(static_cast<float>(all.get("gestures")->get("gestures")->array.at(0).num("velocity_y", 0)), -3.0e38f);
    EXPECT_FLOAT_EQ(static_cast<float>(all.get("events")->get("events")->array.at(0).num("vy", 0)), 3.0e38f);
}

}  // namespace
