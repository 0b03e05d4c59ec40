#include "src/runtime/mods/safe_file_replace.h"

#include <filesystem>
#include <system_error>

#include "src/platform/files.h"

namespace korvane::debug {
namespace fs = std::filesystem;

namespace {

// The first name beside `target` at which nothing is.
std::string free_parking_name(const std::string& target) {
    std::string candidate = target + ".parked";
    std::error_code ec;
    for (unsigned n = 1; fs::exists(fs::symlink_status(fs::u8path(candidate), ec)); ++n) {
        candidate = target + ".parked." + std::to_string(n);
    }
    return candidate;
}

}  // namespace

bool replace_file_preserving(const std::string& temporary_path, const std::string& given_target,
                             std::string* error) {
    std::string target_path;
    std::string refusal;
    if (!platform::resolve_write_target(given_target, &target_path, &refusal)) {
        if (error) *error = "not replaced: " + refusal + "; new data kept in " + temporary_path;
        return false;
    }
    const fs::path tmp = fs::u8path(temporary_path);
    const fs::path target = fs::u8path(target_path);

    std::error_code first;
    fs::rename(tmp, target, first);
    if (!first) {
        platform::sync_parent_dir(target_path);
        return true;
    }

    const std::string kept = "; new data kept in " + temporary_path;
    std::string parked_text;
    std::error_code status_error;
    if (fs::exists(fs::symlink_status(target, status_error)) && !status_error) {
        parked_text = free_parking_name(target_path);
        std::error_code park;
        fs::rename(target, fs::u8path(parked_text), park);
        if (park) {
            if (error) *error = "cannot replace " + given_target + " (" + first.message() + ")" + kept;
            return false;
        }
    }
    const fs::path parked = fs::u8path(parked_text);

    std::error_code second;
    fs::rename(tmp, target, second);
    if (!second) {
        std::error_code ignored;
        if (!parked_text.empty()) fs::remove(parked, ignored);
        platform::sync_parent_dir(target_path);
        return true;
    }

    std::error_code restore;
    if (!parked_text.empty()) fs::rename(parked, target, restore);
    if (error) {
        *error = "cannot replace " + given_target + " (" + second.message() + ")" + kept;
        if (restore) *error += ", previous copy in " + parked_text;
    }
    return false;
}

}  // namespace korvane::debug
