// The touch debug commands on the process-wide hub: which lines they take,
// the replies, the events they inject and the scripts they queue, replayed
// through the hub's drain frame by frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/runtime/host/json_reader.h"
#include "src/runtime/host/touch_commands.h"
#include "src/runtime/host/touch_hub.h"

namespace {

using namespace korvane;

// Every test here works on the one hub that touch_tcp_command reaches, so each starts from a reset
// in SetUp; otherwise events, scripts and sequence numbers of one test would show up in the next.
// The reset leaves the presentation as it was, so SetUp sets that separately.
class TouchCommands : public ::testing::Test {
protected:
    TouchHub& hub = TouchHub::instance();

    void SetUp() override {
        hub.reset_for_tests();
        hub.set_presentation(TouchPresentation{});  // the hub's default: 960 x 640 over 240 x 160
    }

    // Runs a line that must be taken as a touch command, whether it succeeds or is refused with an
    // error. The placeholder text makes a handler that returns true without writing a reply show
    // up in the comparison.
    std::string run(const std::string& line) {
        std::string reply = "untouched";
        EXPECT_TRUE(touch_tcp_command(line, reply)) << line;
        return reply;
    }

    // Drains frame after frame while a script runs; one line per event:
    // "frame phase pointer vx,vy".
    std::vector<std::string> replay() {
        std::vector<std::string> lines;
        // Frames count from 0 and the script's frame 0 falls on the first drain, so the printed
        // frame is the step's own frame. The bound of 4000 leaves room for the longest hold
        // tested, 3600 frames, and ends the loop if a script never finishes.
        for (u64 frame = 0; frame < 4000 && hub.script_active(); ++frame) {
            for (const TouchEvent& e : hub.drain(frame, 0).events) {
                char line[96];
                std::snprintf(line, sizeof line, "%llu %s %d %g,%g", static_cast<unsigned long long>(e.frame),
                              touch_phase_name(e.phase), e.pointer, static_cast<double>(e.vx),
                              static_cast<double>(e.vy));
                lines.emplace_back(line);
            }
        }
        return lines;
    }
};

// A false result leaves the line to other handlers, so the reply must stay as it was. A line is
// taken when it is one complete object whose cmd is exactly key_synth or starts with touch_, in
// lower case. Finding those words in another field, or in a bare array or string, is not enough.
TEST_F(TouchCommands, OnlyWholeTouchObjectsAreTaken) {
    const char* const others[] = {
        "",
        "\"touch",
        "{\"cmd\":\"ping\",\"note\":\"touch_status\"}",  // passes the quick filter only
        "{\"cmd\":\"status\"}",
        "{\"cmd\":\"touch_status\"} {\"cmd\":\"touch_status\"}",
        "{\"cmd\":\"touch_status\"",
        "[\"touch_status\"]",
        "{\"cmd\":1,\"a\":\"touch_\"}",
        "{\"cmd\":\"Touch_status\",\"a\":\"touch_\"}",
        "{\"cmd\":\"key_synth_x\"}",
        "{\"cmd\":\"touch\",\"b\":\"key_synth\"}",
    };
    for (const char* line : others) {
        std::string reply = "untouched";
        EXPECT_FALSE(touch_tcp_command(line, reply)) << line;
        EXPECT_EQ(reply, "untouched") << line;
    }
    // The prefix alone claims the line: an unknown name behind touch_ gets an error reply instead
    // of being passed on.
    EXPECT_EQ(run("{\"cmd\":\"touch_\"}"), "{\"ok\":false,\"error\":\"unknown touch command\"}");
    EXPECT_EQ(run("{\"cmd\":\"touch_nothing\",\"x\":1}"), "{\"ok\":false,\"error\":\"unknown touch command\"}");
    EXPECT_EQ(run(" \t{\"cmd\":\"touch_status\"}\r\n"), hub.status_json());
    EXPECT_EQ(run("{\"cmd\":\"key_synth\"}"), "{\"ok\":true,\"total\":0,\"samples\":[]}");
}

TEST_F(TouchCommands, ReadingCommandsPassTheirWindow) {
    // Pointer 9 was never down, yet each move is stored and numbered, which gives the events 1 to
    // 5 for the windows below.
    for (int i = 0; i < 5; ++i) run("{\"cmd\":\"touch_move\",\"pointer\":9}");
    auto seqs = [&](const std::string& line) {
        json::Value report;
        std::string error;
        EXPECT_TRUE(json::parse(run(line), report, error)) << error;
        std::string out;
        for (const json::Value& e : report.get("events")->array) out += std::to_string(e.integer("seq", 0)) + " ";
        return out;
    };
    EXPECT_EQ(seqs("{\"cmd\":\"touch_events\"}"), "1 2 3 4 5 ");
    // The window starts after since and fills from its old end: since 2 leaves 3, 4 and 5, and
    // limit 2 returns 3 and 4, not the newest two. A reader can thus page forward by passing the
    // last number it got. Numbers may also come as strings, here in hex, and negative values act
    // as no restriction.
    EXPECT_EQ(seqs("{\"cmd\":\"touch_events\",\"since\":\"0x2\",\"limit\":2}"), "3 4 ");
    EXPECT_EQ(seqs("{\"cmd\":\"touch_events\",\"since\":-1,\"limit\":-1}"), "1 2 3 4 5 ");
    EXPECT_EQ(seqs("{\"cmd\":\"touch_events\",\"since\":5}"), "");
    hub.record_key_synth(KeySynthSample{7, 0x3FF, 0x3FE, 0x3FE});
    // The total counts what was recorded, not what the window returns: the sample of frame 7 lies
    // before frame 8, but is still counted.
    EXPECT_EQ(run("{\"cmd\":\"key_synth\",\"since_frame\":8}"), "{\"ok\":true,\"total\":1,\"samples\":[]}");
    EXPECT_EQ(run("{\"cmd\":\"touch_gestures\",\"limit\":1}"), hub.gestures_json(0, 1));
}

TEST_F(TouchCommands, ImmediateEventsMapTheirSpace) {
    // With the default scale of 4, view (10, 20.5) becomes drawable (40, 82), and drawable (100,
    // -4) becomes view (25, -1). Coordinates are limited before they are mapped: y 3e6 is cut to
    // 1000000 in the view, which gives 4000000 in the drawable.
    const char* const lines[] = {
        "{\"cmd\":\"touch_down\",\"x\":10,\"y\":20.5}",  // view pixels on the default presentation
        "{\"cmd\":\"touch_move\",\"x\":240,\"y\":0,\"space\":\"VIEW\"}",
        "{\"cmd\":\"touch_up\",\"space\":\"drawable\",\"x\":100,\"y\":-4,\"pointer\":2}",
        "{\"cmd\":\"touch_cancel\",\"x\":\"5\",\"y\":3e6,\"pointer\":\"7\"}",  // a string is no coordinate
    };
    for (const char* line : lines) EXPECT_EQ(run(line), "{\"ok\":true}") << line;
    // 1e999 is refused, not cut to the limit like 3e6, and no event is stored: the total below
    // stays 4.
    EXPECT_EQ(run("{\"cmd\":\"touch_down\",\"x\":1e999}"),
              "{\"ok\":false,\"error\":\"touch coordinates must be finite numbers\"}");
    const std::string expected =
        "{\"ok\":true,\"total\":4,\"oldest\":1,\"newest\":4,\"events\":["
        "{\"seq\":1,\"t_ms\":T,\"frame\":0,\"pointer\":0,\"phase\":\"down\",\"source\":\"tcp\",\"dx\":40.0,"
        "\"dy\":82.0,\"vx\":10.00,\"vy\":20.50,\"in_view\":true},"
        "{\"seq\":2,\"t_ms\":T,\"frame\":0,\"pointer\":0,\"phase\":\"move\",\"source\":\"tcp\",\"dx\":960.0,"
        "\"dy\":0.0,\"vx\":240.00,\"vy\":0.00,\"in_view\":false},"
        "{\"seq\":3,\"t_ms\":T,\"frame\":0,\"pointer\":2,\"phase\":\"up\",\"source\":\"tcp\",\"dx\":100.0,"
        "\"dy\":-4.0,\"vx\":25.00,\"vy\":-1.00,\"in_view\":false},"
        "{\"seq\":4,\"t_ms\":T,\"frame\":0,\"pointer\":7,\"phase\":\"cancel\",\"source\":\"tcp\",\"dx\":0.0,"
        "\"dy\":4000000.0,\"vx\":0.00,\"vy\":1000000.00,\"in_view\":false}]}";
    std::string report = hub.events_json(0, 0);
    for (size_t at = report.find("\"t_ms\":"); at != std::string::npos; at = report.find("\"t_ms\":", at + 1)) {
        // The key with its quotes and colon is 7 characters long, so this replaces just the digits
        // up to the next comma.
        report.replace(at + 7, report.find(',', at) - at - 7, "T");  // the touch clock is real time
    }
    EXPECT_EQ(report, expected);

    EXPECT_EQ(run("{\"cmd\":\"touch_back\",\"x\":5}"), "{\"ok\":true}");
    // Back arrives as a finished gesture, not as touch events. It waits here because the reset
    // left no claims, and the x of the request is ignored.
    const std::vector<Gesture> actions = hub.take_host_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, GestureKind::back);
    EXPECT_EQ(actions[0].source, TouchSource::tcp);
    EXPECT_EQ(actions[0].fingers, 1);
    EXPECT_EQ(actions[0].x, 0);
}

TEST_F(TouchCommands, ScriptedCommandsQueueTheirSteps) {
    struct Case {
        const char* line;
        const char* reply;
        std::vector<std::string> events;
    };
    const char* const queued2 = "{\"ok\":true,\"queued_steps\":2}";
    // The cases fix defaults and limits. A tap holds 4 frames and a long press 40, about 670 ms at
    // 16.7427 ms per frame. A hold of 0 becomes 1 and 1e9 becomes 3600, and x -5e9 is cut to
    // -1e+06. Taps with several fingers ignore the pointer given, use 100 and up, and set the
    // fingers 12 view pixels apart. A drag has one step per point plus the up: with 2 frames per
    // point, three points fall on 0, 2 and 4, and the up follows one frame later.
    const Case cases[] = {
        {"{\"cmd\":\"touch_tap\",\"x\":10,\"y\":20,\"pointer\":3}", queued2, {"0 down 3 10,20", "4 up 3 10,20"}},
        {"{\"cmd\":\"touch_tap\",\"hold_frames\":0}", queued2, {"0 down 0 0,0", "1 up 0 0,0"}},
        {"{\"cmd\":\"touch_tap\",\"hold_frames\":1e9}", queued2, {"0 down 0 0,0", "3600 up 0 0,0"}},
        {"{\"cmd\":\"touch_tap\",\"space\":\"drawable\",\"x\":40,\"y\":80}", queued2, {"0 down 0 10,20", "4 up 0 10,20"}},
        {"{\"cmd\":\"touch_long_press\",\"x\":-5e9}", queued2, {"0 down 0 -1e+06,0", "40 up 0 -1e+06,0"}},
        {"{\"cmd\":\"touch_two_finger_tap\",\"x\":5,\"y\":6,\"pointer\":9}",
         "{\"ok\":true,\"queued_steps\":4}",
         {"0 down 100 5,6", "0 down 101 17,6", "4 up 100 5,6", "4 up 101 17,6"}},
        {"{\"cmd\":\"touch_three_finger_tap\",\"x\":5,\"y\":6}",
         "{\"ok\":true,\"queued_steps\":6}",
         {"0 down 100 5,6", "0 down 101 17,6", "0 down 102 29,6", "4 up 100 5,6", "4 up 101 17,6", "4 up 102 29,6"}},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[10,0],[20,0]]}",
         "{\"ok\":true,\"queued_steps\":4}",
         {"0 down 0 0,0", "2 move 0 10,0", "4 move 0 20,0", "5 up 0 20,0"}},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0,9],[1,2]],\"frames_per_point\":0,\"hold_end_frames\":0,\"pointer\":4}",
         "{\"ok\":true,\"queued_steps\":3}",
         {"0 down 4 0,0", "1 move 4 1,2", "2 up 4 1,2"}},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"down\",\"x\":1,\"y\":2,\"pointer\":7,\"f\":3},"
         "{\"phase\":\"up\",\"f\":\"1\"},{\"phase\":\"cancel\",\"f\":3,\"pointer\":7}],\"pointer\":5}",
         "{\"ok\":true,\"queued_steps\":3}",
         {"1 up 0 0,0", "3 down 7 1,2", "3 cancel 7 0,0"}},
        {"{\"cmd\":\"touch_script\",\"steps\":[]}", "{\"ok\":true,\"queued_steps\":0}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears pointers and clock left by the case before, so that each replay starts from the
        // same state.
        hub.reset_for_tests();
        EXPECT_EQ(run(c.line), c.reply);
        EXPECT_EQ(replay(), c.events);
    }
}

// A request is checked as a whole before any of it is queued: in the script whose second step has
// the phase "Down", the valid first step must not run either. Unlike a frame count of 0, which is
// raised to 1, a negative one is an error, also when written as a string.
TEST_F(TouchCommands, RefusedRequestsQueueNothing) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0]]}", "touch_drag needs points:[[x,y],...] (>=2)"},
        {"{\"cmd\":\"touch_drag\",\"points\":{\"a\":1}}", "touch_drag needs points:[[x,y],...] (>=2)"},
        {"{\"cmd\":\"touch_drag\"}", "touch_drag needs points:[[x,y],...] (>=2)"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1]]}", "touch_drag point must be [x,y]"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1,\"2\"]]}", "touch_drag point must be [x,y]"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],7]}", "touch_drag point must be [x,y]"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1,-1e400]]}", "touch coordinates must be finite numbers"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1,1]],\"frames_per_point\":-1}",
         "frames_per_point must not be negative"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1,1]],\"hold_end_frames\":\"-2\"}",
         "hold_end_frames must not be negative"},
        {"{\"cmd\":\"touch_tap\",\"hold_frames\":-1}", "hold_frames must not be negative"},
        {"{\"cmd\":\"touch_long_press\",\"y\":1e999}", "touch coordinates must be finite numbers"},
        {"{\"cmd\":\"touch_three_finger_tap\",\"x\":-1e999}", "touch coordinates must be finite numbers"},
        {"{\"cmd\":\"touch_script\",\"steps\":{}}", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
        {"{\"cmd\":\"touch_script\"}", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"down\"},{\"phase\":\"Down\"}]}",
         "touch_script step needs phase down|move|up|cancel"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"down\"},[1]]}",
         "touch_script step needs phase down|move|up|cancel"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"f\":1}]}", "touch_script step needs phase down|move|up|cancel"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"up\",\"f\":-3}]}", "touch_script step f must not be negative"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"up\",\"x\":1e999}]}", "touch coordinates must be finite numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), json::error_reply(c.error));
        EXPECT_FALSE(hub.script_active());
    }
    // Nothing was reset between the cases, so this one check covers them all: no refused request
    // put an event into the hub directly.
    EXPECT_EQ(hub.events_total(), 0u);
}

}  // namespace
