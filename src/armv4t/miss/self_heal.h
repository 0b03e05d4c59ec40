// Self-heal outputs: the session's misses as proposals for the offline
// translator. A TOML fragment of [[extra_func]] proposals (runs of misses
// that look like the case targets of a computed jump are flagged), a one-line
// JSON document with the coverage counters and every miss, and a report on
// stdout at exit. The fragment and the JSON document are rewritten atomically
// at every new miss address, once more before a fatal stop, and at exit.
//
// Guest thread only.
#pragma once

#include <string>
#include <vector>

#include "src/armv4t/miss/miss_table.h"
#include "src/platform/types.h"

namespace korvane {

// One run of misses found by clustering: indices into the sorted miss list.
struct SelfHealCluster {
    u64 first = 0;                      // index of the run's first miss
    u64 end = 0;                        // one past its last miss
    bool jump_table_candidate = false;  // long enough to be flagged
};

// The identity written into the outputs; null stores an empty text.
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);

// The fragment and JSON paths (null or empty: that output is not written).
// The first call installs the abort handler; every call writes both outputs
// with the phase "running".
void self_heal_set_persist_paths(const char* fragment_path, const char* json_path);

// Writes the fragment and the JSON document with "phase" = state.
void self_heal_persist(const char* state);

// Prints the exit report on stdout; with misses and a path, writes the
// fragment there.
void self_heal_write_report(const char* fragment_path);

// Writes the JSON document with the phase "exit"; false for a null path or a
// failed write.
bool self_heal_write_coverage_json(const char* path);

// The JSON document without a phase and without the final line feed.
std::string self_heal_misses_json();

// Empties the miss table and zeroes the interpreted-instruction counter.
void self_heal_reset();

bool self_heal_any_misses();
u32 self_heal_distinct_misses();
u64 self_heal_interpreted_insns();

// Runs of same-mode misses, each at most `gap` bytes after the previous one;
// a run of at least `minimum` misses is flagged. Every miss lies in exactly
// one run. The callers pass sorted_misses(), 128 and 3.
std::vector<SelfHealCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses, u32 gap,
                                                      u64 minimum);

// Called by the fatal stops in normal context just before they abort: writes
// the outputs with the phase "abort" once, when the abort handler has been
// installed (the signal handler itself only passes the signal on).
void self_heal_flush_before_abort();

}  // namespace korvane
