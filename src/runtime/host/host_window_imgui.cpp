// Dear ImGui set-up of the window: context, style, the menu fonts and the two
// SDL back-ends.
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <cstdio>
#include <filesystem>

#include "src/runtime/host/host_window_backend.h"

namespace korvane {
namespace {

constexpr float kFontPixels = 48.0f;
constexpr float kSymbolPixels = 44.0f;
const char* const kSymbolFont = "NotoSansSymbols2-Regular.ttf";
// Arrows, geometric shapes, miscellaneous symbols; zero-terminated.
const ImWchar kSymbols[] = {0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0};

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Adds `name` (or `fallback` when no file `name` exists) at 48 pixels and
// merges the symbol font into it when that is present.
bool add_font(ImGuiIO& io, const std::string& dir, const char* name, const char* fallback) {
    std::string path = dir + name;
    if (!file_exists(path)) path = dir + fallback;
    if (!file_exists(path)) return false;
    if (io.Fonts->AddFontFromFileTTF(path.c_str(), kFontPixels) == nullptr) return false;
    const std::string symbols = dir + kSymbolFont;
    if (file_exists(symbols)) {
        ImFontConfig merge;
        merge.MergeMode = true;
        io.Fonts->AddFontFromFileTTF(symbols.c_str(), kSymbolPixels, &merge, kSymbols);
    }
    return true;
}

// Body, bold and title at atlas positions 0, 1, 2; the built-in font alone
// when the body font cannot be loaded.
void load_fonts(ImGuiIO& io) {
    const std::string dir = host_font_dir();
    if (!add_font(io, dir, "ui_body.ttf", "LatoLatin-Regular.ttf")) return;
    add_font(io, dir, "ui_bold.ttf", "LatoLatin-Bold.ttf");
    add_font(io, dir, "ui_title.ttf", "LatoLatin-Bold.ttf");
}

}  // namespace

bool runtime_imgui_init(HostWindow::Backend& b) {
    IMGUI_CHECKVERSION();
    b.imgui_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(b.imgui_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    load_fonts(io);
    bool ok = ImGui_ImplSDL2_InitForSDLRenderer(b.window);
    if (!ok) {
        std::fprintf(stderr, "host_window: ImGui SDL2 platform initialization failed\n");
    } else if (!ImGui_ImplSDLRenderer_Init(b.renderer)) {
        std::fprintf(stderr, "host_window: ImGui SDL_Renderer2 initialization failed\n");
        ImGui_ImplSDL2_Shutdown();
        ok = false;
    }
    if (!ok) {
        ImGui::DestroyContext(b.imgui_context);
        b.imgui_context = nullptr;
        return false;
    }
    b.imgui_ready = true;
    return true;
}

}  // namespace korvane
