/* The netplay lobby's ignore and block lists (moderation.ini in the
 * program's folder). Netplay is not offered yet: loading reads nothing.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MODERATION_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MODERATION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the lists kept in `folder`. */
void recomp_moderation_load(const char* folder);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
