#include "src/platform/pages.h"

#include <sys/mman.h>

#include <utility>

namespace korvane::platform {

namespace {

// The huge page size of x86-64 and AArch64 Linux; a mapping starting on such
// a boundary can be backed by them from its first byte.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

PageBuffer::PageBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    const std::size_t mapped = bytes + kHugePage;  // room to start on a boundary
    if (mapped < bytes) return;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    data_ = reinterpret_cast<std::uint8_t*>(aligned);
    size_ = bytes;
    mapping_ = mapping;
    mapped_ = mapped;
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the buffer works the same.
    (void)madvise(data_, size_, MADV_HUGEPAGE);
#endif
}

PageBuffer::~PageBuffer() {
    if (mapping_ != nullptr) munmap(mapping_, mapped_);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        PageBuffer old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

}  // namespace korvane::platform
