// Texts with colour emoji in display form: each emoji sequence replaced by
// the private-use character of its sprite (U+E000 + the sprite's index,
// drawn from the font atlas as a custom glyph), and back to plain UTF-8
// before a text leaves the launcher. The sprites live in launcher_fonts.h.
#pragma once

#include <cstddef>

#include "launcher/ui/imgui_compat.h"

namespace korvane_launcher_ui {
// The size of emoji_restore's output and of the edit hook's working buffers.
inline constexpr std::size_t kEmojiTextBuffer = 1024;
}  // namespace korvane_launcher_ui

// The display form of `text` in `out` (at most out_size - 1 bytes and a
// NUL; never a part of a sprite's character). Emoji pass through unchanged
// before the fonts are built, past the sprite limits, and when their picture
// could not be drawn.
void emoji_display(const char* text, char* out, std::size_t out_size);
// The plain UTF-8 of a display text in `out`, a buffer of kEmojiTextBuffer
// bytes.
void emoji_restore(const char* text, char* out);
// The edit hook of a text field holding display text (with
// ImGuiInputTextFlags_CallbackEdit): the buffer kept in display form with
// the cursor after the same characters. Always 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
