// When a compile of work RAM code pays: code whose bytes keep being rewritten
// stays on the interpreter bridge until it settles.
//
// Each RAM entry keeps what its requests (each a call or a hot loop that
// found no overlay for the bytes there now) saw of its code: the ranges that
// tell whether the code changed (those its last compile was written from, or
// the first bytes at the entry before any), their content, and how many
// requests found them unchanged since they last changed. Every change found
// is a rewrite; rewrites are also counted per write-counter page, so an
// entry new to a buffer that other code was rewritten in inherits its
// history. Code never rewritten is compiled as the switches say (at its first
// miss, or once hot). Rewritten code waits for twice as many unchanged
// requests after each rewrite (up to kSettleHitLimit), and at least for as
// many as it takes the interpreted calls to cost what a compile costs (the
// compiles' measured time against the shortest time seen between two
// requests): rewritten again before that, it never paid for a compile.
// Code that takes turns with a few others at one address (a harness that
// copies one of its routines there before each call) never settles, but each
// of its contents comes back: the entry remembers the last kRecentContents
// contents it was seen with at a request after a write to its pages, and one
// seen kRecurrencesNeeded times is compiled at once. That compile runs again
// whenever the content is back (the earlier compiles are kept), so it pays
// however short the turns are. A harness that also patches a count into an
// instruction of its routine (`mov r1, #count` before a loop) makes a new
// content of every count: where two contents of an ARM entry differ only in
// the immediate fields of such instructions (MOV or ADD, see
// armv4t::immediate_may_be_live), the entry reads those fields live from
// then on, its contents are told apart without them, and its compile reads
// them when it runs.
#pragma once

#include <array>
#include <unordered_map>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/overlay/overlay_source_unit.h"

namespace korvane {

// The most unchanged requests rewritten code waits for: a settled entry is
// compiled at last, however often it was rewritten before.
constexpr u32 kSettleShiftLimit = 14;
constexpr u64 kSettleHitLimit = u64{1} << kSettleShiftLimit;

// The bytes at an entry that stand for its code before it was ever compiled.
constexpr u32 kSettleProbeBytes = 32;

// What a compile is taken to cost before one was measured.
constexpr u64 kAssumedCompileNs = 10'000'000;

// Unchanged requests a RAM entry rewritten `rewrites` times waits for before
// it is compiled again: 0 when it was never rewritten; else 2^rewrites, at
// least `compile_ns` / `call_ns` (every one when no call time is known yet),
// at most kSettleHitLimit.
u64 settle_hits_needed(u32 rewrites, u64 compile_ns, u64 call_ns);

// Contents of an entry's code remembered, and the sightings of one that make
// it due although the code keeps being rewritten.
constexpr std::size_t kRecentContents = 8;
constexpr u32 kRecurrencesNeeded = 3;

// One content the code at an entry was seen with: the probe's bytes.
struct SeenContent {
    std::array<u8, kSettleProbeBytes> bytes{};
    u32 seen = 0;       // sightings
    u64 last_seen = 0;  // the entry's sighting count at the last one
};

// What the requests of one RAM entry saw.
struct RamSettling {
    std::vector<GuestRange> watch;  // the bytes that tell a rewrite
    std::vector<u8> bytes;          // their content when last looked at
    std::vector<u32> pages;         // the write-counter pages under them
    u64 hits = 0;                   // requests since the bytes last changed
    u32 rewrites = 0;               // changes found
    i64 last_request_ns = 0;        // host time of the last request (0: none)
    u64 call_ns = 0;                // shortest time between two requests (0: none yet)
    std::vector<SeenContent> recent;  // at most kRecentContents, by their last sighting
    u64 sightings = 0;
    u64 page_writes = 0;  // the sum of the pages' write counters at the last request
    u32 immediate_words = 0;  // bit i: the immediate of the probe's word i is read live
};

// Work RAM as the policy reads it.
struct RamView {
    const u8* ewram = nullptr;
    const u8* iwram = nullptr;
};

// Watches `ranges` (inside EWRAM or IWRAM) from now on, as they are in `ram`;
// the hits start again at 0, the rewrites stay.
void settling_watch(RamSettling& s, const std::vector<GuestRange>& ranges, const RamView& ram);

// The ranges that stand for the code at `pc` before it was compiled: the
// kSettleProbeBytes from pc, clipped to its memory.
std::vector<GuestRange> settling_probe(u32 pc);

// One request at host time `now_ns`: a hit when the watched bytes are what
// they were; otherwise a rewrite,
// the new bytes watched from now, and the hits start again at 1. True for a
// rewrite.
bool settling_request(RamSettling& s, const RamView& ram, i64 now_ns);

// A sighting of the code at `pc` (the probe's bytes there now), made at the
// entry's first request and at each one after its pages were written: how
// often this content has been seen, this time included. The content seen
// longest ago makes room for a new one.
// For ARM code (`arm`) it first learns the immediates that are read live.
u32 settling_sighting(RamSettling& s, const RamView& ram, u32 pc, bool arm);

// The addresses of the words at the entry `pc` whose immediates are read
// live, ascending.
std::vector<u32> settling_immediates(const RamSettling& s, u32 pc);

// The immediate field of the little-endian ARM word at `word`: its low 12
// bits, the first byte and the low half of the second.
inline u16 immediate_field(const u8* word) { return static_cast<u16>(word[0] | (word[1] & 0xFu) << 8); }
inline void clear_immediate_field(u8* word) {
    word[0] = 0;
    word[1] &= 0xF0u;
}

// Zeroes the immediate fields of those of `immediates` that lie in the `n`
// bytes at `bytes`, guest address `start`.
void clear_immediates(u8* bytes, u32 start, u32 n, const std::vector<u32>& immediates);

// Whether the `n` bytes at `live` (guest address `start`) are `held` but for
// the immediate fields of `immediates` (ascending; held zero in `held`).
bool same_but_immediates(const u8* live, const u8* held, u32 start, u32 n, const std::vector<u32>& immediates);

// Rewrites counted per write-counter page: the most any entry there saw.
using PageRewrites = std::unordered_map<u32, u32>;

// Notes the rewrites of `s` on its pages.
void note_page_rewrites(PageRewrites& pages, const RamSettling& s);

// The rewrites that count for `s`: its own, or more when its pages saw more.
u32 settling_rewrites(const PageRewrites& pages, const RamSettling& s);

}  // namespace korvane
