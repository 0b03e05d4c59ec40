// Program entry of Sunvault.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Sunvault [--no-launcher] [--bios <path>] [--rom <path>] [game.toml]\n");
            return 0;
        }
    }
    std::fprintf(stderr, "Sunvault: this build has no session runner yet\n");
    return 1;
}
