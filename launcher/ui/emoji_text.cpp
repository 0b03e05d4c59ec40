// Emoji in texts, until colour emoji are drawn: the text copied unchanged.
#include <cstdio>

#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void emoji_display(const char* text, char* out, std::size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    std::snprintf(out, out_size, "%s", text != nullptr ? text : "");
}
