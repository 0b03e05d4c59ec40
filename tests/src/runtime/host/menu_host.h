// A recording host for settings-menu tests: it answers the menu's callbacks
// from plain maps and writes down every change the menu asks for.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/runtime/host/runtime_ui.h"

namespace menu_test {

inline std::string key_of(const RecompRuntimeUiItem* item) { return item->key != nullptr ? item->key : ""; }

struct MenuHost {
    std::map<std::string, int> values;  // a missing key makes get_value fail
    std::map<std::string, std::string> texts;  // a missing key makes get_text fail
    std::set<std::string> disabled;
    bool refuse_set = false;
    bool refuse_run = false;
    bool refuse_commit = false;
    // "set KEY=V", "run KEY", "commit KEY=TEXT", "saved", "open 1", "open 0";
    // refused requests are written down too.
    std::vector<std::string> calls;

    RecompRuntimeUiSpec spec(const RecompRuntimeUiItem* items, std::size_t count, int flags = 0) {
        RecompRuntimeUiSpec s{};
        s.title = "Test";
        s.items = items;
        s.item_count = count;
        s.user_data = this;
        s.get_value = get_value;
        s.set_value = set_value;
        s.run_action = run_action;
        s.item_enabled = item_enabled;
        s.on_saved = on_saved;
        s.on_open_close = on_open_close;
        s.get_text = get_text;
        s.commit_text = commit_text;
        s.flags = flags;
        return s;
    }

    static MenuHost& of(void* user) { return *static_cast<MenuHost*>(user); }

    static int get_value(void* user, const RecompRuntimeUiItem* item, int* out) {
        const auto found = of(user).values.find(key_of(item));
        if (found == of(user).values.end()) return 0;
        *out = found->second;
        return 1;
    }
    static int set_value(void* user, const RecompRuntimeUiItem* item, int value) {
        MenuHost& host = of(user);
        host.calls.push_back("set " + key_of(item) + "=" + std::to_string(value));
        if (host.refuse_set) return 0;
        host.values[key_of(item)] = value;
        return 1;
    }
    static int run_action(void* user, const RecompRuntimeUiItem* item) {
        of(user).calls.push_back("run " + key_of(item));
        return of(user).refuse_run ? 0 : 1;
    }
    static int item_enabled(void* user, const RecompRuntimeUiItem* item) {
        return of(user).disabled.count(key_of(item)) == 0 ? 1 : 0;
    }
    static void on_saved(void* user) { of(user).calls.push_back("saved"); }
    static void on_open_close(void* user, int open) { of(user).calls.push_back("open " + std::to_string(open)); }
    static int get_text(void* user, const RecompRuntimeUiItem* item, char* buf, std::size_t size) {
        const auto found = of(user).texts.find(key_of(item));
        if (found == of(user).texts.end()) {
            std::snprintf(buf, size, "half-written");  // a failing host may leave anything behind
            return 0;
        }
        std::snprintf(buf, size, "%s", found->second.c_str());
        return 1;
    }
    static int commit_text(void* user, const RecompRuntimeUiItem* item, const char* text) {
        MenuHost& host = of(user);
        host.calls.push_back("commit " + key_of(item) + "=" + text);
        if (host.refuse_commit) return 0;
        host.texts[key_of(item)] = text;
        return 1;
    }
};

struct MenuDeleter {
    void operator()(RecompRuntimeUi* ui) const { recomp_runtime_ui_destroy(ui); }
};
using Menu = std::unique_ptr<RecompRuntimeUi, MenuDeleter>;

inline RecompRuntimeUiItem make_item(const char* key, const char* section, const char* label, int kind, int min = 0,
                                     int max = 1, int step = 1) {
    RecompRuntimeUiItem item{};
    item.key = key;
    item.section = section;
    item.label = label;
    item.kind = kind;
    item.min = min;
    item.max = max;
    item.step = step;
    return item;
}

// The rows a renderer would draw: folders as "[name]", items by label.
// Two items in two sections, which most menu tests need no more than.
inline const std::vector<RecompRuntimeUiItem> kFullscreenAndVolume = {
    make_item("display.fullscreen", "Display", "Fullscreen", RECOMP_RUNTIME_UI_TOGGLE),
    make_item("audio.volume", "Audio", "Volume", RECOMP_RUNTIME_UI_RANGE, 0, 100, 5),
};

inline std::vector<std::string> view_rows(RecompRuntimeUi* ui) {
    std::vector<std::string> rows;
    RecompRuntimeUiRow row;
    for (std::size_t i = 0; recomp_runtime_ui_view_row(ui, i, &row) != 0; ++i) {
        const bool folder = ui->in_section != 0 && row.item == nullptr;
        rows.push_back(folder ? "[" + std::string(row.label) + "]" : std::string(row.label));
    }
    return rows;
}

}  // namespace menu_test
