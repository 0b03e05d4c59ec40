// Damaged request lines, as a peer on the debug connection may send: random
// cuts and byte changes of valid requests for every command, NUL bytes, deep
// nesting and huge numbers, dispatched against a Context over a real machine.
// Every line must get one reply that parses as one JSON object with a boolean
// "ok", or the documented end of the server after "quit"; the sanitizer
// builds catch any access out of bounds on the way.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/debug_dispatch.h"
#include "src/runtime/host/json_reader.h"

namespace {

using namespace korvane;
using namespace korvane::debug;

const char* const kRequests[] = {
    "ping",
    R"({"cmd":"ping"})",
    R"({"cmd":"run_frames","n":3,"keyinput":"0x3FE"})",
    R"({"cmd":"frame"})",
    R"({"cmd":"step_inst"})",
    R"({"cmd":"step"})",
    R"({"cmd":"step_to_vblank"})",
    R"({"cmd":"continue"})",
    R"({"cmd":"resume"})",
    R"({"cmd":"pause"})",
    R"({"cmd":"run_status"})",
    R"({"cmd":"read_oam","addr":"0x07000000","len":16})",
    R"({"cmd":"read_pal","addr":83886080,"len":4})",
    R"({"cmd":"read_vram","addr":"0x06017FF0","len":"16"})",
    R"({"cmd":"read_iwram","addr":"0x03007FF0","len":16})",
    R"({"cmd":"read_rom","addr":"0x08000000","len":8})",
    R"({"cmd":"write_mem","addr":"0x03000000","hex":"deadBEEF"})",
    R"({"cmd":"read_ewram","addr":"0x0203FFFF","len":1})",
    R"({"cmd":"read_io","addr":"0x04000004","len":2})",
    R"({"cmd":"matrix_state"})",
    R"({"cmd":"m4a_dump"})",
    R"({"cmd":"m4a_detect"})",
    R"({"cmd":"set_keyinput","value":"0x3FF"})",
    R"({"cmd":"set_break_pc","value":0})",
    R"({"cmd":"symbol","addr":"0x08000100"})",
    R"({"cmd":"ppu_state"})",
    R"({"cmd":"presentation_screenshot"})",
    R"({"cmd":"screenshot"})",
    R"({"cmd":"audio_samples","max":16})",
    R"({"cmd":"audio_cap","start":0,"count":4})",
    R"({"cmd":"audio_state"})",
    R"({"cmd":"audio_trace","max":4})",
    R"({"cmd":"runtime_trace","max":8})",
    R"({"cmd":"cyc_anchor","pc":"0x08000000","hits":3})",
    R"({"cmd":"irq_cap","start":0,"count":2})",
    R"({"cmd":"mmio_cap","start":10,"count":2})",
    R"({"cmd":"state_hash"})",
    R"({"cmd":"registers"})",
    R"({"cmd":"counters"})",
    R"({"cmd":"misses"})",
    R"({"cmd":"savestate_save","path":"a \"quoted\" \\ path.state"})",
    R"({"cmd":"fp_save","path":"fp.bin"})",
    R"({"cmd":"savestate_load","path":"quit"})",
    R"({"op":"read_iwram","frame":1,"addr":0})",
    R"({"op":"pause","x":"read_oam"})",
};

// Bytes that steer the matching and the argument readers into their branches.
const std::string kSyntax = std::string("[]{}\",:\\0123456789abcdefxX-+ \t\r\0_", 33);

std::string huge_number(std::mt19937& rng) {
    std::uniform_int_distribution<int> digit(0, 15), length(1, 60), pick(0, 3);
    switch (pick(rng)) {
        case 0: return "18446744073709551615";
        case 1: return "\"0xFFFFFFFFFFFFFFFF\"";
        case 2: return "0x100000000";
        default: {
            std::string n = "0x";
            for (int i = length(rng); i > 0; --i) n += "0123456789abcdef"[digit(rng)];
            return n;
        }
    }
}

std::string mutated(std::mt19937& rng) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::string line = kRequests[pick(std::size(kRequests))];
    const size_t changes = pick(5);
    for (size_t c = 0; c < changes; ++c) {
        const size_t at = pick(line.size() + 1);
        switch (pick(8)) {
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
                line.insert(at, std::string(40 + pick(400), pick(2) == 0 ? '[' : '{'));
                break;
            case 5: {  // a huge number in place of an argument's value
                const size_t colon = line.find(':', at);
                if (colon != std::string::npos) line.insert(colon + 1, huge_number(rng));
                break;
            }
            case 6:  // a NUL byte
                line.insert(at, 1, '\0');
                break;
            default:  // the end cut off
                line.resize(at);
                break;
        }
    }
    return line;
}

TEST(DebugDispatchFuzz, DamagedRequestsGetOneJsonReply) {
    auto bus = std::make_unique<gba::GbaBus>();
    auto ppu = std::make_unique<gba::GbaPpu>();
    bus->io.ppu = ppu.get();
    ArmCpuState cpu{};
    u64 counters[6] = {1, 2, 3, 4, 5, 6};
    u32 last_step_cycles = 7;
    u64 sync_frames = 8;
    int step_budget = 0;

    Context context;
    context.cpu = &cpu;
    context.bus = bus.get();
    context.ppu = ppu.get();
    context.step = [&] { return --step_budget >= 0; };
    context.step_inst = [&] { return --step_budget >= 0; };
    context.savestate_save = [](const std::string& path, std::string& error) {
        error = "cannot write \"" + path + "\":\n\tdenied\x01";
        return false;
    };
    context.savestate_load = [](const std::string& path, std::string& error) {
        error = "no state at " + path;
        return false;
    };
    context.fp_save = [](const std::string&) { return 0u; };
    context.runtime_trace = [](RuntimeTraceEntry*, u32) { return 0u; };
    context.irq_entries = &counters[0];
    context.swi_entries = &counters[1];
    context.halt_steps = &counters[2];
    context.vblank_irqs_raised = &counters[3];
    context.steps = &counters[4];
    context.cycles_elapsed = &counters[5];
    context.last_step_cycles = &last_step_cycles;
    context.sync_frames = &sync_frames;
    context.misses_query = [] { return std::string(R"({"ok":true,"misses":[]})"); };
    context.run_status = [] { return std::string(R"({"ok":true,"run":"paused"})"); };
    context.pause = [] {};
    context.resume = [] {};

    std::mt19937 rng(20261218);
    for (int round = 0; round < 6000; ++round) {
        const std::string line = mutated(rng);
        step_budget = 3;  // a run_frames with a huge n ends at the first failed step
        std::string reply;
        DispatchFlags flags;
        dispatch(context, line, reply, flags);
        ASSERT_EQ(reply.find_first_of(std::string("\n\r\0", 3)), std::string::npos) << line;
        json::Value answer;
        std::string error;
        ASSERT_TRUE(json::parse(reply, answer, error)) << line << "\n" << error << "\n" << reply.substr(0, 300);
        ASSERT_EQ(answer.kind, json::Value::Kind::object) << reply.substr(0, 300);
        ASSERT_NE(answer.get("ok"), nullptr) << reply.substr(0, 300);
        ASSERT_EQ(answer.get("ok")->kind, json::Value::Kind::boolean) << reply.substr(0, 300);
        ASSERT_EQ(flags.end_connection, flags.end_server) << line;
        if (flags.end_server) {
            ASSERT_EQ(reply, R"({"ok":true,"bye":true})") << line;
        }
    }
    g_runtime_break_pc.store(0, std::memory_order_relaxed);  // set_break_pc lines may have set one
}

}  // namespace
