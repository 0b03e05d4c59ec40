#include <cfloat>
#include <string>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/setup_wizard.h"

namespace {

float status_bench_height(const char* begin, const char* end, void* user) {
    return ImGui::CalcTextSize(begin, end, false, *static_cast<const float*>(user)).y;
}

}  // namespace

// The progress modal's status fit: a 256-byte status of mixed Japanese and
// Latin text cut into two lines of a 440-pixel column with the launcher's
// default font, as the modal measures it (a bisection of wrapped widths)
// every frame while a job runs.
KV_BENCH(setup_status_fit) {
    BenchLook look;

    std::string status;
    const std::string piece = "\xE8\xA7\xA3\xE5\x87\x8D\xE4\xB8\xAD track data ";  // three CJK, then Latin
    while (status.size() + piece.size() <= 256) status += piece;
    status.resize(256, 'x');
    ImGui::NewFrame();
    const float budget = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
    float wrap = 440.0f;
    constexpr int kFits = 20000;
    char out[kSetupStatusMax + 1];
    std::size_t total = 0;
    const double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kFits; ++i)
            total += setup_status_fit(status.c_str(), budget, status_bench_height, &wrap, out, sizeof out);
    });
    ImGui::EndFrame();
    return {total > 0 ? kFits / s : 0.0, "fits/s", 20000.0};
}
