// What the memory-card manager's controls do: opening and refreshing cards
// behind the unsaved-changes guard, saving and deleting behind their
// confirmations, copying, importing and exporting saves, the backup folders.
// Every failure ends in the notice line; the views then still show what the
// service last described.
#include "launcher/ui/card_manager.h"

#include <exception>
#include <string>
#include <utility>

#include "launcher/ui/file_picker.h"

namespace card_manager_ui {

namespace {

const char* const kCopiedNotice = "Save copied to the other card draft. Use Save Card to write it.";

// Runs `action`, its failure becoming the notice; true when it succeeded.
template <typename Fn>
bool cact_try(Fn&& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        state().notice = e.what();
        return false;
    }
}

bool cact_valid_slot(int slot) { return slot == 0 || slot == 1; }

// The slot's selection when it names one of its saves.
bool cact_selection(int slot, std::uint64_t* index) {
    if (!cact_valid_slot(slot)) return false;
    const cardview::View& view = state().cards[slot];
    if (view.selected < 0 || static_cast<std::size_t>(view.selected) >= view.card.saves.size()) return false;
    *index = static_cast<std::uint64_t>(view.selected);
    return true;
}

// A failed open of `path` into `slot`: an unloaded pane tells why in place of
// the card.
void cact_open_failed(int slot, const std::filesystem::path& path, const char* why) {
    State& s = state();
    s.notice = why;
    cardview::View& view = s.cards[slot];
    if (!view.loaded) {
        view.error = why;
        view.path = path;
    }
}

// Guards an open or refresh of `slot`; proceeds at once when that card has
// nothing unsaved.
void cact_guard_open(int action, int slot, std::filesystem::path path, std::function<void()> then) {
    State& s = state();
    s.guard = Guard{action, slot, std::move(path), std::move(then), false};
    if (!s.cards[slot].dirty) continue_guard();
}

// One backup folder's operation, slot 0, no notice on success.
void cact_backup(int which, const std::filesystem::path& folder) {
    command(which == 0 ? RECOMP_CARD_OP_SET_PRIMARY_BACKUP : RECOMP_CARD_OP_SET_SECONDARY_BACKUP, 0, 0, 0, folder, false,
            kCurrentRevision);
}

}  // namespace

void open_manager(LauncherModel* model) {
    State& s = state();
    s.notice.clear();
    s.exit_ready = false;
    s.details = false;
    shutdown();
    if (model == nullptr || model->memcard_service == nullptr) return;
    const auto* api = static_cast<const RecompCardService*>(model->memcard_service);
    void* service = api->create != nullptr ? api->create() : nullptr;
    if (service == nullptr) {
        s.notice = "Cannot create card service";
        return;
    }
    s.api = api;
    s.service = service;
    for (int slot = 0; slot < 2; ++slot) {
        const std::filesystem::path path(model->settings.memcard_path[slot]);
        try {
            command(RECOMP_CARD_OP_OPEN, slot, 0, 0, path, false, kCurrentRevision);
            s.cards[slot].selected = -1;
        } catch (const std::exception& e) {
            cact_open_failed(slot, path, e.what());
        }
    }
    s.open = true;
}

void continue_guard() {
    State& s = state();
    Guard& g = s.guard;
    if (g.action == kGuardClose || g.action == kGuardExit) {
        for (int slot = 0; slot < 2; ++slot) {
            if (s.cards[slot].dirty) {
                g.slot = slot;
                return;
            }
        }
        s.open = false;
        s.details = false;
        s.exit_ready = g.action == kGuardExit;
        g.action = kGuardNone;
        return;
    }
    if (g.action != kGuardOpen && g.action != kGuardRefresh) return;
    if (!cact_valid_slot(g.slot)) {
        g = Guard{};
        return;
    }
    const std::function<void()> then = g.then;
    try {
        command(RECOMP_CARD_OP_OPEN, g.slot, 0, 0, g.path, false, kCurrentRevision);
    } catch (const std::exception& e) {
        cact_open_failed(g.slot, g.path, e.what());
        return;
    }
    g.action = kGuardNone;
    s.cards[g.slot].selected = -1;
    if (then) then();
}

std::function<void(const std::filesystem::path&)> request_open(int slot, std::function<void()> then) {
    return [slot, then = std::move(then)](const std::filesystem::path& chosen) {
        if (cact_valid_slot(slot)) cact_guard_open(kGuardOpen, slot, chosen, then);
    };
}

void open_card(int slot) {
    if (!cact_valid_slot(slot)) return;
    cact_try([&] { pick(cardpicker::Kind::open_card, state().cards[slot].path, request_open(slot, nullptr)); });
}

void refresh_card(int slot) {
    if (cact_valid_slot(slot)) cact_guard_open(kGuardRefresh, slot, state().cards[slot].path, nullptr);
}

void close_window() {
    state().guard = Guard{kGuardClose, 0, {}, nullptr, false};
    continue_guard();
}

void keep_editing() {
    Guard& g = state().guard;
    g.action = kGuardNone;
    g.popup_open = false;
}

void discard_and_continue() {
    State& s = state();
    const int slot = s.guard.slot;
    if (s.guard.action == kGuardNone || !cact_valid_slot(slot)) return;
    if (!cact_try([&] { command(RECOMP_CARD_OP_DISCARD, slot, 0, 0, {}, true, kCurrentRevision); })) return;
    s.cards[slot].selected = -1;
    continue_guard();
}

void save_and_continue() {
    State& s = state();
    const int slot = s.guard.slot;
    if (s.guard.action == kGuardNone || !cact_valid_slot(slot)) return;
    const cardview::View& view = s.cards[slot];
    if (!view.loaded || !view.card.structure_ok || !view.writable) return;
    if (save_now(slot, {})) continue_guard();
}

void save_as_and_continue() {
    State& s = state();
    const int slot = s.guard.slot;
    if (s.guard.action == kGuardNone || !cact_valid_slot(slot)) return;
    cact_try([&] {
        pick(cardpicker::Kind::save_card_as, s.cards[slot].path, [slot](const std::filesystem::path& chosen) {
            if (save_now(slot, chosen)) continue_guard();
        });
    });
}

bool save_now(int slot, const std::filesystem::path& target) {
    State& s = state();
    const RecompCardOp op = target.empty() ? RECOMP_CARD_OP_SAVE : RECOMP_CARD_OP_SAVE_AS;
    if (!cact_try([&] { command(op, slot, 0, 0, target, true, kCurrentRevision); })) return false;
    s.notice = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
    return true;
}

void request_save(int slot, bool save_as) {
    if (!cact_valid_slot(slot)) return;
    State& s = state();
    if (!save_as) {
        s.save_prompt = SavePrompt{true, false, slot, s.cards[slot].revision, {}};
        return;
    }
    cact_try([&] {
        pick(cardpicker::Kind::save_card_as, s.cards[slot].path, [slot](const std::filesystem::path& chosen) {
            State& st = state();
            st.save_prompt = SavePrompt{true, false, slot, st.cards[slot].revision, chosen};
        });
    });
}

void confirm_save() {
    State& s = state();
    SavePrompt& p = s.save_prompt;
    if (!p.requested) return;
    p.requested = false;
    if (!cact_valid_slot(p.slot)) return;
    if (p.revision == s.cards[p.slot].revision)
        save_now(p.slot, p.target);
    else
        s.notice = "Draft changed after confirmation was opened; review and save again.";
}

void cancel_save() { state().save_prompt.requested = false; }

void request_delete(int slot) {
    std::uint64_t index = 0;
    if (!cact_selection(slot, &index)) return;
    State& s = state();
    const cardview::View& view = s.cards[slot];
    const cardview::Save& save = view.card.saves[index];
    s.delete_prompt = DeletePrompt{true, false, slot, index, view.revision, save.file_name, save.title};
}

void confirm_delete() {
    State& s = state();
    DeletePrompt& p = s.delete_prompt;
    if (!p.requested) return;
    p.requested = false;
    if (!cact_valid_slot(p.slot)) return;
    if (p.revision != s.cards[p.slot].revision) {
        s.notice = "Save selection changed; select it again";
        return;
    }
    if (cact_try([&] { command(RECOMP_CARD_OP_DELETE, p.slot, p.index, 0, {}, true, p.revision); }))
        s.notice = "Save removed from the draft. Use Save Card to write changes.";
}

void cancel_delete() { state().delete_prompt.requested = false; }

void copy_entry(const cardview::Drag& drag, int target) {
    if (cact_try([&] { command(RECOMP_CARD_OP_COPY, drag.slot, drag.index, target, {}, false, drag.revision); }))
        state().notice = kCopiedNotice;
}

void copy_selected(int slot) {
    std::uint64_t index = 0;
    if (!cact_selection(slot, &index)) return;
    State& s = state();
    const int target = 1 - slot;
    const cardview::Drag drag{slot, index, s.cards[slot].revision, target};
    if (s.cards[target].loaded) {
        copy_entry(drag, target);
        return;
    }
    cact_try([&] {
        pick(cardpicker::Kind::open_card, s.cards[target].path,
             request_open(target, [drag, target] { copy_entry(drag, target); }));
    });
}

void request_import(int slot) {
    if (!cact_valid_slot(slot)) return;
    cact_try([&] {
        pick(cardpicker::Kind::import_save, state().cards[slot].path.parent_path(),
             [slot](const std::filesystem::path& chosen) {
                 command(RECOMP_CARD_OP_IMPORT, slot, 0, 0, chosen, false, kCurrentRevision);
                 state().notice = "Save imported into the draft. Use Save Card to write changes.";
             });
    });
}

std::filesystem::path export_initial_path(const std::filesystem::path& card_path, const std::string& save_name) {
    // The save's name comes from the card: keep only what can be one file
    // name inside the card's folder.
    std::string name;
    std::string segment;
    const auto flush = [&] {
        if (segment != "." && segment != "..") name += segment;
        segment.clear();
    };
    for (const char c : save_name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            flush();
        } else if (u >= 0x20 && u != 0x7F) {
            segment += c;
        }
    }
    flush();
    if (name.empty()) name = "save";
    return card_path.parent_path() / (name + ".mcs");
}

void request_export(int slot) {
    std::uint64_t index = 0;
    if (!cact_selection(slot, &index)) return;
    State& s = state();
    const cardview::View view = s.cards[slot];
    const std::filesystem::path initial = export_initial_path(view.path, view.card.saves[index].file_name);
    const std::uint64_t revision = view.revision;
    cact_try([&] {
        pick(cardpicker::Kind::export_save, initial, [slot, index, revision](const std::filesystem::path& chosen) {
            command(RECOMP_CARD_OP_EXPORT, slot, index, 0, chosen, false, revision);
            state().notice = "MCS exported. No card changed and no backup created.";
        });
    });
}

void set_backup_folder(int which, const char* folder) {
    if (folder == nullptr || folder[0] == '\0' || (which != 0 && which != 1)) return;
    cact_try([&] { cact_backup(which, std::filesystem::path(folder)); });
}

void choose_backup_folder(LauncherModel* model, int which) {
    ui_pick_folder(model, "Memory card backup folder", [which](const char* folder) { set_backup_folder(which, folder); });
}

void show_details(int slot) {
    if (!cact_valid_slot(slot)) return;
    State& s = state();
    s.details = true;
    s.details_slot = slot;
}

}  // namespace card_manager_ui
