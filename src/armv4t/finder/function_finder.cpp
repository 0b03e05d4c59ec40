// Construction, declarations and the callback window of the function finder.
#include "src/armv4t/finder/function_finder.h"

#include <algorithm>

namespace korvane {

FunctionFinder::FunctionFinder(const u8* image_bytes, u64 size, u32 image_base)
    : image(image_bytes), image_size(size), base(image_base) {}

void FunctionFinder::add_seed(const FunctionSeed& seed) {
    if (seed.pinned) pinned_keys.insert(seed_key(seed.address, seed.mode));
    seeds.push_back(seed);
}

void FunctionFinder::add_data_range(u32 start, u32 end, const std::string& name) {
    data_ranges.push_back({start, end, name});
}

void FunctionFinder::add_code_copy(u32 dest, u32 source, u32 length, const std::string& name) {
    code_copies.push_back({dest, source, length, name});
}

void FunctionFinder::add_thumb_relative_table(u32 table, u32 entry_size, u32 count, u32 site) {
    thumb_relative_tables.push_back({table, entry_size, count, site});
    // A table reaching past the top of the address space is cut there
    // rather than wrapped round to an end below its start.
    const u64 end = std::min<u64>(u64{table} + u64{entry_size} * count, 0xFFFFFFFFu);
    add_data_range(table, static_cast<u32>(end), "Thumb relative jump_table");
}

void FunctionFinder::add_exclude(u32 address, const std::string& reason) {
    excludes.insert(address);
    exclude_reasons[address] = reason;
}

void FunctionFinder::set_callback_window(u32 start, u32 end) {
    callback_window_start = start;
    callback_window_end = end;
}

}  // namespace korvane
