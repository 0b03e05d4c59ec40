// A windowed session's set-up over launch records of its own, on SDL's dummy
// drivers: the window's configuration read back through its getters, its
// title, the settings menu read back through its rows, the pacer, the
// host-service hook and the autosave; and the teardown that takes them away.
// SDL stays initialised once a window has opened, so each case runs in a
// child process.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/session_runner.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"
#include "machine/core/sha1.h"

namespace {

using korvane::RunOptions;
using korvane::SessionRun;

// The items of one section's page, in row order; empty without the section.
std::vector<const RecompRuntimeUiItem*> section_items(RecompRuntimeUi* ui, const char* section) {
    std::vector<const RecompRuntimeUiItem*> items;
    if (!recomp_runtime_ui_open_section(ui, section)) return items;
    for (std::size_t i = 0; i < recomp_runtime_ui_view_row_count(ui); ++i) {
        RecompRuntimeUiRow row{};
        if (recomp_runtime_ui_view_row(ui, i, &row) && row.item != nullptr) items.push_back(row.item);
    }
    recomp_runtime_ui_leave_section(ui);
    return items;
}

std::vector<std::string> section_keys(RecompRuntimeUi* ui, const char* section) {
    std::vector<std::string> keys;
    for (const RecompRuntimeUiItem* item : section_items(ui, section)) keys.emplace_back(item->key);
    return keys;
}

const RecompRuntimeUiItem* find_item(RecompRuntimeUi* ui, const char* section, const std::string& key) {
    for (const RecompRuntimeUiItem* item : section_items(ui, section)) {
        if (key == item->key) return item;
    }
    return nullptr;
}

bool has(const std::vector<std::string>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

class WindowedSession : public ::testing::Test {
protected:
    // Runs the stages up to the frame loop with `extra` arguments.
    int set_up(const RunOptions& record, std::vector<std::string> extra) {
        const std::string rom = kvtest::rom_path("runner_vblank_counter");
        const std::vector<u8> bytes = kvtest::read_bytes(rom);
        args_ = {dir_.file("Sunvault"), "--rom", rom, "--rom-sha1", gba::sha1(bytes.data(), bytes.size()).hex(),
                 "--bios", kvtest::stand_in_bios_path(), "--bios-hle",
                 "--save", dir_.file("game.sav"), "--state-dir", dir_.path()};
        args_.insert(args_.end(), extra.begin(), extra.end());
        for (std::string& a : args_) argv_.push_back(a.data());
        run_ = std::make_unique<SessionRun>(record, static_cast<int>(argv_.size()), argv_.data());
        for (int (*stage)(SessionRun&) : {korvane::session_resolve_options, korvane::session_resolve_images,
                                          korvane::session_commit_mods, korvane::session_build_machine,
                                          korvane::session_prepare_loop, korvane::session_restore_state}) {
            const int code = stage(*run_);
            if (code != korvane::kContinue) return code;
        }
        return korvane::kContinue;
    }

    // Runs this test again in a child on the dummy drivers.
    static void expect_child_passes(const std::string& name, const char* video_driver = "dummy") {
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "WindowedSession." + name,
            {{"SDL_VIDEODRIVER", video_driver}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    }

    kvtest::TempDir dir_;
    // The session writes its coverage files into the working folder.
    kvtest::WorkingDir here_{dir_.path()};
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::unique_ptr<SessionRun> run_;
};

TEST_F(WindowedSession, PlainRecordConfiguresTheWindowAndAMenuWithoutAssistTools) {
    if (!kvtest::in_child()) return expect_child_passes("PlainRecordConfiguresTheWindowAndAMenuWithoutAssistTools");
    RunOptions record;
    record.title = "";
    record.fps_readout_default = true;
    ASSERT_EQ(set_up(record, {"--window", "--integer-scale", "1", "--scanlines", "1", "--scanline-strength", "60",
                              "--volume", "40", "--scale", "2"}),
              korvane::kContinue);
    ASSERT_NE(run_->window, nullptr);
    korvane::HostWindow& window = *run_->window;
    EXPECT_TRUE(window.is_open());
    EXPECT_TRUE(window.integer_scale());
    EXPECT_TRUE(window.scanlines());
    EXPECT_EQ(window.scanline_strength(), 60);
    EXPECT_EQ(window.volume(), 40);
    EXPECT_EQ(window.window_scale(), 2);
    EXPECT_TRUE(window.fps_readout());
    SDL_Window* sdl = kvtest::only_window();
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "korvane");

    RecompRuntimeUi* menu = run_->state.menu;
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->spec.title, "korvane");
    EXPECT_STREQ(menu->spec.subtitle, "Game Boy Advance runtime settings");
    EXPECT_STREQ(menu->spec.theme, "gba");
    const std::vector<std::string> system = section_keys(menu, "System");
    EXPECT_TRUE(has(system, "system.state_slot"));
    EXPECT_FALSE(has(system, "system.fast_boot")) << "no fast-boot frames";
    const RecompRuntimeUiItem* slot = find_item(menu, "System", "system.state_slot");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->max, 9) << "a count of 0 offers 9 slots";
    EXPECT_TRUE(section_keys(menu, "Assist Tools").empty());
    EXPECT_TRUE(section_keys(menu, "Motion").empty()) << "no gyro offered";
    EXPECT_TRUE(section_keys(menu, "Audio").size() >= 1);
    EXPECT_FALSE(has(section_keys(menu, "Audio"), "audio.enhanced")) << "no enhanced mix to switch";

    ASSERT_NE(run_->pacer, nullptr);
    EXPECT_EQ(run_->pacer->period_ns, 16742706);
    EXPECT_FALSE(run_->pacer->uncapped);
    EXPECT_TRUE(static_cast<bool>(g_host_service_hook));
    EXPECT_TRUE(static_cast<bool>(g_frame_present_hook)) << "present-in-place by default";
    EXPECT_FALSE(run_->state.autosave.enabled);
    EXPECT_EQ(run_->state.frame_buffer.size(), 240u * 160 * 3);
    EXPECT_EQ(run_->state.rewind.capacity, 0u) << "no rewind seconds";
    EXPECT_EQ(run_->state.fast_boot_end, 0u) << "no fast-boot frames";

    // Teardown: the menu is detached and destroyed and the window closed.
    run_->args.frames = 0;
    korvane::session_shutdown(*run_);
    EXPECT_EQ(run_->state.menu, nullptr);
    EXPECT_EQ(run_->window, nullptr);
    EXPECT_TRUE(kvtest::live_windows().empty());
    EXPECT_FALSE(static_cast<bool>(g_host_service_hook));
}

TEST_F(WindowedSession, FullRecordOffersAssistToolsAndItsOwnTheme) {
    if (!kvtest::in_child()) return expect_child_passes("FullRecordOffersAssistToolsAndItsOwnTheme");
    RunOptions record;
    record.title = "Brindle";
    record.launcher_theme = "sunvault";
    record.assist_tools = true;
    record.state_slot_count = 12;
    record.fast_boot_frames = 60;
    record.offer_gyro_sensitivity = true;
    record.rewind_seconds = 30;
    record.suspend_resume = true;
    record.autosave_seconds = 5;
    ASSERT_EQ(set_up(record, {"--window", "--uncapped"}), korvane::kContinue);
    SDL_Window* sdl = kvtest::only_window();
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Brindle");

    RecompRuntimeUi* menu = run_->state.menu;
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->spec.title, "Brindle");
    EXPECT_EQ(std::string(menu->spec.theme).rfind("sunvault", 0), 0u) << menu->spec.theme;
    const std::vector<std::string> assist = section_keys(menu, "Assist Tools");
    for (const char* key : {"assist.enabled", "system.state_slot", "system.save_state", "system.load_state",
                            "assist.fast_forward", "assist.fast_forward_speed", "assist.rewind"}) {
        EXPECT_TRUE(has(assist, key)) << key;
    }
    const RecompRuntimeUiItem* slot = find_item(menu, "Assist Tools", "system.state_slot");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->max, 10) << "at most 10 slots";
    EXPECT_FALSE(has(section_keys(menu, "System"), "system.state_slot"));
    EXPECT_TRUE(has(section_keys(menu, "System"), "system.fast_boot"));
    EXPECT_TRUE(has(section_keys(menu, "Motion"), "input.gyro_sensitivity"));

    ASSERT_NE(run_->pacer, nullptr);
    EXPECT_TRUE(run_->pacer->uncapped);
    EXPECT_TRUE(run_->state.autosave.enabled);
    EXPECT_EQ(run_->state.autosave.interval_frames, 300u);
    EXPECT_EQ(run_->state.autosave.next_frame, run_->state.start_frame + 300);
    // A point every frame (no interval given) over 30 seconds.
    EXPECT_EQ(run_->state.rewind.interval, 1u);
    EXPECT_EQ(run_->state.rewind.capacity, 1801u);
    EXPECT_EQ(run_->state.fast_boot_end, 60u);
    EXPECT_EQ(run_->state.fast_forward_multiplier, run_->window->fast_forward_multiplier());
}

TEST_F(WindowedSession, PresentInPlaceSwitchedOffInstallsNoPresentHook) {
    if (!kvtest::in_child()) return expect_child_passes("PresentInPlaceSwitchedOffInstallsNoPresentHook");
    ASSERT_EQ(setenv("KORVANE_PRESENT_IN_PLACE", "0", 1), 0);
    testing::internal::CaptureStderr();
    const int code = set_up(RunOptions{}, {"--window"});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, korvane::kContinue) << err;
    EXPECT_FALSE(run_->present_in_place);
    EXPECT_FALSE(static_cast<bool>(g_frame_present_hook));
    EXPECT_EQ(err.find("present-in-place ON"), std::string::npos) << err;
}

u16 no_synthesized_keys(const korvane::TouchFrameInfo*) { return 0x3FF; }

TEST_F(WindowedSession, HeadlessSessionHasNoWindowPacerOrServiceHook) {
    if (!kvtest::in_child()) return expect_child_passes("HeadlessSessionHasNoWindowPacerOrServiceHook", "no-such-driver");
    RunOptions record;
    record.suspend_resume = true;
    record.autosave_seconds = 5;
    record.input_policy = no_synthesized_keys;
    korvane::TouchHub::instance().set_presentation(korvane::TouchPresentation{});
    ASSERT_EQ(set_up(record, {"--frames", "2"}), korvane::kContinue);
    // The touch model lays the view out itself.
    const korvane::TouchPresentation touch = korvane::TouchHub::instance().presentation();
    EXPECT_EQ(touch.drawable_width, 960);
    EXPECT_EQ(touch.layout_width, 960);
    EXPECT_FLOAT_EQ(touch.px_per_mm, 16.0f);
    EXPECT_EQ(run_->window, nullptr);
    EXPECT_EQ(run_->pacer, nullptr);
    EXPECT_EQ(run_->state.menu, nullptr);
    EXPECT_FALSE(static_cast<bool>(g_host_service_hook));
    EXPECT_FALSE(run_->state.autosave.enabled);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    korvane::session_stop_services();
}

}  // namespace
