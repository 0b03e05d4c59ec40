// The memory-card manager window of the memory-card profiles, and the file
// dialog its requests open. The window loop draws it, lets it hold a quit
// back while a card has unsaved changes, and serves its file requests.
#pragma once

#include <functional>
#include <string>

#include "launcher/core/launcher_model.h"

namespace cardpicker {

struct Request {
    int mode = 0;      // 0 open, 1 save
    std::string path;  // the file proposed
};

struct Result {
    std::wstring path;  // the file chosen; empty when none
    std::string error;  // why the dialog could not be shown
};

// Shows the open or save dialog for a memory-card file.
Result choose(const Request& request, Result (*dialog)(const Request&) = nullptr, int (*error_code)() = nullptr);

}  // namespace cardpicker

namespace card_manager_ui {

inline constexpr int kGuardExit = 4;

struct FileRequest {
    bool pending = false;
    cardpicker::Request request;
    std::function<void(const cardpicker::Result&)> done;
};

struct State {
    bool unsaved[2] = {false, false};
    int guard = 0;  // kGuardExit: closing waits for the user's save or discard
    std::string guard_path;
    bool open = false;
    FileRequest file;
    std::string notice;
    bool exit_ready = false;  // the user settled the cards: the launcher may close
};

State& state();
// Opens the window over the host's card service of version 1 (the SAVES
// panel's button), each slot's card read from the model's memory-card paths.
void open_manager(LauncherModel* model);
void draw(LauncherModel* model);
void continue_guard();
void shutdown();

}  // namespace card_manager_ui
