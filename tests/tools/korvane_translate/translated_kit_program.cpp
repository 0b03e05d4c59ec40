// The protocol kit as korvane_translate writes it: translated at build time
// under the prefix "kit_" (tests.cmake beside this file) and registered as a
// translation of the kit, so that the protocol kit tests run it beside the
// hand translation.
#include "tests/src/runtime/core/protocol_kit_program.h"

extern "C" {
extern const NativeProgram kit_native_program;
void kit_gf_afunc_0800108C(void);
void kit_gf_afunc_08001090(void);
}

namespace {

const bool kRegistered = [] {
    kvtest::kit_translations().push_back(
        {"Translated", &kit_native_program, kit_gf_afunc_0800108C, kit_gf_afunc_08001090, true});
    return true;
}();

}  // namespace
