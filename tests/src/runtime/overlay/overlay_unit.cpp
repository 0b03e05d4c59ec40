#include "tests/src/runtime/overlay/overlay_unit.h"

#include <cstdio>
#include <filesystem>

#include "src/runtime/overlay/overlay_process_runner.h"
#include "tests/support/test_support.h"

namespace kvtest {

std::string overlay_unit(u32 pc, const std::string& body) {
    char head[128];
    std::snprintf(head, sizeof head, "// function 0x%08X mode=%s end=0x%08X\n", pc, "arm", pc + 8);
    char entry[64];
    std::snprintf(entry, sizeof entry, "OVL_EXPORT void func_%08X(void) {\n", pc);
    return std::string("// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n") + head +
           "#include \"overlay_runtime_arm.h\"\n\n"
           "#ifdef _WIN32\n"
           "#define OVL_DLLEXPORT __declspec(dllexport)\n"
           "#else\n"
           "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
           "#endif\n"
           "#ifdef __cplusplus\n"
           "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
           "#else\n"
           "#define OVL_EXPORT OVL_DLLEXPORT\n"
           "#endif\n\n"
           "const GbaOverlayCallbacks* g_ovl = 0;\n"
           "OVL_EXPORT uint32_t overlay_abi(void) { return 7u; }\n"
           "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n" +
           entry + body + "}\n";
}

std::string build_overlay(korvane::HealBackend backend, const std::string& dir, const std::string& stem,
                          const std::string& source, const std::string& exe_dir, std::string* log) {
    const std::string src = dir + "/" + stem + ".c";
    const std::string lib = dir + "/" + stem + ".so";
    write_text(src, source);
    std::string error;
    const int rc = korvane::run_process(korvane::overlay_compile_argv(backend, lib, src, exe_dir),
                                        dir + "/" + stem + ".log", &error);
    if (log) *log = error + read_text(dir + "/" + stem + ".log");
    return rc == 0 ? lib : std::string();
}

void write_file_in_folders(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_text(path, text);
}

void write_script(const std::string& path, const std::string& body) {
    write_file_in_folders(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace kvtest
