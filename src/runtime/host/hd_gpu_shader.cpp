// The compositor's shaders. The fragment shader repeats the CPU supersampler
// in 32-bit integers: the packer only lets through values whose arithmetic
// stays exact, and signed division is written out to truncate toward zero.
#include "src/runtime/host/hd_gpu_shader.h"

namespace korvane {

const char* const kHdGpuVertexShader = R"(#version 130
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kHdGpuFragmentShader = R"(#version 130
uniform isampler2D top_plane;
uniform isampler2D second_plane;
uniform isampler2D metadata;
uniform usampler2D palette_plane;
uniform usampler2D surface0;
uniform usampler2D surface1;
uniform sampler2D grading;
uniform ivec2 source_size;
uniform ivec2 output_size;
uniform int scale;
uniform int graded;
out vec4 result;

struct Candidate {
    int color;
    int key;
    int layer;
    bool t1;
    bool t2;
    bool valid;
};

Candidate candidate(ivec4 t) {
    return Candidate(t.x, t.y, t.z & 7, ((t.z >> 3) & 1) != 0, ((t.z >> 4) & 1) != 0, ((t.z >> 5) & 1) != 0);
}

void insert(inout Candidate top, inout Candidate second, Candidate c) {
    if (c.key < top.key) {
        second = top;
        top = c;
    } else if (c.key < second.key) {
        second = c;
    }
}

// Signed division truncating toward zero, divisor positive.
int tdiv(int a, int b) { return a >= 0 ? a / b : -((-a) / b); }

int index_at(int slot, int x, int y) {
    if (slot == 0) return int(texelFetch(surface0, ivec2(x, y), 0).r);
    return int(texelFetch(surface1, ivec2(x, y), 0).r);
}

int palette_at(int row, int index) { return int(texelFetch(palette_plane, ivec2(index, row), 0).r); }

int channel(int c0, int c1, int c2, int c3, ivec4 w, int shift) {
    int sum = ((c0 >> shift) & 31) * w.x + ((c1 >> shift) & 31) * w.y + ((c2 >> shift) & 31) * w.z +
              ((c3 >> shift) & 31) * w.w + 32768;
    return (sum >> 16) & 31;
}

// The colour of the sample at (x, y) (20.8 fixed point); false for no pixel.
bool affine_texel(int slot, int row, int size, bool wrap, bool filtered, int x, int y, out int color) {
    int tx = x >> 8;
    int ty = y >> 8;
    if (wrap) {
        tx &= size - 1;
        ty &= size - 1;
    } else if (tx < 0 || ty < 0 || tx >= size || ty >= size) {
        return false;
    }
    int index = index_at(slot, tx, ty);
    color = 0;
    if (index == 0) return false;
    color = palette_at(row, index);
    if (!filtered) return true;
    int rx = tx + 1;
    int ry = ty + 1;
    if (wrap) {
        rx &= size - 1;
        ry &= size - 1;
    } else if (rx >= size || ry >= size) {
        return true;
    }
    int right = index_at(slot, rx, ty);
    int lower = index_at(slot, tx, ry);
    int corner = index_at(slot, rx, ry);
    if (right == 0 || lower == 0 || corner == 0) return true;
    int fx = x & 255;
    int fy = y & 255;
    ivec4 w = ivec4((256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy);
    int c0 = color;
    int c1 = palette_at(row, right);
    int c2 = palette_at(row, lower);
    int c3 = palette_at(row, corner);
    color = channel(c0, c1, c2, c3, w, 0) | (channel(c0, c1, c2, c3, w, 5) << 5) |
            (channel(c0, c1, c2, c3, w, 10) << 10);
    return true;
}

int expand(int c) { return (c << 3) | (c >> 2); }

// The colour effects of the pair as 8-bit R, G, B.
ivec3 write_color(Candidate top, Candidate second, int bldcnt, int bldalpha, int evy) {
    int mode = (bldcnt >> 6) & 3;
    int eva = min(16, bldalpha & 31);
    int evb = min(16, (bldalpha >> 8) & 31);
    evy = min(16, evy);
    int c = top.color;
    int r = c & 31;
    int g = ((c >> 4) & 0x3E) | (c >> 15);
    int b = (c >> 10) & 31;
    bool sprite_top = top.layer == 4;
    if (top.t1 && (mode == 1 || sprite_top) && second.valid && second.t2 && !(sprite_top && second.layer == 4)) {
        int s = second.color;
        r = min(31, (r * eva + (s & 31) * evb + 8) >> 4);
        g = min(63, (g * eva + (((s >> 4) & 0x3E) | (s >> 15)) * evb + 8) >> 4);
        b = min(31, (b * eva + ((s >> 10) & 31) * evb + 8) >> 4);
    } else if (top.t1 && mode == 2) {
        r += ((31 - r) * evy + 8) >> 4;
        g += ((63 - g) * evy + 8) >> 4;
        b += ((31 - b) * evy + 8) >> 4;
    } else if (top.t1 && mode == 3) {
        r -= (r * evy + 7) >> 4;
        g -= (g * evy + 7) >> 4;
        b -= (b * evy + 7) >> 4;
    }
    return ivec3(expand(r), expand(g >> 1), expand(b));
}

ivec4 meta(int texel, int row) { return texelFetch(metadata, ivec2(texel, row), 0); }

void main() {
    ivec2 o = ivec2(gl_FragCoord.xy);
    ivec2 s = o;
    if (output_size != source_size) s = ivec2((uvec2(o) * uvec2(source_size)) / uvec2(output_size));
    int S = scale;
    int col = s.x / S;
    int row = s.y / S;
    int k = s.x - col * S;
    int i = s.y - row * S;
    ivec4 m0 = meta(0, row);
    ivec4 t = texelFetch(top_plane, ivec2(col, row), 0);
    ivec3 rgb;
    if (m0.x == 2) {
        rgb = ivec3(t.w & 255, (t.w >> 8) & 255, (t.w >> 16) & 255);
    } else if (((t.z >> 14) & 1) != 0) {
        rgb = ivec3(0);
    } else {
        Candidate top = candidate(t);
        Candidate second = candidate(texelFetch(second_plane, ivec2(col, row), 0));
        int win = (t.z >> 8) & 63;
        int left = m0.y;
        int bldcnt = m0.z;
        ivec4 m1 = meta(1, row);
        for (int slot = 0; slot < 2; ++slot) {
            ivec4 a = meta(2 + 3 * slot, row);
            ivec4 b = meta(3 + 3 * slot, row);
            ivec4 d = meta(4 + 3 * slot, row);
            int layer = 2 + slot;
            if (a.x == 0 || ((win >> layer) & 1) == 0) continue;
            int control = a.y;
            int pa = b.x + tdiv(i * d.x, S);
            int pc = b.y + tdiv(i * d.y, S);
            int x = a.z + tdiv(i * b.z, S) - left * pa + col * pa + tdiv(k * pa, S);
            int y = a.w + tdiv(i * b.w, S) - left * pc + col * pc + tdiv(k * pc, S);
            int size = 128 << ((control >> 14) & 3);
            int color;
            if (affine_texel(slot, row, size, (control & 0x2000) != 0, m1.y != 0, x, y, color)) {
                bool t1 = ((bldcnt >> layer) & 1) != 0 && (win & 0x20) != 0;
                bool t2 = ((bldcnt >> (8 + layer)) & 1) != 0;
                insert(top, second, Candidate(color, (control & 3) * 256 + 128 + layer, layer, t1, t2, true));
            }
        }
        rgb = write_color(top, second, bldcnt, m0.w, m1.x);
    }
    if (graded != 0) {
        int index = (rgb.r >> 3) | ((rgb.g >> 3) << 5) | ((rgb.b >> 3) << 10);
        rgb = ivec3(round(texelFetch(grading, ivec2(index & 255, index >> 8), 0).rgb * 255.0));
    }
    result = vec4(vec3(rgb) / 255.0, 1.0);
}
)";

}  // namespace korvane
