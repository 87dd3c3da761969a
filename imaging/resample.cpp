// The resampler of BGR pixmaps: exact 2x2 and 3x3 boxes, integer area
// averaging with a reciprocal multiply for reductions, 16.16 cubic Lagrange
// interpolation for enlargements. Positions and weights are computed once per
// call; the per-sample work is integer multiplies and adds.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "imaging/pixmap.h"

namespace {

// One output of an area average: its contributions are entries [first, last).
struct AreaTable {
    // One input's share in one output, in grid units; the weights of an output add up to s.
    struct Part {
        int32_t index;
        uint32_t weight;
    };
    // Output x owns parts[first[x]] up to but not including parts[first[x + 1]]; the extra last
    // value closes the final output, so no reader needs a special case.
    std::vector<uint32_t> first; // outputs + 1 values
    std::vector<Part> parts;
    uint64_t reciprocal = 0; // floor(2^32 / s)
    bool narrow = true;      // 255 * s fits 32 bits: sums may be 32-bit
    // The same contributions padded with zero weights to `span` per output,
    // for short spans (the usual reductions below 3:1): a fixed inner loop.
    int span = 0;
    // Output x starts at padded[x * span]. Left empty, with span 0, when an output has more than
    // four parts or the sums need 64 bits.
    std::vector<AreaTable::Part> padded;
};

// w inputs onto W outputs (W < w) on a common grid of w * W / gcd units.
AreaTable BuildAreaTable(int32_t w, int32_t W) {
    // Example, 5 inputs onto 3 outputs: u = 3 and s = 5. Output 0 takes 3 units of input 0 and 2
    // of input 1; output 1 takes 1, 3 and 1 units of inputs 1 to 3; output 2 takes 2 of input 3
    // and 3 of input 4.
    AreaTable table;
    uint64_t g = std::gcd(uint64_t(w), uint64_t(W));
    uint64_t u = uint64_t(W) / g; // units of one input
    uint64_t s = uint64_t(w) / g; // units of one output
    // W < w makes s at least 2, so the reciprocal fits 32 bits. Being rounded down, it keeps (255
    // * s * reciprocal) >> 32 at 255 or less, and the averages are rounded down too.
    table.reciprocal = (uint64_t{1} << 32) / s;
    table.narrow = 255 * s <= UINT32_MAX;
    table.first.reserve(size_t(W) + 1);
    // Every input gives one part, plus one more for each output boundary that cuts through it, so
    // w + W is enough.
    table.parts.reserve(size_t(W) + size_t(w));
    int32_t i = 0;
    // At the top of the loop, c is what the previous output left of input i, in units; zero means
    // that the input starts afresh. As u < s, an input reaches into two outputs at most and the
    // rest always fits the next one.
    uint64_t c = 0;
    auto add = [&](uint64_t weight) {
        // The walk ends exactly on the last input; the clamp only guards it.
        int32_t index = i < w ? i : w - 1;
        table.parts.push_back({index, static_cast<uint32_t>(weight)});
    };
    for (int32_t x = 0; x < W; ++x) {
        table.first.push_back(static_cast<uint32_t>(table.parts.size()));
        if (c > 0) {
            add(c);
            ++i;
        }
        while (c + u <= s) {
            add(u);
            ++i;
            c += u;
        }
        // The output's end cuts input i: the output takes s - c units, and i stays put so that the
        // next output can take the rest. After c -= s below, c holds just that rest.
        if (c < s) {
            add(s - c);
            c += u;
        }
        c -= s;
    }
    table.first.push_back(static_cast<uint32_t>(table.parts.size()));
    uint32_t span = 0;
    for (int32_t x = 0; x < W; ++x)
        span = std::max(span, table.first[size_t(x) + 1] - table.first[size_t(x)]);
    // An output is wider than one input and so has at least two parts; the possible spans here are
    // 2, 3 and 4, the ones Horizontal has fixed loops for. Padding repeats the output's first
    // index at weight zero, so the extra reads stay inside the row.
    if (span <= 4 && table.narrow) {
        table.span = int(span);
        table.padded.resize(size_t(W) * span);
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t from = table.first[size_t(x)], to = table.first[size_t(x) + 1];
            for (uint32_t j = 0; j < span; ++j)
                table.padded[size_t(x) * span + j] =
                    from + j < to ? table.parts[from + j]
                                  : AreaTable::Part{table.parts[from].index, 0};
        }
    }
    return table;
}

// Cubic positions: kind 0 copies the last input, 1 is linear, 2 cubic.
struct CubicTable {
    // i is the input sample at or left of the position and t the fraction beyond it. Linear uses
    // t; Cubic uses w, the 16.16 weights of samples i - 1 to i + 2.
    struct Pos {
        int kind;
        int32_t i;
        double t;
        int32_t w[4];
    };
    std::vector<Pos> pos;
};

// Runs under truncating rounding, like the interpolation that uses it.
class TruncatingRounding {
public:
    // The rounding mode belongs to the thread, so it is saved here and put back by the destructor,
    // also when an allocation throws inside the scope.
    TruncatingRounding() : m_old(std::fegetround()) { std::fesetround(FE_TOWARDZERO); }
    ~TruncatingRounding() { std::fesetround(m_old); }

private:
    int m_old;
};

// Adds a half and truncates towards zero: 0.5625 gives 36864, while -0.0625 gives -4095. The four
// weights therefore need not add up to exactly 65536.
int32_t Fixed(double v) {
    return static_cast<int32_t>(v * 65536.0 + 0.5);
}

// Needs w >= 2 and W > w, which PlanPass ensures by sending a single input to Repeat; W - 1 is
// then not zero.
CubicTable BuildCubicTable(int32_t w, int32_t W) {
    CubicTable table;
    table.pos.resize(size_t(W));
    for (int32_t x = 0; x < W; ++x) {
        CubicTable::Pos& p = table.pos[size_t(x)];
        // The end samples coincide: output 0 sits on input 0 and output W - 1 on input w - 1. With
        // 4 inputs and 7 outputs, output 3 is at 1.5, so i = 1, t = 0.5 and the weights are near
        // -1/16, 9/16, 9/16 and -1/16.
        double pos = double(x) * double(w - 1) / double(W - 1);
        p.i = static_cast<int32_t>(pos);
        p.t = pos - p.i;
        double t = p.t;
        p.w[0] = Fixed(-t * (t - 1) * (t - 2) / 6);
        p.w[1] = Fixed((t + 1) * (t - 1) * (t - 2) / 2);
        p.w[2] = Fixed(-(t + 1) * t * (t - 2) / 2);
        p.w[3] = Fixed((t + 1) * t * (t - 1) / 6);
        // Chosen by the neighbours that exist: cubic needs i - 1 to i + 2 and linear i and i + 1.
        // The first and last intervals are therefore linear, and the last position, with nothing
        // to its right, is a plain copy.
        if (x == W - 1 || p.i >= w - 1)
            p.kind = 0;
        else if (p.i < 1 || p.i >= w - 2)
            p.kind = 1;
        else
            p.kind = 2;
    }
    return table;
}

// Rounds to nearest through the added half: 10 and 20 at t = 0.25 give 12.5 + 0.5, so 13.
inline uint8_t Linear(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(static_cast<int>(a * (1 - t) + b * t + 0.5));
}

// The negative outer weights can overshoot at edges, hence the clamps before the shift. Samples 0,
// 255, 255, 0 at t = 0.5 come to 287, which would wrap to 31 in a byte; 255, 0, 0, 255 comes out
// below zero. 0x8000 is the rounding half.
inline uint8_t Cubic(const int32_t* w, int a, int b, int c, int d) {
    int32_t v = w[0] * a + w[1] * b + w[2] * c + w[3] * d + 0x8000;
    if (v < 0) v = 0;
    if (v > 0xFF0000) v = 0xFF0000;
    return static_cast<uint8_t>(v >> 16);
}

// The pixel rows of a pixmap, read-only or writable.
struct Rows {
    // Borrowed from the pixmap, which must outlive the Rows. The pointer is writable even when
    // taken from a const pixmap, so the passes must write through dst alone.
    uint8_t* base;
    int64_t stride;
    int32_t width, height;
    uint8_t* Row(int32_t y) const { return base + y * stride; }
};

Rows RowsOf(const XpPixmapBase& p) {
    return {p.GetData(), p.GetStride(), p.GetWidth(), p.GetHeight()};
}

// Needs src to be exactly twice dst in both directions. The four samples are added before one
// shift, so the result is rounded down once: 1, 2, 2, 2 give 7 >> 2 = 1.
void Box2(const Rows& src, const Rows& dst) {
    const int64_t n = int64_t{dst.width} * 3;
    for (int32_t y = 0; y < dst.height; ++y) {
        const uint8_t* a = src.Row(2 * y);
        const uint8_t* b = src.Row(2 * y + 1);
        uint8_t* out = dst.Row(y);
        for (int64_t k = 0; k < n; k += 3) {
            // k is the byte offset of an output pixel; doubled, it is that of the first of its two
            // input pixels.
            const int64_t j = 2 * k;
            for (int ch = 0; ch < 3; ++ch)
                out[k + ch] = static_cast<uint8_t>(
                    (a[j + ch] + a[j + 3 + ch] + b[j + ch] + b[j + 3 + ch]) >> 2);
        }
    }
}

void Box3(const Rows& src, const Rows& dst) {
    const int64_t n = int64_t{dst.width} * 3;
    for (int32_t y = 0; y < dst.height; ++y) {
        const uint8_t* a = src.Row(3 * y);
        const uint8_t* b = src.Row(3 * y + 1);
        const uint8_t* c = src.Row(3 * y + 2);
        uint8_t* out = dst.Row(y);
        for (int64_t k = 0; k < n; k += 3) {
            const int64_t j = 3 * k;
            for (int ch = 0; ch < 3; ++ch) {
                // Nine samples reach at most 2295. The division drops the remainder, as the shift
                // in Box2 does.
                unsigned sum = a[j + ch] + a[j + 3 + ch] + a[j + 6 + ch] + b[j + ch] +
                               b[j + 3 + ch] + b[j + 6 + ch] + c[j + ch] + c[j + 3 + ch] +
                               c[j + 6 + ch];
                out[k + ch] = static_cast<uint8_t>(sum / 9);
            }
        }
    }
}

// The tables of one pass along one direction.
struct Pass {
    // Tells which member is filled: area for Area, cubic for CubicKind, neither for the other
    // kinds.
    enum Kind { Copy, Pair, Area, Repeat, CubicKind } kind = Copy;
    AreaTable area;
    CubicTable cubic;
    // Scratch space that Vertical writes to, which is why it takes its Pass by non-const
    // reference; one Pass must not serve two vertical runs at once.
    std::vector<uint32_t> sums; // one row of the vertical area average
};

// `rowSamples` sizes the sums of a vertical area pass (0 for horizontal).
Pass PlanPass(int32_t from, int32_t to, int64_t rowSamples = 0) {
    // The order of the tests matters: equal sizes go first, so that 1 to 1 is a copy and not a
    // repeat, and the exact halving is taken before the general reduction.
    Pass pass;
    if (from == to)
        pass.kind = Pass::Copy;
    else if (from == 2 * to)
        pass.kind = Pass::Pair;
    else if (from > to) {
        pass.kind = Pass::Area;
        pass.area = BuildAreaTable(from, to);
        // The 64-bit path adds up sample by sample and needs no row of sums.
        if (pass.area.narrow) pass.sums.resize(size_t(rowSamples));
    } else if (from == 1)
        pass.kind = Pass::Repeat;
    else {
        pass.kind = Pass::CubicKind;
        // The table is computed in the same rounding mode in which Horizontal and Vertical later
        // use its t values.
        TruncatingRounding rounding;
        pass.cubic = BuildCubicTable(from, to);
    }
    return pass;
}

// One row of a horizontal area average; Sum is wide enough for 255 * s.
template <typename Sum>
inline void AreaRow(const AreaTable& t, const uint8_t* in, uint8_t* out, int32_t W) {
    // Walks the unpadded parts, whose number can differ from output to output.
    const AreaTable::Part* parts = t.parts.data();
    const uint32_t* first = t.first.data();
    for (int32_t x = 0; x < W; ++x) {
        Sum b = 0, g = 0, r = 0;
        for (uint32_t k = first[x]; k < first[x + 1]; ++k) {
            const uint8_t* p = in + int64_t{parts[k].index} * 3;
            const Sum wgt = parts[k].weight;
            b += p[0] * wgt;
            g += p[1] * wgt;
            r += p[2] * wgt;
        }
        // A multiply and a shift replace the division by s. The sum is widened first because the
        // product needs more than 32 bits.
        out[3 * x] = static_cast<uint8_t>((uint64_t{b} * t.reciprocal) >> 32);
        out[3 * x + 1] = static_cast<uint8_t>((uint64_t{g} * t.reciprocal) >> 32);
        out[3 * x + 2] = static_cast<uint8_t>((uint64_t{r} * t.reciprocal) >> 32);
    }
}

// Span must equal t.span, since it is also the step from one output to the next in padded. 32-bit
// sums suffice because padding is built for narrow tables alone.
template <int Span>
inline void AreaRowPadded(const AreaTable& t, const uint8_t* in, uint8_t* out, int32_t W) {
    const AreaTable::Part* part = t.padded.data();
    for (int32_t x = 0; x < W; ++x, part += Span) {
        uint32_t b = 0, g = 0, r = 0;
        for (int j = 0; j < Span; ++j) {
            const uint8_t* p = in + int64_t{part[j].index} * 3;
            const uint32_t wgt = part[j].weight;
            b += p[0] * wgt;
            g += p[1] * wgt;
            r += p[2] * wgt;
        }
        out[3 * x] = static_cast<uint8_t>((uint64_t{b} * t.reciprocal) >> 32);
        out[3 * x + 1] = static_cast<uint8_t>((uint64_t{g} * t.reciprocal) >> 32);
        out[3 * x + 2] = static_cast<uint8_t>((uint64_t{r} * t.reciprocal) >> 32);
    }
}

// src.width -> dst.width, rows kept (dst.height == src.height).
void Horizontal(const Pass& pass, const Rows& src, const Rows& dst) {
    const int32_t W = dst.width;
    switch (pass.kind) {
    case Pass::Copy:
        for (int32_t y = 0; y < dst.height; ++y)
            std::memcpy(dst.Row(y), src.Row(y), size_t(W) * 3);
        break;
    case Pass::Pair:
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint8_t* in = src.Row(y);
            uint8_t* out = dst.Row(y);
            // Two neighbouring pixels are averaged and rounded down: 10 and 13 give 11.
            for (int64_t k = 0; k < int64_t{W} * 3; k += 3)
                for (int ch = 0; ch < 3; ++ch)
                    out[k + ch] = static_cast<uint8_t>((in[2 * k + ch] + in[2 * k + 3 + ch]) >> 1);
        }
        break;
    case Pass::Area: {
        const AreaTable& t = pass.area;
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint8_t* in = src.Row(y);
            uint8_t* out = dst.Row(y);
            // A span of 0 matches none of the fixed loops and falls through to the general ones,
            // where narrow picks the width of the sums.
            if (t.span == 2)
                AreaRowPadded<2>(t, in, out, W);
            else if (t.span == 3)
                AreaRowPadded<3>(t, in, out, W);
            else if (t.span == 4)
                AreaRowPadded<4>(t, in, out, W);
            else if (t.narrow)
                AreaRow<uint32_t>(t, in, out, W);
            else
                AreaRow<uint64_t>(t, in, out, W);
        }
        break;
    }
    // The input is one pixel wide, so that pixel fills the row.
    case Pass::Repeat:
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint8_t* in = src.Row(y);
            uint8_t* out = dst.Row(y);
            for (int32_t x = 0; x < W; ++x)
                std::memcpy(out + 3 * int64_t{x}, in, 3);
        }
        break;
    case Pass::CubicKind: {
        // Set once around all the rows, since changing the mode for each sample would be costly.
        TruncatingRounding rounding;
        const int32_t w = src.width;
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint8_t* in = src.Row(y);
            uint8_t* out = dst.Row(y);
            for (int32_t x = 0; x < W; ++x) {
                const CubicTable::Pos& p = pass.cubic.pos[size_t(x)];
                uint8_t* o = out + 3 * int64_t{x};
                if (p.kind == 0) {
                    std::memcpy(o, in + 3 * int64_t{w - 1}, 3);
                } else if (p.kind == 1) {
                    const uint8_t* a = in + 3 * int64_t{p.i};
                    for (int ch = 0; ch < 3; ++ch)
                        o[ch] = Linear(a[ch], a[ch + 3], p.t);
                } else {
                    // Starts one pixel left of p.i, so that the offsets 0, 3, 6 and 9 reach pixels
                    // i - 1 to i + 2; kind 2 guarantees that these exist.
                    const uint8_t* a = in + 3 * int64_t{p.i - 1};
                    for (int ch = 0; ch < 3; ++ch)
                        o[ch] = Cubic(p.w, a[ch], a[ch + 3], a[ch + 6], a[ch + 9]);
                }
            }
        }
        break;
    }
    }
}

// src.height -> dst.height, columns kept (dst.width == src.width).
void Vertical(Pass& pass, const Rows& src, const Rows& dst) {
    // Down a column all three channels are treated alike, so the loops run over bytes and not over
    // pixels.
    const int64_t n = int64_t{dst.width} * 3;
    switch (pass.kind) {
    case Pass::Copy:
        for (int32_t y = 0; y < dst.height; ++y)
            std::memcpy(dst.Row(y), src.Row(y), size_t(n));
        break;
    case Pass::Pair:
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint8_t* a = src.Row(2 * y);
            const uint8_t* b = src.Row(2 * y + 1);
            uint8_t* out = dst.Row(y);
            for (int64_t k = 0; k < n; ++k)
                out[k] = static_cast<uint8_t>((a[k] + b[k]) >> 1);
        }
        break;
    case Pass::Area: {
        const AreaTable& t = pass.area;
        if (t.narrow) {
            // Row by row into 32-bit sums, which the compiler vectorises.
            uint32_t* sums = pass.sums.data();
            for (int32_t y = 0; y < dst.height; ++y) {
                const uint32_t first = t.first[size_t(y)], last = t.first[size_t(y) + 1];
                // The sums are reused for every output row and have to start from zero each time.
                std::memset(sums, 0, size_t(n) * sizeof *sums);
                for (uint32_t j = first; j < last; ++j) {
                    const uint8_t* in = src.Row(t.parts[j].index);
                    const uint32_t wgt = t.parts[j].weight;
                    for (int64_t k = 0; k < n; ++k)
                        sums[k] += in[k] * wgt;
                }
                uint8_t* out = dst.Row(y);
                for (int64_t k = 0; k < n; ++k)
                    out[k] = static_cast<uint8_t>((uint64_t{sums[k]} * t.reciprocal) >> 32);
            }
            break;
        }
        // Sums beyond 32 bits: each output sample walks its own column of input rows, with one
        // 64-bit accumulator in place of the row of sums.
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint32_t first = t.first[size_t(y)], last = t.first[size_t(y) + 1];
            uint8_t* out = dst.Row(y);
            for (int64_t k = 0; k < n; ++k) {
                uint64_t sum = 0;
                for (uint32_t j = first; j < last; ++j)
                    sum += uint64_t{src.Row(t.parts[j].index)[k]} * t.parts[j].weight;
                out[k] = static_cast<uint8_t>((sum * t.reciprocal) >> 32);
            }
        }
        break;
    }
    case Pass::Repeat:
        for (int32_t y = 0; y < dst.height; ++y)
            std::memcpy(dst.Row(y), src.Row(0), size_t(n));
        break;
    case Pass::CubicKind: {
        TruncatingRounding rounding;
        const int32_t h = src.height;
        for (int32_t y = 0; y < dst.height; ++y) {
            const CubicTable::Pos& p = pass.cubic.pos[size_t(y)];
            uint8_t* out = dst.Row(y);
            if (p.kind == 0) {
                std::memcpy(out, src.Row(h - 1), size_t(n));
            } else if (p.kind == 1) {
                const uint8_t* a = src.Row(p.i);
                const uint8_t* b = src.Row(p.i + 1);
                for (int64_t k = 0; k < n; ++k)
                    out[k] = Linear(a[k], b[k], p.t);
            } else {
                // Four whole input rows are combined under one set of weights, since every sample
                // of the output row has the same vertical position.
                const uint8_t* a = src.Row(p.i - 1);
                const uint8_t* b = src.Row(p.i);
                const uint8_t* c = src.Row(p.i + 1);
                const uint8_t* d = src.Row(p.i + 2);
                for (int64_t k = 0; k < n; ++k)
                    out[k] = Cubic(p.w, a[k], b[k], c[k], d[k]);
            }
        }
        break;
    }
    }
}

// Fills dst (created, another size than src) from src. Every table and the
// intermediate pixmap exist before the first pixel is written.
XpResult ResampleInto(const XpPixmapBase& source, XpPixmapBase& destination) {
    const Rows src = RowsOf(source);
    const Rows dst = RowsOf(destination);
    const int32_t w = src.width, h = src.height, W = dst.width, H = dst.height;
    // Widened so that doubling or tripling a large size cannot overflow. The boxes apply only when
    // both directions have the same factor; 2:1 across with another ratio down goes through the
    // passes.
    if (int64_t{w} == 2 * int64_t{W} && int64_t{h} == 2 * int64_t{H}) {
        Box2(src, dst);
        return XpOk;
    }
    if (int64_t{w} == 3 * int64_t{W} && int64_t{h} == 3 * int64_t{H}) {
        Box3(src, dst);
        return XpOk;
    }
    // The vectors of the tables can throw; caught here, that becomes a result code while dst is
    // still unwritten.
    try {
        const Pass horizontal = PlanPass(w, W);
        Pass vertical = PlanPass(h, H, int64_t{W} * 3);
        // An unchanged direction needs no intermediate copy.
        if (horizontal.kind == Pass::Copy) {
            Vertical(vertical, src, dst);
            return XpOk;
        }
        if (vertical.kind == Pass::Copy) {
            Horizontal(horizontal, src, dst);
            return XpOk;
        }
        // Has the new width and the old height: 100 x 80 to 30 x 20 goes through 30 x 80. Each
        // pass rounds to bytes, so swapping their order could change results.
        XpPixmapBGR temp;
        if (temp.Create(W, h) != XpOk) return XpErr_NoMemory;
        const Rows mid = RowsOf(temp);
        Horizontal(horizontal, src, mid);
        Vertical(vertical, mid, dst);
        return XpOk;
    } catch (const std::bad_alloc&) {
        return XpErr_NoMemory;
    }
}

} // namespace

// Largest size of the same proportions inside the box, also when that means enlarging. 400 x 300
// in 100 x 100 compares 40000 with 30000, so the width limits and the result is 100 x 75. The
// division rounds down, so a very flat image can get a side of 0, which Resample refuses.
XpSize FitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
    if (height == 0 || boxHeight == 0 || (width == 0 && boxWidth == 0)) return {0, 0};
    const int64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    // Compares w / bw with h / bh by cross-multiplying in 64 bits. For sizes that are not
    // negative, the guard above leaves no zero divisor: w = 0 with a wider box fails this test and
    // divides by h.
    if (w * bh >= h * bw) return {boxWidth, static_cast<int32_t>(h * bw / w)};
    return {static_cast<int32_t>(w * bh / h), boxHeight};
}

// Works into a separate pixmap and swaps at the end, so a failure leaves the caller's pixels as
// they were. An unchanged size returns without copying.
XpResult Resample(XpPixmapBase* pixmap, int32_t width, int32_t height) {
    if (!pixmap || !XpIsBGR(*pixmap) || width < 1 || height < 1) return XpErr_Failed;
    if (pixmap->GetWidth() == width && pixmap->GetHeight() == height) return XpOk;
    XpPixmapBGR result;
    XpResult r = result.Create(width, height);
    if (r != XpOk) return XpErr_NoMemory;
    r = ResampleInto(*pixmap, result);
    if (r != XpOk) return r;
    pixmap->SwapContents(result);
    return XpOk;
}

// The destination's present size decides the scale, and its own buffer is written to. At equal
// sizes the rows are copied singly because the strides may differ.
XpResult ResampleTo(XpPixmapBase* destination, const XpPixmapBase& source) {
    if (!XpIsBGR(source)) return XpErr_Failed;
    if (!destination || !XpIsBGR(*destination) || destination->GetWidth() < 1 ||
        destination->GetHeight() < 1)
        return XpErr_Failed;
    if (destination->GetSize() == source.GetSize()) {
        const Rows src = RowsOf(source), dst = RowsOf(*destination);
        for (int32_t y = 0; y < src.height; ++y)
            std::memcpy(dst.Row(y), src.Row(y), size_t(src.width) * 3);
        return XpOk;
    }
    return ResampleInto(source, *destination);
}
