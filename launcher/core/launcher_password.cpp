#include "launcher/core/launcher_password.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "src/platform/files.h"

namespace {

constexpr char kPasswordTag[8] = {'T', 'O', 'R', 'V', 'I', 'N', 'D', '\0'};
constexpr uint8_t kPasswordVersion = 1;
constexpr int kDefaultSaveSize = 2048;
// A save file larger than this is not a game's save: it is never read whole.
constexpr uint64_t kMaxPasswordFile = 64u << 20;

bool password_path_set(const char* path) { return path != nullptr && path[0] != '\0'; }

int32_t password_record_at(const LauncherModel* m) {
    return m->password_record_offset > 0 ? m->password_record_offset : 0;
}

bool password_file_exists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void password_reload_from_record(LauncherModel* m) {
    FILE* f = std::fopen(m->password_save_path, "rb");
    if (f == nullptr) return;
    uint8_t record[LAUNCHER_PASSWORD_RECORD_SIZE];
    const bool placed = std::fseek(f, password_record_at(m), SEEK_SET) == 0;
    const size_t got = placed ? std::fread(record, 1, sizeof record, f) : 0;
    std::fclose(f);
    if (got != sizeof record) return;
    if (std::memcmp(record, kPasswordTag, sizeof kPasswordTag) != 0 || record[8] != kPasswordVersion) return;
    const uint8_t* digits = record + 9;
    for (int i = 0; i < LAUNCHER_PASSWORD_DIGITS; ++i) {
        if (digits[i] < 1 || digits[i] > 8) return;
    }
    if (record[21] != launcher_password_check_byte(digits)) return;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", digits[0], digits[1],
                  digits[2], digits[3], digits[4], digits[5], digits[6], digits[7], digits[8], digits[9], digits[10],
                  digits[11]);
}

void password_reload_from_text(LauncherModel* m) {
    FILE* f = std::fopen(m->password_text_path, "rb");
    if (f == nullptr) return;
    size_t n = 0;
    for (int c; n + 1 < sizeof m->password_text && (c = std::fgetc(f)) != EOF;) {
        if (c == '\n' || c == '\0') break;
        m->password_text[n++] = static_cast<char>(c);
    }
    std::fclose(f);
    while (n > 0 && m->password_text[n - 1] == '\r') --n;
    m->password_text[n] = '\0';
}

bool password_commit_text(LauncherModel* m, const char* text) {
    std::string line = text != nullptr ? text : "";
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    line += '\n';
    return korvane::platform::write_file_atomic(m->password_text_path, line.data(), line.size(), nullptr);
}

bool password_commit_record(LauncherModel* m, const char* text) {
    uint8_t digits[LAUNCHER_PASSWORD_DIGITS];
    if (!launcher_password_parse(text, digits)) return false;

    std::vector<uint8_t> bytes;
    if (password_file_exists(m->password_save_path)) {
        // A save that exists but cannot be read whole is never replaced.
        uint8_t* data = nullptr;
        size_t size = 0;
        if (!lm_read_whole_file(m->password_save_path, &data, &size, kMaxPasswordFile)) return false;
        bytes.assign(data, data + size);
        std::free(data);
    }
    const size_t at = static_cast<size_t>(password_record_at(m));
    size_t target = m->password_save_size > 0 ? static_cast<size_t>(m->password_save_size) : kDefaultSaveSize;
    if (target < at + LAUNCHER_PASSWORD_RECORD_SIZE) target = at + LAUNCHER_PASSWORD_RECORD_SIZE;
    if (bytes.size() < target) bytes.resize(target, 0);

    uint8_t* record = bytes.data() + at;
    std::memcpy(record, kPasswordTag, sizeof kPasswordTag);
    record[8] = kPasswordVersion;
    std::memcpy(record + 9, digits, LAUNCHER_PASSWORD_DIGITS);
    record[21] = launcher_password_check_byte(digits);
    return korvane::platform::write_file_atomic(m->password_save_path, bytes.data(), bytes.size(), nullptr);
}

}  // namespace

extern "C" bool launcher_password_parse(const char* text, uint8_t digits[LAUNCHER_PASSWORD_DIGITS]) {
    if (text == nullptr) return false;
    int count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
        if (c < '1' || c > '8' || count == LAUNCHER_PASSWORD_DIGITS) return false;
        digits[count++] = static_cast<uint8_t>(c - '0');
    }
    return count == LAUNCHER_PASSWORD_DIGITS;
}

extern "C" uint8_t launcher_password_check_byte(const uint8_t digits[LAUNCHER_PASSWORD_DIGITS]) {
    uint32_t h = 0x9Au ^ digits[0];
    for (int i = 1; i < LAUNCHER_PASSWORD_DIGITS; ++i) h = (h * 33u) ^ digits[i];
    return static_cast<uint8_t>(h);
}

extern "C" void launcher_model_password_reload(LauncherModel* m) {
    if (m == nullptr) return;
    m->password_text[0] = '\0';
    if (password_path_set(m->password_save_path)) {
        password_reload_from_record(m);
    } else if (password_path_set(m->password_text_path)) {
        password_reload_from_text(m);
    }
}

extern "C" bool launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (m == nullptr) return false;
    bool stored = false;
    if (password_path_set(m->password_save_path)) {
        stored = password_commit_record(m, text);
    } else if (password_path_set(m->password_text_path)) {
        stored = password_commit_text(m, text);
    }
    launcher_model_password_reload(m);
    return stored;
}

extern "C" const char* launcher_model_password_failure(const LauncherModel* m, const char* text) {
    if (m == nullptr) return LAUNCHER_PASSWORD_SAVE_FAILED;
    if (password_path_set(m->password_save_path)) {
        uint8_t digits[LAUNCHER_PASSWORD_DIGITS];
        return launcher_password_parse(text, digits) ? LAUNCHER_PASSWORD_SAVE_FAILED : LAUNCHER_PASSWORD_REJECTED;
    }
    const bool one_line = text == nullptr || std::strpbrk(text, "\r\n") == nullptr;
    return one_line ? LAUNCHER_PASSWORD_SAVE_FAILED : LAUNCHER_PASSWORD_REJECTED;
}

