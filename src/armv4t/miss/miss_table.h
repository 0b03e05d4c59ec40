// The session's miss table: every guest address that had to run without a
// translated function, the count of instructions the interpreter ran, and the
// two fatal stops of the miss path.
//
// Guest thread only; nothing here takes a lock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "src/platform/types.h"

// One address of the miss table.
struct MissRec {
    u8 thumb = 0;             // instruction set of the latest miss here: 1 Thumb, 0 ARM
    u64 count = 0;            // dispatch misses here (a top-level bridge run starts a record at 0)
    u8 top_level_logged = 0;  // the bridge's top-level notice has been given for this address
};

// Guest address (bit 0 clear) to its record, one record per address whatever
// the instruction set.
extern std::map<u32, MissRec> g_misses;

// Guest instructions the interpreter ran (bridge runs and forced steps) since
// the last reset.
extern u64 g_interp_insns;

namespace korvane {

// One miss as clustering and the self-heal outputs see it.
struct SelfHealMiss {
    u32 pc = 0;
    u8 thumb = 0;
    u64 count = 0;
};

// Where fatal_abort appends its crash log. Empty (the default) means
// "crash.log" in the program file's folder; tests point it elsewhere.
void set_crash_log_path(const std::string& path);

}  // namespace korvane

// The records of g_misses in ascending address order.
std::vector<korvane::SelfHealMiss> sorted_misses();

// Whether strict static mode (KORVANE_STRICT_STATIC) is on. The variable is
// read on the first question and again only after a refresh.
extern int g_strict_static;  // -1: not read yet
bool strict_static_from_environment();
inline bool strict_static_enabled() {
    return g_strict_static < 0 ? strict_static_from_environment() : g_strict_static != 0;
}
void refresh_strict_static();

// Interpreter use in strict static mode: prints why, dumps the newest trace
// records and aborts. `what` is "bridge" or "forced".
[[noreturn]] void reject_strict_interpreter(u32 pc, const char* what);

// Prints the message, appends it and the miss list to the crash log, dumps
// the newest trace records, writes the self-heal outputs one last time and
// aborts.
[[noreturn]] void fatal_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
