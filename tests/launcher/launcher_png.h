// Small PNG files written by the tests: RGBA pictures, large one-bit grey
// ones (a 4096 x 4096 picture in 2 MiB) and headers alone, uncompressed
// (stored deflate blocks), so that a test controls every byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kvtest {

namespace png_detail {

// Passing an earlier result as `crc` continues the checksum over further data, because the
// inversion on entry undoes the one on return; 0 starts a new one.
inline std::uint32_t crc32(const std::uint8_t* data, size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `type` must point to at least four characters. The length field counts the body alone, while the
// CRC covers type and body, hence `start` is taken after the length is written.
inline void put_chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& body) {
    put_be32(png, static_cast<std::uint32_t>(body.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, crc32(png.data() + start, png.size() - start));
}

inline std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // The body runs once even for empty input, which still needs one final block, of length 0.
    do {
        // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465.
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        // Bit 0 marks the last block and the zero bits above it select "stored"; the length and
        // its complement follow, low byte first.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 runs over the raw bytes, without the block headers, and is written big-endian.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);
    return z;
}

// `raw` must already hold a filter byte before each row; its size is not checked against the
// dimensions. Null stops after the header chunk.
inline std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                          std::uint8_t colour_type, const std::vector<std::uint8_t>* raw) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {depth, colour_type, 0, 0, 0});
    put_chunk(png, "IHDR", header);
    if (raw != nullptr) {
        put_chunk(png, "IDAT", zlib_stored(*raw));
        put_chunk(png, "IEND", {});
    }
    return png;
}

}  // namespace png_detail

// A PNG of `rgba` (width x height x 4 bytes, rows top to bottom).
inline std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * width * 4),
                   rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * width * 4));
    }
    return png_detail::png_file(width, height, 8, 6, &raw);
}

// A one-bit grey PNG, every pixel white.
inline std::vector<std::uint8_t> png_white_bits(std::uint32_t width, std::uint32_t height) {
    // Rows are padded to whole bytes: a width of 4097 takes 513.
    const size_t row = (width + 7) / 8;
    std::vector<std::uint8_t> raw(height * (row + 1), 0xFF);
    // Replaces the 0xFF fill at each row's start, which is no valid filter type.
    for (std::uint32_t y = 0; y < height; ++y) raw[y * (row + 1)] = 0;
    return png_detail::png_file(width, height, 1, 0, &raw);
}

// The signature and the header chunk of an RGBA PNG, nothing after.
inline std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
    return png_detail::png_file(width, height, 8, 6, nullptr);
}

inline void write_png(const std::string& path, const std::vector<std::uint8_t>& png) { write_bytes(path, png); }

}  // namespace kvtest
