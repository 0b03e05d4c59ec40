/* A blank memory-card image for the disc-based sibling profile: 128 KiB,
 * 16 blocks of 8 KiB, the first holding the header, fifteen free directory
 * frames and twenty spare-sector frames. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_MEMCARD_FORMAT_H
#define KORVANE_LAUNCHER_CORE_MEMCARD_FORMAT_H

#ifdef __cplusplus
extern "C" {
#endif

#define LATTICEUI_MEMCARD_BYTES 131072

/* Writes a blank card as a new file at `path` (UTF-8). 0 on success; -1 for a
 * null or empty path, anything already at the path (left untouched) or a
 * failed write, which leaves no file behind. */
int latticeui_memcard_format_file(const char* path);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
