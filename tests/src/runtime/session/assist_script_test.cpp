// Parsing the assist script; its execution is part of the host services
// step's tests, its refusal at start-up part of the session's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime/session/assist_script.h"

namespace {

using korvane::AssistScriptEvent;
using korvane::parse_assist_script;

// Covers the accepted forms: blanks before a slot may be missing or repeated, one trailing
// semicolon is allowed, several events may share a pump, and an empty script gives no events.
// Commands without a slot report slot 0.
TEST(AssistScript, ValidScripts) {
    struct Case {
        const char* text;
        std::vector<std::string> events;  // "pump action slot text"
    };
    const std::vector<Case> cases = {
        {"1:fast_on;300:fast_off", {"1 0 0 fast_on", "300 1 0 fast_off"}},
        {"5:load10", {"5 3 10 load10"}},
        {"5:save 3;5:save3;5:load  1", {"5 2 3 save 3", "5 2 3 save3", "5 3 1 load  1"}},
        {"1:fast_on;", {"1 0 0 fast_on"}},
        {"7:rewind;7:rewind", {"7 4 0 rewind", "7 4 0 rewind"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<AssistScriptEvent> events;
        // The preset text shows that a successful parse leaves the bad-event string as it was.
        std::string bad = "untouched";
        ASSERT_TRUE(parse_assist_script(c.text, &events, &bad));
        EXPECT_EQ(bad, "untouched");
        std::vector<std::string> got;
        for (const AssistScriptEvent& e : events) {
            got.push_back(std::to_string(e.pump) + " " + std::to_string(e.action) + " " + std::to_string(e.slot) +
                          " " + e.text);
        }
        EXPECT_EQ(got, c.events);
    }
}

// Pumps start at 1 and may not go backwards, slots run from 1 to 10, and signs, blanks before the
// colon or trailing characters are refused. The twenty-digit pump is larger than 64 bits can hold.
// An empty event between two semicolons is an error, unlike a trailing semicolon, and its reported
// text is empty.
TEST(AssistScript, InvalidScriptsNameTheirBadEvent) {
    struct Case {
        const char* text;
        const char* bad;
    };
    for (const Case& c : {Case{"0:fast_on", "0:fast_on"},
                          Case{"5:save 11", "5:save 11"},
                          Case{"5:save", "5:save"},
                          Case{"5:load 0", "5:load 0"},
                          Case{"10:rewind;9:rewind", "9:rewind"},
                          Case{"1:fast_on;;2:fast_off", ""},
                          Case{"1 :fast_on", "1 :fast_on"},
                          Case{"+1:fast_on", "+1:fast_on"},
                          Case{"1:fast", "1:fast"},
                          Case{"1:save 3x", "1:save 3x"},
                          Case{"fast_on", "fast_on"},
                          Case{"99999999999999999999:rewind", "99999999999999999999:rewind"}}) {
        SCOPED_TRACE(c.text);
        std::vector<AssistScriptEvent> events;
        std::string bad;
        EXPECT_FALSE(parse_assist_script(c.text, &events, &bad));
        EXPECT_EQ(bad, c.bad);
        // Events parsed before the bad one are dropped as well: 10:rewind is valid, yet nothing of
        // it remains once 9:rewind fails.
        EXPECT_TRUE(events.empty());
    }
}

}  // namespace
