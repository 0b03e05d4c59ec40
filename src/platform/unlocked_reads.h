// Reads of guest state from another thread without a lock.
//
// The observing debug server copies guest memory, I/O registers and the last
// picture while the frame loop runs the guest; a copy may show a torn value,
// which its protocol documents. While an UnlockedReads lives, ThreadSanitizer
// does not record this thread's reads, so those copies are not reported
// against the guest's writes beside them (whichever comes first). Writes are
// still checked, and reads everywhere else. Outside a ThreadSanitizer build
// it does nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace korvane::platform {

struct UnlockedReads {
    UnlockedReads() { ignore_reads(true); }
    ~UnlockedReads() { ignore_reads(false); }
    UnlockedReads(const UnlockedReads&) = delete;
    UnlockedReads& operator=(const UnlockedReads&) = delete;

private:
    static void ignore_reads([[maybe_unused]] bool on) {
#if defined(__SANITIZE_THREAD__)
        if (on) AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        else AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    }
};

}  // namespace korvane::platform
