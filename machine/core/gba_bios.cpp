#include "machine/core/gba_bios.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "machine/core/sha1.h"

namespace gba {
namespace {

void set_error(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

std::string size_mismatch(const std::string& got) {
    return "BIOS size mismatch: expected 16384 bytes, got " + got;
}

bool same_digest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool GbaBios::load_from_bytes(const u8* data, u64 size, const std::string& expected_sha1, std::string* error) {
    loaded = false;
    sha1_hex.clear();
    if (size != kSize) {
        set_error(error, size_mismatch(std::to_string(size)));
        return false;
    }
    if (data == nullptr) {
        set_error(error, "null BIOS image");
        return false;
    }
    std::memcpy(image, data, kSize);
    return finish_load(expected_sha1, error);
}

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error) {
    loaded = false;
    sha1_hex.clear();
    // A folder opens as a stream here but reads nothing: refuse it as unopenable.
    std::error_code folder_check;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, folder_check)) file.open(path, std::ios::binary);
    if (!file.is_open()) {
        set_error(error, "open failed: " + path);
        return false;
    }
    // std::streamoff is 64-bit: a file of 4 GiB + 16 KiB is not taken for 16 KiB.
    file.seekg(0, std::ios::end);
    const std::streamoff length = file ? static_cast<std::streamoff>(file.tellg()) : std::streamoff{-1};
    if (length != static_cast<std::streamoff>(kSize)) {
        set_error(error, size_mismatch(length < 0 ? "<seek failed>" : std::to_string(length)));
        return false;
    }
    file.seekg(0, std::ios::beg);
    file.read(reinterpret_cast<char*>(image), kSize);
    if (file.gcount() != static_cast<std::streamsize>(kSize)) {
        set_error(error, "short read from BIOS file: " + path);
        return false;
    }
    return finish_load(expected_sha1, error);
}

bool GbaBios::finish_load(const std::string& expected_sha1, std::string* error) {
    sha1_hex = sha1(image, kSize).hex();
    if (expected_sha1.empty() || same_digest(expected_sha1, sha1_hex)) {
        loaded = true;
        return true;
    }
    set_error(error, "BIOS SHA-1 mismatch: got " + sha1_hex + " expected " + expected_sha1);
    return false;
}

}  // namespace gba
