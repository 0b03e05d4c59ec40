#include "src/runtime/host/hqx_filter.h"

#include <cstdio>
#include <mutex>

#include "src/platform/dynlib.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

u32 selected_scale = 0;

void activate_hq2x() { selected_scale = 2; }

void reset_hq2x() { selected_scale = 0; }

// The framework's presentation plug-in: every activation pass turns the
// scale off, and selecting the plug-in turns hq2x on.
bool register_hq2x_plugin() {
    gba_mod_register_reset_callback(reset_hq2x);
    gba_mod_register_activation_plugin("gba.presentation.hq2x", activate_hq2x);
    return true;
}

// Registers before main; the program links the core whole, so this unit stays.
[[maybe_unused]] const bool hq2x_plugin_registered = register_hq2x_plugin();

// Pixels are 0xAARRGGBB; the scaler writes width x s by height x s pixels.
using Scaler = void (*)(const u32* source, u32* destination, int width, int height);

// The scaler library of this process: loaded at most once, kept until exit.
struct HqxLibrary {
    void* handle = nullptr;
    Scaler scalers[3] = {};  // scale 2, 3, 4
    std::once_flag told_unavailable[3];

    HqxLibrary() {
        const std::string path = hqx_library_path();
        if (path.empty()) return;
        std::string error;
        handle = platform::library_open(path, &error);
        void (*init)() = nullptr;
        if (handle != nullptr) {
            init = reinterpret_cast<void (*)()>(platform::library_symbol(handle, "hqxInit"));
            const char* names[3] = {"hq2x_32", "hq3x_32", "hq4x_32"};
            for (int i = 0; i < 3; ++i) {
                scalers[i] = reinterpret_cast<Scaler>(platform::library_symbol(handle, names[i]));
            }
            if (init == nullptr) error = "no entry point hqxInit";
            else if (scalers[0] == nullptr) error = "no entry point hq2x_32";
        }
        if (init != nullptr && scalers[0] != nullptr) {
            init();
            return;
        }
        for (Scaler& scaler : scalers) scaler = nullptr;
        platform::library_close(handle);
        handle = nullptr;
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError,
                                    "HQ2x: cannot load %s: %s\n", path.c_str(), error.c_str());
    }
    ~HqxLibrary() { platform::library_close(handle); }
    HqxLibrary(const HqxLibrary&) = delete;
    HqxLibrary& operator=(const HqxLibrary&) = delete;
};

}  // namespace

u32 hqx_scale() { return selected_scale; }

bool set_hqx_scale(u32 scale) {
    if (scale != 0 && (scale < 2 || scale > 4)) return false;
    selected_scale = scale;
    return true;
}

bool hq2x_enabled() { return selected_scale == 2; }

void set_hq2x_enabled(bool on) { selected_scale = on ? 2 : 0; }

const u8* Hq2xFilter::apply(const u8* rgb, u32 w, u32 h, u32 scale) {
    if (scale < 2 || scale > 4 || rgb == nullptr || w == 0 || h == 0) return nullptr;
    const u64 pixels = u64{w} * h;
    if (pixels > 0x7FFFFFFFu / (scale * scale * 4)) return nullptr;

    static std::mutex scale_mutex;
    static HqxLibrary library;
    const Scaler scaler = library.scalers[scale - 2];
    if (scaler == nullptr) {
        std::call_once(library.told_unavailable[scale - 2], [scale] {
            korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                        "Pixel smoothing: HQ%ux is unavailable; using normal pixels.\n", scale);
        });
        return nullptr;
    }

    const size_t scaled = static_cast<size_t>(pixels) * scale * scale;
    if (input_pixels.size() < pixels) input_pixels.resize(pixels);
    if (output_pixels.size() < scaled) output_pixels.resize(scaled);
    if (output_rgb.size() < scaled * 3) output_rgb.resize(scaled * 3);

    for (size_t p = 0; p < pixels; ++p, rgb += 3) {
        input_pixels[p] = 0xFF000000u | u32{rgb[0]} << 16 | u32{rgb[1]} << 8 | rgb[2];
    }
    {
        std::lock_guard<std::mutex> lock(scale_mutex);
        scaler(input_pixels.data(), output_pixels.data(), static_cast<int>(w), static_cast<int>(h));
    }
    u8* out = output_rgb.data();
    for (size_t p = 0; p < scaled; ++p, out += 3) {
        const u32 pixel = output_pixels[p];
        out[0] = static_cast<u8>(pixel >> 16);
        out[1] = static_cast<u8>(pixel >> 8);
        out[2] = static_cast<u8>(pixel);
    }
    return output_rgb.data();
}

}  // namespace korvane
