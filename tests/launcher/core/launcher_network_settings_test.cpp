// The network settings file: what a line sets and what is skipped whole,
// the three lines written in order with their folders, and a failed write
// leaving the old file as it was.
#include "launcher/core/launcher_network_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "src/runtime/mods/text_cells.h"
#include "tests/support/test_support.h"

namespace {

std::unique_ptr<LauncherModel> nst_model() {
    auto m = std::make_unique<LauncherModel>();
    LauncherNetplayState& np = m->netplay_state;
    safe_copy(np.server, sizeof np.server, "lobby.default:7000");
    safe_copy(np.host_address, sizeof np.host_address, "192.168.1.2");
    safe_copy(np.host_port, sizeof np.host_port, "7777");
    return m;
}

std::string nst_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(NetworkSettingsFile, LinesSetTheirValueOrAreSkippedWhole) {
    const std::string long_value(310, 'x');  // "lobby_url=" and 310: 320 characters
    struct Case {
        const char* what;
        std::string text;
        const char* server;
        const char* host_address;
        const char* preferred_ip;
        const char* port;
    } const cases[] = {
        {"all three, LF and CRLF", "lobby_url=ws://a:1\npreferred_ip=10.0.0.5\r\npreferred_port=7790\r\n",
         "ws://a:1", "10.0.0.5", "10.0.0.5", "7790"},
        {"empty values", "lobby_url=\npreferred_ip=\r\npreferred_port=\n", "lobby.default:7000", "192.168.1.2", "",
         "7777"},
        {"no '=', other keys, other case", "lobby_url ws://b\nLOBBY_URL=ws://c\nport=1\n =x\n", "lobby.default:7000",
         "192.168.1.2", "", "7777"},
        {"a value holding '='", "lobby_url=ws://h/?a=b\n", "ws://h/?a=b", "192.168.1.2", "", "7777"},
        {"the last line without its end", "preferred_port=9000", "lobby.default:7000", "192.168.1.2", "", "9000"},
        {"319 characters", "lobby_url=" + std::string(309, 'y') + "\r\n", nullptr, "192.168.1.2", "", "7777"},
        {"320 characters, and no second line read from its tail",
         "lobby_url=" + long_value + "\n" + "preferred_port=" + std::string(305, '1') + "preferred_port=6000\n",
         "lobby.default:7000", "192.168.1.2", "", "7777"},
        {"junk", std::string("\x01\xff\xfe=\0\0lobby_url\r\r\n====\n", 20), "lobby.default:7000", "192.168.1.2", "",
         "7777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = nst_model();
        np_apply_network_settings_text(m.get(), c.text);
        const LauncherNetplayState& np = m->netplay_state;
        if (c.server != nullptr) {
            EXPECT_STREQ(np.server, c.server);
        } else {  // cut to the address cell
            EXPECT_EQ(std::string(np.server), std::string(255, 'y'));
        }
        EXPECT_STREQ(np.host_address, c.host_address);
        EXPECT_STREQ(np.preferred_ip, c.preferred_ip);
        EXPECT_STREQ(np.host_port, c.port);
    }
}

TEST(NetworkSettingsFile, WritesTheThreeLinesInOrderWithTheirFolders) {
    kvtest::TempDir dir;
    auto m = nst_model();
    ASSERT_TRUE(np_write_network_settings_file(m.get(), dir.path().c_str(), nullptr));
    const std::string path = dir.file("saves/netplay/network settings");
    // Without a chosen address the advertised one is remembered.
    EXPECT_EQ(nst_read(path), "lobby_url=lobby.default:7000\npreferred_ip=192.168.1.2\npreferred_port=7777\n");

    safe_copy(m->netplay_state.preferred_ip, sizeof m->netplay_state.preferred_ip, "10.1.1.1");
    safe_copy(m->netplay_state.host_port, sizeof m->netplay_state.host_port, "7801");
    ASSERT_TRUE(np_write_network_settings_file(m.get(), dir.path().c_str(), nullptr));
    EXPECT_EQ(nst_read(path), "lobby_url=lobby.default:7000\npreferred_ip=10.1.1.1\npreferred_port=7801\n");

    auto back = std::make_unique<LauncherModel>();
    np_load_network_settings_file(back.get(), dir.path().c_str());
    EXPECT_STREQ(back->netplay_state.server, "lobby.default:7000");
    EXPECT_STREQ(back->netplay_state.preferred_ip, "10.1.1.1");
    EXPECT_STREQ(back->netplay_state.host_address, "10.1.1.1");
    EXPECT_STREQ(back->netplay_state.host_port, "7801");
}

TEST(NetworkSettingsFile, AFailedWriteReportsWhyAndKeepsTheOldFile) {
    kvtest::TempDir dir;
    auto m = nst_model();
    ASSERT_TRUE(np_write_network_settings_file(m.get(), dir.path().c_str(), nullptr));
    const std::string path = dir.file("saves/netplay/network settings");
    const std::string before = nst_read(path);
    // The temporary file's name taken by a folder: the write cannot start.
    std::filesystem::create_directory(path + ".tmp." + std::to_string(::getpid()));
    safe_copy(m->netplay_state.server, sizeof m->netplay_state.server, "ws://changed");
    std::string error;
    EXPECT_FALSE(np_write_network_settings_file(m.get(), dir.path().c_str(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(nst_read(path), before);

    // "saves/netplay" taken by a file: no folder, no file.
    kvtest::TempDir other;
    std::filesystem::create_directory(other.file("saves"));
    std::ofstream(other.file("saves/netplay")) << "not a folder";
    error.clear();
    EXPECT_FALSE(np_write_network_settings_file(m.get(), other.path().c_str(), &error));
    EXPECT_NE(error.find("netplay"), std::string::npos) << error;
}

}  // namespace
