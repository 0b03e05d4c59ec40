#include "launcher/ui/widgets.h"

#include "launcher/ui/mod_page_text.h"

void tooltip_body(const char* text, float wrap) {
    if (text == nullptr || text[0] == '\0') return;
    ImGui::BeginTooltip();
    if (wrap > 0.0f) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text, text + mod_whole_chars(text));
    if (wrap > 0.0f) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void item_tooltip(const char* text, float wrap) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip_body(text, wrap);
}
