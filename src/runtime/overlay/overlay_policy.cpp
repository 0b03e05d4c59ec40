#include "src/runtime/overlay/overlay_policy.h"

#include <algorithm>
#include <cstring>

#include "machine/core/gba_memory.h"
#include "src/armv4t/arm_codegen/arm_codegen.h"
#include "src/armv4t/cpu/arm_decoder.h"

namespace korvane {
namespace {

constexpr u32 kEwramBase = 0x02000000;
constexpr u32 kEwramEnd = 0x02040000;
constexpr u32 kIwramBase = 0x03000000;
constexpr u32 kIwramEnd = 0x03008000;

// The end of the work RAM `address` lies in; 0 outside both.
u32 ram_end_of(u32 address) {
    if (address >= kEwramBase && address < kEwramEnd) return kEwramEnd;
    if (address >= kIwramBase && address < kIwramEnd) return kIwramEnd;
    return 0;
}

bool range_in_ram(const GuestRange& r) {
    return r.end > r.start && ram_end_of(r.start) != 0 && r.end <= ram_end_of(r.start);
}

const u8* ram_at(const RamView& ram, u32 address) {
    return address >= kIwramBase ? ram.iwram + (address - kIwramBase) : ram.ewram + (address - kEwramBase);
}

bool bytes_unchanged(const RamSettling& s, const RamView& ram) {
    const u8* at = s.bytes.data();
    for (const GuestRange& r : s.watch) {
        if (std::memcmp(ram_at(ram, r.start), at, r.end - r.start) != 0) return false;
        at += r.end - r.start;
    }
    return true;
}

using Probe = std::array<u8, kSettleProbeBytes>;
constexpr u32 kProbeWords = kSettleProbeBytes / 4;
constexpr u32 kImmediateField = 0xFFFu;

u32 probe_word(const Probe& p, u32 i) {
    return u32{p[4 * i]} | u32{p[4 * i + 1]} << 8 | u32{p[4 * i + 2]} << 16 | u32{p[4 * i + 3]} << 24;
}

// The words (bit i for word i) in which two contents of the ARM code at `pc`
// differ, when they differ only in the immediate fields of instructions whose
// immediate may be read live; 0 otherwise.
u32 immediate_words_between(const Probe& a, const Probe& b, u32 pc) {
    u32 words = 0;
    for (u32 i = 0; i < kProbeWords; ++i) {
        const u32 x = probe_word(a, i);
        const u32 y = probe_word(b, i);
        if (x == y) continue;
        if (((x ^ y) & ~kImmediateField) != 0) return 0;
        if (!armv4t::immediate_may_be_live(armv4t::ArmDecoder::decode(x, pc + 4 * i))) return 0;
        words |= 1u << i;
    }
    return words;
}

void clear_words(Probe& p, u32 words) {
    for (u32 i = 0; i < kProbeWords; ++i) {
        if ((words >> i & 1u) != 0) clear_immediate_field(&p[4 * i]);
    }
}

}  // namespace

void clear_immediates(u8* bytes, u32 start, u32 n, const std::vector<u32>& immediates) {
    for (const u32 at : immediates) {
        if (at < start || u64{at} + 4 > u64{start} + n) continue;
        clear_immediate_field(bytes + (at - start));
    }
}

bool same_but_immediates(const u8* live, const u8* held, u32 start, u32 n, const std::vector<u32>& immediates) {
    u32 done = 0;
    for (const u32 at : immediates) {
        if (at < start || u64{at} + 4 > u64{start} + n) continue;
        const u32 word = at - start;
        if (std::memcmp(live + done, held + done, word - done) != 0) return false;
        // The field held zero, the rest of the word as it is live.
        u8 cleared[4] = {live[word], live[word + 1], live[word + 2], live[word + 3]};
        clear_immediate_field(cleared);
        if (std::memcmp(cleared, held + word, 4) != 0) return false;
        done = word + 4;
    }
    return std::memcmp(live + done, held + done, n - done) == 0;
}

std::vector<u32> settling_immediates(const RamSettling& s, u32 pc) {
    std::vector<u32> at;
    for (u32 i = 0; i < kProbeWords; ++i) {
        if ((s.immediate_words >> i & 1u) != 0) at.push_back(pc + 4 * i);
    }
    return at;
}

u64 settle_hits_needed(u32 rewrites, u64 compile_ns, u64 call_ns) {
    if (rewrites == 0) return 0;
    const u64 backoff = u64{1} << std::min(rewrites, kSettleShiftLimit);
    const u64 paid = call_ns == 0 ? kSettleHitLimit : (compile_ns + call_ns - 1) / call_ns;
    return std::min(std::max(backoff, paid), kSettleHitLimit);
}

std::vector<GuestRange> settling_probe(u32 pc) {
    const u32 end = ram_end_of(pc);
    if (end == 0) return {};
    return {GuestRange{pc, std::min(end, pc + kSettleProbeBytes)}};
}

void settling_watch(RamSettling& s, const std::vector<GuestRange>& ranges, const RamView& ram) {
    s.watch.clear();
    s.bytes.clear();
    s.pages.clear();
    for (const GuestRange& r : ranges) {
        if (!range_in_ram(r)) continue;
        s.watch.push_back(r);
        const u8* from = ram_at(ram, r.start);
        s.bytes.insert(s.bytes.end(), from, from + (r.end - r.start));
        for (u32 page = gba::ram_write_page(r.start); page <= gba::ram_write_page(r.end - 1); ++page) {
            if (std::find(s.pages.begin(), s.pages.end(), page) == s.pages.end()) s.pages.push_back(page);
        }
    }
    s.hits = 0;
}

bool settling_request(RamSettling& s, const RamView& ram, i64 now_ns) {
    if (s.last_request_ns != 0 && now_ns > s.last_request_ns) {
        const u64 interval = static_cast<u64>(now_ns - s.last_request_ns);
        if (s.call_ns == 0 || interval < s.call_ns) s.call_ns = interval;
    }
    s.last_request_ns = now_ns;
    // Compared every time: host code (a state load, a debugger, a test) may
    // write RAM without moving the counters.
    if (bytes_unchanged(s, ram)) {
        ++s.hits;
        return false;
    }
    // The same ranges from now on, with what they hold now.
    u8* at = s.bytes.data();
    for (const GuestRange& r : s.watch) {
        std::memcpy(at, ram_at(ram, r.start), r.end - r.start);
        at += r.end - r.start;
    }
    ++s.rewrites;
    s.hits = 1;
    return true;
}

u32 settling_sighting(RamSettling& s, const RamView& ram, u32 pc, bool arm) {
    const u32 end = ram_end_of(pc);
    if (end == 0) return 0;
    const u32 length = std::min(end - pc, kSettleProbeBytes);
    Probe now{};
    std::memcpy(now.data(), ram_at(ram, pc), length);
    clear_words(now, s.immediate_words);
    ++s.sightings;
    for (SeenContent& c : s.recent) {
        if (c.bytes != now) continue;
        c.last_seen = s.sightings;
        return ++c.seen;
    }
    // A content that differs from one seen only in immediates: those are
    // read live from now on, and the contents that become one are counted
    // as one.
    u32 learnt = 0;
    for (const SeenContent& c : s.recent) {
        if (arm && length == kSettleProbeBytes) learnt |= immediate_words_between(c.bytes, now, pc);
    }
    if (learnt != 0) {
        s.immediate_words |= learnt;
        clear_words(now, s.immediate_words);
        std::vector<SeenContent> merged;
        for (SeenContent c : s.recent) {
            clear_words(c.bytes, s.immediate_words);
            const auto same = std::find_if(merged.begin(), merged.end(),
                                           [&](const SeenContent& m) { return m.bytes == c.bytes; });
            if (same == merged.end()) {
                merged.push_back(c);
            } else {
                same->seen += c.seen;
                same->last_seen = std::max(same->last_seen, c.last_seen);
            }
        }
        s.recent = std::move(merged);
        for (SeenContent& c : s.recent) {
            if (c.bytes != now) continue;
            c.last_seen = s.sightings;
            return ++c.seen;
        }
    }
    if (s.recent.size() < kRecentContents) {
        s.recent.push_back({now, 1, s.sightings});
        return 1;
    }
    SeenContent& oldest = *std::min_element(s.recent.begin(), s.recent.end(), [](const SeenContent& a,
                                                                                  const SeenContent& b) {
        return a.last_seen < b.last_seen;
    });
    oldest = {now, 1, s.sightings};
    return 1;
}

void note_page_rewrites(PageRewrites& pages, const RamSettling& s) {
    for (const u32 page : s.pages) {
        u32& seen = pages[page];
        seen = std::max(seen, s.rewrites);
    }
}

u32 settling_rewrites(const PageRewrites& pages, const RamSettling& s) {
    u32 most = s.rewrites;
    for (const u32 page : s.pages) {
        if (const auto it = pages.find(page); it != pages.end()) most = std::max(most, it->second);
    }
    return most;
}

}  // namespace korvane
