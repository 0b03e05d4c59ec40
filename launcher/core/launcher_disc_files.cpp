#include "launcher/core/launcher_disc_files.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "src/runtime/mods/text_cells.h"
#include "src/platform/files.h"

namespace fs = std::filesystem;

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_upper(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upper(text[i]) != word[i]) return false;
    }
    return true;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_cue_sheet(const char* path) {
    const std::size_t n = std::strlen(path);
    return n >= 4 && equal_upper(std::string_view(path + n - 4, 4), ".CUE");
}

// The sheet's bytes, at most kCueSheetMaxBytes; false when it cannot be read
// (a folder, a pipe or a device among them: never opened for reading) or is
// larger.
bool read_sheet(const char* path, std::string* text, bool* too_large) {
    using korvane::platform::ReadResult;
    const ReadResult result = korvane::platform::read_regular_file(path, text, nullptr, kCueSheetMaxBytes);
    *too_large = result == ReadResult::kTooLarge;
    return result == ReadResult::kRead;
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The file name of a FILE line's rest: quoted (up to the closing quote, or
// the line's end without one) or up to the next blank.
std::string_view file_name_of(std::string_view rest) {
    rest = skip_blanks(rest);
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    return rest.substr(0, rest.find_first_of(" \t"));
}

}  // namespace

int launcher_disc_sbi_state(const char* image_path, bool needed) {
    if (is_set(image_path)) {
        const fs::path image(image_path);
        for (const char* extension : {".sbi", ".SBI"}) {
            fs::path sbi = image;
            sbi.replace_extension(extension);
            if (is_regular(sbi)) return LAUNCHER_SBI_FOUND;
        }
    }
    return needed ? LAUNCHER_SBI_MISSING : LAUNCHER_SBI_NOT_NEEDED;
}

void launcher_disc_read_tracks(const char* image_path, LauncherDiscInfo* info) {
    info->tracks_known = 0;
    info->track_count = 0;
    info->tracks_ok = 0;
    info->track_note[0] = '\0';
    if (!is_set(image_path) || !is_cue_sheet(image_path)) return;
    info->tracks_known = 1;

    std::string text;
    bool too_large = false;
    if (!read_sheet(image_path, &text, &too_large)) {
        safe_copy(info->track_note, sizeof info->track_note,
                  too_large ? "This file is too large to be a cue sheet." : "This cue sheet could not be read.");
        return;
    }
    const fs::path folder = fs::path(image_path).parent_path();
    std::string missing;
    std::string_view rest(text);
    if (rest.size() >= 3 && rest.compare(0, 3, "\xEF\xBB\xBF") == 0) rest.remove_prefix(3);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = skip_blanks(line);
        const std::size_t word_end = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, word_end);
        const std::string_view after = word_end == std::string_view::npos ? std::string_view() : line.substr(word_end);
        if (equal_upper(word, "TRACK")) {
            ++info->track_count;
        } else if (equal_upper(word, "FILE") && missing.empty()) {
            const std::string name(file_name_of(after));
            const fs::path named(name);
            if (name.empty() || !is_regular(named.is_absolute() ? named : folder / named)) {
                missing = name.empty() ? "(unnamed)" : name;
            }
        }
    }
    if (info->track_count == 0) {
        safe_copy(info->track_note, sizeof info->track_note, "This cue sheet lists no tracks.");
    } else if (!missing.empty()) {
        std::snprintf(info->track_note, sizeof info->track_note, "A track file of this cue sheet is missing: %s",
                      missing.c_str());
    } else {
        info->tracks_ok = 1;
    }
}
