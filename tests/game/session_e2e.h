// Running Sunvault end to end: each run in its own scratch folder, with its
// own program path there (a link to the built executable), so remembered
// paths, saves and self-heal files never meet another test's.
#pragma once

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "machine/core/sha1.h"
#include "tests/support/test_support.h"

namespace e2e {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number after `key` in a status text; all ones when the key is missing.
inline unsigned long long field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + key.size()));
}

// `extra` with SDL's dummy video and audio drivers and its software renderer.
inline std::map<std::string, std::string> dummy_with(std::map<std::string, std::string> extra) {
    extra.insert({{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}});
    return extra;
}

// The width and height a PNG file's header gives ({0, 0} when it is none).
inline std::pair<u32, u32> png_size(const std::string& path) {
    const std::vector<u8> png = kvtest::read_bytes(path);
    if (png.size() < 24 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return {0, 0};
    auto be = [&](size_t at) { return u32{png[at]} << 24 | u32{png[at + 1]} << 16 | u32{png[at + 2]} << 8 | png[at + 3]; };
    return {be(16), be(20)};
}

// A PNG file's RGB pixels, rows packed (empty when it is none).
struct Image {
    int width = 0, height = 0;
    std::vector<u8> rgb;
};

inline Image read_png(const std::string& path) {
    const std::vector<u8> bytes = kvtest::read_bytes(path);
    Image img;
    int channels = 0;
    u8* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &img.width, &img.height, &channels, 3);
    if (data == nullptr) return img;
    img.rgb.assign(data, data + size_t(img.width) * img.height * 3);
    stbi_image_free(data);
    return img;
}

// The little-endian word at `at` of a byte dump.
inline u32 word_at(const std::vector<u8>& bytes, size_t at) {
    return u32{bytes.at(at)} | u32{bytes.at(at + 1)} << 8 | u32{bytes.at(at + 2)} << 16 | u32{bytes.at(at + 3)} << 24;
}

// A fixed cartridge clock, so runs that read it agree.
inline const std::map<std::string, std::string> kRtc = {{"RECOMP_RTC_EPOCH", "1700000000"}};

// The sections of a "GBAS" state file by tag.
inline std::map<std::string, std::vector<u8>> state_sections(const std::string& path) {
    const std::vector<u8> d = kvtest::read_bytes(path);
    std::map<std::string, std::vector<u8>> out;
    if (d.size() < 52) return out;
    auto u32_at = [&](size_t at) { return u32{d[at]} | u32{d[at + 1]} << 8 | u32{d[at + 2]} << 16 | u32{d[at + 3]} << 24; };
    size_t at = 52;
    for (u32 i = 0, n = u32_at(48); i < n && at + 8 <= d.size(); ++i) {
        const std::string tag(d.begin() + at, d.begin() + at + 4);
        const u32 length = u32_at(at + 4);
        out[tag].assign(d.begin() + at + 8, d.begin() + at + 8 + length);
        at += 8 + length;
    }
    return out;
}

inline std::string file_sha1(const std::string& path) {
    const std::vector<u8> bytes = kvtest::read_bytes(path);
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

// A fake "zenity" in `folder` (made first on PATH by the caller) that
// appends a line to folder/zenity.log at each start and answers `answer` as
// a picker would. Shell built-ins only: that PATH holds nothing else.
inline void fake_zenity(const std::string& folder, const std::string& answer) {
    std::filesystem::create_directories(folder);
    kvtest::write_text(folder + "/answer", answer + "\n");
    const std::string script = folder + "/zenity";
    kvtest::write_text(script,
                       "#!/bin/sh\n"
                       "dir=${0%/*}\n"
                       "printf '%s\\n' \"$*\" >> \"$dir/zenity.log\"\n"
                       "while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$dir/answer\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// Runs make no box art, record no diagnostic replay unless the test asks for
// replays (`with_replays`), and have run-time translation switched off unless the test asks for
// overlays (`with_overlays`); then their cache is "recomp_cache" inside the
// folder, so no two runs of different tests share one.
class Scratch {
public:
    // `executable` is linked into the folder as "Sunvault".
    explicit Scratch(const std::string& executable = kvtest::sunvault_exe()) {
        std::filesystem::create_symlink(executable, program());
    }
    Scratch& with_overlays() {
        overlays_ = true;
        return *this;
    }
    // Windowed runs record a diagnostic replay by default; a test that does
    // not ask for replays runs with KORVANE_DIAGNOSTICS=0 (unless it sets
    // the switch itself).
    Scratch& with_replays() {
        replays_ = true;
        return *this;
    }
    bool replays() const { return replays_; }
    std::string replay_folder() const { return file("diagnostics/replays"); }
    // The window's settings with the fast boot switched off, so a windowed
    // run presents every frame from its first.
    void without_fast_boot() const { kvtest::write_text(file("config.ini"), "[Launcher]\nfast_boot=0\n"); }
    std::string overlay_cache() const { return file("recomp_cache"); }
    std::string program() const { return dir_.file("Sunvault"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

    kvtest::ChildResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
        return kvtest::run_program(argv(args), dir_.path(), environment(env));
    }
    // The same run, which the test may end before it ends by itself.
    std::unique_ptr<kvtest::RunningProgram> start(const std::vector<std::string>& args,
                                                  const std::map<std::string, std::string>& env = {}) const {
        return std::make_unique<kvtest::RunningProgram>(argv(args), dir_.path(), environment(env));
    }
    std::vector<std::string> argv(const std::vector<std::string>& args) const {
        std::vector<std::string> all{program()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& env) const {
        std::map<std::string, std::string> all = env;
        // Box art is made beside the real executable, which every test shares.
        all.emplace("SUNVAULT_NO_BOXART", "1");
        if (!replays_) all.emplace("KORVANE_DIAGNOSTICS", "0");
        if (overlays_) {
            all.emplace("KORVANE_HEAL_CACHE", overlay_cache());
        } else {
            all.emplace("KORVANE_SELFHEAL_RECOMPILE", "0");
        }
        return all;
    }

    // A headless boot of `rom` through the stand-in BIOS, past its intro,
    // with the save and state files inside the scratch folder.
    std::vector<std::string> boot(const std::string& rom, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args{"--no-launcher", "--rom", rom, "--rom-sha1", file_sha1(rom),
                                      "--bios", kvtest::stand_in_bios_path(), "--bios-hle", "--bios-skip-intro",
                                      "--save", file("game.sav"), "--state-dir", path()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The same boot for a test driver, which is the runner alone: no
    // launcher to skip.
    std::vector<std::string> runner_boot(const std::string& rom, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = boot(rom, extra);
        args.erase(args.begin());  // "--no-launcher"
        return args;
    }

private:
    kvtest::TempDir dir_;
    bool overlays_ = false;
    bool replays_ = false;
};

}  // namespace e2e
