#include "src/platform/dynlib.h"

#include <dlfcn.h>

namespace korvane::platform {

void* library_open(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why ? why : ("cannot load " + path);
    }
    return handle;
}

void* library_symbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void library_close(void* library) {
    if (library) dlclose(library);
}

std::string library_file_name(const std::string& base) { return "lib" + base + ".so"; }

}  // namespace korvane::platform
