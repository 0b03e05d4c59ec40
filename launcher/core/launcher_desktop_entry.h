/* The INSTALL panel's shortcuts, as freedesktop.org desktop entries: one on
 * the user's desktop (location 0: XDG_DESKTOP_DIR of user-dirs.dirs, else
 * ~/Desktop) and one in the applications menu (location 1:
 * $XDG_DATA_HOME/applications, else ~/.local/share/applications). The file
 * is "<app_id>.desktop"; it starts the running program in `install_dir`
 * (else the launcher's program folder). Launcher UI thread only. Compiles as
 * C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_DESKTOP_ENTRY_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_DESKTOP_ENTRY_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Built by the caller; all texts UTF-8. */
typedef struct LauncherDesktopEntry {
    const char* app_id;          /* the file name: a..z, 0..9, "-", "." and "_", not empty */
    const char* app_name;        /* Name: not empty, none of \ / : * ? " < > | */
    const char* app_description; /* Comment (null or empty: none) */
    const char* icon_ico_path;   /* not used by a desktop entry */
    const char* icon_png_path;   /* Icon (null or empty: none) */
    const char* install_dir;     /* Path (null or empty: the launcher's program folder) */
} LauncherDesktopEntry;

enum { LDE_DESKTOP = 0, LDE_MENU = 1 };

bool lde_supported(int location);

/* "Applications menu"; the panel shows it as "Add to %s". */
const char* lde_menu_label(void);

/* The entry's file exists at the location. */
bool lde_exists(const LauncherDesktopEntry* entry, int location);

/* on: writes (or replaces) the entry's file; off: removes it (a missing
 * file counts as removed). On failure false with one of "Could not find the
 * folder.", "Could not remove the shortcut.", "Could not find the game's
 * program file." or "The shortcut could not be created." in `err` (when
 * given, cut to err_size). */
bool lde_set(const LauncherDesktopEntry* entry, int location, bool on, char* err, size_t err_size);

#ifdef __cplusplus
}  /* extern "C" */

#include <string>

namespace korvane_launcher {

/* The desktop entry's text for `entry` starting `program` in `folder`, every
 * value escaped as desktop entries require. */
std::string desktop_entry_text(const LauncherDesktopEntry& entry, const std::string& program, const std::string& folder);

/* The folder of a location, from the environment and user-dirs.dirs; empty
 * when it cannot be formed. */
std::string desktop_entry_folder(int location);

}  // namespace korvane_launcher
#endif

#endif
