#include "src/platform/env.h"

#include <gtest/gtest.h>

namespace {

using namespace korvane::platform;

// The one rule, with either default, and the rules of their own a few
// switches keep.
TEST(EnvRules, TextToSwitchTable) {
    struct Case {
        const char* value;  // null: unset
        bool off_by_default, on_by_default, on_unless_zero, set_not_zero, any, one_prefix;
    };
    const Case cases[] = {
        {nullptr, false, true, true, false, false, false},
        {"", false, true, true, true, true, false},
        {"0", false, false, false, false, true, false},
        {"00", false, false, true, true, true, false},
        {"0x1", false, false, true, true, true, false},
        {"1", true, true, true, true, true, true},
        {"yes", true, true, true, true, true, false},
        {"10", true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(switch_text_on(c.value), c.off_by_default);
        EXPECT_EQ(switch_text_on(c.value, true), c.on_by_default);
        EXPECT_EQ(env_rule::on_unless_exactly_zero(c.value), c.on_unless_zero);
        EXPECT_EQ(env_rule::set_and_not_exactly_zero(c.value), c.set_not_zero);
        EXPECT_EQ(env_rule::any_value(c.value), c.any);
        EXPECT_EQ(env_rule::on_when_one_prefix(c.value), c.one_prefix);
    }
}

TEST(EnvSwitch, ReadsTheProcessEnvironment) {
    ASSERT_TRUE(env_set("KV_ENV_TEST_SWITCH", ""));
    EXPECT_FALSE(env_switch("KV_ENV_TEST_SWITCH"));
    EXPECT_TRUE(env_switch("KV_ENV_TEST_SWITCH", true));
    EXPECT_TRUE(env_switch("KV_ENV_TEST_SWITCH", env_rule::any_value));
    EXPECT_FALSE(env_switch("KV_ENV_TEST_SWITCH", env_rule::any_value, EnvEmpty::kIsUnset));
    ASSERT_TRUE(env_set("KV_ENV_TEST_SWITCH", "2"));
    EXPECT_TRUE(env_switch("KV_ENV_TEST_SWITCH"));
    EXPECT_EQ(env_get("KV_ENV_TEST_SWITCH").value_or(""), "2");
    ASSERT_TRUE(env_set("KV_ENV_TEST_SWITCH", "0"));
    EXPECT_FALSE(env_switch("KV_ENV_TEST_SWITCH", true));
    ASSERT_TRUE(env_unset("KV_ENV_TEST_SWITCH"));
    EXPECT_FALSE(env_get("KV_ENV_TEST_SWITCH").has_value());
    EXPECT_FALSE(env_switch("KV_ENV_TEST_SWITCH"));
    EXPECT_TRUE(env_switch("KV_ENV_TEST_SWITCH", true));
    EXPECT_TRUE(env_switch("KV_ENV_TEST_SWITCH", env_rule::on_unless_exactly_zero));
}

// A slot answers as env_raw does after every change made through env_set
// and env_unset, each slot with its own empty rule, set before its first
// read or after it.
TEST(EnvSlot, FollowsEveryChange) {
    ASSERT_TRUE(env_set("KV_ENV_TEST_SLOT", "first"));
    EnvSlot as_value{"KV_ENV_TEST_SLOT"};
    EnvSlot empty_unset{"KV_ENV_TEST_SLOT", EnvEmpty::kIsUnset};
    EnvSlot other{"KV_ENV_TEST_SLOT_OTHER"};
    ASSERT_NE(env_raw(as_value), nullptr);
    EXPECT_STREQ(env_raw(as_value), "first");
    EXPECT_STREQ(env_raw(as_value), "first");
    EXPECT_EQ(env_raw(other), nullptr);
    ASSERT_TRUE(env_set("KV_ENV_TEST_SLOT", ""));
    ASSERT_NE(env_raw(as_value), nullptr);
    EXPECT_STREQ(env_raw(as_value), "");
    EXPECT_EQ(env_raw(empty_unset), nullptr);
    ASSERT_TRUE(env_set("KV_ENV_TEST_SLOT_OTHER", "2"));
    ASSERT_NE(env_raw(other), nullptr);
    EXPECT_STREQ(env_raw(other), "2");
    ASSERT_TRUE(env_set("KV_ENV_TEST_SLOT", "second"));
    EXPECT_STREQ(env_raw(as_value), "second");
    EXPECT_STREQ(env_raw(empty_unset), "second");
    ASSERT_TRUE(env_unset("KV_ENV_TEST_SLOT"));
    ASSERT_TRUE(env_unset("KV_ENV_TEST_SLOT_OTHER"));
    EXPECT_EQ(env_raw(as_value), nullptr);
    EXPECT_EQ(env_raw(empty_unset), nullptr);
    EXPECT_EQ(env_raw(other), nullptr);
}

// The user's code set follows the environment at each call; a locale the
// system does not have reads as the C locale's.
TEST(EnvCodeSet, FollowsTheUserLocale) {
    const auto saved = env_get("LC_ALL");
    struct Case {
        const char* lc_all;
        const char* code_set;
    };
    for (const Case& c : {Case{"C", "ANSI_X3.4-1968"}, Case{"C.UTF-8", "UTF-8"}, Case{"xx_YY.NOPE", "ANSI_X3.4-1968"}}) {
        ASSERT_TRUE(env_set("LC_ALL", c.lc_all));
        EXPECT_EQ(user_code_set(), c.code_set) << c.lc_all;
    }
    if (saved) {
        env_set("LC_ALL", *saved);
    } else {
        env_unset("LC_ALL");
    }
}

}  // namespace
