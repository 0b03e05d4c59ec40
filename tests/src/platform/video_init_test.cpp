#include "src/platform/video_init.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/platform/env.h"

namespace {

using namespace korvane::platform;

// The software rasteriser's thread count: asked for where the environment
// is silent, a number the user gave kept as it is.
TEST(SoftwareRenderThreads, SetOnlyWhereTheEnvironmentIsSilent) {
    const std::optional<std::string> before = env_get("LP_NUM_THREADS");
    struct Case {
        const char* given;  // null: unset
        const char* after;
    };
    for (const Case& c : {Case{nullptr, "4"}, Case{"16", "16"}, Case{"0", "0"}, Case{"", "4"}}) {
        SCOPED_TRACE(c.given ? c.given : "(unset)");
        if (c.given) {
            ASSERT_TRUE(env_set("LP_NUM_THREADS", c.given));
        } else {
            ASSERT_TRUE(env_unset("LP_NUM_THREADS"));
        }
        limit_software_render_threads();
        EXPECT_EQ(env_get("LP_NUM_THREADS"), std::optional<std::string>(c.after));
    }
    if (before) {
        env_set("LP_NUM_THREADS", *before);
    } else {
        env_unset("LP_NUM_THREADS");
    }
}

}  // namespace
