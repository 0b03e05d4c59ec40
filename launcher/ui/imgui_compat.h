// What the launcher's front end needs of Dear ImGui, over Debian's 1.86 with
// 16-bit characters: every launcher UI file includes this header rather than
// <imgui.h>, and the few names that differ from newer releases live here.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>

namespace korvane_launcher_ui {

// Characters are 16 bits wide: code points above U+FFFF cannot be glyphs.
static_assert(sizeof(ImWchar) == 2, "the launcher is written for 16-bit ImWchar");

// Colour emoji sprites are custom glyphs on private-use code points.
inline constexpr std::uint32_t kEmojiGlyphBase = 0xE000;
inline constexpr int kEmojiGlyphMax = 1024;  // U+E000 .. U+E3FF

// The keyboard-navigation cursor's colour slot.
inline constexpr ImGuiCol kColNavCursor = ImGuiCol_NavHighlight;

// A child region with a border (1.86 takes a bool where later releases take
// child flags).
inline bool begin_child_bordered(const char* id, ImVec2 size, ImGuiWindowFlags flags = 0) {
    return ImGui::BeginChild(id, size, true, flags);
}

// A child region as tall as its content: the content height measured at the
// end of the previous frame is the next frame's height (the first frame
// takes one line). Pair with end_child_auto_height.
bool begin_child_auto_height(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_child_auto_height();

// A progress bar without overlay text. A fraction in 0..1 fills that part;
// a negative one (unknown progress) shows a band sliding across the bar,
// moved by the frame clock, as later releases draw it (1.86 would clamp it
// to an empty bar).
void progress_bar(float fraction, ImVec2 size);

// The width of a button that shows `label` in the current font: `min_w`, or
// more when the label and the frame's padding need it (a translated label
// is often longer than the English one the width was chosen for).
float button_width(const char* label, float min_w);

// Hands a URL to the system's opener (src/platform/url_opener.h); false
// with the opener's reason in `error` (when given).
bool open_url(const char* url, std::string* error = nullptr);

// Text from outside the program (mods, files, peers, the model): never a
// format string.
inline void text_plain(const char* text) { ImGui::TextUnformatted(text != nullptr ? text : ""); }

}  // namespace korvane_launcher_ui
