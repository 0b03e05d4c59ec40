#include "launcher/ui/imgui_compat.h"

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

bool open_url(const char* url, std::string* error) {
    std::string why;
    const bool opened = korvane::platform::open_url_with_system(url != nullptr ? url : "", &why);
    if (error != nullptr) *error = why;
    return opened;
}

}  // namespace korvane_launcher_ui
