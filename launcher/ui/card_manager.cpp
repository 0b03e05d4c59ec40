#include "launcher/ui/card_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "launcher/ui/file_picker.h"

namespace card_manager_ui {

namespace {

// Runs a completion, its failure becoming the notice.
void finish_card_pick(const std::function<void(const std::filesystem::path&)>& done, const std::filesystem::path& path) {
    if (!done || path.empty()) return;
    try {
        done(path);
    } catch (const std::exception& e) {
        state().notice = e.what();
    }
}

// The built-in browser's request for a kind, when no dialog program runs.
PickRequest card_browser_request(const cardpicker::Request& request,
                            std::function<void(const std::filesystem::path&)> done) {
    const cardpicker::Dialog dialog = cardpicker::describe(request);
    PickRequest browse;
    browse.kind = dialog.save ? pick_save_file : pick_open_file;
    browse.title = dialog.title;
    browse.filter_label = dialog.filters.front().description;
    const std::string& patterns = dialog.filters.front().patterns;
    for (std::size_t start = 0; start <= patterns.size();) {
        const std::size_t end = std::min(patterns.find(';', start), patterns.size());
        browse.patterns.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    browse.start_path = dialog.file_name.empty() ? dialog.start_folder
                                                 : (std::filesystem::path(dialog.start_folder) / dialog.file_name).string();
    browse.on_pick = [done = std::move(done)](const char* path) {
        if (path != nullptr) finish_card_pick(done, std::filesystem::path(path));
    };
    return browse;
}

}  // namespace

State& state() {
    static State s;
    return s;
}

void command(RecompCardOp op, int slot, std::uint64_t entry, int target, const std::filesystem::path& path,
             bool confirmed, std::uint64_t revision) {
    State& s = state();
    if (s.service == nullptr || s.api == nullptr || s.api->run == nullptr) throw std::runtime_error("No card service");
    const std::string utf8 = cardview::utf8_bytes(path);
    if (slot < 0 || slot > 1) throw std::runtime_error("No such memory card");

    RecompCardRequest request{};
    request.op = static_cast<std::int32_t>(op);
    request.slot = slot;
    request.target = target;
    request.confirmed = confirmed ? 1 : 0;
    request.entry = entry;
    request.revision = revision == kCurrentRevision ? s.cards[slot].revision : revision;
    request.path = utf8.c_str();

    char reason[RECOMP_CARD_REASON_BYTES] = {};
    const std::int32_t ok = s.api->run(s.service, &request, reason, sizeof reason);
    if (ok == 0) {
        reason[sizeof reason - 1] = '\0';
        throw std::runtime_error(reason);
    }
    if (s.api->info == nullptr) return;
    for (int i = 0; i < 2; ++i) {
        const RecompCardInfo* info = s.api->info(s.service, i);
        if (info != nullptr) cardview::rebuild(s.cards[i], *info);
    }
}

void pick(cardpicker::Kind kind, const std::filesystem::path& initial,
          std::function<void(const std::filesystem::path&)> done) {
    PendingPick& picker = state().picker;
    if (picker.pending) throw std::runtime_error("A file selection is already pending");
    picker.pending = true;
    picker.request.kind = kind;
    picker.request.initial = initial;
    picker.done = std::move(done);
}

void serve_pick(LauncherModel* model) {
    State& s = state();
    if (!s.picker.pending) return;
    PendingPick request = std::move(s.picker);
    s.picker = PendingPick{};
    if (!korvane::platform::dialogs_available()) {
        open_builtin_picker(model, card_browser_request(request.request, std::move(request.done)));
        return;
    }
    const cardpicker::Result result = cardpicker::choose(request.request);
    if (!result.error.empty()) {
        s.notice = result.error;
        return;
    }
    finish_card_pick(request.done, result.path);
}

void shutdown() {
    State& s = state();
    if (s.service != nullptr && s.api != nullptr && s.api->destroy != nullptr) s.api->destroy(s.service);
    s = State{};
}

}  // namespace card_manager_ui
