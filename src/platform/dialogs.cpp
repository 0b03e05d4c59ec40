#include "src/platform/dialogs.h"

#include <atomic>

namespace korvane::platform {

namespace {

std::string no_file(const OpenFileRequest&) { return {}; }

void no_message(const std::string&, const std::string&, MessageIcon) {}

constexpr Dialogs kHostDialogs{no_file, no_message};

std::atomic<const Dialogs*> g_dialogs{&kHostDialogs};

}  // namespace

const Dialogs& host_dialogs() { return kHostDialogs; }

void set_dialogs(const Dialogs* dialogs) { g_dialogs.store(dialogs != nullptr ? dialogs : &kHostDialogs); }

std::string open_file_dialog(const OpenFileRequest& request) { return g_dialogs.load()->open_file(request); }

void message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
    g_dialogs.load()->message_box(caption, text, icon);
}

}  // namespace korvane::platform
