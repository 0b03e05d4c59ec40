/* The mod provider table: the one flat interface through which the launcher
 * drives a mod package manager. The launcher knows nothing of the mod
 * runtime's own records; it calls these function pointers and reads the
 * plain records they fill.
 *
 * Records are owned by the caller, zero-filled before every get call, and
 * hold snapshots: a filled record points into nothing the provider owns.
 * Every text field is written with safe_copy (src/runtime/mods/text_cells.h):
 * at most its width - 1 bytes of the source and a NUL. The cut counts bytes,
 * so it may split a UTF-8 sequence; whatever shows such a text cuts it again
 * at a character boundary, never in the record.
 *
 * A member the provider leaves null (or zero) switches the matching launcher
 * feature off. Compiles as C11 and as C++. */
#ifndef KORVANE_RUNTIME_MODS_MOD_PROVIDER_H
#define KORVANE_RUNTIME_MODS_MOD_PROVIDER_H

#include <assert.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCModAuthorLink {
    char name[64];
    char url[256];
} RecompLauncherCModAuthorLink;

typedef struct RecompLauncherCModPackage {
    char id[96];
    char version[32]; /* the version in use */
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_label[128]; /* empty: the launcher says "Project page" */
    char source_url[256];   /* empty: no project link */
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t needs_attention; /* a validation finding */
} RecompLauncherCModPackage;

typedef struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char package_author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_controls; /* the controller page shows the 3D camera bindings */
    int32_t concealed;       /* listed only while enabled */
    int32_t stage;           /* 1 experimental, 2 developer, else released */
    int32_t quick_mod;       /* listed on the Quick Mods card */
    int32_t forces_vsync_off;
} RecompLauncherCModFeature;

/* Option kinds (`type`). */
enum {
    RECOMP_MOD_OPTION_BOOL = 0,
    RECOMP_MOD_OPTION_CHOICE = 1,
    RECOMP_MOD_OPTION_INT = 2,
    RECOMP_MOD_OPTION_TEXT = 3,
    RECOMP_MOD_OPTION_BINDING = 4
};

typedef struct RecompLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128]; /* current value as text */
    char default_value[128];
    int32_t type;
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;     /* drawn disabled */
    uint32_t slider;       /* an integer option drawn as a slider */
    uint32_t wheel_allowed; /* the mouse wheel may change it */
    int64_t display_scale; /* shown value = value / scale when above 1 */
} RecompLauncherCModOption;

typedef struct RecompLauncherCModChoice {
    char value[128]; /* the stored value */
    char label[128]; /* the text shown */
} RecompLauncherCModChoice;

typedef struct RecompLauncherCModVersion {
    char version[32];
    int32_t selected;  /* the version in use */
    int32_t removable;
} RecompLauncherCModVersion;

typedef struct RecompLauncherCModDiagnostic {
    int32_t severity; /* 2: drawn in the error colour */
    char subject[192];
    char message[512];
    char related_package_id[96];
    char related_feature_id[96];
} RecompLauncherCModDiagnostic;

/* One file a feature needs. */
typedef struct RecompLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024]; /* the current choice; empty when none */
    char status[256];
    char patterns[128];   /* comma-separated file patterns */
    char type_label[128]; /* file-dialog label */
    uint32_t required;
    uint32_t ready;
    char selection_kind[64]; /* "directory" or "folder" pick a folder, else a file */
    uint32_t import_job;     /* imported through the launcher's background job */
} RecompLauncherCModResource;

/* Progress of a long call: fraction 0..1 and a text; a zero result asks the
 * provider to stop. */
typedef int (*RecompLauncherCModProgressFn)(void* context, float fraction, const char* text);

/* Every callback takes `user_data` first; get callbacks return 1 filled, 0
 * not; the others 1 done, 0 failed (then `error` tells why). */
typedef struct RecompLauncherCModProvider {
    void* user_data;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, RecompLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package_id, int index, RecompLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package_id, const char* option_id, int index,
                      RecompLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package_id);
    int (*version_get)(void* user, const char* package_id, int index, RecompLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* package_id, const char* version);
    int (*enable)(void* user, const char* package_id, int enabled);
    int (*select)(void* user, const char* package_id, const char* version);
    int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value);
    int (*commit)(void* user, const char* rom_path);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, RecompLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                              RecompLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              int index, RecompLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int enabled);
    int (*feature_set_option)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id);
    int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                          RecompLauncherCModDiagnostic* out);
    const char* archive_extension;   /* dot included */
    const char* archive_description; /* for the open-file dialog */
    int (*lobby_apply)(void* user, const char* rom_path);
    int (*resource_count)(void* user, const char* package_id, const char* feature_id);
    int (*resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                        RecompLauncherCModResource* out);
    int (*resource_set_path)(void* user, const char* package_id, const char* feature_id, const char* resource_id,
                             const char* path);
    int (*catalog_diagnostic_count)(void* user);
    int (*catalog_diagnostic_get)(void* user, int index, RecompLauncherCModDiagnostic* out);
    int32_t hide_concealed_features;
    int32_t background_commit;
    /* 1 ready, 0 start the background commit, any other value failed */
    int (*prepare)(void* user, const char* rom_path);
    uint64_t (*content_revision)(void* user);
    int (*set_quick_mod)(void* user, const char* package_id, const char* feature_id, int quick_mod);
    int (*commit_with_progress)(void* user, const char* rom_path, RecompLauncherCModProgressFn progress,
                                void* context);
    /* Runs on the launcher's job thread: imports `source_path` for one
     * resource; `input` is the job's input text, `progress` is called with
     * `job` (0 back: stop early), and a failure is explained in `message`
     * (256 bytes). */
    int (*import_resource)(void* user, const char* package_id, const char* feature_id, const char* resource_id,
                           const char* source_path, const char* input,
                           int (*progress)(void* job, float fraction, const char* text), void* job, char* message,
                           int message_size);
} RecompLauncherCModProvider;

/* Sizes the launcher's pages and peers rely on. */
static_assert(sizeof(RecompLauncherCModAuthorLink) == 320, "author link layout");
static_assert(sizeof(RecompLauncherCModFeature) == 4420, "feature record layout");
static_assert(sizeof(RecompLauncherCModOption) == 1144, "option record layout");
static_assert(sizeof(RecompLauncherCModChoice) == 256, "choice record layout");
static_assert(sizeof(RecompLauncherCModResource) == 2348, "resource record layout");
static_assert(sizeof(RecompLauncherCModVersion) == 40, "version record layout");
static_assert(sizeof(RecompLauncherCModDiagnostic) == 900, "diagnostic record layout");

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
