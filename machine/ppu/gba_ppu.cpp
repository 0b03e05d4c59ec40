#include "machine/ppu/gba_ppu.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_video_memory.h"
#include "machine/ppu/gba_wide_compositor.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "src/platform/log.h"

namespace gba {

using video::rd16;
using video::rd32;
using video::sext28;

GbaPpu::GbaPpu() : work_buffer(kBufferBytes), latched_buffer(kBufferBytes) {}

GbaPpu::~GbaPpu() = default;

u32 GbaPpu::tick(u32 cycles, u16 vcount_compare) {
    if (cycles < kCyclesPerLine) {
        // Less than a line: at most one line end, with an HBlank on either
        // side of it.
        const u32 total = cycle_remainder + cycles;
        cycle_remainder = total % kCyclesPerDot;
        u32 to = dot + total / kCyclesPerDot;
        u32 events = dot < kHBlankDot && to >= kHBlankDot ? GbaPpuEvents::kHBlank : 0;
        if (to < kDotsPerLine) {
            dot = to;
            return events;
        }
        to -= kDotsPerLine;
        if (to >= kHBlankDot) events |= GbaPpuEvents::kHBlank;
        dot = to;
        return events | next_line(vcount_compare);
    }
    const u64 total = u64{cycle_remainder} + cycles;
    u64 dots = total / kCyclesPerDot;
    cycle_remainder = static_cast<u32>(total % kCyclesPerDot);
    u32 events = 0;
    while (dots) {
        const u32 boundary = dot < kHBlankDot ? kHBlankDot : kDotsPerLine;
        const u32 step = static_cast<u32>(std::min<u64>(dots, boundary - dot));
        dot += step;
        dots -= step;
        if (dot == kHBlankDot) events |= GbaPpuEvents::kHBlank;
        if (dot == kDotsPerLine) {
            dot = 0;
            events |= next_line(vcount_compare);
        }
    }
    return events;
}

u32 GbaPpu::next_line(u16 vcount_compare) {
    u32 events = 0;
    if ((background_wait[0] | background_wait[1] | background_wait[2] | background_wait[3]) != 0) [[unlikely]] {
        for (u8& wait : background_wait) wait = wait != 0 ? static_cast<u8>(wait - 1) : u8{0};
    }
    if (++line == kLinesPerFrame) {
        line = 0;
        ++frame_counter;
        events |= GbaPpuEvents::kNewFrame;
    }
    if (line == kVBlankLine) events |= GbaPpuEvents::kVBlank;
    vcount = static_cast<u16>(line);
    if (line == vcount_compare) events |= GbaPpuEvents::kVCountMatch;
    return events;
}

void GbaPpu::note_affine_reference_write(u32 bg, bool y) {
    if (bg != 2 && bg != 3) return;
    GbaAffineReference& ref = affine_reference[bg - 2];
    (y ? ref.y_reload : ref.x_reload) = true;
}

namespace {

// A little-endian word, written byte by byte (the compiler makes it one store).
void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// The reference point of line `l`: taken from the registers at `regs`
// (BGnPA of the layer) at line 0, after a reset or after a CPU write.
inline void take_line_reference(GbaAffineReference& ref, u32 l, const u8* regs) {
    if (l == 0 || !ref.x_valid || ref.x_reload) ref.x = sext28(rd32(regs + 8));
    if (l == 0 || !ref.y_valid || ref.y_reload) ref.y = sext28(rd32(regs + 12));
    ref.x_valid = ref.y_valid = true;
    ref.x_reload = ref.y_reload = false;
}

u32 pb_of(const u8* regs) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(rd16(regs + 2)))); }
u32 pd_of(const u8* regs) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(rd16(regs + 6)))); }

// The layers of DISPCNT in each mode that start their lines from the
// reference points: the affine and bitmap backgrounds.
constexpr u16 kReferenceLayers[8] = {0, 0x0400, 0x0C00, 0x0400, 0x0400, 0x0400, 0, 0};

// Whether a native line reads the reference points: not under forced blank,
// and only through an affine or bitmap layer that is on.
bool line_reads_references(u16 dispcnt) {
    return !(dispcnt & 0x80) && (dispcnt & kReferenceLayers[dispcnt & 7]) != 0;
}

// What latch_affine_references does to the reference points, for a line
// that does not read them.
[[gnu::always_inline]] inline void step_affine_references(GbaAffineReference (&refs)[2], u32 l, const u8* io) {
    // Past line 0, with both points valid and neither written, only the
    // steps remain: all four flags in one compare.
    constexpr u32 kSteady = 0x0101;  // x_valid, y_valid set; x_reload, y_reload clear
    static_assert(offsetof(GbaAffineReference, y_reload) == offsetof(GbaAffineReference, x_valid) + 3);
    const auto flags = [](const GbaAffineReference& ref) {
        u32 v;
        std::memcpy(&v, reinterpret_cast<const u8*>(&ref) + offsetof(GbaAffineReference, x_valid), 4);
        return v;
    };
    if (l == 0 || flags(refs[0]) != kSteady || flags(refs[1]) != kSteady) {
        take_line_reference(refs[0], l, io + video::kBg2Pa);
        take_line_reference(refs[1], l, io + video::kBg3Pa);
    }
    for (u32 bg = 0; bg < 2; ++bg) {
        const u8* regs = io + (bg == 0 ? video::kBg2Pa : video::kBg3Pa);
        GbaAffineReference& ref = refs[bg];
        ref.x = static_cast<i32>(static_cast<u32>(ref.x) + pb_of(regs));
        ref.y = static_cast<i32>(static_cast<u32>(ref.y) + pd_of(regs));
    }
}

}  // namespace

// Takes the reference points the hardware uses for this line and writes them
// into a private copy of the display registers, as BGnX - line x PB and
// BGnY - line x PD, so that a compositor computing register + line x PB gets
// the internal point. Then steps the points for the next line.
void GbaPpu::latch_affine_references(u32 l, const u8* io, u8* latched_io) {
    std::memcpy(latched_io, io, kLatchedIoBytes);
    for (u32 bg = 0; bg < 2; ++bg) {
        const u32 base = bg == 0 ? video::kBg2Pa : video::kBg3Pa;
        GbaAffineReference& ref = affine_reference[bg];
        take_line_reference(ref, l, io + base);
        const u32 pb = pb_of(io + base), pd = pd_of(io + base);
        const u32 x = (static_cast<u32>(ref.x) - l * pb) & 0x0FFFFFFF;
        const u32 y = (static_cast<u32>(ref.y) - l * pd) & 0x0FFFFFFF;
        put32(latched_io + base + 8, x);
        put32(latched_io + base + 12, y);
        ref.x = static_cast<i32>(static_cast<u32>(ref.x) + pb);
        ref.y = static_cast<i32>(static_cast<u32>(ref.y) + pd);
    }
}

// The rows above and below the native picture, drawn once a frame at line 0
// from the registers of line 0.
void GbaPpu::draw_margin_lines(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette,
                               bool upscale) {
    const u32 vw = view_width();
    u8* work = work_buffer.data();
    auto draw = [&](int l) {
        render_scanline_wide_impl<false>(work, l, dispcnt, io, vram, oam, palette, vw, margin_left, margin_top,
                                         nullptr, nullptr);
        const u32 row = static_cast<u32>(l + static_cast<int>(margin_top));
        if (upscale) high_resolution->upscale_line(row, work + size_t{row} * vw * 3);
    };
    for (int l = -static_cast<int>(margin_top); l < 0; ++l) draw(l);
    for (int l = 160; l < 160 + static_cast<int>(margin_bottom); ++l) draw(l);
}

void GbaPpu::render_scanline(u32 l, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette) {
    if (l >= kVBlankLine) return;
    dispcnt = shown_display_control(dispcnt);
    // The native view alone, on a line that does not read the reference
    // points: the registers go to the compositor as they are.
    const bool margins = has_margins();
    if (!high_resolution && !line_observer && !margins && rasterization_enabled && !line_reads_references(dispcnt) &&
        compositor_fast_paths().affine_steps) {
        step_affine_references(affine_reference, l, io);
        render_native_row(work_buffer.data() + size_t{l} * 240 * 3, l, dispcnt, io, vram, oam, palette,
                          &sprite_lines_, &backdrop_colours_);
        return;
    }
    render_scanline_latched(l, dispcnt, io, vram, oam, palette);
}

[[gnu::noinline]] void GbaPpu::render_scanline_latched(u32 l, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                                     const u8* palette) {
    const bool margins = has_margins();
    const u32 vw = view_width(), vh = view_height();
    GbaHighResolutionFrame* hr = high_resolution.get();
    if (hr) {
        try {
            hr->configure(vw, vh);
            if (l == 0) hr->begin_frame();
        } catch (const std::length_error&) {
            refuse_high_resolution(hr->scale);
            hr = nullptr;
        }
    }
    if (line_observer) line_observer->line_rendering(*this, l, dispcnt, io, vram, oam, palette);

    u8 latched_io[kLatchedIoBytes];
    latch_affine_references(l, io, latched_io);
    if (!rasterization_enabled) return;

    namespace fp = foreign_presentation_internal;
    bool active = false;
    if (hr) {
        auto* sampler = (fp::g_foreign_background || fp::g_foreign_screen_overlay) ? nullptr : affine_sampler;
        active = hr->begin_line(static_cast<int>(l), margin_left, margin_top, dispcnt, latched_io, vram, palette,
                                sampler, g_ws_affine_filter_enabled != 0);
    }

    u8* work = work_buffer.data();
    const int wl = static_cast<int>(l);
    auto native = [&] {
        render_native_row(work + size_t{l} * 240 * 3, l, dispcnt, latched_io, vram, oam, palette, &sprite_lines_,
                          &backdrop_colours_);
    };
    auto wide = [&](u8* out, unsigned width, unsigned left, unsigned top, GbaHighResolutionFrame* frame,
                    bool* native_out) {
        render_scanline_wide_impl<false>(out, wl, dispcnt, latched_io, vram, oam, palette, width, left, top, frame,
                                         native_out);
    };

    if (!hr) {
        if (!margins) {
            native();
            return;
        }
        if (l == 0 && (margin_top || margin_bottom)) draw_margin_lines(dispcnt, io, vram, oam, palette, false);
        wide(work, vw, margin_left, margin_top, nullptr, nullptr);
        return;
    }

    if (!margins) {
        u8* row = work + size_t{l} * 240 * 3;
        if (!active) {
            native();
            hr->upscale_line(l, row);
        } else if (!hr->deferred() || fp::any_published()) {
            native();
            wide(hr->native_scratch.data(), 240, 0, 0, hr, nullptr);
        } else {
            bool plain = false;
            wide(hr->native_scratch.data(), 240, 0, 0, hr, &plain);
            if (!(plain && hr->try_render_native_line(row, dispcnt))) native();
        }
        return;
    }

    if (l == 0 && (margin_top || margin_bottom)) draw_margin_lines(dispcnt, io, vram, oam, palette, true);
    if (active) {
        wide(work, vw, margin_left, margin_top, hr, nullptr);
    } else {
        wide(work, vw, margin_left, margin_top, nullptr, nullptr);
        const u32 row = l + margin_top;
        hr->upscale_line(row, work + size_t{row} * vw * 3);
    }
}

void GbaPpu::render(u8* out, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette) const {
    dispcnt = shown_display_control(dispcnt);
    if (!has_margins()) {
        for (u32 l = 0; l < kVBlankLine; ++l)
            render_scanline_impl<false, false, false>(out, l, dispcnt, io, vram, oam, palette);
        return;
    }
    const u32 vw = view_width();
    for (int l = -static_cast<int>(margin_top); l < 160 + static_cast<int>(margin_bottom); ++l)
        render_scanline_wide_impl<false>(out, l, dispcnt, io, vram, oam, palette, vw, margin_left, margin_top,
                                         nullptr, nullptr);
}

void GbaPpu::mark_framebuffer_latched() {
    // Without margins every row of the view is drawn again before the next
    // latch (each of lines 0..159 at its HBlank; a state load or a reset
    // rewrites the work buffer itself), so what the work buffer holds after
    // the latch is never seen: the buffers can trade places instead of
    // copying. With margins a state load keeps the margin rows the work
    // buffer held, so that view copies.
    const bool margins = has_margins();
    if (rasterization_enabled && !margins && compositor_fast_paths().latch_by_swap)
        work_buffer.swap(latched_buffer);
    else if (rasterization_enabled)
        std::memcpy(latched_buffer.data(), work_buffer.data(), size_t{view_width()} * view_height() * 3);
    frame_latched = true;
    if (high_resolution) high_resolution->latch();
    if (line_observer) line_observer->frame_latched();
}

void GbaPpu::latch_framebuffer(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* palette) {
    render(work_buffer.data(), dispcnt, io, vram, oam, palette);
    mark_framebuffer_latched();
}

void GbaPpu::set_view_margins(u32 left, u32 right, u32 top, u32 bottom) {
    left = std::min(left, kMaxMarginX);
    right = std::min(right, kMaxMarginX);
    top = std::min(top, kMaxMarginY);
    bottom = std::min(bottom, kMaxMarginY);
    if (left != margin_left || right != margin_right || top != margin_top || bottom != margin_bottom) {
        frame_latched = false;
        if (high_resolution) high_resolution->invalidate();
    }
    margin_left = left;
    margin_right = right;
    margin_top = top;
    margin_bottom = bottom;
}

void GbaPpu::set_internal_resolution(u32 factor, bool (*sampler)(int, int)) {
    if (factor < 1 || factor > 128) throw std::invalid_argument("internal resolution factor must be from 1 through 128");
    affine_sampler = sampler;
    if (high_resolution && high_resolution->scale == factor) return;
    if (factor == 1) {
        high_resolution.reset();
        refused_factor_ = 0;
        return;
    }
    if (!high_resolution && factor == refused_factor_ && view_width() == refused_width_ &&
        view_height() == refused_height_)
        return;
    auto frame = std::make_unique<GbaHighResolutionFrame>(factor);
    frame->surface_budget = high_resolution_budget;
    frame->set_deferred_rendering(deferred_requested);
    try {
        frame->configure(view_width(), view_height());
    } catch (const std::length_error&) {
        refuse_high_resolution(factor);
        return;
    }
    high_resolution = std::move(frame);
}

void GbaPpu::refuse_high_resolution(u32 factor) {
    high_resolution.reset();
    const u32 w = view_width(), h = view_height();
    if (factor == refused_factor_ && w == refused_width_ && h == refused_height_) return;
    refused_factor_ = factor;
    refused_width_ = w;
    refused_height_ = h;
    const u64 bytes = 2 * u64{factor} * w * factor * h * 3;
    korvane::platform::log_line(korvane::platform::LogCategory::kPpu, korvane::platform::LogLevel::kWarning,
                                "internal resolution %u refused: a %ux%u view needs %.1f MiB of picture surfaces, "
                                "above the budget of %.1f MiB; staying at 1\n",
                                factor, w, h, static_cast<double>(bytes) / (1 << 20),
                                static_cast<double>(high_resolution_budget) / (1 << 20));
}

void GbaPpu::set_rasterization_enabled(bool on) {
    rasterization_enabled = on;
    if (!on) {
        std::fill(work_buffer.begin(), work_buffer.end(), u8{0});
        std::fill(latched_buffer.begin(), latched_buffer.end(), u8{0});
    }
}

void GbaPpu::reset() {
    if (high_resolution) high_resolution->invalidate();
    frame_latched = false;
    cycle_remainder = 0;
    line = 0;
    dot = 0;
    vcount = 0;
    frame_counter = 0;
    affine_reference[0] = {};
    affine_reference[1] = {};
    std::fill(std::begin(background_wait), std::end(background_wait), u8{0});
    foreign_presentation_internal::clear();
    std::fill(work_buffer.begin(), work_buffer.end(), u8{0xFF});
    std::fill(latched_buffer.begin(), latched_buffer.end(), u8{0xFF});
}

void GbaPpu::render_presentation_scanline(const GbaPpu& source, u32 l, u16 dispcnt, const u8* io, const u8* vram,
                                          const u8* oam, const u8* palette) {
    affine_reference[0] = source.affine_reference[0];
    affine_reference[1] = source.affine_reference[1];
    render_scanline(l, dispcnt, io, vram, oam, palette);
}

}  // namespace gba
