#include "src/runtime/mods/mod_catalog_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "src/runtime/mods/mod_manifest.h"
#include "src/platform/files.h"
#include "src/platform/log.h"

namespace korvane::mods {

namespace fs = std::filesystem;

namespace {

// The entries of `folder` that are folders (following links), by name.
bool list_folders(const fs::path& folder, std::vector<fs::path>* out, std::error_code& ec) {
    out->clear();
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) out->push_back(it->path());
    }
    if (ec) return false;
    std::sort(out->begin(), out->end());
    return true;
}

void skip(Runtime& runtime, const fs::path& version_folder, const fs::path& manifest, std::string message) {
    korvane::platform::log_line(korvane::platform::LogCategory::kMods, korvane::platform::LogLevel::kInfo,
                                "package skipped: %s\n", message.c_str());
    runtime.catalog_diagnostics.push_back({version_folder.parent_path().filename().string(),
                                           version_folder.filename().string(), manifest, std::move(message)});
}

void scan_version(Runtime& runtime, const fs::path& folder) {
    const fs::path manifest = folder / "manifest.toml";
    std::error_code ec;
    if (!fs::is_regular_file(manifest, ec)) return;
    Package package;
    std::string error;
    if (!read_manifest(manifest, &package, &error)) return skip(runtime, folder, manifest, manifest.string() + ": " + error);
    if (folder.parent_path().filename().string() != package.id || folder.filename().string() != package.version) {
        return skip(runtime, folder, manifest, "package directory does not match manifest: " + manifest.string());
    }
    package.directory = folder;
    std::string id = package.id;
    std::string version = package.version;
    runtime.packages[std::move(id)].insert_or_assign(std::move(version), std::move(package));
}

// Interrupted installs leave ".staging-" folders in the mods folder; nothing
// else ever removes them.
void remove_stale_staging(const fs::path& mods_dir) {
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->path().filename().string().rfind(".staging-", 0) != 0 || !it->is_directory(kind) ||
            it->is_symlink(kind)) {
            continue;
        }
        const auto modified = it->last_write_time(kind);
        if (kind || now - modified <= std::chrono::seconds(kStaleStagingSeconds)) continue;
        std::error_code removed;
        fs::remove_all(it->path(), removed);
    }
}

}  // namespace

bool scan(Runtime& runtime, std::string* error) {
    runtime.packages.clear();
    runtime.catalog_diagnostics.clear();
    const fs::path store = runtime.mods_dir / "packages";
    std::error_code ec;
    fs::create_directories(store, ec);
    if (!ec && !fs::is_directory(store, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    remove_stale_staging(runtime.mods_dir);
    std::vector<fs::path> package_folders;
    std::vector<fs::path> version_folders;
    if (!list_folders(store, &package_folders, ec)) {
        *error = "cannot scan mods directory: " + ec.message();
        return false;
    }
    for (const fs::path& package_folder : package_folders) {
        if (!list_folders(package_folder, &version_folders, ec)) {
            *error = "cannot scan mods directory: " + ec.message();
            return false;
        }
        for (const fs::path& version_folder : version_folders) scan_version(runtime, version_folder);
    }
    return true;
}

bool read_file(const fs::path& path, std::vector<u8>* bytes, std::string* error) {
    // A pipe or a device where an archive belongs is refused without waiting
    // for a writer, as a folder or a missing file is.
    std::string why;
    switch (platform::read_regular_file(path.string(), bytes, &why, kReadFileLimit)) {
        case platform::ReadResult::kRead:
            return true;
        case platform::ReadResult::kTooLarge:
            *error = "archive is too large";
            return false;
        case platform::ReadResult::kFailed:
            *error = why.rfind("cannot read ", 0) == 0 ? "cannot read " + path.string() : "cannot open " + path.string();
            return false;
        default:
            *error = "cannot open " + path.string();
            return false;
    }
}

}  // namespace korvane::mods
