// Damaged request lines, as a peer on the debug connection may send: random
// cuts and byte changes of valid touch commands, deep nesting and long
// numbers. The reader must answer every text with a value or one error, a
// handled command must answer one JSON object, and every report must stay
// valid JSON while the scripts queued replay; the sanitizer builds catch any
// access out of bounds on the way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/runtime/host/json_reader.h"
#include "src/runtime/host/touch_commands.h"
#include "src/runtime/host/touch_hub.h"

namespace {

using namespace korvane;

const char* const kRequests[] = {
    R"({"cmd":"touch_status"})",
    R"({"cmd":"touch_events","since":-1,"limit":-1})",
    R"({"cmd":"touch_gestures","since":"0x3","limit":4})",
    R"({"cmd":"key_synth","since_frame":2,"limit":0})",
    R"({"cmd":"touch_back"})",
    R"({"cmd":"touch_down","x":12.5,"y":-3,"pointer":1,"space":"drawable"})",
    R"({"cmd":"touch_move","x":120,"y":80,"pointer":1})",
    R"({"cmd":"touch_up","x":1e5,"y":7,"pointer":1})",
    R"({"cmd":"touch_cancel","pointer":"0x7fffffff"})",
    R"({"cmd":"touch_tap","x":10,"y":20,"hold_frames":3})",
    R"({"cmd":"touch_long_press","x":10,"y":20,"space":"drawable"})",
    R"({"cmd":"touch_two_finger_tap","x":50,"y":50})",
    R"({"cmd":"touch_three_finger_tap","x":-50,"y":5e5})",
    R"({"cmd":"touch_drag","points":[[0,0],[10,0],[20,5.5]],"frames_per_point":1,"hold_end_frames":2})",
    R"({"cmd":"touch_script","steps":[{"phase":"down","x":1,"y":2,"f":0},{"phase":"move","x":30,"f":2},{"phase":"up","f":"4"}]})",
    R"({"cmd":"touch_script","space":"drawable","steps":[{"phase":"down","pointer":3},{"phase":"cancel","pointer":3,"f":1}]})",
    "{\"cmd\":\"touch_\\u0074ap\",\"x\":\"\\ud83d\\ude00\"}",
};

// Bytes that steer the reader into its branches.
const std::string kSyntax = "[]{}\",:\\u0123456789abcdefABCDEF+-.eE \t\r\nxtrunl";

std::string long_number(std::mt19937& rng) {
    std::uniform_int_distribution<int> digit(0, 9), length(1, 400), pick(0, 5);
    std::string n = pick(rng) == 0 ? "-" : "";
    for (int i = length(rng); i > 0; --i) n += static_cast<char>('0' + digit(rng));
    switch (pick(rng)) {
        case 0: n += "e99999999999999999999"; break;
        case 1: n += "e-400"; break;
        case 2: n = "." + n + "E+308"; break;
        default: break;
    }
    return n;
}

std::string mutated(std::mt19937& rng) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::string line = kRequests[pick(std::size(kRequests))];
    const size_t changes = 1 + pick(4);
    for (size_t c = 0; c < changes; ++c) {
        const size_t at = pick(line.size() + 1);
        switch (pick(7)) {
            case 0:  // a random byte
                if (at < line.size()) line[at] = static_cast<char>(pick(256));
                break;
            case 1:  // a byte the syntax cares about
                if (at < line.size()) line[at] = kSyntax[pick(kSyntax.size())];
                break;
            case 2:
                line.insert(at, 1, kSyntax[pick(kSyntax.size())]);
                break;
            case 3:  // a slice cut out
                line.erase(at, pick(8));
                break;
            case 4:  // deep nesting
                line.insert(at, std::string(40 + pick(200), pick(2) == 0 ? '[' : '{'));
                break;
            case 5:
                line.insert(at, long_number(rng));
                break;
            default:  // the end cut off
                line.resize(at);
                break;
        }
    }
    return line;
}

TEST(TouchCommandsFuzz, DamagedRequestsGetOneAnswer) {
    TouchHub& hub = TouchHub::instance();
    hub.reset_for_tests();
    hub.set_presentation(TouchPresentation{});
    std::mt19937 rng(20261217);
    u64 frame = 0;
    int handled = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::string line = mutated(rng);
        json::Value value;
        std::string error;
        if (!json::parse(line, value, error)) {
            ASSERT_FALSE(error.empty()) << line;
        }

        std::string reply = "untouched";
        if (touch_tcp_command(line, reply)) {
            ++handled;
            json::Value answer;
            ASSERT_TRUE(json::parse(reply, answer, error)) << line << "\n" << error << "\n" << reply.substr(0, 300);
            ASSERT_NE(answer.get("ok"), nullptr) << line;
            ASSERT_EQ(answer.get("ok")->kind, json::Value::Kind::boolean) << line;
        } else {
            ASSERT_EQ(reply, "untouched") << line;
        }

        hub.drain(frame, static_cast<u32>(frame * 17));  // queued scripts replay through the recognizer
        ++frame;
        if (round % 250 == 249) {
            json::Value all;
            ASSERT_TRUE(json::parse(hub.diagnostics_json(), all, error)) << error;
            hub.reset_for_tests();  // keeps the reports small
        }
    }
    EXPECT_GT(handled, 500);  // the damage leaves many commands readable
}

}  // namespace
