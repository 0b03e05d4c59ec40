// korvane_translate: the offline translator (translate_program.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/korvane_translate/body_writer.h"
#include "tools/korvane_translate/translate_program.h"

// The first argument, the program's own name, is left out before the rest go to translate_main,
// whose result becomes the exit status.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return korvane::translate::translate_main(args, korvane::translate::emitter_body_writer(), stdout, stderr);
}
