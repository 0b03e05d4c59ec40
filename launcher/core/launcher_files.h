/* The launcher model's file work: the sidecar files that remember the chosen
 * game image and BIOS (rom.cfg, disc.cfg, bios.cfg) and the ROM cache file,
 * all kept in the launcher's program folder (and the built game's folder),
 * never in the working folder; an atomic import with a backup; bounded
 * whole-file reads; UTF-8 path checks; and a few text helpers. Paths are
 * UTF-8: an invalid sequence fails the call. Launcher UI thread only.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_FILES_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_FILES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/text_cells.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest sidecar or cache-file path, and longest import target plus its
 * ".bak" or temporary suffix, in bytes (terminator included). */
#define LM_SIDECAR_PATH_MAX 1100
#define LM_IMPORT_PATH_MAX 600

/* The launcher's program folder: where sidecars and the ROM cache file live.
 * Null or empty goes back to the running executable's folder (the default). */
void launcher_set_program_dir(const char* folder);
const char* launcher_program_dir(void);

/* Writes `text` and a newline to folder/name through a temporary file, or
 * removes that file when `text` is null or empty. The folder must exist and
 * be given (no working-folder fallback); a path of LM_SIDECAR_PATH_MAX bytes
 * or more, a folder that is not one, or a folder standing at folder/name
 * fails with nothing written. True when the file now says what was asked. */
bool lm_write_sidecar_in_dir(const char* folder, const char* name, const char* text);

/* Writes rom.cfg, disc.cfg and bios.cfg in the program folder and in the
 * built game's folder (unless the host persists them itself), then calls
 * the host's persist callback. */
void lm_persist_setup_sidecars(LauncherModel* model);

/* Remembers a verified cartridge image (its full path) in the ROM cache file
 * in the program folder; called at commit. */
void lm_persist_cart_rom(LauncherModel* model);

/* Reads the ROM cache file `name` in the program folder: true with the
 * remembered image in `out` when its first line names a file that exists (a
 * relative line is taken from the cache file's folder) and fits `out_size`. */
bool lm_try_cached_rom_name(const char* name, char* out, size_t out_size);

/* The path of cache file `name`: as given when absolute, else inside
 * `folder` (a relative name with a folder part included). False for an empty
 * name, a relative name without a folder, or a path that does not fit. */
bool lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size);

/* Same file-name part (after the last "/" or "\"), ignoring ASCII case. */
bool lm_same_cache_name(const char* a, const char* b);

/* Replaces `target` with a copy of `source`: the bytes go into a new,
 * uniquely named file beside the target, are flushed and renamed over it;
 * an existing target is first copied to target + ".bak". True only when the
 * target was replaced; on every failure the target is as it was and no
 * temporary file is left. */
bool lm_import_file_atomic(const char* source, const char* target);

/* Copies the rest of `source` to `target` in 8 KiB blocks and closes both;
 * true when nothing failed. */
bool lm_copy_open_files(FILE* source, FILE* target);

/* `path` as a NUL-terminated UTF-16 text in a new buffer the caller frees;
 * null with errno EINVAL for a null path or an invalid UTF-8 sequence, or
 * ENOMEM. */
uint16_t* lm_native_save_path_wide(const char* path);

/* Removes the file (never a folder); false when nothing was removed. */
bool lm_remove_utf8(const char* path);

/* The whole file in a new buffer (free() it; one byte for an empty file,
 * reported as size 0). A file above `max_bytes` (0 = no limit), anything
 * that is not a regular file, or a short read fails with nothing to free. */
bool lm_read_whole_file(const char* path, uint8_t** data, size_t* size, uint64_t max_bytes);

/* The lower-cased file stem of `path` (the name after the last "/" or "\",
 * cut at its last "." unless that is its first character, at most 127
 * bytes) in `out`; returns its length. */
int lm_path_stem(const char* path, char out[128]);

/* Equal length and equal bytes once "A".."Z" are lower-cased. */
bool lps_streq_ci(const char* a, const char* b);

/* Appends formatted text while room remains (cut when longer); a full
 * buffer is left unchanged. */
void lm_appendf(char* buffer, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* Discs of the set whose path (chosen, else default) names a readable file. */
int launcher_model_discs_ready_count(const LauncherModel* model);

/* Asks the host's pak inspector about one port's cartridge again. */
void lm_inspect_tpak(LauncherModel* model, int port);

#ifdef __cplusplus
}  /* extern "C" */

#include <string>

#include "src/platform/files.h"

namespace korvane_launcher {

/* The file operations the import goes through, replaceable by tests; the
 * same shapes as the platform layer's. */
struct FileOps {
    bool (*write_synced)(const std::string& path, const void* data, u64 size, std::string* error,
                         bool* created, korvane::platform::CreateMode mode);
    bool (*rename_replacing)(const std::string& from, const std::string& to, std::string* error);
};

/* Null restores the platform layer's. The table must outlive its use. */
void set_file_ops(const FileOps* ops);

}  // namespace korvane_launcher
#endif

#endif
