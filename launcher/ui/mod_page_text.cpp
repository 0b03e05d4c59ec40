#include "launcher/ui/mod_page_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "launcher/core/launcher_i18n.h"

namespace {

std::string lowered(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool url_keeps(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& package) {
    if (query == nullptr || query[0] == '\0') return true;
    std::string haystack = package.name;
    for (const char* part : {package.id, package.author, package.description}) {
        haystack += ' ';
        haystack += part;
    }
    return lowered(haystack.c_str()).find(lowered(query)) != std::string::npos;
}

bool mod_link_opens(const char* url) {
    if (url == nullptr) return false;
    std::size_t scheme = 0;
    if (strncasecmp(url, "https://", 8) == 0) {
        scheme = 8;
    } else if (strncasecmp(url, "http://", 7) == 0) {
        scheme = 7;
    } else {
        return false;
    }
    const unsigned char host = static_cast<unsigned char>(url[scheme]);
    if (host == '\0' || host == '/' || host == '?' || host == '#') return false;
    for (const char* p = url; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return false;  // never handed on as it stands
    }
    return true;
}

std::vector<ModAuthorSegment> mod_author_segments(const char* author, const RecompLauncherCModAuthorLink* links,
                                                  int count) {
    std::vector<ModAuthorSegment> out;
    if (author == nullptr || author[0] == '\0') return out;
    const std::string text = author;
    if (links == nullptr || count < 1) {
        out.push_back({0, text.size(), -1});
        return out;
    }
    if (count > 8) count = 8;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t best = std::string::npos;
        int best_link = -1;
        for (int i = 0; i < count; ++i) {
            const RecompLauncherCModAuthorLink& link = links[i];
            if (link.name[0] == '\0' || link.url[0] == '\0') continue;
            const std::string name(link.name, strnlen(link.name, sizeof link.name));
            const std::size_t found = text.find(name, at);
            if (found < best) {
                best = found;
                best_link = i;
            }
        }
        if (best_link < 0) {
            out.push_back({at, text.size() - at, -1});
            break;
        }
        if (best > at) out.push_back({at, best - at, -1});
        const std::size_t length = strnlen(links[best_link].name, sizeof links[best_link].name);
        out.push_back({best, length, best_link});
        at = best + length;
    }
    return out;
}

std::string launcher_directory_path_url(const std::filesystem::path& path) {
    std::string s = path.lexically_normal().string();
    // A run of slashes at the start is the root: a POSIX path names no
    // network share, so "//x" is "/x" and not the host "x".
    const std::size_t first = s.find_first_not_of('/');
    const std::size_t run = first == std::string::npos ? s.size() : first;
    if (run > 1) s.erase(0, run - 1);
    std::string url = !s.empty() && s[0] == '/' ? "file://" : "file:///";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (url_keeps(c) || (c == ':' && i == 1 && s.size() > 2 && s[2] == '/')) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool launcher_directory_url(const char* folder, std::string* url, std::string* error) {
    url->clear();
    error->clear();
    if (folder == nullptr || folder[0] == '\0') {
        *error = "No folder selected.";
        return false;
    }
    try {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(folder), ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        const std::filesystem::file_status status = std::filesystem::status(absolute, ec);
        if (!ec && std::filesystem::is_directory(status)) {
            *url = launcher_directory_path_url(absolute);
            return true;
        }
        *error = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "The selected folder does not exist.";
        return false;
    } catch (const std::exception& e) {
        url->clear();
        *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

void mod_diagnostics_header(int count, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    const char* format = launcher_i18n_text(count == 1 ? "%d mod package could not be loaded"
                                                       : "%d mod packages could not be loaded");
    char text[128];
    std::snprintf(text, sizeof text, format, count);
    std::snprintf(out, size, "%s", text);
}

std::size_t mod_whole_chars(const char* text) {
    if (text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    std::size_t start = length;
    // Back to the lead byte of the last character.
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80 && length - start < 3) --start;
    if (start == 0) return length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) >= need ? length : start - 1;
}
