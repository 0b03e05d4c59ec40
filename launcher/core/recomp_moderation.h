/* The netplay lobby's moderation list: accounts whose chat the player hides
 * (ignored, level 1) or whom the player never wants to meet (blocked, level
 * 2; blocked accounts count as ignored too), keyed by the lobby server's
 * opaque account id and kept in moderation.ini. One store for the process,
 * used from the UI thread only. Compiles as C11 and as C++.
 *
 * moderation.ini: a fixed comment header, then "[ignored]" and "[blocked]"
 * sections of "id = label" lines (the label is the name last seen, only
 * shown). The file may be edited by hand, and ids and labels come from the
 * lobby server, so an id holding "=" or a control character, or starting
 * with "[", "#" or ";", is refused when set and skipped when read, and
 * control characters in a label become spaces: no name can add a line, a
 * section or another account to the file. */
#ifndef KORVANE_LAUNCHER_CORE_RECOMP_MODERATION_H
#define KORVANE_LAUNCHER_CORE_RECOMP_MODERATION_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECOMP_MODERATION_MAX 512
#define RECOMP_MODERATION_ID_SIZE 40    /* at most 39 characters */
#define RECOMP_MODERATION_LABEL_SIZE 64 /* at most 63 characters */

/* Resets the store from `dir`/moderation.ini (dir "." when null or empty):
 * the path is kept for saving, the list emptied and the file read. A missing
 * or unreadable file leaves the list empty; bad lines are skipped. */
void recomp_moderation_load(const char* dir);
/* Writes the file through a temporary file and a rename, so a failed write
 * leaves the old file whole. -1 when the store was never loaded or the write
 * failed, else 0. */
int recomp_moderation_save(void);
/* Whether the last save (of a change, or an explicit one) failed; cleared by
 * a load and by a save that succeeds. The list keeps the change all the
 * same. */
bool recomp_moderation_save_failed(void);

/* Level 0 removes the account, 1 ignores it, 2 blocks it; each change is
 * saved at once. A null, empty or unsafe id, or another level, changes
 * nothing. */
void recomp_moderation_set(const char* id, const char* label, int level);
/* The level of the first entry with that id; 0 when none (or null, empty). */
int recomp_moderation_level(const char* id);
bool recomp_moderation_is_ignored(const char* id);
bool recomp_moderation_is_blocked(const char* id);
/* The number of entries. */
int recomp_moderation_count(void);
/* Entry i (0 <= i < count): its id and label into the buffers given (each
 * cut to its size) and its level when asked; false outside the range. */
bool recomp_moderation_get(int i, char* id_buf, size_t id_size, char* label_buf, size_t label_size, int* level_out);
/* The blocked ids joined with ";", in list order. With a buffer, it is
 * emptied first and each id (with its separator) goes in only while it
 * still fits with the terminator; the first that does not ends the writing.
 * The result is the length of the whole joined text either way, so a caller
 * may ask without a buffer first. */
int recomp_moderation_blocked_list(char* buf, size_t size);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
