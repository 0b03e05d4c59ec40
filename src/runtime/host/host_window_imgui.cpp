// Dear ImGui set-up of the window: context, style, the menu fonts and the two
// SDL back-ends.
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "src/runtime/host/host_window_backend.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

// The sizes before the menu first fits them, and the symbols' share of a
// font's size.
constexpr float kFontPixels = 48.0f;
constexpr float kSymbolShare = 44.0f / 48.0f;
const char* const kSymbolFont = "NotoSansSymbols2-Regular.ttf";
// Arrows, geometric shapes, miscellaneous symbols; zero-terminated.
const ImWchar kSymbols[] = {0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0};

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Adds `name` (or `fallback` when no file `name` exists) at `pixels` and
// merges the symbol font into it when that is present.
bool add_font(ImGuiIO& io, const std::string& dir, const char* name, const char* fallback, float pixels) {
    std::string path = dir + name;
    if (!file_exists(path)) path = dir + fallback;
    if (!file_exists(path)) return false;
    if (io.Fonts->AddFontFromFileTTF(path.c_str(), pixels) == nullptr) return false;
    const std::string symbols = dir + kSymbolFont;
    if (file_exists(symbols)) {
        ImFontConfig merge;
        merge.MergeMode = true;
        io.Fonts->AddFontFromFileTTF(symbols.c_str(), pixels * kSymbolShare, &merge, kSymbols);
    }
    return true;
}

// Body, bold and title at atlas positions 0, 1, 2; the built-in font alone
// when the body font cannot be loaded.
void load_fonts(ImGuiIO& io, float body_px, float title_px) {
    const std::string dir = host_font_dir();
    if (!add_font(io, dir, "ui_body.ttf", "LatoLatin-Regular.ttf", body_px)) return;
    add_font(io, dir, "ui_bold.ttf", "LatoLatin-Bold.ttf", body_px);
    add_font(io, dir, "ui_title.ttf", "LatoLatin-Bold.ttf", title_px);
}

// The atlas texture, sampled with filtering: text drawn a little smaller than
// its glyphs were made keeps every stroke.
void make_font_texture() {
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    if (auto* texture = static_cast<SDL_Texture*>(ImGui::GetIO().Fonts->TexID)) {
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    }
}

}  // namespace

void runtime_imgui_fit_fonts(HostWindow::Backend& b, float body_px, float title_px) {
    // Whole pixels, so that a window that keeps its size keeps its atlas.
    const float body = std::max(6.0f, std::ceil(body_px)), title = std::max(6.0f, std::ceil(title_px));
    if (!b.imgui_ready || (body == b.menu_font_px && title == b.menu_title_font_px)) return;
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    io.Fonts->Clear();
    load_fonts(io, body, title);
    make_font_texture();
    b.menu_font_px = body;
    b.menu_title_font_px = title;
}

bool runtime_imgui_init(HostWindow::Backend& b) {
    IMGUI_CHECKVERSION();
    b.imgui_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(b.imgui_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    load_fonts(io, kFontPixels, kFontPixels);
    bool ok = ImGui_ImplSDL2_InitForSDLRenderer(b.window);
    if (!ok) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "ImGui SDL2 platform initialization failed\n");
    } else if (!ImGui_ImplSDLRenderer_Init(b.renderer)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "ImGui SDL_Renderer2 initialization failed\n");
        ImGui_ImplSDL2_Shutdown();
        ok = false;
    }
    if (!ok) {
        ImGui::DestroyContext(b.imgui_context);
        b.imgui_context = nullptr;
        return false;
    }
    make_font_texture();
    b.imgui_ready = true;
    return true;
}

}  // namespace korvane
