// The GPU compositor where it cannot run: no renderer, or a renderer that is
// not SDL's "opengl" one (the software renderer of the dummy video driver).
#include "src/runtime/host/hd_gpu_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/runtime/host/host_window.h"
#include "tests/src/runtime/host/draw_frame_fixture.h"

namespace {

void expect_unavailable(korvane::HdGpuRenderer& gpu) {
    EXPECT_FALSE(gpu.available());
    EXPECT_EQ(gpu.width(), 0u);
    EXPECT_EQ(gpu.height(), 0u);
    const draw_frame_test::Images images;
    EXPECT_EQ(gpu.render(draw_frame_test::make_frame(images, 240, 160, 2, 1), nullptr), nullptr);
    std::vector<u8> rgb{1, 2, 3};
    u32 w = 7, h = 7;
    EXPECT_FALSE(gpu.readback(rgb, w, h));
    EXPECT_TRUE(rgb.empty());
    EXPECT_EQ(w, 7u);
    gpu.reset(true);
    gpu.reset(false);
}

TEST(HdGpuRenderer, NeverInitialisedDoesNothing) {
    korvane::HdGpuRenderer gpu;
    EXPECT_FALSE(gpu.initialize(nullptr, nullptr));
    expect_unavailable(gpu);
}

TEST(HdGpuRenderer, SoftwareRendererIsRefused) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("hd_gpu", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    ASSERT_NE(texture, nullptr);
    {
        korvane::HdGpuRenderer gpu;
        EXPECT_FALSE(gpu.initialize(renderer, texture));
        EXPECT_FALSE(gpu.initialize(renderer, texture)) << "still refused when asked again";
        expect_unavailable(gpu);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(HdGpuRenderer, WindowWithoutCompositorReadsBackNothing) {
    korvane::HostWindow window;
    std::vector<u8> rgb{1, 2, 3};
    u32 w = 0, h = 0;
    EXPECT_FALSE(window.readback_hd(rgb, w, h));
    EXPECT_TRUE(rgb.empty());
}

}  // namespace
