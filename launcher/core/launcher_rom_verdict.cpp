#include "launcher/core/launcher_rom_verdict.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_digests.h"
#include "launcher/core/launcher_disc_files.h"
#include "launcher/core/launcher_files.h"
#include "src/runtime/mods/text_cells.h"
#include "src/runtime/session/run_game.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kSbiNeedsDisc[] = "Select a supported disc first, then select its matching SBI file.";

// The disc a disc profile assumes when nothing identifies the chosen image.
constexpr const char kDefaultDiscSerial[] = "SCUS-94900";

char verdict_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_regular_file(const char* path) {
    std::error_code ec;
    return is_set(path) && fs::is_regular_file(path, ec);
}

const char* noun(const LauncherModel* m) { return is_set(m->media_noun) ? m->media_noun : "ROM"; }
const char* game_title(const LauncherModel* m) { return is_set(m->title) ? m->title : "This game"; }

bool is_sbi_path(const char* path) {
    if (path == nullptr) return false;
    const std::size_t n = std::strlen(path);
    return n >= 4 && path[n - 4] == '.' && verdict_lower(path[n - 3]) == 's' && verdict_lower(path[n - 2]) == 'b' &&
           verdict_lower(path[n - 1]) == 'i';
}

const char* verdict_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

bool verdict_disc_profile(const LauncherModel* m) { return m->profile != nullptr && m->profile->uses_discs == 1; }

int verdict_disc_set_size(const LauncherModel* m) {
    if (m->discs == nullptr) return 0;
    return m->disc_count < 0 ? 0 : (m->disc_count > 8 ? 8 : m->disc_count);
}

bool disc_in_range(const LauncherModel* m, int i) { return i >= 0 && i < verdict_disc_set_size(m); }

// The chosen path of disc `i`, else its default, else "".
const char* disc_path_of(const LauncherModel* m, int i) {
    if (m->disc_paths[i][0] != '\0') return m->disc_paths[i];
    return is_set(m->discs[i].default_path) ? m->discs[i].default_path : "";
}

int disc_number_of(const LauncherModel* m, int i) {
    return m->discs[i].number > 0 ? m->discs[i].number : i + 1;
}

// Equal ignoring ASCII case; null never equals anything.
bool equal_ci(const char* a, const char* b) { return lps_streq_ci(a, b); }

bool any_variant_accepted(const LauncherModel* m) {
    if (m->rom_variants == nullptr) return false;
    for (int i = 0; i < m->rom_variant_count; ++i) {
        if (m->rom_variants[i].accepted != 0) return true;
    }
    return false;
}

bool sha256_given(const LauncherModel* m) { return m->rom_sha256 != nullptr && m->rom_sha256_count != 0; }
bool sha1_given(const LauncherModel* m) { return m->rom_sha1_list != nullptr && m->rom_sha1_count != 0; }

// A variant matches on the digests it names; one naming none never matches.
bool variant_matches(const LauncherModel* m, const RecompLauncherCRomVariant& v) {
    const bool has_sha256 = is_set(v.sha256_hex);
    const bool has_sha1 = is_set(v.sha1_hex);
    const bool has_crc = is_set(v.crc32_hex);
    if (!has_sha256 && !has_sha1 && !has_crc) return false;
    if (has_sha256 && !equal_ci(v.sha256_hex, m->rom_sha256_hex)) return false;
    if (has_sha1 && !equal_ci(v.sha1_hex, m->rom_sha1_hex)) return false;
    if (has_crc && !equal_ci(v.crc32_hex, m->rom_crc32_hex)) return false;
    return true;
}

// The first matching variant, replaced by a later one only when that is
// accepted and the earlier one is not.
const RecompLauncherCRomVariant* winning_variant(const LauncherModel* m) {
    if (m->rom_variants == nullptr) return nullptr;
    const RecompLauncherCRomVariant* winner = nullptr;
    for (int i = 0; i < m->rom_variant_count; ++i) {
        const RecompLauncherCRomVariant& v = m->rom_variants[i];
        if (!variant_matches(m, v)) continue;
        if (winner == nullptr || (winner->accepted == 0 && v.accepted != 0)) winner = &v;
    }
    return winner;
}

// The archive kind whose signature starts the whole file, or null.
const char* archive_kind(const std::uint8_t* b, std::uint64_t n) {
    const bool gzip = n >= 2 && b[0] == 0x1F && b[1] == 0x8B;
    if (n < 2) return nullptr;
    if (n < 4) return gzip ? "gzip" : nullptr;
    if (b[0] == 'P' && b[1] == 'K' &&
        ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8))) {
        return "ZIP";
    }
    if (n >= 6) {
        static constexpr std::uint8_t kSevenZip[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
        static constexpr std::uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
        if (std::memcmp(b, kSevenZip, 6) == 0) return "7-Zip";
        if (std::memcmp(b, kRar, 6) == 0) return "RAR";
    }
    return gzip ? "gzip" : nullptr;
}

void set_message(LauncherModel* m, const char* text) { safe_copy(m->rom_message, sizeof m->rom_message, text); }

void fail_unreadable(LauncherModel* m, const char* text) {
    if (m->rom_verdict != LAUNCHER_ROM_NOT_JUDGED) return;
    m->rom_verdict = LAUNCHER_ROM_UNREADABLE;
    set_message(m, text);
}

void judge_wrong(LauncherModel* m, const RecompLauncherCRomVariant* v) {
    char requirement[LM_ROM_REQUIREMENT_MAX];
    lm_rom_requirement(m, requirement, sizeof requirement);
    m->rom_verdict = LAUNCHER_ROM_WRONG;
    m->rom_message[0] = '\0';
    const char* label = v != nullptr && is_set(v->label) ? v->label : "a different ROM";
    lm_appendf(m->rom_message, sizeof m->rom_message, "This is %s. %s needs %s.", label, game_title(m),
               requirement);
    if (v != nullptr && is_set(v->note)) lm_appendf(m->rom_message, sizeof m->rom_message, " %s", v->note);
    if (is_set(m->rom_requirement_note)) {
        lm_appendf(m->rom_message, sizeof m->rom_message, " %s", m->rom_requirement_note);
    }
}

void judge_not_recognized(LauncherModel* m, const std::uint8_t* data, std::uint64_t size) {
    char requirement[LM_ROM_REQUIREMENT_MAX];
    lm_rom_requirement(m, requirement, sizeof requirement);
    m->rom_verdict = LAUNCHER_ROM_NOT_RECOGNIZED;
    m->rom_message[0] = '\0';
    char name[256] = {};
    bool named = false;
    if (m->rom_identify_fn != nullptr) {
        named = m->rom_identify_fn(m->rom_identify_user, data, size, name, sizeof name) != 0;
        name[sizeof name - 1] = '\0';
        named = named && name[0] != '\0';
    }
    if (named) {
        lm_appendf(m->rom_message, sizeof m->rom_message, "This file matches no known dump. %s %s needs %s.", name,
                   game_title(m), requirement);
    } else {
        lm_appendf(m->rom_message, sizeof m->rom_message,
                   "This file matches no known dump: it may be another revision or region, a hack, a translation "
                   "or a bad dump. %s needs %s.",
                   game_title(m), requirement);
    }
    if (is_set(m->rom_requirement_note)) {
        lm_appendf(m->rom_message, sizeof m->rom_message, " %s", m->rom_requirement_note);
    }
}

// An image that matched nothing expected: an archive, or not recognised.
void judge_unmatched(LauncherModel* m, const std::uint8_t* file, std::uint64_t file_size, const std::uint8_t* data,
                     std::uint64_t size, bool mismatch) {
    if (const char* kind = archive_kind(file, file_size)) {
        m->rom_verdict = LAUNCHER_ROM_ARCHIVE;
        m->rom_message[0] = '\0';
        lm_appendf(m->rom_message, sizeof m->rom_message,
                   "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                   noun(m), noun(m));
        return;
    }
    if (mismatch || any_variant_accepted(m)) {
        judge_not_recognized(m, data, size);
    } else {
        m->rom_verdict = LAUNCHER_ROM_NOT_VERIFIED;
        if (!launcher_model_rom_has_fingerprint(m) && is_set(m->rom_unverifiable_note)) {
            set_message(m, m->rom_unverifiable_note);
        }
    }
}

// Fingerprints `data` (the image after any header) and gives the verdict.
void judge_image(LauncherModel* m, const std::uint8_t* file, std::uint64_t file_size, const std::uint8_t* data,
                 std::uint64_t size) {
    const std::uint32_t crc = latticeui_crc32_compute(data, size);
    std::uint8_t sha256[32];
    latticeui_sha256_compute(data, size, sha256);
    std::uint8_t sha1[20];
    latticeui_sha1_compute(data, size, sha1);
    for (int i = 0; i < 32; ++i) std::snprintf(m->rom_sha256_hex + 2 * i, 3, "%02x", sha256[i]);
    std::snprintf(m->rom_crc32_hex, sizeof m->rom_crc32_hex, "%08X", crc);
    latticeui_sha1_hex(sha1, m->rom_sha1_hex);

    m->rom_crc32_match = m->rom_crc32_set != 0 && crc == m->rom_crc32;
    if (sha256_given(m)) {
        for (std::uint64_t i = 0; i < m->rom_sha256_count && m->rom_sha256_match == 0; ++i) {
            m->rom_sha256_match = std::memcmp(m->rom_sha256 + 32 * i, sha256, 32) == 0;
        }
    }
    if (sha1_given(m)) {
        for (std::uint64_t i = 0; i < m->rom_sha1_count && m->rom_sha1_match == 0; ++i) {
            const char* expected = m->rom_sha1_list[i];
            m->rom_sha1_match = is_set(expected) && equal_ci(expected, m->rom_sha1_hex);
        }
    }
    const RecompLauncherCRomVariant* v = winning_variant(m);
    if (v != nullptr && is_set(v->label)) safe_copy(m->rom_identified_as, sizeof m->rom_identified_as, v->label);

    const bool crc_given = m->rom_crc32_set != 0;
    const bool digest_failed = (sha256_given(m) && m->rom_sha256_match == 0) || (sha1_given(m) && m->rom_sha1_match == 0);
    const bool any_given = crc_given || sha256_given(m) || sha1_given(m);
    // A given fingerprint failed: an accepted variant still plays, any other
    // is the wrong image, and no variant at all is a mismatch.
    if ((crc_given && m->rom_crc32_match == 0) || (any_given && digest_failed)) {
        if (v == nullptr) {
            judge_unmatched(m, file, file_size, data, size, true);
        } else if (v->accepted != 0) {
            m->rom_verdict = LAUNCHER_ROM_VERIFIED;
        } else {
            judge_wrong(m, v);
        }
    } else if (any_given) {
        m->rom_verdict = LAUNCHER_ROM_VERIFIED;
    } else if (v != nullptr && v->accepted != 0) {
        m->rom_verdict = LAUNCHER_ROM_VERIFIED;
    } else if (v != nullptr) {
        if (any_variant_accepted(m)) {
            judge_wrong(m, v);
        } else {
            m->rom_verdict = LAUNCHER_ROM_NOT_VERIFIED;
        }
    } else {
        judge_unmatched(m, file, file_size, data, size, false);
    }
}

// Opens, measures, reads and judges the chosen image.
void read_and_judge(LauncherModel* m) {
    const char* path = m->rom_path;
    std::FILE* file = is_regular_file(path) ? std::fopen(path, "rb") : nullptr;
    const bool disc = verdict_disc_profile(m);
    if (file == nullptr) {
        if (!disc) fail_unreadable(m, "This file could not be opened. It may have been moved or deleted.");
        return;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec || size == 0) {
        if (!disc) fail_unreadable(m, "This file is empty.");
        return;
    }
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%" PRIu64 " Mbit)",
                  static_cast<double>(size) / 1048576.0, size >> 17);
    // A disc image is large and only measured; a cartridge image larger than
    // the session takes is never read.
    if (disc) return;
    if (size > korvane::kRomMaxSize) {
        fail_unreadable(m, "This file could not be read.");
        return;
    }
    const std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (bytes == nullptr || std::fread(bytes.get(), 1, size, file) != size) {
        fail_unreadable(m, "This file could not be read.");
        return;
    }
    // An iNES header is never part of the image. A copier header (512 bytes
    // above a multiple of 1024) is skipped except for the GBA, whose images
    // the session hashes whole: trimmed and patched GBA images have such
    // sizes too.
    std::uint64_t skip = 0;
    if (size > 16 && std::memcmp(bytes.get(), "NES\x1A", 4) == 0) {
        skip = 16;
    } else if (size % 1024 == 512 && m->profile != &kSystemProfileGba) {
        skip = 512;
    }
    judge_image(m, bytes.get(), size, bytes.get() + skip, size - skip);
    if (m->rom_verdict == LAUNCHER_ROM_NOT_JUDGED) fail_unreadable(m, "This file is empty.");
}

// Makes the disc holding the chosen image current, or files the image under
// the current disc.
void place_in_disc_set(LauncherModel* m) {
    const int discs = verdict_disc_set_size(m);
    if (discs < 1) {
        m->disc_index = -1;
        m->settings.disc_number = 0;
        return;
    }
    if (m->disc_index < 0 || m->disc_index >= discs) m->disc_index = 0;
    if (m->rom_selected != 0) {
        char stem[128];
        lm_path_stem(m->rom_path, stem);
        int found = -1;
        for (int i = 0; i < discs && found < 0; ++i) {
            const char* path = disc_path_of(m, i);
            char disc_stem[128];
            lm_path_stem(path, disc_stem);
            if ((path[0] != '\0' && std::strcmp(path, m->rom_path) == 0) ||
                (disc_stem[0] != '\0' && std::strcmp(disc_stem, stem) == 0)) {
                found = i;
            }
        }
        if (found >= 0) {
            m->disc_index = found;
        } else {
            safe_copy(m->disc_paths[m->disc_index], sizeof m->disc_paths[m->disc_index], m->rom_path);
        }
    }
    m->settings.disc_number = disc_number_of(m, m->disc_index);
}

void identify_disc_record(LauncherModel* m) {
    std::memset(&m->disc_info, 0, sizeof m->disc_info);
    m->disc_info_kind = 0;
    if (m->rom_selected != 0 && m->disc_inspect_fn != nullptr) {
        RecompLauncherCDiscInfo info{};
        if (m->disc_inspect_fn(m->rom_path, &info) != 0) {
            LauncherDiscInfo& d = m->disc_info;
            info.serial[sizeof info.serial - 1] = '\0';
            info.region[sizeof info.region - 1] = '\0';
            info.disc_hash[sizeof info.disc_hash - 1] = '\0';
            info.message[sizeof info.message - 1] = '\0';
            safe_copy(d.serial, sizeof d.serial, info.serial);
            safe_copy(d.region, sizeof d.region, info.region);
            d.identified = info.identified != 0;
            d.status = info.status;
            d.reserved = info.reserved;
            d.netplay_ok = info.netplay_ok;
            safe_copy(d.disc_hash, sizeof d.disc_hash, info.disc_hash);
            safe_copy(d.message, sizeof d.message, info.message);
            m->disc_info_kind = info.kind;
            if (info.close_request != 0) {
                m->no_commit = 1;
                m->action = LAUNCHER_ACTION_CLOSE;
            }
            return;
        }
    }
    if (m->profile->identify_disc != nullptr && m->profile->identify_disc(m, &m->disc_info)) return;
    if (m->rom_selected != 0) {
        safe_copy(m->disc_info.serial, sizeof m->disc_info.serial, kDefaultDiscSerial);
        safe_copy(m->disc_info.region, sizeof m->disc_info.region, is_set(m->subtitle) ? m->subtitle : "NTSC-U");
        m->disc_info.identified = 1;
        m->disc_info.status = 1;
    } else {
        std::memset(&m->disc_info, 0, sizeof m->disc_info);
    }
}

// The disc's identity, then what lies beside the chosen image: its SBI file
// (needed when the host takes one) and the tracks of a cue sheet.
void identify_disc(LauncherModel* m) {
    identify_disc_record(m);
    if (m->rom_selected == 0) return;
    m->disc_info.sbi_state = launcher_disc_sbi_state(m->rom_path, m->sbi_fn != nullptr);
    launcher_disc_read_tracks(m->rom_path, &m->disc_info);
}

// Replaces every `word` + `separator` + `from` (the word in any case, not
// followed by another digit) with the same word, separator and `to`.
bool replace_disc_number(const std::string& path, const char* word, const char* separator, const std::string& from,
                         const std::string& to, std::string* out) {
    const std::size_t word_length = std::strlen(word);
    const std::string tail = std::string(separator) + from;
    out->clear();
    bool replaced = false;
    std::size_t i = 0;
    while (i < path.size()) {
        bool hit = i + word_length + tail.size() <= path.size();
        for (std::size_t k = 0; hit && k < word_length; ++k) hit = verdict_lower(path[i + k]) == word[k];
        hit = hit && path.compare(i + word_length, tail.size(), tail) == 0;
        const std::size_t end = i + word_length + tail.size();
        hit = hit && (end == path.size() || path[end] < '0' || path[end] > '9');
        if (hit) {
            out->append(path, i, word_length);
            out->append(separator);
            out->append(to);
            i = end;
            replaced = true;
        } else {
            out->push_back(path[i++]);
        }
    }
    return replaced;
}

}  // namespace

extern "C" size_t lm_rom_requirement(const LauncherModel* m, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (m == nullptr) return 0;
    if (any_variant_accepted(m)) {
        bool first = true;
        for (int i = 0; i < m->rom_variant_count; ++i) {
            const RecompLauncherCRomVariant& v = m->rom_variants[i];
            if (v.accepted == 0) continue;
            lm_appendf(buf, size, "%s%s", first ? "" : " or ", is_set(v.label) ? v.label : "the supported ROM");
            if (is_set(v.sha256_hex)) {
                lm_appendf(buf, size, " (SHA-256 %s)", v.sha256_hex);
            } else if (is_set(v.sha1_hex)) {
                lm_appendf(buf, size, " (SHA-1 %s)", v.sha1_hex);
            } else if (is_set(v.crc32_hex)) {
                lm_appendf(buf, size, " (CRC32 %s)", v.crc32_hex);
            }
            first = false;
        }
    } else if (sha256_given(m)) {
        char hex[65];
        for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", m->rom_sha256[i]);
        lm_appendf(buf, size, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (sha1_given(m) && m->rom_sha1_list[0] != nullptr) {
        lm_appendf(buf, size, "the ROM it was built from (SHA-1 %s)", m->rom_sha1_list[0]);
    } else if (m->rom_crc32_set != 0) {
        lm_appendf(buf, size, "the ROM it was built from (CRC32 %08X)", m->rom_crc32);
    }
    return std::strlen(buf);
}

extern "C" void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    if (m->rom_preselected != 0 && (path == nullptr || std::strcmp(path, m->rom_path) != 0)) return;
    // The path may be one of the model's own cells, which are rewritten below.
    const std::string chosen = path != nullptr ? path : "";

    if (is_sbi_path(chosen.c_str())) {
        m->status_text[0] = '\0';
        if (m->rom_selected == 0 || m->sbi_fn == nullptr) {
            safe_copy(m->status_text, sizeof m->status_text, kSbiNeedsDisc);
            return;
        }
        char image[512] = {};
        if (m->sbi_fn(m->rom_path, chosen.c_str(), image, sizeof image, m->status_text, sizeof m->status_text) != 0) {
            image[sizeof image - 1] = '\0';
            m->status_text[sizeof m->status_text - 1] = '\0';
            // A host answering with another subchannel file is not asked again.
            if (!is_sbi_path(image)) launcher_model_set_rom(m, image);
        }
        return;
    }

    m->status_text[0] = '\0';
    m->rom_selected = !chosen.empty();
    safe_copy(m->rom_path, sizeof m->rom_path, chosen.c_str());

    m->rom_patch_image_path[0] = '\0';
    m->rom_patch_image_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
    m->rom_sha1_hex[0] = '\0';
    safe_copy(m->rom_file_name, sizeof m->rom_file_name, m->rom_selected != 0 ? verdict_file_name(m->rom_path) : "(none)");
    m->rom_size_text[0] = '\0';
    m->rom_crc32_match = 0;
    m->rom_sha256_match = 0;
    m->rom_sha1_match = 0;
    m->rom_verdict = LAUNCHER_ROM_NOT_JUDGED;
    m->rom_sha256_hex[0] = '\0';
    m->rom_crc32_hex[0] = '\0';
    m->rom_identified_as[0] = '\0';
    m->rom_message[0] = '\0';

    if (m->rom_selected != 0) read_and_judge(m);
    if (m->rom_size_text[0] == '\0') safe_copy(m->rom_size_text, sizeof m->rom_size_text, "--");

    place_in_disc_set(m);
    if (verdict_disc_profile(m)) identify_disc(m);

    m->msu1_offer_visible = m->msu1_offered != 0 && is_set(m->msu1_patch_path) && m->rom_selected != 0 &&
                            m->rom_crc32_match != 0 && m->msu1_applied == 0;

    // Only a host whose BIOS check takes the game image needs it again.
    if (launcher_model_bios_applies(m) && m->bios_verify_ex_fn != nullptr) launcher_model_refresh_bios_status(m);
}

extern "C" int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size) {
    if (m == nullptr) return 0;
    const char* format = nullptr;
    switch (m->rom_verdict) {
        case LAUNCHER_ROM_VERIFIED: format = "%s verified"; break;
        case LAUNCHER_ROM_NOT_VERIFIED: format = "%s not verified"; break;
        case LAUNCHER_ROM_WRONG: format = "Wrong %s"; break;
        case LAUNCHER_ROM_NOT_RECOGNIZED: format = "%s not recognized"; break;
        case LAUNCHER_ROM_ARCHIVE: format = "Archive, not a %s"; break;
        case LAUNCHER_ROM_UNREADABLE: format = "%s unreadable"; break;
        default: format = m->rom_selected != 0 ? "%s not recognized" : "No %s loaded"; break;
    }
    char scratch[1];
    if (buf == nullptr || size == 0) return std::snprintf(scratch, 0, format, noun(m));
    return std::snprintf(buf, size, format, noun(m));
}

extern "C" size_t launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size) {
    if (m == nullptr || buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    char headline[128];
    launcher_model_rom_headline(m, headline, sizeof headline);
    lm_appendf(buf, size, "%s: %.63s\n", m->title != nullptr ? m->title : "", headline);
    lm_appendf(buf, size, "File: %s\n", m->rom_selected != 0 ? m->rom_path : "(none)");
    if (m->rom_sha256_hex[0] != '\0') {
        lm_appendf(buf, size, "SHA-256: %s\n", m->rom_sha256_hex);
        lm_appendf(buf, size, "SHA-1: %s\n", m->rom_sha1_hex);
        lm_appendf(buf, size, "CRC32: %s\n", m->rom_crc32_hex);
    }
    if (m->rom_identified_as[0] != '\0') lm_appendf(buf, size, "Identified as: %s\n", m->rom_identified_as);
    char requirement[LM_ROM_REQUIREMENT_MAX];
    if (lm_rom_requirement(m, requirement, sizeof requirement) != 0) {
        lm_appendf(buf, size, "Required: %s\n", requirement);
    }
    if (m->rom_message[0] != '\0') lm_appendf(buf, size, "%s\n", m->rom_message);
    return std::strlen(buf);
}

extern "C" const char* launcher_model_rom_path(const LauncherModel* m) { return m != nullptr ? m->rom_path : ""; }

extern "C" const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (m == nullptr) return "";
    return m->rom_patch_image_path[0] != '\0' ? m->rom_patch_image_path : m->rom_path;
}

extern "C" bool launcher_model_rom_verified(const LauncherModel* m) {
    return m != nullptr && m->rom_selected != 0 && m->rom_verdict == LAUNCHER_ROM_VERIFIED;
}

extern "C" bool launcher_model_rom_has_fingerprint(const LauncherModel* m) {
    if (m == nullptr) return false;
    return m->rom_crc32_set != 0 || sha256_given(m) || sha1_given(m) || any_variant_accepted(m);
}

extern "C" int launcher_model_disc_count(const LauncherModel* m) { return m != nullptr ? m->disc_count : 0; }

extern "C" int launcher_model_disc_selected(const LauncherModel* m) {
    if (m == nullptr) return -1;
    const int discs = verdict_disc_set_size(m);
    if (discs < 1) return -1;
    return m->disc_index < 0 ? 0 : (m->disc_index >= discs ? discs - 1 : m->disc_index);
}

extern "C" int launcher_model_disc_number(const LauncherModel* m, int i) {
    return m != nullptr && disc_in_range(m, i) ? disc_number_of(m, i) : 0;
}

extern "C" const char* launcher_model_disc_label(LauncherModel* m, int i) {
    if (m == nullptr || !disc_in_range(m, i)) return "";
    if (is_set(m->discs[i].label)) return m->discs[i].label;
    std::snprintf(m->disc_label_buf[i], sizeof m->disc_label_buf[i], "Disc %d", disc_number_of(m, i));
    return m->disc_label_buf[i];
}

extern "C" const char* launcher_model_disc_path(const LauncherModel* m, int i) {
    return m != nullptr && disc_in_range(m, i) ? disc_path_of(m, i) : "";
}

extern "C" const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
    if (m == nullptr || !disc_in_range(m, i) || !is_set(m->discs[i].default_path)) return "";
    return verdict_file_name(m->discs[i].default_path);
}

extern "C" bool launcher_model_disc_ready(const LauncherModel* m, int i) {
    return m != nullptr && disc_in_range(m, i) && is_regular_file(disc_path_of(m, i));
}

extern "C" void launcher_model_select_disc(LauncherModel* m, int i) {
    if (m == nullptr || !disc_in_range(m, i) || i == m->disc_index) return;
    m->disc_index = i;
    launcher_model_set_rom(m, disc_path_of(m, i));
}

extern "C" void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
    if (m == nullptr || !disc_in_range(m, i)) return;
    std::string chosen = path != nullptr ? path : "";
    if (is_sbi_path(chosen.c_str())) {
        m->status_text[0] = '\0';
        const std::string disc = disc_path_of(m, i);
        if (disc.empty() || m->sbi_fn == nullptr) {
            safe_copy(m->status_text, sizeof m->status_text, kSbiNeedsDisc);
            return;
        }
        char image[512] = {};
        if (m->sbi_fn(disc.c_str(), chosen.c_str(), image, sizeof image, m->status_text, sizeof m->status_text) ==
            0) {
            return;
        }
        image[sizeof image - 1] = '\0';
        m->status_text[sizeof m->status_text - 1] = '\0';
        chosen = image;
    }
    safe_copy(m->disc_paths[i], sizeof m->disc_paths[i], chosen.c_str());
    if (i == m->disc_index) launcher_model_set_rom(m, disc_path_of(m, i));
}

extern "C" int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (m == nullptr) return 0;
    const int discs = verdict_disc_set_size(m);
    if (discs < 2) return 0;
    int ready = -1;
    for (int i = 0; i < discs && ready < 0; ++i) {
        if (launcher_model_disc_ready(m, i)) ready = i;
    }
    if (ready < 0) return 0;
    const std::string source = disc_path_of(m, ready);
    const std::string from = std::to_string(disc_number_of(m, ready));
    static constexpr const char* kWords[] = {"disc", "cd"};
    static constexpr const char* kSeparators[] = {" ", ""};
    int filled = 0;
    for (int i = 0; i < discs; ++i) {
        if (i == ready || launcher_model_disc_ready(m, i)) continue;
        const std::string to = std::to_string(disc_number_of(m, i));
        std::string candidate;
        bool found = false;
        for (const char* word : kWords) {
            for (const char* separator : kSeparators) {
                if (found) break;
                found = replace_disc_number(source, word, separator, from, to, &candidate) &&
                        candidate.size() <= 511 && is_regular_file(candidate.c_str());
            }
        }
        if (found) {
            launcher_model_set_disc_path(m, i, candidate.c_str());
            ++filled;
        }
    }
    return filled;
}
