#include "src/platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/process.h"

namespace korvane::platform {

bool write_file_synced(const std::string& temporary_path, const void* data, u64 size,
                       std::string* error, bool* created, CreateMode mode) {
    if (created) *created = false;
    const int how = mode == CreateMode::kExclusive ? O_EXCL : O_TRUNC;
    int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = "cannot create " + temporary_path + ": " + std::strerror(errno);
        return false;
    }
    if (created) *created = true;
    const u8* p = static_cast<const u8*>(data);
    u64 left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = "cannot write " + temporary_path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary_path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<u64>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        if (error) *error = "cannot flush " + temporary_path + ": " + std::strerror(errno);
        ::unlink(temporary_path.c_str());
        return false;
    }
    return true;
}

bool remove_file(const std::string& path, std::string* error) {
    if (::unlink(path.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    return true;
}

void sync_parent_dir(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool rename_replacing(const std::string& from, const std::string& to, std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    sync_parent_dir(to);
    return true;
}

namespace {

// What a status says the file is, for a refusal.
std::string not_regular(const std::string& path, mode_t mode) {
    return path + (S_ISDIR(mode) ? ": is a folder" : ": not a regular file");
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool resolve_write_target(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // Nothing there (or nothing this process may see): the write
            // itself creates the file or says why it cannot.
            *target = current;
            return true;
        }
        if (S_ISREG(st.st_mode)) {
            *target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (error) *error = not_regular(path, st.st_mode);
            return false;
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            if (error) *error = "cannot follow the link " + current + ": " + (n < 0 ? std::strerror(errno) : "changed");
            return false;
        }
        link.resize(static_cast<size_t>(n));
        current = !link.empty() && link[0] == '/' ? link : folder_of(current) + link;
    }
    if (error) *error = "cannot follow the link " + path + ": " + std::strerror(ELOOP);
    return false;
}

bool write_file_atomic(const std::string& path, const void* data, u64 size, std::string* error) {
    std::string target;
    if (!resolve_write_target(path, &target, error)) return false;
    const std::string tmp = target + ".tmp." + std::to_string(current_pid());
    // A temporary file of this name is left over from an earlier process of
    // the same id; it is created anew, never written through.
    ::unlink(tmp.c_str());
    if (!write_file_synced(tmp, data, size, error, nullptr, CreateMode::kExclusive)) return false;
    std::string why;
    if (!rename_replacing(tmp, target, &why)) {
        if (error) *error = "cannot replace " + path + ": " + why;
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

int open_regular_file(const std::string& path, ReadResult* result, std::string* error) {
    ReadResult ignored;
    if (result == nullptr) result = &ignored;
    struct stat st {};
    // The status first: what is not a regular file is never opened, so a
    // device does not see an open it could act on.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *result = ReadResult::kNotRegular;
        if (error) *error = not_regular(path, st.st_mode);
        return -1;
    }
    // Without waiting: a pipe put there after the status was read opens at
    // once and is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *result = errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kFailed;
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *result = ReadResult::kNotRegular;
        if (error) *error = not_regular(path, st.st_mode);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *result = ReadResult::kRead;
    return fd;
}

std::FILE* open_regular_stream(const std::string& path, ReadResult* result, std::string* error) {
    const int fd = open_regular_file(path, result, error);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        if (result) *result = ReadResult::kFailed;
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return stream;
}

namespace {

template <typename Buffer>
ReadResult read_whole(const std::string& path, Buffer* out, std::string* error, u64 max_bytes) {
    ReadResult result = ReadResult::kFailed;
    const int fd = open_regular_file(path, &result, error);
    if (fd < 0) return result;
    struct stat st {};
    if (::fstat(fd, &st) != 0) st.st_size = 0;
    if (static_cast<u64>(st.st_size) > max_bytes) {
        ::close(fd);
        if (error) *error = path + ": file too large";
        return ReadResult::kTooLarge;
    }
    Buffer bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // The file may have grown since its size was read.
            if (bytes.size() >= max_bytes) break;
            bytes.resize(bytes.size() + 4096 > max_bytes ? static_cast<size_t>(max_bytes) : bytes.size() + 4096);
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return ReadResult::kFailed;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(have);
    *out = std::move(bytes);
    return ReadResult::kRead;
}

}  // namespace

ReadResult read_regular_file(const std::string& path, std::vector<u8>* out, std::string* error, u64 max_bytes) {
    return read_whole(path, out, error, max_bytes);
}

ReadResult read_regular_file(const std::string& path, std::string* out, std::string* error, u64 max_bytes) {
    return read_whole(path, out, error, max_bytes);
}

bool regular_or_absent(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    if (error) *error = not_regular(path, st.st_mode);
    return false;
}

namespace {

ListedType listed_type(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return ListedType::kFile;
    case DT_DIR:
        return ListedType::kFolder;
    case DT_LNK:
        return ListedType::kLink;
    case DT_UNKNOWN:
        return ListedType::kUnknown;
    default:
        return ListedType::kOther;
    }
}

}  // namespace

bool list_folder(const char* path, void (*visit)(void* user, std::string_view name, ListedType type), void* user,
                 std::error_code* error, bool* opened) {
    DIR* dir = ::opendir(path);
    if (opened) *opened = dir != nullptr;
    if (dir == nullptr) {
        if (error) *error = std::error_code(errno, std::generic_category());
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        visit(user, std::string_view(name), listed_type(entry->d_type));
    }
    const int failed = errno;
    ::closedir(dir);
    if (failed != 0) {
        if (error) *error = std::error_code(failed, std::generic_category());
        return false;
    }
    if (error) error->clear();
    return true;
}

bool folder_stamp(const char* path, FolderStamp* out) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out->device = static_cast<u64>(st.st_dev);
    out->inode = static_cast<u64>(st.st_ino);
    out->modified_ns = static_cast<i64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out->changed_ns = static_cast<i64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

bool file_identity(const char* path, FileIdentity* out) {
    struct stat st {};
    if (::stat(path, &st) != 0) return false;
    out->device = static_cast<u64>(st.st_dev);
    out->inode = static_cast<u64>(st.st_ino);
    return true;
}

bool file_stamp(const char* path, FileStamp* out) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out->device = static_cast<u64>(st.st_dev);
    out->inode = static_cast<u64>(st.st_ino);
    out->size = static_cast<u64>(st.st_size);
    out->modified_ns = static_cast<i64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out->changed_ns = static_cast<i64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

bool file_settled_before(const FileStamp& stamp, i64 wall_ns) {
    constexpr i64 kMargin = i64{2} * 1000000000;
    const i64 latest = stamp.modified_ns > stamp.changed_ns ? stamp.modified_ns : stamp.changed_ns;
    return latest < wall_ns - kMargin;
}

bool is_folder_following_links(const char* path, bool* readable) {
    struct stat st {};
    const bool ok = ::stat(path, &st) == 0;
    if (readable) *readable = ok;
    return ok && S_ISDIR(st.st_mode);
}

}  // namespace korvane::platform
