// The gyro sensors and the pad-binding store of the fake-test program: see
// input_fakes.h.
#include <algorithm>
#include <cstring>

#include "launcher/binds/pad_binds.h"
#include "src/runtime/host/host_input.h"
#include "tests/src/runtime/host/input_fakes.h"

namespace kvtest {
FakeGyro g_fake_gyro;
FakePadStore g_fake_pad_store;
}  // namespace kvtest

namespace {

int g_device_sensor;  // its address stands for the open device gyro

SDL_Sensor* fake_open_device_gyro(const char** name) {
    if (!kvtest::g_fake_gyro.device_present) return nullptr;
    *name = kvtest::g_fake_gyro.device_name;
    return reinterpret_cast<SDL_Sensor*>(&g_device_sensor);
}

void fake_close_device_gyro(SDL_Sensor*) { ++kvtest::g_fake_gyro.device_closes; }

bool fake_read_device_gyro(SDL_Sensor*, float values[3]) {
    values[0] = values[1] = 0.5f;
    values[2] = kvtest::g_fake_gyro.device_z;
    return kvtest::g_fake_gyro.device_readable;
}

bool fake_enable_controller_gyro(SDL_GameController*) { return kvtest::g_fake_gyro.controller_has_gyro; }

void fake_disable_controller_gyro(SDL_GameController*) { ++kvtest::g_fake_gyro.controller_disables; }

bool fake_read_controller_gyro(SDL_GameController*, float values[3]) {
    values[0] = values[1] = 0.5f;
    values[2] = kvtest::g_fake_gyro.controller_z;
    return kvtest::g_fake_gyro.controller_readable;
}

const korvane::HostGyroSensors kFakeGyroSensors{fake_open_device_gyro,       fake_close_device_gyro,
                                                fake_read_device_gyro,       fake_enable_controller_gyro,
                                                fake_disable_controller_gyro, fake_read_controller_gyro};
const bool gyro_sensors_installed = (korvane::set_host_gyro_sensors(&kFakeGyroSensors), true);

}  // namespace

namespace {

void fake_pad_binds_init(const LyxPadBindsSpec*, const char* path) {
    kvtest::g_fake_pad_store.init_path = path ? path : "";
}

i32 fake_pad_binds_deadzone(const LyxPadBindsSpec* spec, const char*, const char* guid) {
    const auto& zones = kvtest::g_fake_pad_store.deadzones;
    const auto found = zones.find(guid ? guid : "");
    return found != zones.end() ? found->second : spec->default_deadzone;
}

void fake_pad_binds_label(const LyxPadBindsSpec* spec, const char*, const char* guid, i32 action, char* out, i32 size) {
    kvtest::g_fake_pad_store.label_guid = guid ? guid : "";
    std::string label = spec->defaults[action] ? spec->defaults[action] : "(unbound)";
    const auto& all = kvtest::g_fake_pad_store.labels;
    if (const auto mapping = all.find(kvtest::g_fake_pad_store.label_guid); mapping != all.end()) {
        if (const auto it = mapping->second.find(action); it != mapping->second.end()) label = it->second;
    }
    const size_t length = std::min(label.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, label.data(), length);
    out[length] = '\0';
}

const LyxPadBindsReader kFakePadBindsReader{fake_pad_binds_init, fake_pad_binds_deadzone, fake_pad_binds_label};
const bool pad_binds_reader_installed = (lyx_pad_binds_set_reader(&kFakePadBindsReader), true);

}  // namespace
