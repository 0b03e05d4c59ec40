#include "src/runtime/session/dump_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "machine/core/crc32.h"
#include "machine/core/gba_bus.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/session/session_state.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_le16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(Bytes& out, std::uint32_t v) {
    put_le16(out, v);
    put_le16(out, v >> 16);
}

// Appends one chunk: length, type, data, CRC-32 of type and data.
void put_chunk(Bytes& out, const char type[5], const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, gba::crc32(out.data() + type_at, out.size() - type_at));
}

// Adler-32, summing runs short enough that neither sum overflows before the
// modulo.
std::uint32_t adler32(const std::uint8_t* data, size_t size) {
    constexpr std::uint32_t kMod = 65521;
    constexpr size_t kRun = 5552;
    std::uint32_t a = 1, b = 0;
    while (size != 0) {
        const size_t run = size < kRun ? size : kRun;
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
        data += run;
        size -= run;
    }
    return b << 16 | a;
}

// zlib stream of stored deflate blocks over the filtered rows.
Bytes zlib_stored(const Bytes& raw) {
    constexpr size_t kBlock = 65535;
    Bytes out;
    const size_t blocks = raw.empty() ? 1 : (raw.size() + kBlock - 1) / kBlock;
    out.reserve(2 + 5 * blocks + raw.size() + 4);
    out.push_back(0x78);
    out.push_back(0x01);
    size_t at = 0;
    for (size_t i = 0; i < blocks; ++i) {
        const size_t length = raw.size() - at < kBlock ? raw.size() - at : kBlock;
        out.push_back(i + 1 == blocks ? 1 : 0);
        put_le16(out, static_cast<std::uint32_t>(length));
        put_le16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    put_be32(out, adler32(raw.data(), raw.size()));
    return out;
}

// Through a temporary file: a failed write leaves the old file as it was.
bool write_all(const std::string& path, const void* data, size_t size) {
    return platform::write_file_atomic(path, data, size, nullptr);
}

// One ring save: empty rings are reported with a count of 0 and no file.
bool save_ring(const char* variable, const char* label, const char* tag, u32 (*count)(), u32 (*save)(const char*)) {
    const std::optional<std::string> path = platform::env_get(variable);
    if (!path) return true;
    const u32 available = count();
    const u32 written = available == 0 ? 0 : save(path->c_str());
    if (available != 0 && written == 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "could not write %s \"%s\"\n", label, path->c_str());
        return false;
    }
    std::printf("%s_saved path=\"%s\" records=%u\n", tag, path->c_str(), written);
    std::fflush(stdout);
    return true;
}

bool save_memory(const char* variable, const char* label, const char* tag, const u8* bytes, size_t size) {
    const std::optional<std::string> path = platform::env_get(variable);
    if (!path) return true;
    if (!write_all(*path, bytes, size)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "could not write %s dump \"%s\"\n", label, path->c_str());
        return false;
    }
    std::printf("%s_dump_saved path=\"%s\" bytes=%zu\n", tag, path->c_str(), size);
    std::fflush(stdout);
    return true;
}

u32 fp_count() { return runtime_fp_count(); }
u32 irq_count() { return runtime_irq_log_count(); }
u32 swi_count() { return runtime_swi_log_count(); }
u32 fp_save(const char* path) { return runtime_fp_save_file(path); }
u32 irq_save(const char* path) { return runtime_irq_log_save_file(path); }
u32 swi_save(const char* path) { return runtime_swi_log_save_file(path); }

}  // namespace

std::vector<std::uint8_t> encode_png(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
    const size_t row = size_t{width} * 3;
    Bytes raw;
    raw.reserve(size_t{height} * (row + 1));
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rgb + y * row, rgb + (y + 1) * row);
    }

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

bool write_png(const std::string& path, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
    const Bytes png = encode_png(rgb, width, height);
    return write_all(path, png.data(), png.size());
}

bool write_bmp(const std::string& path, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (3 * width + 3) & ~3u;
    const std::uint32_t image = stride * height;
    Bytes bmp;
    bmp.reserve(54 + size_t{image});
    bmp.push_back('B');
    bmp.push_back('M');
    put_le32(bmp, 54 + image);
    put_le16(bmp, 0);
    put_le16(bmp, 0);
    put_le32(bmp, 54);
    put_le32(bmp, 40);
    put_le32(bmp, width);
    put_le32(bmp, height);  // positive: rows bottom-up
    put_le16(bmp, 1);
    put_le16(bmp, 24);
    put_le32(bmp, 0);
    put_le32(bmp, image);
    put_le32(bmp, 2835);
    put_le32(bmp, 2835);
    put_le32(bmp, 0);
    put_le32(bmp, 0);

    Bytes line(stride, 0);
    for (std::uint32_t y = height; y-- > 0;) {
        const std::uint8_t* src = rgb + size_t{y} * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            line[3 * x] = src[3 * x + 2];
            line[3 * x + 1] = src[3 * x + 1];
            line[3 * x + 2] = src[3 * x];
        }
        bmp.insert(bmp.end(), line.begin(), line.end());
    }
    return write_all(path, bmp.data(), bmp.size());
}

bool read_file(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
    std::string why;
    switch (platform::read_regular_file(path, out, &why)) {
        case platform::ReadResult::kRead:
            return true;
        case platform::ReadResult::kNotRegular:
            if (error) *error = why;
            return false;
        case platform::ReadResult::kMissing:
            if (error) *error = "could not open " + path;
            return false;
        default:
            if (error) *error = (why.rfind("cannot open ", 0) == 0 ? "could not open " : "could not read ") + path;
            return false;
    }
}

bool write_exit_dumps(SessionState& session) {
    bool ok = save_ring("KORVANE_FP_SAVE", "fingerprint ring", "fp_ring", fp_count, fp_save);
    ok &= save_ring("KORVANE_IRQ_LOG", "IRQ log", "irq_log", irq_count, irq_save);
    ok &= save_ring("KORVANE_SWI_LOG", "SWI log", "swi_log", swi_count, swi_save);
    const gba::GbaBus& bus = *session.bus;
    ok &= save_memory("KORVANE_IWRAM_DUMP", "IWRAM", "iwram", bus.iwram, sizeof bus.iwram);
    ok &= save_memory("KORVANE_EWRAM_DUMP", "EWRAM", "ewram", bus.ewram, sizeof bus.ewram);
    return ok;
}

void string_sink(void* user, const char* data, std::size_t length) {
    static_cast<std::string*>(user)->append(data, length);
}

}  // namespace korvane
