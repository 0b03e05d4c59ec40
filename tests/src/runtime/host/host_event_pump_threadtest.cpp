// Asking for the settings menu from other threads (a debug server, a signal
// thread) while the main thread pumps: the next pump after a request opens
// the menu, exactly once per request. Built also with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "tests/src/runtime/host/menu_host.h"
#include "tests/src/runtime/host/window_probe.h"

namespace {

using korvane::HostWindow;

TEST(EventPumpThreads, MenuRequestsFromOtherThreadsOpenItAtTheNextPump) {
    kvtest::use_dummy_sdl_drivers();
    HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
    menu_test::MenuHost host;
    const RecompRuntimeUiItem items[] = {
        {"video.test", "Video", "Test", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}};
    const RecompRuntimeUiSpec spec = host.spec(items, 1);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&spec);
    ASSERT_NE(ui, nullptr);
    window.set_runtime_ui(ui);

    constexpr int kRounds = 50;
    std::atomic<int> requested{0};
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> askers;
        for (int t = 0; t < 3; ++t) {
            askers.emplace_back([&requested] {
                korvane::host_request_settings_menu();
                requested.fetch_add(1);
            });
        }
        // Pumps racing the requests may open the menu early; after the
        // joins one more pump must have seen them.
        while (requested.load() < 3 * (round + 1)) window.pump();
        for (std::thread& t : askers) t.join();
        window.pump();
        ASSERT_TRUE(recomp_runtime_ui_is_open(ui)) << "round " << round;
        recomp_runtime_ui_close(ui);
        window.pump();
        ASSERT_FALSE(recomp_runtime_ui_is_open(ui)) << "a request opens the menu once, round " << round;
    }
    window.set_runtime_ui(nullptr);
    window.close();
    recomp_runtime_ui_destroy(ui);
}

}  // namespace
