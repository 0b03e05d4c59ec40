#include "launcher/seam/asset_picker.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/core/path_files.h"
#include "launcher/seam/preboot_paths.h"
#include "machine/core/crc32.h"
#include "machine/core/sha1.h"
#include "src/platform/dialogs.h"
#include "src/runtime/session/host_platform.h"
#include "src/platform/log.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

std::string name_of(const AssetSpec& spec) { return spec.name != nullptr ? spec.name : ""; }

std::string hex32(u32 value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

bool same_digest(const std::string& expected, const std::string& actual) {
    if (expected.size() != actual.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(expected[i]) != lower(actual[i])) return false;
    }
    return true;
}

// The status of `path`, following links; `none` when it cannot be read.
fs::file_type type_of(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    return ec ? fs::file_type::none : status.type();
}

// Present on disk in any form (a folder counts).
bool exists_as_anything(const std::string& path) {
    const fs::file_type type = type_of(path);
    return type != fs::file_type::none && type != fs::file_type::not_found;
}

// Starts `work` on `thread`; false when no thread is to be had.
template <typename Work>
bool start_thread(std::thread& thread, Work work) {
    try {
        thread = std::thread(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Reads the file at `path` (refused above `cap` bytes) into result.bytes
// with its SHA-1 and CRC-32, and runs the caller's work on the bytes. A
// large file's two digests and the caller's work follow the read on threads
// of their own, the digests a piece behind it; a small file's work runs once
// it is in. False, with result.error set, when the file cannot be read.
bool read_and_digest(const std::string& path, u64 cap, const AssetSpec& spec, AssetResult& result) {
    constexpr size_t kSideBySide = size_t{1} << 20;
    constexpr u64 kDone = u64{1} << 63;  // in `progress`: the read has ended
    std::atomic<u64> progress{0};        // bytes read so far, kDone once it has ended
    std::string sha1_hex;
    u32 crc = gba::kCrc32Start;
    // Each follower takes what the read has reported until the read ends.
    const auto follow = [&progress](auto take) {
        u64 seen = 0;
        for (;;) {
            const u64 now = progress.load(std::memory_order_acquire);
            if ((now & ~kDone) != seen || (now & kDone) != 0) {
                seen = now & ~kDone;
                take(seen, (now & kDone) != 0);
                if ((now & kDone) != 0) return;
            }
            progress.wait(now, std::memory_order_acquire);
        }
    };
    // The caller's work waits for the bytes it asks for; a read that ends
    // short of them has failed.
    const gba::ImageArrival arrival = [&progress](u64 bytes) {
        for (;;) {
            const u64 now = progress.load(std::memory_order_acquire);
            if ((now & ~kDone) >= bytes) return true;
            if ((now & kDone) != 0) return false;
            progress.wait(now, std::memory_order_acquire);
        }
    };
    // The CRC-32 is taken beside the read only when it is checked; a
    // mismatch message works it out afterwards.
    const bool crc_wanted = spec.expected_crc32 != 0;
    std::thread sha1_thread, crc_thread, work_thread;
    const platform::FileBytes* bytes = nullptr;
    const auto sha1_follower = [&] {
        gba::Sha1Stream stream;
        u64 hashed = 0;
        follow([&](u64 read, bool done) {
            const u64 whole = (read - hashed) / 64;
            stream.add_blocks(bytes->data() + hashed, whole);
            hashed += whole * 64;
            if (done) sha1_hex = stream.finish(bytes->data() + hashed, read - hashed).hex();
        });
    };
    const auto crc_follower = [&] {
        u64 summed = 0;
        follow([&](u64 read, bool) {
            crc = gba::crc32_add(crc, bytes->data() + summed, read - summed);
            summed = read;
        });
    };
    const auto work_follower = [&] { spec.beside_read(*bytes, arrival); };
    bool followed = false;
    const auto join = [&] {
        for (std::thread* thread : {&sha1_thread, &crc_thread, &work_thread}) {
            if (thread->joinable()) thread->join();
        }
    };
    std::string read_error;
    read_file(path, &result.bytes, &read_error, cap, [&](const platform::FileBytes& data, u64 read, bool done) {
        if (read == 0 && !done && data.size() >= kSideBySide) {
            bytes = &data;
            followed = start_thread(sha1_thread, sha1_follower) &&
                       (!crc_wanted || start_thread(crc_thread, crc_follower)) &&
                       (!spec.beside_read || start_thread(work_thread, work_follower));
            if (!followed) {
                progress.store(kDone, std::memory_order_release);
                progress.notify_all();
                join();
            }
            return;
        }
        if (!followed) return;
        progress.store(read | (done ? kDone : 0), std::memory_order_release);
        progress.notify_all();
        // A read that failed takes its bytes away: the followers end first.
        if (done && read != data.size()) join();
    });
    if (!read_error.empty() || result.bytes.empty()) {
        join();
        result.bytes.clear();
        result.error = read_error.empty() ? "read failed: " + path : read_error;
        return false;
    }
    if (spec.expected_size != 0 && result.bytes.size() != spec.expected_size) {
        join();
        result.error = name_of(spec) + " size mismatch: got " + std::to_string(result.bytes.size()) +
                       " bytes, expected " + std::to_string(spec.expected_size) + " bytes.";
        return false;
    }
    if (spec.beside_read && !followed) spec.beside_read(result.bytes, {});
    join();
    result.sha1 = followed ? std::move(sha1_hex) : gba::sha1(result.bytes.data(), result.bytes.size()).hex();
    if (crc_wanted) {
        result.crc32 = followed ? gba::crc32_end(crc) : gba::crc32(result.bytes.data(), result.bytes.size());
        result.crc32_known = true;
    }
    return true;
}

AssetResult load_and_validate(const std::string& path, const AssetSpec& spec) {
    AssetResult result;
    result.path = path;
    const std::string name = name_of(spec);

    // What a person picked by mistake is named as such.
    if (type_of(path) == fs::file_type::directory) {
        result.error = "is a folder: " + path;
        return result;
    }
    {
        std::error_code ec;
        if (type_of(path) == fs::file_type::regular && fs::file_size(fs::path(path), ec) == 0 && !ec) {
            result.error = "is empty: " + path;
            return result;
        }
    }

    if (spec.expected_size != 0 || spec.max_size != 0) {
        std::error_code ec;
        const u64 size = fs::file_size(fs::path(path), ec);
        if (ec || (spec.expected_size != 0 && size != spec.expected_size)) {
            result.error = name + " size mismatch or unavailable file: " + path;
            return result;
        }
        if (spec.max_size != 0 && size > spec.max_size) {
            result.too_large = true;
            result.file_size = size;
            result.error = name + " too large: " + std::to_string(size) + " bytes, at most " +
                           std::to_string(spec.max_size) + " bytes.";
            return result;
        }
    }
    // Only regular files are read: a folder or a device has no size to trust.
    const fs::file_type type = type_of(path);
    if (type != fs::file_type::regular && type != fs::file_type::not_found && type != fs::file_type::none) {
        result.error = name + ": file is missing or is not a regular file.";
        return result;
    }

    u64 cap = std::numeric_limits<u64>::max();
    if (spec.max_size != 0) cap = spec.max_size;
    if (spec.expected_size != 0) cap = spec.expected_size;
    if (!read_and_digest(path, cap, spec, result)) return result;

    const bool sha1_given = spec.expected_sha1 != nullptr && spec.expected_sha1[0] != '\0';
    const bool crc_matches = spec.expected_crc32 == 0 || spec.expected_crc32 == result.crc32;
    const bool matches = crc_matches && (!sha1_given || same_digest(spec.expected_sha1, result.sha1));
    if (matches) {
        result.ok = true;
        return result;
    }

    if (!result.crc32_known) {
        result.crc32 = gba::crc32(result.bytes.data(), result.bytes.size());
        result.crc32_known = true;
    }
    std::string mismatch = name + " hash mismatch:\n  SHA-1 got " + result.sha1;
    if (sha1_given) mismatch += "\n        expected " + std::string(spec.expected_sha1);
    mismatch += "\n  CRC32 got " + hex32(result.crc32);
    if (spec.expected_crc32 != 0) mismatch += "\n        expected " + hex32(spec.expected_crc32);
    if (spec.strict) {
        result.error = mismatch;
    } else {
        result.warning =
            mismatch + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
        result.ok = true;
    }
    return result;
}

// The base folder of `anchor_path` (the program's path), absolute when
// possible.
fs::path anchor_folder(const std::string& anchor_path) {
    const fs::path folder(korvane_seam::base_folder(anchor_path));
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    return ec ? folder : absolute;
}

std::string cache_path_of(const AssetSpec& spec, const std::string& anchor_path) {
    return (anchor_folder(anchor_path) / fs::path(spec.cache_file != nullptr ? spec.cache_file : "")).string();
}

void write_cache(const std::string& cache_path, const std::string& chosen_path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(chosen_path), ec);
    korvane_seam::write_single_line(cache_path, ec ? chosen_path : absolute.string());
}

std::vector<platform::FileFilter> picker_filters(const char* filter) {
    if (filter == nullptr) return {{"All Files", "*.*"}};
    std::vector<platform::FileFilter> filters;
    for (const char* text = filter; *text != '\0';) {
        platform::FileFilter entry;
        entry.description = text;
        text += entry.description.size() + 1;
        if (*text != '\0') {
            entry.patterns = text;
            text += entry.patterns.size() + 1;
        }
        filters.push_back(std::move(entry));
    }
    return filters;
}

// A message on one line: every line break and the indentation after it
// become one space.
std::string one_line(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            line += text[i];
            continue;
        }
        while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n')) ++i;
        line += ' ';
    }
    return line;
}

}  // namespace

AssetResult validate_asset_path(const std::string& path, const AssetSpec& spec) {
    if (path.empty()) {
        AssetResult result;
        result.error = name_of(spec) + ": no file selected.";
        return result;
    }
    if (type_of(path) == fs::file_type::regular) return load_and_validate(path, spec);
    AssetResult result;
    result.path = path;
    result.error = name_of(spec) + ": file is missing or is not a regular file.";
    return result;
}

void remember_asset_path(const AssetSpec& spec, const std::string& anchor_path, const std::string& path) {
    write_cache(cache_path_of(spec, anchor_path), path);
}

AssetResult resolve_asset(const std::string& path, const AssetSpec& spec, const std::string& anchor_path) {
    const std::string name = name_of(spec);
    const fs::path base = anchor_folder(anchor_path);
    const std::string cache_path = cache_path_of(spec, anchor_path);
    const auto accepted = [&](AssetResult result) {
        // A digest that does not match only warns: the warning is printed
        // too, so a run without a window says it as well.
        if (spec.print_warning && !result.warning.empty()) {
            korvane::platform::log_line(korvane::platform::LogCategory::kLauncher,
                                        korvane::platform::LogLevel::kWarning, "%s\n",
                                        one_line(result.warning).c_str());
        }
        result.remember = spec.use_cache;
        if (spec.use_cache && !spec.caller_remembers) write_cache(cache_path, result.path);
        return result;
    };

    if (!path.empty()) {
        AssetResult given;
        given.path = path;
        if (exists_as_anything(path)) {
            given = load_and_validate(path, spec);
            if (given.ok) return accepted(std::move(given));
            // A file picked by mistake that is far too large is reported as
            // such, not silently replaced by another one.
            if (given.too_large) return given;
        } else {
            given.error = "file not found: " + path;
        }
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncher, korvane::platform::LogLevel::kError,
                                    "ignoring given %s path: %s\n", name.c_str(), one_line(given.error).c_str());
        if (spec.given_path_final) {
            given.bytes.clear();
            given.error = one_line(given.error);
            given.reported = true;
            return given;
        }
    }

    if (spec.use_cache) {
        const std::string remembered = korvane_seam::read_single_line(cache_path);
        if (!remembered.empty()) {
            const std::string candidate = (base / fs::path(remembered)).string();
            if (exists_as_anything(candidate)) {
                AssetResult result = load_and_validate(candidate, spec);
                if (result.ok) return result;
            }
        }
    }

    if (!platform::dialogs_available()) {
        // Nothing can be asked: no dialog opened, so none was cancelled.
        AssetResult none;
        none.error = name + ": no file given.";
        return none;
    }
    platform::OpenFileRequest request;
    request.title = spec.title != nullptr ? spec.title : "";
    request.filters = picker_filters(spec.filter);
    for (;;) {
        const std::string chosen = platform::open_file_dialog(request);
        if (chosen.empty()) break;
        AssetResult result = load_and_validate(chosen, spec);
        if (result.ok) {
            if (!result.warning.empty()) platform::message_box(name, result.warning, platform::MessageIcon::kWarning);
            return accepted(std::move(result));
        }
        platform::message_box(name, result.error + "\n\nPlease pick a different file.", platform::MessageIcon::kError);
    }

    AssetResult cancelled;
    cancelled.error = name + ": no file selected (dialog cancelled).";
    return cancelled;
}

}  // namespace korvane
