// The assist script (KORVANE_ASSIST_SCRIPT): assist-tool actions on a fixed
// schedule of host-services pumps, so a session exercises fast-forward, the
// state slots and rewind the same way every time.
//
//   <pump>:<action>[;<pump>:<action>...][;]
//
// A pump is a decimal number of at least 1, written right before the colon,
// never below the previous event's. An action is "fast_on", "fast_off",
// "rewind", or "save" or "load" followed by a slot 1..10 (blanks may stand
// between the word and the number). A final ";" ends the text; an empty event
// between two is an error.
#pragma once

#include <string>
#include <vector>

#include "src/runtime/session/session_state.h"

namespace korvane {

// Parses the whole script. False at the first bad event, with the event's
// text in *bad_event; *events is then left empty.
bool parse_assist_script(const std::string& text, std::vector<AssistScriptEvent>* events, std::string* bad_event);

// The session's set-up: parses KORVANE_ASSIST_SCRIPT into the session when it
// is set and not empty and prints "assist_script=ENABLED events=N" unless
// quiet. A bad event prints its line on stderr and answers false; the caller
// ends the session with exit code 1.
bool session_assist_script_setup(SessionState& session, bool quiet);

}  // namespace korvane
