/*
 * Tests saving and loading the picture processor: the counters, the latched flag and the native
 * 240 x 160 picture. Payloads are made with payload_of and read back through a reader into another
 * processor, often one with different margins. Margins are never stored, so a load has to place
 * the picture to suit the receiving view. Loading also resets presentation state that lives
 * outside the payload, and a refused payload must leave the target as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "tests/machine/snapshot_bytes.h"

namespace {

using gba::GbaPpu;
using snapshot_test::get;
using snapshot_test::payload_of;
using snapshot_test::put;
using snapshot_test::reader_over;

constexpr size_t kPicture = GbaPpu::kSnapshotPictureBytes;

// i * 7 alone repeats after 256 bytes, which would make rows 16 apart equal, since 16 x 720 = 45 x
// 256. The slow i / 4099 term tells them apart, so a misplaced row is noticed.
void fill_pattern(gba::ZeroedBuffer<u8>& buffer, u8 seed) {
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<u8>(i * 7 + seed + i / 4099);
}

// Dot 307 and remainder 3 are the largest values a load accepts. The frame counter needs more than
// 32 bits, so a shortened field would show.
std::unique_ptr<GbaPpu> ppu_mid_frame() {
    auto ppu = std::make_unique<GbaPpu>();
    ppu->line = 161;
    ppu->dot = 307;
    ppu->cycle_remainder = 3;
    ppu->vcount = 161;
    ppu->frame_counter = 0x123456789ull;
    ppu->frame_latched = true;
    fill_pattern(ppu->latched_buffer, 1);
    return ppu;
}

TEST(PpuSnapshot, RoundTripWithoutMargins) {
    auto source = ppu_mid_frame();
    const std::vector<u8> bytes = payload_of(*source);
    ASSERT_EQ(bytes.size(), GbaPpu::kSnapshotBytes);
    // The fields lie back to back in bytes 0 to 22: line, dot and remainder with 4 bytes each,
    // VCOUNT with 2 at 12, the frame counter with 8 at 14 and the latched flag at 22.
    EXPECT_EQ(get(bytes, 0, 4), 161u);
    EXPECT_EQ(get(bytes, 14, 8), 0x123456789ull);
    EXPECT_EQ(bytes[22], 1);

    auto target = std::make_unique<GbaPpu>();
    // Different contents beforehand prove that the load overwrites the work buffer too; without
    // margins the picture goes to both buffers.
    fill_pattern(target->work_buffer, 9);
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(target->deserialize(reader));
    EXPECT_EQ(target->line, 161u);
    EXPECT_EQ(target->dot, 307u);
    EXPECT_EQ(target->cycle_remainder, 3u);
    EXPECT_EQ(target->vcount, 161);
    EXPECT_EQ(target->frame_counter, 0x123456789ull);
    EXPECT_TRUE(target->frame_latched);
    EXPECT_EQ(0, std::memcmp(target->latched_buffer.data(), source->latched_buffer.data(), kPicture));
    EXPECT_EQ(0, std::memcmp(target->work_buffer.data(), target->latched_buffer.data(), kPicture));
    EXPECT_EQ(payload_of(*target), bytes);
}

TEST(PpuSnapshot, MarginsAreNotPartOfThePicture) {
    auto wide = std::make_unique<GbaPpu>();
    wide->set_view_margins(40, 40, 0, 0);
    fill_pattern(wide->latched_buffer, 3);
    const std::vector<u8> bytes = payload_of(*wide);
    ASSERT_EQ(bytes.size(), GbaPpu::kSnapshotBytes);

    auto narrow = std::make_unique<GbaPpu>();
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(narrow->deserialize(reader));
    // The saved view is 40 + 240 + 40 = 320 pixels wide, so a native row begins 120 bytes into
    // each stored row of 960.
    const size_t wide_stride = 320 * 3;
    for (size_t row = 0; row < 160; ++row) {
        ASSERT_EQ(0, std::memcmp(narrow->latched_buffer.data() + row * 720,
                                 wide->latched_buffer.data() + row * wide_stride + 40 * 3, 720))
            << row;
    }

    // Into a view with margins the picture waits in the work buffer.
    auto framed = std::make_unique<GbaPpu>();
    // Makes a view of 248 x 168 with the native picture starting at column 8, row 4.
    framed->set_view_margins(8, 0, 4, 4);
    framed->frame_latched = true;
    // A copy of the contents, needed to show that the load leaves the latched buffer alone in this
    // case.
    const gba::ZeroedBuffer<u8> latched_before = framed->latched_buffer;
    g_ws_authored_margin_layers = 0;
    g_ws_pillarbox = 0;
    // A value other than the expected 0, so that the check below sees the load reset it.
    g_ws_pillarbox_left = 5;
    const std::vector<u8> native = payload_of(*narrow);
    reader = reader_over(native);
    ASSERT_TRUE(framed->deserialize(reader));
    EXPECT_FALSE(framed->frame_latched);
    EXPECT_EQ(framed->latched_buffer, latched_before);
    const size_t stride = 248 * 3;
    for (size_t row = 0; row < 160; ++row) {
        ASSERT_EQ(0, std::memcmp(framed->work_buffer.data() + (row + 4) * stride + 8 * 3,
                                 narrow->latched_buffer.data() + row * 720, 720))
            << row;
    }
    EXPECT_EQ(g_ws_pillarbox, 1);
    EXPECT_EQ(g_ws_pillarbox_left, 0);
    // These globals outlive the test, so the bars are switched off again for the tests that
    // follow.
    g_ws_pillarbox = 0;
}

TEST(PpuSnapshot, LoadClearsForeignPresentationAndAffineReferences) {
    // Static storage keeps the published background valid for as long as its pointer is
    // registered.
    static const u16 background[240 * 160] = {};
    gba::foreign_presentation_internal::set_background(background);
    auto ppu = std::make_unique<GbaPpu>();
    ppu->affine_reference[1].x = 77;
    ppu->affine_reference[1].x_valid = true;
    const std::vector<u8> bytes = payload_of(*ppu_mid_frame());
    korvane::debug::SnapshotReader reader = reader_over(bytes);
    ASSERT_TRUE(ppu->deserialize(reader));
    EXPECT_FALSE(gba::foreign_presentation_internal::any_published());
    EXPECT_EQ(ppu->affine_reference[1].x, 0);
    EXPECT_FALSE(ppu->affine_reference[1].x_valid);
}

TEST(PpuSnapshot, RefusesCountersOutsideTheFrameAndShortPayloads) {
    // Each value is the first one out of range: a frame has 228 lines of 308 dots, and a dot lasts
    // 4 cycles.
    const snapshot_test::Patch patches[] = {
        {"line 228", 0, 228, 4},
        {"line far out", 0, 0xFFFFFFFF, 4},
        {"dot 308", 4, 308, 4},
        {"cycle remainder 4", 8, 4, 4},
        {"VCOUNT 228", 12, 228, 2},
    };
    const std::vector<u8> good = payload_of(*ppu_mid_frame());
    // Checks the validator and the load separately, because both must refuse. The line and flag
    // set here must survive, which requires checking the whole payload before storing any of it.
    auto check_refused = [](const std::vector<u8>& bytes, const char* name) {
        auto target = std::make_unique<GbaPpu>();
        target->line = 5;
        target->frame_latched = true;
        EXPECT_FALSE(GbaPpu::validate_snapshot(reader_over(bytes))) << name;
        korvane::debug::SnapshotReader reader = reader_over(bytes);
        EXPECT_FALSE(target->deserialize(reader)) << name;
        EXPECT_FALSE(reader.ok) << name;
        EXPECT_EQ(target->line, 5u) << name;
        EXPECT_TRUE(target->frame_latched) << name;
        // The good picture starts with byte 1, from the pattern's seed, so a 0 here means that no
        // pixel was copied.
        EXPECT_EQ(target->latched_buffer[0], 0) << name;
    };
    for (const auto& p : patches) {
        std::vector<u8> bytes = good;
        put(bytes, p.offset, p.value, p.width);
        check_refused(bytes, p.name);
    }
    // 22 bytes stop before the latched flag, and 23 hold all the fields but no picture. One byte
    // too many is refused as well.
    for (size_t length : {size_t{0}, size_t{22}, size_t{23}, good.size() - 1, good.size() + 1}) {
        std::vector<u8> bytes = good;
        bytes.resize(length);
        check_refused(bytes, "cut short or overlong");
    }
    std::vector<u8> edge = good;
    // The last valid line, set in both the line counter and VCOUNT, must still pass.
    put(edge, 0, 227, 4);
    put(edge, 12, 227, 2);
    EXPECT_TRUE(GbaPpu::validate_snapshot(reader_over(edge)));
}

}  // namespace
