// The MODS page's texts that need no drawing: the package search, the
// author line cut into plain text and links, which links may be opened, the
// "file:" URL of a folder, the catalog diagnostics' header and manifest
// texts cut at whole characters.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "src/runtime/mods/mod_provider.h"

// Whether `package` is found by `query`: an empty query finds every package;
// otherwise the query is a plain substring, compared without regard to case
// (bytes lowered with tolower), of the name, id, author and description
// joined by blanks.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& package);

// Whether a link from a manifest may be opened: its scheme is http or https
// (in any case) and a host follows "://". Any other link is drawn as text.
bool mod_link_opens(const char* url);

// One piece of an author line: `length` bytes at `begin`, a link when `link`
// is a link index, plain text when it is -1.
struct ModAuthorSegment {
    std::size_t begin = 0;
    std::size_t length = 0;
    int link = -1;
};
// `author` cut into plain text and links: from the start, the earliest
// occurrence of any link name (links with a name and a URL; at one place the
// earlier link wins) becomes a link, the text before it plain text, and the
// search goes on after it. At most `count` links are read (8 at most).
std::vector<ModAuthorSegment> mod_author_segments(const char* author, const RecompLauncherCModAuthorLink* links,
                                                  int count);

// The "file:" URL of `path`, normalised: bytes outside A-Z, a-z, 0-9 and
// "-._~/" are %XX escapes (a backslash is a character of a name here, %5C).
// A run of slashes at the start is the root, as on every POSIX system.
std::string launcher_directory_path_url(const std::filesystem::path& path);
// The URL of an existing folder given as UTF-8 text, made absolute. False
// with the reason ("No folder selected.", "The selected folder does not
// exist." or the system's) and an empty URL otherwise.
bool launcher_directory_url(const char* folder, std::string* url, std::string* error);

// The diagnostics block's header for `count` packages, translated, into
// `out` (at most 127 characters).
void mod_diagnostics_header(int count, char* out, std::size_t size);

// The length of `text` without a broken UTF-8 sequence at its end (a field
// the provider cut inside a character).
std::size_t mod_whole_chars(const char* text);
