// The picture processor's "PPU0" save-state section.
//
//   0   u32 line         4   u32 dot          8   u32 cycle remainder
//   12  u16 VCOUNT       14  u64 frame counter 22 u8 latched flag
//   23  the latched native window: 160 rows of 240 RGB888 pixels
//
// Margins, the internal resolution, the affine reference points, the lines
// backgrounds still wait after being switched on and the work buffer are not
// stored. A restore is checked whole before anything changes:
// the counters must lie inside the frame, so a damaged state cannot send the
// dot and line stepping past their wrap points.
#include <cstring>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_wide_view_hooks.h"

namespace gba {
namespace {

constexpr u32 kNativeWidth = 240;
constexpr u32 kNativeHeight = 160;
constexpr size_t kRowBytes = size_t{kNativeWidth} * 3;

struct PpuSection {
    u32 line = 0;
    u32 dot = 0;
    u32 cycle_remainder = 0;
    u16 vcount = 0;
    u64 frame_counter = 0;
    bool frame_latched = false;
    const u8* picture = nullptr;
};

bool read_section(korvane::debug::SnapshotReader& r, PpuSection& s) {
    s.line = r.u32();
    s.dot = r.u32();
    s.cycle_remainder = r.u32();
    s.vcount = r.u16();
    s.frame_counter = r.u64();
    s.frame_latched = r.boolean();
    s.picture = r.take(GbaPpu::kSnapshotPictureBytes);
    return r.ok && r.remaining() == 0 && s.line < GbaPpu::kLinesPerFrame && s.dot < GbaPpu::kDotsPerLine &&
           s.cycle_remainder < GbaPpu::kCyclesPerDot && s.vcount < GbaPpu::kLinesPerFrame;
}

}  // namespace

void GbaPpu::serialize(korvane::debug::SnapshotWriter& writer) const {
    writer.u32(line);
    writer.u32(dot);
    writer.u32(cycle_remainder);
    writer.u16(vcount);
    writer.u64(frame_counter);
    writer.boolean(frame_latched);
    const size_t stride = size_t{view_width()} * 3;
    if (stride == kRowBytes && margin_top == 0) {
        writer.bytes(latched_buffer.data(), kSnapshotPictureBytes);
        return;
    }
    const u8* origin = latched_buffer.data() + size_t{margin_top} * stride + size_t{margin_left} * 3;
    for (u32 row = 0; row < kNativeHeight; ++row) writer.bytes(origin + row * stride, kRowBytes);
}

bool GbaPpu::validate_snapshot(korvane::debug::SnapshotReader reader) {
    PpuSection section;
    return read_section(reader, section);
}

bool GbaPpu::deserialize(korvane::debug::SnapshotReader& reader) {
    PpuSection s;
    if (!read_section(reader, s)) {
        reader.ok = false;
        return false;
    }

    if (high_resolution) high_resolution->invalidate();
    foreign_presentation_internal::clear();
    line = s.line;
    dot = s.dot;
    cycle_remainder = s.cycle_remainder;
    vcount = s.vcount;
    frame_counter = s.frame_counter;

    if (!has_margins()) {
        frame_latched = s.frame_latched;
        std::memcpy(latched_buffer.data(), s.picture, kSnapshotPictureBytes);
        std::memcpy(work_buffer.data(), latched_buffer.data(), kSnapshotPictureBytes);
    } else {
        // The restored picture waits in the work buffer for the next VBlank.
        frame_latched = false;
        const size_t stride = size_t{view_width()} * 3;
        u8* origin = work_buffer.data() + size_t{margin_top} * stride + size_t{margin_left} * 3;
        for (u32 row = 0; row < kNativeHeight; ++row)
            std::memcpy(origin + row * stride, s.picture + row * kRowBytes, kRowBytes);
        g_ws_pillarbox_left = 0;
        g_ws_pillarbox_right = 0;
        g_ws_pillarbox = g_ws_authored_margin_layers == 0 ? 1 : 0;
    }

    // The next rendered line takes BG2 and BG3 X and Y from the registers.
    affine_reference[0] = {};
    affine_reference[1] = {};
    for (u8& wait : background_wait) wait = 0;
    return true;
}

}  // namespace gba
