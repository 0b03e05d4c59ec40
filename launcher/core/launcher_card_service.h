/* The memory-card service a host of the disc-console profiles hands the
 * launcher: a table of plain functions over one card draft per slot (slot 0
 * is Memory Card 1, slot 1 Memory Card 2), the request the launcher fills for
 * each operation and the records the service describes a slot with. A binary
 * interface between separately built programs: little-endian, every field at
 * its natural alignment, texts UTF-8 and NUL-terminated. Compiles as C11 and
 * as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_CARD_SERVICE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_CARD_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The table version the launcher uses; any other leaves the manager off. */
#define RECOMP_CARD_SERVICE_VERSION 1
/* Bytes of the reason buffer `run` writes into. */
#define RECOMP_CARD_REASON_BYTES 1024
/* Icon frames of a save: 16 x 16 pixels, red in the low byte, alpha in the
 * high byte, alpha 0 transparent. */
#define RECOMP_CARD_ICON_FRAMES 3
#define RECOMP_CARD_ICON_FRAME_BYTES 1024
/* Blocks a card holds saves in, and so the most saves it lists. */
#define RECOMP_CARD_BLOCKS 15

typedef enum RecompCardOp {
    RECOMP_CARD_OP_OPEN = 0,                 /* path: card file into the draft */
    RECOMP_CARD_OP_DISCARD = 1,              /* confirmed: drop unsaved changes */
    RECOMP_CARD_OP_COPY = 2,                 /* entry of slot into target */
    RECOMP_CARD_OP_DELETE = 3,               /* entry, confirmed */
    RECOMP_CARD_OP_IMPORT = 4,               /* path: single-save file into the draft */
    RECOMP_CARD_OP_EXPORT = 5,               /* entry to the single-save file path */
    RECOMP_CARD_OP_SAVE = 6,                 /* confirmed: the draft to its own file */
    RECOMP_CARD_OP_SAVE_AS = 7,              /* path (never overwritten), confirmed */
    RECOMP_CARD_OP_SET_PRIMARY_BACKUP = 8,   /* path: a folder; slot 0 */
    RECOMP_CARD_OP_SET_SECONDARY_BACKUP = 9  /* path: a folder; slot 0 */
} RecompCardOp;

typedef struct RecompCardRequest {
    int32_t op;        /* a RecompCardOp */
    int32_t slot;      /* the card worked on; for a copy the source */
    int32_t target;    /* for a copy the receiving card, else 0 */
    int32_t confirmed; /* 1 when the user confirmed it in a prompt */
    uint64_t entry;    /* the save, for copy, delete and export */
    uint64_t revision; /* the slot's revision the request was made against */
    const char* path;  /* never null: "" when the operation names none */
} RecompCardRequest;

typedef struct RecompCardEntry {
    const char* file_name; /* the five texts are never null */
    const char* title;
    const char* region;
    const char* game_id;
    const char* raw_title; /* the stored Shift-JIS bytes */
    uint64_t size;         /* bytes */
    uint32_t block_count;
    uint32_t icon_frame_count; /* at most RECOMP_CARD_ICON_FRAMES */
    uint8_t icon_frames[RECOMP_CARD_ICON_FRAMES][RECOMP_CARD_ICON_FRAME_BYTES];
} RecompCardEntry;

typedef struct RecompCardInfo {
    const char* path;  /* the slot's card file, or null */
    const char* error; /* non-empty: why the slot cannot be shown */
    const char* note;  /* non-empty: one message under the card */
    int32_t loaded;
    int32_t valid;
    int32_t structure_ok;
    int32_t writable;
    int32_t dirty;
    int32_t free_blocks;
    uint16_t used_blocks; /* bit i: block i + 1 in use; bit 15 unused */
    uint64_t revision;    /* changes whenever the draft changes */
    uint64_t entry_count;
    const RecompCardEntry* entries;
} RecompCardInfo;

typedef struct RecompCardService {
    int32_t version; /* RECOMP_CARD_SERVICE_VERSION */
    void* (*create)(void);
    void (*destroy)(void* handle);
    const RecompCardInfo* (*info)(void* handle, int32_t slot);
    /* 0 on failure, with a NUL-terminated reason in `reason`. */
    int32_t (*run)(void* handle, const RecompCardRequest* request, char* reason, uint32_t reason_size);
    /* which 0 primary, 1 secondary; null or "" when not set. */
    const char* (*backup_folder)(void* handle, int32_t which);
} RecompCardService;

#ifdef __cplusplus
}  /* extern "C" */
#define KV_CARD_STATIC_ASSERT static_assert
#else
#define KV_CARD_STATIC_ASSERT _Static_assert
#endif

KV_CARD_STATIC_ASSERT(sizeof(RecompCardService) == 48, "card service table");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardService, create) == 8, "card service create");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardService, destroy) == 16, "card service destroy");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardService, info) == 24, "card service info");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardService, run) == 32, "card service run");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardService, backup_folder) == 40, "card service backup folder");

KV_CARD_STATIC_ASSERT(sizeof(RecompCardRequest) == 40, "card request");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardRequest, target) == 8, "card request target");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardRequest, confirmed) == 12, "card request confirmed");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardRequest, entry) == 16, "card request entry");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardRequest, revision) == 24, "card request revision");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardRequest, path) == 32, "card request path");

KV_CARD_STATIC_ASSERT(sizeof(RecompCardInfo) == 80, "card info");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardInfo, loaded) == 24, "card info loaded");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardInfo, free_blocks) == 44, "card info free blocks");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardInfo, used_blocks) == 48, "card info used blocks");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardInfo, revision) == 56, "card info revision");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardInfo, entry_count) == 64, "card info entry count");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardInfo, entries) == 72, "card info entries");

KV_CARD_STATIC_ASSERT(sizeof(RecompCardEntry) == 3128, "card entry");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardEntry, raw_title) == 32, "card entry raw title");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardEntry, size) == 40, "card entry size");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardEntry, block_count) == 48, "card entry block count");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardEntry, icon_frame_count) == 52, "card entry icon frame count");
KV_CARD_STATIC_ASSERT(offsetof(RecompCardEntry, icon_frames) == 56, "card entry icon frames");

#undef KV_CARD_STATIC_ASSERT

#endif
