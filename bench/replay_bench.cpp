#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "src/platform/process.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/diagnostics/replay_hash.h"
#include "src/runtime/diagnostics/replay_writer.h"

namespace fs = std::filesystem;
using korvane::debug::ReplayWriter;

// The replay hash over 32 MiB: every checkpoint and fingerprint region of a
// recording goes through it on the writer thread.
KV_BENCH(replay_hash_32mib) {
    std::vector<u8> data(32u << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 131u + (i >> 11));
    volatile u64 sink = 0;
    double s = kvbench::best_seconds(5, [&] { sink = sink ^ korvane::debug::replay_hash(data.data(), data.size()); });
    return {32.0 / s, "MiB/s", 2000.0};
}

// Frame records of the recorder's size (the eight fingerprint regions, about
// 390 KiB) pushed per second of time spent in the push, the frame loop's
// cost, while the worker hashes them and writes into a temporary folder. A
// push the full ring refuses is tried again once the worker made room; the
// wait is not the frame loop's and is not counted.
KV_BENCH(replay_writer_push) {
    constexpr double kTarget = 3000.0;
    const fs::path dir = fs::temp_directory_path() /
                         ("kv-replay-bench-" + std::to_string(korvane::platform::current_pid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    const u64 sizes[] = {262144, 32768, 180, 1024, 4 * 64, 98304, 1024, 1024};
    std::vector<std::vector<u8>> regions;
    std::vector<ReplayWriter::Part> parts;
    for (u64 size : sizes) {
        regions.emplace_back(size);
        for (size_t i = 0; i < size; ++i) regions.back()[i] = static_cast<u8>(i * 7 + size);
    }
    for (const auto& r : regions) parts.push_back({r.data(), r.size(), false});

    auto writer = ReplayWriter::create();
    double pushes_per_second = 0;
    if (writer && writer->begin((dir / "bench-000001.replay").string(), "KORVANE-REPLAY 1\n", {}, {})) {
        constexpr int kFrames = 3000;
        double in_push = 0;
        int refused = 0;
        for (int f = 0; f < kFrames; ++f) {
            for (;;) {
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = writer->frame(static_cast<u64>(f), parts.data(), static_cast<unsigned>(parts.size()));
                in_push += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (ok) break;
                ++refused;
                if (writer->status() != 1) break;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        writer->end();
        const bool clean = writer->shutdown() == nullptr;
        if (clean && in_push > 0) pushes_per_second = kFrames / in_push;
        std::printf("  replay_writer_push: %d pushes refused while the worker caught up%s\n", refused,
                    clean ? "" : ", the writer failed");
    }
    writer.reset();
    fs::remove_all(dir, ec);
    return {pushes_per_second, "pushes/s", kTarget};
}

// A machine with the demo image's fingerprint regions and a 32 KiB save,
// each frame changing some of its memory, behind the replay's host slots. Its
// checkpoint is 600 KiB: the regions, the save, the frame counter, padding.
struct DemoSizedMachine {
    struct Region {
        const char* name;
        std::vector<u8> bytes;
        bool bookkeeping;
    };
    std::vector<Region> regions = {
        {"EWRAM", std::vector<u8>(262144), false}, {"IWRAM", std::vector<u8>(32768), false},
        {"CPU", std::vector<u8>(180), false},      {"IO", std::vector<u8>(1024), false},
        {"call-stack", std::vector<u8>(64), true}, {"VRAM", std::vector<u8>(98304), false},
        {"palette", std::vector<u8>(1024), false}, {"OAM", std::vector<u8>(1024), false}};
    std::vector<u8> save = std::vector<u8>(32768, 0xff);
    u64 frame = 0;
    u16 keys = 0x3ff;

    static constexpr size_t kCheckpointBytes = 600 * 1024;

    DemoSizedMachine() {
        for (Region& r : regions) {
            for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<u8>(i * 13 + r.bytes.size());
        }
    }

    void run_frame() {
        ++frame;
        for (size_t i = 0; i < 64; ++i) regions[0].bytes[(frame * 4099 + i * 61) % 262144] ^= static_cast<u8>(keys);
    }

    korvane::DiagnosticReplayHost host() {
        korvane::DiagnosticReplayHost h;
        h.frame_number = [this] { return frame; };
        h.state_epoch = [] { return u64{0}; };
        h.serialize = [this](std::vector<u8>& out, std::string&) {
            out.clear();
            for (const Region& r : regions) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
            out.insert(out.end(), save.begin(), save.end());
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(frame >> (8 * i)));
            out.resize(kCheckpointBytes);
            return true;
        };
        h.load_checkpoint = [this](const std::vector<u8>& in, std::string& error) {
            if (in.size() != kCheckpointBytes) {
                error = "not a checkpoint of this machine";
                return false;
            }
            size_t at = 0;
            for (Region& r : regions) {
                std::copy(in.begin() + at, in.begin() + at + r.bytes.size(), r.bytes.begin());
                at += r.bytes.size();
            }
            std::copy(in.begin() + at, in.begin() + at + save.size(), save.begin());
            at += save.size();
            frame = 0;
            for (int i = 0; i < 8; ++i) frame |= u64{in[at + i]} << (8 * i);
            return true;
        };
        h.scheduling_text = [] { return std::string("0 0 0 0 0"); };
        h.apply_scheduling = [](const std::string&) { return true; };
        h.fingerprint_regions = [this](std::vector<korvane::DiagnosticRegion>& out) {
            out.clear();
            for (const Region& r : regions) out.push_back({r.name, r.bytes.data(), r.bytes.size(), r.bookkeeping});
        };
        h.save_memory = [this](std::vector<u8>& out) { out = save; };
        h.save_counter = [] { return u64{0}; };
        h.sample_input = [this](korvane::DiagnosticFrameInput& in) { in.keys = keys; };
        h.apply_input = [this](const korvane::DiagnosticFrameInput& in) { keys = in.keys; };
        h.request_present_unwind = [] {};
        return h;
    }
};

// Records `frames` frames of the demo-sized machine into `dir`, waiting
// between frames (uncounted) as the rest of a frame would, so that the worker
// keeps up as it does at 60 frames a second. Returns the seconds spent in
// the recorder and the first segment's path.
double record_demo_sized(const fs::path& dir, int frames, std::string* first_segment, u64* gaps) {
    DemoSizedMachine m;
    korvane::DiagnosticReplayConfig config;
    config.directory = dir.string();
    config.name = "bench";
    double in_recorder = 0;
    korvane::DiagnosticReplay replay;
    if (!replay.start_recording(config, m.host())) return 0;
    for (int f = 0; f < frames; ++f) {
        m.keys = static_cast<u16>(0x3ff ^ (f & 0xff));
        const auto t0 = std::chrono::steady_clock::now();
        replay.frame_end();
        replay.frame_begin('l');
        in_recorder += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        m.run_frame();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    replay.frame_end();
    *gaps = replay.gaps();
    replay.shutdown();
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string p = e.path().string();
        if (p.size() > 14 && p.compare(p.size() - 14, 14, "-000001.replay") == 0) *first_segment = p;
    }
    return in_recorder;
}

fs::path bench_folder(const char* name) {
    const fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" +
                                                      std::to_string(korvane::platform::current_pid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// The recorder's cost per frame on the frame loop (frame_end and frame_begin)
// over the demo-sized machine, with a 600 KiB checkpoint every 600 frames.
KV_BENCH(replay_record_frame) {
    constexpr int kFrames = 2400;
    const fs::path dir = bench_folder("kv-replay-record-bench");
    std::string first;
    u64 gaps = 0;
    const double seconds = record_demo_sized(dir, kFrames, &first, &gaps);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("  replay_record_frame: %d frames, %llu gaps\n", kFrames, static_cast<unsigned long long>(gaps));
    return {seconds > 0 ? seconds * 1e6 / kFrames : 1e9, "us/frame", 150.0, true};
}

// The player's cost per frame (frame_end and frame_begin: reading the
// records, applying the input, hashing the regions and the save) over the
// demo-sized machine, playing a recording of it.
KV_BENCH(replay_playback_frame) {
    constexpr int kFrames = 1800;
    const fs::path dir = bench_folder("kv-replay-playback-bench");
    std::string first;
    u64 gaps = 0;
    record_demo_sized(dir, kFrames, &first, &gaps);

    DemoSizedMachine m;
    double in_player = 0;
    u64 matched = 0;
    bool ended = false;
    std::error_code ec;
    // A divergence leaves its machine in the working folder: the scratch one.
    const fs::path cwd = fs::current_path(ec);
    fs::current_path(dir, ec);
    {
        korvane::DiagnosticReplay replay;
        if (!first.empty() && replay.start_playback(first, {}, m.host())) {
            for (;;) {
                const auto t0 = std::chrono::steady_clock::now();
                replay.frame_end();
                if (!replay.ended() && !replay.failed()) replay.frame_begin('l');
                in_player += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (replay.ended() || replay.failed()) break;
                m.run_frame();
            }
        }
        matched = replay.frames_matched();
        ended = replay.ended();
        replay.shutdown();
    }
    fs::current_path(cwd, ec);
    fs::remove_all(dir, ec);
    std::printf("  replay_playback_frame: %llu of %d frames matched%s\n", static_cast<unsigned long long>(matched),
                kFrames, ended ? "" : ", the playback failed");
    const bool valid = ended && matched == static_cast<u64>(kFrames) && gaps == 0;
    return {valid ? in_player * 1e6 / kFrames : 1e9, "us/frame", 150.0, true};
}
