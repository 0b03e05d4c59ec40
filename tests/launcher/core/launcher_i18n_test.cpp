// Text lookup while every language reads as English.
#include "launcher/core/launcher_i18n.h"

#include <gtest/gtest.h>

namespace {

TEST(LauncherI18n, EnglishTextComesBackAsPassedAndNullAsEmpty) {
    const char* text = "Saved";
    EXPECT_EQ(launcher_i18n_text(text), text);  // the same pointer: valid as long as the caller's text
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

}  // namespace
