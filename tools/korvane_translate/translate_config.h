// The translator's configuration files: the tables of a game.toml (or of the
// BIOS's gba_bios.toml) that steer discovery. Other sections of the file are
// skipped, so the tables can live beside the session's own settings.
//
//   [[extra_func]]      addr, mode ("arm" | "thumb"), optional name, end, note
//   [[jump_table]]      addr, stride (4), count, format ("abs32"), optional
//                       entries_mode ("auto" | "arm" | "thumb" | "interworking"),
//                       name, note
//   [[data_range]]      start, end, optional name
//   [[code_copy]]       dest, source, length, optional name
//   [[exclude]]         addr, optional reason
//   [[thumb_relative_table]]  addr, entry_size (1 | 2), count, site
//   [[patched_immediate]]     addr (image address of an ARM instruction), note
//
// Reader rules: a line ends at LF; "#" outside double quotes starts a
// comment; "[[name]]" opens a record of a table, "[name]" a plain section;
// "key = value" lines belong to the record or section above them. Numbers
// are decimal or "0x" hexadecimal; strings are wrapped in double quotes.
// Inside the translator's tables an unknown key, a missing required key or
// a value that does not parse refuses the file, naming its line.
#pragma once

#include <string>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"

namespace korvane::translate {

// Where a record was written: for messages.
struct ConfigOrigin {
    std::string file;
    u32 line = 0;  // of the record's "[[...]]" line
};

struct ExtraFunc {
    u32 addr = 0;
    CpuMode mode = CpuMode::Arm;
    std::string name;  // empty: the translator names it
    // 0: none. Else the function runs on up to `end`, over its branches and
    // over the entries it meets (which then start no function of their own
    // unless they are given too), and no function from addr runs past it.
    u32 end = 0;
    ConfigOrigin origin;
};

// How the code addresses of a word table pick their instruction set.
enum class TableEntriesMode : u8 {
    Auto,   // bit 0 set: Thumb; a table with no such word: ARM when aligned
    Arm,
    Thumb,
    Interworking,  // as BX reads them: bit 0 of each word picks its set
};

struct JumpTableDecl {
    u32 addr = 0;
    u32 count = 0;
    // Empty: the translator's own names. Else the routine of word N is
    // named NAME_NN (decimal, at least two digits) after its lowest word.
    std::string name;
    TableEntriesMode entries_mode = TableEntriesMode::Auto;
    ConfigOrigin origin;
};

struct DataRangeDecl {
    u32 start = 0;
    u32 end = 0;
    std::string name;
};

struct CodeCopyDecl {
    u32 dest = 0;
    u32 source = 0;
    u32 length = 0;
    std::string name;
};

struct ExcludeDecl {
    u32 addr = 0;
    std::string reason;
};

struct ThumbRelativeTableDecl {
    u32 table = 0;
    u32 entry_size = 0;
    u32 count = 0;
    u32 site = 0;
};

// An ARM instruction of code copied to RAM whose immediate the game rewrites
// in the copy, for loops the finder cannot see: its templates compare it
// without the immediate field, when its shape allows.
struct PatchedImmediateDecl {
    u32 addr = 0;  // image address (the copy's source)
};

// Everything the configuration files declare, in file order.
struct TranslateConfig {
    std::vector<ExtraFunc> extra_funcs;
    std::vector<JumpTableDecl> jump_tables;
    std::vector<DataRangeDecl> data_ranges;
    std::vector<CodeCopyDecl> code_copies;
    std::vector<ExcludeDecl> excludes;
    std::vector<ThumbRelativeTableDecl> thumb_relative_tables;
    std::vector<PatchedImmediateDecl> patched_immediates;
};

// Declarations at addresses below this belong to the BIOS, all others to the
// cartridge.
inline constexpr u32 kBiosDeclarationLimit = 0x4000;

// Reads one file and appends its records to `config`. False with a one-line
// message ("FILE:LINE: what") in *error when the file cannot be read or a
// record is refused; `config` then holds the records before the bad one.
bool read_translate_config(const std::string& path, TranslateConfig* config, std::string* error);

// Parses configuration text as if read from `path` (for messages).
bool parse_translate_config(const std::string& text, const std::string& path, TranslateConfig* config,
                            std::string* error);

}  // namespace korvane::translate
