// The GPU compositor on SDL's "opengl" renderer under a real X server (Mesa's
// software OpenGL under xvfb-run): its pictures against the CPU's, grading,
// the shared-image runs, the halved target, refusals, the GL state it leaves
// behind, and reset.
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <set>
#include <string>

#include "src/runtime/host/color_lut.h"
#include "src/runtime/host/hd_gpu_renderer.h"
#include "src/runtime/host/hd_gpu_state.h"
#include "tests/src/runtime/host/draw_frame_fixture.h"
#include "tests/support/gl_driver.h"


namespace {

using draw_frame_test::Frame;
using draw_frame_test::Images;
using draw_frame_test::make_frame;

// Index of the first differing byte as "x,y channel", or "" when equal.
std::string first_difference(const std::vector<u8>& got, const std::vector<u8>& want, u32 width) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return std::to_string(i / 3 % width) + "," + std::to_string(i / 3 / width) + " channel " +
                   std::to_string(i % 3) + ": " + std::to_string(got[i]) + " vs " + std::to_string(want[i]);
    return "";
}

// The test's own GL entry points, loaded from the renderer's context.
korvane::HdGpuGl gl;
GLboolean(APIENTRY* gl_is_texture)(GLuint) = nullptr;
GLboolean(APIENTRY* gl_is_program)(GLuint) = nullptr;

std::vector<u8> cpu_picture(const Frame::DrawFrame& frame) { return Frame(frame.scale).render_jobs(frame); }

class HdGpuDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        kvtest::keep_gl_driver_loaded();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_RENDER_DRIVER");
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "opengl", SDL_HINT_OVERRIDE);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("hd_gpu", 0, 0, 64, 64, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        ASSERT_NE(renderer_, nullptr) << "no OpenGL renderer (libgl1-mesa-dri): " << SDL_GetError();
        frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 240, 160);
        ASSERT_NE(frame_texture_, nullptr) << SDL_GetError();
        ASSERT_TRUE(gl.load());
        gl_is_texture = reinterpret_cast<decltype(gl_is_texture)>(SDL_GL_GetProcAddress("glIsTexture"));
        gl_is_program = reinterpret_cast<decltype(gl_is_program)>(SDL_GL_GetProcAddress("glIsProgram"));
        ASSERT_TRUE(gl_is_texture && gl_is_program);
        testing::internal::CaptureStderr();
        const bool ok = gpu_.initialize(renderer_, frame_texture_);
        log_ = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << log_;
    }

    void TearDown() override {
        gpu_.reset(false);
        if (frame_texture_) SDL_DestroyTexture(frame_texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        if (std::getenv("DISPLAY") != nullptr) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::vector<u8> composed(const Frame::DrawFrame& frame, const korvane::runtime::ColorLut* lut) {
        EXPECT_NE(gpu_.render(frame, lut), nullptr);
        std::vector<u8> rgb;
        u32 w = 0, h = 0;
        EXPECT_TRUE(gpu_.readback(rgb, w, h));
        EXPECT_EQ(w, gpu_.width());
        EXPECT_EQ(h, gpu_.height());
        return rgb;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;
    korvane::HdGpuRenderer gpu_;
    std::string log_;
};

TEST_F(HdGpuDisplay, ComposesEveryFrameAsTheCpuDoes) {
    EXPECT_NE(log_.find("hd_gpu: available GL="), std::string::npos) << log_;
    EXPECT_NE(log_.find(" limit="), std::string::npos) << log_;
    EXPECT_TRUE(gpu_.available());
    const Images images;
    const struct {
        u32 width, height, scale, seed;
    } cases[] = {{240, 160, 2, 1}, {250, 170, 3, 2}, {240, 160, 4, 3}};
    for (const auto& c : cases) {
        const Frame::DrawFrame frame = make_frame(images, c.width, c.height, c.scale, c.seed);
        const std::vector<u8> want = cpu_picture(frame);
        const std::vector<u8> got = composed(frame, nullptr);
        EXPECT_EQ(first_difference(got, want, c.scale * c.width), "") << "scale " << c.scale << " seed " << c.seed;
    }
}

TEST_F(HdGpuDisplay, GradesThroughEachScreenModel) {
    const Images images;
    const Frame::DrawFrame frame = make_frame(images, 240, 160, 2, 11);
    const std::vector<u8> cpu = cpu_picture(frame);
    using korvane::runtime::ScreenKind;
    for (const ScreenKind kind :
         {ScreenKind::Raw, ScreenKind::Unlit, ScreenKind::Frontlit, ScreenKind::Backlit, ScreenKind::Classic}) {
        const korvane::runtime::ColorLut lut({kind, -1.0, 0}, korvane::runtime::UploadPixelOrder::None);
        std::vector<u8> want(cpu.size());
        lut.map_rgb888(cpu.data(), want.data(), 480, 320);
        EXPECT_EQ(first_difference(composed(frame, &lut), want, 480), "") << "screen kind " << static_cast<int>(kind);
    }
}

TEST_F(HdGpuDisplay, RowsSharingImagesDrawTogetherAndImagesUploadOnce) {
    Images images;
    const Frame::DrawFrame frame = make_frame(images, 240, 160, 2, 5);
    ASSERT_NE(gpu_.render(frame, nullptr), nullptr);
    // Runs of rows with one image pair: rows 0-39 alternate four rows on a
    // with one row without (16 runs); rows 40-79 repeat a+b x3, a, none (24);
    // the upscaled rows 80-99 join the image-less row 79; rows 100-159
    // repeat c+b x3, c, none (36).
    EXPECT_EQ(gpu_.draws(), 76u);
    EXPECT_EQ(gpu_.surface_uploads(), 3u);
    ASSERT_NE(gpu_.render(frame, nullptr), nullptr);
    EXPECT_EQ(gpu_.surface_uploads(), 3u) << "cached images are not uploaded again";

    // A new image for the last rows: only it is uploaded, and it is drawn.
    images.c = draw_frame_test::make_image(128, 99);
    const Frame::DrawFrame next = make_frame(images, 240, 160, 2, 5);
    const std::vector<u8> got = composed(next, nullptr);
    EXPECT_EQ(gpu_.surface_uploads(), 4u);
    EXPECT_EQ(first_difference(got, cpu_picture(next), 480), "");
    EXPECT_EQ(gpu_.frames(), 3u);
}

TEST_F(HdGpuDisplay, TargetAboveTheLimitIsHalvedAndRescaled) {
    gpu_.set_target_limit(400);
    const Images images;
    const Frame::DrawFrame frame = make_frame(images, 245, 160, 3, 8);
    testing::internal::CaptureStderr();
    ASSERT_NE(gpu_.render(frame, nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("hd_gpu: target requested=735x480 allocated=367x240 scale=3\n"), std::string::npos) << log;
    std::vector<u8> got;
    u32 w = 0, h = 0;
    ASSERT_TRUE(gpu_.readback(got, w, h));
    ASSERT_EQ(w, 367u);
    ASSERT_EQ(h, 240u);
    const std::vector<u8> cpu = cpu_picture(frame);
    std::vector<u8> want(size_t{w} * h * 3);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (u32 c = 0; c < 3; ++c)
                want[(size_t{y} * w + x) * 3 + c] = cpu[(size_t{y * 480 / h} * 735 + x * 735 / w) * 3 + c];
    EXPECT_EQ(first_difference(got, want, w), "");
}

TEST_F(HdGpuDisplay, RefusedFrameLeavesTheCpuPicture) {
    const Images images;
    Frame::DrawFrame frame = make_frame(images, 240, 160, 2, 4);
    frame.lines[7].evy = 17;
    EXPECT_EQ(gpu_.render(frame, nullptr), nullptr);
    EXPECT_TRUE(gpu_.available()) << "a refused frame does not disable the renderer";
    std::vector<u8> rgb{1, 2, 3};
    u32 w = 0, h = 0;
    EXPECT_FALSE(gpu_.readback(rgb, w, h)) << "no target yet";
    EXPECT_TRUE(rgb.empty());
}

// One item of GL state: how to set an unusual value and read it back.
struct Probe {
    const char* what;
    void (*set)();
    std::vector<GLint> (*get)();
};

template <GLenum Cap>
std::vector<GLint> enabled() {
    return {gl.IsEnabled(Cap)};
}

template <GLenum Name, int Count>
std::vector<GLint> integers() {
    std::vector<GLint> v(Count);
    gl.GetIntegerv(Name, v.data());
    return v;
}

TEST_F(HdGpuDisplay, LeavesGlStateAsItFoundIt) {
    const Images images;
    const Frame::DrawFrame frame = make_frame(images, 240, 160, 2, 6);
    SDL_RenderFlush(renderer_);
    static GLuint spare_texture = 0;
    gl.GenTextures(1, &spare_texture);
    const Probe probes[] = {
        {"blend", [] { gl.Enable(GL_BLEND); }, enabled<GL_BLEND>},
        {"scissor test", [] { gl.Enable(GL_SCISSOR_TEST); }, enabled<GL_SCISSOR_TEST>},
        {"depth test", [] { gl.Enable(GL_DEPTH_TEST); }, enabled<GL_DEPTH_TEST>},
        {"stencil test", [] { gl.Enable(GL_STENCIL_TEST); }, enabled<GL_STENCIL_TEST>},
        {"face culling", [] { gl.Enable(GL_CULL_FACE); }, enabled<GL_CULL_FACE>},
        {"dithering", [] { gl.Disable(GL_DITHER); }, enabled<GL_DITHER>},
        {"sRGB framebuffer", [] { gl.Enable(GL_FRAMEBUFFER_SRGB); }, enabled<GL_FRAMEBUFFER_SRGB>},
        {"viewport", [] { gl.Viewport(3, 4, 50, 60); }, integers<GL_VIEWPORT, 4>},
        {"scissor box", [] { gl.Scissor(5, 6, 7, 8); }, integers<GL_SCISSOR_BOX, 4>},
        {"colour mask", [] { gl.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
         [] {
             GLboolean m[4];
             gl.GetBooleanv(GL_COLOR_WRITEMASK, m);
             return std::vector<GLint>{m[0], m[1], m[2], m[3]};
         }},
        {"unpack alignment", [] { gl.PixelStorei(GL_UNPACK_ALIGNMENT, 8); }, integers<GL_UNPACK_ALIGNMENT, 1>},
        {"unpack row length", [] { gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 17); }, integers<GL_UNPACK_ROW_LENGTH, 1>},
        {"unpack skip rows", [] { gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 2); }, integers<GL_UNPACK_SKIP_ROWS, 1>},
        {"unpack skip pixels", [] { gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 3); }, integers<GL_UNPACK_SKIP_PIXELS, 1>},
        {"unpack swap bytes", [] { gl.PixelStorei(GL_UNPACK_SWAP_BYTES, 1); }, integers<GL_UNPACK_SWAP_BYTES, 1>},
        {"unpack LSB first", [] { gl.PixelStorei(GL_UNPACK_LSB_FIRST, 1); }, integers<GL_UNPACK_LSB_FIRST, 1>},
        {"texture on unit 5",
         [] {
             gl.ActiveTexture(GL_TEXTURE5);
             gl.BindTexture(GL_TEXTURE_2D, spare_texture);
         },
         [] {
             GLint unit = 0;
             gl.GetIntegerv(GL_ACTIVE_TEXTURE, &unit);
             gl.ActiveTexture(GL_TEXTURE5);
             std::vector<GLint> bound = integers<GL_TEXTURE_BINDING_2D, 1>();
             gl.ActiveTexture(static_cast<GLenum>(unit));
             return bound;
         }},
        {"active texture", [] { gl.ActiveTexture(GL_TEXTURE3); }, integers<GL_ACTIVE_TEXTURE, 1>},
    };
    std::vector<std::vector<GLint>> before;
    for (const Probe& p : probes) {
        p.set();
        before.push_back(p.get());
    }
    ASSERT_NE(gpu_.render(frame, nullptr), nullptr);
    for (size_t i = 0; i < std::size(probes); ++i) EXPECT_EQ(probes[i].get(), before[i]) << probes[i].what;
    gl.DeleteTextures(1, &spare_texture);
}

TEST_F(HdGpuDisplay, SdlAndImGuiDrawAfterAComposite) {
    const Images images;
    ASSERT_NE(gpu_.render(make_frame(images, 240, 160, 2, 9), nullptr), nullptr);

    SDL_Texture* canvas = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 32, 32);
    ASSERT_NE(canvas, nullptr);
    SDL_Texture* source = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC, 2, 1);
    const u8 texels[6] = {10, 20, 30, 200, 100, 50};
    SDL_UpdateTexture(source, nullptr, texels, 6);
    SDL_SetRenderTarget(renderer_, canvas);
    SDL_SetRenderDrawColor(renderer_, 255, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 128);
    const SDL_Rect half{0, 16, 32, 16};
    SDL_RenderFillRect(renderer_, &half);
    const SDL_Rect copy{0, 0, 2, 1};
    SDL_RenderCopy(renderer_, source, nullptr, &copy);

    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini in the working folder
    ImGui::GetIO().DisplaySize = ImVec2(32, 32);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ASSERT_TRUE(ImGui_ImplSDLRenderer_Init(renderer_));
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(20, 2), ImVec2(30, 12), IM_COL32(0, 255, 0, 255));
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());

    std::vector<u8> rgb(32 * 32 * 3);
    ASSERT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), 32 * 3), 0);
    auto at = [&](int x, int y) {
        const u8* p = &rgb[(y * 32 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(at(1, 0), (std::vector<int>{200, 100, 50}));
    EXPECT_EQ(at(5, 5), (std::vector<int>{255, 0, 0}));
    const std::vector<int> blended = at(5, 20);
    EXPECT_NEAR(blended[0], 127, 2);
    EXPECT_EQ(blended[1], 0);
    EXPECT_NEAR(blended[2], 128, 2);
    EXPECT_EQ(at(25, 7), (std::vector<int>{0, 255, 0})) << "Dear ImGui's rectangle";

    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext(context);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_DestroyTexture(source);
    SDL_DestroyTexture(canvas);
}

// The GL object names alive in the context among the first few hundred.
std::set<GLuint> live_objects() {
    std::set<GLuint> names;
    for (GLuint n = 1; n < 400; ++n) {
        if (gl_is_texture(n)) names.insert(n);
        if (gl_is_program(n)) names.insert(n | 0x10000);
    }
    return names;
}

TEST_F(HdGpuDisplay, ResetAfterALostContextTouchesNoGlObject) {
    const Images images;
    ASSERT_NE(gpu_.render(make_frame(images, 240, 160, 2, 10), nullptr), nullptr);
    SDL_RenderFlush(renderer_);
    const std::set<GLuint> before = live_objects();
    gpu_.reset(true);
    EXPECT_FALSE(gpu_.available());
    EXPECT_EQ(gpu_.width(), 0u);
    EXPECT_EQ(live_objects(), before);

    // A fresh renderer releases what it made on an ordinary reset.
    korvane::HdGpuRenderer other;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(other.initialize(renderer_, frame_texture_));
    ASSERT_NE(other.render(make_frame(images, 240, 160, 2, 10), nullptr), nullptr);
    SDL_RenderFlush(renderer_);
    const std::set<GLuint> with_other = live_objects();
    other.reset(false);
    const std::string log = testing::internal::GetCapturedStderr();
    SDL_RenderFlush(renderer_);
    EXPECT_EQ(live_objects(), before) << "the second renderer's objects are gone";
    EXPECT_GT(with_other.size(), before.size());
    EXPECT_NE(log.find("hd_gpu: frames=1 surface_uploads=3\n"), std::string::npos) << log;
}

}  // namespace
