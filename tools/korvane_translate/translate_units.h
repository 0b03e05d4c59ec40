// The units the translator writes: the translated functions spread over four
// units, the translated BIOS, the dispatch tables and the symbol map, in the
// built-in form (the names the runtime links against, with their static
// registrations) or as a native program under a symbol prefix of its own.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"
#include "tools/korvane_translate/translate_discovery.h"

namespace korvane::translate {

// One image with what discovery made of it.
struct TranslatedImage {
    const std::vector<u8>* bytes = nullptr;
    u32 base = 0;
    ImageDiscovery discovery;
};

// Writes the body of one function (the text between the braces of a function
// of no arguments). `names` maps the seed key of every function the body may
// call directly to its symbol. False: the body could not be written
// completely, and the translation is refused.
using BodyWriter = std::function<bool(const Function& fn, const std::vector<u8>& image, u32 base,
                                      const std::unordered_map<u64, std::string>& names, std::string* body)>;

struct UnitOptions {
    // Empty: the built-in tables (`kDispatchTable`, `kBiosDispatchTable`,
    // `kGbaSymbolMap`) with their static registrations. Otherwise every
    // symbol of the cartridge's units starts with the prefix, the unit
    // dispatch_table defines `<prefix>native_program`, nothing registers
    // itself, and the BIOS units stay empty.
    std::string prefix;
    // Image addresses of the instructions in RAM code whose immediate the
    // game rewrites: their templates compare them without the immediate.
    std::set<u32> patched_immediates;
};

// Writes the body of one native RAM template: `fn` starts at the nominal
// address (0x03000000) with its code at `fn.source_start` in the image.
using TemplateBodyWriter = std::function<bool(const Function& fn, const std::vector<u8>& image, u32 base,
                                              std::string* body)>;

struct OutputUnit {
    std::string file;  // name inside the output folder
    std::string text;
};

inline constexpr u32 kFunctionUnits = 4;

// The seven units, in the order "recompiled_000.cpp" to
// "recompiled_003.cpp", "bios_recompiled.cpp", "dispatch_table.cpp",
// "symbol_map.cpp". A null image gives its units' empty form. False with a
// one-line message when a body could not be written.
//
// The cartridge's code that runs from work RAM also becomes native RAM
// templates: contiguous runs of it cut by cut_ram_templates, template n
// (`ram_aot_n`) in unit n mod 4, its records and index in the dispatch unit,
// registered statically or, under a prefix, held by the program record. A
// null `write_template` writes no templates.
bool build_units(const TranslatedImage* cartridge, const TranslatedImage* bios, const UnitOptions& options,
                 const BodyWriter& write_body, std::vector<OutputUnit>* units, std::string* error,
                 const TemplateBodyWriter& write_template = nullptr);

}  // namespace korvane::translate
