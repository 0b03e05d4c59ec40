/* The launcher's command-line switches and the game's version text, for a
 * host to call before it decides whether to show the launcher. Compiles as
 * C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_LAUNCH_OPTIONS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_LAUNCH_OPTIONS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the switches asked for; the last one given wins. */
enum {
    RECOMP_LAUNCHER_CLI_NONE = 0,
    RECOMP_LAUNCHER_CLI_SHOW = 1, /* "--launcher" */
    RECOMP_LAUNCHER_CLI_SKIP = 2  /* "--no-launcher" or "--skip-launcher" */
};

/* Removes the launcher switches from argv[1..*argc-1] in place, up to an
 * argument that is exactly "--" (it and everything after it stay as they
 * are), keeps the order of the rest, updates *argc and, when it removed
 * any, puts a null after the last kept argument (as argv[argc] already is). Returns RECOMP_LAUNCHER_CLI_*. A null count or array,
 * a count below 1 or a null among the counted entries changes nothing and
 * gives 0. */
int recomp_launcher_parse_cli_args(int* argc, char** argv);

/* 1 when the launcher is to be skipped: the switches said so, or the saved
 * setting `profile_skip` does and "--launcher" was not given. */
int recomp_launcher_cli_should_skip(int switch_result, int profile_skip);

/* Keeps `version` (cut to 127 bytes) for the launcher's screens; returns the
 * bytes kept. Null empties it. */
size_t recomp_launcher_set_game_version(const char* version);
/* The kept version text; "" when never set. */
const char* recomp_launcher_get_game_version(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
