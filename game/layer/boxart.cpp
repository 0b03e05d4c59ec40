#include "game/layer/boxart.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "launcher/core/path_files.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/platform/log.h"

namespace sunvault {

namespace fs = std::filesystem;
namespace platform = korvane::platform;

namespace {

constexpr int kTitleFrames = 900;
constexpr size_t kBmpHeaderSize = 54;
constexpr size_t kTgaHeaderSize = 18;

u32 le32(const std::vector<u8>& bytes, size_t at) {
    return u32{bytes[at]} | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16 | u32{bytes[at + 3]} << 24;
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A regular file this process can open for reading.
bool readable_file(const std::string& path) {
    if (!is_regular_file(path)) return false;
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

// `path` made absolute against `folder` when it is relative.
std::string anchored(const std::string& path, const fs::path& folder) {
    const fs::path p(path);
    return p.is_absolute() ? p.string() : (folder / p).string();
}

std::string current_folder() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? std::string(".") : here.string();
}

// The first existing game.toml of the current folder, the program folder and
// the program folder's parent; empty when there is none.
std::string find_game_config(const BoxartHost& host) {
    const fs::path program(host.program_dir);
    const fs::path candidates[] = {
        fs::path(host.current_dir.empty() ? current_folder() : host.current_dir) / "game.toml",
        program / "game.toml",
        program.parent_path() / "game.toml",
    };
    for (const fs::path& candidate : candidates) {
        if (is_regular_file(candidate.string())) return candidate.string();
    }
    return {};
}

// A private folder (mode 0700) in `parent`; empty when it cannot be made.
std::string make_work_folder(const std::string& parent) {
    std::error_code ec;
    fs::path base = parent.empty() ? fs::temp_directory_path(ec) : fs::path(parent);
    if (ec) base = "/tmp";
    std::string pattern = (base / "sunvault-boxart.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Runs the child to its end: true when it exited with 0 within the limit. A
// child past the limit is killed with its process group.
bool run_child(const BoxartHost& host, const std::vector<std::string>& argv,
               const platform::SpawnOptions& options) {
    platform::ChildProcess child;
    const bool started = host.spawn ? host.spawn(argv, options, &child)
                                    : platform::spawn_process(argv, options, &child, nullptr);
    if (!started || !child.running()) return false;
    const platform::ExitStatus status = platform::wait_process(&child, host.time_limit_ms);
    if (status.kind == platform::ExitKind::kTimedOut) {
        platform::kill_process(&child);
        return false;
    }
    return status.kind == platform::ExitKind::kExited && status.code == 0;
}

// One horizontal or vertical run of the box blur from `from` into `to`.
void blur_line_pass(const Rgb& from, Rgb& to, int radius, bool horizontal) {
    const int w = from.width, h = from.height;
    const int span = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int d = -radius; d <= radius; ++d) {
                const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                const u8* p = &from.pixels[(static_cast<size_t>(sy) * w + sx) * 3];
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
            }
            u8* out = &to.pixels[(static_cast<size_t>(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<u8>(sum[c] / span);
        }
    }
}

}  // namespace

bool read_bmp(const std::string& path, Rgb& image) {
    std::error_code ec;
    const u64 size = fs::file_size(path, ec);
    // The largest image this reader takes, with room for any header.
    constexpr u64 kLargest = kBmpHeaderSize + u64{kBmpMaxSide} * ((3u * kBmpMaxSide + 3) & ~3u) + 65536;
    if (ec || size < kBmpHeaderSize || size > kLargest) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < kBmpHeaderSize || file[0] != 'B' || file[1] != 'M') return false;

    const u64 offset = le32(file, 10);
    const i64 width = static_cast<i32>(le32(file, 18));
    const i64 height = static_cast<i32>(le32(file, 22));
    const unsigned depth = file[28] | file[29] << 8;
    const i64 rows = height < 0 ? -height : height;
    if (depth != 24 || width <= 0 || width > kBmpMaxSide || rows == 0 || rows > kBmpMaxSide) return false;
    const u64 row_size = (3 * static_cast<u64>(width) + 3) & ~u64{3};
    if (offset + row_size * static_cast<u64>(rows) > file.size()) return false;

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(rows);
    image.pixels.assign(static_cast<size_t>(width * rows * 3), 0);
    for (i64 y = 0; y < rows; ++y) {
        const i64 file_row = height > 0 ? rows - 1 - y : y;
        const u8* src = &file[offset + row_size * static_cast<u64>(file_row)];
        u8* dst = &image.pixels[static_cast<size_t>(y * width * 3)];
        for (i64 x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}

bool rgb_to_tga(const Rgb& image, const std::string& path, int scale) {
    if (image.width <= 0 || image.height <= 0 || scale < 1) return false;
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3) return false;
    const i64 out_w = i64{image.width} * scale, out_h = i64{image.height} * scale;
    if (out_w > kTgaMaxSide || out_h > kTgaMaxSide) return false;

    std::vector<u8> file(kTgaHeaderSize + static_cast<size_t>(out_w * out_h * 3), 0);
    file[2] = 2;  // uncompressed true-colour
    file[12] = static_cast<u8>(out_w);
    file[13] = static_cast<u8>(out_w >> 8);
    file[14] = static_cast<u8>(out_h);
    file[15] = static_cast<u8>(out_h >> 8);
    file[16] = 24;
    file[17] = 0x20;  // rows from the top
    u8* out = file.data() + kTgaHeaderSize;
    for (i64 y = 0; y < out_h; ++y) {
        const u8* row = &image.pixels[static_cast<size_t>((y / scale) * image.width * 3)];
        for (i64 x = 0; x < out_w; ++x, out += 3) {
            const u8* p = row + (x / scale) * 3;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    }

    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    return platform::write_file_atomic(path, file.data(), file.size(), nullptr);
}

void box_blur(Rgb& image, int radius, int passes) {
    if (image.width <= 0 || image.height <= 0 || radius <= 0) return;
    Rgb scratch = image;
    for (int pass = 0; pass < passes; ++pass) {
        blur_line_pass(image, scratch, radius, true);
        blur_line_pass(scratch, image, radius, false);
    }
}

std::string trim(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
        --end;
    }
    size_t begin = 0;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    std::string out = text.substr(begin, end - begin);
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

std::string toml_path(const std::string& toml, const std::string& section) {
    std::ifstream in(toml);
    if (!in) return {};
    std::string current;
    for (std::string raw; std::getline(in, raw);) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            current = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            continue;
        }
        if (current != section) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || trim(line.substr(0, equals)) != "path") continue;
        const std::string value = line.substr(equals + 1);
        const size_t first = value.find('"'), last = value.rfind('"');
        if (first == std::string::npos || first == last) return {};
        const std::string path = value.substr(first + 1, last - first - 1);
        return anchored(path, fs::path(toml).parent_path());
    }
    return {};
}

std::string remembered_path(const std::string& program_dir, const std::string& name) {
    const std::string line = trim(korvane_seam::read_single_line((fs::path(program_dir) / name).string()));
    if (line.empty()) return {};
    const std::string path = anchored(line, fs::path(program_dir));
    return exists(path) ? path : std::string();
}

BoxartOutcome ensure_boxart(const BoxartHost& host) {
    if (platform::env_switch("SUNVAULT_NO_BOXART")) return BoxartOutcome::kDisabled;

    const fs::path images = fs::path(host.program_dir) / "assets" / "img";
    const std::string boxart = (images / "boxart.tga").string();
    const std::string backdrop = (images / "backdrop.tga").string();
    if (exists(boxart) && exists(backdrop)) return BoxartOutcome::kPresent;

    const std::string game_config = find_game_config(host);
    if (game_config.empty()) return BoxartOutcome::kNoGameConfig;

    std::string rom = remembered_path(host.program_dir, "rom.cfg");
    if (rom.empty()) rom = toml_path(game_config, "rom");
    std::string bios = remembered_path(host.program_dir, "bios.cfg");
    if (bios.empty()) bios = toml_path(game_config, "bios");
    // Only files: anything else named here could be taken by the child as
    // something other than an image.
    if (!readable_file(rom) || !readable_file(bios)) return BoxartOutcome::kNoImages;

    const std::string work = make_work_folder(host.temp_dir);
    if (work.empty()) return BoxartOutcome::kChildFailed;
    const std::string title = work + "/title.bmp";
    const std::string scratch_save = work + "/scratch.sav";

    const std::vector<std::string> argv{host.executable, "--no-window", "--frames", std::to_string(kTitleFrames),
                                        "--dump-bmp", title, "--rom", rom, "--bios", bios,
                                        "--save-path", scratch_save, game_config};
    platform::SpawnOptions options;
    options.working_dir = fs::path(game_config).parent_path().string();
    // No diagnostic capture in the child, and no child of its own.
    options.env_overrides = {"KORVANE_DIAGNOSTICS=0", "SUNVAULT_NO_BOXART=1"};
    options.stdout_path = "/dev/null";
    options.stderr_path = "/dev/null";
    options.detach_stdin = true;
    options.own_process_group = true;

    BoxartOutcome outcome = BoxartOutcome::kChildFailed;
    Rgb frame;
    if (run_child(host, argv, options)) {
        outcome = read_bmp(title, frame) ? BoxartOutcome::kMade : BoxartOutcome::kBadPicture;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    if (outcome != BoxartOutcome::kMade) return outcome;

    if (!exists(boxart) && rgb_to_tga(frame, boxart, 4)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kGame, korvane::platform::LogLevel::kInfo,
                                    "box art created from your ROM's title screen: %s\n", boxart.c_str());
    }
    box_blur(frame, 6, 3);
    rgb_to_tga(frame, backdrop, 2);
    return BoxartOutcome::kMade;
}

}  // namespace sunvault
