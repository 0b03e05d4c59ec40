// The memory-card manager's window in headless Dear ImGui frames over the
// test card service: text cutting, the icon animation, which controls each
// kind of card offers, the block map and icons as drawn, drag and drop
// between the panes, and the details popup's texts.
#include "launcher/ui/card_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "launcher/ui/card_manager.h"
#include "tests/support/card_test_service.h"
#include "tests/support/imgui_frame.h"
#include "tests/support/test_support.h"

namespace {

namespace cm = card_manager_ui;

// The default font's glyphs are all 7 pixels wide, a missing one included.
constexpr float kGlyph = 7.0f;

TEST(CardFit, CutsAtWholeUtf8CharactersAndEndsInDots) {
    kvtest::ImGuiFrame ui(800, 600);
    struct Case {
        const char* name;
        std::string text;
        float glyphs;  // the width in glyphs
        std::string want;
    };
    const Case cases[] = {
        {"fits exactly", "abcdef", 6, "abcdef"},
        {"ASCII cut", "abcdefgh", 6, "abc..."},
        {"two-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9..."},
        {"three-byte characters", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC", 4,
         "\xE6\x97\xA5..."},
        {"four-byte characters", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 5,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80..."},
        {"mixed widths", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80" "bcdef", 7, "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80..."},
        {"continuation bytes only", std::string(12, '\x80'), 6, "..."},
        {"a lead byte without its continuation", "ab\xE6", 2.5f, "..."},
        {"too narrow for the dots alone", "abcdef", 2, "..."},
        {"empty text", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        ui.frame([&] { got = cm::fit(c.text, c.glyphs * kGlyph); });
        EXPECT_EQ(got, c.want);
    }

    // At every width, the same cut as removing one whole character at a
    // time until the rest and "..." fit.
    const std::string mixed = "Brindle \xC3\xA9t\xE6\x97\xA5 \xF0\x9F\x98\x80 vault \x80\x80 save";
    ui.frame([&] {
        const auto width = [](const std::string& t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
        for (float w = 0.0f; w <= width(mixed) + kGlyph; w += 1.0f) {
            std::string want = mixed;
            if (width(want) > w) {
                while (!want.empty() && width(want + "...") > w) {
                    std::size_t at = want.size() - 1;
                    while (at > 0 && (static_cast<unsigned char>(want[at]) & 0xC0) == 0x80) --at;
                    want.resize(at);
                }
                want += "...";
            }
            ASSERT_EQ(cm::fit(mixed, w), want) << "width " << w;
        }
    });
}

TEST(CardIcons, FrameStepsFollowTheFrameCount) {
    struct Case {
        std::size_t frames;
        double seconds;
        std::size_t want;
    };
    const Case cases[] = {
        {0, 5.0, 0},   {1, 0.0, 0},   {1, 0.5, 0},  {1, 123.4, 0},  // one frame never changes
        {2, 0.0, 0},   {2, 0.31, 0},  {2, 0.33, 1}, {2, 0.63, 1}, {2, 0.65, 0}, {2, 0.97, 1},
        {3, 0.21, 0},  {3, 0.23, 1},  {3, 0.45, 2}, {3, 0.67, 0}, {3, 0.89, 1},
        {2, -1.0, 0},  // a clock before its start shows the first frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames at " << c.seconds << " s");
        EXPECT_EQ(cm::icon_frame(c.frames, c.seconds), c.want);
    }
    // A clock far ahead still names one of the frames.
    EXPECT_LT(cm::icon_frame(3, 1e300), 3u);
}

TEST(CardControls, EachKindOfCardOffersItsButtonsAndMenuItems) {
    const auto view = [](bool loaded, bool structure_ok, bool writable, bool dirty, int selected, const char* error) {
        cardview::View v;
        v.loaded = loaded;
        v.card.structure_ok = structure_ok;
        v.card.valid = structure_ok;
        v.writable = writable;
        v.read_only = !writable;
        v.dirty = dirty;
        v.card.saves.resize(2);
        v.selected = selected;
        v.error = error;
        return v;
    };
    // save, save as, export, import, copy, delete, details, drag/drop, menu copy/export/delete
    using Row = std::vector<bool>;
    struct Case {
        const char* name;
        cardview::View view;
        Row want;
    };
    const Case cases[] = {
        {"the error view, whatever its flags", view(true, true, true, true, 0, "Service error: x"),
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a card that is not structure_ok: only Details", view(true, false, true, true, 1, ""),
         {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"read-only and dirty: Save As but not Save", view(true, true, false, true, 0, ""),
         {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"dirty and writable", view(true, true, true, true, 0, ""), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"clean and writable", view(true, true, true, false, 1, ""), {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"no selection", view(true, true, true, true, -1, ""), {1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1}},
        {"a selection past the saves", view(true, true, true, true, 2, ""), {1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1}},
        {"no card loaded", view(false, false, false, false, -1, ""), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cm::PaneControls p = cm::pane_controls(c.view);
        const Row got{p.save_card, p.save_card_as, p.export_save, p.import_save, p.copy_save,  p.delete_save,
                      p.details,   p.drag,         p.menu_copy,   p.menu_export, p.menu_delete};
        EXPECT_EQ(got, c.want);
    }
}

// `text` without its spaces.
std::string cwt_squeeze(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
    return text;
}

// The text the last frame drew, read from the glyph quads of every draw
// list (a quad's first corners carry its glyph's texture coordinates): each
// list's glyphs in lines by their top, left to right, without spaces.
std::string cwt_screen_text() {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& g : font->Glyphs) {
        if (g.Visible) by_corner[{g.U0, g.V0}] = &g;
    }
    std::string text;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        std::vector<std::tuple<float, float, unsigned>> glyphs;  // top, left, character
        for (int i = 0; i + 2 < v.Size; ++i) {
            const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
            if (found == by_corner.end()) continue;
            const ImFontGlyph& g = *found->second;
            if (v[i + 1].uv.x != g.U1 || v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) continue;
            glyphs.emplace_back(std::round(v[i].pos.y - g.Y0), v[i].pos.x, g.Codepoint);
            i += 3;
        }
        std::sort(glyphs.begin(), glyphs.end());
        float line = -1e9f;
        for (const auto& [top, left, c] : glyphs) {
            if (top != line) text += '\n';
            line = top;
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else {
                text += '?';
            }
        }
    }
    return text;
}

double g_cwt_seconds = 0.0;
double cwt_clock() { return g_cwt_seconds; }

// The manager open over the test service at 1280 x 900: Memory Card 1 with
// the fixture's saves, Memory Card 2 an empty card.
class CardWindow : public ::testing::Test {
protected:
    void SetUp() override {
        cm::shutdown();
        cm::set_ui_clock(cwt_clock);
        g_cwt_seconds = 0.0;
        cm::State& s = cm::state();
        s.api = kvtest::card_test_service_table();
        s.service = s.api->create();
        service = kvtest::card_test_service(s.service);
        service->saves_on_open_in[1] = std::vector<kvtest::CardTestSave>{};
        s.open = true;
    }
    void TearDown() override {
        cm::shutdown();
        cm::set_ui_clock(nullptr);
    }

    void open_cards(const std::vector<kvtest::CardTestSave>& saves) {
        service->saves_on_open = saves;
        for (int slot = 0; slot < 2; ++slot) {
            const std::string path = dir.file(slot == 0 ? "one.mcd" : "two.mcd");
            ASSERT_TRUE(kvtest::card_test_make_card_file(path));
            cm::command(RECOMP_CARD_OP_OPEN, slot, 0, 0, path, false, cm::kCurrentRevision);
        }
    }

    // The texts one frame of the window shows, read back from its glyphs
    // (without the spaces between words, which draw nothing).
    std::string frame_texts() {
        frames(1);
        return cwt_screen_text();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ui.frame([] { cm::draw(nullptr); });
    }

    // A child region of the last frame named `part` (its own name, not its
    // parents'), the `pane`th from the left: the two panes' regions share
    // their names.
    static ImGuiWindow* region(const char* part, int pane) {
        std::vector<ImGuiWindow*> found;
        for (ImGuiWindow* w : GImGui->Windows) {
            const char* own = std::strrchr(w->Name, '/');
            if (w->Active && own != nullptr && std::strncmp(own, part, std::strlen(part)) == 0) found.push_back(w);
        }
        std::sort(found.begin(), found.end(), [](ImGuiWindow* a, ImGuiWindow* b) { return a->Pos.x < b->Pos.x; });
        return pane < static_cast<int>(found.size()) ? found[static_cast<std::size_t>(pane)] : nullptr;
    }

    // The middle of save row `row` in a pane's table.
    static ImVec2 row_middle(int pane, int row) {
        const ImGuiWindow* table = region("/saves_", pane);
        if (table == nullptr) return ImVec2(-1, -1);
        const float header = ImGui::GetTextLineHeight() + GImGui->Style.CellPadding.y * 2.0f;
        const float height = std::max(ImGui::GetTextLineHeightWithSpacing() * 2.0f, 36.0f) +
                             GImGui->Style.CellPadding.y * 2.0f;
        return ImVec2(table->Pos.x + table->Size.x * 0.5f, table->Pos.y + header + height * (row + 0.5f));
    }

    std::size_t copies() const {
        return static_cast<std::size_t>(std::count_if(service->requests.begin(), service->requests.end(), [](const auto& r) {
            return r.request.op == RECOMP_CARD_OP_COPY;
        }));
    }

    kvtest::ImGuiFrame ui{1280, 900};
    kvtest::TempDir dir;
    kvtest::CardTestService* service = nullptr;
};

std::vector<kvtest::CardTestSave> cwt_saves(int count) {
    std::vector<kvtest::CardTestSave> saves;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i + 1);
        saves.push_back({"BASLUS-0000" + n, "Brindle save " + n, 1, {kvtest::card_test_icon(0xFF2040E0u)}});
    }
    return saves;
}

// The block squares drawn in a pane's body: for each of the 15 blocks, 1
// when drawn in the used colour, 0 in the free one, -1 when not drawn or in
// both.
std::vector<int> cwt_block_map(const ImGuiWindow* body) {
    const ImU32 used = 0xFF82A03Cu;
    const ImU32 free_colour = ImGui::GetColorU32(ImGuiCol_FrameBg);
    std::vector<ImVec2> marks[2];
    for (const ImDrawVert& v : body->DrawList->VtxBuffer) {
        if (v.col == used) marks[1].push_back(v.pos);
        if (v.col == free_colour) marks[0].push_back(v.pos);
    }
    float left = 1e9f, right = -1e9f;
    for (const auto& set : marks) {
        for (const ImVec2& p : set) left = std::min(left, p.x), right = std::max(right, p.x);
    }
    std::vector<int> map(15, -1);
    if (right <= left) return map;
    const float side = (right - left - 14.0f * 3.0f) / 15.0f;
    const float pitch = side + 3.0f;
    std::set<int> seen[2];
    for (int kind = 0; kind < 2; ++kind) {
        for (const ImVec2& p : marks[kind]) seen[kind].insert(std::clamp(static_cast<int>((p.x - left) / pitch), 0, 14));
    }
    for (int b = 0; b < 15; ++b) {
        const bool u = seen[1].count(b) != 0, f = seen[0].count(b) != 0;
        map[static_cast<std::size_t>(b)] = u == f ? -1 : (u ? 1 : 0);
    }
    return map;
}

TEST_F(CardWindow, AFifteenSaveCardDrawsItsRowsAndAFullBlockMap) {
    open_cards(cwt_saves(15));
    // Memory Card 2 described with a pattern of used blocks and no saves.
    RecompCardInfo pattern{};
    const std::string two = dir.file("two.mcd");
    pattern.path = two.c_str();
    pattern.loaded = pattern.valid = pattern.structure_ok = pattern.writable = 1;
    pattern.used_blocks = 0x40A5;  // blocks 1, 3, 6, 8 and 15
    pattern.free_blocks = 10;
    pattern.revision = 7;
    service->info_override[1] = &pattern;
    cm::command(RECOMP_CARD_OP_DISCARD, 1, 0, 0, {}, true, cm::kCurrentRevision);
    service->info_override[1] = nullptr;

    frames(3);
    const std::string texts = frame_texts();
    for (const char* want : {"Memory Card 1", "Memory Card 2", "one.mcd", "two.mcd", "Valid card", " | 0 / 15 blocks free",
                             " | 10 / 15 blocks free", "No saves. Drop a save from the other card here.",
                             "Drag or copy saves between card drafts."}) {
        EXPECT_NE(cwt_squeeze(texts).find(cwt_squeeze(want)), std::string::npos) << want << " in\n" << texts;
    }
    EXPECT_EQ(cwt_squeeze(texts).find(cwt_squeeze("Unsaved changes")), std::string::npos);
    EXPECT_EQ(cwt_squeeze(texts).find(cwt_squeeze("Unavailable")), std::string::npos);

    EXPECT_EQ(cwt_block_map(region("/card_body_", 0)), std::vector<int>(15, 1));
    EXPECT_EQ(cwt_block_map(region("/card_body_", 1)),
              (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));

    // All 15 rows are in the list: scrolled to its end, the bottom row is
    // the 15th save.
    ImGuiWindow* table = region("/saves_", 0);
    ASSERT_NE(table, nullptr);
    ImGui::SetScrollY(table, 1e6f);
    frames(2);
    EXPECT_GT(table->ScrollMax.y, 0.0f) << "15 rows do not fit the list";
    const float row = std::max(ImGui::GetTextLineHeightWithSpacing() * 2.0f, 36.0f);
    ui.click([] { cm::draw(nullptr); },
             ImVec2(table->Pos.x + table->Size.x * 0.5f, table->Pos.y + table->Size.y - row * 0.5f - 2.0f));
    EXPECT_EQ(cm::state().cards[0].selected, 14);
}

TEST_F(CardWindow, IconsAnimateOnTheUiClockAndSkipTransparentPixels) {
    // Three frames in three colours, each with its left half transparent;
    // a one-frame save in a fourth colour.
    const std::uint32_t colours[3] = {0xFF0000F0u, 0xFF00F000u, 0xFFF00000u};
    kvtest::CardTestSave animated{"BASLUS-1", "Animated", 1, {}};
    for (std::uint32_t c : colours) {
        auto frame = kvtest::card_test_icon(c);
        for (int n = 0; n < 256; ++n) {
            if (n % 16 < 8) frame[static_cast<std::size_t>(n) * 4 + 3] = 0;
        }
        animated.icon_frames.push_back(frame);
    }
    const std::uint32_t still = 0xFF808001u;
    open_cards({animated, {"BASLUS-2", "Still", 1, {kvtest::card_test_icon(still)}}});

    const auto squares_of = [&](std::uint32_t colour) {
        const ImGuiWindow* table = region("/saves_", 0);
        int n = 0;
        for (const ImDrawVert& v : table->DrawList->VtxBuffer) n += v.col == colour;
        return n / 4;  // four corners a square
    };
    struct Case {
        double seconds;
        int shown;
    };
    for (const Case c : {Case{0.0, 0}, Case{0.23, 1}, Case{0.45, 2}, Case{0.67, 0}}) {
        SCOPED_TRACE(c.seconds);
        g_cwt_seconds = c.seconds;
        frames(2);
        for (int f = 0; f < 3; ++f) EXPECT_EQ(squares_of(colours[f]), f == c.shown ? 128 : 0) << "frame " << f;
        EXPECT_EQ(squares_of(still), 256);
    }
}

TEST_F(CardWindow, ARowDraggedOntoTheOtherPaneIsCopiedThere) {
    open_cards(cwt_saves(3));
    frames(3);
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 from = row_middle(0, 0);
    const ImGuiWindow* target = region("/card_body_", 1);
    ASSERT_NE(target, nullptr);
    const ImVec2 to(target->Pos.x + target->Size.x * 0.5f, target->Pos.y + target->Size.y * 0.5f);
    io.MousePos = from;
    frames(1);
    io.MouseDown[0] = true;
    frames(1);
    for (int step = 1; step <= 8; ++step) {
        io.MousePos = ImVec2(from.x + (to.x - from.x) * step / 8.0f, from.y + (to.y - from.y) * step / 8.0f);
        frames(1);
    }
    io.MouseDown[0] = false;
    frames(2);

    ASSERT_EQ(copies(), 1u);
    const RecompCardRequest& copy = service->requests.back().request;
    EXPECT_EQ(copy.slot, 0);
    EXPECT_EQ(copy.entry, 0u);
    EXPECT_EQ(copy.target, 1);
    EXPECT_EQ(copy.revision, service->slots[0].revision);
    ASSERT_EQ(cm::state().cards[1].card.saves.size(), 1u);
    EXPECT_EQ(cm::state().cards[1].card.saves[0].title, "Brindle save 1");
    const std::string texts = frame_texts();
    EXPECT_NE(cwt_squeeze(texts).find(cwt_squeeze("Memory Card 2  * Unsaved changes")), std::string::npos) << texts;
    EXPECT_EQ(cm::state().notice, "Save copied to the other card draft. Use Save Card to write it.");
    EXPECT_NE(cwt_squeeze(texts).find(cwt_squeeze(cm::state().notice)), std::string::npos);
}

TEST_F(CardWindow, OnlyWholeSavePayloadsAreCopied) {
    open_cards(cwt_saves(2));
    // The fields at their places: slot 0, save 1, the card's revision.
    unsigned char bytes[32] = {};
    const std::uint64_t index = 1, revision = service->slots[0].revision;
    std::memcpy(bytes + 8, &index, 8);
    std::memcpy(bytes + 16, &revision, 8);
    struct Case {
        const char* type;
        int size;
        bool copied;
    };
    for (const Case c : {Case{"PS1_CARD_SAVE", 0, false}, Case{"PS1_CARD_SAVE", 23, false},
                         Case{"PS1_CARD_SAVE", 25, false}, Case{"PS1_CARD_SAVE", 32, false},
                         Case{"OTHER_PAYLOAD", 24, false}, Case{"PS1_CARD_SAVE", 24, true}}) {
        SCOPED_TRACE(::testing::Message() << c.type << " of " << c.size << " bytes");
        ImGuiPayload payload;
        std::snprintf(payload.DataType, sizeof payload.DataType, "%s", c.type);
        payload.Data = bytes;
        payload.DataSize = c.size;
        payload.DataFrameCount = 0;
        const std::size_t before = copies();
        EXPECT_EQ(cm::drop_save(&payload, 1), c.copied);
        EXPECT_EQ(copies() - before, c.copied ? 1u : 0u);
    }
    EXPECT_EQ(service->requests.back().request.entry, 1u);
    EXPECT_FALSE(cm::drop_save(nullptr, 1));

    // Dragged onto Memory Card 2 through the window from a source outside
    // it, the press on the window's first line of text (which must not move
    // the window): a payload of the right type but another size copies
    // nothing, the whole one copies save 1.
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    frames(3);
    const ImGuiWindow* target = region("/card_body_", 1);
    const ImGuiWindow* window = kvtest::ImGuiFrame::window("Memory Card Manager");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(window, nullptr);
    const ImVec2 from(window->Pos.x + 40.0f, window->Pos.y + window->TitleBarHeight() + 10.0f);
    const ImVec2 to(target->Pos.x + target->Size.x * 0.5f, target->Pos.y + target->Size.y * 0.5f);
    for (const int size : {16, 24}) {
        SCOPED_TRACE(size);
        const auto with_source = [&] {
            if (io.MouseDown[0] && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
                ImGui::SetDragDropPayload("PS1_CARD_SAVE", bytes, static_cast<std::size_t>(size));
                ImGui::EndDragDropSource();
            }
            cm::draw(nullptr);
        };
        const std::size_t before = copies();
        io.MousePos = from;
        ui.frame(with_source);
        io.MouseDown[0] = true;
        for (int step = 0; step <= 6; ++step) {
            io.MousePos = ImVec2(from.x + (to.x - from.x) * step / 6.0f, from.y + (to.y - from.y) * step / 6.0f);
            ui.frame(with_source);
        }
        io.MouseDown[0] = false;
        ui.frame(with_source);
        ui.frame(with_source);
        EXPECT_EQ(copies() - before, size == 24 ? 1u : 0u);
    }
    EXPECT_EQ(service->requests.back().request.entry, 1u);
    EXPECT_EQ(service->requests.back().request.target, 1);
}

TEST_F(CardWindow, ACardWithErrorsShowsItsSavesButOffersOnlyDetails) {
    open_cards(cwt_saves(2));
    // Memory Card 1 as the service describes a card whose structure it does
    // not trust, with a save whose texts are not UTF-8 and very long.
    std::vector<RecompCardEntry> entries(2);
    const std::string card = dir.file("one.mcd");
    const std::string long_title(3000, '\xE6');
    const std::string long_name(3000, '\x80');
    const char* const texts[2][5] = {{"BASLUS-01234BRINDLE", "Brindle vault", "America", "SLUS-01234", "\x82\x61\x82\x62"},
                                     {long_name.c_str(), long_title.c_str(), "\xFF", "\xC3", ""}};
    for (int i = 0; i < 2; ++i) {
        RecompCardEntry& e = entries[static_cast<std::size_t>(i)];
        e.file_name = texts[i][0];
        e.title = texts[i][1];
        e.region = texts[i][2];
        e.game_id = texts[i][3];
        e.raw_title = texts[i][4];
        e.size = 16384;
        e.block_count = 2;
        e.icon_frame_count = 3;
    }
    RecompCardInfo info{};
    info.path = card.c_str();
    info.loaded = info.writable = info.dirty = 1;
    info.valid = 0;
    info.structure_ok = 0;
    info.note = "Directory frame 3 has a bad checksum.";
    info.used_blocks = 0x000F;
    info.free_blocks = 11;
    info.revision = 40;
    info.entry_count = 2;
    info.entries = entries.data();
    service->info_override[0] = &info;
    cm::command(RECOMP_CARD_OP_DISCARD, 0, 0, 0, {}, true, cm::kCurrentRevision);
    cm::State& s = cm::state();
    ASSERT_TRUE(s.cards[0].error.empty()) << s.cards[0].error;

    frames(3);
    std::string shown = frame_texts();
    for (const char* want : {"Damaged card", " | 11 / 15 blocks free", "Directory frame 3 has a bad checksum.",
                             "Memory Card 1  * Unsaved changes"}) {
        EXPECT_NE(cwt_squeeze(shown).find(cwt_squeeze(want)), std::string::npos) << want << " in\n" << shown;
    }

    // A click selects the first row; of the bottom buttons only Details
    // acts, and the row is no drag source.
    ui.click([] { cm::draw(nullptr); }, row_middle(0, 0));
    ASSERT_EQ(s.cards[0].selected, 0);
    const ImGuiWindow* pane = region("/card_pane_", 0);
    const ImGuiWindow* body = region("/card_body_", 0);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(body, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float y = body->Pos.y + body->Size.y + style.ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f;
    float x = pane->Pos.x + style.WindowPadding.x;
    const std::size_t requests = service->requests.size();
    for (const char* label : {"Export", "Import", "Copy to Card 2", "Delete"}) {
        SCOPED_TRACE(label);
        const float width = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f;
        ui.click([] { cm::draw(nullptr); }, ImVec2(x + width * 0.5f, y));
        x += width + style.ItemSpacing.x;
        EXPECT_FALSE(s.picker.pending);
        EXPECT_FALSE(s.delete_prompt.requested);
        EXPECT_FALSE(s.details);
        EXPECT_EQ(service->requests.size(), requests);
    }
    ui.click([] { cm::draw(nullptr); }, ImVec2(x + (ImGui::CalcTextSize("Details").x + style.FramePadding.x * 2) * 0.5f, y));
    ASSERT_TRUE(s.details);
    EXPECT_EQ(s.details_slot, 0);

    frames(2);
    shown = frame_texts();
    for (const std::string& want : std::vector<std::string>
         {"Brindle vault", "Memory Card: 1", "Path: " + card, "PS1 file: BASLUS-01234BRINDLE",
          "Game ID: SLUS-01234", "Region: America", "Size: 16384 bytes | 2 blocks | 3 icon frames",
          "Structure: Card has errors / unsupported features", "PS1 cards do not store per-save modification dates.",
          "Raw Shift-JIS title (unchanged)"}) {
        EXPECT_NE(cwt_squeeze(shown).find(cwt_squeeze(want)), std::string::npos) << want << " in\n" << shown;
    }

    // The second save, whose texts are broken, in the details as well; then
    // Close ends the popup.
    s.cards[0].selected = 1;
    frames(2);
    shown = frame_texts();
    EXPECT_NE(cwt_squeeze(shown).find(cwt_squeeze("Region: ?")), std::string::npos);
    const ImGuiWindow* details = kvtest::ImGuiFrame::window("Save details");
    ASSERT_NE(details, nullptr);
    s.details = false;
    frames(2);
    EXPECT_EQ(kvtest::ImGuiFrame::window("Save details"), nullptr);
    service->info_override[0] = nullptr;
}

TEST_F(CardWindow, AServiceErrorShowsInPlaceOfTheCard) {
    open_cards(cwt_saves(2));
    RecompCardInfo info{};
    info.loaded = info.valid = info.structure_ok = info.writable = 1;
    info.entry_count = 2;  // saves without a list
    info.used_blocks = 0x3;
    info.free_blocks = 9;
    service->info_override[1] = &info;
    cm::command(RECOMP_CARD_OP_DISCARD, 1, 0, 0, {}, true, cm::kCurrentRevision);
    frames(3);
    const std::string shown = frame_texts();
    EXPECT_NE(cwt_squeeze(shown).find(cwt_squeeze("Unavailable: Service error: the card service sent saves without a list.")), std::string::npos)
        << shown;
    EXPECT_EQ(cwt_squeeze(shown).find(cwt_squeeze(" | 9 / 15 blocks free")), std::string::npos);
    EXPECT_EQ(region("/saves_", 1), nullptr) << "no saves table under the error";
    EXPECT_EQ(cwt_block_map(region("/card_body_", 1)), std::vector<int>(15, -1)) << "no block map";
    service->info_override[1] = nullptr;
}

TEST_F(CardWindow, TheCloseButtonAsksAboutUnsavedChangesFirst) {
    open_cards(cwt_saves(2));
    cm::copy_entry({0, 0, cm::state().cards[0].revision, 1}, 1);
    frames(3);
    ImGuiWindow* window = kvtest::ImGuiFrame::window("Memory Card Manager");
    ASSERT_NE(window, nullptr);
    // The title bar's close button at its right end.
    const ImRect title = window->TitleBarRect();
    const float button = ImGui::GetFontSize();
    ui.click([] { cm::draw(nullptr); },
             ImVec2(title.Max.x - GImGui->Style.FramePadding.x - button * 0.5f, title.GetCenter().y));
    frames(2);
    cm::State& s = cm::state();
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.guard.action, cm::kGuardClose);
    EXPECT_EQ(s.guard.slot, 1);
    EXPECT_NE(kvtest::ImGuiFrame::window("Unsaved card changes"), nullptr);

    // With nothing unsaved the close button closes the window.
    cm::discard_and_continue();
    frames(2);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(kvtest::ImGuiFrame::window("Memory Card Manager"), nullptr);
}

TEST_F(CardWindow, ANarrowWindowScrollsThePanesAndCutsTheNotice) {
    open_cards(cwt_saves(2));
    // Narrower than the two panes need: they keep their least width and the
    // canvas scrolls sideways. A notice wider than the window ends in "...";
    // hovering it shows it whole.
    ImGui::GetIO().DisplaySize = ImVec2(460, 600);
    cm::state().notice = std::string(200, 'n');
    frames(3);
    const ImGuiWindow* canvas = region("/cards_canvas_", 0);
    const ImGuiWindow* pane = region("/card_pane_", 0);
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(pane, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float scale = ImGui::GetFontSize() / 16.0f;
    EXPECT_GT(canvas->ScrollMax.x, 0.0f);
    EXPECT_NEAR(pane->Size.x, 560.0f * scale / 2.0f, 1.0f);  // sizes are whole pixels
    EXPECT_LT(canvas->Size.x, 560.0f * scale + style.ItemSpacing.x);

    // The longest run of the notice's letter on screen.
    const auto run = [](const std::string& text) {
        std::size_t best = 0, now = 0;
        for (const char c : text) best = std::max(best, now = c == 'n' ? now + 1 : 0);
        return best;
    };
    std::string shown = cwt_screen_text();
    EXPECT_NE(shown.find(std::string(20, 'n') + "..."), std::string::npos) << shown;
    EXPECT_LT(run(shown), 80u);
    const ImGuiWindow* window = kvtest::ImGuiFrame::window("Memory Card Manager");
    ASSERT_NE(window, nullptr);
    ImGui::GetIO().MousePos = ImVec2(window->Pos.x + style.WindowPadding.x + 30.0f,
                                     window->Pos.y + window->Size.y - style.WindowPadding.y - ImGui::GetFontSize() * 0.5f);
    frames(2);
    EXPECT_GE(run(cwt_squeeze(cwt_screen_text())), 200u) << "the whole notice in its tooltip";
}

TEST_F(CardWindow, TheDetailsGiveWayToTheUnsavedChangesPrompt) {
    open_cards(cwt_saves(2));
    cm::State& s = cm::state();
    s.cards[0].selected = 0;
    cm::show_details(0);
    frames(2);
    ASSERT_NE(kvtest::ImGuiFrame::window("Save details"), nullptr);
    // A quit with an unsaved card while the details are open: the prompt
    // shows, frame after frame, in place of the details.
    cm::copy_entry({0, 0, s.cards[0].revision, 1}, 1);
    s.guard = cm::Guard{cm::kGuardExit, 0, {}, nullptr, false};
    cm::continue_guard();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        frames(1);
        EXPECT_NE(kvtest::ImGuiFrame::window("Unsaved card changes"), nullptr);
        EXPECT_EQ(kvtest::ImGuiFrame::window("Save details"), nullptr);
    }
    // Keep Editing: the details come back.
    cm::keep_editing();
    frames(3);
    EXPECT_EQ(kvtest::ImGuiFrame::window("Unsaved card changes"), nullptr);
    EXPECT_NE(kvtest::ImGuiFrame::window("Save details"), nullptr);
    EXPECT_TRUE(s.details);
}

}  // namespace
