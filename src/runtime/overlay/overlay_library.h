// Binding one overlay library: its contract checks, its table and its entry.
#pragma once

#include <string>

#include "src/platform/types.h"
#include "src/runtime/overlay/overlay_callbacks.h"

namespace korvane {

// The export of the guest function at `pc`: "func_%08X" of pc with bit 0
// clear, upper-case digits.
std::string overlay_export_name(u32 pc);

// How binding a library ended.
enum class OverlayBind {
    bound,       // the entry is ready
    unopenable,  // the library could not be loaded at all; the file is left alone
    refused,     // it loaded but broke the contract (deleted when its versions
                 // were wrong, kept when an export was missing)
};

// Opens the library at `path` and checks its contract in this order:
// overlay_abi must answer GBA_OVERLAY_ABI_VERSION, and overlay_header_version
// the version of the overlay header this program was built with (a missing
// export counts as 0). Either mismatch closes the library and deletes its
// file, so the table is never read with the wrong layout. Then overlay_init
// gets the record's table (the library reaches the links after it) and the
// guest function's export is looked up. True with
// `*module` and `*fn` set; false with the library closed and the reason in
// `*error` (when given): "LoadLibrary(<path>) failed: <loader message>" when it
// could not be loaded.
OverlayBind bind_overlay_library(const std::string& path, u32 pc, const GbaOverlayRuntime* table, void** module,
                                 RuntimeGuestFn* fn, std::string* error);

// bind_overlay_library() == bound.
bool load_and_resolve(const std::string& path, u32 pc, const GbaOverlayRuntime* table, void** module,
                      RuntimeGuestFn* fn, std::string* error);

}  // namespace korvane
