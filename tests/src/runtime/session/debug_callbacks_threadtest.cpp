// The debug server's two arrangements over a real machine: the "--tcp"
// executor thread driven through its Context, and the "--tcp-observe"
// requests carried out by the frame loop's host services on another thread.
#include "src/runtime/session/debug_callbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "src/runtime/diagnostics/debug_dispatch.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/session/host_services.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;
using namespace std::chrono_literals;

// A guest slice that ends a frame every `frame_slices` calls (never when 0)
// and, while `hold` is set, waits inside the slice until it is cleared.
struct FakeGuest {
    std::mutex mutex;
    std::condition_variable changed;
    u64 frame_slices = 3;
    u64 calls = 0;
    bool hold = false;
    bool inside = false;        // a held slice is waiting
    u16 keys_seen = 0;          // KEYINPUT at the latest slice
    std::thread::id thread;     // where the latest slice ran

    bool slice(SessionState& s) {
        Lock lock(mutex);
        ++calls;
        keys_seen = s.bus->io.reg16(gba::io_reg::kKeyinput);
        thread = std::this_thread::get_id();
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        inside = false;
        if (frame_slices != 0 && calls % frame_slices == 0) ++g_runtime_vblank_starts;
        return true;
    }
    void set_hold(bool on) {
        Lock lock(mutex);
        hold = on;
        changed.notify_all();
    }
    u64 calls_now() {
        Lock lock(mutex);
        return calls;
    }
    void wait_inside() {
        Lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    using Lock = std::unique_lock<std::mutex>;
};

class Executor : public session_test::SessionFixture {
protected:
    Executor() {
        bind_runtime();
        g_runtime_vblank_starts = 0;
        control.slice = [this](SessionState& s) { return guest.slice(s); };
        control.park_timeout = 1h;  // a wait that should end at once would hang the test
        context = session_executor_context(session, control);
    }
    ~Executor() override {
        guest.set_hold(false);
        session_stop_executor(control, executor);
    }
    void start() { executor = std::thread([this] { session_guest_executor(session, control); }); }
    std::string status() { return context.run_status(); }
    bool status_has(const std::string& part) { return status().find(part) != std::string::npos; }

    FakeGuest guest;
    ExecutorControl control;
    std::thread executor;
    debug::TcpDebugServer::Context context;
};

TEST_F(Executor, StepRunsToTheNextFrameAlsoWhenItInterruptsARun) {
    start();
    EXPECT_TRUE(context.step());
    EXPECT_EQ(guest.calls, 3u);
    EXPECT_EQ(g_runtime_vblank_starts, 1u);
    context.pause();
    EXPECT_TRUE(status_has(R"("run":"paused","parked":true)")) << status();

    // Held inside the frame of a run, a step takes the run over and is
    // answered by that frame's end.
    guest.set_hold(true);
    context.resume();
    guest.wait_inside();
    EXPECT_TRUE(status_has(R"("run":"running","parked":false)")) << status();
    std::thread stepper([this] { EXPECT_TRUE(context.step()); });
    while (!status_has(R"("run":"stepping")")) std::this_thread::yield();
    guest.set_hold(false);
    stepper.join();
    context.pause();
    EXPECT_EQ(guest.calls % 3, 0u);
    EXPECT_TRUE(status_has(R"("run":"paused","parked":true)")) << status();
}

TEST_F(Executor, WedgedGuestAnswersFalseAfterItsBudgetAndParks) {
    guest.frame_slices = 0;
    start();
    EXPECT_FALSE(context.step());
    EXPECT_EQ(guest.calls, 2000000u);
    context.resume();  // a run on a wedged guest parks by itself
    while (guest.calls_now() < 4000000u) std::this_thread::yield();
    context.pause();
    EXPECT_EQ(guest.calls_now(), 4000000u);
    EXPECT_TRUE(status_has(R"("run":"paused","parked":true)")) << status();
}

TEST_F(Executor, SaveAndLoadParkTheExecutorFirst) {
    start();
    const std::string path = dir.file("a.state");
    std::string error;
    bus->ewram[5] = 0x11;
    context.resume();
    ASSERT_TRUE(context.savestate_save(path, error)) << error;
    EXPECT_TRUE(status_has(R"("parked":true)")) << status();
    bus->ewram[5] = 0x22;
    ppu->frame_counter = 99;
    ASSERT_TRUE(context.savestate_load(path, error)) << error;
    EXPECT_EQ(bus->ewram[5], 0x11);
    EXPECT_EQ(session.sync_frames, ppu->frame_counter);  // the after-load steps ran

    error.clear();
    EXPECT_FALSE(context.savestate_load(dir.file("missing.state"), error));
    EXPECT_NE(error.find("snapshot"), std::string::npos) << error;
}

// A guest that never leaves its slice: nothing may touch the machine from
// the server's thread, and the server is told so.
TEST_F(Executor, HeldExecutorRefusesStateFilesAndSingleSteps) {
    control.park_timeout = 20ms;
    guest.set_hold(true);
    start();
    context.resume();
    guest.wait_inside();
    const std::string path = dir.file("b.state");
    std::string error;
    EXPECT_FALSE(context.savestate_save(path, error));
    EXPECT_EQ(error, "core not parked (running/wedged) \xE2\x80\x94 pause first");
    EXPECT_FALSE(std::filesystem::exists(path));
    error.clear();
    EXPECT_FALSE(context.savestate_load(path, error));
    EXPECT_EQ(error, kNotParkedError);
    const u64 calls = guest.calls;
    EXPECT_FALSE(context.step_inst());
    EXPECT_EQ(guest.calls, calls);

    guest.set_hold(false);
    control.park_timeout = 1h;
    context.pause();
    const u64 parked_calls = guest.calls;
    EXPECT_TRUE(context.step_inst());
    EXPECT_EQ(guest.calls, parked_calls + 1);
    EXPECT_EQ(guest.thread, std::this_thread::get_id());
}

TEST_F(Executor, KeysGoToTheIoUnitOnlyFromTheGuestThread) {
    start();
    context.pause();
    context.set_keys(0x3FE);  // parked: at once
    EXPECT_EQ(bus->io.reg16(gba::io_reg::kKeyinput), 0x3FE);

    guest.set_hold(true);
    context.resume();
    guest.wait_inside();
    context.set_keys(0x3FB);
    EXPECT_EQ(bus->io.reg16(gba::io_reg::kKeyinput), 0x3FE);  // not from this thread
    const u64 calls = guest.calls;
    guest.set_hold(false);
    while (true) {
        std::unique_lock<std::mutex> lock(guest.mutex);
        if (guest.calls > calls) {
            EXPECT_EQ(guest.keys_seen, 0x3FB);
            break;
        }
        lock.unlock();
        std::this_thread::yield();
    }
}

TEST_F(Executor, StatusNamesEachCommandWordAndExitJoins) {
    const struct {
        int command;
        const char* run;
    } cases[] = {{0, "paused"}, {1, "running"}, {2, "stepping"}, {3, "quit"}};
    g_cpu.R[15] = 0x08000124;
    g_cpu.cpsr = 0x6000001F;
    ppu->frame_counter = 7;
    g_runtime_vblank_starts = 8;
    for (const auto& c : cases) {
        control.command = c.command;
        EXPECT_EQ(status(), std::string(R"({"ok":true,"run":")") + c.run +
                                R"(","parked":false,"pc":"0x08000124","cpsr":"0x6000001F","frame":7,"vblank_starts":8})");
    }
    control.command = ExecutorControl::kIdle;
    start();
    context.pause();
    session_stop_executor(control, executor);
    EXPECT_FALSE(executor.joinable());
    EXPECT_TRUE(status_has(R"("run":"quit")"));
}

// ---- "--tcp-observe" ----------------------------------------------------------

class Observe : public session_test::SessionFixture {
protected:
    Observe() {
        bind_runtime();
        session.input_source = [] { return HostInputSnapshot{}; };
        session.observe.server_running = true;
        context = session_observe_context(session);
    }
    ~Observe() override { session_observe_server_stop(session, observer); }

    void wait_pending() {
        while (true) {
            std::lock_guard<std::mutex> lock(session.observe.mutex);
            if (session.observe.pending != nullptr) return;
        }
    }

    ObserveServer observer;
    debug::TcpDebugServer::Context context;
};

TEST_F(Observe, RequestsWaitForTheFrameLoopOneAtATime) {
    const std::string path = dir.file("o.state");
    std::string first_error = "untouched";
    bool first_ok = false;
    std::thread server([&] { first_ok = context.savestate_save(path, first_error); });
    wait_pending();

    std::string error;
    EXPECT_FALSE(context.savestate_load(path, error));
    EXPECT_EQ(error, "another request pending");

    testing::internal::CaptureStdout();
    std::thread frame_loop([this] { session_host_services(session, false); });
    frame_loop.join();
    server.join();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(first_ok) << first_error;
    EXPECT_TRUE(first_error.empty()) << first_error;
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(printed.find("observer_savestate_saved path=\"" + path + "\" ok=1"), std::string::npos) << printed;
}

TEST_F(Observe, StopFailsWaitingAndLaterRequestsAndRunsOnce) {
    session_observe_server_start(session, observer, 0);
    std::string waiting_error;
    bool waiting_ok = true;
    std::thread server([&] { waiting_ok = context.savestate_load(dir.file("x.state"), waiting_error); });
    wait_pending();
    session_observe_server_stop(session, observer);
    server.join();
    EXPECT_FALSE(waiting_ok);
    EXPECT_EQ(waiting_error, "shutting down");
    EXPECT_EQ(session.observe.pending, nullptr);
    EXPECT_EQ(observer.server, nullptr);

    session_observe_server_stop(session, observer);  // nothing left to stop
    std::string error;
    EXPECT_FALSE(context.savestate_save(dir.file("y.state"), error));
    EXPECT_EQ(error, "shutting down");
    EXPECT_FALSE(std::filesystem::exists(dir.file("y.state")));
}

TEST_F(Observe, PauseFlipsTheDebugPauseAndStatusFollowsThePauseWait) {
    g_cpu.R[15] = 0x080000C0;
    ppu->frame_counter = 3;
    g_runtime_vblank_starts = 4;
    context.pause();
    EXPECT_TRUE(session.debug_pause.load());
    // Asked for, but the frame loop has not stopped yet.
    EXPECT_EQ(context.run_status(),
              R"({"ok":true,"run":"windowed","parked":false,"pc":"0x080000C0","frame":3,"vblank_starts":4})");
    session.in_pause_wait = true;
    EXPECT_EQ(context.run_status(),
              R"({"ok":true,"run":"paused","parked":true,"pc":"0x080000C0","frame":3,"vblank_starts":4})");
    context.resume();
    EXPECT_FALSE(session.debug_pause.load());

    // Keys set from the server's thread wait for the frame loop.
    context.set_keys(0x3F7);
    EXPECT_NE(bus->io.reg16(gba::io_reg::kKeyinput), 0x3F7);
    session_host_services(session, false);
    EXPECT_EQ(bus->io.reg16(gba::io_reg::kKeyinput), 0x3F7);
}

// The observing server reads memory and I/O registers as byte copies without
// a lock while the frame loop changes them; a read may be torn, never wrong
// in length or form.
TEST_F(Observe, ReadsBesideARunningGuestAnswerWholeReplies) {
    std::atomic<bool> running{true};
    std::thread guest([&] {
        for (u32 n = 0; running.load(std::memory_order_relaxed); ++n) {
            bus->ewram[n & 15] = static_cast<u8>(n);
            bus->io.set_keyinput(static_cast<u16>(n & 0x3FF));
        }
    });
    const std::string ewram_head = R"({"ok":true,"base":33554432,"len":16,"data":")";
    const std::string io_head = R"({"ok":true,"base":67109168,"len":2,"data":")";
    for (int i = 0; i < 200; ++i) {
        std::string reply;
        debug::DispatchFlags flags;
        debug::dispatch(context, R"({"cmd":"read_ewram","addr":33554432,"len":16})", reply, flags);
        ASSERT_EQ(reply.size(), ewram_head.size() + 32 + 2) << reply;
        EXPECT_EQ(reply.rfind(ewram_head, 0), 0u) << reply;
        debug::dispatch(context, R"({"cmd":"read_io","addr":67109168,"len":2})", reply, flags);
        ASSERT_EQ(reply.size(), io_head.size() + 4 + 2) << reply;
        EXPECT_EQ(reply.rfind(io_head, 0), 0u) << reply;
    }
    running = false;
    guest.join();
}

}  // namespace
