#pragma once
// A buffer of a size fixed when it is made, zero at first without being
// written: its memory comes from calloc, which hands a large block over as
// fresh pages that the system zeroes when they are first touched. So a buffer
// sized for the largest case costs only what a session uses of it (the
// picture's view, the sound capture's recent entries). For types whose
// value-initialized state is all zero bytes.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace gba {

template <typename T>
class ZeroedBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit ZeroedBuffer(std::size_t n) : data_(allocate(n)), size_(n) {}
    ZeroedBuffer(const ZeroedBuffer& other) : data_(allocate(other.size_)), size_(other.size_) {
        std::memcpy(data_.get(), other.data_.get(), size_ * sizeof(T));
    }
    ZeroedBuffer& operator=(const ZeroedBuffer& other) {
        if (this != &other) *this = ZeroedBuffer(other);
        return *this;
    }
    ZeroedBuffer(ZeroedBuffer&&) noexcept = default;
    ZeroedBuffer& operator=(ZeroedBuffer&&) noexcept = default;

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    void swap(ZeroedBuffer& other) noexcept {
        data_.swap(other.data_);
        std::swap(size_, other.size_);
    }

    friend bool operator==(const ZeroedBuffer& a, const ZeroedBuffer& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    static T* allocate(std::size_t n) {
        void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    std::unique_ptr<T[], Free> data_;
    std::size_t size_;
};

}  // namespace gba
