// The small widgets every launcher page draws with: a theme colour as Dear
// ImGui's colour and the hover tooltip of the last item.
#pragma once

#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"

// A theme colour as Dear ImGui's float colour.
inline ImVec4 theme_vec4(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
