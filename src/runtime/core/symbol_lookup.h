// Guest symbol map: names guest addresses by the translated function (or data
// symbol) that holds them. Tables are static data sorted by address;
// registration keeps the pointer, copies nothing.
#pragma once

#include "src/platform/types.h"

struct GbaSymbol {
    u32 address;       // first byte
    u32 size;          // data tables: bytes, 0 meaning 32; code tables: unused
    const char* name;
};

extern "C" {

// The built-in cartridge code table (generated).
extern const GbaSymbol kGbaSymbolMap[];
extern const u32 kGbaSymbolMapLen;

void gba_symbol_register_cart(const GbaSymbol* table, u32 count);
void gba_symbol_register_bios(const GbaSymbol* table, u32 count);
void gba_data_symbol_register_cart(const GbaSymbol* table, u32 count);

// Name of the last code symbol at or below address (BIOS table first for
// addresses up to 0x3FFF), or null. `offset` (may be null) gets the distance.
const char* gba_symbol_lookup(u32 address, u32* offset);
// Name of the data symbol whose extent holds address, or null.
const char* gba_data_symbol_lookup(u32 address, u32* offset);

}  // extern "C"
