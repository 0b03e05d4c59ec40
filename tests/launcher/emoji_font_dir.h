// The colour emoji renderer's font is found beside the program: while one of
// these lives, the launcher's program folder is the build folder, where the
// build places assets/fonts/NotoColorEmoji.ttf (or another given folder).
#pragma once

#include <string>

#include "launcher/core/launcher_files.h"

namespace kvtest {

class EmojiProgramDir {
public:
    EmojiProgramDir() : EmojiProgramDir(build_dir()) {}
    explicit EmojiProgramDir(const std::string& folder) { launcher_set_program_dir(folder.c_str()); }
    ~EmojiProgramDir() { launcher_set_program_dir(""); }
    EmojiProgramDir(const EmojiProgramDir&) = delete;
    EmojiProgramDir& operator=(const EmojiProgramDir&) = delete;

    // The folder that holds assets/fonts (KV_LAUNCHER_FONT_DIR's parent's parent).
    static std::string build_dir() {
        std::string fonts = KV_LAUNCHER_FONT_DIR;
        const std::string tail = "/assets/fonts";
        return fonts.substr(0, fonts.size() - tail.size());
    }
};

}  // namespace kvtest
