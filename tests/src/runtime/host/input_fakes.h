// What the window's input sees in the fake-test program: gyro sensors and a
// pad-binding store whose answers each test sets, and what the window asked
// of them.
#pragma once

#include <map>
#include <string>

#include "src/platform/types.h"

namespace kvtest {

struct FakeGyro {
    bool device_present = false;
    const char* device_name = nullptr;
    bool device_readable = true;
    float device_z = 0.0f;
    bool controller_has_gyro = false;
    bool controller_readable = true;
    float controller_z = 0.0f;
    int device_closes = 0;
    int controller_disables = 0;
};
extern FakeGyro g_fake_gyro;

// Labels and a deadzone per controller GUID text ("" is the default
// mapping); actions without a label and GUIDs without a deadzone answer
// what the stand-in store answers.
struct FakePadStore {
    std::map<std::string, std::map<int, std::string>> labels;
    std::map<std::string, i32> deadzones;
    std::string init_path;   // path of the last lyx_pad_binds_init
    std::string label_guid;  // GUID of the last lyx_pad_binds_label
};
extern FakePadStore g_fake_pad_store;

// The GBA key word with nothing held, and with one key (by bit) held.
inline constexpr u16 kNothing = 0x3FF;
inline u16 pressed(int bit) { return static_cast<u16>(kNothing & ~(1u << bit)); }

}  // namespace kvtest
