#include "src/runtime/mods/safe_file_replace.h"

#include <filesystem>
#include <system_error>

#include "src/platform/files.h"

namespace korvane::debug {
namespace fs = std::filesystem;

bool replace_file_preserving(const std::string& temporary_path, const std::string& target_path,
                             std::string* error) {
    const fs::path tmp = fs::u8path(temporary_path);
    const fs::path target = fs::u8path(target_path);
    const std::string backup_text = target_path + ".bak";
    const fs::path backup = fs::u8path(backup_text);

    std::error_code first;
    fs::rename(tmp, target, first);
    if (!first) {
        platform::sync_parent_dir(target_path);
        return true;
    }

    std::error_code ignored;
    fs::remove(backup, ignored);

    const std::string kept = "; new data kept in " + temporary_path;
    std::error_code status_error;
    if (fs::exists(fs::symlink_status(target, status_error)) && !status_error) {
        std::error_code park;
        fs::rename(target, backup, park);
        if (park) {
            if (error) *error = "cannot replace " + target_path + " (" + first.message() + ")" + kept;
            return false;
        }
    }

    std::error_code second;
    fs::rename(tmp, target, second);
    if (!second) {
        fs::remove(backup, ignored);
        platform::sync_parent_dir(target_path);
        return true;
    }

    std::error_code restore;
    fs::rename(backup, target, restore);
    if (error) {
        *error = "cannot replace " + target_path + " (" + second.message() + ")" + kept;
        if (restore) *error += ", previous copy in " + backup_text;
    }
    return false;
}

}  // namespace korvane::debug
