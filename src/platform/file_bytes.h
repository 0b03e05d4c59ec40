// The bytes of a file as the program holds them, read or mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvane::platform {

// A file's bytes, the program's own: nothing done to the file later reaches
// them. Either read into memory, or mapped: the mapping's pages are at first
// the system's cache of the file, so the bytes can be read at once, with
// nothing copied or zeroed first. A thread beside the program then gives the
// mapping pages of its own; until it has, a lease on the file holds off any
// writer and any truncation (they wait for it). A mapped file's bytes are
// read-only.
class FileBytes {
public:
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    FileBytes();
    explicit FileBytes(std::vector<std::uint8_t> bytes);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // Maps the regular file open for reading at `fd`, `size` bytes, in
    // place of what *this held; false, with *this empty, where the system
    // gives no lease on it (another holds it open for writing, it belongs to
    // another user, its file system has none) or cannot map it: read it then.
    bool map(int fd, std::size_t size);
    bool mapped() const { return mapping_ != nullptr; }
    // Blocks until every page is the program's own (at once when read).
    void wait_private();

    // Writable only for a read: the read's own pieces land here.
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    void clear();

private:
    struct Mapping;
    std::vector<std::uint8_t> read_;
    std::unique_ptr<Mapping> mapping_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

bool operator==(const FileBytes& a, const std::vector<std::uint8_t>& b);

}  // namespace korvane::platform
