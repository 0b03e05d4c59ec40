#include "src/platform/file_bytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t whole_pages(std::size_t size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// `size` bytes mapped read-only at a large-page boundary: of the file at
// `fd`, or fresh memory (readable and writable, in large pages where the
// system has them) when fd is -1. Null when the system refuses.
std::uint8_t* map_aligned(std::size_t size, int fd) {
    const std::size_t length = whole_pages(size);
    void* room = mmap(nullptr, length + kLargePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t at = (first + kLargePage - 1) & ~(kLargePage - 1);
    void* mapped = fd < 0 ? mmap(reinterpret_cast<void*>(at), length, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                          : mmap(reinterpret_cast<void*>(at), length, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
    if (mapped == MAP_FAILED) {
        munmap(room, length + kLargePage);
        return nullptr;
    }
    if (at > first) munmap(room, at - first);
    const std::uintptr_t last = first + length + kLargePage;
    if (last > at + length) munmap(reinterpret_cast<void*>(at + length), last - (at + length));
    if (fd < 0) madvise(mapped, length, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(mapped);
}

}  // namespace

// The mapping, the lease that guards it and the thread that gives it pages
// of its own: it copies the file's bytes into fresh memory a stretch at a
// time (so that an early end waits for one stretch) and then moves that
// memory into the mapping's place in one step. A reader beside it sees the
// same bytes throughout: the system holds any access to the range while it
// swaps the pages, and the bytes on both sides are the same.
struct FileBytes::Mapping {
    static constexpr std::size_t kStretch = kLargePage;

    std::uint8_t* base = nullptr;
    std::size_t size = 0;
    int lease_fd = -1;  // open while the lease is held
    std::atomic<bool> stop{false};
    std::thread privatizer;

    void release_lease() {
        if (lease_fd < 0) return;
        fcntl(lease_fd, F_SETLEASE, F_UNLCK);
        close(lease_fd);
        lease_fd = -1;
    }

    void make_private() {
        std::uint8_t* fresh = map_aligned(size, -1);
        if (fresh == nullptr) return;  // the lease stays on
        const std::size_t length = whole_pages(size);
        for (std::size_t at = 0; at < size; at += kStretch) {
            if (stop.load(std::memory_order_relaxed)) {
                munmap(fresh, length);
                return;
            }
            std::memcpy(fresh + at, base + at, std::min(kStretch, size - at));
        }
        if (mprotect(fresh, length, PROT_READ) != 0 ||
            mremap(fresh, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, base) == MAP_FAILED) {
            munmap(fresh, length);
            return;
        }
        release_lease();
    }

    ~Mapping() {
        stop.store(true, std::memory_order_relaxed);
        if (privatizer.joinable()) privatizer.join();
        if (base != nullptr) munmap(base, whole_pages(size));
        release_lease();
    }
};

FileBytes::FileBytes() = default;

FileBytes::FileBytes(std::vector<std::uint8_t> bytes)
    : read_(std::move(bytes)), data_(read_.data()), size_(read_.size()) {}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : read_(std::move(other.read_)), mapping_(std::move(other.mapping_)), data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this == &other) return *this;
    read_ = std::move(other.read_);
    mapping_ = std::move(other.mapping_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
    return *this;
}

FileBytes::~FileBytes() = default;

void FileBytes::clear() {
    mapping_.reset();
    read_.clear();
    data_ = nullptr;
    size_ = 0;
}

bool FileBytes::map(int fd, std::size_t size) {
    clear();
    if (size == 0) return false;
    auto mapping = std::make_unique<Mapping>();
    mapping->lease_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (mapping->lease_fd < 0) return false;
    // A writer's open tells the lease's holder by a signal, SIGIO unless
    // another is named; SIGURG goes unseen unless a program asks for it.
    if (fcntl(mapping->lease_fd, F_SETSIG, SIGURG) != 0 || fcntl(mapping->lease_fd, F_SETLEASE, F_RDLCK) != 0)
        return false;
    // The size the caller saw must be the file's under the lease.
    struct stat st {};
    if (fstat(mapping->lease_fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    mapping->base = map_aligned(size, mapping->lease_fd);
    if (mapping->base == nullptr) return false;
    mapping->size = size;
    Mapping* m = mapping.get();
    try {
        mapping->privatizer = std::thread([m] { m->make_private(); });
    } catch (const std::system_error&) {
        return false;
    }
    data_ = mapping->base;
    size_ = size;
    mapping_ = std::move(mapping);
    return true;
}

void FileBytes::wait_private() {
    if (mapping_ != nullptr && mapping_->privatizer.joinable()) mapping_->privatizer.join();
}

bool operator==(const FileBytes& a, const std::vector<std::uint8_t>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace korvane::platform
