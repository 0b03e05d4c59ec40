// The launcher's box art, made from the user's own ROM: the program runs
// itself once more as a hidden headless child that boots the game for 900
// frames and dumps the last frame (the title screen) as a BMP; that picture
// becomes assets/img/boxart.tga (four times the frame) and a blurred
// assets/img/backdrop.tga (twice the frame) in the program's folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/platform/process.h"
#include "src/platform/types.h"

namespace sunvault {

// An image in memory: width x height pixels of red, green, blue, rows from
// top to bottom.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<u8> pixels;
};

// The largest BMP side read_bmp accepts, and the largest TGA side rgb_to_tga
// writes (its header holds 16 bits).
inline constexpr int kBmpMaxSide = 4096;
inline constexpr int kTgaMaxSide = 65535;

// Reads a 24-bit BMP (bottom-up or top-down) into `image`. False for a file
// that is short, not "BM", of another depth, of a width or height outside
// 1..kBmpMaxSide, or whose rows would reach past its end.
bool read_bmp(const std::string& path, Rgb& image);

// Writes `image` as an uncompressed top-left TGA with each pixel repeated
// scale x scale times, through a temporary file renamed over `path`; creates
// the file's folders. False for an empty or inconsistent image, a scale below
// 1, a scaled side above kTgaMaxSide, or a failed write.
bool rgb_to_tga(const Rgb& image, const std::string& path, int scale);

// `passes` rounds of a separable box blur over 2 x radius + 1 pixels, edges
// clamped, sums divided with the remainder dropped.
void box_blur(Rgb& image, int radius, int passes);

// The text without trailing blanks, tabs, CR and LF, then without leading
// blanks and tabs; then without one pair of enclosing double quotes.
std::string trim(const std::string& text);

// The "path" entry of `section` in a small TOML file, between its first and
// last double quote, joined to the file's folder when relative; empty when
// the file, the section, the key or the quotes are missing.
std::string toml_path(const std::string& toml, const std::string& section);

// The path remembered in the one-line file `name` of `program_dir`, joined to
// that folder when relative; empty when nothing is remembered or the path
// names nothing that exists.
std::string remembered_path(const std::string& program_dir, const std::string& name);

// Starts the child; the test seam in place of platform::spawn_process.
using BoxartSpawn = std::function<bool(const std::vector<std::string>& argv,
                                       const korvane::platform::SpawnOptions& options,
                                       korvane::platform::ChildProcess* child)>;

// What the box-art step runs over.
struct BoxartHost {
    std::string program_dir;  // the pictures, rom.cfg, bios.cfg and a game.toml candidate
    std::string executable;   // the program run as the child
    std::string current_dir;  // the first game.toml candidate's folder; empty: the process's
    std::string temp_dir;     // where the private work folder is made; empty: the system's
    BoxartSpawn spawn;        // empty: platform::spawn_process
    i64 time_limit_ms = 30000;
};

// How one attempt ended.
enum class BoxartOutcome {
    kDisabled,      // SUNVAULT_NO_BOXART switched the step off
    kPresent,       // both pictures were there already
    kNoGameConfig,  // no game.toml found
    kNoImages,      // no ROM or no BIOS that is a readable regular file
    kChildFailed,   // not started, timed out or not exited with 0
    kBadPicture,    // the child's BMP could not be read
    kMade,          // the missing pictures were written (or attempted)
};

// One attempt over `host`. Reports only a written box art, on stderr.
BoxartOutcome ensure_boxart(const BoxartHost& host);

}  // namespace sunvault
