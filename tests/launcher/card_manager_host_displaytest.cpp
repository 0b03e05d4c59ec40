// The memory-card manager end to end, through the launcher's test host on a
// real X display (run under xvfb-run) with a "PLAYSTATION" configuration and
// the tests' card service, driven by its scripted driver: the window opened
// from the SAVES panel's button, a save dragged from one card to the other,
// a card file opened through the built-in browser, and a close of the
// launcher window with an unsaved card. At 1100 x 880 the panel's "Open
// Memory Card Manager" button is at (585, 438); in the manager, Memory Card
// 1's pane spans x 37..541 and Memory Card 2's 559..1063, each with its
// block map's squares on y 350 and its saves table from y 395 (rows of 60,
// the icon at x + 23..55 of the pane, the first row's at y 396..428), and
// the "Unsaved card changes" prompt has "Save and Continue" at (744, 477).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/session_e2e.h"
#include "tests/launcher/launcher_host.h"
#include "tests/support/card_test_service.h"
#include "tests/support/x_display.h"

namespace {

using kvtest::LauncherHost;
using kvtest::LauncherHostRun;
using kvtest::Rgb8;

constexpr int kPaneLeft[2] = {37, 559};
constexpr int kPaneWidth = 504;
constexpr int kBlockRowY = 350;
constexpr int kFirstRowIconTop = 396;
constexpr const char* kOpenManager = "click:585,438";
// The first row of Memory Card 1 dragged into Memory Card 2's pane.
constexpr const char* kDragFirstRow =
    "move:180,420;wait:3;press:180,420;move:185,428;move:300,450;move:600,480;move:810,500;wait:2;release:810,500";
// The test service's icon colour (--card-fifteen) and the used blocks'.
constexpr Rgb8 kIconColour{0xE0, 0x30, 0xC0};
constexpr Rgb8 kUsedBlock{0x3C, 0xA0, 0x82};

Rgb8 cmh_pixel(const e2e::Image& img, int x, int y) {
    const u8* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

int cmh_count(const e2e::Image& img, int left, int top, int right, int bottom, Rgb8 colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) n += kvtest::near_rgb8(cmh_pixel(img, x, y), colour, 16) ? 1 : 0;
    }
    return n;
}

// Light text pixels in the rectangle.
int cmh_text(const e2e::Image& img, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb8 p = cmh_pixel(img, x, y);
            n += p.r + p.g + p.b > 400 ? 1 : 0;
        }
    }
    return n;
}

int cmh_changed(const e2e::Image& a, const e2e::Image& b, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb8 p = cmh_pixel(a, x, y), q = cmh_pixel(b, x, y);
            n += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 90 ? 1 : 0;
        }
    }
    return n;
}

// The used squares of a pane's block map: runs of the used colour along
// its row.
int cmh_used_blocks(const e2e::Image& img, int pane) {
    int runs = 0;
    bool inside = false;
    for (int x = kPaneLeft[pane]; x < kPaneLeft[pane] + kPaneWidth; ++x) {
        const bool used = kvtest::near_rgb8(cmh_pixel(img, x, kBlockRowY), kUsedBlock, 12);
        runs += used && !inside ? 1 : 0;
        inside = used;
    }
    return runs;
}

std::vector<char> cmh_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CardManagerHostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    }
    // Two blank card files in the host's folder, given as slots 1 and 2.
    void with_cards(bool fifteen) {
        ASSERT_TRUE(kvtest::card_test_make_card_file(host.file("one.mcd")));
        ASSERT_TRUE(kvtest::card_test_make_card_file(host.file("two.mcd")));
        host.args = {"--system", "PLAYSTATION", "--card-service", "--card-file1", host.file("one.mcd"),
                     "--card-file2", host.file("two.mcd")};
        if (fifteen) host.args.push_back("--card-fifteen");
    }
    e2e::Image shot(const char* name) const { return e2e::read_png(host.file(name)); }

    LauncherHost host;
};

// The manager opened from the SAVES panel over a card of 15 saves and an
// empty one: the first card's rows with their icons and its full block map
// (its list scrolls to the last row), the second card empty; the first row
// dragged onto the second pane reaches the service as a copy, and the
// second card then lists it, marked "* Unsaved changes".
TEST_F(CardManagerHostDisplay, TheFirstRowDraggedOntoTheSecondCardIsCopiedThere) {
    with_cards(true);
    const std::string script = std::string("size:1100x880;wait:3;") + kOpenManager +
                               ";wait:5;shot:manager.png;click:510,615;wait:3;shot:scrolled.png;click:510,398;wait:3;" +
                               kDragFirstRow + ";wait:5;shot:copied.png;quit";
    const LauncherHostRun run = host.run(script);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.result, 1) << run.child.out;

    const e2e::Image manager = shot("manager.png"), scrolled = shot("scrolled.png"), copied = shot("copied.png");
    ASSERT_EQ(manager.width, 1100) << run.child.err;
    ASSERT_EQ(scrolled.width, 1100);
    ASSERT_EQ(copied.width, 1100);

    // Card 1: four rows in view, each with its icon filling the 32 x 32
    // cell and its title beside it; 15 used blocks. Card 2: no row, no
    // used block.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const int top = kFirstRowIconTop + 60 * row;
        const int left = kPaneLeft[0] + 23;
        EXPECT_GT(cmh_count(manager, left, top, left + 32, top + 32, kIconColour), 900) << "the row's icon";
        EXPECT_GT(cmh_text(manager, left + 46, top + 4, left + 250, top + 20), 40) << "the row's title";
        EXPECT_EQ(cmh_count(manager, kPaneLeft[1] + 23, top, kPaneLeft[1] + 55, top + 32, kIconColour), 0);
    }
    EXPECT_EQ(cmh_used_blocks(manager, 0), 15);
    EXPECT_EQ(cmh_used_blocks(manager, 1), 0);
    // Scrolled to its end the list shows other rows, with icons too.
    EXPECT_GT(cmh_changed(manager, scrolled, kPaneLeft[0] + 69, 396, kPaneLeft[0] + 400, 620), 200);
    EXPECT_GT(cmh_count(scrolled, kPaneLeft[0] + 23, 396, kPaneLeft[0] + 55, 620, kIconColour), 3 * 900);

    // The copy as the service received it: from slot 0, save 0, into slot 1.
    EXPECT_NE(run.child.out.find("card_request=2,0,0,1\n"), std::string::npos) << run.child.out;
    // Card 2 lists the save with its icon, has one used block and says it
    // has unsaved changes; card 1 is unchanged.
    EXPECT_GT(cmh_count(copied, kPaneLeft[1] + 23, kFirstRowIconTop, kPaneLeft[1] + 55, kFirstRowIconTop + 32,
                        kIconColour),
              900);
    EXPECT_EQ(cmh_used_blocks(copied, 1), 1);
    EXPECT_EQ(cmh_used_blocks(copied, 0), 15);
    EXPECT_EQ(cmh_text(manager, kPaneLeft[1] + 180, 168, kPaneLeft[1] + 400, 190), 0);
    EXPECT_GT(cmh_text(copied, kPaneLeft[1] + 180, 168, kPaneLeft[1] + 400, 190), 100) << "\"* Unsaved changes\"";
    EXPECT_EQ(cmh_changed(manager, copied, kPaneLeft[0], 150, kPaneLeft[0] + kPaneWidth, 800), 0);
}

// "Open Card" with no dialog program on PATH: the built-in browser opens
// over the manager, and the card file typed into it and Enter load that
// card into Memory Card 1, whose pane then lists the service's save.
TEST_F(CardManagerHostDisplay, OpenCardGoesThroughTheBuiltInBrowser) {
    const std::string card = host.file("brindle.mcd");
    ASSERT_TRUE(kvtest::card_test_make_card_file(card));
    host.args = {"--system", "PLAYSTATION", "--card-service"};
    const std::string script = std::string("size:1100x880;wait:3;") + kOpenManager +
                               ";wait:5;shot:empty.png;click:124,241;wait:5;shot:browser.png;text:" + card +
                               ";wait:2;key:return;wait:5;shot:loaded.png;quit";
    const LauncherHostRun run = host.run(script);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;

    const e2e::Image empty = shot("empty.png"), browser = shot("browser.png"), loaded = shot("loaded.png");
    ASSERT_EQ(empty.width, 1100) << run.child.err;
    ASSERT_EQ(browser.width, 1100);
    ASSERT_EQ(loaded.width, 1100);
    // The browser covers the middle of the manager.
    EXPECT_GT(cmh_changed(empty, browser, 200, 250, 900, 650), 5000);
    // Loaded: the card's row with its title where the empty pane had none,
    // the browser gone.
    EXPECT_EQ(cmh_text(empty, kPaneLeft[0] + 69, 398, kPaneLeft[0] + 400, 416), 0);
    EXPECT_GT(cmh_text(loaded, kPaneLeft[0] + 69, 398, kPaneLeft[0] + 400, 416), 40);
    EXPECT_EQ(cmh_used_blocks(loaded, 0), 2);
    EXPECT_NE(run.child.out.find("card_request=0,0,0,0\n"), std::string::npos) << run.child.out;
}

// Waits for files to be written into a folder (inotify: woken by each file
// closed after writing or moved in), at most a minute in all.
class CmhFileWatch {
public:
    explicit CmhFileWatch(const std::string& folder) : folder_(folder), fd_(inotify_init1(IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~CmhFileWatch() {
        if (fd_ >= 0) close(fd_);
    }
    CmhFileWatch(const CmhFileWatch&) = delete;
    CmhFileWatch& operator=(const CmhFileWatch&) = delete;

    bool wait_for(const std::string& name) {
        const std::string path = folder_ + "/" + name;
        for (int rounds = 0; rounds < 600 && fd_ >= 0; ++rounds) {
            if (std::filesystem::exists(path)) return true;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                alignas(inotify_event) char events[4096];
                if (read(fd_, events, sizeof events) < 0) return std::filesystem::exists(path);
            }
        }
        return std::filesystem::exists(path);
    }

private:
    std::string folder_;
    int fd_;
};

// Asks the launcher's window to close as a window manager would: the
// delete-window message to every named top-level window of the display.
void cmh_close_windows() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            XFree(name);
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(delete_window);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &e);
        }
        if (children != nullptr) XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// A card made dirty by a dragged copy, then the launcher window closed: the
// launcher stays open with the "Unsaved card changes" prompt; "Save and
// Continue" writes the card file and the launcher closes, answering
// "closed", before its script is over.
TEST_F(CardManagerHostDisplay, ClosingWithAnUnsavedCardAsksAndSavesOnRequest) {
    with_cards(true);
    const std::vector<char> before = cmh_bytes(host.file("two.mcd"));
    const std::string script = std::string("size:1100x880;wait:3;") + kOpenManager + ";wait:5;" + kDragFirstRow +
                               ";wait:5;shot:copied.png;wait:100;shot:asking.png;click:744,477;wait:60;"
                               "shot:late.png;quit";
    // The close comes once the copy is on screen.
    CmhFileWatch watch(host.path());
    std::thread closer([&] {
        watch.wait_for("copied.png");
        cmh_close_windows();
    });
    const LauncherHostRun run = host.run(script);
    closer.join();
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;

    const e2e::Image copied = shot("copied.png"), asking = shot("asking.png");
    ASSERT_EQ(copied.width, 1100) << run.child.err;
    ASSERT_EQ(asking.width, 1100);
    EXPECT_GT(cmh_changed(copied, asking, 250, 300, 850, 550), 3000) << "the prompt over the manager";
    // The prompt's title bar (y 320..348, x 228..872) in the colour of the
    // focused window's, which the manager's had before.
    const Rgb8 focused = cmh_pixel(copied, 550, 30);
    EXPECT_GT(cmh_count(asking, 240, 334, 860, 335, focused), 500);
    EXPECT_EQ(cmh_count(copied, 240, 334, 860, 335, focused), 0);
    EXPECT_GT(cmh_text(asking, 248, 378, 620, 396), 150) << "\"Memory Card 2 has unsaved changes.\"";
    EXPECT_NE(cmh_bytes(host.file("two.mcd")), before) << "the draft reached the card file";
    EXPECT_NE(run.child.out.find("card_request=6,1,0,0\n"), std::string::npos) << run.child.out;
    EXPECT_EQ(run.result, 1) << run.child.out;
    EXPECT_FALSE(std::filesystem::exists(host.file("late.png"))) << "the launcher closed on the save";
}

}  // namespace
