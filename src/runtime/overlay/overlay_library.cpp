/*
 * Turns a compiled overlay file on disk into a callable guest function, stopping at the first step
 * that fails. Version numbers are compared before the callback table is handed over, and the entry
 * is looked up last. A version mismatch goes through reject, which also removes the file, while a
 * missing export only closes the library. Nothing is kept here between calls: the handle and the
 * entry go to the caller.
 */
#include "src/runtime/overlay/overlay_library.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "src/platform/dynlib.h"
#include "src/runtime/overlay/overlay_header_version.h"

namespace korvane {
namespace {

using VersionFn = u32 (*)(void);
using InitFn = void (*)(const GbaOverlayCallbacks*);

// A library's answer of `export_name`, 0 when it has no such export.
u32 exported_version(void* library, const char* export_name) {
    auto fn = reinterpret_cast<VersionFn>(platform::library_symbol(library, export_name));
    return fn ? fn() : 0u;
}

// Closes before removing, because Windows does not delete a library file that is still loaded. A
// failed removal is ignored: ec keeps it from throwing, and the result is refused either way.
OverlayBind reject(void* library, const std::string& path, const std::string& text, std::string* error) {
    platform::library_close(library);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (error) *error = text + " \u2014 rejecting + deleting stale cache entry";
    return OverlayBind::refused;
}

std::string hex8(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX32, v);
    return buf;
}

}  // namespace

// For example, 0x08001235 gives "func_08001234", so the ARM and Thumb forms of an address share
// one export name.
std::string overlay_export_name(u32 pc) {
    char name[24];
    std::snprintf(name, sizeof name, "func_%08" PRIX32, pc & ~1u);
    return name;
}

OverlayBind bind_overlay_library(const std::string& path, u32 pc, const GbaOverlayRuntime* table, void** module,
                                 RuntimeGuestFn* fn, std::string* error) {
    std::string why;
    void* library = platform::library_open(path, &why);
    if (library == nullptr) {
        if (error) *error = "LoadLibrary(" + path + ") failed: " + why;
        return OverlayBind::unopenable;
    }
    const u32 abi = exported_version(library, "overlay_abi");
    if (abi != GBA_OVERLAY_ABI_VERSION) {
        return reject(library, path,
                      "ABI mismatch in " + path + " (dll=" + std::to_string(abi) +
                          " runtime=" + std::to_string(GBA_OVERLAY_ABI_VERSION) + ")",
                      error);
    }
    const u32 header = exported_version(library, "overlay_header_version");
    if (header != GBA_OVERLAY_HEADER_VERSION) {
        return reject(library, path,
                      "overlay header mismatch in " + path + " (dll=" + hex8(header) +
                          " runtime=" + hex8(GBA_OVERLAY_HEADER_VERSION) + ")",
                      error);
    }
    auto init = reinterpret_cast<InitFn>(platform::library_symbol(library, "overlay_init"));
    if (init == nullptr) {
        platform::library_close(library);
        if (error) *error = "no overlay_init in " + path;
        return OverlayBind::refused;
    }
    // Runs before the entry is handed out, so guest code does not start without its callbacks.
    // table must not be null.
    init(&table->table);
    const std::string name = overlay_export_name(pc);
    auto entry = reinterpret_cast<RuntimeGuestFn>(platform::library_symbol(library, name.c_str()));
    if (entry == nullptr) {
        platform::library_close(library);
        if (error) *error = "no " + name + " export in " + path;
        return OverlayBind::refused;
    }
    *module = library;
    *fn = entry;
    // The caller now owns the open handle. On every earlier return *module and *fn keep their old
    // values.
    return OverlayBind::bound;
}

bool load_and_resolve(const std::string& path, u32 pc, const GbaOverlayRuntime* table, void** module,
                      RuntimeGuestFn* fn, std::string* error) {
    return bind_overlay_library(path, pc, table, module, fn, error) == OverlayBind::bound;
}

}  // namespace korvane
