// Shared libraries loaded at run time.
#pragma once

#include <string>

namespace korvane::platform {

// Opens the library at `path`; null with a message on failure.
void* library_open(const std::string& path, std::string* error);

// The address of an exported symbol, or null.
void* library_symbol(void* library, const char* name);

void library_close(void* library);

// The host's file name of a library called `base` ("lib<base>.so").
std::string library_file_name(const std::string& base);

}  // namespace korvane::platform
