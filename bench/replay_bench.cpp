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

// The recorder's cost per frame on the frame loop (frame_end and frame_begin)
// over a host with the demo image's regions and a 32 KiB save, with a 600 KiB
// checkpoint at every segment start. Between frames the loop waits, uncounted,
// as the rest of a frame would, so that the worker keeps up as it does at 60
// frames a second.
KV_BENCH(replay_record_frame) {
    constexpr double kTargetUs = 150.0;
    constexpr int kFrames = 2400;
    const fs::path dir = fs::temp_directory_path() /
                         ("kv-replay-record-bench-" + std::to_string(korvane::platform::current_pid()));
    std::error_code ec;
    fs::create_directories(dir, ec);

    struct Region {
        const char* name;
        std::vector<u8> bytes;
        bool bookkeeping;
    };
    std::vector<Region> regions = {{"EWRAM", std::vector<u8>(262144), false}, {"IWRAM", std::vector<u8>(32768), false},
                                   {"CPU", std::vector<u8>(180), false},      {"IO", std::vector<u8>(1024), false},
                                   {"call-stack", std::vector<u8>(64), true}, {"VRAM", std::vector<u8>(98304), false},
                                   {"palette", std::vector<u8>(1024), false}, {"OAM", std::vector<u8>(1024), false}};
    for (Region& r : regions) {
        for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<u8>(i * 13 + r.bytes.size());
    }
    std::vector<u8> save(32768, 0xff);
    u64 frame = 0;

    korvane::DiagnosticReplayHost host;
    host.frame_number = [&] { return frame; };
    host.state_epoch = [] { return u64{0}; };
    host.serialize = [&](std::vector<u8>& out, std::string&) {
        out.assign(600 * 1024, static_cast<u8>(frame));
        return true;
    };
    host.scheduling_text = [] { return std::string("0 0 0 0 0"); };
    host.fingerprint_regions = [&](std::vector<korvane::DiagnosticRegion>& out) {
        out.clear();
        for (const Region& r : regions) out.push_back({r.name, r.bytes.data(), r.bytes.size(), r.bookkeeping});
    };
    host.save_memory = [&](std::vector<u8>& out) { out = save; };
    host.save_counter = [] { return u64{0}; };
    host.sample_input = [](korvane::DiagnosticFrameInput& in) { in.keys = 0x3fe; };

    korvane::DiagnosticReplayConfig config;
    config.directory = dir.string();
    config.name = "bench";
    double in_recorder = 0;
    u64 gaps = 0;
    {
        korvane::DiagnosticReplay replay;
        if (replay.start_recording(config, std::move(host))) {
            for (int f = 0; f < kFrames; ++f) {
                const auto t0 = std::chrono::steady_clock::now();
                replay.frame_end();
                replay.frame_begin('l');
                in_recorder += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // The frame: the game changes some memory.
                ++frame;
                for (size_t i = 0; i < 64; ++i) regions[0].bytes[(frame * 4099 + i * 61) % 262144] ^= 1;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            replay.frame_end();
            gaps = replay.gaps();
            replay.shutdown();
        }
    }
    fs::remove_all(dir, ec);
    std::printf("  replay_record_frame: %d frames, %llu gaps\n", kFrames, static_cast<unsigned long long>(gaps));
    const double us = in_recorder > 0 ? in_recorder * 1e6 / kFrames : 1e9;
    return {us, "us/frame", kTargetUs, true};
}
