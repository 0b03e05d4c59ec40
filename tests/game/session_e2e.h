// Running Sunvault end to end: each run in its own scratch folder, with its
// own program path there (a link to the built executable), so remembered
// paths, saves and self-heal files never meet another test's.
#pragma once

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "machine/core/sha1.h"
#include "tests/support/test_support.h"

namespace e2e {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The width and height a PNG file's header gives ({0, 0} when it is none).
inline std::pair<u32, u32> png_size(const std::string& path) {
    const std::vector<u8> png = kvtest::read_bytes(path);
    if (png.size() < 24 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return {0, 0};
    auto be = [&](size_t at) { return u32{png[at]} << 24 | u32{png[at + 1]} << 16 | u32{png[at + 2]} << 8 | png[at + 3]; };
    return {be(16), be(20)};
}

// The little-endian word at `at` of a byte dump.
inline u32 word_at(const std::vector<u8>& bytes, size_t at) {
    return u32{bytes.at(at)} | u32{bytes.at(at + 1)} << 8 | u32{bytes.at(at + 2)} << 16 | u32{bytes.at(at + 3)} << 24;
}

// A fixed cartridge clock, so runs that read it agree.
// The environment of a windowed run with no display and no sound card
// (SDL's dummy drivers), plus `extra`.
inline std::map<std::string, std::string> dummy_with(std::map<std::string, std::string> extra) {
    extra.insert({{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}});
    return extra;
}

// The number after `key` in a line of `text`, or ~0 when `key` is missing.
inline unsigned long long field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + key.size()));
}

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

// Runs have run-time translation switched off unless the test asks for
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
    // The window's settings with the fast boot switched off, so a windowed
    // run presents every frame from its first.
    void without_fast_boot() const { kvtest::write_text(file("config.ini"), "[Launcher]\nfast_boot=0\n"); }
    std::string overlay_cache() const { return file("recomp_cache"); }
    std::string program() const { return dir_.file("Sunvault"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

    kvtest::ChildResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
        std::vector<std::string> argv{program()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> all = env;
        if (overlays_) {
            all.emplace("KORVANE_HEAL_CACHE", overlay_cache());
        } else {
            all.emplace("KORVANE_SELFHEAL_RECOMPILE", "0");
        }
        return kvtest::run_program(argv, dir_.path(), all);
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
};

}  // namespace e2e
