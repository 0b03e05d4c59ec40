// The session's small file helpers: 24-bit pictures as PNG or BMP, whole-file
// reads, the dumps written at exit, and the text sink game writers append to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct SessionState;

// `rgb` is width x height pixels of R, G, B bytes, rows top to bottom, packed.
// Both writers replace `path` whole through a temporary file: false, with the
// old file as it was and no partial one, when the write fails or `path` is
// something other than a regular file. They never print.
//
// The PNG holds one IDAT chunk with a zlib stream of stored (uncompressed)
// deflate blocks of at most 65535 bytes: quick to write, and readable by any
// PNG decoder.
bool write_png(const std::string& path, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height);
// The whole PNG file in memory.
std::vector<std::uint8_t> encode_png(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height);
// Bottom-up 24-bit BMP with rows padded to four bytes.
bool write_bmp(const std::string& path, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height);

// Reads the whole file into *out. On failure *error (when given) is
// "could not open <path>", "could not read <path>" or, for anything that is
// not a regular file (never opened, so a pipe does not block),
// "<path>: is a folder" / "<path>: not a regular file"; *out is untouched.
bool read_file(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);

// The dumps of the session's last moment, each asked for by an environment
// variable that is set (even empty): KORVANE_FP_SAVE, KORVANE_IRQ_LOG and
// KORVANE_SWI_LOG (runtime rings), KORVANE_IWRAM_DUMP and KORVANE_EWRAM_DUMP
// (raw guest memory). Each is independent of the others. A written dump
// prints its status line on stdout; one that could not be written prints a
// failure line on stderr instead. True when nothing failed.
bool write_exit_dumps(SessionState& session);

// Appends `length` bytes of `data` to the std::string that `user` points to.
void string_sink(void* user, const char* data, std::size_t length);

}  // namespace korvane
