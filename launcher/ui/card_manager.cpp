// The memory-card manager, until it is built: opening it leaves it closed,
// nothing to draw.
#include "launcher/ui/card_manager.h"
#include "launcher/ui/standin_calls.h"

namespace cardpicker {

Result choose(const Request&, Result (*)(const Request&), int (*)()) { return {}; }

}  // namespace cardpicker

namespace card_manager_ui {

State& state() {
    static State s;
    return s;
}

void open_manager(LauncherModel*) { standin_record("card_manager_ui::open_manager"); }
void draw(LauncherModel*) {}
void continue_guard() {}
void shutdown() { state() = State{}; }

}  // namespace card_manager_ui
