// The gyro sensors the window reads: the machine's own first gyro and the
// controller's. A test program can install a table that stands in for them.
#include "src/runtime/host/host_input.h"

namespace korvane {

namespace {

SDL_Sensor* sdl_open_device_gyro(const char** name) {
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        SDL_Sensor* sensor = SDL_SensorOpen(i);
        if (sensor != nullptr) *name = SDL_SensorGetName(sensor);
        return sensor;
    }
    return nullptr;
}

void sdl_close_device_gyro(SDL_Sensor* sensor) { SDL_SensorClose(sensor); }

bool sdl_read_device_gyro(SDL_Sensor* sensor, float values[3]) { return SDL_SensorGetData(sensor, values, 3) == 0; }

bool sdl_enable_controller_gyro(SDL_GameController* controller) {
    return SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
           SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
}

void sdl_disable_controller_gyro(SDL_GameController* controller) {
    SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_FALSE);
}

bool sdl_read_controller_gyro(SDL_GameController* controller, float values[3]) {
    return SDL_GameControllerGetSensorData(controller, SDL_SENSOR_GYRO, values, 3) == 0;
}

const HostGyroSensors kSdlGyroSensors{sdl_open_device_gyro,       sdl_close_device_gyro,
                                      sdl_read_device_gyro,       sdl_enable_controller_gyro,
                                      sdl_disable_controller_gyro, sdl_read_controller_gyro};
const HostGyroSensors* g_host_gyro_sensors = &kSdlGyroSensors;

}  // namespace

void set_host_gyro_sensors(const HostGyroSensors* sensors) {
    g_host_gyro_sensors = sensors != nullptr ? sensors : &kSdlGyroSensors;
}

SDL_Sensor* host_open_device_gyro(const char** name) { return g_host_gyro_sensors->open_device(name); }

void host_close_device_gyro(SDL_Sensor* sensor) { g_host_gyro_sensors->close_device(sensor); }

bool host_read_device_gyro(SDL_Sensor* sensor, float values[3]) { return g_host_gyro_sensors->read_device(sensor, values); }

bool host_enable_controller_gyro(SDL_GameController* controller) {
    return g_host_gyro_sensors->enable_controller(controller);
}

void host_disable_controller_gyro(SDL_GameController* controller) { g_host_gyro_sensors->disable_controller(controller); }

bool host_read_controller_gyro(SDL_GameController* controller, float values[3]) {
    return g_host_gyro_sensors->read_controller(controller, values);
}

}  // namespace korvane
