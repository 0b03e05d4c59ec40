#include "src/runtime/session/replay_capture.h"
#include "src/runtime/session/program_folder.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "src/platform/env.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

bool set(const char* text) { return text != nullptr && *text != '\0'; }

// A whole number of MiB within the limits, or 0.
u64 history_mib(const char* text) {
    const char* const end = text + std::strlen(text);
    u64 mib = 0;
    const std::from_chars_result r = std::from_chars(text, end, mib);
    if (r.ec != std::errc{} || r.ptr != end) return 0;
    return mib >= kMinReplayHistoryMib && mib <= kMaxReplayHistoryMib ? mib : 0;
}

}  // namespace

ReplayCaptureDecision replay_capture_decision(const ReplayCaptureInputs& in) {
    bool wanted = in.setting;
    if (in.mod_preference >= 0) wanted = in.mod_preference != 0;
    wanted = platform::switch_text_on(in.env_diagnostics, wanted);
    ReplayCaptureDecision d;
    if (!wanted) return d;
    if (in.env_cheats) {
        d.line = "[korvane:diagnostics] replay capture disabled while KORVANE_CHEATS is active\n";
    } else if (in.mod_cheats) {
        d.line = "[korvane:diagnostics] replay capture disabled while mod cheats are enabled\n";
    } else {
        d.record = !in.headless && !in.tcp && in.present_in_place;
    }
    return d;
}

DiagnosticReplayConfig session_replay_config(const ReplayConfigInputs& in) {
    namespace fs = std::filesystem;
    const fs::path base = in.base_folder.empty() ? fs::path(".") : fs::path(in.base_folder);
    DiagnosticReplayConfig c;
    c.directory = set(in.env_dir) ? std::string(in.env_dir)
                                  : (base / "diagnostics" / "replays").lexically_normal().string();
    c.name = fs::path(in.program_path).stem().string();
    if (c.name.empty()) c.name = "korvane";
    c.rom_id = in.rom_sha1;
    for (char& ch : c.rom_id) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    c.engine_revision = diagnostic_engine_revision();
    c.executable_hash = diagnostic_executable_hash();
    c.title = set(in.title) ? in.title : "korvane";
    c.copies.emplace_back((base / "config.ini").string(), ".config.ini");
    if (!in.game_config_path.empty()) c.copies.emplace_back(in.game_config_path, ".game.toml");
    c.copies.emplace_back((base / "mods" / "state.toml").string(), ".mods.toml");
    if (!in.save_path.empty()) c.copies.emplace_back(in.save_path, ".sav");
    std::string arguments;
    for (const std::string& a : in.arguments) {
        arguments += a;
        arguments += '\n';
    }
    c.writes.emplace_back(std::move(arguments), ".args.txt");
    if (set(in.env_history)) {
        const u64 mib = history_mib(in.env_history);
        if (mib != 0) {
            c.checkpoint_budget = mib << 20;
        } else {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
                "ignoring KORVANE_DIAGNOSTICS_HISTORY_MIB='%s' (expected 8..4096)\n", in.env_history);
        }
    }
    return c;
}

std::string replay_base_folder(const std::string& program_path) { return korvane_seam::base_folder(program_path); }

}  // namespace korvane
