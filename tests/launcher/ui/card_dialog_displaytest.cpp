// The memory-card file dialog served by the real window loop on an X display
// (xvfb-run): a "PLAYSTATION" launcher with the test card service, no dialog
// program on PATH, so the pending "Open Card" request opens the built-in
// browser after the frame is presented; the card file typed into it and
// Enter load the card into Memory Card 1 through the service. A quit with an
// unsaved card shows the "Unsaved card changes" prompt and closes once it is
// saved. The rendered frames are captured as PNG files and checked.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model_init.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_backend.h"
#include "tests/launcher/launcher_png.h"
#include "tests/launcher/ui/launcher_loop_fake.h"
#include "tests/support/card_test_service.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_support.h"

namespace {

// A captured frame's RGBA pixels.
struct CardShot {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, four per pixel with no padding between rows. A capture that
    // could not read the frame leaves this empty and both sizes at 0.
    std::vector<unsigned char> rgba;
    // Packs the colour as 0xRRGGBB and drops alpha, so bytes 10 20 30 FF (hex) give 0x102030.
    // There is no range check: x and y must lie inside the frame.
    unsigned pixel(int x, int y) const {
        const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return unsigned{p[0]} << 16 | unsigned{p[1]} << 8 | p[2];
    }
};

// The rendered frame, top row first, also kept as a PNG file beside the test.
CardShot card_capture(LauncherPlatform* platform, const std::string& path) {
    using ReadPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    // The GL entry point is looked up at run time, so a GL context must be current by now. When
    // the lookup fails the caller gets the empty shot, which the tests detect by its zero width.
    const auto read = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    CardShot shot;
    if (read == nullptr) return shot;
    shot.width = platform->drawable_width;
    shot.height = platform->drawable_height;
    std::vector<unsigned char> rows(static_cast<std::size_t>(shot.width) * shot.height * 4);
    // Four-byte pixels make each row a multiple of four bytes, so GL's default pack alignment adds
    // no padding and the buffer size above is exact.
    read(0, 0, shot.width, shot.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    shot.rgba.resize(rows.size());
    const std::size_t stride = static_cast<std::size_t>(shot.width) * 4;
    for (int y = 0; y < shot.height; ++y) {
        // glReadPixels delivers the bottom row first, so rows are copied in reverse: in a frame
        // 880 pixels high, y = 0 takes row 879 and y = 879 takes row 0. Without this, window
        // positions, which count from the top, would address the wrong pixels.
        std::memcpy(&shot.rgba[y * stride], &rows[(shot.height - 1 - y) * stride], stride);
    }
    kvtest::write_png(path, kvtest::png_rgba(shot.width, shot.height, shot.rgba));
    return shot;
}

void card_push_text(const std::string& text) {
    // An SDL text event has a small fixed buffer, so a long path is sent as several events of up
    // to 16 bytes: 40 bytes become 16, 16 and 8. The queue keeps their order, and the zeroed event
    // supplies the terminator. Empty text sends nothing.
    for (std::size_t at = 0; at < text.size(); at += 16) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, text.substr(at, 16).c_str(), sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
}

void card_push_key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    // The state field has to agree with the event type, and both the scancode and the keycode are
    // filled, so a reader of either one sees the same key.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

// The largest ImGui window whose name starts with `prefix`, active this frame.
ImGuiWindow* card_window(const char* prefix) {
    ImGuiWindow* found = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        // A child window's name begins with its parent's name and a slash, so a modal's prefix
        // matches its children too. Taking the largest area picks the modal itself, while a prefix
        // ending in "/" picks its largest child.
        if (!w->WasActive || std::strncmp(w->Name, prefix, std::strlen(prefix)) != 0) continue;
        if (found == nullptr || w->Size.x * w->Size.y > found->Size.x * found->Size.y) found = w;
    }
    return found;
}

// Pixels of text drawn in the rectangle (every channel above the panels').
int card_text_pixels(const CardShot& shot, ImVec2 pos, ImVec2 size, float scale) {
    int count = 0;
    // ImGui positions are in window units and the shot is in drawable pixels: at scale 2 a window
    // at x = 100 starts at pixel 200. The loops clamp to the frame, so a rectangle partly outside
    // it is safe to pass and an empty shot counts 0.
    const int x0 = static_cast<int>(pos.x * scale), y0 = static_cast<int>(pos.y * scale);
    const int x1 = static_cast<int>((pos.x + size.x) * scale), y1 = static_cast<int>((pos.y + size.y) * scale);
    for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
            const unsigned p = shot.pixel(x, y);
            // All three channels must exceed 0x90, so a bright but saturated colour with one low
            // channel does not count, nor does a pixel at exactly 0x90.
            count += (p >> 16 & 0xFF) > 0x90 && (p >> 8 & 0xFF) > 0x90 && (p & 0xFF) > 0x90;
        }
    }
    return count;
}

// Runs the window loop with a scripted step: a test installs a lambda in the loop driver, calls
// run_loop(), and checks the values the lambda stored once the loop has returned. The environment
// changes come in SetUp because the platform is opened later, inside run_loop().
class CardDialogDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        kvtest::keep_gl_driver_loaded();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("LNG_SMOKE_FRAMES");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LNG_FORCE_USABLE_BOUNDS", "1280x1024", 1);
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        // PATH becomes one empty scratch folder. The old value was saved first so that TearDown
        // can put it back.
        setenv("PATH", bin_.path().c_str(), 1);  // no zenity, no kdialog
        launcher_set_program_dir(dir_.path().c_str());
        config_path_ = dir_.file("config.ini");
        keybinds_path_ = dir_.file("keybinds.ini");
        config_.system_name = "PLAYSTATION";
        // The config keeps bare pointers into these member strings, so the strings must not be
        // reassigned until the loop has finished.
        config_.config_path = config_path_.c_str();
        config_.keybinds_path = keybinds_path_.c_str();
        config_.memcard_service = kvtest::card_test_service_table();
        // The driver is shared between tests, so a step left by another test has to go before this
        // one installs its own.
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
    }
    void TearDown() override {
        // The step captured the test body's locals by reference, and those are gone by now;
        // clearing it keeps a later loop from calling it.
        kvtest::launcher_loop_driver() = kvtest::LauncherLoopDriver{};
        launcher_set_program_dir(nullptr);
        // TearDown also runs after a skipped SetUp. The saved path is still empty then, and PATH,
        // which was not changed, is left alone.
        if (!saved_path_.empty()) setenv("PATH", saved_path_.c_str(), 1);
    }

    // Blocks until the loop closes the launcher, so results must be gathered by the step while it
    // runs. The width of 1100 is the divisor the tests use to turn window units into drawable
    // pixels; change them together.
    void run_loop() {
        LauncherPlatform platform{};
        ASSERT_TRUE(launcher_platform_open(&platform, "Sunvault", 1100, 880));
        const auto model = std::make_unique<LauncherModel>();
        RecompLauncherCSettings settings{};
        launcher_model_init(model.get(), &settings, &config_, nullptr);
        LauncherTheme theme{};
        launcher_theme_by_name(&theme, "psx");
        launcher_backend_run(&platform, model.get(), &theme);
        launcher_platform_close(&platform);
    }

    kvtest::TempDir dir_;
    kvtest::TempDir bin_;
    std::string saved_path_;
    std::string config_path_;
    std::string keybinds_path_;
    RecompLauncherCConfig config_{};
};

TEST_F(CardDialogDisplay, OpenCardWithoutADialogProgramGoesThroughTheBuiltInBrowser) {
    const std::string card = dir_.file("brindle.mcd");
    ASSERT_TRUE(kvtest::card_test_make_card_file(card));
    CardShot before, browsing;
    ImVec2 modal_pos, modal_size, list_pos, list_size;
    bool modal_seen = false;
    std::string title, notice;
    std::size_t saves = 0;
    bool loaded = false, browser_closed = false;
    std::filesystem::path loaded_path;

    // The script is spread over frames because input and drawing need them: the request is made in
    // frame 2, the browser is inspected and typed into in frame 5, Enter goes down in frame 7 and
    // up in frame 8, and frame 11 collects the outcome and closes.
    kvtest::launcher_loop_driver().step = [&](LauncherPlatform* platform, LauncherModel* model, int frame) {
        card_manager_ui::State& s = card_manager_ui::state();
        if (frame == 2) {
            before = card_capture(platform, dir_.file("before.png"));
            // What the SAVES panel does when it opens the manager.
            s.api = static_cast<const RecompCardService*>(model->memcard_service);
            s.service = s.api->create();
            // Must be set before the card is opened, since it decides which saves the opened card
            // will show; here one save of two blocks.
            kvtest::card_test_service(s.service)->saves_on_open = {{"BASLUS-01234", "Brindle vault", 2}};
            s.open = true;
            card_manager_ui::pick(cardpicker::Kind::open_card, dir_.path(), [](const std::filesystem::path& p) {
                card_manager_ui::command(RECOMP_CARD_OP_OPEN, 0, 0, 0, p, false, card_manager_ui::kCurrentRevision);
                // Reached only if the command returned without throwing, so the "Opened" notice
                // checked at the end also proves that the card was opened without an error.
                card_manager_ui::state().notice = "Opened";
            });
        }
        if (frame == 5) {
            if (ImGuiWindow* w = card_window("##builtin_picker_modal")) {
                modal_seen = true;
                modal_pos = w->Pos;
                modal_size = w->Size;
            }
            if (ImGuiWindow* w = card_window("##builtin_picker_modal/")) {
                list_pos = w->Pos;
                list_size = w->Size;
            }
            title = g_picker.title;
            browsing = card_capture(platform, dir_.file("browsing.png"));
            card_push_text(card);
        }
        if (frame == 7) card_push_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
        if (frame == 8) card_push_key(SDL_KEYUP, SDL_SCANCODE_RETURN);
        if (frame == 11) {
            // Copied into locals so that the checks after run_loop() do not depend on the
            // manager's state outliving the loop.
            browser_closed = !g_picker.open;
            loaded = s.cards[0].loaded;
            loaded_path = s.cards[0].path;
            saves = s.cards[0].card.saves.size();
            notice = s.notice;
            model->action = LAUNCHER_ACTION_CLOSE;
        }
    };
    run_loop();
    // When KV_CARD_SHOTS names a folder, the capture is copied there from the scratch folder;
    // overwriting lets repeated runs use the same one.
    if (const char* keep = std::getenv("KV_CARD_SHOTS")) {
        std::filesystem::copy_file(dir_.file("browsing.png"), std::string(keep) + "/browsing.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    EXPECT_EQ(title, "Open Card");
    ASSERT_TRUE(modal_seen) << "the built-in browser's modal was not drawn";
    ASSERT_GT(browsing.width, 0);
    ASSERT_EQ(before.width, browsing.width);
    // The modal covers the page the frame before showed there, and its
    // listing shows the one card file of the folder: text in its first row,
    // none further down.
    const float scale = static_cast<float>(browsing.width) / 1100.0f;
    int changed = 0;
    // Compares the two frames down the modal's centre column, one sample every 4 pixels. A height
    // of 480 gives 120 samples, and the limit of 480 / 16 = 30 asks for more than a quarter of
    // them to differ.
    for (int y = 0; y < static_cast<int>(modal_size.y * scale); y += 4) {
        const int py = static_cast<int>(modal_pos.y * scale) + y;
        const int px = static_cast<int>((modal_pos.x + modal_size.x / 2) * scale);
        changed += before.pixel(px, py) != browsing.pixel(px, py);
    }
    EXPECT_GT(changed, static_cast<int>(modal_size.y * scale) / 16) << "the modal's area looks as it did before";
    // The empty-area check below starts 60 units down and stops 10 above the bottom, so the list
    // must be tall enough to leave something to look at: at 80 units just 10 would remain.
    ASSERT_GT(list_size.y, 80.0f);
    EXPECT_GT(card_text_pixels(browsing, list_pos, ImVec2(list_size.x, 40), scale), 20);
    EXPECT_EQ(card_text_pixels(browsing, ImVec2(list_pos.x, list_pos.y + 60), ImVec2(list_size.x, list_size.y - 70),
                               scale),
              0);

    EXPECT_TRUE(browser_closed);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loaded_path, std::filesystem::path(card));
    EXPECT_EQ(saves, 1u);
    EXPECT_EQ(notice, "Opened");
}

std::vector<char> card_bytes_of(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, so a missing card would also differ
    // from its earlier bytes.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Closing the launcher window while Memory Card 1 has an unsaved copy: the
// loop keeps the launcher open and the prompt shows; "Save and Continue"
// writes the card file and the launcher closes once that frame is presented.
TEST_F(CardDialogDisplay, QuitWithAnUnsavedCardAsksAndClosesOnceItIsSaved) {
    const std::string card = dir_.file("one.mcd");
    ASSERT_TRUE(kvtest::card_test_make_card_file(card));
    const std::vector<char> before = card_bytes_of(card);
    CardShot calm, asking;
    bool guarded = false, prompt_seen = false, saved = false;
    int text_in_prompt = 0, saved_frame = 0, last_frame = 0;
    std::string notice;

    kvtest::launcher_loop_driver().step = [&](LauncherPlatform* platform, LauncherModel* model, int frame) {
        card_manager_ui::State& s = card_manager_ui::state();
        last_frame = frame;
        if (frame == 2) {
            std::snprintf(model->settings.memcard_path[0], sizeof model->settings.memcard_path[0], "%s", card.c_str());
            // Comes before the two lines that follow it because they use the service held in the
            // manager's state.
            card_manager_ui::open_manager(model);
            kvtest::card_test_service(s.service)->saves_on_open = {{"BASLUS-01234", "Brindle vault", 2}};
            card_manager_ui::command(RECOMP_CARD_OP_OPEN, 0, 0, 0, card, false, card_manager_ui::kCurrentRevision);
            // Copies entry 0 of Memory Card 1 onto the same card, which leaves it with an unsaved
            // change. The revision is read after the open, so the copy refers to the card as it is
            // now.
            card_manager_ui::copy_entry({0, 0, s.cards[0].revision, 0}, 0);
            calm = card_capture(platform, dir_.file("calm.png"));
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        if (frame == 6) {
            // The quit must have turned into a pending exit guard for slot 0, with the manager
            // open and the exit not yet released.
            guarded = s.open && s.guard.action == card_manager_ui::kGuardExit && s.guard.slot == 0 && !s.exit_ready;
            if (ImGuiWindow* w = card_window("Unsaved card changes")) {
                prompt_seen = true;
                asking = card_capture(platform, dir_.file("asking.png"));
                text_in_prompt = card_text_pixels(asking, w->Pos, w->Size,
                                                  static_cast<float>(asking.width) / 1100.0f);
            }
            // Notes that the card was dirty before the save; combined with the clean state and
            // exit_ready afterwards, this shows that the save itself made the change.
            saved = card_manager_ui::state().cards[0].dirty;
            card_manager_ui::save_and_continue();
            saved = saved && !s.cards[0].dirty && s.exit_ready;
            notice = s.notice;
            saved_frame = frame;
        }
        // Keeps a failure from hanging the test. If the save did not close the loop, last_frame
        // has gone past 40 and no longer equals saved_frame, so the final check reports it.
        if (frame > 40) model->action = LAUNCHER_ACTION_CLOSE;  // the loop never closed by itself
    };
    run_loop();
    if (const char* keep = std::getenv("KV_CARD_SHOTS")) {
        std::filesystem::copy_file(dir_.file("asking.png"), std::string(keep) + "/asking.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    EXPECT_TRUE(guarded) << "the quit became the unsaved-changes guard";
    ASSERT_TRUE(prompt_seen);
    ASSERT_EQ(calm.width, asking.width);
    EXPECT_GT(text_in_prompt, 200) << "the prompt's texts in the captured frame";
    EXPECT_TRUE(saved);
    EXPECT_EQ(notice, "Memory Card 1 saved. Backups verified.");
    EXPECT_NE(card_bytes_of(card), before) << "the draft reached the card file";
    EXPECT_EQ(last_frame, saved_frame) << "the launcher closes once the saving frame is presented";
}

}  // namespace
