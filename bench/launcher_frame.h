// What the launcher frame benchmarks share: a Dear ImGui context at the
// launcher's 1100 x 880 window, 60 frames a second, the pointer outside and
// no settings file.
#pragma once

#include <imgui.h>

#include <cfloat>

inline ImGuiContext* bench_launcher_context() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return context;
}
