/* The netplay lobby's ignore and block lists (moderation.ini in the
 * program's folder). Netplay is not offered yet: loading reads nothing and
 * the list stays empty. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MODERATION_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MODERATION_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the lists kept in `folder`. */
void recomp_moderation_load(const char* folder);

/* Level 0 removes the account, 1 ignores it, 2 blocks it. */
void recomp_moderation_set(const char* id, const char* label, int level);
/* The number of entries. */
int recomp_moderation_count(void);
/* Entry i (0 <= i < count): its id and label into the buffers given (each
 * cut to its size) and its level when asked; false outside the range. */
bool recomp_moderation_get(int i, char* id_buf, size_t id_size, char* label_buf, size_t label_size, int* level_out);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
