// The memory-card manager of the disc-console profiles: its module state
// (the two card views, the card service in use, the pending file dialog, the
// notice line), the one door every card operation goes through, and the
// file requests the window loop serves between frames, the guard that keeps
// unsaved drafts from being lost, the actions of the manager's controls and
// their prompts. The window is drawn in card_window.cpp (card_window.h).
// UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/core/launcher_card_service.h"
#include "launcher/core/launcher_model.h"
#include "launcher/ui/card_picker.h"
#include "launcher/ui/card_view.h"

namespace card_manager_ui {

// What a guard holds back until the dirty cards are settled.
inline constexpr int kGuardNone = 0;
inline constexpr int kGuardOpen = 1;     // open a card file into the slot
inline constexpr int kGuardRefresh = 2;  // read the slot's card file again
inline constexpr int kGuardClose = 3;    // close the manager window
inline constexpr int kGuardExit = 4;     // quit the launcher

// The revision argument that stands for the slot's current revision.
inline constexpr std::uint64_t kCurrentRevision = ~std::uint64_t{0};

// One file dialog waiting for the end of the frame; `done` gets the chosen
// path and may throw, its message becoming the notice.
struct PendingPick {
    bool pending = false;
    cardpicker::Request request;
    std::function<void(const std::filesystem::path&)> done;
};

// The one pending guarded action.
struct Guard {
    int action = kGuardNone;
    int slot = 0;                // the card acted on, or asked about
    std::filesystem::path path;  // the card file to open (open, refresh)
    std::function<void()> then;  // run after a successful guarded open
    bool popup_open = false;
};

struct SavePrompt {
    bool requested = false;
    bool popup_open = false;
    int slot = 0;
    std::uint64_t revision = 0;    // the card's revision when the save was asked for
    std::filesystem::path target;  // empty: the card's own file
};

struct DeletePrompt {
    bool requested = false;
    bool popup_open = false;
    int slot = 0;
    std::uint64_t index = 0;
    std::uint64_t revision = 0;
    std::string file_name;
    std::string title;
};

struct State {
    cardview::View cards[2];
    void* service = nullptr;                  // the service instance in use
    const RecompCardService* api = nullptr;  // its table
    PendingPick picker;
    Guard guard;
    SavePrompt save_prompt;
    DeletePrompt delete_prompt;
    bool open = false;
    bool details = false;
    int details_slot = 0;
    std::string notice;
    bool exit_ready = false;  // the user settled the cards: the launcher may close
};

State& state();
// Opens the window over the host's card service of version 1 (the SAVES
// panel's button), each slot's card read from the model's memory-card paths.
void open_manager(LauncherModel* model);

// Runs one operation through the service and rebuilds both views from its
// descriptions; throws std::runtime_error with the reason when there is no
// service, the path is not UTF-8, the slot is not 0 or 1, or the service
// refuses (the views are then left as they were). kCurrentRevision asks for
// the slot view's revision.
void command(RecompCardOp op, int slot, std::uint64_t entry, int target, const std::filesystem::path& path,
             bool confirmed, std::uint64_t revision);

// Records one file dialog for the end of the frame; throws "A file selection
// is already pending" while one waits, keeping it.
void pick(cardpicker::Kind kind, const std::filesystem::path& initial,
          std::function<void(const std::filesystem::path&)> done);

// Serves the pending dialog after a presented frame: the request is cleared
// first, then shown through the desktop's dialog program, or through the
// built-in browser when none can run; a dialog failure or the completion's
// error becomes the notice, a cancel changes nothing.
void serve_pick(LauncherModel* model);

// The manager's window, once a frame while `open` (card_window.cpp).
void draw(LauncherModel* model);
// The prompts: unsaved changes, save and delete confirmations.
void dialogs();

// Lets the pending guarded action proceed, or points the guard at the card
// that still has unsaved changes (Memory Card 1 first).
void continue_guard();

// The completion of an "Open Card" dialog for `slot`: it guards the open of
// the chosen file, then runs `then` once that card is open.
std::function<void(const std::filesystem::path&)> request_open(int slot, std::function<void()> then);
void open_card(int slot);     // "Open Card"
void refresh_card(int slot);  // "Refresh"
void close_window();          // the window's close button

// The unsaved-changes prompt's buttons.
void keep_editing();
void discard_and_continue();
void save_and_continue();
void save_as_and_continue();

// "Save Card" (save_as false) or "Save Card As" (asks for a new file first).
void request_save(int slot, bool save_as);
// The save confirmation's "Save" and "Cancel".
void confirm_save();
void cancel_save();
// Saves the slot's draft to its own file (empty target) or a new one; the
// notice tells how it went.
bool save_now(int slot, const std::filesystem::path& target);

// "Delete" with the slot's selection; the confirmation's "Delete" and "Cancel".
void request_delete(int slot);
void confirm_delete();
void cancel_delete();

void copy_selected(int slot);
void copy_entry(const cardview::Drag& drag, int target);
void request_import(int slot);
void request_export(int slot);
// Where the export dialog starts: the card's folder joined with the save's
// name made safe as one file name, plus ".mcs".
std::filesystem::path export_initial_path(const std::filesystem::path& card_path, const std::string& save_name);

// "Choose backup folder" in the primary (which 0) or secondary (1) row.
void choose_backup_folder(LauncherModel* model, int which);
// Applies the folder a backup picker delivered; null or empty: nothing.
void set_backup_folder(int which, const char* folder);
void show_details(int slot);

// Ends the service instance and resets the state.
void shutdown();

}  // namespace card_manager_ui
