// A toy machine for the replay's tests, and the host that serves it: a few
// bytes of "memory" that each frame changes from the input it sees, a frame
// counter, a state epoch, a save memory, timing text and a set of overlays.
#pragma once

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/replay_host.h"

namespace replay_test {

using korvane::DiagnosticFrameInput;
using korvane::DiagnosticRegion;
using korvane::DiagnosticReplayHost;

struct ToyMachine {
    std::array<u8, 16> ram{};
    std::array<u8, 8> registers{};
    std::vector<u32> call_stack;  // host bookkeeping
    std::vector<u8> save;
    u64 frame = 0;
    u64 epoch = 0;
    u64 save_counter = 0;
    std::string scheduling = "0 0 0 0 0";
    // What the machine sees; sampled and applied by the host. Without
    // sensors or a clock the sampled record keeps the caller's defaults.
    DiagnosticFrameInput input;
    bool has_sensors = false;
    bool has_clock = false;
    std::set<u64> active_overlays;
    std::set<u64> parked_overlays;
    int unwind_requests = 0;

    // One frame: memory mixes in the keys and the frame number.
    void run_frame() {
        for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<u8>(ram[i] * 31 + input.keys + frame + i);
        registers[frame % registers.size()] ^= static_cast<u8>(input.keys);
        ++frame;
    }

    std::vector<u8> snapshot() const {
        std::vector<u8> out(ram.begin(), ram.end());
        out.insert(out.end(), registers.begin(), registers.end());
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(frame >> (8 * i)));
        out.insert(out.end(), save.begin(), save.end());
        return out;
    }

    bool restore(const std::vector<u8>& bytes) {
        if (bytes.size() != ram.size() + registers.size() + 8 + save.size()) return false;
        std::memcpy(ram.data(), bytes.data(), ram.size());
        std::memcpy(registers.data(), bytes.data() + ram.size(), registers.size());
        frame = 0;
        for (int i = 0; i < 8; ++i) frame |= u64{bytes[ram.size() + registers.size() + i]} << (8 * i);
        if (!save.empty()) std::memcpy(save.data(), bytes.data() + ram.size() + registers.size() + 8, save.size());
        ++epoch;
        return true;
    }
};

inline std::string toy_keys_text(const std::set<u64>& keys) {
    std::string out;
    for (u64 k : keys) {
        char text[20];
        std::snprintf(text, sizeof text, "%" PRIx64, k);
        out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
}

// All sixteen slots over `m`, which must outlive the host.
inline DiagnosticReplayHost toy_replay_host(ToyMachine& m) {
    DiagnosticReplayHost h;
    h.frame_number = [&m] { return m.frame; };
    h.state_epoch = [&m] { return m.epoch; };
    h.serialize = [&m](std::vector<u8>& out, std::string&) {
        out = m.snapshot();
        return true;
    };
    h.load_checkpoint = [&m](const std::vector<u8>& bytes, std::string& error) {
        if (m.restore(bytes)) return true;
        error = "toy snapshot of the wrong size";
        return false;
    };
    h.scheduling_text = [&m] { return m.scheduling; };
    h.apply_scheduling = [&m](const std::string& text) {
        std::istringstream in(text);
        u64 v[4];
        long long budget = 0;
        if (!(in >> v[0] >> v[1] >> v[2] >> v[3] >> budget)) return false;
        m.scheduling = text;
        return true;
    };
    h.fingerprint_regions = [&m](std::vector<DiagnosticRegion>& out) {
        out.clear();
        out.push_back({"RAM", m.ram.data(), m.ram.size(), false});
        out.push_back({"CPU", m.registers.data(), m.registers.size(), false});
        out.push_back({"call-stack", m.call_stack.data(), m.call_stack.size() * 4, true});
    };
    h.save_memory = [&m](std::vector<u8>& out) { out = m.save; };
    h.save_counter = [&m] { return m.save_counter; };
    h.sample_input = [&m](DiagnosticFrameInput& in) {
        in.keys = m.input.keys;
        if (m.has_sensors) {
            in.gyro_offset = m.input.gyro_offset;
            in.solar_level = m.input.solar_level;
        }
        if (m.has_clock) in.rtc_offset = m.input.rtc_offset;
        in.left = m.input.left;
        in.right = m.input.right;
        in.top = m.input.top;
        in.bottom = m.input.bottom;
        in.width = static_cast<u16>(240 + in.left + in.right);
        in.height = static_cast<u16>(160 + in.top + in.bottom);
    };
    h.apply_input = [&m](const DiagnosticFrameInput& in) { m.input = in; };
    h.request_present_unwind = [&m] { ++m.unwind_requests; };
    h.adopt_parked_overlays = [&m] {
        const std::string adopted = toy_keys_text(m.parked_overlays);
        m.active_overlays.insert(m.parked_overlays.begin(), m.parked_overlays.end());
        m.parked_overlays.clear();
        return adopted;
    };
    h.active_overlays = [&m] { return toy_keys_text(m.active_overlays); };
    h.end_overlay_control = [] {};
    h.set_active_overlays = [&m](const std::string& keys, std::string& error) {
        std::set<u64> wanted;
        std::istringstream in(keys);
        std::string word;
        while (in >> word) {
            if (word.size() > 16 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                error = "invalid native-set record";
                return false;
            }
            wanted.insert(std::stoull(word, nullptr, 16));
        }
        m.active_overlays = wanted;
        return true;
    };
    return h;
}

}  // namespace replay_test
