#include "src/runtime/diagnostics/replay_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/runtime/diagnostics/replay_hash.h"

namespace korvane::debug {
namespace {

using RecordHeader = ReplayWriter::RecordHeader;

constexpr u64 kHeaderBytes = ReplayWriter::kRecordHeaderBytes;
constexpr u64 kRingMask = ReplayWriter::kRingMask;
constexpr u64 kMaxPayload = ReplayWriter::kMaxRecordBytes - kHeaderBytes;

constexpr u32 kStatusOk = 0;
constexpr u32 kStatusInvalid = 2;
constexpr u32 kStatusIoError = 3;

constexpr const char* kInvalidText = "invalid or oversized replay write";
constexpr const char* kIoErrorText = "replay file write failed";
constexpr const char* kBehindText = "replay disk writer fell behind; bounded queue full";

constexpr size_t kStreamBufferBytes = 64 * 1024;
constexpr size_t kCopyChunkBytes = 8192;
constexpr i64 kFlushIntervalNs = 100'000'000;

// Bytes of a record's payload taken from the caller's memory.
struct Piece {
    const void* data;
    u64 size;
};

void append_u32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

void append_string(std::vector<u8>& out, const std::string& s) {
    append_u32(out, static_cast<u32>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Reads `begin`'s payload back; every length is checked against what is left.
struct PayloadReader {
    const std::vector<u8>& bytes;
    size_t at = 0;

    bool read_u32(u32* v) {
        if (bytes.size() - at < 4) return false;
        *v = u32{bytes[at]} | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16 | u32{bytes[at + 3]} << 24;
        at += 4;
        return true;
    }
    bool read_string(std::string* s) {
        u32 n = 0;
        if (!read_u32(&n) || bytes.size() - at < n) return false;
        s->assign(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        return true;
    }
};

// The delay before each frame record that tests use to make the worker slow.
i64 read_test_delay_us() {
    const char* text = platform::env_raw("KORVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || v <= 0) return 0;
    return std::min<long long>(v, INT64_MAX / 1000);
}

// Copies `size` bytes into the ring. Fingerprint regions are hundreds of
// kilobytes a frame that only the worker reads, much later: large copies go
// around the frame loop's caches with streaming stores, which also skips
// reading each ring line before it is overwritten. Small records (lines,
// headers) are copied as usual. The fence orders the streamed bytes before
// the release store that publishes them.
constexpr u64 kStreamCopyMinBytes = 4096;

void copy_to_ring(u8* dst, const u8* src, u64 size) {
#if defined(__SSE2__)
    if (size >= kStreamCopyMinBytes) {
        const u64 lead = (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15;
        std::memcpy(dst, src, static_cast<size_t>(lead));
        dst += lead;
        src += lead;
        size -= lead;
        for (; size >= 64; size -= 64, dst += 64, src += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
        }
        std::memcpy(dst, src, static_cast<size_t>(size));
        _mm_sfence();
        return;
    }
#endif
    std::memcpy(dst, src, static_cast<size_t>(size));
}

u8* allocate_ring() {
    void* p = std::calloc(ReplayWriter::kRingBytes, 1);
    if (!p) throw std::bad_alloc();
    return static_cast<u8*>(p);
}

}  // namespace

struct ReplayRingFree {
    void operator()(u8* p) const { std::free(p); }
};

struct ReplayWriter::Impl {
    // Zero-filled by the allocator: pages the producer has not reached yet
    // are not touched at creation.
    std::unique_ptr<u8, ReplayRingFree> ring{allocate_ring()};
    // The worker's read position, given back after each record.
    std::atomic<u64> tail{0};
    // One past the last complete record, published by the producer.
    std::atomic<u64> published_head{0};
    // Leaves 0 only once, by compare-and-swap, so the first failure stays.
    std::atomic<u32> status{kStatusOk};
    bool behind = false;  // producer only
    std::atomic<bool> stop{false};
    u64 head = 0;  // producer only: where the next record goes
    // The worker sleeps on `wake` while the ring is empty, `sleeping` set;
    // the producer takes the lock and notifies only then.
    std::mutex wake_mutex;
    std::condition_variable wake;
    std::atomic<bool> sleeping{false};
    std::thread worker;
    std::atomic<bool> shut_down{false};
    i64 test_delay_us = 0;

    // After the producer published a record or asked the worker to stop.
    void wake_worker() {
        if (!sleeping.load(std::memory_order_seq_cst)) return;
        std::lock_guard<std::mutex> lock(wake_mutex);
        wake.notify_one();
    }

    void fail(u32 why) {
        u32 expected = kStatusOk;
        status.compare_exchange_strong(expected, why, std::memory_order_acq_rel);
    }

    u64 free_bytes() const { return (tail.load(std::memory_order_acquire) - head - 1) & kRingMask; }

    void copy_in(u64 at, const void* data, u64 size) {
        const u8* src = static_cast<const u8*>(data);
        at &= kRingMask;
        u64 first = std::min(size, kRingBytes - at);
        copy_to_ring(ring.get() + at, src, first);
        if (size > first) copy_to_ring(ring.get(), src + first, size - first);
    }

    bool push(const RecordHeader& h, const Piece* pieces, unsigned count);
    void run();
    const char* failure_text() const;
};

bool ReplayWriter::Impl::push(const RecordHeader& h, const Piece* pieces, unsigned count) {
    if (stop.load(std::memory_order_acquire)) return false;
    if (status.load(std::memory_order_acquire) != kStatusOk) return false;
    if (h.payload_length > kMaxPayload) {
        fail(kStatusInvalid);
        return false;
    }
    const u64 need = kHeaderBytes + h.payload_length;
    if (free_bytes() < need) {
        behind = true;
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (pieces[i].size != 0 && pieces[i].data == nullptr) {
            fail(kStatusInvalid);
            return false;
        }
    }
    copy_in(head, &h, kHeaderBytes);
    u64 at = head + kHeaderBytes;
    for (unsigned i = 0; i < count; ++i) {
        if (pieces[i].size == 0) continue;
        copy_in(at, pieces[i].data, pieces[i].size);
        at += pieces[i].size;
    }
    head = (head + need) & kRingMask;
    behind = false;
    published_head.store(head, std::memory_order_seq_cst);
    wake_worker();
    return true;
}

const char* ReplayWriter::Impl::failure_text() const {
    switch (status.load(std::memory_order_acquire)) {
        case kStatusInvalid: return kInvalidText;
        case kStatusIoError: return kIoErrorText;
        default: return nullptr;
    }
}

namespace {

// The worker's side: the open files, their buffers and the hash cache. Every
// failure returns false, which ends the worker with an I/O error.
class Worker {
public:
    explicit Worker(ReplayWriter::Impl& w)
        : w_(w), replay_buffer_(kStreamBufferBytes), state_buffer_(kStreamBufferBytes) {}

    void run() {
        last_flush_ns_ = platform::steady_ns();
        for (;;) {
            u64 head = w_.published_head.load(std::memory_order_acquire);
            const u64 tail = w_.tail.load(std::memory_order_relaxed);
            if (head == tail) {
                if (w_.stop.load(std::memory_order_acquire)) {
                    head = w_.published_head.load(std::memory_order_acquire);
                    if (head == tail) {
                        if (!close_files()) w_.fail(kStatusIoError);
                        return;
                    }
                } else {
                    if (!flush_check()) return io_error();
                    sleep_until_record(tail);
                    continue;
                }
            }
            RecordHeader h;
            copy_out(tail, &h, kHeaderBytes);
            if (h.payload_length > kMaxPayload) return io_error();
            if (!handle(h, (tail + kHeaderBytes) & kRingMask)) return io_error();
            w_.tail.store((tail + kHeaderBytes + h.payload_length) & kRingMask, std::memory_order_release);
            if (!flush_check()) return io_error();
        }
    }

private:
    ReplayWriter::Impl& w_;
    std::FILE* replay_ = nullptr;
    std::FILE* state_ = nullptr;
    std::vector<char> replay_buffer_;
    std::vector<char> state_buffer_;
    u64 checkpoint_offset_ = 0;
    u64 part_hashes_[ReplayWriter::kMaxParts] = {};
    bool dirty_ = false;
    i64 last_flush_ns_ = 0;

    // The two pieces of `size` ring bytes at `at` (the second empty unless
    // they cross the ring end).
    struct Span {
        const u8* first;
        u64 first_size;
        const u8* second;
        u64 second_size;
    };
    Span span(u64 at, u64 size) const {
        at &= kRingMask;
        const u64 first = std::min(size, ReplayWriter::kRingBytes - at);
        return {w_.ring.get() + at, first, w_.ring.get(), size - first};
    }

    void copy_out(u64 at, void* out, u64 size) const {
        if (size == 0) return;
        Span s = span(at, size);
        std::memcpy(out, s.first, static_cast<size_t>(s.first_size));
        std::memcpy(static_cast<u8*>(out) + s.first_size, s.second, static_cast<size_t>(s.second_size));
    }

    u64 hash(u64 at, u64 size) const {
        Span s = span(at, size);
        ReplayHash h;
        h.update(s.first, s.first_size);
        h.update(s.second, s.second_size);
        return h.finish();
    }

    static bool write_all(std::FILE* f, const void* data, u64 size) {
        return size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), f) == size;
    }

    bool write_span(std::FILE* f, u64 at, u64 size) const {
        Span s = span(at, size);
        return write_all(f, s.first, s.first_size) && write_all(f, s.second, s.second_size);
    }

    void io_error() {
        w_.fail(kStatusIoError);
        close_files();
    }

    // Closes the ".state" file, then the ".replay" file.
    bool close_files() {
        bool ok = true;
        if (state_ && std::fclose(state_) != 0) ok = false;
        if (replay_ && std::fclose(replay_) != 0) ok = false;
        state_ = nullptr;
        replay_ = nullptr;
        return ok;
    }

    // Until a record past `tail` is published or the worker is to stop; while
    // written data waits unflushed, no longer than its flush is due in.
    void sleep_until_record(u64 tail) {
        std::unique_lock<std::mutex> lock(w_.wake_mutex);
        w_.sleeping.store(true, std::memory_order_seq_cst);
        const auto ready = [&] {
            return w_.published_head.load(std::memory_order_seq_cst) != tail ||
                   w_.stop.load(std::memory_order_seq_cst);
        };
        if (dirty_) {
            const i64 due = last_flush_ns_ + kFlushIntervalNs - platform::steady_ns();
            if (due > 0) w_.wake.wait_for(lock, std::chrono::nanoseconds(due), ready);
        } else {
            w_.wake.wait(lock, ready);
        }
        w_.sleeping.store(false, std::memory_order_relaxed);
    }

    bool flush_check() {
        if (!dirty_) return true;
        const i64 now = platform::steady_ns();
        if (now - last_flush_ns_ < kFlushIntervalNs) return true;
        if (state_ && std::fflush(state_) != 0) return false;
        if (replay_ && std::fflush(replay_) != 0) return false;
        last_flush_ns_ = now;
        dirty_ = false;
        return true;
    }

    bool handle(const RecordHeader& h, u64 payload) {
        switch (h.type) {
            case ReplayWriter::kBegin: return begin(payload, h.payload_length);
            case ReplayWriter::kSnapshot: return snapshot(h, payload);
            case ReplayWriter::kLine:
                if (!replay_ || !write_span(replay_, payload, h.payload_length)) return false;
                dirty_ = true;
                return true;
            case ReplayWriter::kFrame: return frame(h, payload);
            case ReplayWriter::kRemove: return remove(payload, h.payload_length);
            case ReplayWriter::kEnd:
                if (!close_files()) return false;
                dirty_ = false;
                return true;
            default: return false;
        }
    }

    bool begin(u64 payload, u64 size) {
        std::vector<u8> bytes(static_cast<size_t>(size));
        copy_out(payload, bytes.data(), size);
        PayloadReader in{bytes};
        std::string path;
        std::string header;
        u32 copies = 0;
        u32 writes = 0;
        if (!in.read_string(&path) || !in.read_string(&header) || !in.read_u32(&copies) || !in.read_u32(&writes)) {
            return false;
        }
        // Each entry takes at least its two lengths: counts beyond what the
        // payload could hold are refused before anything is opened.
        if ((copies + u64{writes}) * 8 > bytes.size() - in.at) return false;
        std::vector<ReplayWriter::Sidecar> copy_list(copies);
        for (auto& c : copy_list) {
            if (!in.read_string(&c.first) || !in.read_string(&c.second)) return false;
        }
        std::vector<ReplayWriter::Sidecar> write_list(writes);
        for (auto& c : write_list) {
            if (!in.read_string(&c.first) || !in.read_string(&c.second)) return false;
        }

        if (!close_files()) return false;
        std::fill(std::begin(part_hashes_), std::end(part_hashes_), 0);
        checkpoint_offset_ = 0;
        replay_ = std::fopen(path.c_str(), "wb");
        state_ = std::fopen((path + ".state").c_str(), "wb");
        if (!replay_ || !state_) return false;
        if (std::setvbuf(replay_, replay_buffer_.data(), _IOFBF, replay_buffer_.size()) != 0 ||
            std::setvbuf(state_, state_buffer_.data(), _IOFBF, state_buffer_.size()) != 0) {
            return false;
        }
        if (!write_all(replay_, header.data(), header.size())) return false;
        for (const auto& [source, destination] : copy_list) {
            if (!copy_optional(source, destination)) return false;
        }
        for (const auto& [content, destination] : write_list) {
            std::FILE* f = std::fopen(destination.c_str(), "wb");
            if (!f) return false;
            const bool written = write_all(f, content.data(), content.size());
            if (std::fclose(f) != 0 || !written) return false;
        }
        dirty_ = true;
        return true;
    }

    // Copies `source` to `destination`; a missing source is skipped.
    static bool copy_optional(const std::string& source, const std::string& destination) {
        std::FILE* in = std::fopen(source.c_str(), "rb");
        if (!in) return errno == ENOENT;
        std::FILE* out = std::fopen(destination.c_str(), "wb");
        if (!out) {
            std::fclose(in);
            return false;
        }
        char chunk[kCopyChunkBytes];
        bool ok = true;
        for (;;) {
            const size_t n = std::fread(chunk, 1, sizeof chunk, in);
            if (n == 0) break;
            if (std::fwrite(chunk, 1, n, out) != n) {
                ok = false;
                break;
            }
        }
        if (std::ferror(in)) ok = false;
        if (std::fclose(in) != 0) ok = false;
        if (std::fclose(out) != 0) ok = false;
        return ok;
    }

    bool snapshot(const RecordHeader& h, u64 payload) {
        if (!state_ || !replay_) return false;
        if (!write_span(state_, payload, h.payload_length)) return false;
        const u64 digest = hash(payload, h.payload_length);
        if (std::fprintf(replay_, "S %" PRIu64 " %" PRIu64 " %016" PRIx64 " %c\n", checkpoint_offset_,
                         h.payload_length, digest, static_cast<char>(h.kind & 0xFF)) < 0) {
            return false;
        }
        checkpoint_offset_ += h.payload_length;
        dirty_ = true;
        return true;
    }

    bool frame(const RecordHeader& h, u64 payload) {
        if (w_.test_delay_us > 0) platform::sleep_ns(w_.test_delay_us * 1000);
        if (!replay_ || h.part_count > ReplayWriter::kMaxParts) return false;
        // "H", the frame number and up to twelve hashes of 17 characters.
        char text[32 + ReplayWriter::kMaxParts * 17];
        int n = std::snprintf(text, sizeof text, "H %" PRIu64, h.frame);
        u64 offset = 0;
        for (u32 i = 0; i < h.part_count; ++i) {
            // An unchanged part repeats its last hash (0 when none was
            // written in this segment).
            if (((h.unchanged_mask >> i) & 1u) == 0) {
                const u64 size = h.part_sizes[i];
                if (size > h.payload_length - offset) return false;
                part_hashes_[i] = hash(payload + offset, size);
                offset += size;
            }
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %016" PRIx64, part_hashes_[i]);
        }
        if (offset != h.payload_length) return false;
        text[n++] = '\n';
        if (!write_all(replay_, text, static_cast<u64>(n))) return false;
        dirty_ = true;
        return true;
    }

    bool remove(u64 payload, u64 size) {
        std::string path(static_cast<size_t>(size), '\0');
        copy_out(payload, path.data(), size);
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) return false;
        dirty_ = replay_ != nullptr;
        return true;
    }
};

}  // namespace

void ReplayWriter::Impl::run() {
    Worker worker_state(*this);
    worker_state.run();
}

ReplayWriter::ReplayWriter() : impl_(std::make_unique<Impl>()) {}

ReplayWriter::~ReplayWriter() {
    if (impl_) shutdown();
}

std::unique_ptr<ReplayWriter> ReplayWriter::create() {
    auto writer = std::make_unique<ReplayWriter>();
    Impl* impl = writer->impl_.get();
    impl->test_delay_us = read_test_delay_us();
    try {
        impl->worker = std::thread([impl] { impl->run(); });
    } catch (const std::system_error&) {
        writer->shutdown();
        return nullptr;
    }
    return writer;
}

bool ReplayWriter::begin(const std::string& path, const std::string& header, const std::vector<Sidecar>& copies,
                         const std::vector<Sidecar>& writes) {
    std::vector<u8> payload;
    append_string(payload, path);
    append_string(payload, header);
    append_u32(payload, static_cast<u32>(copies.size()));
    append_u32(payload, static_cast<u32>(writes.size()));
    for (const auto& [source, destination] : copies) {
        append_string(payload, source);
        append_string(payload, destination);
    }
    for (const auto& [content, destination] : writes) {
        append_string(payload, content);
        append_string(payload, destination);
    }
    RecordHeader h{};
    h.type = kBegin;
    h.payload_length = payload.size();
    const Piece piece{payload.data(), payload.size()};
    return impl_->push(h, &piece, 1);
}

bool ReplayWriter::snapshot(const void* data, u64 size, char kind) {
    RecordHeader h{};
    h.type = kSnapshot;
    h.payload_length = size;
    h.kind = static_cast<u8>(kind);
    const Piece piece{data, size};
    return impl_->push(h, &piece, 1);
}

bool ReplayWriter::line(const std::string& text) {
    RecordHeader h{};
    h.type = kLine;
    h.payload_length = text.size();
    const Piece piece{text.data(), text.size()};
    return impl_->push(h, &piece, 1);
}

bool ReplayWriter::frame(u64 frame_number, const Part* parts, unsigned count) {
    if (impl_->stop.load(std::memory_order_acquire) || impl_->status.load(std::memory_order_acquire) != kStatusOk) {
        return false;
    }
    if (count > kMaxParts || (count != 0 && parts == nullptr)) {
        impl_->fail(kStatusInvalid);
        return false;
    }
    RecordHeader h{};
    h.type = kFrame;
    h.part_count = count;
    h.frame = frame_number;
    Piece pieces[kMaxParts];
    unsigned carried = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (parts[i].unchanged) {
            h.unchanged_mask |= 1u << i;
            continue;
        }
        // Summed with a check, so that huge sizes cannot wrap into a small total.
        if (parts[i].size > kMaxPayload - h.payload_length) {
            impl_->fail(kStatusInvalid);
            return false;
        }
        h.part_sizes[i] = parts[i].size;
        h.payload_length += parts[i].size;
        pieces[carried++] = {parts[i].data, parts[i].size};
    }
    return impl_->push(h, pieces, carried);
}

bool ReplayWriter::remove(const std::string& path) {
    RecordHeader h{};
    h.type = kRemove;
    h.payload_length = path.size();
    const Piece piece{path.data(), path.size()};
    return impl_->push(h, &piece, 1);
}

bool ReplayWriter::end() {
    RecordHeader h{};
    h.type = kEnd;
    return impl_->push(h, nullptr, 0);
}

int ReplayWriter::status() const {
    const u32 s = impl_->status.load(std::memory_order_acquire);
    if (s == kStatusInvalid || s == kStatusIoError) return static_cast<int>(s);
    return impl_->behind ? 1 : 0;
}

const char* ReplayWriter::error() const {
    if (const char* text = impl_->failure_text()) return text;
    return impl_->behind ? kBehindText : nullptr;
}

u64 ReplayWriter::free_bytes() const { return impl_->free_bytes(); }

const char* ReplayWriter::shutdown() {
    if (!impl_->shut_down.load(std::memory_order_acquire)) {
        impl_->stop.store(true, std::memory_order_seq_cst);
        impl_->wake_worker();
        if (impl_->worker.joinable()) impl_->worker.join();
        impl_->shut_down.store(true, std::memory_order_release);
    }
    return impl_->failure_text();
}

}  // namespace korvane::debug
