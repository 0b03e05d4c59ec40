// Program entry of Sunvault.
#include "game/program_entry.h"

int main(int argc, char** argv) { return sunvault_main(argc, argv); }
