// The registry of mod options' file-picker descriptions (keys, replacement,
// removal, the checks of a description and the entry limit) and the write of
// an option value through the provider.
#include "launcher/core/launcher_mod_text_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/runtime/mods/text_cells.h"

namespace {

RecompLauncherCModTextPath tp_desc(const char* label, std::vector<const char*> patterns) {
    RecompLauncherCModTextPath d;
    std::memset(&d, 0, sizeof d);
    safe_copy(d.filter_label, sizeof d.filter_label, label);
    d.pattern_count = static_cast<int32_t>(patterns.size());
    for (size_t i = 0; i < patterns.size() && i < 8; ++i) safe_copy(d.patterns[i], sizeof d.patterns[i], patterns[i]);
    return d;
}

bool tp_same(const RecompLauncherCModTextPath& a, const RecompLauncherCModTextPath& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each test keys its entries by a provider of its own, and drops them.
struct TpProvider {
    RecompLauncherCModProvider table{};
    const RecompLauncherCModProvider* get() const { return &table; }
    ~TpProvider() { recomp_launcher_unregister_mod_text_paths(&table); }
};

TEST(ModTextPath, ARegisteredDescriptionIsKeptReplacedAndRemoved) {
    const TpProvider a;
    const TpProvider b;
    const RecompLauncherCModTextPath images = tp_desc("Images", {"*.png", "*.bmp"});
    const RecompLauncherCModTextPath music = tp_desc("Music", {"*.ogg"});
    RecompLauncherCModTextPath out;

    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "pack", "art", "file", &images));
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "pack", "art", "file", &music));
    ASSERT_TRUE(recomp_launcher_get_mod_text_path_v1(a.get(), "pack", "art", "file", &out));
    EXPECT_TRUE(tp_same(out, music));
    // One entry: a single removal leaves nothing behind.
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "pack", "art", "file", nullptr));
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_FALSE(recomp_launcher_get_mod_text_path_v1(a.get(), "pack", "art", "file", &out));
    EXPECT_TRUE(tp_same(out, RecompLauncherCModTextPath{}));
    EXPECT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "pack", "art", "file", nullptr));

    // Every part of the key counts; a null feature is the empty one.
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "pack", nullptr, "file", &images));
    struct Key {
        const RecompLauncherCModProvider* provider;
        const char* package;
        const char* feature;
        const char* option;
        bool found;
    };
    const Key keys[] = {
        {a.get(), "pack", nullptr, "file", true}, {a.get(), "pack", "", "file", true},  {b.get(), "pack", "", "file", false},
        {a.get(), "Pack", "", "file", false},     {a.get(), "pack", "art", "file", false}, {a.get(), "pack", "", "file2", false},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string(k.package) + "/" + (k.feature ? k.feature : "(null)") + "/" + k.option);
        EXPECT_EQ(recomp_launcher_get_mod_text_path_v1(k.provider, k.package, k.feature, k.option, &out), k.found);
        EXPECT_TRUE(tp_same(out, k.found ? images : RecompLauncherCModTextPath{}));
    }
    // Pattern cells past the count are not copied.
    RecompLauncherCModTextPath noisy = tp_desc("Saves", {"*.sav"});
    std::memset(noisy.patterns[3], 'x', sizeof noisy.patterns[3]);
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(b.get(), "pack", "", "save", &noisy));
    ASSERT_TRUE(recomp_launcher_get_mod_text_path_v1(b.get(), "pack", "", "save", &out));
    EXPECT_STREQ(out.patterns[0], "*.sav");
    EXPECT_EQ(out.patterns[3][0], '\0');

    recomp_launcher_unregister_mod_text_paths(a.get());
    EXPECT_FALSE(recomp_launcher_get_mod_text_path_v1(a.get(), "pack", nullptr, "file", &out));
    EXPECT_TRUE(recomp_launcher_get_mod_text_path_v1(b.get(), "pack", "", "save", &out));
}

TEST(ModTextPath, BadKeysAndDescriptionsAreRefused) {
    const TpProvider a;
    const std::string id95(95, 'i');
    const std::string id96(96, 'i');
    const RecompLauncherCModTextPath good = tp_desc("Files", {"*.bin"});
    RecompLauncherCModTextPath nine = tp_desc("Files", {"*.a", "*.b", "*.c", "*.d", "*.e", "*.f", "*.g", "*.h"});
    nine.pattern_count = 9;
    RecompLauncherCModTextPath negative = good;
    negative.pattern_count = -1;
    RecompLauncherCModTextPath unterminated_pattern = good;
    std::memset(unterminated_pattern.patterns[0], 'p', sizeof unterminated_pattern.patterns[0]);
    RecompLauncherCModTextPath unterminated_label = good;
    std::memset(unterminated_label.filter_label, 'l', sizeof unterminated_label.filter_label);
    RecompLauncherCModTextPath empty_pattern = tp_desc("Files", {"*.bin", ""});
    RecompLauncherCModTextPath eight = tp_desc("Files", {"*.a", "*.b", "*.c", "*.d", "*.e", "*.f", "*.g", "*.h"});
    RecompLauncherCModTextPath longest = tp_desc("Files", {std::string(63, 'p').c_str()});
    struct Case {
        const char* name;
        const RecompLauncherCModProvider* provider;
        const char* package;
        const char* feature;
        const char* option;
        const RecompLauncherCModTextPath* desc;
        bool accepted;
    };
    const Case cases[] = {
        {"no provider", nullptr, "p", "f", "o", &good, false},
        {"no package", a.get(), nullptr, "f", "o", &good, false},
        {"empty package", a.get(), "", "f", "o", &good, false},
        {"96-character package", a.get(), id96.c_str(), "f", "o", &good, false},
        {"95-character package", a.get(), id95.c_str(), "f", "o", &good, true},
        {"96-character feature", a.get(), "p", id96.c_str(), "o", &good, false},
        {"95-character feature", a.get(), "p", id95.c_str(), "o", &good, true},
        {"no option", a.get(), "p", "f", nullptr, &good, false},
        {"empty option", a.get(), "p", "f", "", &good, false},
        {"96-character option", a.get(), "p", "f", id96.c_str(), &good, false},
        {"95-character option", a.get(), "p", "f", id95.c_str(), &good, true},
        {"nine patterns", a.get(), "p", "f", "nine", &nine, false},
        {"a negative count", a.get(), "p", "f", "negative", &negative, false},
        {"a 64-character pattern", a.get(), "p", "f", "long", &unterminated_pattern, false},
        {"a 128-character label", a.get(), "p", "f", "label", &unterminated_label, false},
        {"an empty pattern", a.get(), "p", "f", "empty", &empty_pattern, false},
        {"eight patterns", a.get(), "p", "f", "eight", &eight, true},
        {"a 63-character pattern", a.get(), "p", "f", "longest", &longest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recomp_launcher_register_mod_text_path_v1(c.provider, c.package, c.feature, c.option, c.desc),
                  c.accepted);
        RecompLauncherCModTextPath out;
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(recomp_launcher_get_mod_text_path_v1(c.provider, c.package, c.feature, c.option, &out), c.accepted);
        EXPECT_TRUE(tp_same(out, c.accepted ? *c.desc : RecompLauncherCModTextPath{}));
    }
    // A refused replacement keeps the entry as it was.
    EXPECT_FALSE(recomp_launcher_register_mod_text_path_v1(a.get(), "p", "f", "eight", &nine));
    RecompLauncherCModTextPath out;
    ASSERT_TRUE(recomp_launcher_get_mod_text_path_v1(a.get(), "p", "f", "eight", &out));
    EXPECT_TRUE(tp_same(out, eight));
    EXPECT_FALSE(recomp_launcher_get_mod_text_path_v1(a.get(), "p", "f", "eight", nullptr));
}

TEST(ModTextPath, TheRegistryHoldsAtMost128Entries) {
    const TpProvider a;
    const TpProvider b;
    const RecompLauncherCModTextPath d = tp_desc("Files", {"*.bin"});
    for (int i = 0; i < 127; ++i) {
        ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "p", "f", std::to_string(i).c_str(), &d)) << i;
    }
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(b.get(), "p", "f", "last", &d));
    EXPECT_FALSE(recomp_launcher_register_mod_text_path_v1(a.get(), "p", "f", "129th", &d));
    EXPECT_FALSE(recomp_launcher_register_mod_text_path_v1(b.get(), "p", "f", "129th", &d));
    // A full registry still replaces and removes.
    const RecompLauncherCModTextPath other = tp_desc("Other", {"*.dat"});
    EXPECT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "p", "f", "5", &other));
    EXPECT_TRUE(recomp_launcher_register_mod_text_path_v1(b.get(), "p", "f", "129th", nullptr));
    EXPECT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "p", "f", "6", nullptr));
    EXPECT_TRUE(recomp_launcher_register_mod_text_path_v1(a.get(), "p", "f", "129th", &d));
    EXPECT_FALSE(recomp_launcher_register_mod_text_path_v1(b.get(), "p", "f", "130th", &d));
    // Dropping one provider's entries makes room.
    recomp_launcher_unregister_mod_text_paths(a.get());
    EXPECT_TRUE(recomp_launcher_register_mod_text_path_v1(b.get(), "p", "f", "130th", &d));
    RecompLauncherCModTextPath out;
    EXPECT_TRUE(recomp_launcher_get_mod_text_path_v1(b.get(), "p", "f", "last", &out));
}

// A provider that records the option writes it receives.
struct TpWrite {
    std::string slot, package, feature, option, value;
};
std::vector<TpWrite> g_tp_writes;
int g_tp_answer = 1;

int tp_set_option(void* user, const char* package, const char* option, const char* value) {
    EXPECT_EQ(user, &g_tp_writes);
    g_tp_writes.push_back({"set_option", package, "", option, value});
    return g_tp_answer;
}

int tp_feature_set_option(void* user, const char* package, const char* feature, const char* option, const char* value) {
    EXPECT_EQ(user, &g_tp_writes);
    g_tp_writes.push_back({"feature_set_option", package, feature, option, value});
    return g_tp_answer;
}

TEST(ModTextPath, AValueIsWrittenThroughTheMatchingSlot) {
    RecompLauncherCModProvider p{};
    p.user_data = &g_tp_writes;
    p.set_option = tp_set_option;
    p.feature_set_option = tp_feature_set_option;
    RecompLauncherCModProvider no_slots{};
    const std::string value127(127, 'v');
    const std::string value128(128, 'v');
    struct Case {
        const char* name;
        const RecompLauncherCModProvider* provider;
        const char* package;
        const char* feature;
        const char* option;
        const char* value;
        int answer;
        bool result;
        const char* slot;  // null: the provider is not called
    };
    const Case cases[] = {
        {"a feature's option", &p, "pack", "art", "file", "/a/b.png", 1, true, "feature_set_option"},
        {"a package-level option", &p, "pack", "", "file", "/a/b.png", 1, true, "set_option"},
        {"a null feature", &p, "pack", nullptr, "file", "x", 1, true, "set_option"},
        {"the provider refuses", &p, "pack", "art", "file", "x", 0, false, "feature_set_option"},
        {"a 127-character value", &p, "pack", "art", "file", value127.c_str(), 1, true, "feature_set_option"},
        {"a 128-character value", &p, "pack", "art", "file", value128.c_str(), 1, false, nullptr},
        {"no value", &p, "pack", "art", "file", nullptr, 1, false, nullptr},
        {"no option", &p, "pack", "art", nullptr, "x", 1, false, nullptr},
        {"no package", &p, nullptr, "art", "file", "x", 1, false, nullptr},
        {"no provider", nullptr, "pack", "art", "file", "x", 1, false, nullptr},
        {"no slot", &no_slots, "pack", "art", "file", "x", 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_tp_writes.clear();
        g_tp_answer = c.answer;
        EXPECT_EQ(launcher_mod_text_path_set(c.provider, c.package, c.feature, c.option, c.value), c.result);
        if (c.slot == nullptr) {
            EXPECT_TRUE(g_tp_writes.empty());
            continue;
        }
        ASSERT_EQ(g_tp_writes.size(), 1u);
        EXPECT_EQ(g_tp_writes[0].slot, c.slot);
        EXPECT_EQ(g_tp_writes[0].package, c.package);
        EXPECT_EQ(g_tp_writes[0].feature, c.feature != nullptr ? c.feature : "");
        EXPECT_EQ(g_tp_writes[0].option, c.option);
        EXPECT_EQ(g_tp_writes[0].value, c.value);
    }
}

}  // namespace
