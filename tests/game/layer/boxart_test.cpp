// Box art from the title screen: the BMP reader and TGA writer, the blur, the
// path rules that find game.toml, the ROM and the BIOS, and whole attempts
// over a fake child program that logs what it was given.
#include "game/layer/boxart.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace p = korvane::platform;
using sunvault::BoxartOutcome;
using sunvault::Rgb;

// A picture whose every pixel differs from its neighbours.
Rgb boxart_pattern(int w, int h) {
    Rgb image{w, h, std::vector<u8>(static_cast<size_t>(w) * h * 3)};
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<u8>(i * 7 + i / 3);
    return image;
}

void boxart_put32(std::vector<u8>& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

// A 24-bit BMP of `image`; padding bytes are 0xEE so that a reader that
// takes them for pixels is caught.
std::vector<u8> boxart_bmp(const Rgb& image, bool top_down) {
    const size_t row = (3 * static_cast<size_t>(image.width) + 3) & ~size_t{3};
    std::vector<u8> b(54 + row * image.height, 0xEE);
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    boxart_put32(b, 2, static_cast<u32>(b.size()));
    boxart_put32(b, 10, 54);
    boxart_put32(b, 14, 40);
    boxart_put32(b, 18, static_cast<u32>(image.width));
    boxart_put32(b, 22, static_cast<u32>(top_down ? -image.height : image.height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < image.height; ++y) {
        const int file_row = top_down ? y : image.height - 1 - y;
        for (int x = 0; x < image.width; ++x) {
            const u8* px = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
            u8* out = &b[54 + row * file_row + 3 * x];
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
        }
    }
    return b;
}

u16 boxart_le16(const std::vector<u8>& b, size_t at) { return static_cast<u16>(b.at(at) | b.at(at + 1) << 8); }

// The TGA rgb_to_tga must write for `image` at `scale`, built here pixel by
// pixel from the file layout.
std::vector<u8> expected_tga(const Rgb& image, int scale) {
    const int w = image.width * scale, h = image.height * scale;
    std::vector<u8> t(18, 0);
    t[2] = 2;
    t[12] = static_cast<u8>(w), t[13] = static_cast<u8>(w >> 8);
    t[14] = static_cast<u8>(h), t[15] = static_cast<u8>(h >> 8);
    t[16] = 24;
    t[17] = 0x20;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const u8* px = &image.pixels[(static_cast<size_t>(y / scale) * image.width + x / scale) * 3];
            t.insert(t.end(), {px[2], px[1], px[0]});
        }
    }
    return t;
}

TEST(BoxartBmp, BottomUpTopDownAndPaddedRowsReadTheSamePicture) {
    kvtest::TempDir dir;
    for (const auto& [w, h] : {std::pair{1, 3}, std::pair{2, 2}, std::pair{5, 4}, std::pair{240, 160}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Rgb image = boxart_pattern(w, h);
        Rgb bottom_up, top_down;
        kvtest::write_bytes(dir.file("up.bmp"), boxart_bmp(image, false));
        kvtest::write_bytes(dir.file("down.bmp"), boxart_bmp(image, true));
        ASSERT_TRUE(sunvault::read_bmp(dir.file("up.bmp"), bottom_up));
        ASSERT_TRUE(sunvault::read_bmp(dir.file("down.bmp"), top_down));
        EXPECT_EQ(bottom_up.width, w);
        EXPECT_EQ(bottom_up.height, h);
        EXPECT_TRUE(bottom_up.pixels == image.pixels);
        EXPECT_TRUE(top_down.pixels == image.pixels);
        ASSERT_TRUE(sunvault::rgb_to_tga(bottom_up, dir.file("up.tga"), 2));
        ASSERT_TRUE(sunvault::rgb_to_tga(top_down, dir.file("down.tga"), 2));
        EXPECT_TRUE(kvtest::read_bytes(dir.file("up.tga")) == kvtest::read_bytes(dir.file("down.tga")));
    }
}

// What a crafted or broken file must not get past: each case leaves the
// image as it was.
TEST(BoxartBmp, RefusesFilesThatAreShortOfAnotherKindOrTooLarge) {
    kvtest::TempDir dir;
    const std::vector<u8> good = boxart_bmp(boxart_pattern(4, 4), false);
    struct Case {
        const char* what;
        size_t at;  // field to change; SIZE_MAX: cut the file to `value` bytes
        u32 value;
    } const cases[] = {
        {"shorter than a header", SIZE_MAX, 53},
        {"cut in its last row", SIZE_MAX, 54 + 12 * 4 - 1},
        {"not BM", 0, 0x4D42 ^ 0x0101},
        {"32 bits a pixel", 28, 32},
        {"16 bits a pixel", 28, 16},
        {"width 0", 18, 0},
        {"negative width", 18, static_cast<u32>(-4)},
        {"height 0", 22, 0},
        {"width 4097", 18, 4097},
        {"height 4097", 22, 4097},
        {"height -4097", 22, static_cast<u32>(-4097)},
        {"lowest height", 22, 0x80000000u},
        {"offset past the end", 10, 0xFFFFFFF0u},
        {"offset one row too far", 10, 54 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bad = good;
        if (c.at == SIZE_MAX) {
            bad.resize(c.value);
        } else if (c.at == 28 || c.at == 0) {
            bad[c.at] = static_cast<u8>(c.value), bad[c.at + 1] = static_cast<u8>(c.value >> 8);
        } else {
            boxart_put32(bad, c.at, c.value);
        }
        kvtest::write_bytes(dir.file("bad.bmp"), bad);
        Rgb image{7, 7, {1, 2, 3}};
        EXPECT_FALSE(sunvault::read_bmp(dir.file("bad.bmp"), image));
        EXPECT_EQ(image.width, 7);
    }
    Rgb image;
    EXPECT_FALSE(sunvault::read_bmp(dir.file("missing.bmp"), image));
}

TEST(BoxartTga, WritesTheScaledPictureWholeOrNothing) {
    kvtest::TempDir dir;
    const Rgb image = boxart_pattern(3, 2);
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        const std::string path = dir.file("made/in/here/" + std::to_string(scale) + ".tga");
        ASSERT_TRUE(sunvault::rgb_to_tga(image, path, scale));
        EXPECT_TRUE(kvtest::read_bytes(path) == expected_tga(image, scale));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("made/in/here")), fs::directory_iterator{}), 3)
        << "no temporary file left";

    // A header of 16-bit sides holds up to 65535; anything larger, or an
    // image whose pixels disagree with its size, writes nothing.
    struct Refusal {
        const char* what;
        Rgb image;
        int scale;
    } const refusals[] = {
        {"width 65536", Rgb{32768, 1, std::vector<u8>(32768 * 3)}, 2},
        {"height 65536", Rgb{1, 16384, std::vector<u8>(16384 * 3)}, 4},
        {"scale 0", boxart_pattern(2, 2), 0},
        {"empty image", Rgb{}, 4},
        {"pixels short of the size", Rgb{2, 2, std::vector<u8>(11)}, 1},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(sunvault::rgb_to_tga(r.image, dir.file("refused.tga"), r.scale));
        EXPECT_FALSE(kvtest::file_exists(dir.file("refused.tga")));
    }
    const Rgb widest{65535, 1, std::vector<u8>(65535 * 3, 9)};
    ASSERT_TRUE(sunvault::rgb_to_tga(widest, dir.file("widest.tga"), 1));
    const std::vector<u8> tga = kvtest::read_bytes(dir.file("widest.tga"));
    EXPECT_EQ(boxart_le16(tga, 12), 65535);
    EXPECT_EQ(tga.size(), 18u + 65535 * 3);

    // A folder in the file's place: the write fails and the folder stays.
    fs::create_directories(dir.file("taken.tga"));
    EXPECT_FALSE(sunvault::rgb_to_tga(image, dir.file("taken.tga"), 1));
    EXPECT_TRUE(fs::is_directory(dir.file("taken.tga")));
}

// A white pixel in the middle of a 20 x 20 black picture: after one pass a
// 13 x 13 square of ones, after two only the middle one, after three black
// (each division drops its remainder). In a corner, edge clamping counts the
// pixel seven times along each side.
TEST(BoxartBlur, GoldenPicturesOfOnePixel) {
    for (int passes = 1; passes <= 3; ++passes) {
        SCOPED_TRACE(passes);
        Rgb image{20, 20, std::vector<u8>(20 * 20 * 3, 0)};
        std::fill_n(&image.pixels[(10 * 20 + 10) * 3], 3, u8{255});
        sunvault::box_blur(image, 6, passes);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool lit = passes == 1 ? (x >= 4 && x <= 16 && y >= 4 && y <= 16) : passes == 2 && x == 10 && y == 10;
                ASSERT_EQ(image.pixels[(y * 20 + x) * 3], lit ? 1 : 0) << x << "," << y;
            }
        }
    }

    Rgb corner{20, 20, std::vector<u8>(20 * 20 * 3, 0)};
    corner.pixels[0] = 255;
    corner.pixels[2] = 130;
    sunvault::box_blur(corner, 6, 3);
    const int red_row[] = {29, 26, 24, 22, 20, 17, 14, 11, 9, 7};
    const int red_diagonal[] = {29, 25, 21, 17, 13, 10, 7, 4, 2, 1};
    const int blue_row[] = {14, 13, 11, 10, 9, 8, 6, 5, 4, 3};
    const int blue_diagonal[] = {14, 12, 10, 8, 6, 4, 3, 2, 1, 0};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(corner.pixels[i * 3], red_row[i]);
        EXPECT_EQ(corner.pixels[(i * 20 + i) * 3], red_diagonal[i]);
        EXPECT_EQ(corner.pixels[i * 3 + 2], blue_row[i]);
        EXPECT_EQ(corner.pixels[(i * 20 + i) * 3 + 2], blue_diagonal[i]);
        EXPECT_EQ(corner.pixels[(i * 20 + i) * 3 + 1], 0);
    }
}

TEST(BoxartPaths, TrimTomlPathAndRememberedPath) {
    const std::pair<const char*, const char*> trims[] = {
        {"  a b \t\r\n", "a b"},   {"\t\"roms/game.gba\"  ", "roms/game.gba"},
        {"\"", "\""},              {"\"\"", ""},
        {"\"a\" ", "a"},           {" x\"", "x\""},
        {"\" spaced \"", " spaced "},
    };
    for (const auto& [in, out] : trims) EXPECT_EQ(sunvault::trim(in), out) << in;

    kvtest::TempDir dir;
    const std::string toml = dir.file("game.toml");
    struct TomlCase {
        const char* text;
        const char* section;
        std::string path;
    } const tomls[] = {
        {"[rom]\npath = \"roms/game.gba\"\n", "rom", dir.file("roms/game.gba")},
        {"[rom]\npath = \"/abs/game.gba\" # note\n", "rom", "/abs/game.gba"},
        {"[rom]\npath = roms/game.gba\n", "rom", ""},
        {"[rom]\npath = \"half\n", "rom", ""},
        {"[bios]\npath = \"b.bin\"\n[rom]\nsha1 = \"x\"\n", "rom", ""},
        {"[rom]\n# path = \"old.gba\"\n  path\t=\t\"new.gba\"\npath = \"later.gba\"\n", "rom", dir.file("new.gba")},
        {"[rom\npath = \"open.gba\"\n", "rom", dir.file("open.gba")},
        {"[ROM]\npath = \"case.gba\"\n", "rom", ""},
        {"[rom]\nrom_path = \"other.gba\"\n", "rom", ""},
    };
    for (const TomlCase& c : tomls) {
        kvtest::write_text(toml, c.text);
        EXPECT_EQ(sunvault::toml_path(toml, c.section), c.path) << c.text;
    }
    EXPECT_EQ(sunvault::toml_path(dir.file("missing.toml"), "rom"), "");

    // A quoted relative line is resolved against the program folder; one
    // naming nothing gives nothing.
    fs::create_directories(dir.file("roms"));
    kvtest::write_text(dir.file("roms/game.gba"), "rom");
    kvtest::write_text(dir.file("rom.cfg"), "  \"roms/game.gba\"\r\n");
    EXPECT_EQ(sunvault::remembered_path(dir.path(), "rom.cfg"), dir.file("roms/game.gba"));
    kvtest::write_text(dir.file("rom.cfg"), "roms/gone.gba\n");
    EXPECT_EQ(sunvault::remembered_path(dir.path(), "rom.cfg"), "");
    kvtest::write_text(dir.file("rom.cfg"), "\n");
    EXPECT_EQ(sunvault::remembered_path(dir.path(), "rom.cfg"), "");
    EXPECT_EQ(sunvault::remembered_path(dir.path(), "bios.cfg"), "");
}

// Sets an environment variable for one scope and puts back what was there.
class BoxartEnvVar {
public:
    BoxartEnvVar(const char* name, const char* value) : name_(name), old_(p::env_get(name)) {
        value ? p::env_set(name, value) : p::env_unset(name);
    }
    ~BoxartEnvVar() { old_ ? p::env_set(name_, *old_) : p::env_unset(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A program folder "program" with its assets, a working folder "here" with
// game.toml, ROM and BIOS files, and a temporary folder "tmp", all inside one
// scratch folder; the child is the fake child program.
struct BoxartLayout {
    kvtest::TempDir root;
    BoxartLayout() {
        for (const char* f : {"program", "here", "tmp"}) fs::create_directories(root.file(f));
        kvtest::write_text(here("game.rom"), "rom");
        kvtest::write_text(here("game.bin"), "bios");
        kvtest::write_text(here("game.toml"), "[rom]\npath = \"game.rom\"\n[bios]\npath = \"game.bin\"\n");
    }
    std::string program(const std::string& name) const { return root.file("program/" + name); }
    std::string here(const std::string& name) const { return root.file("here/" + name); }
    std::string boxart() const { return program("assets/img/boxart.tga"); }
    std::string backdrop() const { return program("assets/img/backdrop.tga"); }
    sunvault::BoxartHost host() const {
        sunvault::BoxartHost h;
        h.program_dir = root.file("program");
        h.executable = KV_BOXART_CHILD;
        h.current_dir = root.file("here");
        h.temp_dir = root.file("tmp");
        h.time_limit_ms = 10'000;
        return h;
    }
    // The child's log lines that begin with `kind` ("arg", "env"), without it.
    std::vector<std::string> logged(const std::string& kind) const {
        std::vector<std::string> lines;
        const std::string text = kvtest::read_text(here("child.log"));
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (line.rfind(kind + " ", 0) == 0) lines.push_back(line.substr(kind.size() + 1));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    bool tmp_is_empty() const { return fs::is_empty(root.file("tmp")); }
};

// An attempt whose spawn only records what it was asked to start.
struct RecordedSpawn {
    std::vector<std::string> argv;
    p::SpawnOptions options;
    int calls = 0;
};

BoxartOutcome attempt_recorded(const BoxartLayout& layout, RecordedSpawn& seen) {
    BoxartEnvVar on("SUNVAULT_NO_BOXART", nullptr);
    sunvault::BoxartHost host = layout.host();
    host.spawn = [&seen](const std::vector<std::string>& argv, const p::SpawnOptions& options, p::ChildProcess*) {
        seen.argv = argv;
        seen.options = options;
        ++seen.calls;
        return false;
    };
    return sunvault::ensure_boxart(host);
}

TEST(BoxartAttempt, TheChildsArgumentsEnvironmentAndPictures) {
    BoxartLayout layout;
    const Rgb title = boxart_pattern(240, 160);
    kvtest::write_bytes(layout.here("title.bmp"), boxart_bmp(title, false));
    BoxartEnvVar on("SUNVAULT_NO_BOXART", nullptr);
    BoxartEnvVar diagnostics("KORVANE_DIAGNOSTICS", "7");

    testing::internal::CaptureStderr();
    const BoxartOutcome outcome = sunvault::ensure_boxart(layout.host());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(outcome, BoxartOutcome::kMade);
    EXPECT_EQ(err, "[sunvault] box art created from your ROM's title screen: " + layout.boxart() + "\n");

    const std::vector<std::string> argv = layout.logged("arg");
    ASSERT_EQ(argv.size(), 13u);
    const std::string work = fs::path(argv[5]).parent_path().string();
    EXPECT_EQ(fs::path(work).parent_path(), fs::path(layout.root.file("tmp")));
    const std::vector<std::string> expected{KV_BOXART_CHILD, "--no-window", "--frames", "900",
                                            "--dump-bmp", work + "/title.bmp", "--rom", layout.here("game.rom"),
                                            "--bios", layout.here("game.bin"), "--save-path",
                                            work + "/scratch.sav", layout.here("game.toml")};
    EXPECT_EQ(argv, expected);
    const std::vector<std::string> env = layout.logged("env");
    for (const char* want : {"KORVANE_DIAGNOSTICS=0", "SUNVAULT_NO_BOXART=1"}) {
        EXPECT_NE(std::find(env.begin(), env.end(), want), env.end()) << want;
    }
    EXPECT_EQ(layout.logged("work_mode"), std::vector<std::string>{"700"});
    EXPECT_EQ(p::env_get("KORVANE_DIAGNOSTICS"), "7") << "the parent's environment is its own";
    EXPECT_FALSE(p::env_get("SUNVAULT_NO_BOXART").has_value());
    EXPECT_TRUE(layout.tmp_is_empty()) << "the work folder is removed";

    const std::vector<u8> boxart = kvtest::read_bytes(layout.boxart());
    const std::vector<u8> backdrop = kvtest::read_bytes(layout.backdrop());
    EXPECT_EQ(boxart.size(), 1'843'218u);
    EXPECT_EQ(backdrop.size(), 460'818u);
    EXPECT_TRUE(boxart == expected_tga(title, 4));
    Rgb blurred = title;
    sunvault::box_blur(blurred, 6, 3);
    EXPECT_TRUE(backdrop == expected_tga(blurred, 2));
    EXPECT_EQ(boxart_le16(backdrop, 12), 480);
    EXPECT_EQ(boxart_le16(backdrop, 14), 320);

    // Both there: the next start does nothing at all.
    RecordedSpawn seen;
    EXPECT_EQ(attempt_recorded(layout, seen), BoxartOutcome::kPresent);
    EXPECT_EQ(seen.calls, 0);
}

TEST(BoxartAttempt, SwitchAndTheFilesItLooksFor) {
    struct Case {
        const char* what;
        void (*prepare)(const BoxartLayout&);
        BoxartOutcome outcome;
        std::string (*rom)(const BoxartLayout&);  // the --rom the child gets
    };
    using L = const BoxartLayout&;
    const Case cases[] = {
        {"game.toml of the current folder", [](L) {}, BoxartOutcome::kChildFailed,
         [](L l) { return l.here("game.rom"); }},
        {"current folder's game.toml wins",
         [](L l) {
             kvtest::write_text(l.program("game.toml"), "[rom]\npath = \"p.rom\"\n[bios]\npath = \"p.bin\"\n");
             kvtest::write_text(l.program("p.rom"), "rom");
             kvtest::write_text(l.program("p.bin"), "bios");
         },
         BoxartOutcome::kChildFailed, [](L l) { return l.here("game.rom"); }},
        {"program folder's game.toml",
         [](L l) {
             fs::remove(l.here("game.toml"));
             kvtest::write_text(l.program("game.toml"), "[rom]\npath = \"/abs.rom\"\n");
             kvtest::write_text(l.program("bios.cfg"), l.here("game.bin"));
             kvtest::write_text(l.program("rom.cfg"), l.here("game.rom"));
         },
         BoxartOutcome::kChildFailed, [](L l) { return l.here("game.rom"); }},
        {"parent's game.toml",
         [](L l) {
             fs::rename(l.here("game.toml"), l.root.file("game.toml"));
             kvtest::write_text(l.root.file("game.toml"), "[rom]\npath = \"here/game.rom\"\n[bios]\npath = \"here/game.bin\"\n");
         },
         BoxartOutcome::kChildFailed, [](L l) { return l.root.file("here/game.rom"); }},
        {"no game.toml", [](L l) { fs::remove(l.here("game.toml")); }, BoxartOutcome::kNoGameConfig, nullptr},
        {"a folder called game.toml",
         [](L l) {
             fs::remove(l.here("game.toml"));
             fs::create_directories(l.here("game.toml"));
         },
         BoxartOutcome::kNoGameConfig, nullptr},
        {"quoted relative rom.cfg",
         [](L l) {
             kvtest::write_text(l.program("mine.gba"), "rom");
             kvtest::write_text(l.program("rom.cfg"), "\"mine.gba\"\n");
         },
         BoxartOutcome::kChildFailed, [](L l) { return l.program("mine.gba"); }},
        {"rom.cfg naming a missing file",
         [](L l) { kvtest::write_text(l.program("rom.cfg"), l.program("gone.gba") + "\n"); },
         BoxartOutcome::kChildFailed, [](L l) { return l.here("game.rom"); }},
        {"rom.cfg naming a folder",
         [](L l) { kvtest::write_text(l.program("rom.cfg"), l.root.file("tmp") + "\n"); }, BoxartOutcome::kNoImages,
         nullptr},
        {"bios.cfg naming a folder",
         [](L l) { kvtest::write_text(l.program("bios.cfg"), l.root.file("here") + "\n"); },
         BoxartOutcome::kNoImages, nullptr},
        {"unquoted game.toml path",
         [](L l) { kvtest::write_text(l.here("game.toml"), "[rom]\npath = game.rom\n[bios]\npath = \"game.bin\"\n"); },
         BoxartOutcome::kNoImages, nullptr},
        {"game.toml naming a missing BIOS", [](L l) { fs::remove(l.here("game.bin")); }, BoxartOutcome::kNoImages,
         nullptr},
        {"only the backdrop there", [](L l) { kvtest::write_text(l.backdrop(), "old"); }, BoxartOutcome::kChildFailed,
         [](L l) { return l.here("game.rom"); }},
        {"both pictures there, whatever the ROM",
         [](L l) {
             kvtest::write_text(l.boxart(), "old");
             kvtest::write_text(l.backdrop(), "old");
             fs::remove(l.here("game.rom"));
         },
         BoxartOutcome::kPresent, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxartLayout layout;
        fs::create_directories(layout.program("assets/img"));
        c.prepare(layout);
        RecordedSpawn seen;
        EXPECT_EQ(attempt_recorded(layout, seen), c.outcome);
        EXPECT_EQ(seen.calls, c.rom != nullptr ? 1 : 0);
        if (c.rom != nullptr && seen.argv.size() == 13) {
            EXPECT_EQ(seen.argv[7], c.rom(layout));
            EXPECT_EQ(seen.options.working_dir, fs::path(seen.argv[12]).parent_path().string());
            EXPECT_TRUE(seen.options.own_process_group && seen.options.detach_stdin);
        }
        EXPECT_TRUE(layout.tmp_is_empty());
    }

    // SUNVAULT_NO_BOXART switches the step off unless it is unset, empty or
    // starts with "0".
    const std::pair<const char*, bool> switches[] = {{nullptr, true}, {"", true},   {"0", true},  {"0ff", true},
                                                     {"1", false},    {"yes", false}, {"no", false}};
    for (const auto& [value, runs] : switches) {
        SCOPED_TRACE(value ? value : "unset");
        BoxartLayout layout;
        BoxartEnvVar set("SUNVAULT_NO_BOXART", value);
        sunvault::BoxartHost host = layout.host();
        int calls = 0;
        host.spawn = [&calls](const std::vector<std::string>&, const p::SpawnOptions&, p::ChildProcess*) {
            ++calls;
            return false;
        };
        EXPECT_EQ(sunvault::ensure_boxart(host), runs ? BoxartOutcome::kChildFailed : BoxartOutcome::kDisabled);
        EXPECT_EQ(calls, runs ? 1 : 0);
    }
}

// Whatever the child does short of a good picture leaves no art and no work
// files.
TEST(BoxartAttempt, AFailedChildOrPictureLeavesNoArt) {
    std::vector<u8> cut = boxart_bmp(boxart_pattern(240, 160), false);
    cut.resize(cut.size() - 1);
    std::vector<u8> deep = boxart_bmp(boxart_pattern(8, 8), false);
    deep[28] = 32;
    std::vector<u8> far = boxart_bmp(boxart_pattern(8, 8), false);
    boxart_put32(far, 10, 0x7FFFFFFF);
    std::vector<u8> huge = boxart_bmp(boxart_pattern(8, 8), false);
    boxart_put32(huge, 18, 5000);
    struct Case {
        const char* what;
        std::vector<u8> bmp;
        int exit_code;
        BoxartOutcome outcome;
    } const cases[] = {
        {"exit code 1", boxart_bmp(boxart_pattern(8, 8), false), 1, BoxartOutcome::kChildFailed},
        {"exit code 3", boxart_bmp(boxart_pattern(8, 8), false), 3, BoxartOutcome::kChildFailed},
        {"no picture", {}, 0, BoxartOutcome::kBadPicture},
        {"cut picture", cut, 0, BoxartOutcome::kBadPicture},
        {"32-bit picture", deep, 0, BoxartOutcome::kBadPicture},
        {"offset past the end", far, 0, BoxartOutcome::kBadPicture},
        {"oversized picture", huge, 0, BoxartOutcome::kBadPicture},
    };
    BoxartEnvVar on("SUNVAULT_NO_BOXART", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxartLayout layout;
        if (!c.bmp.empty()) kvtest::write_bytes(layout.here("title.bmp"), c.bmp);
        kvtest::write_text(layout.here("exit_code"), std::to_string(c.exit_code));
        testing::internal::CaptureStderr();
        EXPECT_EQ(sunvault::ensure_boxart(layout.host()), c.outcome);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(layout.logged("arg").size(), 13u);
        EXPECT_FALSE(kvtest::file_exists(layout.boxart()));
        EXPECT_FALSE(kvtest::file_exists(layout.backdrop()));
        EXPECT_TRUE(layout.tmp_is_empty());
    }

    // The program that cannot be started.
    BoxartLayout layout;
    sunvault::BoxartHost host = layout.host();
    host.executable = layout.root.file("no-such-program");
    EXPECT_EQ(sunvault::ensure_boxart(host), BoxartOutcome::kChildFailed);
    EXPECT_TRUE(layout.tmp_is_empty());
}

// The process a pid names has ended (gone, or a zombie waiting for its
// parent); waits at most five seconds for it.
bool boxart_process_ended(int pid) {
    const i64 deadline = p::steady_ns() + 5'000'000'000;
    for (;;) {
        const std::string stat = kvtest::read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0)) return true;
        if (p::steady_ns() > deadline) return false;
        p::sleep_ns(1'000'000);
    }
}

TEST(BoxartAttempt, AChildThatHangsIsKilledWithItsGroupAtTheLimit) {
    BoxartLayout layout;
    kvtest::write_bytes(layout.here("title.bmp"), boxart_bmp(boxart_pattern(8, 8), false));
    kvtest::write_text(layout.here("hang"), "");
    BoxartEnvVar on("SUNVAULT_NO_BOXART", nullptr);
    sunvault::BoxartHost host = layout.host();
    host.time_limit_ms = 1000;
    const i64 start = p::steady_ns();
    EXPECT_EQ(sunvault::ensure_boxart(host), BoxartOutcome::kChildFailed);
    EXPECT_GE(p::steady_ns() - start, 1'000'000'000);
    const int grandchild = std::atoi(kvtest::read_text(layout.here("grandchild.pid")).c_str());
    ASSERT_GT(grandchild, 0);
    const bool ended = boxart_process_ended(grandchild);
    EXPECT_TRUE(ended) << "the grandchild outlived the child";
    if (!ended) ::kill(grandchild, SIGKILL);
    EXPECT_FALSE(kvtest::file_exists(layout.boxart()));
    EXPECT_TRUE(layout.tmp_is_empty()) << "the dumped picture and the scratch save are removed";
}

// With one picture there, the box art is never replaced; the backdrop is
// made again from the same title frame whenever the step runs.
TEST(BoxartAttempt, AnExistingBoxArtIsKept) {
    BoxartEnvVar on("SUNVAULT_NO_BOXART", nullptr);
    const Rgb title = boxart_pattern(6, 4);
    Rgb blurred = title;
    sunvault::box_blur(blurred, 6, 3);
    for (const bool boxart_there : {true, false}) {
        SCOPED_TRACE(boxart_there ? "box art there" : "backdrop there");
        BoxartLayout layout;
        kvtest::write_bytes(layout.here("title.bmp"), boxart_bmp(title, true));
        fs::create_directories(layout.program("assets/img"));
        kvtest::write_text(boxart_there ? layout.boxart() : layout.backdrop(), "old picture");
        testing::internal::CaptureStderr();
        EXPECT_EQ(sunvault::ensure_boxart(layout.host()), BoxartOutcome::kMade);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), boxart_there) << err;
        if (boxart_there) {
            EXPECT_EQ(kvtest::read_text(layout.boxart()), "old picture");
        } else {
            EXPECT_TRUE(kvtest::read_bytes(layout.boxart()) == expected_tga(title, 4));
        }
        EXPECT_TRUE(kvtest::read_bytes(layout.backdrop()) == expected_tga(blurred, 2));
    }
}

}  // namespace
