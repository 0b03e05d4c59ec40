// Page buffers: zero-filled, writable to the last byte, and moved rather
// than copied.
#include "src/platform/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

using korvane::platform::PageBuffer;

TEST(PageBuffer, ZeroFilledAndWritableToTheEnd) {
    for (size_t bytes : {size_t{1}, size_t{4096}, size_t{5} << 20}) {
        SCOPED_TRACE(bytes);
        PageBuffer b(bytes);
        ASSERT_NE(b.data(), nullptr);
        EXPECT_EQ(b.size(), bytes);
        EXPECT_EQ(b.data()[0], 0);
        EXPECT_EQ(b.data()[bytes - 1], 0);
        b.data()[0] = 1;
        b.data()[bytes - 1] = 2;
        EXPECT_EQ(b.data()[bytes - 1], 2);
    }
}

TEST(PageBuffer, EmptyAndMoved) {
    PageBuffer none(0);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);

    PageBuffer a(8192);
    a.data()[100] = 7;
    std::uint8_t* at = a.data();
    PageBuffer b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.data(), at);
    EXPECT_EQ(b.data()[100], 7);
    PageBuffer c(4096);
    c = std::move(b);
    EXPECT_EQ(c.data(), at);
    EXPECT_EQ(c.size(), 8192u);
    EXPECT_EQ(b.data(), nullptr);
}

}  // namespace
