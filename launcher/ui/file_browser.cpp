// The built-in browser's body: header, folder field with Up and Home, the
// folder's listing (read afresh every frame), the file-name field, the error
// line and the confirm and Cancel buttons.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_i18n.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "src/platform/clock.h"
#include "src/platform/files.h"

namespace fs = std::filesystem;

namespace {

// Copies at most size - 1 bytes and always ends them with a NUL, so a longer text is cut: with
// size 8, a 10-byte source keeps 7 bytes. The size must be at least 1, because size - 1 would wrap
// round at zero.
void set_text(char* dst, size_t size, const std::string& src) {
    const size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Takes the untranslated English text; the translation is looked up when the error line is drawn.
void set_error(const char* english) { set_text(g_picker.error, sizeof g_picker.error, english); }

// A listed entry with the name it sorts by (its ASCII letters lower-cased).
struct ListedEntry {
    std::string key;
    PickerEntry entry;
};

// What one listing gathers while the folder is read.
struct Listing {
    std::string prefix;  // the folder with a trailing "/"
    bool folders_only = false;
    bool asked_files = false;  // a link or an entry of unknown type was looked up
    std::vector<ListedEntry> kept;
};

// A folder whose last change is this close to the start of its reading may
// change again within the file system clock's tick without a new stamp; its
// listing is not kept.
constexpr i64 kListingStampSlackNs = 100'000'000;

// Callback that list_folder runs for the entries it reads, with the Listing passed as `user`.
// Filtering happens here, so the kept list already depends on the picker's kind and patterns.
void keep_listed(void* user, std::string_view name, korvane::platform::ListedType type) {
    using korvane::platform::ListedType;
    Listing& l = *static_cast<Listing*>(user);
    std::string path = l.prefix;
    path.append(name);
    // The listing's own type; a link or an unknown type asks the file's
    // status, following the link, and is left out when that fails.
    bool is_dir = type == ListedType::kFolder;
    if (type == ListedType::kLink || type == ListedType::kUnknown) {
        // Set before the status check can drop the entry, so even a broken link that is left out
        // keeps this listing from being cached.
        l.asked_files = true;
        bool readable = false;
        is_dir = korvane::platform::is_folder_following_links(path.c_str(), &readable);
        if (!readable) return;
    }
    // In folders-only mode everything but folders is dropped. Otherwise folders stay whatever
    // their name, and a file stays only when its name matches the patterns.
    if (l.folders_only ? !is_dir : !is_dir && !builtin_picker_name_matches(name)) return;
    std::string key(name);
    // Bytes of multi-byte UTF-8 characters fall outside 'A' to 'Z' and stay as they are, so only
    // ASCII names sort without regard to case.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    l.kept.push_back({std::move(key), PickerEntry{std::move(path), std::string(name), is_dir}});
}

// The error_code overload turns a failed check into false instead of an exception. A link to a
// folder counts as a folder.
bool folder_exists(const char* p) {
    std::error_code ec;
    return p[0] != '\0' && fs::is_directory(p, ec);
}

// CloseCurrentPopup acts on the popup being drawn, so with in_popup set this must run between its
// Begin and End calls. A caller's char buffer is copied into the string parameter, so the path
// does not depend on that buffer staying unchanged.
void finish(bool in_popup, const std::string& path) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path.c_str());
}

// Saving to an existing target takes two confirms: the first arms the overwrite and shows a
// message, the second runs the checks here again and then finishes. A target that does not exist
// finishes at once.
void confirm_save(bool in_popup) {
    fs::path target(g_picker.selected);
    // A name ending in a slash, such as "maps/", has no file name part and is refused here.
    if (target.empty() || !target.has_filename()) {
        set_error("Type a file name to save as.");
        return;
    }
    // Appending a rooted path gives that path, so a full path ignores the folder.
    if (!(target.has_root_name() && target.has_root_directory())) target = fs::path(g_picker.folder) / target;
    // The parent comes from the joined path: folder "/home/u" with "a/b.sav" needs "/home/u/a" to
    // exist. With an empty folder field and a bare name both choices are empty, and the check
    // below refuses them.
    const fs::path parent = target.parent_path().empty() ? fs::path(g_picker.folder) : target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) {
        set_error("That folder does not exist.");
        return;
    }
    // The link itself is examined, not what it points to, so a link whose target is gone still
    // counts as an existing file and asks for the overwrite.
    const fs::file_status st = fs::symlink_status(target, ec);
    // A missing target may set `ec` too, so not_found has to be let through or no new file could
    // be saved.
    if (ec && st.type() != fs::file_type::not_found) {
        // A target that cannot be checked is never taken for a new file.
        set_error("That file cannot be checked.");
        return;
    }
    if (st.type() == fs::file_type::not_found || g_picker.overwrite_armed) {
        finish(in_popup, target.string());
        return;
    }
    g_picker.overwrite_armed = true;
    set_error("That file already exists. Press Overwrite to replace it.");
}

}  // namespace

// Asked only when the folder could not be opened: a permission error then shows an empty listing
// instead of an error line.
bool builtin_picker_lists_empty(std::error_code ec) { return ec == std::errc::permission_denied; }

// Fills `out` with folders first, then files, from the cache or by a fresh reading. It runs every
// frame, so the cache spares rereading an unchanged folder. On false, `out` is empty.
bool builtin_picker_list(const char* folder, std::vector<PickerEntry>& out) {
    out.clear();
    PickerListingCache& cache = g_picker.listing;
    korvane::platform::FolderStamp stamp;
    // The stamp must be taken before the reading. A change made during the reading then gives a
    // different stamp in the next frame, and the folder is read again.
    const bool stamped = folder[0] != '\0' && korvane::platform::folder_stamp(folder, &stamp);
    // Kind and patterns belong to the key because the cached entries were already filtered by
    // them.
    if (cache.valid && stamped && cache.stamp == stamp && cache.folder == folder && cache.kind == g_picker.kind &&
        cache.patterns == g_picker.patterns) {
        out = cache.entries;
        return true;
    }
    // Cleared first, so that every early return below leaves no stale listing marked valid.
    cache.valid = false;
    const i64 started_ns = korvane::platform::wall_unix_ns();

    Listing listing;
    listing.prefix = folder;
    if (!listing.prefix.empty() && listing.prefix.back() != '/') listing.prefix += '/';
    listing.folders_only = g_picker.kind == pick_folder;
    // An empty folder name skips list_folder altogether, so this preset error is what makes that
    // case return false.
    std::error_code ec = std::make_error_code(std::errc::no_such_file_or_directory);
    bool opened = false;
    if (folder[0] == '\0' || !korvane::platform::list_folder(folder, keep_listed, &listing, &ec, &opened)) {
        // A folder that cannot be opened may still list as empty; one whose
        // reading broke off lists nothing.
        return !opened && builtin_picker_lists_empty(ec);
    }
    // A folder "Zed" comes before a file "alpha.bin"; within each group the lower-cased keys
    // decide, so "A.bin" comes before "b.bin".
    std::sort(listing.kept.begin(), listing.kept.end(), [](const ListedEntry& a, const ListedEntry& b) {
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.key < b.key;  // std::string compares bytes as unsigned
    });
    out.reserve(listing.kept.size());
    for (ListedEntry& e : listing.kept) out.push_back(std::move(e.entry));

    // Kept for the next frames when the stamp taken before the reading tells
    // every later change, and no entry's type came from the file it names
    // (a link's target may change without the folder knowing).
    const i64 last_change = std::max(stamp.modified_ns, stamp.changed_ns);
    // The slack is 0.1 s. A folder changed 40 ms before the reading gives 40,000,000, which is not
    // above 100,000,000, so it is read again next frame; after 150 ms it may be kept. A stamp
    // later than the clock gives a negative difference and is not kept either.
    if (stamped && !listing.asked_files && started_ns - last_change > kListingStampSlackNs) {
        cache.valid = true;
        cache.folder = folder;
        cache.kind = g_picker.kind;
        cache.patterns = g_picker.patterns;
        cache.stamp = stamp;
        cache.entries = out;
    }
    return true;
}

// Makes a name drawable by replacing bytes that are not valid UTF-8 with U+FFFD. The result is for
// display only; the entry's path keeps the original bytes for opening the file.
std::string builtin_picker_label(const std::string& bytes) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The lead byte's high bits give the length; 0 marks a stray continuation byte or a byte
        // that cannot start a character.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The mask keeps the lead byte's payload: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
            // For C3 A9 that gives 3, and the next line makes (3 << 6) | 0x29 = 0xE9.
            uint32_t cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
            const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            // Refuses overlong forms, surrogates and values past U+10FFFF. C0 AF decodes to 0x2F,
            // below the minimum 0x80, so it is refused.
            ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // found; C0 AF becomes two replacement characters.
            ++i;
        }
    }
    return out;
}

// The typed folder stays in the field even when it is wrong. The message set here also stands in
// the way of the listing's general one, which is written only when no error is showing.
void builtin_picker_folder_entered() {
    if (folder_exists(g_picker.folder))
        g_picker.error[0] = '\0';
    else
        set_error("That folder does not exist or cannot be opened.");
}

void builtin_picker_confirm(bool in_popup) {
    if (g_picker.kind == pick_folder) {
        if (folder_exists(g_picker.folder))
            finish(in_popup, g_picker.folder);
        else
            set_error("Open an existing folder first.");
        return;
    }
    if (g_picker.kind == pick_save_file) {
        confirm_save(in_popup);
        return;
    }
    std::error_code ec;
    if (g_picker.selected[0] != '\0' && fs::is_regular_file(g_picker.selected, ec) &&
        builtin_picker_matches(g_picker.selected)) {
        finish(in_popup, g_picker.selected);
        return;
    }
    if (!g_picker.filter_label.empty()) {
        char line[256];
        // The translated text serves as the format string, so a translation must keep exactly one
        // %s. A result over 255 bytes is cut.
        std::snprintf(line, sizeof line, launcher_i18n_text("Select an existing file matching: %s"),
                      g_picker.filter_label.c_str());
        set_text(g_picker.error, sizeof g_picker.error, line);
    } else {
        set_error("Select an existing file of the right type.");
    }
}

// Draws one frame and applies its input to g_picker, which holds the state between frames. The
// folder field and buttons come before the listing, so a folder changed there is listed in the
// same frame.
void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& theme, bool in_popup) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.accent));
    ImGui::TextUnformatted(launcher_i18n_text(g_picker.title));
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text_muted));
    ImGui::TextUnformatted(launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
    if (!g_picker.filter_label.empty()) ImGui::Text(launcher_i18n_text("Showing: %s"), g_picker.filter_label.c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_picker_folder_entered();
    if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82.0f, 30.0f))) {
        const std::string parent = fs::path(g_picker.folder).parent_path().string();
        // The root is its own parent, so Up stays there; a bare relative name such as "roms" has
        // an empty parent and is left alone.
        if (!parent.empty()) {
            set_text(g_picker.folder, sizeof g_picker.folder, parent);
            g_picker.selected[0] = g_picker.error[0] = '\0';
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82.0f, 30.0f))) {
        if (const char* home = std::getenv("HOME"); home != nullptr) {
            set_text(g_picker.folder, sizeof g_picker.folder, home);
            g_picker.selected[0] = g_picker.error[0] = '\0';
        }
    }

    std::vector<PickerEntry> entries;
    if (!builtin_picker_list(g_picker.folder, entries) && g_picker.error[0] == '\0')
        set_error("Unable to open this folder.");
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), true);
    // Clicks are only noted in the loop and applied after EndChild, so all rows of a frame are
    // drawn against the same folder and selection.
    std::string clicked_folder, clicked_file;
    for (const PickerEntry& e : entries) {
        const std::string& full = e.path;
        const std::string shown = builtin_picker_label(e.name);
        // ImGui hides what follows "##" but uses it for the id, so two names that look alike after
        // replacement remain separate rows.
        const std::string label = (e.is_dir ? "[Folder] " + shown : shown) + "##" + full;
        const bool is_selected = !e.is_dir && full == g_picker.selected;
        if (ImGui::Selectable(label.c_str(), is_selected, ImGuiSelectableFlags_AllowDoubleClick))
            (e.is_dir ? clicked_folder : clicked_file) = full;
    }
    ImGui::EndChild();
    if (!clicked_folder.empty()) {
        set_text(g_picker.folder, sizeof g_picker.folder, clicked_folder);
        g_picker.selected[0] = g_picker.error[0] = '\0';
    } else if (!clicked_file.empty()) {
        set_text(g_picker.selected, sizeof g_picker.selected, clicked_file);
        g_picker.error[0] = '\0';
    }

    if (g_picker.kind != pick_folder) {
        ImGui::TextUnformatted(launcher_i18n_text(g_picker.kind == pick_save_file ? "Save as" : "File"));
        ImGui::SameLine();
        // The focus call applies to the next widget, so it must come before the field. The flag is
        // cleared at once, or the field would grab the focus in every frame.
        if (g_picker.focus_file_field) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_file_field = false;
        }
        ImGui::SetNextItemWidth(-1.0f);
        // Enter in the field confirms, as the confirm button does.
        const bool entered = ImGui::InputText("##builtin_picker_selected", g_picker.selected, sizeof g_picker.selected,
                                              ImGuiInputTextFlags_EnterReturnsTrue);
        // IsItemEdited refers to the last widget, so it must directly follow the field. It also
        // runs before Enter is handled, so a name edited in the same frame is disarmed first.
        if (ImGui::IsItemEdited()) g_picker.overwrite_armed = false;
        if (entered) {
            builtin_picker_confirm(in_popup);
            return;
        }
    }
    if (g_picker.error[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.warn));
        ImGui::TextUnformatted(launcher_i18n_text(g_picker.error));
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const char* confirm = g_picker.kind == pick_folder ? "Use this folder"
                          : g_picker.kind == pick_save_file ? (g_picker.overwrite_armed ? "Overwrite" : "Save here")
                                                            : "Use selected file";
    if (ImGui::Button(launcher_i18n_text(confirm), ImVec2(180.0f, 34.0f))) {
        builtin_picker_confirm(in_popup);
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f))) {
        if (in_popup) ImGui::CloseCurrentPopup();
        // Null instead of a path tells that nothing was chosen.
        builtin_picker_finish(nullptr);
    }
}

void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme) {
    if (!g_picker.open || g_picker.embedded) return;
    ImGui::OpenPopup("##builtin_picker_modal");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The zero height lets ImGui fit the window to its contents, so it grows when the error line
    // appears.
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        draw_builtin_rom_picker_contents(model, theme, true);
        // EndPopup may be called only when BeginPopupModal returned true.
        ImGui::EndPopup();
    }
}
