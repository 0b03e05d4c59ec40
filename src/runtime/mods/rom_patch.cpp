#include "src/runtime/mods/rom_patch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machine/core/crc32.h"

namespace {

constexpr size_t kIpsHeaderSize = 5;
constexpr size_t kBpsHeaderSize = 4;
constexpr size_t kBpsFooterSize = 12;  // source, target and patch CRC-32
constexpr size_t kBpsMaxNumberBytes = 10;

bool starts_with(const u8* bytes, size_t size, const char* text) {
    const size_t length = std::strlen(text);
    return size >= length && std::memcmp(bytes, text, length) == 0;
}

u32 get_le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

u64 get_be(const u8* p, size_t width) {
    u64 value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | p[i];
    return value;
}

// Clears the results first, so that no failure path can hand back a stale
// pointer.
bool results_given(u8** out, size_t* out_size) {
    if (out == nullptr || out_size == nullptr) return false;
    *out = nullptr;
    *out_size = 0;
    return true;
}

// Zeroed memory (fresh pages from the system are not touched for it) that
// never returns null for a successful empty result.
u8* allocate(u64 size) { return static_cast<u8*>(std::calloc(static_cast<size_t>(std::max<u64>(size, 1)), 1)); }

// ---- IPS and IPS32 ----

// One record: `length` bytes at `offset`, copied from `data`, or the byte
// `fill` repeated when `data` is null.
struct IpsRecord {
    u64 offset = 0;
    u64 length = 0;
    const u8* data = nullptr;
    u8 fill = 0;
};

enum class IpsStep : u8 { record, end_marker, unmarked_end, cut };

// A walk over the records of one patch.
struct IpsWalk {
    const u8* patch = nullptr;
    size_t size = 0;
    size_t offset_width = 0;  // 3 for IPS, 4 for IPS32
    const char* end_marker = nullptr;
    size_t at = kIpsHeaderSize;
};

// Checks the signature and the shortest length (the signature and an end
// marker).
bool ips_open(const u8* patch, size_t patch_size, IpsWalk* walk) {
    if (patch == nullptr || patch_size < kIpsHeaderSize) return false;
    if (starts_with(patch, patch_size, "PATCH")) {
        walk->offset_width = 3;
        walk->end_marker = "EOF";
    } else if (starts_with(patch, patch_size, "IPS32")) {
        walk->offset_width = 4;
        walk->end_marker = "EEOF";
    } else {
        return false;
    }
    walk->patch = patch;
    walk->size = patch_size;
    return patch_size >= kIpsHeaderSize + walk->offset_width;
}

// Reads the record at the walk's position and moves past it. A patch may stop
// without an end marker once fewer bytes than an offset are left; bytes after
// the end marker are ignored.
IpsStep ips_next(IpsWalk& walk, IpsRecord* record) {
    const size_t width = walk.offset_width;
    const size_t left = walk.size - walk.at;
    if (left < width) return IpsStep::unmarked_end;
    const u8* p = walk.patch + walk.at;
    if (std::memcmp(p, walk.end_marker, width) == 0) return IpsStep::end_marker;
    if (left < width + 2) return IpsStep::cut;
    record->offset = get_be(p, width);
    const size_t size = static_cast<size_t>(get_be(p + width, 2));
    if (size != 0) {
        if (left - width - 2 < size) return IpsStep::cut;
        record->length = size;
        record->data = p + width + 2;
        walk.at += width + 2 + size;
    } else {
        if (left - width - 2 < 3) return IpsStep::cut;
        record->length = get_be(p + width + 2, 2);
        record->data = nullptr;
        record->fill = p[width + 4];
        walk.at += width + 5;
    }
    return IpsStep::record;
}

// ---- BPS ----

struct BpsReader {
    const u8* patch = nullptr;
    size_t at = 0;
    size_t footer = 0;  // where the checksums begin
};

// The variable-length number at the reader: seven bits a byte, the last byte
// marked by bit 7, each continuation adding one more step of its weight. At
// most ten bytes, no 64-bit overflow, nothing of it inside the footer.
bool bps_number(BpsReader& reader, u64* out) {
    u64 value = 0;
    u64 weight = 1;
    for (size_t i = 0; i < kBpsMaxNumberBytes; ++i) {
        if (reader.at >= reader.footer) return false;
        const u8 byte = reader.patch[reader.at++];
        u64 part = 0;
        if (__builtin_mul_overflow(u64{byte & 0x7Fu}, weight, &part)) return false;
        if (__builtin_add_overflow(value, part, &value)) return false;
        if ((byte & 0x80) != 0) {
            *out = value;
            return true;
        }
        if (__builtin_mul_overflow(weight, u64{128}, &weight)) return false;
        if (__builtin_add_overflow(value, weight, &value)) return false;
    }
    return false;
}

// Moves a relative copy offset by a signed number (bit 0 the sign, the other
// bits the magnitude); the offset must stay representable and not negative.
bool bps_move_offset(BpsReader& reader, i64* offset) {
    u64 number = 0;
    if (!bps_number(reader, &number)) return false;
    const i64 magnitude = static_cast<i64>(number >> 1);
    const i64 delta = (number & 1) != 0 ? -magnitude : magnitude;
    i64 moved = 0;
    if (__builtin_add_overflow(*offset, delta, &moved) || moved < 0) return false;
    *offset = moved;
    return true;
}

// Runs the actions into `target` until it holds `target_size` bytes. Every
// action is checked before it writes.
bool bps_actions(BpsReader& reader, const u8* source, u64 source_size, u8* target, u64 target_size) {
    i64 source_offset = 0;
    i64 target_offset = 0;
    u64 position = 0;
    while (position < target_size) {
        u64 action = 0;
        if (!bps_number(reader, &action)) return false;
        const u64 length = (action >> 2) + 1;
        if (length > target_size - position) return false;
        u8* write = target + position;
        switch (action & 3) {
            case 0:  // source read: the same positions of the source
                if (position > source_size || length > source_size - position) return false;
                std::memcpy(write, source + position, static_cast<size_t>(length));
                break;
            case 1:  // target read: bytes of the patch
                if (length > reader.footer - reader.at) return false;
                std::memcpy(write, reader.patch + reader.at, static_cast<size_t>(length));
                reader.at += static_cast<size_t>(length);
                break;
            case 2: {  // source copy
                if (!bps_move_offset(reader, &source_offset)) return false;
                const u64 from = static_cast<u64>(source_offset);
                if (from > source_size || length > source_size - from) return false;
                std::memcpy(write, source + from, static_cast<size_t>(length));
                source_offset += static_cast<i64>(length);
                break;
            }
            case 3: {  // target copy: may overlap what it writes, repeating a pattern
                if (!bps_move_offset(reader, &target_offset)) return false;
                const u64 from = static_cast<u64>(target_offset);
                if (from >= position) return false;
                for (u64 i = 0; i < length; ++i) write[i] = target[from + i];
                target_offset += static_cast<i64>(length);
                break;
            }
        }
        position += length;
    }
    return true;
}

// BPS after the entry checks.
bool bps_body(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
              size_t* out_size) {
    BpsReader reader{patch, kBpsHeaderSize, patch_size - kBpsFooterSize};
    const u8* footer = patch + reader.footer;
    if (get_le32(footer + 8) != gba::crc32(patch, patch_size - 4)) return false;
    if (get_le32(footer) != gba::crc32(source, source_size)) return false;

    u64 declared_source_size = 0, target_size = 0, metadata_size = 0;
    if (!bps_number(reader, &declared_source_size) || !bps_number(reader, &target_size) ||
        !bps_number(reader, &metadata_size)) {
        return false;
    }
    if (declared_source_size != source_size) return false;
    if (metadata_size > reader.footer - reader.at) return false;
    reader.at += static_cast<size_t>(metadata_size);
    if (target_size > kRomPatchMaxImageSize) return false;

    u8* target = allocate(target_size);
    if (target == nullptr) return false;
    const bool built = bps_actions(reader, source, source_size, target, target_size) &&
                       reader.at == reader.footer &&
                       get_le32(footer + 4) == gba::crc32(target, target_size);
    if (!built) {
        std::free(target);
        return false;
    }
    *out = target;
    *out_size = static_cast<size_t>(target_size);
    return true;
}

bool bps_entry_checks(const u8* source, size_t source_size, const u8* patch, size_t patch_size) {
    return (source != nullptr || source_size == 0) && patch != nullptr && patch_size > kBpsFooterSize + 6 &&
           starts_with(patch, patch_size, "BPS1");
}

}  // namespace

extern "C" {

int ips_detect_format(const u8* patch, size_t patch_size) {
    if (patch == nullptr || patch_size < 4) return 0;
    if (starts_with(patch, patch_size, "PATCH")) return 1;
    if (starts_with(patch, patch_size, "IPS32")) return 2;
    if (starts_with(patch, patch_size, "BPS1")) return 3;
    return 0;
}

bool rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
                     size_t* out_size) {
    if (ips_detect_format(patch, patch_size) == 3) {
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    }
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}

bool ips_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
               size_t* out_size) {
    if (!results_given(out, out_size)) return false;
    if (source == nullptr && source_size != 0) return false;
    IpsWalk walk;
    if (!ips_open(patch, patch_size, &walk)) return false;

    // A first walk checks every record and sizes the image, so that a cut or
    // oversized patch fails before anything is allocated.
    u64 image_size = source_size;
    IpsRecord record;
    IpsStep step;
    for (IpsWalk check = walk; (step = ips_next(check, &record)) == IpsStep::record;) {
        const u64 end = record.offset + record.length;
        if (end > kRomPatchMaxImageSize) return false;
        image_size = std::max(image_size, end);
    }
    if (step == IpsStep::cut) return false;

    u8* image = allocate(image_size);
    if (image == nullptr) return false;
    if (source_size != 0) std::memcpy(image, source, source_size);
    while (ips_next(walk, &record) == IpsStep::record) {
        u8* at = image + record.offset;
        if (record.data != nullptr) {
            std::memcpy(at, record.data, static_cast<size_t>(record.length));
        } else {
            std::memset(at, record.fill, static_cast<size_t>(record.length));
        }
    }
    *out = image;
    *out_size = static_cast<size_t>(image_size);
    return true;
}

bool bps_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
               size_t* out_size) {
    if (!results_given(out, out_size)) return false;
    if (!bps_entry_checks(source, source_size, patch, patch_size)) return false;
    return bps_body(source, source_size, patch, patch_size, out, out_size);
}

bool ips_has_end_marker(const u8* patch, size_t patch_size) {
    IpsWalk walk;
    if (!ips_open(patch, patch_size, &walk)) return false;
    IpsRecord record;
    IpsStep step;
    while ((step = ips_next(walk, &record)) == IpsStep::record) {
    }
    return step == IpsStep::end_marker;
}

}  // extern "C"
