// The memory-card manager, until it is built: never open, nothing to draw.
#include "launcher/ui/card_manager.h"

namespace cardpicker {

Result choose(const Request&, Result (*)(const Request&), int (*)()) { return {}; }

}  // namespace cardpicker

namespace card_manager_ui {

State& state() {
    static State s;
    return s;
}

void draw(LauncherModel*) {}
void continue_guard() {}
void shutdown() { state() = State{}; }

}  // namespace card_manager_ui
