#include "launcher/ui/launcher_artwork.h"

#include <algorithm>
#include <cstdint>

namespace fs = std::filesystem;

namespace launcher_artwork {

namespace {

constexpr std::uintmax_t kMaxCoverBytes = 32u * 1024u * 1024u;

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool valid_key(const std::string& key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z');
    });
}

bool cover_extension(const fs::path& p) {
    const std::string ext = lower_ascii(p.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

}  // namespace

int rank(const fs::path& file) {
    const std::string name = lower_ascii(file.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

std::vector<fs::path> scan(const fs::path& folder, const std::string& key) {
    try {
        if (!valid_key(key)) return {};
        const fs::path covers = fs::absolute(folder / key).lexically_normal();
        std::vector<fs::path> found;
        std::error_code ec;
        fs::directory_iterator it(covers, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code sec;
            const fs::file_status st = it->symlink_status(sec);
            if (sec || !fs::is_regular_file(st)) continue;  // links are not followed
            if (!cover_extension(it->path())) continue;
            const std::uintmax_t size = it->file_size(sec);
            if (sec || size > kMaxCoverBytes) continue;
            found.push_back(it->path());
        }
        std::vector<std::pair<int, std::string>> keys;
        keys.reserve(found.size());
        for (const fs::path& p : found) keys.emplace_back(rank(p), p.string());
        std::vector<size_t> order(found.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        std::vector<fs::path> sorted;
        sorted.reserve(found.size());
        for (size_t i : order) sorted.push_back(std::move(found[i]));
        return sorted;
    } catch (...) {
        return {};
    }
}

}  // namespace launcher_artwork
