// Installing a mod package from a ".gbamod" archive (a ZIP file whose root
// holds manifest.toml) and removing an installed version, for the launcher's
// mod page.
//
// An install reads the whole archive into memory, opens it with libzip,
// checks every entry's name, method and size before anything is written,
// unpacks into a fresh ".staging-" folder in the mods folder, reads the
// staged manifest and renames the folder to packages/<id>/<version>. Any
// failure removes the staging folder and leaves packages/ as it was. Both
// operations scan the catalog again and revalidate the selection; neither
// writes state.toml (the next commit does).
#pragma once

#include <string>
#include <string_view>

#include "src/platform/types.h"

namespace korvane::mods {

// The limits of an archive: entries, the bytes of an entry's relative name,
// and the sum of the entries' unpacked sizes.
constexpr u64 kArchiveEntryLimit = 4096;
constexpr size_t kArchiveNameLimit = 512;
constexpr u64 kArchiveExpandedLimit = 256ull << 20;

// 1 when the archive at `archive_path` was installed and its version selected
// (`last_error` may then hold a warning: the rescan that followed failed);
// 0 with the reason in the runtime's `last_error`. A null path returns 0 and
// leaves `last_error` alone. `user` is the provider's and is not used.
int provider_install(void* user, const char* archive_path);

// 1 when the installed version, or a version the scan skipped (a catalog
// diagnostic), was removed; 0 with the reason in `last_error`. The version in
// use can only be removed with all its features disabled. Null texts return 0
// and leave `last_error` alone.
int provider_remove(void* user, const char* package_id, const char* version);

// The name an entry is unpacked under: backslashes turned into slashes, a
// directory's trailing slash dropped, "." parts and "x/.." pairs folded away.
// False when the name cannot stay inside the folder it is unpacked into or
// is not plain text: empty or longer than kArchiveNameLimit, absolute, with
// a ':' or a control byte, not UTF-8, or reaching above its folder.
bool archive_entry_name(std::string_view stored, std::string* relative, bool* is_directory);

}  // namespace korvane::mods
