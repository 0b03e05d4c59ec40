// The host services step over a scripted source of input snapshots: rewind
// capture and rewind, the state slots, the assist gate and script, the solar
// and pause hotkeys, the background and termination paths, the debug
// server's queued requests, the settings-menu showcase, the input record and
// the gyro.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/session/assist_script.h"
#include "src/runtime/session/host_services.h"
#include "src/runtime/session/input_record.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/state_slots.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;

// Runs session_host_services one step at a time against a real session. A test places the machine
// with at_frame, step queues one snapshot and runs the services, and the input source hands that
// snapshot over. The checks then read the session, the bus, the files in the temporary folder and
// the captured output.
class HostServices : public session_test::SessionFixture {
protected:
    HostServices() {
        args.state_dir = dir.path();
        args.save_path = dir.file("game.sav");
        args.rom_path = dir.file("game.gba");
        // With the queue empty the source hands out a default snapshot, so the services can also
        // be run without queued input.
        session.input_source = [this] {
            HostInputSnapshot in;
            if (!inputs.empty()) {
                in = inputs.front();
                inputs.pop_front();
            }
            return in;
        };
        // The override is a global that outlives the session, so it is put back to -1 (no
        // override) both before and after each test.
        g_solar_override_step = -1;
    }
    ~HostServices() override { g_solar_override_step = -1; }

    // Moves the machine to `frame`, marking EWRAM with it so a restored
    // state shows which frame it came from.
    void at_frame(u64 frame) {
        ppu->frame_counter = frame;
        session.sync_frames = frame;
        // Two bytes hold the frame, low byte first: frame 1950 is 0x79E, stored as 0x9E and 0x07.
        // A frame of 65536 or more would not read back whole through ewram_frame.
        bus->ewram[0] = static_cast<u8>(frame);
        bus->ewram[1] = static_cast<u8>(frame >> 8);
    }
    u64 ewram_frame() const { return u64{bus->ewram[0]} | u64{bus->ewram[1]} << 8; }

    // One step with this snapshot; returns what it printed.
    struct Printed {
        std::string out, err;
    };
    Printed step(const HostInputSnapshot& in = {}, bool no_new_frame = false) {
        inputs.push_back(in);
        // gtest allows one open capture per stream, so both are closed below before another step
        // can open them again.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        session_host_services(session, no_new_frame);
        Printed p;
        p.out = testing::internal::GetCapturedStdout();
        p.err = testing::internal::GetCapturedStderr();
        return p;
    }

    // Frames first..last, one step each.
    void run_frames(u64 first, u64 last) {
        for (u64 f = first; f <= last; ++f) {
            at_frame(f);
            step();
        }
    }

    static HostInputSnapshot pressing(bool HostInputSnapshot::*field) {
        HostInputSnapshot in;
        in.*field = true;
        return in;
    }

    std::deque<HostInputSnapshot> inputs;
};

TEST(RewindHistory, CapacityFromIntervalAndSeconds) {
    struct Case {
        u32 interval, seconds;
        size_t capacity;
        u64 used_interval;
    };
    // The capacity is 60 frames a second times the seconds, divided by the interval and rounded
    // up, plus one point so that the full span is covered. 30 s at 15 gives 1800 / 15 + 1 = 121; 2
    // s at 7 gives 120 / 7, rounded up to 18, + 1 = 19. Zero seconds gives no history at all, and
    // an interval of 0 counts as 1.
    for (const Case& c : {Case{15, 30, 121, 15}, Case{0, 1, 61, 1}, Case{15, 0, 0, 15}, Case{7, 2, 19, 7},
                          Case{60, 1, 2, 60}}) {
        SCOPED_TRACE(testing::Message() << c.interval << " frames, " << c.seconds << " s");
        SessionState s;
        session_rewind_begin(s, c.interval, c.seconds, 40);
        EXPECT_EQ(s.rewind.capacity, c.capacity);
        EXPECT_EQ(s.rewind.interval, c.used_interval);
        EXPECT_EQ(s.rewind.next_capture, 40u);
    }
}

TEST_F(HostServices, NothingWithoutAWindowOrInputSource) {
    session.input_source = nullptr;
    // A capture is due at frame 0, so the empty list below shows that the step took none.
    session_rewind_begin(session, 15, 30, 0);
    session_host_services(session, false);
    EXPECT_EQ(session.pump_count, 0u);
    EXPECT_TRUE(session.rewind.points.empty());
}

TEST_F(HostServices, RewindStepsBackASecondAndDropsNewerPoints) {
    session_rewind_begin(session, 15, 30, 0);
    run_frames(0, 200);
    ASSERT_EQ(session.rewind.points.size(), 14u);  // frames 0, 15, .. 195
    EXPECT_EQ(session.rewind.points.back().frame, 195u);

    const u64 epoch = g_runtime_state_epoch;
    // Leaves 100 entries unread in the sound ring; the rewind has to drop them, which the equal
    // read and write positions below show.
    bus->audio.ring_write = bus->audio.ring_read + 100;
    // The machine is at frame 200, so the target is 200 - 60 = 140, and the newest point not after
    // it is 135. The next capture is then due at 135 + 15 = 150, not at the 210 that was due
    // before.
    Printed p = step(pressing(&HostInputSnapshot::rewind_step));
    EXPECT_EQ(p.out, "rewind_loaded frame=135\n");
    EXPECT_EQ(ppu->frame_counter, 135u);
    EXPECT_EQ(ewram_frame(), 135u);
    EXPECT_EQ(session.rewind.points.back().frame, 135u) << "newer points are gone, the chosen one stays";
    EXPECT_EQ(session.last_presented_frame, 134u);
    EXPECT_EQ(session.rewind.next_capture, 150u);
    EXPECT_GT(g_runtime_state_epoch, epoch) << "the sound and the battery debounce start afresh";
    EXPECT_EQ(bus->audio.ring_read, bus->audio.ring_write);

    // Held: the next step goes back another second; capture resumes 15
    // frames after the restored one.
    p = step(pressing(&HostInputSnapshot::rewind_step));
    // A point exactly 60 frames back is good enough: 135 - 60 = 75, which is itself a capture
    // frame.
    EXPECT_EQ(p.out, "rewind_loaded frame=75\n");
    run_frames(76, 90);
    EXPECT_EQ(session.rewind.points.back().frame, 90u);
}

TEST_F(HostServices, RewindHistoryNotReady) {
    struct Case {
        u64 first_capture, now;
        bool ready;
    };
    // Below frame 60 only a point taken at frame 0 will do.
    for (const Case& c : {Case{0, 30, true}, Case{10, 50, false}, Case{10, 69, false}, Case{10, 70, true}}) {
        SCOPED_TRACE(testing::Message() << "captures from " << c.first_capture << ", rewind at " << c.now);
        // Each case needs an empty history: the point at frame 0 left by the first case would make
        // the second one ready. With captures from 10, a rewind at 69 looks for a point at or
        // before frame 9 and finds none, while at 70 the point at frame 10 just fits.
        session_rewind_begin(session, 15, 30, c.first_capture);
        run_frames(c.first_capture, c.now);
        const Printed p = step(pressing(&HostInputSnapshot::rewind_step));
        if (c.ready) {
            EXPECT_EQ(p.err, "");
            EXPECT_LT(ppu->frame_counter, c.now);
        } else {
            EXPECT_EQ(p.err, "[korvane:runtime] rewind history is not ready yet\n");
            EXPECT_EQ(ppu->frame_counter, c.now);
        }
    }
}

TEST_F(HostServices, HistoryKeepsItsCapacity) {
    session_rewind_begin(session, 15, 30, 0);
    // Captures at 0, 15, .. 1950 make 131 points. The history holds 121, so the ten oldest (0 to
    // 135) are dropped and 150 becomes the front.
    run_frames(0, 130 * 15);
    EXPECT_EQ(session.rewind.points.size(), 121u);
    EXPECT_EQ(session.rewind.points.front().frame, 10 * 15u);
    EXPECT_EQ(session.rewind.points.back().frame, 130 * 15u);
}

TEST_F(HostServices, SlotSaveAndLoad) {
    session_rewind_begin(session, 15, 30, 0);
    run_frames(0, 40);
    HostInputSnapshot save;
    save.save_slot = 3;
    const std::string path = session_state_slot_path(args, 3);
    Printed p = step(save);
    EXPECT_EQ(p.out, "savestate_saved slot=3 path=\"" + path + "\"\n");
    ASSERT_TRUE(std::filesystem::exists(path));

    run_frames(41, 90);
    HostInputSnapshot load;
    load.load_slot = 3;
    p = step(load);
    // rfind with position 0 matches only at the start of the text, so the value after pc=0x is
    // left open.
    EXPECT_EQ(p.out.rfind("savestate_loaded slot=3 path=\"" + path + "\" pc=0x", 0), 0u) << p.out;
    EXPECT_NE(p.out.find(" frame=40\n"), std::string::npos) << p.out;
    EXPECT_EQ(ewram_frame(), 40u);
    EXPECT_EQ(session.last_presented_frame, 39u);
    // The points taken up to frame 90 belong to the run that the load left, so none may stay for a
    // later rewind. The next capture is due at the restored frame itself.
    EXPECT_TRUE(session.rewind.points.empty());
    EXPECT_EQ(session.rewind.next_capture, 40u);

    // Nothing was saved to slot 5, so this load has to fail.
    load.load_slot = 5;
    p = step(load);
    EXPECT_EQ(p.err.rfind("[korvane:runtime] savestate load (slot 5) failed: ", 0), 0u) << p.err;
    EXPECT_EQ(ppu->frame_counter, 40u) << "the session keeps the state it had";
}

// The menu's quit request ends the session at the next step, whatever the
// assist gate says, and is used up.
TEST_F(HostServices, MenuQuitRequestSetsTheQuitFlag) {
    options.assist_tools = true;
    RuntimeUiContext ui;
    session.ui_context = &ui;
    at_frame(0);
    step(HostInputSnapshot{});
    EXPECT_FALSE(session.quit);
    ui.quit_request = true;
    step(HostInputSnapshot{});
    EXPECT_TRUE(session.quit);
    EXPECT_FALSE(ui.quit_request);
}

// With the game's assist tools gated and the menu's switch off, the slot keys
// and fast-forward do nothing, and the history takes no points; the fast
// boot runs all the same.
TEST_F(HostServices, AssistGate) {
    options.assist_tools = true;
    RuntimeUiContext ui;
    ui.fast_forward_speed = 3;
    session.ui_context = &ui;
    struct Case {
        bool switch_on;
        bool allowed;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.switch_on ? "assist switch on" : "assist switch off");
        ui.assist_enabled = c.switch_on;
        // Clears the slot file so that its presence below can only come from this case's own step.
        std::filesystem::remove(session_state_slot_path(args, 2));
        // Starts the history again at frame 0, so that the single step at frame 0 is due for a
        // capture and the gate alone decides whether it is taken.
        session_rewind_begin(session, 15, 30, 0);
        at_frame(0);
        HostInputSnapshot in;
        in.save_slot = 2;
        in.fast_forward = true;
        step(in);
        EXPECT_EQ(std::filesystem::exists(session_state_slot_path(args, 2)), c.allowed);
        EXPECT_EQ(session.fast_forward, c.allowed);
        // The speed is taken from the menu in both cases; the gate only decides whether
        // fast-forward is on.
        EXPECT_EQ(session.fast_forward_multiplier, 3);
        EXPECT_EQ(session.rewind.points.size(), c.allowed ? 1u : 0u);
    }

    ui.assist_enabled = false;
    session.fast_boot_end = 540;
    // 539 is the last frame of the fast boot, which runs at 60 whatever the menu's speed. At 540
    // the boot is over: its end is zeroed, fast-forward goes off and the menu's 3 returns.
    at_frame(539);
    step();
    EXPECT_TRUE(session.fast_forward);
    EXPECT_EQ(session.fast_forward_multiplier, 60);
    at_frame(540);
    step();
    EXPECT_FALSE(session.fast_forward);
    EXPECT_EQ(session.fast_boot_end, 0u);
    EXPECT_EQ(session.fast_forward_multiplier, 3);
}

TEST_F(HostServices, SolarHotkeys) {
    bus->solar.active = true;
    struct Case {
        int from;
        bool HostInputSnapshot::*key;
        std::string line;
    };
    // Steps run from 0 to 8 and are printed as 1 to 9. From no override (-1), brighter starts at
    // the lowest step and dimmer at the highest. Otherwise a key moves one step, as from 4 to 5,
    // printed as 6/9, and stops at either end.
    for (const Case& c : {Case{-1, &HostInputSnapshot::solar_brighter, "solar_level=1/9 brightness=0"},
                          Case{-1, &HostInputSnapshot::solar_dimmer, "solar_level=9/9 brightness=159"},
                          Case{4, &HostInputSnapshot::solar_brighter, "solar_level=6/9 brightness=63"},
                          Case{8, &HostInputSnapshot::solar_brighter, "solar_level=9/9 brightness=159"},
                          Case{0, &HostInputSnapshot::solar_dimmer, "solar_level=1/9 brightness=0"}}) {
        g_solar_override_step = c.from;
        EXPECT_EQ(step(pressing(c.key)).out, c.line + " (override; SolarLive releases)\n");
    }
    HostInputSnapshot both;
    // Both keys at once cancel out: nothing is printed and the step stays at 3.
    both.solar_brighter = both.solar_dimmer = true;
    g_solar_override_step = 3;
    EXPECT_EQ(step(both).out, "");
    EXPECT_EQ(g_solar_override_step, 3);
    EXPECT_EQ(step(pressing(&HostInputSnapshot::solar_live)).out, "solar_override=off (no provider, sensor dark)\n");
    EXPECT_EQ(g_solar_override_step, -1);

    // Without an active solar sensor the key is ignored, so the override stays off.
    bus->solar.active = false;
    EXPECT_EQ(step(pressing(&HostInputSnapshot::solar_brighter)).out, "");
    EXPECT_EQ(g_solar_override_step, -1);
}

TEST_F(HostServices, PauseHotkeyDuringAFocusPauseResumes) {
    session.paused = true;
    session.paused_by_focus = true;
    // The hotkey ends the focus pause and must clear both flags. The second press starts a pause
    // of the user's own, which is not marked as one made by the focus.
    step(pressing(&HostInputSnapshot::toggle_pause));
    EXPECT_FALSE(session.paused);
    EXPECT_FALSE(session.paused_by_focus);
    step(pressing(&HostInputSnapshot::toggle_pause));
    EXPECT_TRUE(session.paused);
    EXPECT_FALSE(session.paused_by_focus);
}

TEST_F(HostServices, TerminationWritesTheSuspendState) {
    const std::string state = session_suspend_state_path(args);
    const std::string marker = session_suspend_marker_path(args);
    // At frame 0 there is nothing to suspend, so no state file is written, yet the battery save is
    // flushed and the session still counts as suspended.
    at_frame(0);
    Printed p = step(pressing(&HostInputSnapshot::terminating));
    EXPECT_EQ(p.err,
              "[korvane:runtime] terminating: save=flushed suspend_state=FAILED no frame run, previous state kept\n");
    EXPECT_FALSE(std::filesystem::exists(state));
    EXPECT_TRUE(session.suspended);

    at_frame(25);
    p = step(pressing(&HostInputSnapshot::terminating));
    EXPECT_EQ(p.err, "[korvane:runtime] terminating: save=flushed suspend_state=" + state + "\n");
    EXPECT_TRUE(std::filesystem::exists(state));
    // The first line of the marker is the frame at which the state was taken.
    EXPECT_EQ(kvtest::read_text(marker), "25\nmissing\n");
    EXPECT_TRUE(session.suspended);

    // A state that cannot be written (its folder cannot be made below a
    // file) leaves no suspension to resume.
    kvtest::write_text(dir.file("plain"), "a file\n");
    args.state_dir = dir.file("plain/states");
    p = step(pressing(&HostInputSnapshot::entered_background));
    // Only the start of the message is compared, as the reason after FAILED is left open.
    EXPECT_EQ(p.err.rfind("[korvane:runtime] entering background: save=flushed suspend_state=FAILED ", 0), 0u) << p.err;
}

TEST_F(HostServices, ObserveRequestsAreServedOnce) {
    session.observe.server_running = true;
    at_frame(12);
    ObserveRequest save;
    save.save = true;
    save.path = dir.file("observed.state");
    // The session only borrows the request: the step writes done, ok and error into it and then
    // clears pending, so the request has to outlive the step.
    session.observe.pending = &save;
    Printed p = step();
    EXPECT_EQ(p.out, "observer_savestate_saved path=\"" + save.path + "\" ok=1\n");
    EXPECT_TRUE(save.done);
    EXPECT_TRUE(save.ok);
    EXPECT_EQ(session.observe.pending, nullptr);

    // Moves the machine on, so that reading 12 back from EWRAM can only come from the saved state.
    at_frame(80);
    ObserveRequest load;
    load.path = save.path;
    session.observe.pending = &load;
    p = step();
    EXPECT_EQ(p.out, "observer_savestate_loaded path=\"" + save.path + "\" ok=1\n");
    EXPECT_EQ(ewram_frame(), 12u);
    EXPECT_EQ(session.last_presented_frame, 11u);

    ObserveRequest missing;
    missing.path = dir.file("none.state");
    session.observe.pending = &missing;
    // A failed load is still finished: it is marked done and carries an error text, so that
    // whoever waits for it is not left waiting.
    p = step();
    EXPECT_EQ(p.out, "observer_savestate_loaded path=\"" + missing.path + "\" ok=0\n");
    EXPECT_TRUE(missing.done);
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(HostServices, AssistScriptRunsOnItsPumps) {
    std::string bad;
    // Events are pump:action, split by semicolons. The slot may follow its action with or without
    // a space, and the log repeats the action as it was written. The numbers count steps, not
    // frames, so the six steps below are pumps 1 to 6.
    ASSERT_TRUE(parse_assist_script("1:fast_on;4:save 2;4:load2;4:fast_off;6:rewind", &session.assist_script, &bad));
    session_rewind_begin(session, 15, 30, 0);
    at_frame(0);
    EXPECT_EQ(step().out, "assist_script_event pump=1 action=fast_on\n");
    EXPECT_TRUE(session.fast_forward);
    EXPECT_EQ(step().out, "");
    EXPECT_TRUE(session.fast_forward) << "the script holds fast-forward";
    step();
    // Only the frame jumps to 77. The pump count goes up by one for each step, so the events for
    // pump 4 are still due at the next one.
    at_frame(77);
    const std::string slot = session_state_slot_path(args, 2);
    Printed p = step();
    // The three events of pump 4 are all logged before the save and the load are carried out, so
    // the text ahead of the first save line holds just the event lines.
    EXPECT_EQ(p.out.substr(0, p.out.find("savestate_saved")),
              "assist_script_event pump=4 action=save 2\nassist_script_event pump=4 action=load2\n"
              "assist_script_event pump=4 action=fast_off\n");
    EXPECT_NE(p.out.find("savestate_saved slot=2 path=\"" + slot + "\"\nsavestate_loaded slot=2"), std::string::npos)
        << "save first, then load: " << p.out;
    EXPECT_FALSE(session.fast_forward);
    step();
    p = step();
    EXPECT_EQ(p.out, "assist_script_event pump=6 action=rewind\n");
    // The load at pump 4 emptied the history. Had the point from frame 0 stayed, a rewind from 77
    // would look back to 17 and find it.
    EXPECT_EQ(p.err, "[korvane:runtime] rewind history is not ready yet\n");
}

TEST_F(HostServices, InputRecordWritesChangedKeys) {
    InputRecord record;
    ASSERT_TRUE(input_record_open(record, dir.file("keys.txt")));
    session.input_record = &record;
    HostInputSnapshot in;
    // Keys are active low: 0x3FF is nothing pressed, 0x3FE is bit 0 pressed. Frames 4 and 6 repeat
    // the value before them and so get no row.
    for (const auto& [frame, keys] : std::vector<std::pair<u64, u16>>{{3, 0x3FF}, {4, 0x3FF}, {5, 0x3FE}, {6, 0x3FE}}) {
        at_frame(frame);
        in.keys = keys;
        step(in);
    }
    // The record holds the keys the game sees, the user's and the synthesized ones together: 0x3FE
    // & 0x3EF = 0x3EE, a change, so frame 7 gets a row though the snapshot is the same.
    bus->io.set_synthesized_keyinput(0x3EF);  // the game's policy holds Right
    at_frame(7);
    step(in);
    // The record is still open here, so its rows must already have reached the file and not wait
    // for a close.
    EXPECT_EQ(kvtest::read_text(dir.file("keys.txt")),
              "# korvane-keyinput-v1\n# frame,keyinput_active_low\n3,0x03FF\n5,0x03FE\n7,0x03EE\n");

    // Replayed keys are not the user's: nothing of the snapshot reaches the
    // machine.
    session.input_replay_active = true;
    // Starts from all keys released while the snapshot has every key pressed, so any leak into the
    // machine would change the value checked below.
    bus->io.set_keyinput(0x3FF);
    in.keys = 0x000;
    step(in);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3FF);
}

TEST_F(HostServices, GyroOffsetIsClampedBeforeItBecomesAnInteger) {
    bus->gyro.active = true;
    args.gyro_sensitivity = 1.0f;
    struct Case {
        float gyro_z;
        bool drag;
        i32 dx;
        float calibration;
        i32 offset;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A gyro_z of 1 gives -128, times the calibration: 0.5 gives -64, and 1 with calibration 2
    // gives -256. A calibration of 0 or NaN counts as 1. While dragging, each unit of dx gives 25.
    // Results are held to -1536..1536 and a NaN reading gives 0, because converting a float that
    // does not fit to an integer is undefined in C++.
    for (const Case& c : {Case{0.5f, false, 0, 0.0f, -64}, Case{1.0f, false, 0, 2.0f, -256},
                          Case{0.0f, true, 10, 0.0f, 250}, Case{1e30f, false, 0, 0.0f, -1536},
                          Case{-inf, false, 0, 0.0f, 1536}, Case{std::nanf(""), false, 0, 0.0f, 0},
                          Case{1.0f, false, 0, std::nanf(""), -128}}) {
        SCOPED_TRACE(testing::Message() << "gyro_z " << c.gyro_z << " dx " << c.dx);
        options.gyro_calibration = c.calibration;
        HostInputSnapshot in;
        in.gyro_z = c.gyro_z;
        in.mouse_drag = c.drag;
        in.mouse_dx = c.dx;
        step(in);
        EXPECT_EQ(bus->gyro.sample_offset, c.offset);
    }
}

// KORVANE_UI_SHOWCASE is read once per session: each case in a child.
TEST(HostServicesShowcase, OpensTheMenuAndStepsThroughItsTabs) {
    struct Case {
        const char* value;
        u64 opens;  // 0: never
        u64 every;
    };
    // The value is the opening pump, then the pumps per tab. With 3,2 the menu opens at pump 3,
    // shows tab 0 at pumps 3 and 4, tab 1 at 5 and 6, tab 2 at 7 and 8, and starts over at 9. A
    // second number that is absent or 0 takes the value of the first, and a first number of 0
    // keeps the menu shut.
    for (const Case& c : {Case{"3,2", 3, 2}, Case{"4", 4, 4}, Case{"2,0", 2, 2}, Case{"0,5", 0, 0}}) {
        SCOPED_TRACE(c.value);
        const kvtest::ChildResult r = kvtest::run_test_in_child("HostServicesShowcaseChild.Pumps",
                                                                {{"KORVANE_UI_SHOWCASE", c.value}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string expected;
        // The count of 12 and the line format must match the loop in Pumps, as the text is
        // compared as one block.
        for (u64 pump = 1; pump <= 12; ++pump) {
            const bool open = c.opens != 0 && pump >= c.opens;
            const u64 tab = open ? (pump - c.opens) / c.every : 0;
            expected += "pump=" + std::to_string(pump) + " open=" + (open ? "1" : "0") +
                        " section=" + std::to_string(tab % 3) + "\n";
        }
        // The child's output also holds gtest's own lines, so the block is searched for, not
        // compared with the whole.
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
}

// Gives the child test a suite name of its own, by which the parent picks it, while keeping the
// HostServices fixture.
class HostServicesShowcaseChild : public HostServices {};

TEST_F(HostServicesShowcaseChild, Pumps) {
    // In a normal run the variable is not set up for this test, so it only does its work when
    // started as a child.
    if (!kvtest::in_child()) GTEST_SKIP() << "run by HostServicesShowcase";
    // Three items, each with a section of its own, make the three tabs that the parent counts with
    // % 3.
    const RecompRuntimeUiItem items[3] = {
        {"a", "One", "A", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"b", "Two", "B", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"c", "Three", "C", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}};
    RecompRuntimeUiSpec spec{};
    spec.items = items;
    spec.item_count = 3;
    RecompRuntimeUi* menu = recomp_runtime_ui_create(&spec);
    ASSERT_NE(menu, nullptr);
    session.menu = menu;
    std::string lines;
    for (u64 pump = 1; pump <= 12; ++pump) {
        // Called directly, without step, so the input source finds its queue empty and hands out
        // default snapshots: the menu is moved by the showcase and not by a key.
        session_host_services(session, false);
        lines += "pump=" + std::to_string(pump) + " open=" + std::to_string(recomp_runtime_ui_is_open(menu)) +
                 " section=" + std::to_string(menu->section) + "\n";
    }
    // The session lets go of the menu before it is destroyed, so no pointer to freed memory stays
    // behind for the fixture's teardown.
    session.menu = nullptr;
    recomp_runtime_ui_destroy(menu);
    // Printed in one go after the loop, so nothing the services print can land between the lines.
    std::printf("%s", lines.c_str());
}

}  // namespace
