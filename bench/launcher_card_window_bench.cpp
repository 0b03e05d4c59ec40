#include <array>
#include <cstdint>
#include <string>

#include "bench/bench.h"
#include "bench/launcher_frame.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/card_window.h"

// The CPU cost of one frame of the open memory-card manager (NewFrame, the
// modal over a 1100 x 880 display and Render, this game's theme and fonts,
// no renderer) with two cards of 15 saves whose icons have three frames of
// 256 opaque pixels each, on card files whose 4,000-byte paths end in a
// file name the panes must shorten.
KV_BENCH(launcher_card_window_frame) {
    BenchLook look;
    card_manager_ui::shutdown();
    card_manager_ui::State& s = card_manager_ui::state();
    for (int slot = 0; slot < 2; ++slot) {
        cardview::View& view = s.cards[slot];
        const std::string name = std::string(3990, slot == 0 ? 'a' : 'b') + ".mcd";
        view.path = "/cards/" + name.substr(0, 4000 - 7);
        view.loaded = view.writable = true;
        view.card.valid = view.card.structure_ok = true;
        view.card.used.fill(true);
        for (int i = 0; i < 15; ++i) {
            cardview::Save save;
            save.file_name = "BASLUS-0123" + std::to_string(i) + "BRINDLEVAULT";
            save.title = "Brindle and the Sunken Vault - save " + std::to_string(i + 1);
            save.blocks.assign(1, 0);
            save.size = 8192;
            save.icon_frames.resize(3);
            for (std::size_t f = 0; f < 3; ++f) {
                for (std::size_t p = 0; p < 256; ++p) {
                    std::uint8_t* px = &save.icon_frames[f][p * 4];
                    px[0] = static_cast<std::uint8_t>(p * 7 + f * 40);
                    px[1] = static_cast<std::uint8_t>(p * 3);
                    px[2] = static_cast<std::uint8_t>(255 - p);
                    px[3] = 255;
                }
            }
            view.card.saves.push_back(std::move(save));
        }
    }
    s.open = true;

    const auto frame = [] {
        ImGui::NewFrame();
        card_manager_ui::draw(nullptr);
        ImGui::Render();
    };
    frame();  // the window's first appearance sizes it
    constexpr int kFrames = 1000;
    const double seconds = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kFrames; ++i) frame();
    });
    card_manager_ui::shutdown();
    return {kFrames / seconds, "frames/s", 1000.0, false, "two 15-save cards, 3-frame icons, 4,000-byte paths"};
}
