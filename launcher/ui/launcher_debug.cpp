// The scripted launcher driver: LNG_SCRIPT holds commands separated by ";",
// run one per frame. State is process-wide and loaded once per run.
#include "launcher/ui/launcher_debug.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/platform/log.h"

// The PNG writer is compiled here, private to this unit.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kScriptChars = 2047;
constexpr int kMaxCommands = 64;
constexpr int kTextEventBytes = 31;
constexpr Sint32 kScriptPad = 42; // controller instance of scripted pad events

bool g_active = false;
char g_script[kScriptChars + 1];
char* g_cmds[kMaxCommands];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;

// "view:" names and the screens they open.
struct ViewName {
    const char* name;
    int view;
};
constexpr ViewName kViews[] = {
    {"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"assist_tools", 5}, {"credits", 6},
    {"mods", 4},      {"netplay_mode", 8}, {"netplay", 3}, {"lobby", 7},
};

// Commands that need no model and so still run while a job holds it.
constexpr const char* kModelFreePrefixes[] = {"size:", "click:", "press:", "move:", "release:",
                                             "key:",  "text:",  "wait:",  "shot:"};

// A button held by "press:" until "release:". Dear ImGui's SDL back-end
// takes the held state from SDL_GetMouseState, which pushed events never
// change, so the loop asks for it after the back-end's frame
// (launcher_debug_apply_mouse).
bool g_mouse_held = false;
float g_mouse_x = 0.0f;
float g_mouse_y = 0.0f;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

Uint32 window_id(const LauncherPlatform* platform) {
    return platform != nullptr && platform->window != nullptr ? SDL_GetWindowID(platform->window) : 0;
}

// Whole integers only: "12" and "-3" parse, "12x" or "" do not.
bool parse_int(const char* text, int* out) {
    int value = 0;
    int used = 0;
    if (std::sscanf(text, "%d%n", &value, &used) != 1 || text[used] != '\0') return false;
    *out = value;
    return true;
}

void synth_key(LauncherPlatform* platform, SDL_Keycode key) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.windowID = window_id(platform);
    event.key.state = SDL_PRESSED;
    event.key.repeat = 0;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.sym = key;
    event.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void run_view(LauncherModel* model, const char* name) {
    for (const ViewName& entry : kViews) {
        if (std::strcmp(name, entry.name) != 0) continue;
        if (entry.view == 3) model->netplay_state.netplay_lobby_requested = 0;
        launcher_model_set_view(model, entry.view);
        return;
    }
}

void run_resource_import(LauncherModel* model, const char* args) {
    const char* colon = std::strchr(args, ':');
    if (colon == nullptr || colon - args >= 96) return;
    const RecompLauncherCModProvider* provider = model->mod_provider;
    if (provider == nullptr || provider->feature_get == nullptr) return;
    char resource[96];
    std::memcpy(resource, args, static_cast<size_t>(colon - args));
    resource[colon - args] = '\0';
    static RecompLauncherCModFeature feature; // 4 KiB: kept off the stack
    std::memset(&feature, 0, sizeof feature);
    if (provider->feature_get(provider->user_data, model->mod_feature_index, &feature) == 0) return;
    launcher_model_import_mod_resource(model, feature.package_id, feature.id, resource, colon + 1);
}

void push_pad_button(int button) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.which = kScriptPad;
    event.cbutton.button = static_cast<Uint8>(button);
    event.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    event.type = SDL_CONTROLLERBUTTONUP;
    event.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void push_pad_axis(int axis, int value) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = kScriptPad;
    event.caxis.axis = static_cast<Uint8>(axis);
    event.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&event);
}

void push_motion(LauncherPlatform* platform, int x, int y) {
    if (platform != nullptr && platform->window != nullptr) SDL_WarpMouseInWindow(platform->window, x, y);
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id(platform);
    event.motion.state = g_mouse_held ? SDL_BUTTON_LMASK : 0;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
    g_mouse_x = static_cast<float>(x);
    g_mouse_y = static_cast<float>(y);
}

void push_button(LauncherPlatform* platform, int x, int y, bool down) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window_id(platform);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void push_click(LauncherPlatform* platform, int x, int y) {
    push_motion(platform, x, y);
    push_button(platform, x, y, true);
    push_button(platform, x, y, false);
}

// "press:", "move:" and "release:" take "x,y" in window coordinates.
bool parse_point(const char* text, int* x, int* y) {
    float fx = 0.0f;
    float fy = 0.0f;
    int used = 0;
    if (std::sscanf(text, "%f,%f%n", &fx, &fy, &used) != 2 || text[used] != '\0') return false;
    *x = static_cast<int>(fx);
    *y = static_cast<int>(fy);
    return true;
}

void push_text(LauncherPlatform* platform, const char* text) {
    static char s_text[256];
    std::snprintf(s_text, sizeof s_text, "%s", text);
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = window_id(platform);
    static_assert(sizeof event.text.text == kTextEventBytes + 1, "SDL's text event holds 31 bytes");
    copy_whole_chars(event.text.text, sizeof event.text.text, s_text);
    SDL_PushEvent(&event);
}

void run_key(LauncherPlatform* platform, const char* name) {
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
                                    "unknown key: %s\n", name);
        return;
    }
    synth_key(platform, key);
}

bool model_free(const char* command) {
    if (std::strcmp(command, "quit") == 0) return true;
    for (const char* prefix : kModelFreePrefixes) {
        if (starts_with(command, prefix)) return true;
    }
    return false;
}

// The GL entry points a screenshot needs, from the current context.
struct ShotGl {
    void(APIENTRY* PixelStorei)(GLenum, GLint) = nullptr;
    void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    bool load() {
        PixelStorei = reinterpret_cast<decltype(PixelStorei)>(SDL_GL_GetProcAddress("glPixelStorei"));
        ReadPixels = reinterpret_cast<decltype(ReadPixels)>(SDL_GL_GetProcAddress("glReadPixels"));
        return PixelStorei != nullptr && ReadPixels != nullptr;
    }
};

} // namespace

static void script_debug_init() {
    const char* script = SDL_getenv("LNG_SCRIPT");
    if (script == nullptr || script[0] == '\0') return;
    const int length = std::snprintf(g_script, sizeof g_script, "%s", script);
    if (length > kScriptChars)
        korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
                                    "script cut at %d characters\n", kScriptChars);
    const int kept = length > kScriptChars ? kScriptChars : length;
    g_cmd_count = 0;
    for (char* piece = std::strtok(g_script, ";"); piece != nullptr; piece = std::strtok(nullptr, ";")) {
        if (g_cmd_count == kMaxCommands) {
            // Only a further command is a loss worth a word; blanks and
            // separators never were commands.
            for (int i = static_cast<int>(piece - g_script); i < kept; ++i) {
                const char c = g_script[i];
                if (c != ';' && c != ' ' && c != '\0') {
                    korvane::platform::log_line(korvane::platform::LogCategory::kScript,
                                                korvane::platform::LogLevel::kInfo, "script cut at %d commands\n",
                                                kMaxCommands);
                    break;
                }
            }
            break;
        }
        while (*piece == ' ') ++piece;
        if (*piece == '\0') continue;
        g_cmds[g_cmd_count++] = piece;
    }
    g_cmd_index = 0;
    g_wait_frames = 0;
    g_mouse_held = false;
    g_active = g_cmd_count > 0;
    if (g_active)
        korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
                                    "script: %d commands\n", g_cmd_count);
}

static bool script_debug_active() { return g_active; }

// "state": what PLAY, the BIOS row and the game card show, one line each.
static void print_state(const LauncherModel* model) {
    char tip[1024 + 96] = {};
    if (!launcher_model_can_launch(model)) play_block_text(*model, tip, sizeof tip);
    for (char& c : tip) {
        if (c == '\n') c = ' ';
    }
    korvane::platform::log_line(
        korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
        "state: can_launch=%d prompt=%d mods_tab=%d bios_ok=%d\n[dbg] state: bios_path=%s\n"
        "[dbg] state: bios_message=%s\n[dbg] state: rom_verdict=%d rom_message=%s\n[dbg] state: play_tip=%s\n",
        launcher_model_can_launch(model) ? 1 : 0, model->bios_play_prompt_open, model->mod_provider != nullptr ? 1 : 0,
        model->bios_ok, model->settings.bios_path, model->bios_message, model->rom_verdict, model->rom_message, tip);
}

static void script_debug_apply_mouse(float pointer_scale) {
    if (!g_active || !g_mouse_held) return;
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    const float factor = pointer_scale > 0.0f ? pointer_scale : 1.0f;
    io.MousePos = ImVec2(g_mouse_x / factor, g_mouse_y / factor);
}

static void script_debug_step(LauncherPlatform* platform, LauncherModel* model) {
    if (!g_active || model == nullptr || model->action != LAUNCHER_ACTION_NONE) return;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return;
    }
    if (launcher_debug_step_impl(platform, model)) model->action = LAUNCHER_ACTION_CLOSE;
}

static bool script_debug_step_pending(LauncherPlatform* platform) {
    if (!g_active) return false;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return false;
    }
    return launcher_debug_step_impl(platform, nullptr);
}

static void script_debug_end(const LauncherModel* model, int action) {
    if (!g_active || model == nullptr) return;
    korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
                                "end: action=%d\n[dbg] end: mod_message=%s\n", action, model->mod_status_text);
}

namespace {
const LauncherDebugDriver kScriptDebugDriver{script_debug_init, script_debug_active,       script_debug_apply_mouse,
                                             script_debug_step, script_debug_step_pending, script_debug_end};
const LauncherDebugDriver* g_launcher_debug_driver = &kScriptDebugDriver;
}  // namespace

void set_launcher_debug_driver(const LauncherDebugDriver* driver) {
    g_launcher_debug_driver = driver != nullptr ? driver : &kScriptDebugDriver;
}

void launcher_debug_init() { g_launcher_debug_driver->init(); }
bool launcher_debug_active() { return g_launcher_debug_driver->active(); }
void launcher_debug_apply_mouse(float pointer_scale) { g_launcher_debug_driver->apply_mouse(pointer_scale); }
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
    g_launcher_debug_driver->step(platform, model);
}
bool launcher_debug_step_pending(LauncherPlatform* platform) { return g_launcher_debug_driver->step_pending(platform); }
void launcher_debug_end(const LauncherModel* model, int action) { g_launcher_debug_driver->end(model, action); }

bool launcher_debug_step_impl(LauncherPlatform* platform, LauncherModel* model) {
    if (g_cmd_index >= g_cmd_count) return true;
    const char* command = g_cmds[g_cmd_index];
    if (model == nullptr && !model_free(command)) return false;
    ++g_cmd_index;

    int a = 0;
    int b = 0;
    int used = 0;
    if (starts_with(command, "view:")) {
        run_view(model, command + 5);
    } else if (starts_with(command, "mod-select:")) {
        model->mod_feature_index = std::atoi(command + 11);
    } else if (starts_with(command, "resource-import:")) {
        run_resource_import(model, command + 16);
    } else if (std::strcmp(command, "state") == 0) {
        print_state(model);
    } else if (std::strcmp(command, "wait-ready") == 0) {
        if (model->job_running != 0) --g_cmd_index; // runs again next frame
    } else if (starts_with(command, "player:")) {
        const int n = std::atoi(command + 7);
        model->config_player = n < 0 ? 0 : (n > LAUNCHER_MAX_PLAYERS - 1 ? LAUNCHER_MAX_PLAYERS - 1 : n);
    } else if (starts_with(command, "capbtn:")) {
        launcher_model_begin_capture(model, std::atoi(command + 7));
    } else if (starts_with(command, "cappad:")) {
        const int read = std::sscanf(command + 7, "%d,%d", &a, &b);
        if (read >= 1) {
            launcher_model_begin_pad_capture(model, a);
            model->capture_slot = read == 2 && b == 1 ? 1 : 0;
        }
    } else if (starts_with(command, "padbutton:")) {
        if (parse_int(command + 10, &a) && a >= 0 && a <= 31) push_pad_button(a);
    } else if (starts_with(command, "padaxis:")) {
        if (std::sscanf(command + 8, "%d,%d%n", &a, &b, &used) == 2 && command[8 + used] == '\0' && a >= 0 &&
            a <= 5 && b >= -32768 && b <= 32767) {
            push_pad_axis(a, b);
        }
    } else if (starts_with(command, "caphk:")) {
        launcher_model_begin_hk_capture(model, std::atoi(command + 6));
    } else if (starts_with(command, "capassist:")) {
        if (std::sscanf(command + 10, "%d,%d%n", &a, &b, &used) == 2 && command[10 + used] == '\0') {
            launcher_model_begin_assist_capture(model, a, b != 0);
        }
    } else if (starts_with(command, "size:")) {
        if (std::sscanf(command + 5, "%dx%d%n", &a, &b, &used) == 2 && command[5 + used] == '\0' && a > 0 && b > 0 &&
            platform != nullptr && platform->window != nullptr) {
            SDL_SetWindowSize(platform->window, a, b);
            launcher_platform_refresh_metrics(platform);
        }
    } else if (starts_with(command, "click:")) {
        float x = 0.0f;
        float y = 0.0f;
        if (std::sscanf(command + 6, "%f,%f%n", &x, &y, &used) == 2 && command[6 + used] == '\0') {
            push_click(platform, static_cast<int>(x), static_cast<int>(y));
        }
    } else if (starts_with(command, "press:")) {
        if (parse_point(command + 6, &a, &b)) {
            push_motion(platform, a, b);
            push_button(platform, a, b, true);
            g_mouse_held = true;
        }
    } else if (starts_with(command, "move:")) {
        if (parse_point(command + 5, &a, &b)) push_motion(platform, a, b);
    } else if (starts_with(command, "release:")) {
        if (parse_point(command + 8, &a, &b)) {
            push_motion(platform, a, b);
            push_button(platform, a, b, false);
            g_mouse_held = false;
        }
    } else if (starts_with(command, "key:")) {
        run_key(platform, command + 4);
    } else if (starts_with(command, "text:")) {
        push_text(platform, command + 5);
    } else if (starts_with(command, "wait:")) {
        const int n = std::atoi(command + 5);
        g_wait_frames = n > 0 ? n : 0;
    } else if (starts_with(command, "shot:")) {
        if (platform != nullptr && platform->drawable_width > 0 && platform->drawable_height > 0) {
            launcher_capture_png(command + 5, platform->drawable_width, platform->drawable_height);
        }
    } else if (std::strcmp(command, "quit") == 0) {
        return true;
    } else {
        korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
                                    "unknown command: %s\n", command);
    }
    return false;
}

bool launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    ShotGl gl;
    if (!gl.load()) return false;
    const size_t row = static_cast<size_t>(width) * 3;
    auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * height * 4));
    if (pixels == nullptr) return false;
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        pixels[i * 3 + 0] = pixels[i * 4 + 0];
        pixels[i * 3 + 1] = pixels[i * 4 + 1];
        pixels[i * 3 + 2] = pixels[i * 4 + 2];
    }
    // GL reads bottom row first; the file starts at the top.
    if (auto* temp = static_cast<unsigned char*>(std::malloc(row)); temp != nullptr) {
        for (int i = 0; i < height / 2; ++i) {
            unsigned char* top = pixels + static_cast<size_t>(i) * row;
            unsigned char* bottom = pixels + static_cast<size_t>(height - 1 - i) * row;
            std::memcpy(temp, top, row);
            std::memcpy(top, bottom, row);
            std::memcpy(bottom, temp, row);
        }
        std::free(temp);
    }
    const int written = stbi_write_png(path, width, height, 3, pixels, static_cast<int>(row));
    std::free(pixels);
    if (written == 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kError,
                                    "shot FAILED -> %s\n", path);
        return false;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kScript, korvane::platform::LogLevel::kInfo,
                                "shot -> %s (%dx%d)\n", path, width, height);
    return true;
}
