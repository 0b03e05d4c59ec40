// The picture processing unit as the machine sees it: dot and line timing of
// the 228-line, 308-dot frame, the display events crossed by each advance,
// the internal affine reference points of BG2 and BG3, the RGB888 work buffer
// the lines are composed into, the copy latched at VBlank, the four margins
// of the widened view and the optional high-resolution frame.
//
// The device stepper drives it: tick, then render_scanline at each HBlank of
// lines 0..159 and mark_framebuffer_latched at VBlank. The I/O register file
// derives DISPSTAT bits 0-2 and VCOUNT from `line`, `dot` and `vcount`.
#pragma once

#include <memory>
#include <vector>

#include "machine/core/snapshot.h"
#include "machine/core/zeroed_buffer.h"
#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_sprite_lines.h"
#include "src/platform/types.h"

namespace gba {

// One byte per event, each 0 or 1, packed into the word `tick` returns.
struct GbaPpuEvents {
    u8 vblank_entered;
    u8 hblank_entered;
    u8 vcount_match;
    u8 new_frame;

    static constexpr u32 kVBlank = 0x00000001;
    static constexpr u32 kHBlank = 0x00000100;
    static constexpr u32 kVCountMatch = 0x00010000;
    static constexpr u32 kNewFrame = 0x01000000;

    static GbaPpuEvents from_word(u32 w) {
        return {static_cast<u8>(w & 0xFF), static_cast<u8>((w >> 8) & 0xFF), static_cast<u8>((w >> 16) & 0xFF),
                static_cast<u8>(w >> 24)};
    }
};

// Internal reference point of an affine background, 20.8 fixed point with 28
// significant bits, as the hardware keeps it between lines.
// The four flags follow each other, in this order (the picture processor
// tests them together).
struct GbaAffineReference {
    i32 x = 0;
    i32 y = 0;
    bool x_valid = false;
    bool y_valid = false;
    bool x_reload = false;
    bool y_reload = false;
};

class GbaPpu;

// Optional observer of line rendering and frame latching.
class GbaPpuLineObserver {
public:
    virtual ~GbaPpuLineObserver() = default;
    virtual void line_rendering(const GbaPpu& ppu, u32 line, u16 dispcnt, const u8* io, const u8* vram,
                                const u8* oam, const u8* palette) = 0;
    virtual void frame_latched() = 0;
};

class GbaPpu {
public:
    static constexpr u32 kCyclesPerDot = 4;
    static constexpr u32 kDotsPerLine = 308;
    static constexpr u32 kHBlankDot = 252;
    // DISPSTAT's H-Blank flag reads 0 for the first 1006 cycles of every line
    // (GBATEK, LCD dimensions: "Although the drawing time is only 960 cycles
    // (240*4), the H-Blank flag is "0" for a total of 1006 cycles"), so it
    // rises two cycles before the HBlank start at dot 252, where the line is
    // composed and the HBlank interrupt and DMA happen.
    static constexpr u32 kHBlankFlagCycle = 1006;
    static constexpr u32 kLinesPerFrame = 228;
    static constexpr u32 kVBlankLine = 160;
    static constexpr u32 kCyclesPerLine = kDotsPerLine * kCyclesPerDot;      // 1232
    static constexpr u32 kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;  // 280896
    static constexpr u32 kMaxViewWidth = 1280;
    static constexpr u32 kMaxViewHeight = 864;
    static constexpr u32 kMaxMarginX = 520;
    static constexpr u32 kMaxMarginY = 352;
    static constexpr size_t kBufferBytes = size_t{kMaxViewWidth} * kMaxViewHeight * 3;
    static constexpr size_t kLatchedIoBytes = 0x60;

    GbaPpu();
    ~GbaPpu();
    GbaPpu(const GbaPpu&) = delete;
    GbaPpu& operator=(const GbaPpu&) = delete;

    // Advances by `cycles`; `vcount_compare` is DISPSTAT bits 15..8. Returns
    // the OR of the events crossed, as a GbaPpuEvents word.
    u32 tick(u32 cycles, u16 vcount_compare);
    // The cycle of the line the picture processor is at (0..1231).
    u32 line_cycle() const { return dot * kCyclesPerDot + cycle_remainder; }
    // Whether DISPSTAT's H-Blank flag reads 1.
    bool hblank_flag() const { return line_cycle() >= kHBlankFlagCycle; }
    // Cycles until the next change the CPU can see: the H-Blank flag's rise,
    // the HBlank start, or the line's end; at least 1. (The flag's rise is no
    // event of `tick`; a step that ends there finds nothing else to do.)
    u32 cycles_until_next_event() const {
        const u32 at = line_cycle();
        const u32 target = at < kHBlankFlagCycle               ? kHBlankFlagCycle
                           : at < kHBlankDot * kCyclesPerDot ? kHBlankDot * kCyclesPerDot
                                                               : kCyclesPerLine;
        return target > at ? target - at : 1;
    }
    // Cycles until the next event of `tick`: the HBlank start or the line's
    // end (the H-Blank flag's rise left out, which only a read of DISPSTAT
    // sees, and a read works the flag out from the line's cycle); at least 1.
    u32 cycles_until_next_tick_event() const {
        const u32 at = line_cycle();
        const u32 target = at < kHBlankDot * kCyclesPerDot ? kHBlankDot * kCyclesPerDot : kCyclesPerLine;
        return target > at ? target - at : 1;
    }
    // Advances by fewer cycles than cycles_until_next_event(): what `tick`
    // does when it crosses no event, without its loop.
    void advance_within_line(u32 cycles) {
        const u32 total = cycle_remainder + cycles;
        dot += total / kCyclesPerDot;
        cycle_remainder = total % kCyclesPerDot;
    }

    // DISPCNT changed from `old` to `now`: a background switched on shows
    // from the third line after (the picture processor's enable takes three
    // lines), one switched off is gone at once.
    void note_display_control_write(u16 old, u16 now) {
        for (u32 n = 0; n < 4; ++n) {
            const u16 bit = static_cast<u16>(0x100u << n);
            if (!(now & bit))
                background_wait[n] = 0;
            else if (!(old & bit))
                background_wait[n] = kBackgroundEnableLines;
        }
    }
    // DISPCNT as the lines show it: without the backgrounds still waiting.
    u16 shown_display_control(u16 dispcnt) const {
        if ((background_wait[0] | background_wait[1] | background_wait[2] | background_wait[3]) == 0) return dispcnt;
        for (u32 n = 0; n < 4; ++n)
            if (background_wait[n] != 0) dispcnt = static_cast<u16>(dispcnt & ~(0x100u << n));
        return dispcnt;
    }

    // Composes `line` (0..159) at its HBlank. `io` is the 1 KiB register block.
    void render_scanline(u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette);
    // A CPU write touched BGnX (y false) or BGnY (y true); n other than 2 or 3 is ignored.
    void note_affine_reference_write(u32 bg, bool y);

    void mark_framebuffer_latched();
    void latch_framebuffer(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette);
    // The last latched frame. A latch may swap the two buffers, so a reader
    // takes this pointer afresh after every frame rather than keeping it.
    const u8* latched_framebuffer() const { return latched_buffer.data(); }

    // Draws the whole view into `out` (view width x view height x 3) from the
    // registers as they stand; touches no state.
    void render(u8* out, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette) const;

    void set_view_margins(u32 left, u32 right, u32 top, u32 bottom);
    u32 view_width() const { return 240 + margin_left + margin_right; }
    u32 view_height() const { return 160 + margin_top + margin_bottom; }

    // 1 = off, 2..128 = supersampling factor; anything else throws
    // std::invalid_argument and changes nothing. A factor whose picture
    // surfaces would exceed `high_resolution_budget` for the view leaves the
    // picture processor without a frame (factor 1) and says so on stderr,
    // once; the same happens when a later view change exceeds it.
    void set_internal_resolution(u32 factor, bool (*sampler)(int, int));

    void set_rasterization_enabled(bool on);
    void reset();
    // Takes both affine reference records from `source`, then renders the line.
    void render_presentation_scanline(const GbaPpu& source, u32 line, u16 dispcnt, const u8* io, const u8* vram,
                                      const u8* oam, const u8* palette);

    // The "PPU0" save-state section (gba_ppu_snapshot.cpp): line, dot, cycle
    // remainder, VCOUNT, frame counter, the latched flag and the latched
    // native 240 x 160 picture as RGB888.
    static constexpr size_t kSnapshotPictureBytes = size_t{240} * 160 * 3;
    static constexpr size_t kSnapshotBytes = 23 + kSnapshotPictureBytes;
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // True when `deserialize` would take the payload; changes nothing.
    static bool validate_snapshot(korvane::debug::SnapshotReader reader);
    // Takes a whole payload with its counters inside the frame; otherwise
    // (false, reader failed) changes nothing.
    bool deserialize(korvane::debug::SnapshotReader& reader);

    // State, in declaration order; the run loop, the debug server and the
    // snapshot section read these directly.
    std::unique_ptr<GbaHighResolutionFrame> high_resolution;
    bool deferred_requested = false;
    u64 high_resolution_budget = GbaHighResolutionFrame::kDefaultSurfaceBudget;
    bool (*affine_sampler)(int layer, int line) = nullptr;
    GbaPpuLineObserver* line_observer = nullptr;
    bool rasterization_enabled = true;
    u32 line = 0;
    u32 dot = 0;
    u32 cycle_remainder = 0;
    u16 vcount = 0;
    u64 frame_counter = 0;
    ZeroedBuffer<u8> work_buffer;
    ZeroedBuffer<u8> latched_buffer;
    bool frame_latched = false;
    GbaAffineReference affine_reference[2];
    // Lines each background still waits after being switched on (0: shown).
    // Not part of a saved state: a restore shows every enabled background.
    static constexpr u8 kBackgroundEnableLines = 3;
    u8 background_wait[4] = {};
    u32 margin_left = 0;
    u32 margin_right = 0;
    u32 margin_top = 0;
    u32 margin_bottom = 0;

private:
    bool has_margins() const { return margin_left || margin_right || margin_top || margin_bottom; }
    // Steps to the start of the next line; the events of that start.
    u32 next_line(u16 vcount_compare);
    void refuse_high_resolution(u32 factor);
    // render_scanline on a line that takes a private copy of the display
    // registers: the affine reference points, the margins, the
    // high-resolution frame and the line observer.
    void render_scanline_latched(u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                                 const u8* palette);
    void latch_affine_references(u32 line, const u8* io, u8* latched_io);
    void draw_margin_lines(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette,
                           bool upscale);

    // The sprites of each native line, kept while OAM stays the same.
    GbaSpriteLines sprite_lines_;
    // The colours of the last backdrop-only native line.
    GbaBackdropColours backdrop_colours_;
    // The factor and view size of the last refused frame (factor 0: none).
    u32 refused_factor_ = 0;
    u32 refused_width_ = 0;
    u32 refused_height_ = 0;
};

}  // namespace gba
