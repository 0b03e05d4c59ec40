// A Dear ImGui 1.86 context for tests, without a platform or renderer
// back-end: a display size, a frame time, a built font atlas, and frames of
// NewFrame, the caller's drawing and Render. Mouse through io.MousePos and
// io.MouseDown, keys through io.KeysDown (and io.KeyMap, set by the test).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace kvtest {

class ImGuiFrame {
public:
    // `fonts` copies of the built-in font (the menu uses body, bold, title).
    ImGuiFrame(float width, float height, int fonts = 1);
    ~ImGuiFrame();
    ImGuiFrame(const ImGuiFrame&) = delete;
    ImGuiFrame& operator=(const ImGuiFrame&) = delete;

    ImGuiContext* context() const { return context_; }

    // One frame: NewFrame, `draw`, Render.
    void frame(const std::function<void()>& draw, float dt = 1.0f / 60.0f);
    // A left click at `at`: the mouse moves there, presses and releases, a
    // frame each.
    void click(const std::function<void()>& draw, ImVec2 at);
    // A key held for one frame, then released for the next.
    void press_key(const std::function<void()>& draw, int key);

    // A window of the last frame by name, null when it was not drawn.
    static ImGuiWindow* window(const char* name);

private:
    ImGuiContext* context_;
};

}  // namespace kvtest
