// The netplay network settings file: the lobby server address and the
// preferred hosting address and port, one "key=value" line each, under the
// working folder. The file may be edited by hand, so every line is checked
// whole: a line without "=", with another key, an empty value or more than
// 319 characters is skipped and the value it would have set stays.
#pragma once

#include <string>
#include <string_view>

#include "launcher/core/launcher_model.h"

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";
// The longest line the reader takes, without its line end.
inline constexpr std::size_t kNpSettingsLineMax = 319;

// Applies the lines of a settings file's text to the model's netplay state:
// "lobby_url" sets the server address, "preferred_ip" the advertised and the
// preferred hosting address, "preferred_port" the hosting port text. Values
// longer than their cell are cut to it.
void np_apply_network_settings_text(LauncherModel* model, std::string_view text);
// The file's text for the model: the three lines in their fixed order, the
// preferred address falling back to the advertised one.
std::string np_network_settings_text(const LauncherModel* model);
// Reads `folder`/saves/netplay/network settings into the model (folder null
// or empty: the working folder); a missing or unreadable file changes
// nothing. False when there is no file there at all.
bool np_load_network_settings_file(LauncherModel* model, const char* folder);
// Writes the file under `folder` through a temporary file and a replace,
// making "saves" and "saves/netplay" first; false with the reason in
// `error` when it could not, the old file left whole.
bool np_write_network_settings_file(const LauncherModel* model, const char* folder, std::string* error);
