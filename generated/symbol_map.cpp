// Guest symbol map of the translated game: one row per translated function.
// This build carries no translation, so the map is empty.
#include "src/runtime/core/symbol_lookup.h"

extern "C" {

const GbaSymbol kGbaSymbolMap[1] = {{0, 0, nullptr}};
const u32 kGbaSymbolMapLen = 0;

}  // extern "C"

namespace {

const bool kRegistered = [] {
    gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
    return true;
}();

}  // namespace
