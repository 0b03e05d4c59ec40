// The memory-card manager's prompts: unsaved changes, the save confirmation
// and the delete confirmation. Paths, save names and titles come from the
// card service and are drawn as plain text.
#include "launcher/ui/card_manager.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "launcher/ui/imgui_compat.h"

namespace card_manager_ui {

namespace {

void cprompt_wrapped(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
}

// Opens the popup once and sizes it; false when it is not showing.
bool cprompt_begin(const char* name, bool* popup_open, float max_width) {
    if (!*popup_open) {
        ImGui::OpenPopup(name);
        *popup_open = true;
    }
    if (max_width > 0.0f) {
        const float width = std::min(ImGui::GetIO().DisplaySize.x - 32.0f, max_width);
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    }
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize * (max_width <= 0.0f ? 1 : 0));
}

void cprompt_unsaved() {
    State& s = state();
    Guard& g = s.guard;
    if (g.action == kGuardNone && !g.popup_open) return;
    if (!cprompt_begin("Unsaved card changes", &g.popup_open, 650.0f)) {
        g.popup_open = false;
        return;
    }
    if (g.action != kGuardNone && (g.slot == 0 || g.slot == 1)) {
        const cardview::View& view = s.cards[g.slot];
        ImGui::Text("Memory Card %d has unsaved changes.", g.slot + 1);
        const std::u8string utf8 = view.path.u8string();
        cprompt_wrapped(std::string(utf8.begin(), utf8.end()));
        korvane_launcher_ui::text_plain("Save the draft before closing or opening another card?");
        if (ImGui::Button("Keep Editing")) keep_editing();
        ImGui::SameLine();
        if (ImGui::Button("Discard Changes")) discard_and_continue();
        ImGui::SameLine();
        const bool can_save = view.loaded && view.card.structure_ok && view.writable;
        ImGui::BeginDisabled(!can_save);
        if (ImGui::Button("Save and Continue")) save_and_continue();
        ImGui::EndDisabled();
        if (ImGui::Button("Save As and Continue")) save_as_and_continue();
    }
    if (g.action == kGuardNone) {
        g.popup_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void cprompt_save() {
    State& s = state();
    SavePrompt& p = s.save_prompt;
    if (!p.requested && !p.popup_open) return;
    if (!cprompt_begin("Save Card confirmation", &p.popup_open, 600.0f)) {
        p.popup_open = false;
        return;
    }
    if (p.requested && (p.slot == 0 || p.slot == 1)) {
        ImGui::Text("Save Memory Card %d?", p.slot + 1);
        const std::filesystem::path& target = p.target.empty() ? s.cards[p.slot].path : p.target;
        const std::u8string utf8 = target.u8string();
        cprompt_wrapped(std::string(utf8.begin(), utf8.end()));
        cprompt_wrapped(
            "Write this complete card draft after validation and verified backups? Existing Save As targets are never "
            "overwritten.");
        if (ImGui::Button("Cancel")) cancel_save();
        ImGui::SameLine();
        if (ImGui::Button("Save")) confirm_save();
    } else {
        p.requested = false;
    }
    if (!p.requested) {
        p.popup_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void cprompt_delete() {
    State& s = state();
    DeletePrompt& p = s.delete_prompt;
    if (!p.requested && !p.popup_open) return;
    if (!cprompt_begin("Delete save from draft", &p.popup_open, 0.0f)) {
        p.popup_open = false;
        return;
    }
    if (p.requested) {
        ImGui::Text("Delete from Memory Card %d draft?", p.slot + 1);
        cprompt_wrapped(p.title + "\n" + p.file_name);
        cprompt_wrapped("The disk file stays unchanged until Save Card.");
        if (ImGui::Button("Cancel")) cancel_delete();
        ImGui::SameLine();
        if (ImGui::Button("Delete")) confirm_delete();
    }
    if (!p.requested) {
        p.popup_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

void dialogs() {
    cprompt_unsaved();
    cprompt_save();
    cprompt_delete();
}

}  // namespace card_manager_ui
