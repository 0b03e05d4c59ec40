// The value rules of a mod option's controls, apart from drawing: integer
// parsing, clamping and the step grid, the decimal count of a scaled slider,
// and the three slots of a key-and-mouse binding with their button texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// `value` limited to `max`, then raised to `min` (so `min` wins when the two
// cross).
int64_t mod_option_clamp(int64_t value, int64_t min, int64_t max);

// An integer option's text as a number: base 10, the whole text (an empty
// text is 0); anything else, or a number out of range, is `min`. Clamped.
int64_t mod_option_integer(const char* text, int64_t min, int64_t max);

// `value` clamped, then moved down onto the grid of `step` that starts at
// `min` (a step below 1 counts as 1). Safe over the whole 64-bit range.
int64_t mod_option_snap(int64_t value, int64_t min, int64_t max, int64_t step);

// Decimals shown by a slider whose values are divided by `scale` (> 1): one
// for 2..19, two for 20..199, three for 200..1999, and so on.
int mod_option_scale_decimals(int64_t scale);

// A binding's three slots: its text split at commas, missing slots "none",
// tokens past the third dropped.
using ModBindingSlots = std::array<std::string, 3>;
ModBindingSlots mod_binding_split(const char* value);

// The slots joined with commas, trailing "none" slots after the first left
// out ("key:4,none,none" is "key:4"; "none,none,none" is "none").
std::string mod_binding_join(const ModBindingSlots& slots);

// What a slot's button shows for `token`: "Add..." for an empty or "none"
// slot, the wheel and mouse button names, SDL's name of a key's scancode
// (1..511), else the token itself. Fixed texts are translated.
std::string mod_binding_token_label(const std::string& token);
