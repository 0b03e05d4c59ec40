// The small widgets every launcher page draws with: a theme colour as Dear
// ImGui's colour, text in a theme colour, text cut on whole UTF-8
// characters and the hover tooltip of the last item.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"

// A theme colour as Dear ImGui's float colour.
inline ImVec4 theme_vec4(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Text lines drawn as given, never as a format, without an unfinished last
// UTF-8 character (a provider's or peer's field cut inside one); null reads
// as empty.
void text_whole(const char* text);
// Wrapped `wrap_width` pixels right of the cursor.
void text_plain_wrapped(const char* text, float wrap_width);
// Wrapped at the window's right edge, in the theme colour `c` when given.
void text_wrapped_to_edge(const char* text, const LauncherColor* c = nullptr);
// In the theme colour `c`; above 0, `wrap_width` wraps it that far right of
// the cursor.
void text_colored(const LauncherColor& c, const char* text, float wrap_width = 0.0f);

// A tooltip showing `text` (as text_whole), wrapped at `wrap` pixels when
// above 0.
// Null or empty text shows nothing.
void tooltip_body(const char* text, float wrap = 0.0f);
// tooltip_body while the mouse is over the last item, also when that item is
// disabled (a disabled control's tooltip says why it is disabled). Returns
// whether the mouse is over it, for a page that also acts on that hover.
bool item_tooltip(const char* text, float wrap = 0.0f);
// tooltip_body while the mouse is over the screen rectangle `min`..`max` of
// the current window (a mark drawn without an item of its own).
bool rect_tooltip(ImVec2 min, ImVec2 max, const char* text, float wrap = 0.0f);

// Bytes of the UTF-8 character at `p`: by its lead byte (a stray
// continuation byte counts as one), cut short at a terminator.
std::size_t utf8_char_len(const char* p);
// `src` into `size` bytes, cut before a UTF-8 character that does not fit
// with the terminator; returns the bytes written.
std::size_t copy_whole_chars(char* out, std::size_t size, const char* src);
