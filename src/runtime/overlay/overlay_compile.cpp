#include "src/runtime/overlay/overlay_compile.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "machine/core/crc32.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/runtime/overlay/overlay_library.h"
#include "src/runtime/overlay/overlay_process_runner.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDash = " \u2014 ";

// A file (of any kind) is at `path`; false also when its status cannot be had.
bool present(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return fs::status_known(st) && st.type() != fs::file_type::not_found;
}

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// A name no other compile uses at the same time, in this process or
// another: two compiles of one function (a background compile and one on
// the game thread, or two processes sharing a cache) never write into the
// same file, and meet only where they publish.
std::string private_suffix() {
    static std::atomic<u64> next{0};
    return "." + std::to_string(platform::current_pid()) + "-" + std::to_string(next.fetch_add(1)) + ".tmp";
}

// The compiler's reason from its log: the first line that names an error
// (else the first line), one printable line, followed by the dash; empty
// when the log holds nothing.
std::string compiler_says(const std::string& log) {
    std::string text;
    if (platform::read_regular_file(log, &text, nullptr, 1 << 16) != platform::ReadResult::kRead) return {};
    std::string first, named;
    for (size_t at = 0; at < text.size() && named.empty();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (first.empty() && line.find_first_not_of(" \t\r") != std::string::npos) first = line;
        if (line.find("error") != std::string::npos) named = line;
        at = end + 1;
    }
    std::string reason = named.empty() ? first : named;
    if (reason.empty()) return {};
    if (reason.size() > 200) reason.resize(200);
    for (char& c : reason) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return reason + kDash;
}

// Runs the compiler over `source` into `output`. tcc writes the source's
// name into a definition of its own without escaping it, so a name holding
// a double quote or a backslash would fail every compile: such a unit is
// compiled from inside its folder by its bare file name (the cache's own
// names hold neither), with every other path made absolute. A toolchain
// that may let the compile go on without us has the compiler's success
// rename `output` to `library` itself.
int compile_unit(HealBackend backend, const std::string& output, const std::string& library,
                 const std::string& source, const OverlayToolchain& toolchain, const std::string& log,
                 std::string* error) {
    const std::string& exe_dir = toolchain.exe_dir;
    const auto wrapped = [&](std::vector<std::string> argv, const std::string& out, const std::string& lib) {
        return toolchain.let_go ? publish_after(argv, out, lib) : argv;
    };
    if (source.find_first_of("\"\\") == std::string::npos) {
        return run_process(wrapped(overlay_compile_argv(backend, output, source, exe_dir), output, library), log,
                           error, kCompilerTimeoutMs, std::string(), toolchain.let_go);
    }
    const fs::path folder = fs::path(source).parent_path();
    const std::string bare_output = fs::path(output).filename().string();
    std::vector<std::string> argv =
        overlay_compile_argv(backend, bare_output, fs::path(source).filename().string(), exe_dir);
    std::error_code ignored;
    if (argv[0].find('/') != std::string::npos) argv[0] = fs::absolute(argv[0], ignored).string();
    for (std::string& arg : argv) {
        if (arg.size() > 2 && arg.starts_with("-I") && arg[2] != '/') {
            arg = "-I" + fs::absolute(arg.substr(2), ignored).lexically_normal().string();
        }
    }
    return run_process(wrapped(argv, bare_output, fs::path(library).filename().string()), log, error,
                       kCompilerTimeoutMs, folder.string(), toolchain.let_go);
}

// The unit is written beside its name and renamed over it, so a compiler
// never reads a unit that another compile is writing.
bool write_unit(const std::string& path, const std::string& text) {
    const std::string temporary = path + private_suffix();
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file.flush()) {
            file.close();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (!ec) return true;
    fs::remove(temporary, ec);
    return false;
}

// Outcome of loading a published library. One that cannot be loaded at all
// is moved aside, replacing an older one, so that it is built afresh.
OverlayBind load_library(const std::string& path, const OverlayWorkItem& item, const GbaOverlayRuntime* table,
                         u32 crc, const OverlayUnit& unit, OverlayCompiled* out, std::string* error) {
    void* module = nullptr;
    RuntimeGuestFn fn = nullptr;
    const OverlayBind bind = bind_overlay_library(path, item.pc, table, &module, &fn, error);
    if (bind == OverlayBind::unopenable) {
        std::error_code ec;
        fs::rename(path, path + ".bad", ec);
    }
    if (bind == OverlayBind::bound) {
        *out = OverlayCompiled{item.pc, item.thumb, crc, unit.end, module, fn, unit.depends_on, unit.found_from_here,
                               HealBackend::tcc, {}};
    }
    return bind;
}

// The ".ranges" file of a library: the function's end, then its ranges.
std::string ranges_text(const OverlayUnit& unit) {
    std::string text;
    char line[32];
    std::snprintf(line, sizeof line, "end %08" PRIX32 "\n", unit.end);
    text += line;
    for (const GuestRange& r : unit.depends_on) {
        std::snprintf(line, sizeof line, "%08" PRIX32 " %08" PRIX32 "\n", r.start, r.end);
        text += line;
    }
    return text;
}

// Reads a ".ranges" file into `unit` (end and ranges). False, with `unit`
// left alone, for a file that is missing, malformed, or names an end or a
// range outside the `size` bytes at `base` or an end not past `pc`.
bool read_ranges(const std::string& path, u32 pc, u64 size, u32 base, OverlayUnit* unit) {
    constexpr size_t kMostRanges = 4096;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const u64 image_end = u64{base} + size;
    OverlayUnit read;
    std::string line;
    unsigned end = 0;
    char tail = 0;
    if (!std::getline(file, line) || std::sscanf(line.c_str(), "end %8X%c", &end, &tail) != 1) return false;
    if (end <= pc || end > image_end) return false;
    read.end = end;
    while (std::getline(file, line)) {
        unsigned start = 0, stop = 0;
        if (line.size() != 17 || std::sscanf(line.c_str(), "%8X %8X%c", &start, &stop, &tail) != 2) return false;
        if (start < base || start >= stop || stop > image_end || read.depends_on.size() == kMostRanges) return false;
        read.depends_on.push_back({start, stop});
    }
    if (read.depends_on.empty() || !file.eof()) return false;
    unit->end = read.end;
    unit->depends_on = std::move(read.depends_on);
    return true;
}

// Writes the ".ranges" file of a library bound after a search when it does
// not hold these ranges yet; a failed write only costs the next start a
// search.
void keep_ranges(const std::string& stem, const OverlayUnit& unit) {
    const std::string path = stem + ".ranges";
    const std::string text = ranges_text(unit);
    std::ifstream file(path, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file || held != text) {
        file.close();
        write_unit(path, text);
    }
}

}  // namespace

OverlayToolchain default_overlay_toolchain() { return {exe_dir(), overlay_unit, {}}; }

std::string overlay_cache_stem(u32 pc, u32 crc, bool thumb) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%08" PRIX32 "_%08" PRIX32 "_%c", pc, crc, thumb ? 't' : 'a');
    return stem;
}

u32 overlay_checksum(const std::vector<GuestRange>& ranges, const u8* image, u64 size, u32 base,
                     const std::vector<u32>& work_ram_immediates) {
    std::vector<u8> bytes;
    for (const GuestRange& r : ranges) {
        if (r.start < base || r.end < r.start || u64{r.end} - base > size) continue;
        bytes.insert(bytes.end(), image + (r.start - base), image + (r.end - base));
    }
    // The addresses of immediates read at run time follow the bytes: such a
    // library is not the one of the same bytes with those fields zero.
    for (const u32 at : work_ram_immediates) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<u8>(at >> shift));
    }
    return gba::crc32(bytes.data(), bytes.size());
}

namespace {

// Those of `immediates` whose word lies inside `ranges`.
std::vector<u32> immediates_inside(const std::vector<u32>& immediates, const std::vector<GuestRange>& ranges) {
    std::vector<u32> inside;
    for (const u32 at : immediates) {
        const bool in = std::any_of(ranges.begin(), ranges.end(),
                                    [at](const GuestRange& r) { return r.start <= at && u64{at} + 4 <= r.end; });
        if (in) inside.push_back(at);
    }
    return inside;
}

}  // namespace

bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayRuntime* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error) {
    return overlay_compile_one(item, cache_dir, table, allow_compile, backend, out, error,
                               default_overlay_toolchain());
}

bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayRuntime* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error,
                         const OverlayToolchain& toolchain) {
    const bool snapshot = !item.ram_snapshot.empty();
    const u8* bytes = snapshot ? item.ram_snapshot.data() : item.image;
    const u64 size = snapshot ? item.ram_snapshot.size() : item.image_size;
    const u32 base = item.image_base;
    if (bytes == nullptr || size == 0) return fail(error, "no code image for the overlay function");
    if (item.pc < base || item.pc - base >= size) {
        return fail(error, "overlay PC is outside the supplied code image");
    }

    // A cached library the request names by its checksum binds through its
    // ranges while the bytes there still give that checksum.
    if (item.cached_checksum) {
        const std::string stem =
            (fs::path(cache_dir) / overlay_cache_stem(item.pc, *item.cached_checksum, item.thumb)).string();
        OverlayUnit known;
        if (read_ranges(stem + ".ranges", item.pc, size, base, &known) &&
            overlay_checksum(known.depends_on, bytes, size, base) == *item.cached_checksum && present(stem + ".so") &&
            load_library(stem + ".so", item, table, *item.cached_checksum, known, out, error) == OverlayBind::bound) {
            out->backend = backend;
            return true;
        }
    }

    // The unit is found also for a cached library: what it is written from
    // names the library. Its text is written only for a compile.
    OverlayUnit unit;
    try {
        unit = toolchain.unit(item.pc, item.thumb, bytes, size, base, item.work_ram_immediates);
    } catch (const std::exception& e) {
        return fail(error, e.what());
    } catch (...) {
        return fail(error, "the code generator failed with an unknown error");
    }
    if (!unit.found() || item.pc >= unit.end) {
        return fail(error, "function finder found no entry at the miss PC");
    }
    if (u64{unit.end} - base > size) return fail(error, "overlay function extends past the supplied code image");

    const std::vector<u32> immediates = immediates_inside(item.work_ram_immediates, unit.depends_on);
    const u32 crc = overlay_checksum(unit.depends_on, bytes, size, base, immediates);
    if (!item.preferred_dir.empty() && item.preferred_dir != cache_dir) {
        const std::string preferred =
            (fs::path(item.preferred_dir) / overlay_cache_stem(item.pc, crc, item.thumb)).string();
        if (present(preferred + ".so") &&
            load_library(preferred + ".so", item, table, crc, unit, out, error) == OverlayBind::bound) {
            keep_ranges(preferred, unit);
            out->backend = item.preferred_backend;
            out->work_ram_immediates = immediates;
            return true;
        }
    }
    const std::string stem = (fs::path(cache_dir) / overlay_cache_stem(item.pc, crc, item.thumb)).string();
    const std::string library = stem + ".so";

    if (present(library)) {
        const OverlayBind bind = load_library(library, item, table, crc, unit, out, error);
        if (bind == OverlayBind::bound) {
            keep_ranges(stem, unit);
            out->backend = backend;
            out->work_ram_immediates = immediates;
            return true;
        }
        if (bind == OverlayBind::refused || !allow_compile) return false;
    } else if (!allow_compile) {
        return fail(error, "no cached DLL (load-only)");
    }

    std::error_code ignored;
    fs::create_directories(cache_dir, ignored);
    std::string text;
    try {
        text = overlay_unit_source(unit);
    } catch (const std::exception& e) {
        return fail(error, e.what());
    } catch (...) {
        return fail(error, "the code generator failed with an unknown error");
    }
    const std::string source = stem + ".c";
    if (!write_unit(source, text)) return fail(error, "cannot write " + source);

    const std::string temporary = library + private_suffix();
    const std::string log = stem + ".log";
    const int rc = compile_unit(backend, temporary, library, source, toolchain, log, error);
    if (rc == kLeftRunning) return false;  // the error says so; its output is still being written
    if (rc != 0) {
        fs::remove(temporary, ignored);
        return fail(error, std::string(heal_backend_name(backend)) + " exit " + std::to_string(rc) + " compiling " +
                               source + kDash + compiler_says(log) + "see " + log);
    }

    std::error_code renamed;
    fs::rename(temporary, library, renamed);
    if (renamed) {
        // Someone else may have published the same library first; a status
        // that cannot be had does not count as published.
        std::error_code queried;
        const fs::file_status st = fs::status(library, queried);
        if (st.type() != fs::file_type::regular) {
            return fail(error, "rename " + temporary + " -> " + library + " failed: " + renamed.message());
        }
        fs::remove(temporary, ignored);
    }
    if (load_library(library, item, table, crc, unit, out, error) != OverlayBind::bound) return false;
    keep_ranges(stem, unit);
    out->backend = backend;
    out->work_ram_immediates = immediates;
    return true;
}

}  // namespace korvane
