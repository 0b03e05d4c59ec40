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

bool write_file_atomic(const std::string& path, const void* data, u64 size, std::string* error) {
    const std::string tmp = path + ".tmp." + std::to_string(current_pid());
    if (!write_file_synced(tmp, data, size, error)) return false;
    std::string why;
    if (!rename_replacing(tmp, path, &why)) {
        if (error) *error = "cannot replace " + path + ": " + why;
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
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

bool is_folder_following_links(const char* path, bool* readable) {
    struct stat st {};
    const bool ok = ::stat(path, &st) == 0;
    if (readable) *readable = ok;
    return ok && S_ISDIR(st.st_mode);
}

}  // namespace korvane::platform
