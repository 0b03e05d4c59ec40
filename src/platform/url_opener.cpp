#include "src/platform/url_opener.h"

#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "src/platform/process.h"

namespace korvane::platform {

namespace {

// xdg-open's exit codes.
const char* opener_reason(int code) {
    switch (code) {
        case 1: return "xdg-open refused the URL.";
        case 2: return "The file or folder does not exist.";
        case 3: return "No program to open it with was found.";
        case 4: return "The program that opens it failed.";
        default: return "The system opener failed.";
    }
}

bool desktop_open_url(const std::string& url, std::string* error, i64 wait_ms);

const UrlOpener kDesktopUrlOpener{desktop_open_url};
const UrlOpener* g_url_opener = &kDesktopUrlOpener;

bool desktop_open_url(const std::string& url, std::string* error, i64 wait_ms) {
    const auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (url.empty() || url[0] == '-') return fail("Not a URL that can be opened.");
    SpawnOptions options;
    options.search_path = true;
    ChildProcess child;
    std::string why;
    int number = 0;
    if (!spawn_process({"xdg-open", url}, options, &child, &why, &number)) {
        return fail(std::string("Could not start xdg-open: ") + std::strerror(number));
    }
    const ExitStatus status = wait_process(&child, wait_ms);
    if (status.kind == ExitKind::kTimedOut) {
        // Still busy (some openers stay until what they started ends):
        // nobody waits for it, but it must not be left a zombie.
        try {
            std::thread([child]() mutable { wait_process(&child); }).detach();
        } catch (const std::exception&) {
            kill_process(&child);
        }
    } else if (status.kind != ExitKind::kExited) {
        return fail("The system opener failed.");
    } else if (status.code != 0) {
        return fail(opener_reason(status.code));
    }
    if (error != nullptr) error->clear();
    return true;
}

}  // namespace

void set_url_opener(const UrlOpener* opener) { g_url_opener = opener != nullptr ? opener : &kDesktopUrlOpener; }

bool open_url_with_system(const std::string& url, std::string* error, i64 wait_ms) {
    return g_url_opener->open(url, error, wait_ms);
}

}  // namespace korvane::platform
