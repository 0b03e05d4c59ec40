#include "tests/support/imgui_frame.h"

#include <cfloat>

namespace kvtest {

ImGuiFrame::ImGuiFrame(float width, float height, int fonts) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < fonts; ++i) io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
}

ImGuiFrame::~ImGuiFrame() { ImGui::DestroyContext(context_); }

void ImGuiFrame::frame(const std::function<void()>& draw, float dt) {
    ImGui::GetIO().DeltaTime = dt;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

void ImGuiFrame::click(const std::function<void()>& draw, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
}

void ImGuiFrame::press_key(const std::function<void()>& draw, int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame(draw);
    io.KeysDown[key] = false;
    frame(draw);
}

ImGuiWindow* ImGuiFrame::window(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
}

}  // namespace kvtest
