// Large buffers mapped straight from the system rather than from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::platform {

// Zero-filled read-write memory of a fixed size whose pages are backed only
// once touched. Where the system offers them the mapping asks for huge pages:
// filling a buffer of many megabytes then takes a handful of first-touch
// faults instead of one per small page, which on a virtual machine cost tens
// of microseconds each. Move-only; the mapping goes with the object.
class PageBuffer {
public:
    PageBuffer() = default;
    // Empty (data() null, size() 0) when `bytes` is 0 or the system refuses.
    explicit PageBuffer(std::size_t bytes);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // what was mapped, from before the alignment
    std::size_t mapped_ = 0;
};

}  // namespace korvane::platform
