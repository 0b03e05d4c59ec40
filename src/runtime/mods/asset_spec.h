// What a user-supplied file (the game ROM, the BIOS, a file a mod needs) must
// match, the outcome of looking for it, and the calls that look: the asset
// picker's interface as the mods and the session use it. The picker itself
// (finding, reading, checking and remembering the file, with its dialogs) is
// the launch seam's, launcher/seam/asset_picker.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine/core/image_arrival.h"
#include "src/platform/file_bytes.h"
#include "src/platform/types.h"

namespace korvane {

// What a file must match. The caller owns the texts and lends the record for
// one call.
struct AssetSpec {
    const char* name = nullptr;        // display name: message caption and prefix
    // Picker filter: description and pattern strings, each NUL-terminated,
    // ended by an empty string ("GBA ROM (*.gba)\0*.gba\0\0"). Null stands for
    // "All Files" with "*.*".
    const char* filter = nullptr;
    const char* title = nullptr;       // picker title; null: the platform's default
    const char* cache_file = nullptr;  // remembered-path file name in the base folder
    u64 expected_size = 0;             // exact size in bytes; 0 accepts any size
    const char* expected_sha1 = nullptr;  // hex, any letter case; null or empty: no SHA-1 check
    u32 expected_crc32 = 0;            // 0: no CRC-32 check
    bool strict = false;               // a digest mismatch refuses (else: accepted with a warning)
    // The warning of an accepted mismatch is printed on stderr too (a run
    // without a window shows no message box): for digests the user gave.
    bool print_warning = false;
    bool use_cache = false;            // read and rewrite the remembered-path file
    // Largest size accepted, checked from the file system before anything is
    // read; 0 = no limit. A given path refused for it ends resolution at once.
    u64 max_size = 0;
    // A given path that is refused ends resolution with its refusal (after
    // the warning line): no remembered path, no picker. For sessions that
    // cannot ask the user, where running another file would surprise them.
    bool given_path_final = false;
    // With `use_cache`: the accepted path is not written here; the caller
    // writes it with remember_asset_path once its own checks have passed.
    bool caller_remembers = false;
    // The caller's own work on a file's bytes (a scan of the image, say): it
    // runs beside the read and the digests of every file read, and ends
    // before they are returned. `bytes` has the file's size from the start;
    // the work asks `arrival` before it reads a byte (a large file's work
    // begins as the read does). The accepted file's bytes are the last it is
    // given.
    std::function<void(const platform::FileBytes& bytes, const gba::ImageArrival& arrival)> beside_read;
};

struct AssetResult {
    bool ok = false;
    std::string path;           // the candidate as tried; empty when nothing was chosen
    platform::FileBytes bytes;  // the whole file, once read
    std::string sha1;           // 40 lower-case hex digits, once computed
    u32 crc32 = 0;              // once computed: when checked or for a mismatch's message
    bool crc32_known = false;   // crc32 has been computed
    std::string warning;        // mismatch text of a file accepted without `strict`
    std::string error;          // why ok is false
    bool too_large = false;     // refused for the AssetSpec's max_size
    u64 file_size = 0;          // the file system's size of a file refused as too large
    bool remember = false;      // accepted from the given path or the picker: the one to remember
    bool reported = false;      // a given path refused under `given_path_final`: its line is printed
};

// Tries `path`, then the path remembered in the `cache_file` (in the
// folder of `anchor_path`), then asks the user with the open-file picker until
// a file is accepted or the user cancels. A refused `path` prints one warning
// line on stderr before the fallbacks, except when it is refused as too large:
// then that result is returned as it is, as is any refusal under
// `given_path_final`. Otherwise the only result with ok false is the
// cancelled picker.
AssetResult resolve_asset(const std::string& path, const AssetSpec& spec, const std::string& anchor_path);

// Writes `path` into the AssetSpec's remembered-path file in the folder of
// `anchor_path`, as resolve_asset does for an accepted file.
void remember_asset_path(const AssetSpec& spec, const std::string& anchor_path, const std::string& path);

// Checks one path: no picker, no messages, no remembered-path file.
AssetResult validate_asset_path(const std::string& path, const AssetSpec& spec);

}  // namespace korvane
