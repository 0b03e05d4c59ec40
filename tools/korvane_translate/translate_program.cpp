/*
 * Carries the translator from its arguments to the generated files: arguments become a
 * CommandLine, paths become image bytes, and the bytes plus the configuration go through discovery
 * and then build_units. The output stays in memory as OutputUnit texts until all of it is
 * complete, and only then does write_units touch the output folder. The helpers report failure as
 * false plus a message, which translate_main turns into one line and exit code 1 through refuse.
 * The byte vectors live in translate_main because the translated images point at them.
 */
#include "tools/korvane_translate/translate_program.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "src/platform/files.h"
#include "src/platform/process.h"
#include "tools/korvane_translate/body_writer.h"

namespace korvane::translate {

namespace {

constexpr const char* kUsage =
    "usage: korvane_translate [--rom ROM] [--bios BIOS] [--config FILE]... [--prefix NAME] [--out DIR]";

// The output folder when none is given: the project's generated folder, seen
// from the project's root, where the miss path's advice runs the program.
constexpr const char* kDefaultOut = "generated";

// The largest cartridge image the translator reads: the GamePak space of one
// wait-state region.
constexpr u64 kMaxRomSize = 32u << 20;

// An empty string means the option was not given; the parser refuses empty values, so no separate
// flag is needed.
struct CommandLine {
    std::string rom;
    std::string bios;
    std::vector<std::string> configs;
    std::string prefix;
    std::string out;
    bool help = false;
};

// Fills `cl` by picking the field an option names and storing the next argument there, then checks
// the combination once all arguments are read. A repeated --rom, --bios, --prefix or --out keeps
// the last value, while each --config adds an entry.
bool parse_command_line(const std::vector<std::string>& args, CommandLine* cl, std::string* error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Help ends parsing at once, so it works without an image and ignores whatever follows
            // it.
            cl->help = true;
            return true;
        }
        std::string* field = nullptr;
        if (a == "--rom") field = &cl->rom;
        if (a == "--bios") field = &cl->bios;
        if (a == "--prefix") field = &cl->prefix;
        if (a == "--out") field = &cl->out;
        if (a == "--config") {
            // The new slot is filled later in this same pass, before another emplace_back could
            // move the strings and leave `field` dangling.
            cl->configs.emplace_back();
            field = &cl->configs.back();
        }
        if (field == nullptr) {
            *error = "unknown argument '" + a + "'; " + kUsage;
            return false;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            *error = a + " needs a value; " + kUsage;
            return false;
        }
        *field = args[++i];
    }
    if (cl->rom.empty() && cl->bios.empty()) {
        *error = std::string("give --rom, --bios or both; ") + kUsage;
        return false;
    }
    if (cl->out.empty()) cl->out = kDefaultOut;
    if (!cl->prefix.empty()) {
        if (!cl->bios.empty()) {
            *error = "a BIOS cannot be translated under a prefix: its table is never part of a program";
            return false;
        }
        // The first character may not be a digit; the rest may be letters, digits or underscores,
        // so `demo_` passes and `2nd` does not. The casts keep a negative char out of the ctype
        // functions, where it would be undefined behaviour.
        bool identifier = !std::isdigit(static_cast<unsigned char>(cl->prefix[0]));
        for (const char c : cl->prefix) identifier &= std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        if (!identifier) {
            *error = "--prefix must be a C identifier: '" + cl->prefix + "'";
            return false;
        }
    }
    return true;
}

// `what` only names the image in the message. Earlier contents of `bytes` are replaced, and an
// empty file succeeds here; the caller checks the size.
bool read_image(const std::string& path, const char* what, std::vector<u8>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::string("cannot read ") + what + " image " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = std::string("cannot read ") + what + " image " + path;
        return false;
    }
    return true;
}

// Writes every unit to a temporary file beside its target, then renames them
// over the targets. Nothing is replaced unless every temporary file was
// written.
bool write_units(const std::string& folder, const std::vector<OutputUnit>& units, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create the output folder " + folder + ": " + ec.message();
        return false;
    }
    // The process id keeps two runs writing to the same folder from sharing temporary names, and a
    // suffix leaves each file in its target's folder, so the rename need not cross file systems.
    const std::string suffix = ".tmp." + std::to_string(platform::current_pid());
    std::vector<std::string> written;
    const auto discard = [&] {
        for (const std::string& t : written) std::filesystem::remove(t, ec);
    };
    for (const OutputUnit& u : units) {
        const std::string target = (std::filesystem::path(folder) / u.file).string();
        std::string why;
        if (!platform::write_file_synced(target + suffix, u.text.data(), u.text.size(), &why)) {
            discard();
            *error = "cannot write " + target + ": " + why;
            return false;
        }
        written.push_back(target + suffix);
    }
    // Starts only when every text is on disk. The target name is rebuilt exactly as in the first
    // loop, so each rename finds its temporary file.
    for (const OutputUnit& u : units) {
        const std::string target = (std::filesystem::path(folder) / u.file).string();
        std::string why;
        if (!platform::rename_replacing(target + suffix, target, &why)) {
            discard();
            *error = "cannot replace " + target + ": " + why;
            return false;
        }
    }
    return true;
}

int refuse(std::FILE* err, const std::string& message) {
    std::fprintf(err, "korvane_translate: %s\n", message.c_str());
    return 1;
}

}  // namespace

int translate_main(const std::vector<std::string>& args, const BodyWriter& write_body, std::FILE* out,
                   std::FILE* err) {
    CommandLine cl;
    std::string error;
    if (!parse_command_line(args, &cl, &error)) return refuse(err, error);
    if (cl.help) {
        std::fprintf(out, "%s\n", kUsage);
        return 0;
    }

    std::vector<u8> rom;
    std::vector<u8> bios;
    if (!cl.rom.empty()) {
        if (!read_image(cl.rom, "ROM", &rom, &error)) return refuse(err, error);
        if (rom.size() < 4 || rom.size() > kMaxRomSize) {
            return refuse(err, "ROM image " + cl.rom + " has " + std::to_string(rom.size()) +
                                   " bytes; a cartridge image has 4 bytes to 32 MiB");
        }
    }
    if (!cl.bios.empty()) {
        if (!read_image(cl.bios, "BIOS", &bios, &error)) return refuse(err, error);
        if (bios.size() != kBiosSize) {
            return refuse(err, "BIOS image " + cl.bios + " has " + std::to_string(bios.size()) +
                                   " bytes; a BIOS image has exactly 16384");
        }
    }
    TranslateConfig config;
    for (const std::string& path : cl.configs) {
        if (!read_translate_config(path, &config, &error)) return refuse(err, error);
    }

    // An image accepted above is never empty, so emptiness here means the option was absent. Each
    // TranslatedImage keeps a pointer to `rom` or `bios`, which must stay unchanged until the
    // units are built.
    std::optional<TranslatedImage> cartridge;
    std::optional<TranslatedImage> bios_image;
    if (!rom.empty()) cartridge = TranslatedImage{&rom, kCartridgeBase, discover_image(ImageKind::Cartridge, rom, config)};
    if (!bios.empty()) bios_image = TranslatedImage{&bios, 0, discover_image(ImageKind::Bios, bios, config)};

    std::vector<OutputUnit> units;
    UnitOptions options{cl.prefix, {}};
    // Only cartridge discovery supplies rewritten immediates, since only cartridge code is cut
    // into templates.
    if (cartridge) options.patched_immediates = cartridge->discovery.patched_immediates;
    if (!build_units(cartridge ? &*cartridge : nullptr, bios_image ? &*bios_image : nullptr, options, write_body,
                     &units, &error, emitter_template_writer())) {
        return refuse(err, error);
    }
    if (!write_units(cl.out, units, &error)) return refuse(err, error);

    const auto report = [out](const char* what, const std::optional<TranslatedImage>& image) {
        if (!image) return;
        std::fprintf(out, "korvane_translate: %s: %zu functions, %llu dispatch rows\n", what,
                     image->discovery.functions.size(), static_cast<unsigned long long>(image->discovery.rows));
    };
    report("cartridge", cartridge);
    report("BIOS", bios_image);
    return 0;
}

}  // namespace korvane::translate
