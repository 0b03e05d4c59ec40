/*
 * Decides where compiled overlay libraries live on disk, prepares that folder and loads what it
 * already holds. The path grows from a root through a base to a folder per compiler and contract
 * version. The warm load turns each file name back into a guest address, mode and checksum, has
 * the overlay service bind the library to the current code and installs it. The caller's `seen`
 * set carries over between calls, so the folder loaded first wins a key found in both.
 */
#include "src/runtime/overlay/overlay_cache.h"

#include <cstdlib>
#include <filesystem>

#include "src/platform/env.h"
#include "src/runtime/overlay/overlay_callbacks.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// 8 + 1 + 8 + 1 + 1 + 3 characters.
constexpr size_t kLibraryNameLength = 22;  // "%08X_%08X_%c.so"

std::string env_text(const char* name) {
    const char* value = platform::env_raw(name, platform::EnvEmpty::kIsUnset);
    return value ? value : "";
}

// Creates `path` and its missing parents, each owner-only.
void make_owner_only(const fs::path& path) {
    std::error_code ec;
    // Ends the recursion at the nearest existing folder, whose permissions stay as they are, or at
    // the empty parent of a relative path.
    if (path.empty() || fs::exists(path, ec) || ec) return;
    make_owner_only(path.parent_path());
    if (fs::create_directory(path, ec)) fs::permissions(path, fs::perms::owner_all, ec);
}

// A path that is missing, unreadable or no folder also gives true, so a failed creation is
// reported as a refusal.
bool others_may_write(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || st.type() != fs::file_type::directory) return true;
    return (st.permissions() & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
}

}  // namespace

std::string default_overlay_cache_root() {
    std::string base = env_text("XDG_CACHE_HOME");
    if (base.empty() || base[0] != '/') {
        const std::string home = env_text("HOME");
        if (home.empty()) return {};
        base = home + "/.cache";
    }
    return (fs::path(base) / "sunvault" / "recomp_cache").string();
}

std::string overlay_cache_root(const std::string& default_root) {
    const std::string chosen = env_text("KORVANE_HEAL_CACHE");
    return chosen.empty() ? default_root : chosen;
}

std::string overlay_cache_dir(const std::string& base, HealBackend backend) {
    // Raising the version moves the cache to a new folder, so libraries built for another table
    // layout are not picked up.
    return (fs::path(base) / heal_backend_name(backend) / "linux-x64" /
            ("abi" + std::to_string(GBA_OVERLAY_ABI_VERSION) + "-ram3"))
        .string();
}

std::string cache_dir_for(HealBackend backend) { return overlay_cache_dir(overlay_service().cache_base, backend); }

std::string prepare_overlay_cache_dir(const std::string& root, const std::string& folder) {
    make_owner_only(folder);
    fs::path at(root);
    if (others_may_write(at)) return at.string();
    for (const fs::path& part : fs::path(folder).lexically_relative(root)) {
        // The relative path is "." when `folder` is the root, which was checked above.
        if (part == ".") continue;
        at /= part;
        if (others_may_write(at)) return at.string();
    }
    return {};
}

// "08001234_89ABCDEF_t.so" gives pc 0x08001234, Thumb and checksum 0x89ABCDEF. On false the
// outputs are left untouched.
bool overlay_library_name(const std::string& name, u32* pc, bool* thumb, u32* checksum) {
    if (name.size() != kLibraryNameLength || name[8] != '_' || name[17] != '_') return false;
    if ((name[18] != 'a' && name[18] != 't') || name.compare(19, 3, ".so") != 0) return false;
    *pc = static_cast<u32>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
    *thumb = name[18] == 't';
    if (checksum != nullptr) *checksum = static_cast<u32>(std::strtoul(name.substr(9, 8).c_str(), nullptr, 16));
    return true;
}

int warm_load_cache_dir(const std::string& dir, HealBackend backend, std::unordered_set<OverlayKey>& seen) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return 0;
    int loaded = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        u32 pc = 0, checksum = 0;
        bool thumb = false;
        if (!overlay_library_name(it->path().filename().string(), &pc, &thumb, &checksum)) continue;
        // A key counts as seen once one of its libraries is bound: one that
        // cannot be (another header, other bytes) leaves the next its turn.
        const OverlayKey key = overlay_key(pc, thumb);
        if (seen.contains(key)) continue;
        OverlayWorkItem item;
        item.pc = pc & ~1u;
        item.thumb = thumb;
        item.cached_checksum = checksum;
        if (!overlay_rom_or_bios_image(&item)) continue;
        OverlayCompiled compiled;
        std::string error;
        // A library that cannot be bound is passed over and its error text dropped; its key stays
        // out of `seen`.
        if (!overlay_service_compile(item, dir, backend, false, &compiled, &error)) continue;
        install_healed(key, compiled);
        seen.insert(key);
        ++loaded;
    }
    return loaded;
}

}  // namespace korvane
