#include "launcher/ui/standin_calls.h"

std::vector<StandinCall>& standin_calls() {
    static std::vector<StandinCall> calls;
    return calls;
}

void standin_record(const char* name) {
    const ImGuiWindow* w = ImGui::GetCurrentContext() != nullptr ? ImGui::GetCurrentWindowRead() : nullptr;
    StandinCall call{name, w != nullptr ? w->Name : "", ImVec2(0, 0), 0.0f};
    if (w != nullptr) {
        call.cursor = ImGui::GetCursorScreenPos();
        call.avail_width = ImGui::GetContentRegionAvail().x;
    }
    standin_calls().push_back(call);
}
