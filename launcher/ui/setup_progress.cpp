// "Setup progress": the modal over the launcher while a model job runs, and
// the fit of the job's status into exactly two lines.
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_i18n.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/mods/text_cells.h"

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";  // "…"

// The length of the well-formed UTF-8 character at `s` (at most `left`
// bytes), or 1 for a byte that starts none.
std::size_t spm_char_len(const unsigned char* s, std::size_t left) {
    const unsigned char c = s[0];
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n <= 1 || n > left) return 1;
    if (n == 2 && c < 0xC2) return 1;  // overlong
    for (std::size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 1;
    return n;
}

bool spm_fits(const char* text, std::size_t len, bool ellipsis, float budget, SetupTextHeight height, void* user,
             char* scratch) {
    if (!ellipsis) return height(text, text + len, user) <= budget;
    std::memcpy(scratch, text, len);
    std::memcpy(scratch + len, kEllipsis, 3);
    return height(scratch, scratch + len + 3, user) <= budget;
}

float spm_imgui_height(const char* begin, const char* end, void* user) {
    const float wrap = *static_cast<const float*>(user);
    return ImGui::CalcTextSize(begin, end, false, wrap).y;
}


}  // namespace

std::size_t setup_status_fit(const char* text, float budget, SetupTextHeight height, void* user, char* out,
                             std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (text == nullptr || size < kSetupStatusMax + 1) return 0;
    // Where a prefix may end: before every character (or stray byte), and
    // at the end; never past the byte budget of a line cut with "…".
    const std::size_t len = std::strlen(text);
    std::size_t ends[kSetupStatusMax + 2];
    std::size_t count = 0;
    std::size_t at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (at < len && count < kSetupStatusMax + 1) {
        ends[count++] = at;
        at += spm_char_len(bytes + at, len - at);
    }
    char scratch[kSetupStatusMax + 8];
    // The whole text, when it is short enough to stand and fits.
    if (at >= len && len <= kSetupStatusMax && spm_fits(text, len, false, budget, height, user, scratch)) {
        std::memcpy(out, text, len);
        out[len] = '\0';
        return len;
    }
    // The longest prefix that fits with "…" and leaves room for it.
    std::size_t lo = 0, hi = count;  // ends[lo] fits (the empty prefix always stands)
    while (hi > 0 && ends[hi - 1] + 3 > kSetupStatusMax) --hi;
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (spm_fits(text, ends[mid], true, budget, height, user, scratch)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const std::size_t keep = ends[lo];
    std::memcpy(out, text, keep);
    std::memcpy(out + keep, kEllipsis, 3);
    out[keep + 3] = '\0';
    return keep + 3;
}

void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme) {
    if (model == nullptr) return;
    char label[160];
    std::snprintf(label, sizeof label, "%s###Setup progress", launcher_i18n_text("Setup progress"));
    if (!ImGui::IsPopupOpen(label)) ImGui::OpenPopup(label);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::BeginPopupModal(label, nullptr, flags)) {
        ImGui::PushTextWrapPos(0.0f);
        const char* title = model->job_title[0] != '\0'       ? model->job_title
                            : is_set(model->prepare_disc_button) ? model->prepare_disc_button
                                                                 : "Setup";
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(theme.accent));
        korvane_launcher_ui::text_plain(launcher_i18n_text(title));
        ImGui::PopStyleColor();
        char wait[320];
        std::snprintf(wait, sizeof wait, launcher_i18n_text("Please wait — %s is working. Do not close this window."),
                      is_set(model->title) ? model->title : "this game");
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(theme.text_muted));
        korvane_launcher_ui::text_plain(wait);
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0.0f, 14.0f));

        // The status in exactly two lines' room, whatever its length.
        const char* status = launcher_i18n_text(model->job_detail[0] != '\0' ? model->job_detail : "Working…");
        const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") != nullptr ||
                             std::strstr(status, "DO NOT") != nullptr;
        const float budget = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
        float wrap = ImGui::GetContentRegionAvail().x;
        char line[kSetupStatusMax + 1];
        setup_status_fit(status, budget, spm_imgui_height, &wrap, line, sizeof line);
        const ImVec2 start = ImGui::GetCursorPos();
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(warning ? theme.warn : theme.accent));
        korvane_launcher_ui::text_plain(line);
        ImGui::PopStyleColor();
        ImGui::SetCursorPos(ImVec2(start.x, start.y + budget));

        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        const float fill = model->job_progress >= 0.0f ? model->job_progress : model->job_pulse;
        ImGui::ProgressBar(fill, ImVec2(-1.0f, 14.0f), "");
        if (model->status_text[0] != '\0') {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(theme.warn));
            korvane_launcher_ui::text_plain(launcher_i18n_text(model->status_text));
            ImGui::PopStyleColor();
        }
        ImGui::PopTextWrapPos();
        ImGui::EndPopup();
    }
    // The modal cannot be dismissed while the job runs.
    if (model->job_running != 0 && !ImGui::IsPopupOpen(label)) ImGui::OpenPopup(label);
}
