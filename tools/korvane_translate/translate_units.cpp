/*
 * Builds the text of the generated source files from the discovered functions of up to two images.
 * build_units drives it: it cuts the cartridge's copied code into templates, spreads function
 * bodies over the function units, writes the BIOS unit, and hands the same templates to the
 * dispatch unit. Symbols and template numbers tie the files together, so a body, its declaration
 * and its table row must get their name from the same helper and prefix. An image without
 * functions still yields its files in an empty form. A body that cannot be written ends the build
 * before any unit is delivered.
 */
#include "tools/korvane_translate/translate_units.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "machine/core/sha1.h"
#include "tools/korvane_translate/translate_templates.h"

namespace korvane::translate {

namespace {

// ---- The empty forms: what a build without that image's translation holds ----

std::string empty_function_unit(u32 unit) {
    return "// Translated game functions, unit " + std::to_string(unit) + " of 4. This build carries no translation.\n" +
           "#include \"src/runtime/core/runtime_arm.h\"\n";
}

const char* const kEmptyBiosUnit =
    "// Translated BIOS routines. This build carries no translation.\n"
    "#include \"src/runtime/core/runtime_arm.h\"\n";

const char* const kEmptyTableComment =
    "// Dispatch tables and native RAM templates of the translated game and BIOS.\n"
    "//\n"
    "// This build carries no translation: both tables are empty and no template is\n"
    "// registered, so every guest address goes to the miss path. The translator\n"
    "// replaces this unit with the generated tables.\n";

const char* const kTemplateRegistration =
    "namespace {\n"
    "\n"
    "const bool kTemplatesRegistered = [] {\n"
    "    runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);\n"
    "    return true;\n"
    "}();\n"
    "\n"
    "}  // namespace\n";

const char* const kEmptySymbolComment =
    "// Guest symbol map of the translated game: one row per translated function.\n"
    "// This build carries no translation, so the map is empty.\n";

const char* const kSymbolRegistration =
    "namespace {\n"
    "\n"
    "const bool kRegistered = [] {\n"
    "    gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);\n"
    "    return true;\n"
    "}();\n"
    "\n"
    "}  // namespace\n";

// Gives a C++ literal such as 0x08000100u. Messages take substr(0, 10), which is 0x and eight
// digits without the suffix.
std::string hex32(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", v);
    return text;
}

// The symbol of a translated function in the units.
struct Symbols {
    // Held by reference, so the image must outlive the Symbols object; the temporaries built
    // further down last only for one call to `declarations`.
    const TranslatedImage& image;
    std::string prefix;

    std::string of(const TranslatedFunction& t) const { return prefix + t.name; }

    // Declares every function of the image, since a body or a table row may name a function that
    // is defined in another unit.
    std::string declarations() const {
        std::string text;
        for (const TranslatedFunction& t : image.discovery.functions) text += "void " + of(t) + "(void);\n";
        return text;
    }
};

// Functions a body may call directly: every function of the image in the
// same memory region class (cartridge code calls cartridge code; the BIOS
// calls the BIOS). Code placed in RAM calls nothing directly.
std::unordered_map<u64, std::string> direct_names(const Symbols& symbols, bool bios) {
    std::unordered_map<u64, std::string> names;
    for (const TranslatedFunction& t : symbols.image.discovery.functions) {
        const bool reachable = bios ? t.fn.start < kBiosSize : t.fn.start >= kCartridgeBase;
        // `emplace` keeps the first name for a key. When several sources share a start and mode,
        // that is the one with the lowest source_start, as the functions are sorted.
        if (reachable) names.emplace(seed_key(t.fn.start, t.fn.mode), symbols.of(t));
    }
    return names;
}

// After the include of a unit with translated functions: the lowering names
// a temporary for each operand an instruction shape may need, and some shapes
// leave one unread.
const char* const kGeneratedWarnings =
    "// Some instruction shapes leave a temporary of the lowering unread.\n"
    "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n"
    "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n";

// Appends one complete function to `text`, or leaves `text` untouched and sets `error` when the
// body writer fails. Building the body apart is what keeps half a function out of the unit.
bool function_text(const Symbols& symbols, const TranslatedFunction& t, const BodyWriter& write_body,
                   const std::unordered_map<u64, std::string>& names, std::string* text, std::string* error) {
    static const std::unordered_map<u64, std::string> kNone;
    // Covers everything from 0x02000000 up to the cartridge, which is wider than runs_in_ram. Such
    // a function gets the empty map, so its body is given no direct call targets.
    const bool in_ram = t.fn.start >= 0x02000000 && t.fn.start < kCartridgeBase;
    std::string body;
    if (!write_body(t.fn, *symbols.image.bytes, symbols.image.base, in_ram ? kNone : names, &body)) {
        *error = "cannot translate " + symbols.of(t) + " at " + hex32(t.fn.start).substr(0, 10) +
                 ": the code generator could not write its body completely";
        return false;
    }
    *text += "void " + symbols.of(t) + "(void) {\n" + body;
    if (!body.empty() && body.back() != '\n') *text += "\n";
    *text += "}\n\n";
    return true;
}

// The unit (0 to 3) of each cartridge function: consecutive functions, the
// units about equal in instructions.
std::vector<u32> unit_of_functions(const ImageDiscovery& d) {
    std::vector<u32> units;
    u64 before = 0;
    for (const TranslatedFunction& t : d.functions) {
        const u64 rows = (t.fn.end - t.fn.start) / instruction_size(t.fn.mode);
        // With 1000 rows in all, a function that has 500 before it goes to 500 * 4 / 1000 = unit
        // 2. The cap holds the result at the last unit when only empty functions remain, and the
        // zero test avoids a division by zero.
        units.push_back(d.rows == 0 ? 0 : static_cast<u32>(std::min<u64>(kFunctionUnits - 1, before * kFunctionUnits / d.rows)));
        before += rows;
    }
    return units;
}

// One instruction of the dispatch table. `entry` and `source` serve only to order rows; the
// written row takes its symbol from `fn`, which points into the discovery, so rows must not
// outlive it.
struct Row {
    u32 pc;
    u8 thumb;
    u8 resumable;
    u32 entry;
    u32 source;
    const TranslatedFunction* fn;
};

// Every instruction's row, sorted by pc and instruction set; rows of one key
// give the entry row first, then the others by their functions' entries.
std::vector<Row> dispatch_rows(const ImageDiscovery& d) {
    std::vector<Row> rows;
    rows.reserve(d.rows);
    for (const TranslatedFunction& t : d.functions) {
        const u32 size = instruction_size(t.fn.mode);
        const u8 thumb = t.fn.mode == CpuMode::Thumb ? 1 : 0;
        // An ARM function from 0x08000100 to 0x08000108 gives two rows: 0x08000100 with resumable
        // 0 and 0x08000104 with resumable 1, both naming the same symbol.
        for (u32 a = t.fn.start; a < t.fn.end; a += size) {
            rows.push_back({a, thumb, static_cast<u8>(a == t.fn.start ? 0 : 1), t.fn.start, t.fn.source_start, &t});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.pc, a.thumb, a.resumable, a.entry, a.source) <
               std::tie(b.pc, b.thumb, b.resumable, b.entry, b.source);
    });
    return rows;
}

// "const DispatchEntry NAME[N] = {...};" and its length.
std::string table_text(const std::string& name, const TranslatedImage* image, const std::string& prefix) {
    // Standard C++ has no zero-length arrays, so an absent or empty image gets one zeroed element
    // and a length of 0; readers must go by the length.
    if (image == nullptr || image->discovery.functions.empty()) {
        return "const DispatchEntry " + name + "[1] = {};\nconst u32 " + name + "Len = 0;\n";
    }
    const Symbols symbols{*image, prefix};
    const std::vector<Row> rows = dispatch_rows(image->discovery);
    std::string text = "const DispatchEntry " + name + "[" + std::to_string(rows.size()) + "] = {\n";
    for (const Row& r : rows) {
        text += "    {" + hex32(r.pc) + ", " + std::to_string(r.thumb) + ", " + std::to_string(r.resumable) + ", 0, " +
                symbols.of(*r.fn) + "},\n";
    }
    text += "};\nconst u32 " + name + "Len = " + std::to_string(rows.size()) + ";\n";
    return text;
}


// ---- Native RAM templates ----

// The nominal addresses templates are translated at: their resume labels
// are these plus the instruction's offset.
inline constexpr u32 kTemplateNominalStart = 0x03000000;
inline constexpr u32 kRomTemplateNominalStart = 0x08000000;

// Work RAM only, 0x02000000 to 0x03FFFFFF. Code discovered at other addresses below the cartridge
// is still translated as an ordinary function but gets no template.
bool runs_in_ram(const Function& fn) { return fn.start >= 0x02000000 && fn.start < 0x04000000; }

// Code copied into cartridge space (the paging mapper's windows), not the
// image's own code at its own address.
bool copied_into_rom(const Function& fn) {
    return fn.start >= 0x08000000 && fn.start < 0x0E000000 && fn.source_start != fn.start;
}

// The cartridge's RAM code as runs that lie contiguous both in the image and
// in RAM (functions of one instruction set and one copy delta that touch),
// each run once however many copies hold it, cut into templates in order of
// set and image address.
std::vector<RamTemplate> image_templates(const TranslatedImage& image, const std::set<u32>& patched) {
    // The map's order does the grouping: entries of one instruction set and one copy delta come
    // out next to each other by rising guest address, which the merge below depends on.
    std::map<std::tuple<u8, i64, u32>, u32> ranges;  // (thumb, delta, guest start) -> guest end
    for (const TranslatedFunction& t : image.discovery.functions) {
        if ((!runs_in_ram(t.fn) && !copied_into_rom(t.fn)) || t.fn.end <= t.fn.start) continue;
        const u8 thumb = t.fn.mode == CpuMode::Thumb ? 1 : 0;
        // Signed 64-bit, as a copy can lie above or below its source: code from 0x08001000 run at
        // 0x03000000 has delta 0x05001000.
        const i64 delta = i64{t.fn.source_start} - i64{t.fn.start};
        u32& end = ranges[{thumb, delta, t.fn.start}];
        end = std::max(end, t.fn.end);
    }
    std::vector<std::tuple<u8, i64, u32, u32>> guest_runs;
    for (const auto& [key, end] : ranges) {
        const auto& [thumb, delta, start] = key;
        // Touching counts as joined because ends are exclusive: 0x03000000 to 0x03000040 followed
        // by 0x03000040 to 0x03000060 becomes one run ending at 0x03000060. Another delta starts a
        // new run even at adjacent guest addresses, since its bytes come from elsewhere in the
        // image.
        if (!guest_runs.empty() && std::get<0>(guest_runs.back()) == thumb &&
            std::get<1>(guest_runs.back()) == delta && start <= std::get<3>(guest_runs.back())) {
            std::get<3>(guest_runs.back()) = std::max(std::get<3>(guest_runs.back()), end);
        } else {
            guest_runs.emplace_back(thumb, delta, start, end);
        }
    }
    // (thumb, source start, source end) -> where copies lie: bit 0 RAM, bit 1 cartridge space
    std::map<std::tuple<u8, u32, u32>, u8> runs;
    for (const auto& [thumb, delta, start, end] : guest_runs) {
        // Adding the delta back turns guest addresses into image addresses, where copies of the
        // same code at different places meet in one key. A new key starts at 0 and collects a bit
        // per place; both bits set means both kinds of copy exist.
        runs[{thumb, static_cast<u32>(i64{start} + delta), static_cast<u32>(i64{end} + delta)}] |=
            start < 0x08000000 ? 1 : 2;
    }
    // A template's position in this list becomes its number in symbols, index rows and the choice
    // of unit, so the order must not change between those uses.
    std::vector<RamTemplate> templates;
    const std::vector<u8>& bytes = *image.bytes;
    for (const auto& [run, where] : runs) {
        const auto& [thumb, start, end] = run;
        // A run whose source is not wholly inside the image has no bytes to compare against and is
        // dropped. The first test also keeps the subtraction in the second from wrapping.
        if (start < image.base || end - image.base > bytes.size()) continue;
        auto cut = cut_ram_templates(bytes.data() + (start - image.base), end - start, start,
                                     thumb != 0 ? CpuMode::Thumb : CpuMode::Arm, patched);
        for (RamTemplate& t : cut) {
            t.in_ram = (where & 1) != 0;
            t.in_rom = (where & 2) != 0;
            templates.push_back(std::move(t));
        }
    }
    return templates;
}

std::string template_symbol(const std::string& prefix, const char* what, std::size_t n) {
    return prefix + what + std::to_string(n);
}

// The symbols of template n's functions for copies in work RAM and in
// cartridge space, or "nullptr" for a place no copy lies in.
std::string ram_function_symbol(const std::string& prefix, const RamTemplate& t, std::size_t n) {
    return t.in_ram ? template_symbol(prefix, "ram_aot_", n) : "nullptr";
}
std::string rom_function_symbol(const std::string& prefix, const RamTemplate& t, std::size_t n) {
    return t.in_rom ? template_symbol(prefix, "rom_aot_", n) : "nullptr";
}

// A function of template n, at the nominal address of copies in work RAM or,
// with `rom`, in cartridge space, with a resume label on every instruction
// after the first.
bool template_function_text(const TranslatedImage& image, const RamTemplate& t, std::size_t n, bool rom,
                            const std::string& prefix, const TemplateBodyWriter& write_template, std::string* text,
                            std::string* error) {
    Function fn;
    // A template has no single guest address of its own, so its body is translated as if it began
    // at the nominal start, while source_start keeps the image address of its first byte.
    fn.start = rom ? kRomTemplateNominalStart : kTemplateNominalStart;
    fn.source_start = t.source;
    fn.mode = t.mode;
    fn.end = fn.start + static_cast<u32>(t.bytes.size());
    fn.walk_end = fn.end;
    const std::string name = rom ? rom_function_symbol(prefix, t, n) : ram_function_symbol(prefix, t, n);
    fn.name = name;
    // Each instruction after the first is listed as a place to resume: 64 bytes of ARM give 15
    // entries, 64 bytes of Thumb 31.
    for (u32 a = fn.start + instruction_size(t.mode); a < fn.end; a += instruction_size(t.mode)) {
        fn.entries.push_back(a);
    }
    std::string body;
    if (!write_template(fn, *image.bytes, image.base, &body)) {
        *error = "cannot translate the native RAM template " + name + " of the code at " +
                 hex32(t.source).substr(0, 10) + ": the code generator could not write its body completely";
        return false;
    }
    *text += "void " + name + "(void) {\n" + body;
    if (!body.empty() && body.back() != '\n') *text += "\n";
    *text += "}\n\n";
    return true;
}

// Writes sixteen values to a line. `static` gives the array internal linkage, so only the tables
// of the same generated unit can name it.
std::string byte_array(const std::string& name, const std::vector<u8>& bytes) {
    std::string text = "static const u8 " + name + "[" + std::to_string(bytes.size()) + "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%02X", bytes[i]);
        text += (i % 16 == 0 ? "\n    " : " ") + std::string(item) + ",";
    }
    return text + "\n};\n";
}

// The code and mask arrays, `ram_templates` and `ram_entries`.
std::string template_tables_text(const std::vector<RamTemplate>& templates, const std::string& prefix) {
    // Expects to start inside an open extern "C" block and ends inside one: the block is closed
    // for the static byte arrays and reopened for the tables, and the caller writes the final
    // brace.
    std::string text;
    for (std::size_t n = 0; n < templates.size(); ++n) {
        if (templates[n].in_ram) text += "void " + ram_function_symbol(prefix, templates[n], n) + "(void);\n";
        if (templates[n].in_rom) text += "void " + rom_function_symbol(prefix, templates[n], n) + "(void);\n";
    }
    text += "\n}  // extern \"C\"\n\n";
    for (std::size_t n = 0; n < templates.size(); ++n) {
        text += byte_array(template_symbol(prefix, "ram_bytes_", n), templates[n].bytes);
        if (!templates[n].mask.empty()) text += byte_array(template_symbol(prefix, "ram_masks_", n), templates[n].mask);
    }
    text += "\nextern \"C\" {\n\n";
    const std::string records = prefix + "ram_templates";
    const std::string index = prefix + "ram_entries";
    // A const object at namespace scope has internal linkage in C++ unless it is declared extern,
    // so without this line the tables could not be linked from another unit.
    text += "extern const NativeRamTemplate " + records + "[];\nextern const NativeRamEntry " + index + "[];\n\n";
    text += "const NativeRamTemplate " + records + "[" + std::to_string(templates.size()) + "] = {\n";
    for (std::size_t n = 0; n < templates.size(); ++n) {
        const RamTemplate& t = templates[n];
        text += "    {" + template_symbol(prefix, "ram_bytes_", n) + ", " + std::to_string(t.bytes.size()) + "u, " +
                (t.mode == CpuMode::Thumb ? "1" : "0") + ", " + ram_function_symbol(prefix, t, n) + ", " +
                rom_function_symbol(prefix, t, n) + ", " +
                (t.mask.empty() ? std::string("nullptr") : template_symbol(prefix, "ram_masks_", n)) + "},\n";
    }
    text += "};\n";
    const std::vector<RamIndexRow> rows = ram_template_index(templates);
    text += "const NativeRamEntry " + index + "[" + std::to_string(rows.size()) + "] = {\n";
    for (const RamIndexRow& r : rows) {
        char row[80];
        // A key is the instruction word doubled plus one bit, at most 0x1FFFFFFFF, hence nine hex
        // digits and an unsigned long long literal.
        std::snprintf(row, sizeof row, "    {0x%09llXull, %uu, %uu},\n", static_cast<unsigned long long>(r.key),
                      r.template_index, r.offset);
        text += row;
    }
    return text + "};\n\n";
}

// Gives the four arguments for either the registration call or the NativeProgram initialiser. The
// row count repeats what ram_template_index yields, one per instruction: 64 Thumb bytes count 32.
// With no templates the tables are not written, so nullptr must stand in for their names.
std::string template_counts(const std::vector<RamTemplate>& templates, const std::string& prefix) {
    if (templates.empty()) return "nullptr, 0, nullptr, 0";
    std::size_t rows = 0;
    for (const RamTemplate& t : templates) rows += t.bytes.size() / instruction_size(t.mode);
    return prefix + "ram_templates, " + std::to_string(templates.size()) + ", " + prefix + "ram_entries, " +
           std::to_string(rows);
}

// "const char SYMBOL[N] = ...;": the SHA-1 of the image a table was translated
// from, after a comment; empty, after `none`, without one. The runtime uses
// the BIOS table only over its image, and the session runner the game table
// only for its cartridge.
std::string digest_text(const char* symbol, const TranslatedImage* image, const char* none, const char* what) {
    if (image == nullptr) return std::string("// ") + none + "\nconst char " + symbol + "[1] = \"\";\n";
    const std::vector<u8>& bytes = *image->bytes;
    // The array has 41 characters: a SHA-1 digest is 20 bytes, hence 40 hex digits, plus the
    // terminating null. The hash covers the whole image, not only the translated code.
    return std::string("// SHA-1 of the ") + what + " image the " + (image->base == 0 ? "BIOS" : "game") +
           " table was translated from.\nconst char " + symbol + "[41] = \"" +
           gba::sha1(bytes.data(), bytes.size()).hex() + "\";\n";
}

std::string dispatch_unit(const TranslatedImage* cartridge, const TranslatedImage* bios, const std::string& prefix,
                          const std::vector<RamTemplate>& templates) {
    const bool cart_code = cartridge != nullptr && !cartridge->discovery.functions.empty();
    const bool bios_code = bios != nullptr && !bios->discovery.functions.empty();
    std::string text;
    // A program under a prefix gets a unit of another form: its own table, its templates if it has
    // any, and one NativeProgram record that ties them together, with no static registration call.
    if (!prefix.empty()) {
        text = "// Dispatch table of a translated program, selected with runtime_select_native_program.\n"
               "// Written by korvane_translate.\n"
               "#include \"src/runtime/core/runtime_arm.h\"\n\nextern \"C\" {\n\n";
        if (cart_code) text += Symbols{*cartridge, prefix}.declarations() + "\n";
        const std::string table = prefix + "kDispatchTable";
        // The prefix comes from the command line, so no shared header can declare these names; the
        // extern lines give the const definitions below external linkage.
        text += "extern const DispatchEntry " + table + "[];\nextern const u32 " + table + "Len;\n";
        text += "extern const NativeProgram " + prefix + "native_program;\n\n";
        text += table_text(table, cartridge, prefix);
        if (!templates.empty()) text += "\n" + template_tables_text(templates, prefix);
        text += "const NativeProgram " + prefix + "native_program = {" + table + ", " + table + "Len, " +
                template_counts(templates, prefix) + "};\n\n}  // extern \"C\"\n";
        return text;
    }
    if (!cart_code && !bios_code) {
        text = kEmptyTableComment;
    } else {
        text = "// Dispatch tables of the translated game and BIOS. Written by korvane_translate.\n";
        text += templates.empty() ? "// The translated game has no native RAM templates.\n"
                                  : "// With the native RAM templates of the game's code in work RAM.\n";
    }
    text += "#include \"src/runtime/core/runtime_arm.h\"\n\nextern \"C\" {\n\n";
    if (!cart_code && !bios_code) text += "// One zero row keeps the arrays well-formed; the lengths say they are empty.\n";
    if (cart_code) text += Symbols{*cartridge, ""}.declarations() + "\n";
    if (bios_code) text += Symbols{*bios, ""}.declarations() + "\n";
    text += table_text("kDispatchTable", cartridge, "");
    text += table_text("kBiosDispatchTable", bios, "");
    // The digest follows the table: an image in which no function was found gets the empty table
    // and, as here, no digest.
    text += digest_text("kBiosDispatchTableSha1", bios_code ? bios : nullptr,
                        "No translated BIOS: no BIOS digest, and no table to switch off.", "BIOS");
    text += digest_text("kTranslatedRomSha1", cart_code ? cartridge : nullptr,
                        "No translated game: no cartridge digest, nothing for the session runner to check.",
                        "cartridge");
    if (templates.empty()) {
        text += "\n}  // extern \"C\"\n\n";
        text += kTemplateRegistration;
        return text;
    }
    text += "\n" + template_tables_text(templates, "") + "}  // extern \"C\"\n\n";
    text += "namespace {\n\nconst bool kTemplatesRegistered = [] {\n    runtime_register_native_ram_templates(" +
            template_counts(templates, "") + ");\n    return true;\n}();\n\n}  // namespace\n";
    return text;
}

std::string symbol_unit(const TranslatedImage* cartridge, const std::string& prefix) {
    const bool code = cartridge != nullptr && !cartridge->discovery.functions.empty();
    const std::string map = prefix + "kGbaSymbolMap";
    std::string text;
    if (code) {
        text = "// Guest symbol map of the translated game: one row per translated function.\n"
               "// Written by korvane_translate.\n";
    } else {
        text = kEmptySymbolComment;
    }
    text += "#include \"src/runtime/core/symbol_lookup.h\"\n\nextern \"C\" {\n\n";
    if (!prefix.empty()) text += "extern const GbaSymbol " + map + "[];\nextern const u32 " + map + "Len;\n\n";
    if (!code) {
        text += "const GbaSymbol " + map + "[1] = {{0, 0, nullptr}};\nconst u32 " + map + "Len = 0;\n";
    } else {
        std::vector<const TranslatedFunction*> rows;
        for (const TranslatedFunction& t : cartridge->discovery.functions) rows.push_back(&t);
        // Functions of both instruction sets are mixed by guest address alone, and the stable sort
        // keeps discovery order among equal starts. Sorting pointers leaves the discovery itself
        // untouched.
        std::stable_sort(rows.begin(), rows.end(), [](const TranslatedFunction* a, const TranslatedFunction* b) {
            return a->fn.start < b->fn.start;
        });
        text += "const GbaSymbol " + map + "[" + std::to_string(rows.size()) + "] = {\n";
        for (const TranslatedFunction* t : rows) {
            text += "    {" + hex32(t->fn.start) + ", 0, \"" + prefix + t->name + "\"},\n";
        }
        text += "};\nconst u32 " + map + "Len = " + std::to_string(rows.size()) + ";\n";
    }
    text += "\n}  // extern \"C\"\n";
    if (prefix.empty()) text += "\n" + std::string(kSymbolRegistration);
    return text;
}

}  // namespace

bool build_units(const TranslatedImage* cartridge, const TranslatedImage* bios, const UnitOptions& options,
                 const BodyWriter& write_body, std::vector<OutputUnit>* units, std::string* error,
                 const TemplateBodyWriter& write_template) {
    // `units` is cleared first and filled only at the end, so a failure leaves it empty with the
    // reason in `error`.
    units->clear();
    const std::string& prefix = options.prefix;
    const bool cart_code = cartridge != nullptr && !cartridge->discovery.functions.empty();
    std::vector<RamTemplate> templates;
    // An empty `write_template` switches templates off altogether, and the dispatch unit then
    // holds none.
    if (cart_code && write_template) templates = image_templates(*cartridge, options.patched_immediates);

    std::vector<std::string> function_units(kFunctionUnits);
    if (cart_code) {
        const Symbols symbols{*cartridge, prefix};
        const std::string declarations = symbols.declarations();
        const auto names = direct_names(symbols, false);
        const std::vector<u32> unit_of = unit_of_functions(cartridge->discovery);
        for (u32 u = 0; u < kFunctionUnits; ++u) {
            function_units[u] = "// Translated game functions, unit " + std::to_string(u) +
                                " of 4. Written by korvane_translate.\n"
                                "#include \"src/runtime/core/runtime_arm.h\"\n\n" + kGeneratedWarnings +
                                "\nextern \"C\" {\n\n" + declarations + "\n";
        }
        for (std::size_t i = 0; i < cartridge->discovery.functions.size(); ++i) {
            if (!function_text(symbols, cartridge->discovery.functions[i], write_body, names,
                               &function_units[unit_of[i]], error)) {
                return false;
            }
        }
        // Templates are dealt out by number, so unit 1 gets 1, 5, 9 and so on; they are not
        // balanced by instruction count, and none exceeds 64 bytes. A template with copies in both
        // places is written twice, once per nominal start.
        for (std::size_t n = 0; n < templates.size(); ++n) {
            for (const bool rom : {false, true}) {
                if (!(rom ? templates[n].in_rom : templates[n].in_ram)) continue;
                if (!template_function_text(*cartridge, templates[n], n, rom, prefix, write_template,
                                            &function_units[n % kFunctionUnits], error)) {
                    return false;
                }
            }
        }
        for (std::string& text : function_units) text += "}  // extern \"C\"\n";
    } else {
        for (u32 u = 0; u < kFunctionUnits; ++u) function_units[u] = empty_function_unit(u);
    }

    std::string bios_unit = kEmptyBiosUnit;
    // Under a prefix a BIOS is left out here and from the dispatch unit below, which is passed
    // nullptr, so no table can name functions that were not written.
    if (bios != nullptr && !bios->discovery.functions.empty() && prefix.empty()) {
        const Symbols symbols{*bios, ""};
        const auto names = direct_names(symbols, true);
        bios_unit = std::string("// Translated BIOS routines. Written by korvane_translate.\n"
                                "#include \"src/runtime/core/runtime_arm.h\"\n\n") +
                    kGeneratedWarnings + "\nextern \"C\" {\n\n" + symbols.declarations() + "\n";
        for (const TranslatedFunction& t : bios->discovery.functions) {
            if (!function_text(symbols, t, write_body, names, &bios_unit, error)) return false;
        }
        bios_unit += "}  // extern \"C\"\n";
    }

    // Every successful build delivers the same set of files, some perhaps in their empty form, so
    // the output of an earlier run with another image is overwritten instead of left beside the
    // new tables.
    for (u32 u = 0; u < kFunctionUnits; ++u) {
        char file[32];
        std::snprintf(file, sizeof file, "recompiled_%03u.cpp", u);
        units->push_back({file, std::move(function_units[u])});
    }
    units->push_back({"bios_recompiled.cpp", std::move(bios_unit)});
    units->push_back({"dispatch_table.cpp", dispatch_unit(cartridge, prefix.empty() ? bios : nullptr, prefix, templates)});
    units->push_back({"symbol_map.cpp", symbol_unit(cartridge, prefix)});
    return true;
}

}  // namespace korvane::translate
