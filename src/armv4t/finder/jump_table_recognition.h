// The pending patterns of a function walk's jump-table recognition: a Thumb
// load of a byte or halfword offset about to be added to pc, and a load of a
// code address from a word table about to be branched to.
#pragma once

#include "src/platform/types.h"

namespace korvane {

// LDRB or LDRH of an offset from a pc-relative table, maybe doubled by an
// LSL #1, waiting for the ADD pc that adds it.
struct RelativePattern {
    bool active = false;
    bool shifted = false;  // the LSL #1 was met
    u8 index = 0;          // register holding the offset
    u32 table = 0;
    u32 entry_size = 0;    // 1 or 2
    u32 count = 0;
    u32 expected = 0;      // address the next part must sit at
};

// A load of a word from a table, waiting for the branch through it.
struct WordPattern {
    bool active = false;
    u32 table = 0;
    u32 entry_size = 0;   // stride between entries
    u8 loaded = 0;        // register holding the loaded word
    bool bounded = false;
    u32 bound = 0;        // entries, when bounded
    bool byte_index = false;    // indexed by a loaded byte
    bool second_level = false;  // a table of tables, reached through a byte index
    bool is_signed = false;     // the byte index is signed
};

// How a branch goes through a loaded word: BX (bit 0 picks the instruction
// set) or MOV pc.
enum class WordDispatch { interworking, plain };

struct TablePatterns {
    RelativePattern relative;
    WordPattern word;
};

// The process-wide switches, read once: automatic detection (off when
// "KORVANE_NO_JT" is set to anything) and the "[jt]" report lines (on when
// "KORVANE_JT_REPORT" is set to anything).
bool jump_table_detection_enabled();
bool jt_report_enabled();

}  // namespace korvane
