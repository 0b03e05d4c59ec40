// The small widgets the netplay pages share: the chat panel, the right-click
// menu on a player's name with ignore, block and report, the Report Message
// modal, the country flag in front of names and a read-only field whose
// text can be selected and copied. Every text a peer chose (names, chat,
// lobby names) is drawn as plain text, never as a format.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_netplay_records.h"
#include "launcher/core/launcher_theme.h"

// The chat slots of one panel, taken from the netplay table: the server
// chat's in the lobby browser, the room chat's in the lobby. A missing hook
// reads as no lines (count, get) or a failed send.
struct ChatPanelIo {
    void* user_data;
    int (*send)(void* user, const char* text);  // non-zero: failed
    int (*count)(void* user);
    int (*get)(void* user, int index, NetplayChatLine* out);  // 0: no line
};

// What the caller keeps per chat panel.
inline constexpr std::size_t kChatInputSize = 256;

// A report reason: the code the client sends, the label shown.
struct NetplayReportReason {
    const char* code;
    const char* label;
};
inline constexpr int kReportReasonCount = 7;
extern const NetplayReportReason kReasons[kReportReasonCount];

// The chat log and its input inside the caller's panel. `input` is a
// kChatInputSize buffer; `last_sequence` the sequence of the last line seen
// (the log scrolls to its end when it changes); `focus` gives the input the
// keyboard on the next frame. A failed send keeps the input and puts
// `unavailable` in the netplay status line.
void draw_chat_panel(LauncherModel* model, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* unavailable,
                     char* input, int* last_sequence, bool* focus);
// Sends the input as the panel's Send does: leading spaces skipped, trailing
// ones cut from the buffer, nothing for a blank line; emptied on success.
void chat_panel_send(LauncherModel* model, const ChatPanelIo& io, const char* unavailable, char* input);

// The player menu on the item drawn just before (a right click opens it);
// online mode only. `account_id` empty: a signed-out player. `message_id`
// (or null) is the chat line the menu can report.
void np_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id, const char* name,
                    const char* message_id);

// A flag for the two-letter region `code` (either case; anything else draws
// nothing), "[XX]" when nothing can draw it; the cursor stays on the line.
void np_draw_country_flag(const LauncherTheme* theme, const char* code);

// A read-only single-line field of `text` (a `size`-byte buffer).
void np_copyable_readonly_input(const char* label, const char* text, std::size_t size, const LauncherTheme* theme);
