#include "launcher/core/launcher_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "launcher/core/path_files.h"
#include "src/platform/files.h"
#include "src/platform/paths.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/text_cells.h"

namespace fs = std::filesystem;

namespace {

// The launcher's program folder; empty: the executable's.
std::string g_program_dir;

constexpr korvane_launcher::FileOps kPlatformFileOps = {
    [](const std::string& path, const void* data, u64 size, std::string* error, bool* created,
       korvane::platform::CreateMode mode) {
        return korvane::platform::write_file_synced(path, data, size, error, created, mode);
    },
    korvane::platform::rename_replacing,
};
const korvane_launcher::FileOps* g_file_ops = &kPlatformFileOps;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Decodes one code point of strict UTF-8 at `p` (no overlong forms, no
// surrogates, nothing above U+10FFFF); returns its length, 0 when invalid.
int decode_utf8(const unsigned char* p, std::uint32_t* code_point) {
    const unsigned char lead = p[0];
    int length = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *code_point = cp;
    return length;
}

bool valid_utf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        std::uint32_t cp = 0;
        const int length = decode_utf8(p, &cp);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// A non-empty, valid UTF-8 path.
bool usable_path(const char* path) { return is_set(path) && valid_utf8(path); }

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_directory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// `path` with a relative form taken from the working folder; empty when it
// cannot be worked out.
std::string full_path(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? std::string() : absolute.lexically_normal().string();
}

// The part of `path` before its last separator; empty without one.
std::string folder_of(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (is_separator(*p)) name = p + 1;
    }
    return name;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The chosen path of disc `i`, else its default, else "".
const char* disc_path(const LauncherModel* model, int i) {
    if (model->disc_paths[i][0] != '\0') return model->disc_paths[i];
    if (model->discs != nullptr && is_set(model->discs[i].default_path)) return model->discs[i].default_path;
    return "";
}

int files_disc_set_size(const LauncherModel* model) {
    if (model->discs == nullptr) return 0;
    return model->disc_count < 0 ? 0 : (model->disc_count > 8 ? 8 : model->disc_count);
}

bool host_expects_fingerprints(const LauncherModel* model) {
    if (model->rom_crc32_set != 0 || (model->rom_sha256 != nullptr && model->rom_sha256_count > 0)) return true;
    if (model->rom_sha1_list != nullptr) {
        for (std::uint64_t i = 0; i < model->rom_sha1_count; ++i) {
            if (is_set(model->rom_sha1_list[i])) return true;
        }
    }
    if (model->rom_variants != nullptr) {
        for (int i = 0; i < model->rom_variant_count; ++i) {
            if (model->rom_variants[i].accepted != 0) return true;
        }
    }
    return false;
}

std::string random_suffix() {
    static std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

}  // namespace

extern "C" void launcher_set_program_dir(const char* folder) { g_program_dir = is_set(folder) ? folder : ""; }

extern "C" const char* launcher_program_dir(void) {
    if (g_program_dir.empty()) g_program_dir = korvane::platform::executable_dir();
    return g_program_dir.c_str();
}

extern "C" bool lm_write_sidecar_in_dir(const char* folder, const char* name, const char* text) {
    if (!usable_path(folder) || !usable_path(name)) return false;
    std::string path = folder;
    if (!is_separator(path.back())) path += '/';
    path += name;
    if (path.size() + 1 > LM_SIDECAR_PATH_MAX || !is_directory(folder) || is_directory(path)) return false;
    if (!is_set(text)) {
        if (korvane::platform::remove_file(path)) return true;
        std::error_code ec;
        return !fs::exists(fs::symlink_status(path, ec));
    }
    const std::string line = std::string(text) + "\n";
    return korvane::platform::write_file_atomic(path, line.data(), line.size(), nullptr);
}

extern "C" void lm_persist_setup_sidecars(LauncherModel* model) {
    if (model == nullptr) return;
    // Paths as the user chose them, made independent of the working folder.
    const std::string rom = model->rom_path[0] != '\0' ? full_path(model->rom_path) : std::string();
    const std::string bios = model->bios_required != 0 && model->settings.bios_path[0] != '\0'
                                 ? full_path(model->settings.bios_path)
                                 : std::string();
    const int discs = files_disc_set_size(model);
    std::string disc = rom;
    if (discs >= 2 && launcher_model_discs_ready_count(model) > 0) {
        std::string joined;
        bool fits = true;
        for (int i = 0; i < discs && fits; ++i) {
            const std::string path = is_set(disc_path(model, i)) ? full_path(disc_path(model, i)) : std::string();
            fits = joined.size() + path.size() + 2 <= 4159;
            if (fits) joined += (i == 0 ? "" : "\n") + path;
        }
        if (fits) disc = joined;
    }

    if (model->setup_persist_by_host == 0) {
        const auto write_three = [&](const std::string& folder) {
            lm_write_sidecar_in_dir(folder.c_str(), "rom.cfg", rom.c_str());
            lm_write_sidecar_in_dir(folder.c_str(), "disc.cfg", disc.c_str());
            lm_write_sidecar_in_dir(folder.c_str(), "bios.cfg", bios.c_str());
        };
        write_three(launcher_program_dir());
        if (model->built_game_path[0] != '\0') {
            const std::string built_folder = folder_of(model->built_game_path);
            if (!built_folder.empty() && built_folder.size() <= 1023) write_three(built_folder);
        }
    }

    if (discs >= 2 && model->setup_persist_discs_fn != nullptr) {
        const char* paths[8];
        for (int i = 0; i < discs; ++i) paths[i] = disc_path(model, i);
        model->setup_persist_discs_fn(model->setup_persist_user, paths, discs, bios.c_str());
    } else if (model->setup_persist_fn != nullptr) {
        model->setup_persist_fn(model->setup_persist_user, rom.c_str(), bios.c_str());
    }
}

extern "C" void lm_persist_cart_rom(LauncherModel* model) {
    if (model == nullptr || model->setup_offered != 0 || files_disc_set_size(model) >= 2) return;
    if ((model->profile != nullptr && model->profile->uses_discs != 0) || model->rom_path[0] == '\0') return;
    if (!is_regular_file(model->rom_path)) return;
    if (host_expects_fingerprints(model) &&
        (model->rom_selected == 0 || model->rom_verdict != LAUNCHER_ROM_VERIFIED)) {
        return;
    }
    // Without fingerprints an image is at best not verified; one the verdict
    // refuses (an archive, an unreadable or empty file) is never remembered.
    if (model->rom_verdict != LAUNCHER_ROM_VERIFIED && model->rom_verdict != LAUNCHER_ROM_NOT_VERIFIED) return;
    const std::string full = full_path(model->rom_path);
    if (full.empty() || full.size() >= 1024) return;
    const char* name = is_set(model->rom_cache_path) ? model->rom_cache_path : "rom.cfg";
    char candidate[LM_SIDECAR_PATH_MAX];
    if (!lm_cache_candidate_path(launcher_program_dir(), name, candidate, sizeof candidate)) return;
    if (is_directory(candidate) || !is_directory(folder_of(candidate))) return;
    const std::string line = full + "\n";
    korvane::platform::write_file_atomic(candidate, line.data(), line.size(), nullptr);
}

extern "C" bool lm_try_cached_rom_name(const char* name, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0 || !usable_path(name)) return false;
    char candidate[LM_SIDECAR_PATH_MAX];
    if (!lm_cache_candidate_path(launcher_program_dir(), name, candidate, sizeof candidate)) return false;
    if (!is_regular_file(candidate)) return false;
    const std::string line = korvane_seam::read_single_line(candidate);
    if (line.empty()) return false;
    fs::path image(line);
    if (image.is_relative()) image = fs::path(folder_of(candidate)) / image;
    const std::string found = image.lexically_normal().string();
    if (!is_regular_file(found) || found.size() >= out_size) return false;
    std::memcpy(out, found.c_str(), found.size() + 1);
    return true;
}

extern "C" bool lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size) {
    if (!is_set(name) || out == nullptr || size == 0) return false;
    // A rooted name or one with a drive ("C:...") is taken as given.
    const bool absolute = is_separator(name[0]) || (std::strlen(name) > 2 && name[1] == ':');
    std::string path;
    if (absolute) {
        path = name;
    } else {
        if (!is_set(folder)) return false;  // never the working folder
        path = folder;
        if (!is_separator(path.back())) path += '/';
        path += name;
    }
    if (path.size() >= size) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

extern "C" bool lm_same_cache_name(const char* a, const char* b) {
    if (!is_set(a) || !is_set(b)) return false;
    return lps_streq_ci(file_name_part(a), file_name_part(b));
}

extern "C" bool lm_import_file_atomic(const char* source, const char* target) {
    if (!usable_path(source) || !usable_path(target)) return false;
    const std::string target_path = target;
    const std::string backup = target_path + ".bak";
    const std::string temporary_stem = target_path + ".import.";
    if (temporary_stem.size() + 16 + 1 > LM_IMPORT_PATH_MAX || backup.size() + 1 > LM_IMPORT_PATH_MAX) return false;

    std::error_code ec;
    const fs::file_status target_status = fs::status(target_path, ec);
    const bool target_exists = fs::exists(target_status);
    if (target_exists && !fs::is_regular_file(target_status)) return false;
    if (!is_directory(folder_of(full_path(target_path)))) return false;

    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (!lm_read_whole_file(source, &bytes, &size, korvane::kRomMaxSize)) return false;

    // A new file nobody else uses: a leftover of an interrupted import has
    // another name and blocks nothing.
    std::string temporary;
    bool written = false;
    for (int attempt = 0; attempt < 8 && !written; ++attempt) {
        temporary = temporary_stem + random_suffix();
        bool created = false;
        written = g_file_ops->write_synced(temporary, bytes, size, nullptr, &created,
                                           korvane::platform::CreateMode::kExclusive);
        if (!written && created) break;  // it was ours and the write failed: it is gone again
    }
    std::free(bytes);
    if (!written) return false;

    bool replaced = true;
    if (target_exists) {
        std::uint8_t* old_bytes = nullptr;
        std::size_t old_size = 0;
        replaced = lm_read_whole_file(target, &old_bytes, &old_size, 0) &&
                   korvane::platform::write_file_atomic(backup, old_bytes, old_size, nullptr);
        std::free(old_bytes);
    }
    replaced = replaced && g_file_ops->rename_replacing(temporary, target_path, nullptr);
    if (!replaced) korvane::platform::remove_file(temporary);
    return replaced;
}

extern "C" bool lm_copy_open_files(FILE* source, FILE* target) {
    if (source == nullptr || target == nullptr) {
        if (source != nullptr) std::fclose(source);
        if (target != nullptr) std::fclose(target);
        return false;
    }
    char block[8192];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, source);
        if (got == 0) break;
        if (std::fwrite(block, 1, got, target) != got) {
            ok = false;
            break;
        }
    }
    ok = ok && std::ferror(source) == 0;
    const bool source_closed = std::fclose(source) == 0;
    const bool target_closed = std::fclose(target) == 0;
    return ok && source_closed && target_closed;
}

extern "C" uint16_t* lm_native_save_path_wide(const char* path) {
    if (path == nullptr || !valid_utf8(path)) {
        errno = EINVAL;
        return nullptr;
    }
    // At most one UTF-16 unit per byte, plus the terminator.
    auto* out = static_cast<uint16_t*>(std::malloc((std::strlen(path) + 1) * sizeof(uint16_t)));
    if (out == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    std::size_t n = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(path); *p != 0;) {
        std::uint32_t cp = 0;
        p += decode_utf8(p, &cp);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 | (cp >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(cp);
        }
    }
    out[n] = 0;
    return out;
}

extern "C" bool lm_remove_utf8(const char* path) {
    return usable_path(path) && korvane::platform::remove_file(path);
}

extern "C" bool lm_read_whole_file(const char* path, uint8_t** data, size_t* size, uint64_t max_bytes) {
    if (data == nullptr || size == nullptr) return false;
    *data = nullptr;
    *size = 0;
    if (!usable_path(path) || !is_regular_file(path)) return false;
    std::error_code ec;
    const std::uint64_t length = fs::file_size(path, ec);
    if (ec || (max_bytes != 0 && length > max_bytes) || length > SIZE_MAX - 1) return false;
    std::FILE* file = korvane::platform::open_regular_stream(path, nullptr, nullptr);
    if (file == nullptr) return false;
    auto* buffer = static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : static_cast<std::size_t>(length)));
    bool ok = buffer != nullptr &&
              std::fread(buffer, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length);
    std::fclose(file);
    if (!ok) {
        std::free(buffer);
        return false;
    }
    *data = buffer;
    *size = static_cast<std::size_t>(length);
    return true;
}

extern "C" int lm_path_stem(const char* path, char out[128]) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (!is_set(path)) return 0;
    const char* name = file_name_part(path);
    std::size_t length = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr && dot != name) length = static_cast<std::size_t>(dot - name);
    if (length > 127) length = 127;
    for (std::size_t i = 0; i < length; ++i) out[i] = ascii_lower(name[i]);
    out[length] = '\0';
    return static_cast<int>(length);
}

extern "C" bool lps_streq_ci(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    }
    return *a == *b;
}

extern "C" void lm_appendf(char* buffer, size_t size, const char* format, ...) {
    if (buffer == nullptr || format == nullptr || size == 0) return;
    const std::size_t length = strnlen(buffer, size);
    if (length + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + length, size - length, format, args);
    va_end(args);
}

extern "C" int launcher_model_discs_ready_count(const LauncherModel* model) {
    if (model == nullptr) return 0;
    int ready = 0;
    for (int i = 0; i < files_disc_set_size(model); ++i) {
        const char* path = disc_path(model, i);
        if (is_set(path) && is_regular_file(path)) ++ready;
    }
    return ready;
}

extern "C" void lm_inspect_tpak(LauncherModel* model, int port) {
    if (model == nullptr || port < 0 || port >= 4) return;
    std::memset(&model->tpak_info[port], 0, sizeof model->tpak_info[port]);
    model->tpak_info_valid[port] = 0;
    const char* rom = model->settings.tpak_rom_path[port];
    if (model->tpak_inspect_fn == nullptr || rom[0] == '\0') return;
    const char* save = model->settings.tpak_save_path[port];
    RecompLauncherCTpakInfo info{};
    if (model->tpak_inspect_fn(rom, save[0] != '\0' ? save : nullptr, &info) != 0) {
        model->tpak_info[port] = info;
        model->tpak_info_valid[port] = 1;
    }
}

namespace korvane_launcher {

void set_file_ops(const FileOps* ops) { g_file_ops = ops != nullptr ? ops : &kPlatformFileOps; }

}  // namespace korvane_launcher
