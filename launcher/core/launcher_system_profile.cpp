// The twelve system profiles and the choice between them.
#include "launcher/core/launcher_system_profile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Supplies one read-only record for each console family and picks the record that fits a host. The
// tables of pad buttons, pad modes, panel keys and file patterns come first, because the records
// store pointers into them together with their lengths. A second table maps the accepted system
// names to records; the lookup walks it and falls back on the host's capability flags when no name
// matches. Records and tables are constants with static lifetime, so a returned pointer stays
// valid for the whole run, nothing has to be freed, and there is no mutable state or required call
// order.
template <std::size_t N>
constexpr std::int32_t count_of(const LauncherPadButton (&)[N]) {
    return static_cast<std::int32_t>(N);
}
// Overload for string lists. Taking the array by reference lets the compiler deduce N, so passing
// a plain pointer fails to compile instead of giving a wrong length. A closing nullptr would be
// counted too, so this suits the pattern and screen-name lists and not the null-terminated panel
// lists.
template <std::size_t N>
constexpr std::int32_t count_of(const char* const (&)[N]) {
    return static_cast<std::int32_t>(N);
}

// Pads, in binding order.
constexpr LauncherPadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
// Shared by the SNES and smsgg records; an edit here changes the pad of both.
constexpr LauncherPadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
constexpr LauncherPadButton kNdsPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// The directions run Left, Up, Right, Down here, while most other pads start with Up, Down, Left,
// Right. A button number therefore has a meaning only together with its own pad's list.
constexpr LauncherPadButton kCdiPadButtons[] = {
    {"Left", 0}, {"Up", 1}, {"Right", 2}, {"Down", 3}, {"Button 1", 4}, {"Button 2", 5},
};
constexpr LauncherPadButton kVbPadButtons[] = {
    {"Left Up", 0},     {"Left Down", 1},  {"Left Left", 2},   {"Left Right", 3}, {"Right Up", 4},
    {"Right Down", 5},  {"Right Left", 6}, {"Right Right", 7}, {"A", 8},          {"B", 9},
    {"L", 10},          {"R", 11},         {"Start", 12},      {"Select", 13},
};
constexpr LauncherPadButton kGbPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
constexpr LauncherPadButton kNesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
// Start stands before X, Y, Z and Mode so that the first eight entries, 0 to 7, form the complete
// 3-button pad. Moving it to the end would break the match with the count of 8 in
// kGenesisPadModes.
constexpr LauncherPadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
constexpr LauncherPadButton kN64PadButtons[] = {
    {"A", 0},          {"B", 1},           {"Z", 2},           {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5}, {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},            {"R", 9},
    {"C-Up", 10},      {"C-Down", 11},     {"C-Left", 12},     {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
// These 24 entries fill LAUNCHER_MAX_PAD_BUTTONS exactly. One more button would need a larger
// limit, which is also the second dimension of the bindings.
constexpr LauncherPadButton kPsxPadButtons[] = {
    {"Up", 0},            {"Down", 1},           {"Left", 2},           {"Right", 3},
    {"Triangle", 4},      {"Circle", 5},         {"Cross", 6},          {"Square", 7},
    {"L1", 8},            {"L2", 9},             {"R1", 10},            {"R2", 11},
    {"L3", 12},           {"R3", 13},            {"Start", 14},         {"Select", 15},
    {"L-Stick Up", 16},   {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},   {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23},
};

// Each entry is id, label and button count. The counts 8 and 12 are written by hand and must
// follow kGenesisPadButtons.
constexpr LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// The id is not the list position: this sole mode sits at index 0 but has id 1.
constexpr LauncherPadMode kPsxPadModes[] = {{1, "Auto", 24}};

// Panel keys.
constexpr const char* kPanelsDashboardCommon[] = {"game", "controller", nullptr};
// The "tpak" key goes with tpak = 1 in the N64 record; the two are set separately and have to be
// kept in step.
constexpr const char* kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
// In all twelve records, a settings list with "hotkeys" goes with a nonzero hotkey_mask, and a
// list without it goes with a mask of 0. Change both together.
constexpr const char* kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "install", "hotkeys", nullptr};
// Used by the smsgg and vb records. The SNES list has the same keys but is a separate array, so an
// edit here does not reach it.
constexpr const char* kPanelsSettingsStub[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kCdiSettingsPanels[] = {"video", "audio", "system", nullptr};
constexpr const char* kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kPanelsSettingsGb[] = {"video", "audio", "system", nullptr};
constexpr const char* kPanelsSettingsGenesis[] = {"video", "audio", nullptr};
constexpr const char* kPanelsSettingsNes[] = {"video", "audio", "system", nullptr};
constexpr const char* kPanelsSettingsN64[] = {"video", "audio", nullptr};
constexpr const char* kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kPanelsControllerCommon[] = {"controller_config", nullptr};

constexpr const char* kGbaScreenKindNames[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Shared by the Game Boy and Game Boy Color records, so both offer the same seven names.
constexpr const char* kGbScreenKindNames[] = {"DMG",           "Game Boy Pocket",  "Game Boy Light",
                                              "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                              "Super Game Boy (No Border)"};

// The pattern lists have no closing nullptr; a reader must stop at the rom_pattern_count stored
// beside the pointer.
constexpr const char* kGbaRomPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kGbRomPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
// "*.bin" also appears in the GBA, Virtual Boy, Genesis and PlayStation lists, so the extension
// alone does not tell which system an image belongs to.
constexpr const char* kCdiRomPatterns[] = {"*.cue", "*.bin"};
constexpr const char* kVbRomPatterns[] = {"*.vb", "*.vboy", "*.bin"};
constexpr const char* kNdsRomPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kGenesisRomPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kNesRomPatterns[] = {"*.nes"};
constexpr const char* kN64RomPatterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kPsxRomPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kSnesRomPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// Must keep exactly two names, because renderer_labels is stored without a count.
constexpr const char* kNesRendererLabels[] = {"Accelerated", "Software"};

}  // namespace

// Fields in record order: id, system_name, pad_buttons, pad_button_count,
// pad_image, pad_image_analog, pad_image_digital, max_players, pad_modes,
// pad_mode_count, tpak, save_kind, memcard_preview_fn, ws_cells_offered,
// uses_discs, identify_disc, short_disc_checklist, hotkey_mask, the three
// panel lists, screen kinds, ROM patterns and label, renderer_labels,
// fixed_sample_rate, brand_image, wordmark_image.
extern "C" {

// The initialisers are positional, so a field added in the middle of the struct has to be added at
// the same place in all twelve records; neighbouring integers would otherwise shift without a type
// error. The header's extern declarations give these const objects external linkage, which
// namespace-scope constants in C++ lack by default. The mask 0x3F5 has bits 0, 2 and 4 to 9 set,
// so hotkeys 1 and 3 are left out.
const LauncherSystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", kGbaPadButtons, count_of(kGbaPadButtons), "pad_gba.tga", nullptr, nullptr, 1,
    nullptr, 0, 0, LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0x3F5, kPanelsDashboardCommon,
    kPanelsSettingsGba, kPanelsControllerCommon, kGbaScreenKindNames, count_of(kGbaScreenKindNames),
    kGbaRomPatterns, count_of(kGbaRomPatterns), "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr, nullptr,
};

// Borrows the SNES button table but allows two players. It has no file patterns: the pointer is
// null and the count is 0, so a reader must go by the count.
const LauncherSystemProfile kSystemProfile_smsgg = {
    "smsgg", "MASTER SYSTEM", kSnesPadButtons, count_of(kSnesPadButtons), "pad.tga", nullptr, nullptr, 2,
    nullptr, 0, 0, LAUNCHER_SAVE_NONE, nullptr, 0, 0, nullptr, 0, 0x7FF, kPanelsDashboardCommon,
    kPanelsSettingsStub, kPanelsControllerCommon, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
};

// The empty pad_image means no picture, whereas null would select "pad.tga".
const LauncherSystemProfile kSystemProfileCdi = {
    "cdi", "PHILIPS CD-I", kCdiPadButtons, count_of(kCdiPadButtons), "", nullptr, nullptr, 1, nullptr, 0, 0,
    LAUNCHER_SAVE_NONE, nullptr, 0, 1, nullptr, 1, 0, kPanelsDashboardCommon, kCdiSettingsPanels,
    kPanelsControllerCommon, nullptr, 0, kCdiRomPatterns, count_of(kCdiRomPatterns), "CD-i disc (.cue .bin)",
    nullptr, 1, "", nullptr,
};

const LauncherSystemProfile kSystemProfile_vb = {
    "vb", "VIRTUAL BOY", kVbPadButtons, count_of(kVbPadButtons), "pad.tga", nullptr, nullptr, 4, nullptr, 0, 0,
    LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0x7FF, kPanelsDashboardCommon, kPanelsSettingsStub,
    kPanelsControllerCommon, nullptr, 0, kVbRomPatterns, count_of(kVbRomPatterns),
    "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, nullptr, nullptr,
};

const LauncherSystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", kNdsPadButtons, count_of(kNdsPadButtons), "pad_nds.tga", nullptr, nullptr, 1, nullptr,
    0, 0, LAUNCHER_SAVE_NONE, nullptr, 0, 0, nullptr, 0, 0, kPanelsDashboardNds, kPanelsSettingsNds,
    kPanelsControllerCommon, nullptr, 0, kNdsRomPatterns, count_of(kNdsRomPatterns), "Nintendo DS ROM (.nds .srl)",
    nullptr, 1, "brand_nds.tga", nullptr,
};

const LauncherSystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", kGbPadButtons, count_of(kGbPadButtons), "pad_gbc.tga", nullptr, nullptr, 1, nullptr,
    0, 0, LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0, kPanelsDashboardCommon, kPanelsSettingsGb,
    kPanelsControllerCommon, kGbScreenKindNames, count_of(kGbScreenKindNames), kGbRomPatterns,
    count_of(kGbRomPatterns), "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", nullptr,
};

const LauncherSystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", kGbPadButtons, count_of(kGbPadButtons), "pad_gb.tga", nullptr, nullptr, 1, nullptr, 0, 0,
    LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0, kPanelsDashboardCommon, kPanelsSettingsGb,
    kPanelsControllerCommon, kGbScreenKindNames, count_of(kGbScreenKindNames), kGbRomPatterns,
    count_of(kGbRomPatterns), "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", nullptr,
};

// The mode count 2 is a literal, not a count_of result, so it has to be changed by hand when
// kGenesisPadModes grows or shrinks.
const LauncherSystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", kGenesisPadButtons, count_of(kGenesisPadButtons), "pad_genesis.tga", nullptr,
    nullptr, 4, kGenesisPadModes, 2, 0, LAUNCHER_SAVE_CARTRIDGE, nullptr, 1, 0, nullptr, 0, 0,
    kPanelsDashboardCommon, kPanelsSettingsGenesis, kPanelsControllerCommon, nullptr, 0, kGenesisRomPatterns,
    count_of(kGenesisRomPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0, "brand_genesis.tga",
    nullptr,
};

const LauncherSystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", kNesPadButtons, count_of(kNesPadButtons), "pad_nes.tga", nullptr,
    nullptr, 4, nullptr, 0, 0, LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0, kPanelsDashboardCommon,
    kPanelsSettingsNes, kPanelsControllerCommon, nullptr, 0, kNesRomPatterns, count_of(kNesRomPatterns),
    "NES ROM (.nes)", kNesRendererLabels, 1, "brand_nes.tga", nullptr,
};

const LauncherSystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", kN64PadButtons, count_of(kN64PadButtons), "pad_n64.tga", nullptr, nullptr, 4, nullptr,
    0, 1, LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0, kPanelsDashboardN64, kPanelsSettingsN64,
    kPanelsControllerCommon, nullptr, 0, kN64RomPatterns, count_of(kN64RomPatterns), "N64 ROM (.z64 .n64 .v64)",
    nullptr, 0, "", "wordmark_n64.tga",
};

// The mask 0xEC391 lists ten hotkeys: bits 0, 4, 7, 8, 9, 14, 15, 17, 18 and 19. As with Genesis,
// the mode count is a literal that must match its table.
const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", kPsxPadButtons, count_of(kPsxPadButtons), "pad.tga", "pad_analog.tga",
    "pad_digital.tga", 8, kPsxPadModes, 1, 0, LAUNCHER_SAVE_MEMCARDS, nullptr, 0, 1, nullptr, 0, 0xEC391,
    kPanelsDashboardPsx, kPanelsSettingsPsx, kPanelsControllerCommon, nullptr, 0, kPsxRomPatterns,
    count_of(kPsxRomPatterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 1, "brand_psx.tga",
    nullptr,
};

// Also the result for a missing config and the last fallback of the lookup, so changes here affect
// hosts that never named this system. The mask 0xC7FF is the default 0x7FF plus bits 14 and 15.
const LauncherSystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", kSnesPadButtons, count_of(kSnesPadButtons), "pad.tga", nullptr, nullptr, 8,
    nullptr, 0, 0, LAUNCHER_SAVE_CARTRIDGE, nullptr, 0, 0, nullptr, 0, 0xC7FF, kPanelsDashboardCommon,
    kPanelsSettingsSnes, kPanelsControllerCommon, nullptr, 0, kSnesRomPatterns, count_of(kSnesRomPatterns),
    "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr,
};

}  // extern "C"

namespace {

// Links one accepted spelling to a record; several names may share a record, as the four NES names
// do. The lookup reads this table and not the records' system_name, so a renamed or new profile
// needs an entry here as well.
struct AcceptedName {
    const char* name;
    const LauncherSystemProfile* profile;
};

// Compared in this order; the first equal name decides.
constexpr AcceptedName kAcceptedNames[] = {
    {"PHILIPS CD-I", &kSystemProfileCdi},
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"FAMICOM", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

// Only A..Z fold; every other byte must match exactly.
char profile_lower(char c) {
    // Worked by hand so that the result does not depend on the C locale: 'G' - 'A' + 'a' gives
    // 'g'. Bytes above 127 fall outside the range, whether char is signed or not, and come back
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both pointers must be non-null; the lookup checks the host's name before calling.
bool equal_ignoring_ascii_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (profile_lower(*a) != profile_lower(*b)) return false;
    }
    // The loop ends when either string does, so this is true only if both ended together. "GAME
    // BOY" against "GAME BOY COLOR" stops after eight equal characters with '\0' against ' ' and
    // gives false, which keeps a short name from matching a longer one.
    return *a == *b;
}

}  // namespace

// A recognised name wins over the capability flags. "Genesis" with bios_required = 1 still gives
// the Genesis record, while "ARCADE" matches no entry and gives PSX with that flag set, or SNES
// with all five flags at 0.
extern "C" const LauncherSystemProfile* launcher_system_profile_for(const RecompLauncherCConfig* config) {
    if (config == nullptr) return &kSystemProfileSnes;
    // Null must be tested before the first character is read. A name that matches nothing does not
    // return here but falls through to the flags, just like an absent one.
    if (config->system_name != nullptr && config->system_name[0] != '\0') {
        for (const AcceptedName& accepted : kAcceptedNames) {
            if (equal_ignoring_ascii_case(config->system_name, accepted.name)) return accepted.profile;
        }
    }
    const bool pc_style = config->sources_offered != 0 || config->window_size_offered != 0 ||
                          config->renderer_offered != 0 || config->bios_required != 0 ||
                          config->supersampling_offered != 0;
    return pc_style ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// For Genesis, whose limit is 4, a request for 9 gives 4, and 0 or -3 gives 1. With a null profile
// there is no upper limit, so 12 stays 12.
extern "C" int launcher_system_profile_players(const LauncherSystemProfile* profile, int players) {
    // The cast gives std::min two arguments of the same type, which its template deduction
    // requires.
    if (profile != nullptr) players = std::min(players, static_cast<int>(profile->max_players));
    // Raising to 1 comes last, so the result is at least 1 whatever the request or the profile's
    // limit.
    return std::max(players, 1);
}
