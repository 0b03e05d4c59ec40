// The translation tables as data: every key the launcher asks for has a row,
// rows are unique and in order, and every translation can stand in for its
// key (the same format conversions, trailing spaces and "##" identifier, in
// valid UTF-8).
#include "launcher/core/launcher_i18n_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/launcher_i18n.h"

namespace {

// The texts the launcher, the settings menu and the game's settings show.
const char* const kRowKeys[] = {
    "(global; requires Assist Tools)", "(keyboard and controller)", "(not set)", "(unbound)", "10x (experimental)",
    "11x (experimental)", "128x (experimental)", "12x (experimental)", "13x (experimental)", "14x (experimental)",
    "15x (experimental)", "16x (experimental)", "32x (experimental)", "5x (experimental)", "64x (experimental)",
    "6x (experimental)", "7x (experimental)", "8x (experimental)", "9x (experimental)", "< Back", "Action",
    "Adaptive", "Add to Applications menu", "Add to Start menu", "ADD TO START MENU",
    "Adds the game to the Start menu so you can search for it and pin it. Turning this off removes the entry.",
    "Adds the game to your applications menu so you can search for it. Turning this off removes the entry.",
    "Affine background smoothing", "AFFINE BACKGROUND SMOOTHING", "Anchor status groups to widescreen edges.",
    "Applied", "Archive, not a ROM", "Ask every time", "ASSIST SHORTCUTS", "ASSIST TOOLS", "Assist Tools",
    "ASSIST TOOLS / CHEATS", "AUDIO", "Audio", "Auto Map All", "Back", "Backlit", "Backspace", "Bicubic", "Bilinear",
    "Black", "Blend each frame with the last, like the original screen's slow response. Softens flicker effects.",
    "Blurred", "Borderless", "Browse", "Browse For", "by: ", "Cheats", "Choose how full-motion video is scaled up.",
    "Choose nearest or linear sampling.", "Choose windowed or fullscreen output.", "Circle", "Classic",
    "Classic (gamma 4.0)", "Clear", "Close settings and return to the game.",
    "Close the game, open the launcher. Press twice.", "Close the game. Press twice.",
    "CodeBreaker-style cheats. They change the game's memory while enabled, so play-throughs with them on are not stock.",
    "Color correction", "Colour correction",
    "Colour correction. GBA games were painted brighter than life to make up for the original screen's dark panel. Pick a screen model to see the colours as intended; Raw shows the vivid values.",
    "Configure", "connected", "Controller", "CONTROLLER - PLAYER",
    "Controller rumble when Brindle loses a life, gets a 1-up, or picks up an element or a coin.", "CREDITS",
    "Crisp pixels with even widths at any window size: integer prescale, then one smooth pass. Best for fullscreen. Replaces the linear filter.",
    "Cross", "D-Pad Down", "D-Pad Left", "D-Pad Right", "D-Pad Up",
    "Darken every other line for a retro look. Needs the picture at 2x or larger.",
    "Darken half of each scanline when the image is at least 2x its logical height.", "Deadzone", "DEADZONE",
    "Desktop shortcut", "DESKTOP SHORTCUT", "Disable all", "Disabled", "DISPLAY", "Display", "Done", "Down",
    "Edge HUD", "Enable Assist Tools / Cheats", "Enable or mute game audio output.",
    "Enable save states, fast-forward, and rewind.", "Enabled", "Enhanced audio", "Enter", "Exclusive", "Fast boot",
    "Fast-forward", "FAST-FORWARD SPEED", "Fast-forward speed", "Features", "File", "FILE", "Filter", "FPS readout",
    "Frames shown per second, in a corner of the screen.", "Brindle never runs out of lives (kept at 9).", "From",
    "Frontlit", "Fullscreen", "FULLSCREEN", "Game", "Game dimming", "GBA (frontlit)", "GBA (unlit)",
    "GBA games were drawn oversaturated for a dark, washed-out screen. Pick a screen model to see the colours as intended; Off shows the raw, vivid values.",
    "GBA SP (backlit)", "Graphics", "High-precision mix, without the 8-bit hiss.",
    "Hold the game while a menu is open.", "Host Lobby", "HOST SHORTCUTS", "HOTKEYS",
    "How dark the game gets behind a menu.", "How dark the scanlines are.", "How solid the menus' backgrounds are.",
    "Import", "Infinite lives", "Input", "INPUT", "INPUT BINDINGS - PLAYER %d", "Input source", "INPUT SOURCE",
    "INSTALL", "Install", "Install .gbamod", "Installed packages", "Integer scaling", "INTEGER SCALING",
    "Keep every game pixel exactly the same size: the picture snaps to whole multiples and the rest is letterboxed.",
    "Keyboard", "Language", "Last", "LCD ghosting", "LCD grid", "LCD grid strength", "Left", "Level", "Linear",
    "Linear filter", "Linear filtering", "Load state", "Load the current state slot.", "LS Down", "LS Left",
    "LS Right", "LS Up", "Menu opacity", "MODS", "Native", "Native, fixed widescreen, or live window aspect.",
    "Nearest",
    "Nearest keeps pixels crisp. Sharp bilinear keeps them crisp with even widths at any size, which is best for fullscreen. Linear smooths the whole picture.",
    "Needs attention", "No ROM loaded", "no save yet", "Not available right now.", "Off", "Off (vivid)", "On",
    "Opens more settings.", "Optimize FMV Playback?", "Output volume. Game speed is unchanged.",
    "Patch prepared and checksum-verified.", "Patch prepared.", "Pause",
    "Could not publish the patched-ROM cache.",
    "Could not read the source ROM or patch file.",
    "Could not save the moderation list.", "Could not write the patched-ROM cache.",
    "Patch file or cache directory is unavailable.",
    "Patch rejected: wrong source, invalid data, or checksum failure.",
    "Save file",
    "Select a patch file first.",
    "Select game file",
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation discs, select the .cue sheet).",
    "The patched-ROM cache path is too long.",
    "The source ROM must verify before applying a patch.",
    "This executable was built for a different patch release.",
    "Pause in menu", "Pause the game while you are in another window, and carry on when you come back.",
    "Pause when unfocused", "Paused", "Pixel Smoothing", "Pixel Smoothing (HQx)", "PLAY",
    "Play in a window, in a borderless fullscreen window, or in exclusive fullscreen.", "PLAYER", "PLAYER 1",
    "Player Name", "Point at a setting, or move to it with the arrow keys or a controller, to see what it does.",
    "Press again for the launcher", "Press again to confirm", "Press again to quit",
    "Puts a shortcut to the game on your desktop. Turning this off removes it.", "Quit game", "Raw", "Region",
    "REGION", "Report Message", "Reset game", "Reset the emulated machine.", "Reset to Defaults",
    "Resize the window in native-size steps.", "Resolution scale", "Restore the selected state slot.", "Resume",
    "Resume game", "Return to an earlier point kept in temporary memory.", "Return to launcher", "Rewind",
    "Rewind 1 second", "Right", "ROM not recognized", "ROM not verified", "ROM unreadable", "ROM verified", "RS Down",
    "RS Left", "RS Right", "RS Up", "Rumble", "Run without the normal frame limiter until switched off.",
    "Sample rate", "SAMPLE RATE", "Save", "SAVE", "Save state", "Save the current position to this slot.",
    "Save the current state.", "Saved", "Scaling filter", "SCALING FILTER", "Scanline strength", "Scanlines",
    "SCANLINES", "Screen model", "SCREEN MODEL", "Search features, groups, packages...", "Select",
    "Select twice within 3 seconds to quit.", "Set the in-game mixer volume.",
    "Set the internal rendering resolution.", "SETTINGS", "Settings", "Sharp", "Sharp bilinear", "Sharp fractional",
    "Show FPS",
    "Shows the current level's time, the total time spent in levels, and the last level's split. Counts game frames, so pausing never adds time.",
    "Side bars", "Simulate the original LCD response.",
    "Size of the game window, in whole multiples of the GBA's 240x160 picture. You can also drag the window to any size.",
    "SKIP LAUNCHER ON BOOT", "Skip launcher on boot",
    "Skip the start-up logos and go straight to the title screen. Takes effect next time you start the game.",
    "Slot used by Save state and Load state ",
    "Smooth backgrounds the game rotates or scales, instead of showing their stair-stepped pixels.",
    "Smooth the final game image.", "Smooth the picture when it is scaled up. Off keeps pixels crisp.",
    "Smooths pixel-art edges with the HQx upscalers (korvane's replaceable hqx library). Presentation only: game state and saves are unaffected.",
    "Snap output to whole native-pixel multiples.", "Speedrun timer", "Square", "Start",
    "Start the game straight away next time. Hold the launcher shortcut or pass --launcher to see this screen again.",
    "State slot", "Switch BIOS?",
    "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed.",
    "SYSTEM", "System", "Tabs", "Target emulation multiplier while Fast-forward is active.", "Texture filtering",
    "The audio output sample rate. Game speed is unchanged.",
    "The game asks for a language each time you press Start. Pick one here and Sunvault answers for you. The menus follow this language too.",
    "The launcher's interface language.",
    "The release your ROM is from. Sunvault checks it against the copy it was built for.",
    "The ROM file Sunvault will play.", "The save could not be cleared.", "The save could not be imported.",
    "The shortcut could not be created.", "The slot Save state and Load state use.",
    "Thin dark gaps between pixels, like the GBA's LCD. Needs the picture at 3x or larger.", "Total", "Touchpad",
    "Triangle", "Unavailable", "Unlit", "Up",
    "Upscale the 240x160 picture with edge-aware HQx smoothing before the window scaler.",
    "Use display-aware handheld color correction.", "View mode", "Volume", "VOLUME", "Volume down", "Volume up",
    "VSync",
    "What fills the space around the picture when the window is wider or taller than the game: plain black, or a soft blurred glow of the game itself.",
    "What player 1 plays with: the keyboard or a connected controller. Configure changes the buttons.",
    "Window bigger", "Window scale", "WINDOW SCALE", "Window scale ", "Window smaller", "Windowed", "Wrong ROM",
    "Your in-game save. Import copies a .sav or .srm in (the old one is backed up first); Clear backs it up and starts fresh.",
    "Your own GBA BIOS dump. Sunvault runs the real BIOS, so the boot and system calls behave exactly like the console.",
};

// The Italian texts the launcher screens add besides the rows.
const char* const kSupplementKeys[] = {
    "Mods", "Credits", "Set player name", "Install Mod Package",
    "Package installed. Changes apply when you press PLAY.", "Disable every installed mod feature", "General",
    "No matching features.", "No mod features installed.", "Disable", "Enable", "Source: ", "Project page",
    "3D camera controls",
    "This mod adds live camera input. Review the current right-stick and keyboard bindings before playing.",
    "Enable this feature to expose its camera bindings on the Controller page.", "Review Camera Bindings", "Files",
    "(optional)", "Not selected", "Change folder", "Change file", "Select folder", "Select file", "Configuration",
    "Install or select a feature to configure it.", "Restore Defaults", "Network Settings", "Refresh", "Join Direct",
    "Automatch", "Queued", "Actions##np_footer", "New", "not assigned", "Disc", "ROM", "Memory Card", "Serial",
    "ISO header", "Tracks", "OK", "Mismatch", "Disc Selection", "No disc selected", "Disc verified",
    "Disc verified (warnings)", "Disc verification failed", "Disc not recognized", "Copy details",
    "Copy this file's checksums and the required ROM", "Skip (Play Unpatched)", "Patch ROM", "Insert...",
    "Browse save...", "None", "Keyboard + Mouse", "(disconnected)", "(no gamepad connected)", "NETPLAY", "CONTROLLER",
    "Rename Gamepad", "Delete Gamepad", "Display name for this gamepad:", "Cancel", "ONLINE", "MOUSE", "SAVES",
    "LOCALIZATION", "SOLAR SENSOR", "ROM PATCH", "Window size", "Screen layout", "Shader", "Custom", "Folder",
    "Renderer", "Supersampling", "Internal resolution", "Match display", "Antialiasing", "FMV filtering",
    "Perspective textures", "Frame interpolation", "Presentation target", "Skip FMVs", "Rewind buffer",
    "Rewind interval", "HD texture pack", "HD textures", "Output device", "(system default)", "High-quality SPU",
    "Enable MSU-1 music", "BIOS", "Retail GBA BIOS required", "Use OpenBIOS", "Edit", "Edit##cc", "Save##cc",
    "Browse...", "Cancel##cc", "Optimize FMV Playback", "Player name", "console default", "Default",
    "Display refresh", "Software", "OpenGL", "Reset", "Pause (dimmed)", "Toggle renderer", "Save states menu",
    "Open launcher", "RESUME", "QUIT GAME", "[ press... ]", "Enable ROM patch", "No patch selected",
};

// The printf conversions of a text, in order ("%d", "%5.2f", "%%").
std::vector<std::string> conversions(std::string_view text) {
    // Filled left to right, so comparing two of these lists also compares order: "%d of %s" and
    // "%s of %d" hold the same conversions but are not equal, as the arguments of a printf call
    // keep their places.
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // From the percent sign, end runs over flags, width, precision and length modifiers and
        // stops at the conversion letter. For "%5.2f" it passes 5, . and 2 and stops on f at index
        // 4. A space is a flag too, so "100% sure" yields the conversion "% s".
        std::size_t end = i + 1;
        while (end < text.size() && std::string_view("-+ #0123456789.*hlLqjzt").find(text[end]) != text.npos) ++end;
        // The count end + 1 - i takes in the conversion letter: five characters for "%5.2f". When
        // a text ends in a lone '%', end equals the size and substr clamps the count, so the piece
        // is just "%".
        found.emplace_back(text.substr(i, end + 1 - i));
        // Resuming after the conversion letter keeps "%%" as one piece; otherwise its second '%'
        // would open another conversion.
        i = end;
    }
    return found;
}

// Counts back from the end and stops at the first character that is not a plain space: 1 for
// "Window scale ", 0 for "Window scale". The bound on n ends the count for an empty or all-space
// text before the index could wrap below zero.
std::size_t trailing_spaces(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == ' ') ++n;
    return n;
}

// The "##" identifier of a text (from its first marker after the start), or "".
std::string_view identifier(std::string_view text) {
    // The first marker decides, so "Settings##tab##2" gives "##tab##2" and not "##2".
    const std::size_t marker = text.find("##");
    // A marker at index 0 leaves no label before it, so "##x" has no identifier by this measure.
    // The result is a view into the argument's characters and must not outlive them.
    return marker != text.npos && marker > 0 ? text.substr(marker) : std::string_view();
}

// Walks the text one sequence at a time: the lead byte gives the length, and every following byte
// of the sequence must have the form 10xxxxxx. An empty text passes, which is why emptiness is
// checked separately in expect_stands_in.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the lead < 0x80
        // test as ASCII; the cast prevents that.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The shifts leave just the marker bits: 110 means two bytes, 1110 three, 11110 four. "é"
        // is C3 A9, and 0xC3 >> 5 is 6, so its length is 2. A continuation byte in lead position,
        // or a byte from 0xF8 up, matches none of them and gets 0.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                     : (lead >> 3) == 0x1E ? 4 : 0;
        // Length 0 has to return here, since adding it to i would loop forever. The second test
        // catches a sequence cut off by the end of the text before the loop below reads past it.
        if (length == 0 || i + length > text.size()) return false;
        // Starts at 1 because the lead byte is already judged. In the "é" example, 0xA9 & 0xC0 is
        // 0x80, so the byte is accepted.
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Case-insensitive order of keys: byte by byte, ASCII letters folded.
int compare_keys(std::string_view a, std::string_view b) {
    // Only the common length is compared here; a difference in length counts only once all of
    // these bytes are equal.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // tolower takes an int that must be an unsigned char value or EOF, so a negative char from
        // a non-ASCII byte has to be cast first.
        const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one key is the start of the other, the shorter sorts first: "Window scale" comes before
    // "Window scale ". A result of 0 means equal apart from letter case, as for "FILE" and "File",
    // not necessarily the same key.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A translation the caller can use in place of its key.
void expect_stands_in(std::string_view key, std::string_view translation) {
    // These are EXPECT checks, so a bad translation reports every rule it breaks in one run. The
    // callers set up traces that name the key, as the messages here would not.
    EXPECT_FALSE(translation.empty());
    EXPECT_TRUE(valid_utf8(translation));
    // For "INPUT BINDINGS - PLAYER %d" both lists must be {"%d"}. A dropped or changed conversion
    // would make a printf call with the translated format read its arguments wrongly.
    EXPECT_EQ(conversions(translation), conversions(key));
    // The number must match exactly: "Window scale " ends in one space, so "Scala finestra " has
    // to as well, or whatever is appended to the label would run into it.
    EXPECT_EQ(trailing_spaces(translation), trailing_spaces(key));
    // Some keys are stored with their suffix, such as "Cancel##cc". Their translation must repeat
    // "##cc" byte for byte; only the label before it may change.
    EXPECT_EQ(identifier(translation), identifier(key));
    // The emptiness test guards front(), which is undefined on an empty view; the first check
    // reports an empty translation but does not leave the function.
    EXPECT_FALSE(!translation.empty() && translation.front() == ' ');
}

// Checks each row against the row before it and each translation against its key, collecting the
// keys on the way so that the list of required texts can be looked up at the end.
TEST(LauncherI18nTable, RowsAreUniqueSortedAndComplete) {
    const auto rows = launcher_i18n_rows();
    std::set<std::string> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The English column serves as the key of the row.
        const std::string_view key = rows[i].text[kLauncherEnglish];
        SCOPED_TRACE(std::string(key));
        // The set compares exact bytes, so "FILE" and "File" are two separate keys, while a second
        // "File" fails.
        EXPECT_TRUE(keys.insert(std::string(key)).second) << "twice in the table";
        // The first row has no predecessor to be compared with.
        if (i > 0) {
            // Equality is allowed because keys that differ only in case compare as 0: a strict
            // test would reject "FILE" next to "File". Real duplicates are left to the set above.
            EXPECT_LE(compare_keys(rows[i - 1].text[kLauncherEnglish], key), 0) << "out of order";
        }
        // The key is checked on its own, since expect_stands_in tests only the encoding of the
        // translation.
        EXPECT_TRUE(valid_utf8(key));
        // Column 0 is English, the key itself, so the translations start at 1.
        for (std::size_t language = 1; language < kLauncherLanguageCount; ++language) {
            // Adds the column number to a failure message, next to the key from the outer trace.
            SCOPED_TRACE(language);
            expect_stands_in(key, rows[i].text[language]);
        }
    }
    // Checks one direction only: a listed text without a row fails, but a row missing from the
    // list does not. A new launcher text therefore has to be added to kRowKeys to be covered. The
    // order of kRowKeys plays no part.
    for (const char* key : kRowKeys) EXPECT_EQ(keys.count(key), 1u) << key;
}

// Sorts the supplement's pairs into those whose English text has no row (own) and those that also
// have one (shadowed). The row answers first for the latter, so their Italian is not what the
// launcher's lookup returns.
TEST(LauncherI18nTable, SupplementHoldsTheLauncherTextsTheRowsLack) {
    std::set<std::string> own, shadowed;
    // These count pairs, not distinct texts, so a text that appears twice among the shadowed pairs
    // adds 2.
    std::size_t own_pairs = 0, shadowed_pairs = 0;
    for (const LauncherI18nPair& pair : launcher_i18n_italian_supplement()) {
        SCOPED_TRACE(pair.english);
        // Applies to shadowed pairs as well: they must be well formed even though a row answers
        // before them.
        expect_stands_in(pair.english, pair.italian);
        // Asks the row table alone; a null result means that no row has this text and the
        // supplement is its only source.
        if (launcher_i18n_row(pair.english) != nullptr) {
            shadowed.insert(pair.english);
            // A repeat is accepted here, and "Native" is one: it is in the supplement twice and
            // has a row.
            ++shadowed_pairs;
        } else {
            // A repeat is an error here, because the supplement's lookup keeps the first pair and
            // the second translation could never be shown.
            EXPECT_TRUE(own.insert(pair.english).second) << "twice in the supplement";
            ++own_pairs;
        }
    }
    // Both totals have to be kept in step with the tables. Giving a row to a text that was only in
    // the supplement moves one pair across, to 118 and 69; a new pair raises one of the two.
    EXPECT_EQ(own_pairs, 119u);
    EXPECT_EQ(shadowed_pairs, 68u);
    // The list holds 119 different texts, as many as there are own pairs, so together with the
    // checks above the match is exact: a text added to the supplement alone breaks the total, and
    // one that gains a row is no longer found in own.
    for (const char* key : kSupplementKeys) EXPECT_EQ(own.count(key), 1u) << key;
}

// Every row reaches launcher_i18n_text: each key gives its own row's cell.
TEST(LauncherI18nTable, EveryRowAnswersInEveryLanguage) {
    // The order has to follow the columns of a row, because the same index picks the code to set
    // and the cell to expect.
    const char* const codes[] = {"en", "fr", "de", "es", "it"};
    // English is left out because its lookup returns the caller's pointer without needing a row.
    for (std::size_t language = 1; language < kLauncherLanguageCount; ++language) {
        launcher_i18n_set_language(codes[language]);
        for (const LauncherI18nRow& row : launcher_i18n_rows()) {
            // Both sides are const char pointers, so addresses are compared, not characters: the
            // lookup must return the table's own cell. This also guards keys that differ only in
            // case, where a search could stop at the neighbour, "FILE" instead of "File".
            EXPECT_EQ(launcher_i18n_text(row.text[kLauncherEnglish]), row.text[language]) << row.text[0];
        }
    }
    // The language outlives the test, and this one has no fixture to restore it; null goes back to
    // English.
    launcher_i18n_set_language(nullptr);
}

}  // namespace
