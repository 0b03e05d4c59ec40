// Where this program lives.
#pragma once

#include <string>

namespace korvane::platform {

// Absolute path of the running executable; empty when it cannot be found.
std::string executable_path();

// The folder holding the running executable, without a trailing separator.
std::string executable_dir();

}  // namespace korvane::platform
