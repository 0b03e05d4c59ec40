// A test driver: the session runner with a launch record whose ROM-data hook
// rewrites the word after the "KVRD" marker of the image to 0x22222222 and
// answers 1, or the result KV_TEST_ROM_DATA_RESULT names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

namespace {

int driver_rom_data_hook(u8* rom, std::size_t size, const char** message, std::string*) {
    const char* forced = std::getenv("KV_TEST_ROM_DATA_RESULT");
    for (std::size_t at = 192; at + 8 <= size; at += 4) {
        if (std::memcmp(rom + at, "KVRD", 4) == 0) {
            std::memset(rom + at + 4, 0x22, 4);
            break;
        }
    }
    if (forced != nullptr) {
        *message = "driver: refused on request";
        return std::atoi(forced);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    korvane::RunOptions record{};
    record.title = "ROM data test driver";
    record.game_id = "kv-rom-data-driver";
    record.rom_data_hook = driver_rom_data_hook;
    return korvane::run_game(argc, argv, record);
}
