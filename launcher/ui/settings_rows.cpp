// The settings row kit, until it is built: a bordered container, no row
// highlight, the caption as plain text.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

bool begin_container(const char* name, ImVec2 size, bool border) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    return ImGui::BeginChild(name, size, border);
}
void row_flush() {}
void eyebrow_tracked(const char* caption) { korvane_launcher_ui::text_plain(caption); }
