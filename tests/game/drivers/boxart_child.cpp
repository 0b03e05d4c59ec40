// A stand-in for the program in its box-art child run. It logs its arguments,
// its environment and the mode of the dump's folder to "child.log" in its
// working folder, then does what that folder's fixture files say:
//   "title.bmp"  copied to the path after --dump-bmp;
//   "hang"       starts a grandchild that writes its pid to "grandchild.pid",
//                and both wait to be killed;
//   "exit_code"  the code to exit with (default 0).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string dump;
    {
        std::ofstream log("child.log");
        for (int i = 0; i < argc; ++i) {
            log << "arg " << argv[i] << "\n";
            if (std::strcmp(argv[i], "--dump-bmp") == 0 && i + 1 < argc) dump = argv[i + 1];
        }
        for (char** e = environ; *e != nullptr; ++e) log << "env " << *e << "\n";
        struct stat st {};
        if (!dump.empty() && ::stat(fs::path(dump).parent_path().c_str(), &st) == 0) {
            log << "work_mode " << std::oct << (st.st_mode & 0777) << "\n";
        }
    }
    std::error_code ec;
    if (!dump.empty() && fs::exists("title.bmp")) fs::copy_file("title.bmp", dump, ec);
    // A scratch save as a session leaves one, so its removal is seen.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--save-path") == 0) std::ofstream(argv[i + 1]) << "save";
    }
    if (fs::exists("hang")) {
        // The child hangs only once the grandchild's pid is written.
        int ready[2];
        if (::pipe(ready) != 0) return 9;
        if (::fork() == 0) {
            std::ofstream("grandchild.pid") << ::getpid() << "\n";
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) return 9;
            for (;;) ::pause();
        }
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) return 9;
        for (;;) ::pause();
    }
    int code = 0;
    std::ifstream("exit_code") >> code;
    return code;
}
