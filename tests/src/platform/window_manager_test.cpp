#include "src/platform/window_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The plain window name the window manager gets beside the UTF-8 one: the
// title in Latin-1, the dashes kept as dashes.
TEST(WindowTitle, Latin1NameOfAUtf8Title) {
    const struct {
        const char* utf8;
        std::string latin1;
    } cases[] = {
        {"Sunvault", "Sunvault"},
        {"Brindle and the Sunken Vault \xE2\x80\x94 Launcher", "Brindle and the Sunken Vault - Launcher"},
        {"Caf\xC3\xA9 \xC3\x9F", "Caf\xE9 \xDF"},                   // Latin-1 letters as their own bytes
        {"\xE2\x80\x93 \xE2\x98\x95 \xF0\x9F\x8E\xAE", "- ? ?"},   // en dash, a cup, a four-byte emoji
        {"cut \xE2\x80", "cut ??"},                                 // a character cut short
        {"\xFF\x80z", "??z"},                                       // bytes that are no UTF-8
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(korvane::platform::latin1_text(c.utf8), c.latin1);
    }
}

}  // namespace
