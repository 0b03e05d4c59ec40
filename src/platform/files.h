// Durable file writes: contents reach the disk before they replace a file.
// Reads of files a user names: only regular files, never a wait on a pipe.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/platform/types.h"

namespace korvane::platform {

// How write_file_synced opens its file.
enum class CreateMode {
    kTruncate,   // created, or an existing file truncated
    kExclusive,  // created new; an existing file (or anything else at the path) is left alone and fails the call
};

// Writes the bytes to `temporary_path` and flushes them to disk. On failure a
// file this call created is removed; `*created` (when given) tells whether
// the file could be created at all.
bool write_file_synced(const std::string& temporary_path, const void* data, u64 size,
                       std::string* error, bool* created = nullptr, CreateMode mode = CreateMode::kTruncate);

// Removes the file at `path`; a folder is never removed. False (with the
// system's message) when nothing was removed, a missing file included.
bool remove_file(const std::string& path, std::string* error = nullptr);

// Renames `from` over `to`, replacing it, and flushes the folder of `to`.
// The error text is the system's message.
bool rename_replacing(const std::string& from, const std::string& to, std::string* error);

// Writes a whole file so that `path` holds either its old contents or the new
// ones, never a mix: a temporary file in the same folder ("<path>.tmp.<pid>"),
// flushed, then renamed over the target. A link is followed: the file it
// names is the one replaced, and the link stays. A target that exists and is
// not a regular file (a folder, a device, a pipe) is refused and left alone
// (*error "<path>: not a regular file"). On any failure the old file is
// untouched and no temporary file remains.
bool write_file_atomic(const std::string& path, const void* data, u64 size, std::string* error);

// The file a write to `path` replaces: `path` itself, or with links followed
// (a relative link from the link's own folder) the file they end at, which
// need not exist yet. False with *error when the links do not end (a loop) or
// what they end at exists and is not a regular file.
bool resolve_write_target(const std::string& path, std::string* target, std::string* error);

// How a read of a file a user named went.
enum class ReadResult {
    kRead,
    kMissing,     // nothing at the path
    kNotRegular,  // a folder, a device, a pipe or a socket: never opened for reading
    kTooLarge,    // larger than the caller takes
    kFailed,      // could not be opened or read (rights, I/O)
};

// Opens `path` for reading. A pipe or a device is opened without waiting for
// a writer, then refused like every other file that is not a regular file,
// so no reader ever blocks on what it was given. Links are followed. Returns
// the descriptor, or -1 with the result and *error: "<path>: not a regular
// file", "cannot open <path>: <system's message>".
int open_regular_file(const std::string& path, ReadResult* result, std::string* error);

// The same as a stream for readers that parse with stdio ("rb"); nullptr on
// failure.
std::FILE* open_regular_stream(const std::string& path, ReadResult* result, std::string* error);

// Reads a whole regular file. Larger than `max_bytes`: kTooLarge ("<path>:
// file too large"), `out` untouched. A read error: "cannot read <path>: ...".
ReadResult read_regular_file(const std::string& path, std::vector<u8>* out, std::string* error,
                             u64 max_bytes = ~u64{0});
ReadResult read_regular_file(const std::string& path, std::string* out, std::string* error,
                             u64 max_bytes = ~u64{0});

// For readers that open a file by name through another library: false, with
// *error "<path>: not a regular file", when something is at `path` that is
// not a regular file (links followed). Nothing there, or a regular file, is
// true; the status is read without opening the file.
bool regular_or_absent(const std::string& path, std::string* error);

// Flushes the folder that holds `path` (so a rename in it is durable).
void sync_parent_dir(const std::string& path);

// What a folder listing says an entry is, without asking the file itself.
enum class ListedType {
    kUnknown,  // the file system does not say: ask the file
    kFile,
    kFolder,
    kLink,
    kOther,  // a device, a pipe or a socket
};

// Calls `visit(user, name, type)` for every entry of the folder but "." and
// "..", in the order the system gives them. False, with the system's error
// in `*error`, when the folder cannot be opened (`*opened` false) or a
// further entry cannot be read (entries already visited stay visited).
bool list_folder(const char* path, void (*visit)(void* user, std::string_view name, ListedType type), void* user,
                 std::error_code* error, bool* opened = nullptr);

// A folder's identity and change times: a listing read while these held
// is still the folder's listing as long as they hold.
struct FolderStamp {
    u64 device = 0;
    u64 inode = 0;
    i64 modified_ns = 0;  // an entry was added, removed or renamed
    i64 changed_ns = 0;   // that, or the folder's own status (its access rights)
    bool operator==(const FolderStamp&) const = default;
};
// False when `path` is no folder or its status cannot be read.
bool folder_stamp(const char* path, FolderStamp* out);

// The identity of the file `path` names, following links: two paths name
// the same file exactly when both answer and the identities are equal.
struct FileIdentity {
    u64 device = 0;
    u64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// False when the file's status cannot be read.
bool file_identity(const char* path, FileIdentity* out);

// A regular file's identity, size and change times, following links. Bytes
// read from the file while its stamp held are still its contents as long as
// the stamp holds, provided the file had settled before the read (see
// file_settled_before): a file system stamps times from a coarse clock, so a
// rewrite just after a change can leave every field as it was.
struct FileStamp {
    u64 device = 0;
    u64 inode = 0;
    u64 size = 0;
    i64 modified_ns = 0;
    i64 changed_ns = 0;  // contents, or the file's status (rights, links, renames)
    bool operator==(const FileStamp&) const = default;
};
// False when `path` is no regular file or its status cannot be read.
bool file_stamp(const char* path, FileStamp* out);
// Whether the stamp's change times lie well before the wall-clock time
// `wall_ns` (with a margin of two seconds, the coarsest time step of common
// file systems): a change at or after `wall_ns` would then show in the stamp.
bool file_settled_before(const FileStamp& stamp, i64 wall_ns);

// Whether `path` names a folder, following links; false when its status
// cannot be read.
bool is_folder_following_links(const char* path, bool* readable);

}  // namespace korvane::platform
