/* The game password shown in the save row of other console profiles (the GBA
 * profile shows none) and the NES profile's light-gun switches.
 *
 * A password is twelve digits from 1 to 8, kept either as a 22-byte record
 * inside a binary save file (`password_save_path`, which wins when set) or as
 * the first line of a text file (`password_text_path`). Both files are
 * outside input: the record counts only when it is whole and its check byte
 * matches, and the text's first line is cut at 127 bytes. Every write goes
 * through a temporary file and a rename, so a failed one leaves the file as
 * it was. Launcher UI thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_PASSWORD_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_PASSWORD_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The password row's messages (each has its language-table row). */
#define LAUNCHER_PASSWORD_REJECTED "Enter twelve digits from 1 to 8."
#define LAUNCHER_PASSWORD_SAVE_FAILED "Could not save the password."

#define LAUNCHER_PASSWORD_DIGITS 12
#define LAUNCHER_PASSWORD_RECORD_SIZE 22

/* Reads twelve digits from 1 to 8 out of `text`, skipping spaces, tabs, CR,
 * LF and "-" between them. False for any other character, a 0 or 9, fewer
 * digits or a thirteenth one. */
bool launcher_password_parse(const char* text, uint8_t digits[LAUNCHER_PASSWORD_DIGITS]);

/* The record's check byte over twelve digits. */
uint8_t launcher_password_check_byte(const uint8_t digits[LAUNCHER_PASSWORD_DIGITS]);

/* Refills `password_text`: the binary record's digits as "1234-5678-1234"
 * when a save path is set (empty when the record is missing or invalid; the
 * text file is then not read), else the text file's first line. */
void launcher_model_password_reload(LauncherModel* model);

/* Stores a password the user entered and reloads. With a save path the text
 * must parse as above; the file is read whole, zero-padded to
 * `password_save_size` (2048 when 0 or less, more when the record would not
 * fit) and given the record at `password_record_offset`. Without one, the
 * text file becomes `text` and a line feed (a text holding CR, LF or NUL is
 * refused). True when the password was stored; false leaves every file as
 * it was, and then `launcher_model_password_failure` names the reason. */
bool launcher_model_password_commit(LauncherModel* model, const char* text);

/* The row's message after a failed commit of `text`: the rejected-entry
 * text when the entry was not a password the file can take, else the failed
 * write's. */
const char* launcher_model_password_failure(const LauncherModel* model, const char* text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
