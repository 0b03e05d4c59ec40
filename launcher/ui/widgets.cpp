#include "launcher/ui/widgets.h"

#include "launcher/ui/mod_page_text.h"

#include <cstring>

namespace {

// Bytes of the UTF-8 character that starts with `lead` (a stray
// continuation byte counts as one).
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::size_t utf8_char_len(const char* p) {
    const std::size_t n = utf8_length(static_cast<unsigned char>(*p));
    std::size_t i = 1;
    while (i < n && p[i] != '\0') ++i;
    return i;
}

std::size_t copy_whole_chars(char* out, std::size_t size, const char* src) {
    if (out == nullptr || size == 0) return 0;
    std::size_t n = 0;
    for (const char* p = src != nullptr ? src : ""; *p != '\0';) {
        const std::size_t len = utf8_char_len(p);
        if (n + len > size - 1) break;
        std::memcpy(out + n, p, len);
        n += len;
        p += len;
    }
    out[n] = '\0';
    return n;
}

void text_whole(const char* text) {
    const char* shown = text != nullptr ? text : "";
    ImGui::TextUnformatted(shown, shown + mod_whole_chars(shown));
}

void text_plain_wrapped(const char* text, float wrap_width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    text_whole(text);
    ImGui::PopTextWrapPos();
}

void text_wrapped_to_edge(const char* text, const LauncherColor* c) {
    if (c != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(*c));
    ImGui::PushTextWrapPos(0.0f);
    text_whole(text);
    ImGui::PopTextWrapPos();
    if (c != nullptr) ImGui::PopStyleColor();
}

void text_colored(const LauncherColor& c, const char* text, float wrap_width) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
    if (wrap_width > 0.0f) {
        text_plain_wrapped(text, wrap_width);
    } else {
        text_whole(text);
    }
    ImGui::PopStyleColor();
}

void tooltip_body(const char* text, float wrap) {
    if (text == nullptr || text[0] == '\0') return;
    ImGui::BeginTooltip();
    if (wrap > 0.0f) ImGui::PushTextWrapPos(wrap);
    text_whole(text);
    if (wrap > 0.0f) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool item_tooltip(const char* text, float wrap) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    tooltip_body(text, wrap);
    return true;
}

bool rect_tooltip(ImVec2 min, ImVec2 max, const char* text, float wrap) {
    if (!ImGui::IsWindowHovered() || !ImGui::IsMouseHoveringRect(min, max)) return false;
    tooltip_body(text, wrap);
    return true;
}
