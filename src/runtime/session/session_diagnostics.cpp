#include "src/runtime/session/session_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/mods/run_options.h"
#include "src/platform/log.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// Removes the oldest "session-*.json" documents (by name) beyond the newest
// eight. Errors are ignored.
void prune_documents(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> documents;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.filename().string().rfind("session-", 0) == 0 && p.extension() == ".json") documents.push_back(p);
    }
    std::sort(documents.begin(), documents.end());
    for (size_t i = 0; i + kSessionDiagnosticsKept < documents.size(); ++i) fs::remove(documents[i], ec);
}

}  // namespace

std::string session_diagnostics_document(const char* reason, long long unix_time, u64 frame,
                                         const std::string& touch, const std::string& game) {
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "{\"reason\":\"%s\",\"unix_time\":%lld,\"frame\":%llu,\"touch\":", reason,
                  unix_time, static_cast<unsigned long long>(frame));
    std::string document;
    document.reserve(1u << 20);
    document += prefix;
    document += touch;
    document += ",\"game\":";
    document += game.empty() ? std::string("null") : game;
    document += "}\n";
    return document;
}

void write_session_diagnostics(const RunOptions& options, const char* reason, u64 frame) {
    if (options.input_policy == nullptr && options.diagnostics_json == nullptr) return;
    if (!platform::env_switch("KORVANE_SESSION_DIAGNOSTICS")) return;

    const fs::path folder = kSessionDiagnosticsFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const long long unix_time = static_cast<long long>(platform::wall_unix_ns() / 1000000000);
    char name[96];
    std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", unix_time, static_cast<unsigned long long>(frame),
                  reason);
    const std::string path = (folder / name).string();

    std::string game;
    if (options.diagnostics_json != nullptr) options.diagnostics_json(string_sink, &game);
    const std::string document =
        session_diagnostics_document(reason, unix_time, frame, TouchHub::instance().diagnostics_json(), game);

    std::string error;
    if (!platform::write_file_atomic(path, document.data(), document.size(), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "session diagnostics write FAILED: %s.tmp\n", path.c_str());
        return;
    }
    prune_documents(folder);
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                "session diagnostics (%s): %s (%zu bytes)\n", reason, path.c_str(), document.size());
}

}  // namespace korvane
