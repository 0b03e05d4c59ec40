// The launcher's test host: the launcher window as this game's pre-boot opens
// it (GBA profile, the game's theme and launch record, the mod provider over a
// mods folder), with every file it reads or writes in one folder and a ROM
// digest and BIOS check the test chooses. Run it under an X display with
// LNG_SCRIPT set; it prints what recomp_launcher_run_window answered:
//
//   result=<code>
//   rom_out=<path>
//
// Usage: kv_launcher_host --dir DIR [--rom PATH] [--bios PATH]
//                         [--expect-rom PATH] [--accept-bios PATH]
//                         [--slow-commit PATH] [--offer-setup]
//                         [--netplay-server ADDRESS] [--system NAME]
//                         [--password-text PATH] [--password-save PATH]
//                         [--password-offset N] [--password-size N]
//                         [--card-service] [--card-fifteen]
//                         [--card-file1 PATH] [--card-file2 PATH]
//                         [--virtual-pads N] [--script-pad N]
//                         [--ff-scale N]
//   --dir DIR          the launcher's program folder: config.ini,
//                      keybinds.ini, rom.cfg, bios.cfg, launcher-window.ini
//                      and the mods folder "mods" all lie there
//   --rom PATH         the ROM the host already knows (the remembered one)
//   --bios PATH        the remembered BIOS
//   --expect-rom PATH  the file whose SHA-1 the launcher expects (default:
//                      the --rom file; neither: no expected digest)
//   --accept-bios PATH the BIOS check accepts a 16 KiB file with this file's
//                      SHA-1 (default: the program's check, which accepts
//                      the BIOS this build compiled in, and with no path
//                      the bundled stand_in_bios.bin in DIR)
//   --slow-commit PATH the mod provider asks for background commits: its
//                      commit with progress reports 0.25 ("Patching the
//                      image"), then waits until the file PATH exists
//                      (success) or the launcher cancels (failure, "The
//                      commit stopped early.")
//   --offer-setup      the configuration offers the first-run setup (the GBA
//                      road: it opens while no usable ROM or BIOS is chosen)
//   --netplay-server ADDRESS
//                      hands the launcher the test netplay client
//                      (tests/support/netplay_test_client.h), signed in as
//                      "Host Tester", with its lobby server at ADDRESS
//                      ("127.0.0.1:<port>")
//   --system NAME      the configuration's system name (default the game's,
//                      "GAME BOY ADVANCE"), such as "PLAYSTATION"
//   --virtual-pads N   N (1..4) SDL virtual controllers, "Virtual Pad 1" ..,
//                      are plugged in before the window opens, and players
//                      1..N start on a controller source; the host
//                      prints each one's GUID text as "pad<n>_guid=<guid>"
//   --script-pad N     the scripted driver's controller events (controller
//                      instance 42, "padbutton:" and "padaxis:") press
//                      virtual pad N (1..count) through SDL's virtual
//                      joystick, so the launcher sees that controller's own
//                      events at its next poll; a button goes up again once
//                      the pad has reported it down
//   --ff-scale N       the host counts the fast-forward speed in steps of
//                      1/N (N 2..1000): the configuration's scale is N and
//                      its range 1.0x to 5.0x (N to 5N), as a host whose
//                      speeds go in tenths gives them
//   --card-service     the configuration hands the launcher the tests' card
//                      service (tests/support/card_test_service.h) as its
//                      memory-card service; every card it opens lists one
//                      save, "BRINDLE VAULT", of two blocks
//   --card-fifteen     with --card-service: a card opened into Memory Card 1
//                      lists 15 one-block saves, "BRINDLE SAVE 01" to "15"
//                      (files "BASLUS-01234B01" ..), each with a one-frame
//                      icon of the colour 0xE030C0 (red, green, blue); one
//                      opened into Memory Card 2 lists none
//   --card-file1 PATH, --card-file2 PATH
//                      the memory-card files of slots 1 and 2 in the settings
//                      (the lines "card_request=<op>,<slot>,<entry>,<target>"
//                      list the requests of each service instance the
//                      launcher ended)
// Exit code 0 once the launcher ran, 2 on a bad command line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <SDL.h>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_launch_options.h"
#include "launcher/seam/launcher_exchange.h"
#include "launcher/core/launcher_profile.h"
#include "launcher/seam/preboot_paths.h"
#include "launcher/seam/retail_bios_verify.h"
#include "launcher/seam/solar_settings.h"
#include "machine/core/sha1.h"
#include "src/platform/dynlib.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/run_options.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/support/card_test_service.h"
#include "tests/support/netplay_test_client.h"

namespace {

struct HostArgs {
    std::string dir, rom, bios, expect_rom, accept_bios, slow_commit, netplay_server;
    std::string system, password_text, password_save, password_offset, password_size, virtual_pads, script_pad;
    std::string card_file[2];
    std::string ff_scale;
    bool offer_setup = false;
    bool card_service = false;
    bool card_fifteen = false;
};

bool parse_host_args(int argc, char** argv, HostArgs* out) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--card-service") {
            out->card_service = true;
            continue;
        }
        if (name == "--card-fifteen") {
            out->card_fifteen = true;
            continue;
        }
        if (name == "--offer-setup") {
            out->offer_setup = true;
            continue;
        }
        std::string* slot = name == "--dir"           ? &out->dir
                            : name == "--rom"         ? &out->rom
                            : name == "--bios"        ? &out->bios
                            : name == "--expect-rom"  ? &out->expect_rom
                            : name == "--accept-bios" ? &out->accept_bios
                            : name == "--slow-commit" ? &out->slow_commit
                            : name == "--netplay-server" ? &out->netplay_server
                            : name == "--system"      ? &out->system
                            : name == "--virtual-pads" ? &out->virtual_pads
                            : name == "--script-pad"  ? &out->script_pad
                            : name == "--ff-scale"    ? &out->ff_scale
                            : name == "--password-text"   ? &out->password_text
                            : name == "--password-save"   ? &out->password_save
                            : name == "--password-offset" ? &out->password_offset
                            : name == "--password-size"   ? &out->password_size
                            : name == "--card-file1"      ? &out->card_file[0]
                            : name == "--card-file2"      ? &out->card_file[1]
                                                          : nullptr;
        if (slot == nullptr || i + 1 >= argc) {
            std::fprintf(stderr, "launcher host: unknown or incomplete option %s\n", argv[i]);
            return false;
        }
        *slot = argv[++i];
    }
    if (out->dir.empty()) std::fprintf(stderr, "launcher host: --dir is required\n");
    return !out->dir.empty();
}

// The SHA-1 of a file in lower-case hex; empty when it cannot be read.
std::string host_file_sha1(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string hex = gba::sha1(bytes.data(), bytes.size()).hex();
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
    return hex;
}

// The digest the test's BIOS check accepts (the callback has no user data).
std::string g_accepted_bios_sha1;

int host_verify_bios(const char* bios_path, RecompLauncherCBiosVerify* out) {
    return korvane_seam::verify_gba_bios(bios_path, g_accepted_bios_sha1, out);
}

// The file whose appearance ends the slow commit (--slow-commit).
std::string g_slow_commit_file;

bool host_file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

int host_slow_commit(void*, const char*, RecompLauncherCModProgressFn report, void* context) {
    while (report(context, 0.25f, "Patching the image") != 0) {
        if (host_file_exists(g_slow_commit_file)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

const char* host_slow_commit_error(void*) { return "The commit stopped early."; }

// This program's provider with the background commit switched on and the
// slow commit in place of its own.
const RecompLauncherCModProvider* host_slow_provider(const RecompLauncherCModProvider* real) {
    static RecompLauncherCModProvider slow{};
    if (real != nullptr) slow = *real;
    slow.background_commit = 1;
    slow.prepare = nullptr;
    slow.content_revision = nullptr;
    if (slow.commit == nullptr) slow.commit = [](void*, const char*) { return 1; };
    slow.commit_with_progress = host_slow_commit;
    slow.error = host_slow_commit_error;
    return &slow;
}

}  // namespace

namespace {

// The tests' card service, whose every opened card lists one save, or with
// --card-fifteen 15 saves in Memory Card 1 and none in Memory Card 2. When
// the launcher ends an instance, every request it ran is printed as
// "card_request=<op>,<slot>,<entry>,<target>".
bool g_card_fifteen = false;

const RecompCardService* host_card_service() {
    static RecompCardService table = [] {
        RecompCardService t = *kvtest::card_test_service_table();
        t.create = []() -> void* {
            void* handle = kvtest::card_test_service_table()->create();
            if (handle == nullptr) return nullptr;
            kvtest::CardTestService* service = kvtest::card_test_service(handle);
            service->saves_on_open = {{"BASLUS-01234BRINDLE", "BRINDLE VAULT", 2}};
            if (g_card_fifteen) {
                std::vector<kvtest::CardTestSave> saves;
                for (int i = 1; i <= 15; ++i) {
                    char number[12];
                    std::snprintf(number, sizeof number, "%02d", i);
                    saves.push_back({std::string("BASLUS-01234B") + number, std::string("BRINDLE SAVE ") + number, 1,
                                     {kvtest::card_test_icon(0xFFC030E0u)}});
                }
                service->saves_on_open_in[0] = saves;
                service->saves_on_open_in[1] = std::vector<kvtest::CardTestSave>{};
            }
            return handle;
        };
        t.destroy = [](void* handle) {
            if (handle == nullptr) return;
            for (const auto& seen : kvtest::card_test_service(handle)->requests) {
                std::printf("card_request=%d,%d,%llu,%d\n", seen.request.op, seen.request.slot,
                            static_cast<unsigned long long>(seen.request.entry), seen.request.target);
            }
            std::fflush(stdout);
            kvtest::card_test_service_table()->destroy(handle);
        };
        return t;
    }();
    return &table;
}

}  // namespace

namespace {

// The virtual pad that answers the scripted driver's controller events.
struct ScriptPadRoute {
    SDL_JoystickID pad = -1;
    Uint32 release_pending = 0;  // buttons to let go once the pad reported them down
};

constexpr SDL_JoystickID kDriverPadInstance = 42;

// An event watch: it sees every event as it is queued, the driver's pushed
// ones and those SDL makes from the virtual pad during the launcher's poll.
int route_script_pad(void* data, SDL_Event* event) {
    auto* route = static_cast<ScriptPadRoute*>(data);
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(route->pad);
    if (joystick == nullptr) return 1;
    switch (event->type) {
        case SDL_CONTROLLERBUTTONDOWN:
            if (event->cbutton.which == kDriverPadInstance) {
                SDL_JoystickSetVirtualButton(joystick, event->cbutton.button, 1);
            } else if (event->cbutton.which == route->pad && event->cbutton.button < 32 &&
                       (route->release_pending & (1u << event->cbutton.button)) != 0) {
                route->release_pending &= ~(1u << event->cbutton.button);
                SDL_JoystickSetVirtualButton(joystick, event->cbutton.button, 0);
            }
            break;
        case SDL_CONTROLLERBUTTONUP:
            if (event->cbutton.which == kDriverPadInstance && event->cbutton.button < 32) {
                route->release_pending |= 1u << event->cbutton.button;
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (event->caxis.which == kDriverPadInstance) {
                SDL_JoystickSetVirtualAxis(joystick, event->caxis.axis, event->caxis.value);
            }
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    HostArgs args;
    if (!parse_host_args(argc, argv, &args)) return 2;
    // The GL driver stays loaded to the end, so that the leak checker of
    // sanitizer builds can name what it keeps.
    (void)korvane::platform::library_open("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", nullptr);

    korvane::RunOptions options{};
    sunvault_fill_launch_record(options);
    // The program entry's filter switches.
    options.offer_sharp_filter = true;
    options.offer_affine_filter = true;
    const std::string expect = args.expect_rom.empty() ? args.rom : args.expect_rom;
    const std::string expected_sha1 = expect.empty() ? std::string() : host_file_sha1(expect);
    if (!expect.empty() && expected_sha1.empty()) {
        std::fprintf(stderr, "launcher host: cannot read %s\n", expect.c_str());
        return 2;
    }
    options.expected_rom_sha1 = expected_sha1.c_str();
    options.launcher_rom_sha1 = nullptr;

    korvane_seam::PrebootPaths paths;
    paths.base = args.dir;
    paths.config_ini = args.dir + "/config.ini";
    paths.keybinds_ini = args.dir + "/keybinds.ini";
    paths.rom_cfg = args.dir + "/rom.cfg";
    paths.bios_cfg = args.dir + "/bios.cfg";
    paths.rom = args.rom;
    paths.bios = args.bios;
    launcher_set_program_dir(args.dir.c_str());
    recomp_launcher_set_game_version(options.version);

    const RecompLauncherCModProvider* provider = nullptr;
    std::string error;
    if (korvane::mod_runtime_initialize(args.dir + "/mods", options.game_id, expected_sha1, &error)) {
        provider = korvane::mod_runtime_launcher_provider();
    } else {
        std::fprintf(stderr, "launcher host: mods unavailable: %s\n", error.c_str());
    }
    if (!args.slow_commit.empty()) {
        g_slow_commit_file = args.slow_commit;
        provider = host_slow_provider(provider);
    }

    korvane_seam::SeamConfig config;
    korvane_seam::seam_config_load(paths.config_ini, config);
    const korvane_seam::SeamSolar solar;
    auto records = std::make_unique<korvane_seam::LauncherRecords>();
    korvane_seam::launcher_records_fill_settings(records->settings, config, solar, options, paths.bios);
    korvane_seam::launcher_records_fill_config(*records, options, paths, provider);
    korvane_seam::launcher_records_set_save_path(*records, options, paths, provider, "");
    if (!args.accept_bios.empty()) {
        g_accepted_bios_sha1 = host_file_sha1(args.accept_bios);
        if (g_accepted_bios_sha1.empty()) {
            std::fprintf(stderr, "launcher host: cannot read %s\n", args.accept_bios.c_str());
            return 2;
        }
        records->config.bios_verify_fn = host_verify_bios;
        records->config.bios_verify_ex_fn = nullptr;
    }

    if (args.offer_setup) records->config.setup_offered = 1;
    kvtest::NetplayTestClient netplay;
    if (!args.netplay_server.empty()) {
        netplay.state.signin_available = 1;
        netplay.state.signin_state = 2;
        netplay.state.account_name = "Host Tester";
        netplay.install(records->config, args.netplay_server);
    }
    if (!args.system.empty()) records->config.system_name = args.system.c_str();
    if (!args.password_text.empty()) records->config.password_text_path = args.password_text.c_str();
    if (!args.password_save.empty()) records->config.password_save_path = args.password_save.c_str();
    if (!args.password_offset.empty()) records->config.password_record_offset = std::atoi(args.password_offset.c_str());
    if (!args.password_size.empty()) records->config.password_save_size = std::atoi(args.password_size.c_str());
    if (args.card_service) records->config.memcard_service = host_card_service();
    g_card_fifteen = args.card_fifteen;
    for (int slot = 0; slot < 2; ++slot) {
        if (args.card_file[slot].empty()) continue;
        std::snprintf(records->settings.memcard_path[slot], sizeof records->settings.memcard_path[slot], "%s",
                      args.card_file[slot].c_str());
    }
    if (!args.ff_scale.empty()) {
        const int scale = std::atoi(args.ff_scale.c_str());
        if (scale < 2 || scale > 1000) {
            std::fprintf(stderr, "launcher host: --ff-scale %s is not 2..1000\n", args.ff_scale.c_str());
            return 2;
        }
        records->config.assist_columns = scale;
        records->config.fast_forward_min = scale;
        records->config.fast_forward_max = 5 * scale;
        // A stored multiplier in the host's units (none stored: the minimum).
        if (records->settings.assist_fast_forward_multiplier > 0) {
            records->settings.assist_fast_forward_multiplier *= scale;
        }
    }
    std::vector<std::unique_ptr<kvtest::VirtualPad>> pads;
    if (!args.virtual_pads.empty()) {
        const int count = std::clamp(std::atoi(args.virtual_pads.c_str()), 1, 4);
        static const char* const kNames[4] = {"Virtual Pad 1", "Virtual Pad 2", "Virtual Pad 3", "Virtual Pad 4"};
        SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        for (int i = 0; i < count; ++i) {
            pads.push_back(std::make_unique<kvtest::VirtualPad>(static_cast<Uint16>(0x5100 + i), true, kNames[i]));
            records->settings.player_source[i] = 2;
            std::printf("pad%d_guid=%s\n", i + 1, pads.back()->guid().c_str());
        }
        records->config.max_players = count < 2 ? 2 : count;
    }
    static ScriptPadRoute route;
    if (!args.script_pad.empty()) {
        const int n = std::atoi(args.script_pad.c_str());
        if (n < 1 || n > static_cast<int>(pads.size())) {
            std::fprintf(stderr, "launcher host: --script-pad %s names no virtual pad\n", args.script_pad.c_str());
            return 2;
        }
        route.pad = pads[static_cast<size_t>(n - 1)]->id();
        SDL_AddEventWatch(route_script_pad, &route);
    }

    const std::string title = korvane_seam::launcher_window_title(records->config);
    char rom_out[1024] = {};
    const int result = recomp_launcher_run_window(title.c_str(), &records->settings, &records->config, nullptr,
                                                  args.rom.empty() ? nullptr : args.rom.c_str(), rom_out,
                                                  sizeof rom_out);
    std::printf("result=%d\nrom_out=%s\n", result, rom_out);
    std::fflush(stdout);
    return 0;
}
