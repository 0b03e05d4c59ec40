// Packing a draw frame into the GPU compositor's planes, refusing what the
// shader's 32-bit integer arithmetic could not draw exactly.
#include "src/runtime/host/hd_gpu_pack.h"

#include <algorithm>

namespace korvane {

namespace {

using HdFrame = gba::GbaHighResolutionFrame;

bool within(i64 v, i64 limit) { return v >= -limit && v <= limit; }

// Each sub-row adds (i x dx) / S with i up to S - 1, so dx is bounded so
// that the product stays a 32-bit value.
bool affine_in_range(const gba::GbaAffineLine& l, u32 scale) {
    const i64 step_limit = std::min<i64>(2147483647 / (scale - 1), i64{1} << 27);
    return within(l.x, i64{1} << 29) && within(l.y, i64{1} << 29) && within(l.pa, 32768) && within(l.pc, 32768) &&
           within(l.dx, step_limit) && within(l.dy, step_limit) && within(l.dpa, 65535) && within(l.dpc, 65535);
}

bool candidate_ok(const HdFrame::Pixel& p) { return p.layer <= 5; }

i32 candidate_flags(const HdFrame::Pixel& p) {
    return p.layer | (p.t1 ? 1 << 3 : 0) | (p.t2 ? 1 << 4 : 0) | (p.valid ? 1 << 5 : 0);
}

}  // namespace

bool hd_gpu_pack(const HdFrame::DrawFrame& frame, u32 texture_limit, HdGpuUpload& out) {
    const u32 w = frame.view_width, h = frame.view_height, s = frame.scale;
    if (w < 240 || w > 1280 || h < 160 || h > 864 || s < 2 || s > 128 || frame.lines.size() != h) return false;
    if (std::max(w, h) > texture_limit) return false;
    out.width = w;
    out.height = h;
    out.scale = s;
    out.top.assign(size_t{w} * h * 4, 0);
    out.second.assign(size_t{w} * h * 4, 0);
    out.metadata.assign(size_t{8} * h * 4, 0);
    out.palette.assign(size_t{256} * h, 0);
    out.images.assign(h, {});

    for (u32 n = 0; n < h; ++n) {
        const HdFrame::DrawLine& job = frame.lines[n];
        i32* meta = &out.metadata[size_t{n} * 8 * 4];
        i32* top = &out.top[size_t{n} * w * 4];
        i32* second = &out.second[size_t{n} * w * 4];
        meta[0] = static_cast<i32>(job.kind);
        if (job.kind == 2) {
            if (job.rgb.size() != size_t{w} * 3) return false;
            for (u32 j = 0; j < w; ++j) {
                const u8* c = &job.rgb[3 * j];
                top[4 * j + 3] = c[0] | c[1] << 8 | c[2] << 16;
            }
            continue;
        }
        if (job.kind != 1 || job.left > w || job.evy > 16) return false;
        if (job.top.size() != w || job.second.size() != w || job.window.size() != w || job.blank.size() != w)
            return false;
        meta[1] = static_cast<i32>(job.left);
        meta[2] = job.bldcnt;
        meta[3] = job.bldalpha;
        meta[4] = static_cast<i32>(job.evy);
        meta[5] = job.filter ? 1 : 0;
        for (u32 slot = 0; slot < 2; ++slot) {
            const gba::GbaAffineLine& l = job.lines[slot];
            if (!l.valid) continue;
            const u32 size = 128u << (l.control >> 14);
            const auto& image = job.surfaces[slot];
            if (l.slot != slot || !image || image->size != size || image->index.size() != size_t{size} * size ||
                size > texture_limit || !affine_in_range(l, s))
                return false;
            i32* m = meta + 8 + slot * 12;
            const i32 values[12] = {1,
                                    l.control,
                                    static_cast<i32>(l.x),
                                    static_cast<i32>(l.y),
                                    static_cast<i32>(l.pa),
                                    static_cast<i32>(l.pc),
                                    static_cast<i32>(l.dx),
                                    static_cast<i32>(l.dy),
                                    static_cast<i32>(l.dpa),
                                    static_cast<i32>(l.dpc),
                                    0,
                                    0};
            std::copy(values, values + 12, m);
            out.images[n][slot] = image;
        }
        std::copy(job.palette, job.palette + 256, &out.palette[size_t{n} * 256]);
        for (u32 j = 0; j < w; ++j) {
            const HdFrame::Pixel& t = job.top[j];
            const HdFrame::Pixel& u = job.second[j];
            if (!candidate_ok(t) || !candidate_ok(u)) return false;
            top[4 * j] = t.color;
            top[4 * j + 1] = t.key;
            top[4 * j + 2] = candidate_flags(t) | (job.window[j] & 0x3F) << 8 | (job.blank[j] ? 1 << 14 : 0);
            second[4 * j] = u.color;
            second[4 * j + 1] = u.key;
            second[4 * j + 2] = candidate_flags(u);
        }
    }
    return true;
}

}  // namespace korvane
