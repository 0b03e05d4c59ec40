// Hands a URL (a web page, or a "file:" URL of a folder) to the desktop's
// opener, xdg-open, started without a shell with the URL as its one
// argument. The caller decides which URLs may be opened at all.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane::platform {

// Starts the opener and gives it `wait_ms` to answer: an exit with a code
// other than 0 is a failure with the opener's reason; one still running then
// has handed the URL on and is reaped in the background. False with a
// message also when the URL is empty or starts with '-' (the opener would
// read it as an option) or when no opener can be started.
bool open_url_with_system(const std::string& url, std::string* error, i64 wait_ms = 1000);

// What open_url_with_system calls: the desktop's opener unless a test has
// installed another table (null restores the desktop's). The table must
// outlive its installation.
struct UrlOpener {
    bool (*open)(const std::string& url, std::string* error, i64 wait_ms);
};
void set_url_opener(const UrlOpener* opener);

}  // namespace korvane::platform
