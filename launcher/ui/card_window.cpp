// The memory-card manager's window. Everything it shows of a card (paths,
// titles, file names, game ids, raw titles, messages) comes from the card
// service: it is drawn as plain text, measured and cut within its own bytes.
#include "launcher/ui/card_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/card_manager.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/widgets.h"

namespace card_manager_ui {

namespace {

CardUiClock g_card_clock = nullptr;

constexpr const char* kWindowName = "Memory Card Manager";
constexpr const char* kDetailsName = "Save details";
constexpr ImU32 kUsedBlockColour = 0xFF82A03Cu;  // red 0x3C, green 0xA0, blue 0x82
// The longest backup folder text read from the service.
constexpr std::size_t kMaxFolderText = 4096;

double cwin_now() { return g_card_clock != nullptr ? g_card_clock() : ImGui::GetTime(); }

std::string cwin_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void cwin_plain(const std::string& text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void cwin_wrapped(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    cwin_plain(text);
    ImGui::PopTextWrapPos();
}

// "label: value" whole, however long the service's text (formatted text
// stops at Dear ImGui's buffer).
void cwin_labelled(const char* label, const std::string& value, bool wrap) {
    const std::string line = std::string(label) + ": " + value;
    if (wrap) {
        cwin_wrapped(line);
    } else {
        cwin_plain(line);
    }
}

bool cwin_selection_valid(const cardview::View& view) {
    return view.selected >= 0 && static_cast<std::size_t>(view.selected) < view.card.saves.size();
}

const char* cwin_copy_label(int slot) { return slot == 0 ? "Copy to Card 2" : "Copy to Card 1"; }

float cwin_button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// Buttons laid out in rows: each after the first on the same line while it
// fits, none wider than the region.
struct ButtonFlow {
    bool first = true;

    bool button(const char* label, bool enabled) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float room = ImGui::GetContentRegionAvail().x;
        if (!first) {
            const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + cwin_button_width(label);
            const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
            if (right <= limit) ImGui::SameLine();
        }
        first = false;
        const float width = std::max(1.0f, std::min(cwin_button_width(label), std::max(room, 1.0f)));
        ImGui::BeginDisabled(!enabled);
        const bool pressed = ImGui::Button(label, ImVec2(width, 0.0f));
        ImGui::EndDisabled();
        return pressed && enabled;
    }
};

// Rows the bottom buttons take in `width`, laid out as ButtonFlow does.
int cwin_button_rows(const char* const* labels, int count, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    int rows = 1;
    float used = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float w = std::min(cwin_button_width(labels[i]), std::max(width, 1.0f));
        if (i > 0 && used + spacing + w > width) {
            ++rows;
            used = w;
        } else {
            used += (i > 0 ? spacing : 0.0f) + w;
        }
    }
    return rows;
}

// The circular arrow drawn over "   Refresh"'s leading spaces.
void cwin_refresh_glyph(ImVec2 button_min, float button_height) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float font = ImGui::GetFontSize();
    const float radius = 0.27f * font;
    const ImVec2 centre(button_min.x + ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize("   ").x * 0.5f,
                        button_min.y + button_height * 0.5f);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    dl->PathArcTo(centre, radius, -2.1f, 2.5f, 16);
    dl->PathStroke(colour, 0, 1.5f);
    // The head at the arc's end, pointing along it.
    const float a = 2.5f;
    const ImVec2 tip_base(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius);
    const ImVec2 along(-std::sin(a), std::cos(a));
    const ImVec2 out(std::cos(a), std::sin(a));
    const float h = 0.16f * font;
    dl->AddTriangleFilled(ImVec2(tip_base.x + along.x * h, tip_base.y + along.y * h),
                          ImVec2(tip_base.x + out.x * h, tip_base.y + out.y * h),
                          ImVec2(tip_base.x - out.x * h, tip_base.y - out.y * h), colour);
}

// One 16 x 16 icon frame as 2 x 2 squares over a rounded 32 x 32 cell.
void cwin_icon(const cardview::Save& save, double now) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(corner, ImVec2(corner.x + 32.0f, corner.y + 32.0f), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
    if (!save.icon_frames.empty()) {
        const auto& frame = save.icon_frames[icon_frame(save.icon_frames.size(), now)];
        for (int n = 0; n < 256; ++n) {
            const std::uint8_t* p = &frame[static_cast<std::size_t>(n) * 4];
            if (p[3] == 0) continue;
            const ImU32 colour = IM_COL32(p[0], p[1], p[2], p[3]);
            const ImVec2 a(corner.x + 2.0f * static_cast<float>(n % 16), corner.y + 2.0f * static_cast<float>(n / 16));
            dl->AddRectFilled(a, ImVec2(a.x + 2.0f, a.y + 2.0f), colour);
        }
    }
    ImGui::Dummy(ImVec2(32.0f, 32.0f));
}

void cwin_block_map(const cardview::Card& card) {
    const float side = std::round(std::clamp((ImGui::GetContentRegionAvail().x - 42.0f) / 15.0f, 2.0f, 22.0f));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 free_colour = ImGui::GetColorU32(ImGuiCol_FrameBg);
    for (int block = 0; block < RECOMP_CARD_BLOCKS; ++block) {
        const ImVec2 a(origin.x + static_cast<float>(block) * (side + 3.0f), origin.y);
        const ImVec2 b(a.x + side, a.y + side);
        const bool used = card.used[static_cast<std::size_t>(block)];
        dl->AddRectFilled(a, b, used ? kUsedBlockColour : free_colour, 3.0f);
        char tip[40];
        std::snprintf(tip, sizeof tip, "Block %d: %s", block + 1, used ? "Used" : "Free / deleted");
        rect_tooltip(a, b, tip);
    }
    ImGui::Dummy(ImVec2(15.0f * side + 14.0f * 3.0f, side));
}

// Text clipped to [min, max], at `at`.
void cwin_text_at(ImVec2 at, ImU32 colour, const std::string& text, ImVec2 min, ImVec2 max) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(min, max, true);
    dl->AddText(at, colour, text.data(), text.data() + text.size());
    dl->PopClipRect();
}

void cwin_save_row(int slot, int i, const PaneControls& controls, float row_height, double now) {
    State& s = state();
    cardview::View& view = s.cards[slot];
    const cardview::Save& save = view.card.saves[static_cast<std::size_t>(i)];
    ImGui::PushID(i);
    ImGui::TableNextRow(0, row_height);

    ImGui::TableSetColumnIndex(0);
    cwin_icon(save, now);

    ImGui::TableSetColumnIndex(1);
    const float cell_width = ImGui::GetContentRegionAvail().x;
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    if (ImGui::Selectable("##save", view.selected == i, ImGuiSelectableFlags_SpanAllColumns,
                          ImVec2(0.0f, row_height))) {
        view.selected = i;
    }
    const ImVec2 item_min = ImGui::GetItemRectMin();
    const ImVec2 item_max = ImGui::GetItemRectMax();
    if (controls.drag && ImGui::BeginDragDropSource()) {
        const std::int32_t from = slot;
        const std::uint64_t index = static_cast<std::uint64_t>(i);
        unsigned char payload[kSavePayloadBytes] = {};
        std::memcpy(payload + offsetof(cardview::Drag, slot), &from, sizeof from);
        std::memcpy(payload + offsetof(cardview::Drag, index), &index, sizeof index);
        std::memcpy(payload + offsetof(cardview::Drag, revision), &view.revision, sizeof view.revision);
        ImGui::SetDragDropPayload(kSavePayload, payload, sizeof payload);
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
        cwin_plain(save.title);
        ImGui::PopTextWrapPos();
        ImGui::Text("Copy %zu block(s)", save.blocks.size());
        ImGui::EndDragDropSource();
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) view.selected = i;
    if (ImGui::BeginPopupContextItem("save_actions")) {
        view.selected = i;
        if (ImGui::MenuItem(cwin_copy_label(slot), nullptr, false, controls.menu_copy)) copy_selected(slot);
        if (ImGui::MenuItem("Export", nullptr, false, controls.menu_export)) request_export(slot);
        if (ImGui::MenuItem("Delete from draft", nullptr, false, controls.menu_delete)) request_delete(slot);
        if (ImGui::MenuItem("Details")) show_details(slot);
        ImGui::EndPopup();
    }
    cwin_text_at(cell, ImGui::GetColorU32(ImGuiCol_Text), fit(save.title, cell_width), item_min, item_max);
    cwin_text_at(ImVec2(cell.x, cell.y + ImGui::GetTextLineHeightWithSpacing()),
                 ImGui::GetColorU32(ImGuiCol_TextDisabled), fit(save.file_name, cell_width), item_min, item_max);

    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%zu", save.blocks.size());
    ImGui::PopID();
}

void cwin_saves_table(int slot, const PaneControls& controls) {
    const cardview::View& view = state().cards[slot];
    const float height = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(), 90.0f);
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_RowBg;
    if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0.0f, height))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38.0f);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    const float row_height = std::max(ImGui::GetTextLineHeightWithSpacing() * 2.0f, 36.0f);
    const double now = cwin_now();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(view.card.saves.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) cwin_save_row(slot, i, controls, row_height, now);
    }
    ImGui::EndTable();
}

void cwin_body(int slot, const PaneControls& controls) {
    State& s = state();
    const cardview::View& view = s.cards[slot];
    ImGui::Text("Memory Card %d%s", slot + 1, view.dirty ? "  * Unsaved changes" : "");

    const std::string name = view.path.empty() ? std::string("No card selected") : cwin_utf8(view.path.filename());
    cwin_plain(fit(name, ImGui::GetContentRegionAvail().x));
    if (!view.path.empty()) item_tooltip(cwin_utf8(view.path).c_str(), ImGui::GetFontSize() * 35.0f);

    ButtonFlow top;
    if (top.button("Open Card", true)) open_card(slot);
    if (top.button("   Refresh", true)) refresh_card(slot);
    cwin_refresh_glyph(ImGui::GetItemRectMin(), ImGui::GetItemRectSize().y);
    item_tooltip("Read the card again. No backup is created.");
    if (top.button("Save Card", controls.save_card)) request_save(slot, false);
    if (top.button("Save Card As", controls.save_card_as)) request_save(slot, true);

    if (!view.error.empty()) {
        cwin_labelled("Unavailable", view.error, true);
        return;
    }
    if (!view.loaded) return;
    const cardview::Card& card = view.card;
    if (card.valid) {
        ImGui::TextColored(ImVec4(0.35f, 0.85f, 0.55f, 1.0f), "%s", "Valid card");
    } else {
        ImGui::TextColored(ImVec4(1.0f, 0.40f, 0.35f, 1.0f), "%s", "Damaged card");
    }
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Text(" | %d / 15 blocks free", static_cast<int>(card.free_blocks));
    if (view.read_only) ImGui::TextDisabled("%s", "Disk file is read-only: use Save Card As.");
    for (const std::string& message : card.messages) cwin_wrapped(message);
    cwin_block_map(card);
    cwin_saves_table(slot, controls);
    if (card.saves.empty() && card.valid) ImGui::TextDisabled("%s", "No saves. Drop a save from the other card here.");
}

void cwin_backups(LauncherModel* model) {
    if (!ImGui::CollapsingHeader("Backup locations (required before Save)")) return;
    cwin_wrapped(
        "Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing backup "
        "versions are verified and reused.");
    const State& s = state();
    for (int which = 0; which < 2; ++which) {
        std::string folder;
        if (s.api != nullptr && s.api->backup_folder != nullptr && s.service != nullptr) {
            // The service's text, read within its bounds.
            if (const char* text = s.api->backup_folder(s.service, which)) folder.assign(text, ::strnlen(text, kMaxFolderText));
        }
        ImGui::PushID(which);
        cwin_labelled(which == 0 ? "Primary" : "Secondary", folder.empty() ? std::string("Not configured") : folder, true);
        if (ImGui::Button("Choose backup folder")) choose_backup_folder(model, which);
        ImGui::PopID();
    }
}

void cwin_details() {
    State& s = state();
    if (!s.details) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 40.0f, 700.0f), std::min(display.y - 40.0f, 570.0f)),
                             ImGuiCond_Appearing);
    ImGui::OpenPopup(kDetailsName);
    bool keep = true;
    if (!ImGui::BeginPopupModal(kDetailsName, &keep)) {
        if (!keep) s.details = false;
        return;
    }
    const int slot = s.details_slot == 1 ? 1 : 0;
    const cardview::View& view = s.cards[slot];
    if (s.details_slot == slot && view.error.empty() && cwin_selection_valid(view)) {
        const cardview::Save& save = view.card.saves[static_cast<std::size_t>(view.selected)];
        cwin_wrapped(save.title);
        ImGui::Separator();
        ImGui::Text("Memory Card: %d", slot + 1);
        cwin_labelled("Path", cwin_utf8(view.path), true);
        cwin_labelled("PS1 file", save.file_name, false);
        cwin_labelled("Game ID", save.game_id, false);
        cwin_labelled("Region", save.region, false);
        ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", static_cast<std::size_t>(save.size),
                    save.blocks.size(), save.icon_frames.size());
        ImGui::Text("Structure: %s",
                    view.card.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
        ImGui::TextDisabled("%s", "PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) cwin_wrapped(save.raw_title);
    }
    if (ImGui::Button("Close")) s.details = false;
    if (!s.details) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void cwin_canvas(LauncherModel* model) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() -
                                      style.ItemSpacing.y,
                                  70.0f);
    if (ImGui::BeginChild("cards_canvas", ImVec2(0.0f, height), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        const float scale = ImGui::GetFontSize() / 16.0f;
        const float needed = 560.0f * scale + style.ItemSpacing.x;
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const float total = std::max(needed, avail.x);
        const float width = (total - style.ItemSpacing.x) / 2.0f;
        const float pane_height = std::max(avail.y - (avail.x < needed ? style.ScrollbarSize : 0.0f), 60.0f);
        pane(model, 0, ImVec2(width, pane_height));
        ImGui::SameLine(0.0f, style.ItemSpacing.x);
        pane(model, 1, ImVec2(width, pane_height));
    }
    ImGui::EndChild();
}

}  // namespace

PaneControls pane_controls(const cardview::View& view) {
    PaneControls c;
    const bool shown = view.error.empty();
    const bool editable = shown && view.loaded && view.card.structure_ok;
    const bool selected = shown && cwin_selection_valid(view);
    c.save_card = editable && view.dirty && view.writable;
    c.save_card_as = editable;
    c.export_save = selected && editable;
    c.import_save = editable;
    c.copy_save = selected && editable;
    c.delete_save = selected && editable;
    c.details = selected;
    c.drag = editable;
    c.menu_copy = c.menu_export = c.menu_delete = editable;
    return c;
}

std::size_t icon_frame(std::size_t frames, double seconds) {
    if (frames < 2 || !(seconds >= 0.0)) return 0;
    const double step = frames == 2 ? 0.32 : 0.22;
    // Steps are whole numbers of the clock; a clock past 2^53 steps still
    // names a frame.
    const double steps = std::floor(seconds / step);
    return static_cast<std::size_t>(std::fmod(steps, static_cast<double>(frames)));
}

void set_ui_clock(CardUiClock clock) { g_card_clock = clock; }

std::string fit(const std::string& text, float width) {
    const auto measure = [](const std::string& t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    if (measure(text) <= width) return text;
    // Cut points are the starts of the text's UTF-8 characters, stepping back
    // over continuation bytes but never below the first byte. The width of a
    // prefix plus "..." only grows with the prefix, so the longest fitting
    // one is found by halving rather than by removing one character at a time.
    std::vector<std::size_t> cuts;  // ascending; cuts[k] is the length of a prefix
    for (std::size_t end = text.size(); end > 0;) {
        std::size_t at = end - 1;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        end = at;
        if (end > 0) cuts.push_back(end);
    }
    std::reverse(cuts.begin(), cuts.end());
    std::string candidate;
    const auto fits = [&](std::size_t length) {
        candidate.assign(text, 0, length);
        candidate += "...";
        return measure(candidate) <= width;
    };
    std::size_t lo = 0, hi = cuts.size();  // cuts[0, lo) fit, cuts[hi, ..) do not
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (fits(cuts[mid])) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return "...";
    return text.substr(0, cuts[lo - 1]) + "...";
}

bool drop_save(const ImGuiPayload* payload, int slot) {
    if (payload == nullptr || !payload->IsDataType(kSavePayload) || payload->DataSize != kSavePayloadBytes ||
        payload->Data == nullptr) {
        return false;
    }
    // The payload's fields at their places in cardview::Drag.
    const auto* bytes = static_cast<const unsigned char*>(payload->Data);
    cardview::Drag drag{};
    std::memcpy(&drag.slot, bytes + offsetof(cardview::Drag, slot), sizeof drag.slot);
    std::memcpy(&drag.index, bytes + offsetof(cardview::Drag, index), sizeof drag.index);
    std::memcpy(&drag.revision, bytes + offsetof(cardview::Drag, revision), sizeof drag.revision);
    drag.target = slot;
    copy_entry(drag, slot);
    return true;
}

void pane(LauncherModel*, int slot, ImVec2 size) {
    if (slot != 0 && slot != 1) return;
    const cardview::View& view = state().cards[slot];
    const PaneControls controls = pane_controls(view);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushID(slot);
    if (korvane_launcher_ui::begin_child_bordered("card_pane", size,
                                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        const char* const labels[] = {"Export", "Import", cwin_copy_label(slot), "Delete", "Details"};
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const int rows = cwin_button_rows(labels, 5, avail.x);
        const float body_height = std::max(
            avail.y - (static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing() + style.WindowPadding.y * 2.0f),
            1.0f);
        ImGui::BeginChild("card_body", ImVec2(0.0f, body_height), false);
        cwin_body(slot, controls);
        ImGui::EndChild();
        if (controls.drag) {
            const ImRect body(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            if (ImGui::BeginDragDropTargetCustom(body, ImGui::GetID("##card_drop"))) {
                drop_save(ImGui::AcceptDragDropPayload(kSavePayload), slot);
                ImGui::EndDragDropTarget();
            }
        }
        ButtonFlow bottom;
        if (bottom.button(labels[0], controls.export_save)) request_export(slot);
        if (bottom.button(labels[1], controls.import_save)) request_import(slot);
        if (bottom.button(labels[2], controls.copy_save)) copy_selected(slot);
        if (bottom.button(labels[3], controls.delete_save)) request_delete(slot);
        if (bottom.button(labels[4], controls.details)) show_details(slot);
    }
    ImGui::EndChild();
    ImGui::PopID();
}

void draw(LauncherModel* model) {
    State& s = state();
    if (!s.open) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float scale = ImGui::GetFontSize() / 16.0f;
    const ImVec2 room(std::max(io.DisplaySize.x - 24.0f, 1.0f), std::max(io.DisplaySize.y - 24.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(room.x, 620.0f * scale), std::min(room.y, 330.0f * scale)),
                                        room);
    ImGui::SetNextWindowSize(ImVec2(std::min(room.x, 1280.0f * scale), std::min(room.y, 840.0f * scale)),
                             ImGuiCond_Appearing);
    ImGui::OpenPopup(kWindowName);
    bool keep = true;
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal(kWindowName, &keep, flags)) {
        if (!keep) close_window();
        return;
    }
    cwin_wrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
    cwin_backups(model);
    cwin_canvas(model);
    if (!s.notice.empty()) {
        cwin_plain(fit(s.notice, ImGui::GetContentRegionAvail().x));
        item_tooltip(s.notice.c_str(), ImGui::GetFontSize() * 35.0f);
    }
    // One popup over the manager at a time, each keeping its state while a
    // more urgent one shows: the built-in file browser, then the prompts,
    // then the details.
    const bool browsing = g_picker.open && !g_picker.embedded;
    const bool prompting =
        s.guard.action != kGuardNone || s.save_prompt.requested || s.delete_prompt.requested;
    if (!browsing && !prompting) cwin_details();
    if (!browsing) dialogs();
    if (browsing && g_th != nullptr) draw_builtin_picker_modal(model, *g_th);
    if (!s.open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace card_manager_ui
