// The GPU compositor's upload planes: what a row becomes, and every frame the
// packer refuses because the shader could not draw it as the CPU does.
#include "src/runtime/host/hd_gpu_pack.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/src/runtime/host/draw_frame_fixture.h"

namespace {

using draw_frame_test::Frame;
using draw_frame_test::Images;
using draw_frame_test::make_frame;

TEST(HdGpuPack, PlanesCarryEveryRowKind) {
    const Images images;
    const Frame::DrawFrame frame = make_frame(images, 240, 160, 3, 7);
    korvane::HdGpuUpload up;
    // The 1024 is the largest texture side allowed; the 240x160 view and the 256-pixel image both
    // fit.
    ASSERT_TRUE(korvane::hd_gpu_pack(frame, 1024, up));

    // Row 41 has both affine layers on, as the fixture turns BG3 off where n % 5 is 3 and both
    // layers off where it is 4.
    const Frame::DrawLine& job = frame.lines[41];
    // Each row takes 8 texels of 4 integers, so row 41 starts at integer 1312. The BG2 record
    // starts at integer 8 and the BG3 record 12 later at 20, with x at offset 2 of a record and
    // dpc at offset 9.
    const i32* meta = &up.metadata[41 * 8 * 4];
    EXPECT_EQ(meta[0], 1);
    EXPECT_EQ(meta[2], job.bldcnt);
    EXPECT_EQ(meta[4], static_cast<i32>(job.evy));
    EXPECT_EQ(meta[8], 1);  // BG2 valid
    EXPECT_EQ(meta[10], job.lines[0].x);
    EXPECT_EQ(meta[20], 1);  // BG3 valid
    EXPECT_EQ(meta[29], job.lines[1].dpc);
    const u32 j = 17;
    const i32* top = &up.top[(41 * 240 + j) * 4];
    const Frame::Pixel& t = job.top[j];
    EXPECT_EQ(top[0], t.color);
    EXPECT_EQ(top[1], t.key);
    // The layer fills bits 0 to 2, followed by t1, t2 and valid in bits 3 to 5. The six window
    // bits fill 8 to 13, which leaves 14 free for blank. Layer 4 with t1 and valid set, window
    // 0x3F and no blank gives 4 + 8 + 32 + 16128 = 16172.
    EXPECT_EQ(top[2], t.layer | t.t1 << 3 | t.t2 << 4 | t.valid << 5 | job.window[j] << 8 | job.blank[j] << 14);
    EXPECT_EQ(up.palette[41 * 256 + 200], job.palette[200]);
    EXPECT_EQ(up.images[41][0], images.a);
    EXPECT_EQ(up.images[41][1], images.b);

    const u8* rgb = &frame.lines[85].rgb[3 * j];
    EXPECT_EQ(up.metadata[85 * 8 * 4], 2);
    // An upscaled row puts its finished colour in the fourth integer of the top plane, red in the
    // low byte: 1, 2, 3 gives 0x030201.
    EXPECT_EQ(up.top[(85 * 240 + j) * 4 + 3], rgb[0] | rgb[1] << 8 | rgb[2] << 16);
    EXPECT_EQ(up.images[85][0], nullptr);
    EXPECT_EQ(up.images[44][0], nullptr) << "a row whose layers are off binds no image";
}

TEST(HdGpuPack, RefusesMalformedFrames) {
    const Images images;
    const Frame::DrawFrame good = make_frame(images, 240, 160, 4, 3);
    korvane::HdGpuUpload up;
    // The unspoiled frame has to pack first, so that each refusal below comes from the case's own
    // change or its limit.
    ASSERT_TRUE(korvane::hd_gpu_pack(good, 1024, up));
    // Row 41 has both affine layers, row 85 is an upscaled row.
    auto bg2 = [](Frame::DrawFrame& f) -> gba::GbaAffineLine& { return f.lines[41].lines[0]; };
    // A control's top two bits give the image side as 128 shifted left by their value. Setting
    // 0x4000 on BG2 therefore asks for 256 while image a has 128. The case with limit 239 leaves
    // the frame alone, because its width of 240 is already too large.
    const struct {
        const char* what;
        std::function<void(Frame::DrawFrame&)> spoil;
        u32 limit = 1024;
    } cases[] = {
        {"width below 240", [](Frame::DrawFrame& f) { f.view_width = 239; }},
        {"width above 1280", [](Frame::DrawFrame& f) { f.view_width = 1281; }},
        {"height below 160", [](Frame::DrawFrame& f) { f.view_height = 159; }},
        {"height above 864", [](Frame::DrawFrame& f) { f.view_height = 865; }},
        {"scale 1", [](Frame::DrawFrame& f) { f.scale = 1; }},
        {"scale 129", [](Frame::DrawFrame& f) { f.scale = 129; }},
        {"one job short", [](Frame::DrawFrame& f) { f.lines.pop_back(); }},
        {"view side above the texture limit", [](Frame::DrawFrame&) {}, 239},
        {"upscaled row one pixel short", [](Frame::DrawFrame& f) { f.lines[85].rgb.resize(239 * 3); }},
        {"row never captured", [](Frame::DrawFrame& f) { f.lines[5].kind = 0; }},
        {"row of an unknown kind", [](Frame::DrawFrame& f) { f.lines[5].kind = 3; }},
        {"left margin beyond the width", [](Frame::DrawFrame& f) { f.lines[5].left = 241; }},
        {"top candidate layer 6", [](Frame::DrawFrame& f) { f.lines[5].top[3].layer = 6; }},
        {"second candidate layer 6", [](Frame::DrawFrame& f) { f.lines[5].second[3].layer = 6; }},
        {"EVY 17", [](Frame::DrawFrame& f) { f.lines[5].evy = 17; }},
        {"top row short", [](Frame::DrawFrame& f) { f.lines[5].top.pop_back(); }},
        {"second row short", [](Frame::DrawFrame& f) { f.lines[5].second.pop_back(); }},
        {"window row short", [](Frame::DrawFrame& f) { f.lines[5].window.pop_back(); }},
        {"blank row short", [](Frame::DrawFrame& f) { f.lines[5].blank.pop_back(); }},
        {"x beyond 2^29", [&](Frame::DrawFrame& f) { bg2(f).x = (i64{1} << 29) + 1; }},
        {"y below -2^29", [&](Frame::DrawFrame& f) { bg2(f).y = -(i64{1} << 29) - 1; }},
        {"pa beyond 32768", [&](Frame::DrawFrame& f) { bg2(f).pa = 32769; }},
        {"pc below -32768", [&](Frame::DrawFrame& f) { bg2(f).pc = -32769; }},
        // At scale 4 the step bound is min(2147483647 / 3, 2^27) = 2^27.
        {"dx beyond 2^27", [&](Frame::DrawFrame& f) { bg2(f).dx = (i64{1} << 27) + 1; }},
        {"dy below -2^27", [&](Frame::DrawFrame& f) { bg2(f).dy = -(i64{1} << 27) - 1; }},
        {"dpa beyond 65535", [&](Frame::DrawFrame& f) { bg2(f).dpa = 65536; }},
        {"dpc below -65535", [&](Frame::DrawFrame& f) { bg2(f).dpc = -65536; }},
        {"BG2 image missing", [](Frame::DrawFrame& f) { f.lines[41].surfaces[0] = nullptr; }},
        {"BG2 record in slot 1", [&](Frame::DrawFrame& f) { bg2(f).slot = 1; }},
        {"image smaller than its control", [&](Frame::DrawFrame& f) { bg2(f).control |= 0x4000; }},
        {"image index vector short",
         [](Frame::DrawFrame& f) {
             // The surface is shared with the good frame and const, so the case shortens a copy
             // and points only its own frame at it.
             auto image = std::make_shared<Frame::IndexedSurface>(*f.lines[41].surfaces[0]);
             image->index.pop_back();
             f.lines[41].surfaces[0] = image;
         }},
        {"image above the texture limit",
         [](Frame::DrawFrame& f) {
             // Both size bits set ask for 128 << 3 = 1024, which the new image matches. Record and
             // image agree, and the limit of 1000 is what refuses the frame.
             f.lines[41].lines[1].control |= 0xC000;
             f.lines[41].surfaces[1] = draw_frame_test::make_image(1024, 9);
         },
         1000},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that changes do not add up from one case to the next.
        Frame::DrawFrame bad = good;
        c.spoil(bad);
        EXPECT_FALSE(korvane::hd_gpu_pack(bad, c.limit, up)) << c.what;
    }
}

TEST(HdGpuPack, StepBoundFollowsTheScale) {
    // At scale 128 the bound is 2147483647 / 127 = 16909320, below 2^27.
    const Images images;
    Frame::DrawFrame f = make_frame(images, 240, 160, 128, 5);
    korvane::HdGpuUpload up;
    // The step times scale - 1 has to fit a signed 32-bit integer. 16909320 * 127 = 2147483640
    // fits, while one more gives 2147483767, above 2147483647.
    f.lines[41].lines[0].dx = 16909320;
    EXPECT_TRUE(korvane::hd_gpu_pack(f, 1024, up));
    f.lines[41].lines[0].dx = 16909321;
    EXPECT_FALSE(korvane::hd_gpu_pack(f, 1024, up));
}

}  // namespace
