// The flag sheet: loading, the presence of each cell, and flags drawn from
// it with a box filter weighted by alpha.
#include "launcher/core/recomp_emoji_flags.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/core/launcher_image.h"

namespace {

constexpr int kSheetCells = 26;

std::vector<std::uint8_t> g_sheet;  // RGBA, g_sheet_w pixels a row
int g_sheet_w = 0;
int g_cell_w = 0;
int g_cell_h = 0;
std::uint8_t g_present[kSheetCells * kSheetCells] = {};

// 0..25 for a letter of either case, -1 otherwise.
int flag_letter(int c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

bool flag_cell_has_alpha(const std::uint8_t* rgba, int width, int row, int col) {
    for (int y = row * g_cell_h; y < (row + 1) * g_cell_h; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(col) * g_cell_w;
        const std::uint8_t* p = rgba + first * 4;
        for (int x = 0; x < g_cell_w; ++x) {
            if (p[x * 4 + 3] != 0) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

int recomp_emoji_flags_load(const char* png_path) {
    if (png_path == nullptr || png_path[0] == '\0') return 0;
    int width = 0, height = 0;
    unsigned char* rgba = launcher_image_load_rgba(png_path, &width, &height);
    if (rgba == nullptr) return 0;
    if (width < kSheetCells || height < kSheetCells || width % kSheetCells != 0 || height % kSheetCells != 0) {
        launcher_image_free(rgba);
        return 0;
    }
    g_sheet.assign(rgba, rgba + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    launcher_image_free(rgba);
    g_sheet_w = width;
    g_cell_w = width / kSheetCells;
    g_cell_h = height / kSheetCells;
    for (int r = 0; r < kSheetCells; ++r) {
        for (int c = 0; c < kSheetCells; ++c) {
            g_present[r * kSheetCells + c] = flag_cell_has_alpha(g_sheet.data(), g_sheet_w, r, c) ? 1 : 0;
        }
    }
    return 1;
}

int recomp_emoji_flags_available(void) { return g_sheet.empty() ? 0 : 1; }

int recomp_emoji_flags_has(int first, int second) {
    const int r = flag_letter(first), c = flag_letter(second);
    if (r < 0 || c < 0 || g_sheet.empty()) return 0;
    return g_present[r * kSheetCells + c];
}

int recomp_emoji_flags_code(const char* utf8, size_t len, char* first, char* second) {
    if (utf8 == nullptr || len != 8) return 0;
    char letters[2];
    for (int i = 0; i < 2; ++i) {
        // U+1F1E6..U+1F1FF is F0 9F 87 A6..BF.
        const auto* p = reinterpret_cast<const unsigned char*>(utf8) + i * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
        letters[i] = static_cast<char>('A' + (p[3] - 0xA6));
    }
    if (first != nullptr) *first = letters[0];
    if (second != nullptr) *second = letters[1];
    return 1;
}

int recomp_emoji_flags_render(int first, int second, int pixel_size, RecompEmojiBitmap* out) {
    if (out == nullptr) return 0;
    *out = RecompEmojiBitmap{};
    const int row = flag_letter(first), col = flag_letter(second);
    if (row < 0 || col < 0 || g_sheet.empty() || g_present[row * kSheetCells + col] == 0 || pixel_size <= 0) return 0;
    const int height = pixel_size;
    const int width = static_cast<int>(static_cast<float>(g_cell_w) * static_cast<float>(pixel_size) /
                                           static_cast<float>(g_cell_h) +
                                       0.5f);
    if (width <= 0) return 0;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
    if (pixels == nullptr) return 0;

    const float step_x = static_cast<float>(g_cell_w) / static_cast<float>(width);
    const float step_y = static_cast<float>(g_cell_h) / static_cast<float>(height);
    const std::size_t cell_first =
        static_cast<std::size_t>(row) * g_cell_h * g_sheet_w + static_cast<std::size_t>(col) * g_cell_w;
    const std::uint8_t* cell = g_sheet.data() + cell_first * 4;
    // The source span of output index `i`: at least one pixel, within the cell.
    auto span = [](int i, float step, int limit, int* from, int* to) {
        *from = static_cast<int>(static_cast<float>(i) * step);
        *to = static_cast<int>(static_cast<float>(i + 1) * step);
        if (*from >= limit) *from = limit - 1;
        if (*to <= *from) *to = *from + 1;
        if (*to > limit) *to = limit;
    };
    for (int i = 0; i < height; ++i) {
        int y0 = 0, y1 = 0;
        span(i, step_y, g_cell_h, &y0, &y1);
        for (int j = 0; j < width; ++j) {
            int x0 = 0, x1 = 0;
            span(j, step_x, g_cell_w, &x0, &x1);
            float r = 0, g = 0, b = 0, a = 0;
            int count = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* p = cell + (static_cast<std::size_t>(y) * g_sheet_w + x0) * 4;
                for (int x = x0; x < x1; ++x, p += 4) {
                    const float w = static_cast<float>(p[3]) / 255.0f;
                    r += p[0] * w;
                    g += p[1] * w;
                    b += p[2] * w;
                    a += w;
                    ++count;
                }
            }
            std::uint8_t* o = pixels + (static_cast<std::size_t>(i) * width + j) * 4;
            if (count == 0 || a <= 0.0f) {
                std::memset(o, 0, 4);
                continue;
            }
            o[0] = static_cast<std::uint8_t>(r / a + 0.5f);
            o[1] = static_cast<std::uint8_t>(g / a + 0.5f);
            o[2] = static_cast<std::uint8_t>(b / a + 0.5f);
            o[3] = static_cast<std::uint8_t>(a / static_cast<float>(count) * 255.0f + 0.5f);
        }
    }
    *out = RecompEmojiBitmap{width, height, pixels};
    return 1;
}

}  // extern "C"
