/* Text cells of the launcher's and the mod provider's records. Every writer
 * of such a cell goes through safe_copy, so every cell is cut the same way:
 * at most its size - 1 bytes of the source, then a NUL. The cut counts bytes
 * and may split a UTF-8 sequence; whatever shows the text cuts it again at a
 * character boundary, never in the record. Compiles as C11 and as C++. */
#ifndef KORVANE_RUNTIME_MODS_TEXT_CELLS_H
#define KORVANE_RUNTIME_MODS_TEXT_CELLS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies `src` (null reads as "") into the `size`-byte cell `dest`, cut at
 * size - 1 bytes and terminated; returns the bytes copied. Nothing happens
 * for a null `dest` or a size of 0. */
size_t safe_copy(char* dest, size_t size, const char* src);

#ifdef __cplusplus
}  /* extern "C" */

/* A text that holds something: not null and not empty. */
inline bool is_set(const char* text) { return text != nullptr && text[0] != '\0'; }
#endif

#ifdef __cplusplus
#include <string_view>

/* Ends a record's text cell at its last byte, whatever an outside writer
 * (a provider, a client) left in it: a reader never runs past the cell. */
template <size_t N>
inline void end_text_cell(char (&cell)[N]) {
    cell[N - 1] = '\0';
}

/* Equal without regard to ASCII letter case. */
inline bool text_equal_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
#endif

#endif
