#include "src/runtime/session/assist_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "src/platform/env.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// "save 3", "load10": the slot after the word, leading blanks allowed.
bool parse_slot_action(const std::string& action, const char* word, int* slot) {
    const std::string w = word;
    if (action.compare(0, w.size(), w) != 0) return false;
    size_t at = w.size();
    while (at < action.size() && (action[at] == ' ' || action[at] == '\t')) ++at;
    const std::string number = action.substr(at);
    if (!all_digits(number) || number.size() > 2) return false;
    const int n = std::atoi(number.c_str());
    if (n < 1 || n > 10) return false;
    *slot = n;
    return true;
}

bool parse_event(const std::string& piece, u64 previous_pump, AssistScriptEvent* event) {
    const size_t colon = piece.find(':');
    if (colon == std::string::npos) return false;
    const std::string pump = piece.substr(0, colon);
    if (!all_digits(pump) || pump.size() > 19) return false;
    event->pump = std::strtoull(pump.c_str(), nullptr, 10);
    if (event->pump == 0 || event->pump < previous_pump) return false;
    event->text = piece.substr(colon + 1);
    event->slot = 0;
    const std::string& action = event->text;
    if (action == "fast_on") {
        event->action = AssistScriptEvent::kFastOn;
    } else if (action == "fast_off") {
        event->action = AssistScriptEvent::kFastOff;
    } else if (action == "rewind") {
        event->action = AssistScriptEvent::kRewind;
    } else if (parse_slot_action(action, "save", &event->slot)) {
        event->action = AssistScriptEvent::kSave;
    } else if (parse_slot_action(action, "load", &event->slot)) {
        event->action = AssistScriptEvent::kLoad;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool parse_assist_script(const std::string& text, std::vector<AssistScriptEvent>* events, std::string* bad_event) {
    events->clear();
    u64 previous = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        AssistScriptEvent event;
        if (!parse_event(piece, previous, &event)) {
            events->clear();
            if (bad_event != nullptr) *bad_event = piece;
            return false;
        }
        previous = event.pump;
        events->push_back(std::move(event));
        start = end + 1;
    }
    return true;
}

bool session_assist_script_setup(SessionState& session, bool quiet) {
    const std::string script = platform::env_get("KORVANE_ASSIST_SCRIPT").value_or("");
    if (script.empty()) return true;
    std::string bad;
    if (!parse_assist_script(script, &session.assist_script, &bad)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "invalid Assist script event: %s\n", bad.c_str());
        return false;
    }
    session.assist_cursor = 0;
    if (!quiet) {
        std::printf("assist_script=ENABLED events=%zu\n", session.assist_script.size());
        std::fflush(stdout);
    }
    return true;
}

}  // namespace korvane
