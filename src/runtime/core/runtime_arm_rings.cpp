// Instruction fingerprint ring, IRQ log and SWI log, with their files.
//
// The large rings are allocated zero-filled on first use and kept until the
// process ends. Copy and query functions may run on the debug server's thread
// while the guest thread records: indices are relaxed atomics, and a record
// written at the same moment can be read half-written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"

namespace {

// A ring of fixed capacity, allocated on first use.
template <typename Record, u32 kCapacity>
struct Ring {
    Record* records = nullptr;
    std::atomic<u32> write{0};
    std::atomic<u32> count{0};

    bool allocate() {
        if (records == nullptr) records = static_cast<Record*>(std::calloc(kCapacity, sizeof(Record)));
        return records != nullptr;
    }

    void append(const Record& r) {
        const u32 w = write.load(std::memory_order_relaxed);
        records[w] = r;
        write.store((w + 1) % kCapacity, std::memory_order_relaxed);
        const u32 c = count.load(std::memory_order_relaxed);
        if (c < kCapacity) count.store(c + 1, std::memory_order_relaxed);
    }

    void clear() {
        write.store(0, std::memory_order_relaxed);
        count.store(0, std::memory_order_relaxed);
    }

    u32 size() const { return count.load(std::memory_order_relaxed); }

    // The i-th of the newest n records, oldest first.
    const Record& recent(u32 n, u32 i) const {
        const u32 first = (write.load(std::memory_order_relaxed) + kCapacity - n) % kCapacity;
        return records[(first + i) % kCapacity];
    }

    u32 copy_recent(Record* out, u32 n) const {
        if (out == nullptr || records == nullptr) return 0;
        const u32 c = size();
        if (n > c) n = c;
        for (u32 i = 0; i < n; ++i) out[i] = recent(n, i);
        return n;
    }
};

constexpr u32 kFingerprintCapacity = 8388608;
constexpr u32 kLogCapacity = 131072;

Ring<RuntimeFingerprint, kFingerprintCapacity> g_fp_ring;
Ring<RuntimeIrqLogEntry, kLogCapacity> g_irq_log;
Ring<RuntimeSwiLogEntry, kLogCapacity> g_swi_log;
bool g_swi_log_failed;

// Closes the file and tells whether everything written reached it.
bool finish(std::FILE* f) {
    const bool ok = std::ferror(f) == 0;
    return (std::fclose(f) == 0) && ok;
}

// The records are written to memory, then the file is replaced whole: a
// write that fails leaves the old file and no partial one.
template <typename Ring, typename WriteRecords>
u32 save_file(const char* path, const Ring& ring, const char*, u32 n, WriteRecords&& write_records) {
    if (path == nullptr || ring.records == nullptr || ring.size() == 0) return 0;
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* f = ::open_memstream(&bytes, &size);
    if (f == nullptr) return 0;
    write_records(f, n);
    const bool written = finish(f) && korvane::platform::write_file_atomic(path, bytes, size, nullptr);
    std::free(bytes);
    return written ? n : 0;
}

}  // namespace

extern "C" {

// ---- Fingerprints ----

void runtime_insn_fp() {
    if (!g_fp_ring.allocate()) {
        g_runtime_insn_trace = 0;
        return;
    }
    RuntimeFingerprint r;
    r.cycles = g_runtime_cycles;
    r.pc = g_cpu.R[15];
    r.cpsr = g_cpu.cpsr;
    std::memcpy(r.r, g_cpu.R, sizeof(r.r));
    g_fp_ring.append(r);
}

void runtime_fp_reset() { g_fp_ring.clear(); }

u32 runtime_fp_count() { return g_fp_ring.size(); }

u32 runtime_fp_save_file(const char* path) {
    const u32 n = g_fp_ring.size();
    return save_file(path, g_fp_ring, "wb", n, [](std::FILE* f, u32 count) {
        const u32 magic_and_size[2] = {0x31504647u /* "GFP1" */, sizeof(RuntimeFingerprint)};
        const u64 records = count;
        std::fwrite(magic_and_size, sizeof(magic_and_size), 1, f);
        std::fwrite(&records, sizeof(records), 1, f);
        for (u32 i = 0; i < count; ++i) std::fwrite(&g_fp_ring.recent(count, i), sizeof(RuntimeFingerprint), 1, f);
    });
}

u32 runtime_fp_save_tail_csv(const char* path, u32 n) {
    const u32 c = g_fp_ring.size();
    if (n == 0 || n > c) n = c;
    return save_file(path, g_fp_ring, "w", n, [](std::FILE* f, u32 count) {
        std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
        for (u32 i = 0; i < count; ++i) {
            const RuntimeFingerprint& r = g_fp_ring.recent(count, i);
            std::fprintf(f, "%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(r.cycles), r.pc, r.cpsr);
            for (u32 reg : r.r) std::fprintf(f, ",0x%08X", reg);
            std::fputc('\n', f);
        }
    });
}

u32 runtime_fp_query_pc(u32 pc, u32 max, u64* out) {
    const u32 c = g_fp_ring.size();
    if (out == nullptr || max == 0 || c == 0 || g_fp_ring.records == nullptr) return 0;
    u32 found = 0;
    for (u32 i = 0; i < c && found < max; ++i) {
        const RuntimeFingerprint& r = g_fp_ring.recent(c, i);
        if (r.pc == pc) out[found++] = r.cycles;
    }
    return found;
}

// ---- IRQ log: records always; a failed allocation is retried next time ----

void runtime_irq_log_record(u32 src, u32 ret, u32 cpsr) {
    if (!g_irq_log.allocate()) return;
    g_irq_log.append({g_runtime_cycles, src, ret, cpsr, g_runtime_irq_from_halt});
}

u32 runtime_irq_log_count() { return g_irq_log.size(); }

u32 runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, u32 n) { return g_irq_log.copy_recent(out, n); }

u32 runtime_irq_log_save_file(const char* path) {
    return save_file(path, g_irq_log, "wb", g_irq_log.size(), [](std::FILE* f, u32 count) {
        std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f);
        for (u32 i = 0; i < count; ++i) {
            const RuntimeIrqLogEntry& r = g_irq_log.recent(count, i);
            std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, static_cast<unsigned long long>(r.cycles),
                         r.src, r.ret, r.cpsr, r.from_halt);
        }
    });
}

// ---- SWI log: only under KORVANE_SWI_LOG (any value, tested once) ----

void runtime_swi_log_record(u32 imm, u32 ret, u32 r0, u32 r1, u32 r2, u32 lr, u32 iwflags) {
    static const bool enabled =
        korvane::platform::env_switch("KORVANE_SWI_LOG", korvane::platform::env_rule::any_value);
    if (!enabled || g_swi_log_failed) return;
    if (!g_swi_log.allocate()) {
        g_swi_log_failed = true;
        return;
    }
    g_swi_log.append({g_runtime_cycles, imm, ret, r0, r1, r2, lr, iwflags});
}

u32 runtime_swi_log_count() { return g_swi_log.size(); }

u32 runtime_swi_log_save_file(const char* path) {
    return save_file(path, g_swi_log, "wb", g_swi_log.size(), [](std::FILE* f, u32 count) {
        std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f);
        for (u32 i = 0; i < count; ++i) {
            const RuntimeSwiLogEntry& r = g_swi_log.recent(count, i);
            std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                         static_cast<unsigned long long>(r.cycles), r.imm, r.ret, r.r0, r.r1, r.r2, r.lr,
                         r.iwflags);
        }
    });
}

}  // extern "C"
