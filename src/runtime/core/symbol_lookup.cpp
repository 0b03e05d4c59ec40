// Guest symbol lookup over the registered code and data tables.
#include "src/runtime/core/symbol_lookup.h"

namespace {

const GbaSymbol* g_cart;
u32 g_cart_n;
const GbaSymbol* g_bios;
u32 g_bios_n;
const GbaSymbol* g_data;
u32 g_data_n;

// The built-in map registers itself from its own unit during static
// construction; this reference keeps that unit in every link that looks up
// symbols.
[[gnu::used]] const GbaSymbol* const kBuiltInMap = kGbaSymbolMap;

// The last row whose address is not above `address`, or null.
const GbaSymbol* last_at_or_below(const GbaSymbol* table, u32 count, u32 address) {
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (table[mid].address <= address) lo = mid + 1;
        else hi = mid;
    }
    return lo == 0 ? nullptr : &table[lo - 1];
}

}  // namespace

extern "C" {

void gba_symbol_register_cart(const GbaSymbol* table, u32 count) {
    g_cart = table;
    g_cart_n = count;
}

void gba_symbol_register_bios(const GbaSymbol* table, u32 count) {
    g_bios = table;
    g_bios_n = count;
}

void gba_data_symbol_register_cart(const GbaSymbol* table, u32 count) {
    g_data = table;
    g_data_n = count;
}

const char* gba_symbol_lookup(u32 address, u32* offset) {
    if (offset) *offset = 0;
    if (address <= 0x3FFF && g_bios != nullptr && g_bios_n != 0) {
        const GbaSymbol* row = last_at_or_below(g_bios, g_bios_n, address);
        if (row != nullptr && row->name != nullptr) {
            if (offset) *offset = address - row->address;
            return row->name;
        }
    }
    if (g_cart == nullptr || g_cart_n == 0) return nullptr;
    const GbaSymbol* row = last_at_or_below(g_cart, g_cart_n, address);
    if (row == nullptr) return nullptr;
    if (offset) *offset = address - row->address;
    return row->name;
}

const char* gba_data_symbol_lookup(u32 address, u32* offset) {
    if (offset) *offset = 0;
    if (g_data == nullptr || g_data_n == 0) return nullptr;
    const GbaSymbol* row = last_at_or_below(g_data, g_data_n, address);
    if (row == nullptr) return nullptr;
    const u32 d = address - row->address;
    const u32 extent = row->size == 0 ? 32 : row->size;
    if (d >= extent) return nullptr;
    if (offset) *offset = d;
    return row->name;
}

}  // extern "C"
