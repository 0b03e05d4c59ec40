// The memory-card manager of the disc-console profiles: its module state
// (the two card views, the card service in use, the pending file dialog, the
// notice line), the one door every card operation goes through, and the
// file requests the window loop serves between frames. The window itself is
// a stand-in that draws nothing yet. UI thread only.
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

inline constexpr int kGuardExit = 4;

// The revision argument that stands for the slot's current revision.
inline constexpr std::uint64_t kCurrentRevision = ~std::uint64_t{0};

// One file dialog waiting for the end of the frame; `done` gets the chosen
// path and may throw, its message becoming the notice.
struct PendingPick {
    bool pending = false;
    cardpicker::Request request;
    std::function<void(const std::filesystem::path&)> done;
};

struct State {
    cardview::View cards[2];
    void* service = nullptr;                  // the service instance in use
    const RecompCardService* api = nullptr;  // its table
    PendingPick picker;
    int guard = 0;  // kGuardExit: closing waits for the user's save or discard
    std::string guard_path;
    bool open = false;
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

void draw(LauncherModel* model);
void continue_guard();
// Ends the service instance and resets the state.
void shutdown();

}  // namespace card_manager_ui
