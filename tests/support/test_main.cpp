// The entry of every test executable. Before any test runs it removes the
// program's own switches and SDL's video driver choice from the environment it
// was started with, so that a test sees only the switches it sets itself and
// the programs it starts inherit none it did not choose. A test re-run in a
// child (run_test_in_child) keeps the environment its parent gave it.
#include <gtest/gtest.h>

#include <string>

#include "src/platform/env.h"
#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    if (!kvtest::in_child()) {
        for (const std::string& entry : korvane::platform::env_list()) {
            const std::string name = entry.substr(0, entry.find('='));
            if (kvtest::inherited_switch(name)) korvane::platform::env_unset(name.c_str());
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
