// The gyro sensors the window reads: the machine's own first gyro and the
// controller's. A unit of its own, so a test program can stand in for them.
#include "src/runtime/host/host_input.h"

namespace korvane {

SDL_Sensor* host_open_device_gyro(const char** name) {
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        SDL_Sensor* sensor = SDL_SensorOpen(i);
        if (sensor != nullptr) *name = SDL_SensorGetName(sensor);
        return sensor;
    }
    return nullptr;
}

void host_close_device_gyro(SDL_Sensor* sensor) { SDL_SensorClose(sensor); }

bool host_read_device_gyro(SDL_Sensor* sensor, float values[3]) { return SDL_SensorGetData(sensor, values, 3) == 0; }

bool host_enable_controller_gyro(SDL_GameController* controller) {
    return SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
           SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
}

void host_disable_controller_gyro(SDL_GameController* controller) {
    SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_FALSE);
}

bool host_read_controller_gyro(SDL_GameController* controller, float values[3]) {
    return SDL_GameControllerGetSensorData(controller, SDL_SENSOR_GYRO, values, 3) == 0;
}

}  // namespace korvane
