#include "launcher/ui/imgui_compat.h"

#include <algorithm>
#include <cmath>

#include "src/platform/url_opener.h"

namespace korvane_launcher_ui {

// The measured height is kept in the parent window's state storage, under
// the child's id in the parent.
bool begin_child_auto_height(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float first = ImGui::GetFrameHeightWithSpacing() + style.WindowPadding.y * 2.0f;
    const float height = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), first);
    return ImGui::BeginChild(id, ImVec2(width, height), border,
                             flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_child_auto_height() {
    const ImGuiWindow* child = ImGui::GetCurrentWindow();
    const ImGuiID key = child->ChildId;
    const float content = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    const float height = content + child->WindowPadding.y * 2.0f;
    const bool measured = !child->SkipItems && content > 0.0f;
    ImGui::EndChild();
    if (measured) ImGui::GetStateStorage()->SetFloat(key, height);
}

float button_width(const char* label, float min_w) {
    const float text = ImGui::CalcTextSize(label != nullptr ? label : "", nullptr, true).x;
    return std::max(min_w, text + 2.0f * ImGui::GetStyle().FramePadding.x);
}

void progress_bar(float fraction, ImVec2 size) {
    if (fraction >= 0.0f) {
        ImGui::ProgressBar(fraction, size, "");
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = window->DC.CursorPos;
    const ImVec2 full = ImGui::CalcItemSize(size, ImGui::CalcItemWidth(), ImGui::GetFontSize() + style.FramePadding.y * 2.0f);
    ImRect bb(pos, ImVec2(pos.x + full.x, pos.y + full.y));
    ImGui::ItemSize(full, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
    bb.Expand(ImVec2(-style.FrameBorderSize, -style.FrameBorderSize));
    // A band a fifth of the bar wide, entering at the left and leaving at
    // the right once a second.
    constexpr float kBand = 0.2f;
    const float t = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * (1.0f + kBand);
    const float from = ImClamp(t - kBand, 0.0f, 1.0f), to = ImClamp(t, 0.0f, 1.0f);
    if (to > from) {
        ImGui::RenderRectFilledRangeH(window->DrawList, bb, ImGui::GetColorU32(ImGuiCol_PlotHistogram), from, to,
                                      style.FrameRounding);
    }
}

bool open_url(const char* url, std::string* error) {
    std::string why;
    const bool opened = korvane::platform::open_url_with_system(url != nullptr ? url : "", &why);
    if (error != nullptr) *error = why;
    return opened;
}

}  // namespace korvane_launcher_ui
