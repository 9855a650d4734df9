#include "pictures/jpeg_dc_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pictures {
namespace {

// The zigzag position of each coefficient in a block's natural (row by row) order, padded
// so that a run in damaged data that carries past the last coefficient lands on it.
constexpr std::array<std::uint8_t, 64 + 16> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The most pixels a Huffman-coded file can describe per byte, as the codec allows.
constexpr std::uint64_t kPixelsPerByte = 1024;

// Sample tables, built once: the clamp after the inverse transform (indexed by the
// transform's result masked to 10 bits, as the codec wraps it), and the YCbCr conversion.
struct Tables {
    std::uint8_t idct_limit[1024];
    int cr_r[256], cb_b[256], cr_g[256], cb_g[256];

    Tables() {
        for (int i = 0; i < 1024; ++i) {
            const int v = i < 512 ? i : i - 1024;  // the 10 bits as a signed value
            idct_limit[i] = static_cast<std::uint8_t>(std::clamp(v + 128, 0, 255));
        }
        constexpr int kScaleBits = 16;
        constexpr std::int64_t kHalf = std::int64_t{1} << (kScaleBits - 1);
        auto fix = [](double x) { return static_cast<std::int64_t>(x * (1 << kScaleBits) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const std::int64_t x = i - 128;
            cr_r[i] = static_cast<int>((fix(1.40200) * x + kHalf) >> kScaleBits);
            cb_b[i] = static_cast<int>((fix(1.77200) * x + kHalf) >> kScaleBits);
            cr_g[i] = static_cast<int>(-fix(0.71414) * x);
            cb_g[i] = static_cast<int>(-fix(0.34414) * x + kHalf);
        }
    }
};

const Tables& SampleTables() {
    static const Tables tables;
    return tables;
}

std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The source's bytes, piece by piece; never past what the source hands out.
class ByteInput {
  public:
    explicit ByteInput(PictureSource* source) : source_(source), left_(source->GetFileSize()) {}

    bool Next(std::uint8_t* c) {
        if (p_ == end_ && !More()) return false;
        *c = *p_++;
        return true;
    }
    bool Skip(std::size_t n) {
        while (n > 0) {
            if (p_ == end_ && !More()) return false;
            const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - p_));
            p_ += k;
            n -= k;
        }
        return true;
    }
    std::uint64_t Size() const { return static_cast<std::uint64_t>(std::max<std::int64_t>(source_->GetFileSize(), 0)); }

    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;

  private:
    bool More() {
        if (left_ <= 0) return false;
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::max<std::size_t>(source_->PreferredChunk(), 1)), left_));
        const std::uint8_t* bytes = source_->ReadNBytes(n);
        if (!bytes) {
            left_ = 0;
            return false;
        }
        left_ -= static_cast<std::int64_t>(n);
        p_ = bytes;
        end_ = bytes + n;
        return true;
    }

    PictureSource* source_;
    std::int64_t left_;
};

// The entropy-coded bits of a scan, most significant first, with the stuffed zero after
// each FF byte taken out. The state the decode touches on every symbol (Bits) is kept apart
// from the rest (BitSource), so that it stays in registers. At a marker (or the data's end)
// the reader stops and stands in zero bits, counting them, so that a decode that used any of
// them is known to have run out of data.
struct Bits {
    std::uint64_t buf;      // the next bits at the top; below them, at most the next byte's
    const std::uint8_t* p;  // the next byte not in `buf`
    int count;              // bits in `buf`, real or standing in
};

struct BitSource {
    static constexpr int kNoMore = 0x100;
    ByteInput* in;
    const std::uint8_t* fast_end;  // where 8-byte loads must stop: the piece's end, or `p` at a marker
    int pad = 0;                   // zero bits standing in at the bottom of `buf`
    int marker = -1;               // the marker the data stopped at; kNoMore at the end of the bytes
};

bool HasFF(std::uint64_t v) {
    const std::uint64_t x = ~v;
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// Byte by byte, for stuffed bytes, markers and the ends of pieces.
[[gnu::noinline]] Bits SlowFill(BitSource* src, Bits b) {
    src->in->p_ = b.p;
    while (b.count <= 56) {
        std::uint32_t c = 0;
        if (src->marker < 0) {
            std::uint8_t byte = 0;
            if (!src->in->Next(&byte)) {
                src->marker = BitSource::kNoMore;
            } else if (byte != 0xFF) {
                c = byte;
            } else {
                do {
                    if (!src->in->Next(&byte)) {
                        src->marker = BitSource::kNoMore;
                        break;
                    }
                } while (byte == 0xFF);
                if (src->marker < 0) {
                    if (byte == 0) c = 0xFF;
                    else src->marker = byte;
                }
            }
        }
        if (src->marker >= 0) src->pad += 8;
        b.buf |= static_cast<std::uint64_t>(c) << (56 - b.count);
        b.count += 8;
    }
    b.p = src->in->p_;
    src->fast_end = src->marker < 0 ? src->in->end_ : b.p;
    return b;
}

// At least 57 bits in `buf` after it. Eight bytes without an FF among them are taken at once
// (the bits of the byte after the last one taken are left below, the same as a later load
// puts there).
[[gnu::always_inline]] inline void Fill(Bits& b, BitSource& src) {
    if (src.fast_end - b.p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, b.p, 8);
        if (!HasFF(v)) {
            b.buf |= __builtin_bswap64(v) >> b.count;
            b.p += (63 - b.count) >> 3;
            b.count |= 56;
            return;
        }
    }
    b = SlowFill(&src, b);
}

// Past the end of a stretch of entropy data: nothing but the last byte's fill bits may be
// left, and the marker that follows must be `marker`. The reader then starts afresh; *ok
// says whether it could. (Bits go by value, so that the decode's own stay in registers.)
Bits EndAt(Bits b, BitSource& src, int marker, bool* ok) {
    *ok = false;
    if (b.count < src.pad || b.count - src.pad >= 8) return b;
    src.in->p_ = b.p;
    if (src.marker < 0) {
        std::uint8_t c = 0;
        if (!src.in->Next(&c) || c != 0xFF) return b;
        do {
            if (!src.in->Next(&c)) return b;
        } while (c == 0xFF);
        src.marker = c;
    }
    if (src.marker != marker) return b;
    src.marker = -1;
    src.pad = 0;
    src.fast_end = src.in->end_;
    *ok = true;
    return Bits{0, src.in->p_, 0};
}

constexpr int kLookBits = 10;
// The wider lookup that steps over several short coefficients at once.
constexpr int kRunBits = 14;

// One Huffman table: a lookup on the next kLookBits bits for the short codes, the canonical
// limits for the long ones, and (for AC tables) how many bits each short code and the
// magnitude after it take, and how far it moves along the block.
struct Huffman {
    std::uint16_t fast[1 << kLookBits];  // code length << 8 | symbol; 0: a longer code
    // For stepping over a coefficient: the code's and magnitude's bits, and the coefficients
    // passed << 8 (64: the end of the block); 0: a longer code.
    std::uint16_t skip[1 << kLookBits];
    // For stepping over the coefficients whose codes and magnitudes all lie in the next
    // kRunBits bits: their bits | 1 << 5 when the last is the end of the block | coefficients
    // passed << 6; 0 when not even the first lies there.
    std::uint16_t run[1 << kRunBits];
    std::int32_t maxcode[18];
    std::int32_t valoffset[18];
    std::uint8_t vals[256];
    int symbol_count;

    // False for a table whose codes overflow their lengths, or a DC table with a symbol no
    // 8-bit picture has. The codes of each length are known to fit it before any of them is
    // entered in the lookups: a count from the file that overflows the code space would
    // otherwise run the entries past the tables.
    bool Build(const std::uint8_t* counts, const std::uint8_t* symbols, int n, bool dc) {
        if (n < 0 || n > static_cast<int>(sizeof vals)) return false;
        std::memset(fast, 0, sizeof fast);
        std::memset(skip, 0, sizeof skip);
        std::memcpy(vals, symbols, static_cast<std::size_t>(n));
        symbol_count = n;
        int code = 0, k = 0;
        for (int len = 1; len <= 16; ++len) {
            const int count = counts[len - 1];
            // No code may be all ones, and every code needs its symbol.
            if (count && (code + count >= (1 << len) || k + count > n)) return false;
            valoffset[len] = k - code;
            for (int i = 0; i < count; ++i, ++k, ++code) {
                const int sym = symbols[k];
                if (dc && sym > 15) return false;
                if (len <= kLookBits) {
                    const int shift = kLookBits - len;
                    const int r = sym >> 4, s = sym & 15;
                    for (int j = 0; j < (1 << shift); ++j) {
                        const int at = (code << shift) | j;
                        fast[at] = static_cast<std::uint16_t>(len << 8 | sym);
                        skip[at] = static_cast<std::uint16_t>((s ? r + 1 : r == 15 ? 16 : 64) << 8 | (len + s));
                    }
                }
            }
            maxcode[len] = count ? code - 1 : -1;
            code <<= 1;
        }
        maxcode[17] = 0x7FFFFFFF;
        if (!dc) BuildRuns();
        return true;
    }

    void BuildRuns() {
        for (int at = 0; at < (1 << kRunBits); ++at) {
            int used = 0, passed = 0, end = 0;
            for (;;) {
                const int window = (at << used) & ((1 << kRunBits) - 1);
                const int e = fast[window >> (kRunBits - kLookBits)];
                const int len = e >> 8, s = e & 15, r = (e >> 4) & 15;
                if (!e || used + len + s > kRunBits) break;
                used += len + s;
                if (s == 0 && r != 15) {
                    end = 1;
                    break;
                }
                passed += s ? r + 1 : 16;
            }
            run[at] = used ? static_cast<std::uint16_t>(used | end << 5 | passed << 6) : 0;
        }
    }

    // A code longer than the lookup (the next bits at the top of `buf`): its length << 8 |
    // symbol, or -1 for a code not in the table.
    int LongCode(std::uint64_t buf) const {
        for (int len = kLookBits + 1; len <= 16; ++len) {
            const auto code = static_cast<std::int32_t>(buf >> (64 - len));
            if (code > maxcode[len]) continue;
            const int at = valoffset[len] + code;
            return at >= 0 && at < symbol_count ? len << 8 | vals[at] : -1;
        }
        return -1;
    }
};

int Extend(std::uint32_t v, int s) {
    return v < (1u << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}

struct Component {
    int id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int dc_table = 0, ac_table = 0;
    int scale = 1;  // output samples per block side: 1, or 2 for chroma worked out at 2 x 2
    std::int64_t pred = 0;
    std::vector<std::uint8_t> plane;
    std::size_t stride = 0;
};

struct Header {
    int width = 0, height = 0;
    int count = 0;
    Component comp[3];
    int restart_interval = 0;
    bool jfif = false, adobe = false;
    int adobe_transform = 0;
    bool quant_set[4] = {};
    std::int32_t quant[4][64] = {};  // natural order
    bool huff_set[2][4] = {};
    std::uint8_t huff_counts[2][4][16] = {};
    std::uint8_t huff_symbols[2][4][256] = {};
    int huff_count[2][4] = {};
};

bool Read16(ByteInput* in, int* v) {
    std::uint8_t a = 0, b = 0;
    if (!in->Next(&a) || !in->Next(&b)) return false;
    *v = a << 8 | b;
    return true;
}

// Reads the markers up to the first scan's data. False for anything the reader does not take.
bool ReadHeader(ByteInput* in, Header* hd) {
    std::uint8_t a = 0, b = 0;
    if (!in->Next(&a) || !in->Next(&b) || a != 0xFF || b != 0xD8) return false;
    bool frame = false;
    for (;;) {
        std::uint8_t c = 0;
        if (!in->Next(&c) || c != 0xFF) return false;
        do {
            if (!in->Next(&c)) return false;
        } while (c == 0xFF);
        const int marker = c;
        int length = 0;
        if (!Read16(in, &length) || length < 2) return false;
        int left = length - 2;
        auto take = [&](std::uint8_t* v) { return left-- > 0 && in->Next(v); };
        if (marker == 0xC0 || marker == 0xC1) {
            std::uint8_t p = 0, n = 0;
            int hgt = 0, wid = 0;
            if (frame || !take(&p) || p != 8 || left < 5) return false;
            if (!Read16(in, &hgt) || !Read16(in, &wid)) return false;
            left -= 4;
            if (!take(&n) || (n != 1 && n != 3) || left != 3 * n) return false;
            hd->width = wid;
            hd->height = hgt;
            hd->count = n;
            for (int i = 0; i < n; ++i) {
                std::uint8_t id = 0, hv = 0, tq = 0;
                if (!take(&id) || !take(&hv) || !take(&tq) || tq > 3) return false;
                hd->comp[i].id = id;
                hd->comp[i].h = hv >> 4;
                hd->comp[i].v = hv & 15;
                hd->comp[i].quant = tq;
            }
            frame = true;
        } else if (marker == 0xC4) {
            while (left > 0) {
                std::uint8_t tc_th = 0;
                if (!take(&tc_th)) return false;
                const int tc = tc_th >> 4, th = tc_th & 15;
                if (tc > 1 || th > 3 || left < 16) return false;
                int total = 0;
                for (int i = 0; i < 16; ++i) {
                    if (!take(&hd->huff_counts[tc][th][i])) return false;
                    total += hd->huff_counts[tc][th][i];
                }
                if (total > 256 || total > left) return false;
                for (int i = 0; i < total; ++i)
                    if (!take(&hd->huff_symbols[tc][th][i])) return false;
                hd->huff_count[tc][th] = total;
                hd->huff_set[tc][th] = true;
            }
        } else if (marker == 0xDB) {
            while (left > 0) {
                std::uint8_t pq_tq = 0;
                if (!take(&pq_tq)) return false;
                const int pq = pq_tq >> 4, tq = pq_tq & 15;
                if (pq > 1 || tq > 3 || left < 64 * (pq + 1)) return false;
                for (int k = 0; k < 64; ++k) {
                    std::uint8_t hi = 0, lo = 0;
                    if (pq && !take(&hi)) return false;
                    if (!take(&lo)) return false;
                    const int q = hi << 8 | lo;
                    if (q > 0x7FFF) return false;  // beyond the codec's 16-bit multipliers
                    hd->quant[tq][kNatural[k]] = q;
                }
                hd->quant_set[tq] = true;
            }
        } else if (marker == 0xDD) {
            if (left != 2 || !Read16(in, &hd->restart_interval)) return false;
            left = 0;
        } else if (marker == 0xDA) {
            std::uint8_t n = 0;
            if (!frame || !take(&n) || n != hd->count || left != 2 * n + 3) return false;
            for (int i = 0; i < n; ++i) {
                std::uint8_t id = 0, t = 0;
                if (!take(&id) || !take(&t) || id != hd->comp[i].id) return false;
                hd->comp[i].dc_table = t >> 4;
                hd->comp[i].ac_table = t & 15;
                if (hd->comp[i].dc_table > 3 || hd->comp[i].ac_table > 3) return false;
            }
            std::uint8_t ss = 0, se = 0, a_hl = 0;
            if (!take(&ss) || !take(&se) || !take(&a_hl) || ss != 0 || se != 63 || a_hl != 0) return false;
            return true;  // the scan's data follows
        } else if (marker >= 0xE0 && marker <= 0xEF) {
            // Only the JFIF and Adobe blocks' first bytes say anything here (the colour space).
            std::uint8_t head[12] = {};
            const int n = std::min(left, 12);
            for (int i = 0; i < n; ++i)
                if (!take(&head[i])) return false;
            if (marker == 0xE0 && length - 2 >= 14 && std::memcmp(head, "JFIF", 5) == 0) hd->jfif = true;
            if (marker == 0xEE && length - 2 >= 12 && std::memcmp(head, "Adobe", 5) == 0) {
                hd->adobe = true;
                hd->adobe_transform = head[11];
            }
        } else if (marker != 0xFE) {
            return false;  // another coding, a second image, arithmetic conditioning, ...
        }
        if (left < 0 || !in->Skip(static_cast<std::size_t>(left))) return false;
    }
}

// True for the layouts the reader works out exactly as the codec does; sets each
// component's output scale.
bool Supported(Header* hd) {
    if (hd->width <= 0 || hd->height <= 0) return false;
    Component* c = hd->comp;
    if (hd->count == 1) {
        if (c[0].h != 1 || c[0].v != 1) return false;
    } else {
        const bool luma_ok = (c[0].h == 1 && c[0].v == 1) || (c[0].h == 2 && c[0].v == 1) || (c[0].h == 2 && c[0].v == 2);
        if (!luma_ok || c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1) return false;
        // The codec's choice of colour space: only YCbCr is taken.
        if (!hd->jfif) {
            if (hd->adobe && hd->adobe_transform != 1) return false;
            if (!hd->adobe && c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B') return false;
        }
        // At 1/8, the codec works a component out at twice the size, rather than upsampling
        // it, when its sampling divides the largest by two both ways.
        if (c[0].h == 2 && c[0].v == 2) c[1].scale = c[2].scale = 2;
    }
    for (int i = 0; i < hd->count; ++i)
        if (!hd->quant_set[c[i].quant] || !hd->huff_set[0][c[i].dc_table] || !hd->huff_set[1][c[i].ac_table])
            return false;
    return true;
}

// The codec's own 2 x 2 transform saturates its 16-bit sums and clamps its samples, where the
// arithmetic here would carry on and wrap them through the limit table. The two agree on every
// block an 8-bit picture gives: its coefficients lie within +-2048, each rounded by at most half
// its quantisation step (up to 255 in 8-bit tables), and its samples well within +-512 of the
// level shift. Beyond either (damaged data the codec reads on without a word) the reader cannot
// promise the codec's pixels and leaves the file to it.
constexpr int kMaxDequantised = 2048 + 128;
constexpr int kMaxSample = 512;

bool WithinSampleRange(int coef, std::int32_t q) {
    const int v = coef * static_cast<std::int16_t>(q);
    return v >= -kMaxDequantised && v <= kMaxDequantised;
}

// The reduced inverse transform to 2 x 2 of a dequantised block, as the codec computes it
// (it reads rows and columns 0, 1, 3, 5 and 7 only); false, with the samples half written, for
// a sample beyond kMaxSample.
bool Idct2x2(const std::int16_t* coef, const std::int32_t* q, const std::uint8_t* limit, std::uint8_t* out0,
             std::uint8_t* out1) {
    constexpr int kConstBits = 13, kPass1Bits = 2;
    constexpr std::int64_t k0_720959822 = 5906, k0_850430095 = 6967, k1_272758580 = 10426, k3_624509785 = 29692;
    auto descale = [](std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; };
    std::int64_t ws[2][8] = {};
    for (int col : {0, 1, 3, 5, 7}) {
        auto dq = [&](int row) {
            return static_cast<std::int64_t>(coef[row * 8 + col]) * static_cast<std::int16_t>(q[row * 8 + col]);
        };
        if (!coef[8 + col] && !coef[24 + col] && !coef[40 + col] && !coef[56 + col]) {
            ws[0][col] = ws[1][col] = dq(0) * (1 << kPass1Bits);  // the same as the sums below
            continue;
        }
        const std::int64_t tmp10 = dq(0) * (std::int64_t{1} << (kConstBits + 2));
        const std::int64_t tmp0 =
            dq(7) * -k0_720959822 + dq(5) * k0_850430095 + dq(3) * -k1_272758580 + dq(1) * k3_624509785;
        ws[0][col] = static_cast<int>(descale(tmp10 + tmp0, kConstBits - kPass1Bits + 2));
        ws[1][col] = static_cast<int>(descale(tmp10 - tmp0, kConstBits - kPass1Bits + 2));
    }
    std::uint8_t* outs[2] = {out0, out1};
    for (int row = 0; row < 2; ++row) {
        const std::int64_t* w = ws[row];
        const std::int64_t tmp10 = w[0] * (std::int64_t{1} << (kConstBits + 2));
        const std::int64_t tmp0 = w[7] * -k0_720959822 + w[5] * k0_850430095 + w[3] * -k1_272758580 + w[1] * k3_624509785;
        constexpr int kShift = kConstBits + kPass1Bits + 3 + 2;
        const std::int64_t even = descale(tmp10 + tmp0, kShift), odd = descale(tmp10 - tmp0, kShift);
        if (even < -kMaxSample || even >= kMaxSample || odd < -kMaxSample || odd >= kMaxSample) return false;
        outs[row][0] = limit[static_cast<int>(even) & 1023];
        outs[row][1] = limit[static_cast<int>(odd) & 1023];
    }
    return true;
}

struct HuffmanSet {
    Huffman t[2][4];  // [DC, AC][table]
};

[[gnu::always_inline]] inline std::uint32_t Peek(const Bits& b, int n) { return static_cast<std::uint32_t>(b.buf >> (64 - n)); }

[[gnu::always_inline]] inline void Drop(Bits& b, int n) {
    b.buf <<= n;
    b.count -= n;
}

// The next symbol, at least 32 bits buffered; -1 for a code not in the table.
[[gnu::always_inline]] inline int DecodeSymbol(Bits& b, const Huffman& h) {
    int e = h.fast[Peek(b, kLookBits)];
    if (!e) {
        e = h.LongCode(b.buf);
        if (e < 0) return -1;
    }
    Drop(b, e >> 8);
    return e & 0xFF;
}

// Steps over a block's AC coefficients; false for a code not in the table.
[[gnu::always_inline]] inline bool SkipAc(Bits& b, BitSource& src, const Huffman& ac) {
    for (int k = 1; k < 64;) {
        if (b.count < 32) Fill(b, src);
        // Several coefficients at once, when they all belong to this block.
        if (const int e = ac.run[Peek(b, kRunBits)]) {
            const int passed = e >> 6, end = (e >> 5) & 1;
            if (k + passed + end <= 64) {
                Drop(b, e & 31);
                if (end) break;
                k += passed;
                continue;
            }
        }
        if (const int e = ac.skip[Peek(b, kLookBits)]) {
            Drop(b, e & 0xFF);
            k += e >> 8;
            continue;
        }
        const int e = ac.LongCode(b.buf);
        if (e < 0) return false;
        const int r = (e >> 4) & 15, size = e & 15;
        Drop(b, (e >> 8) + size);
        if (size) k += r + 1;
        else if (r == 15) k += 16;
        else break;
    }
    return true;
}

// Reads a block's AC coefficients into `coef` (natural order; *any: whether one was not
// zero); false as above, and for a coefficient beyond the range of 8-bit samples (`q`: the
// block's quantisation, natural order).
[[gnu::always_inline]] inline bool ReadAc(Bits& b, BitSource& src, const Huffman& ac, const std::int32_t* q,
                                          std::int16_t* coef, bool* any) {
    for (int k = 1; k < 64; ++k) {
        if (b.count < 32) Fill(b, src);
        const int sym = DecodeSymbol(b, ac);
        if (sym < 0) return false;
        const int r = sym >> 4, size = sym & 15;
        if (size) {
            k += r;
            const int at = kNatural[static_cast<std::size_t>(k)];
            const int value = Extend(Peek(b, size), size);
            if (!WithinSampleRange(value, q[at])) return false;
            coef[at] = static_cast<std::int16_t>(value);
            Drop(b, size);
            *any = true;
        } else if (r == 15) {
            k += 15;
        } else {
            break;
        }
    }
    return true;
}

// Decodes the scan into the components' planes.
bool DecodeScan(Header* hd, const HuffmanSet& tables, ByteInput* in) {
    const Tables& t = SampleTables();
    const int max_h = hd->comp[0].h, max_v = hd->comp[0].v;
    const int mcus_x = (hd->width + 8 * max_h - 1) / (8 * max_h);
    const int mcus_y = (hd->height + 8 * max_v - 1) / (8 * max_v);
    for (int i = 0; i < hd->count; ++i) {
        Component& c = hd->comp[i];
        c.stride = static_cast<std::size_t>(mcus_x) * c.h * c.scale;
        c.plane.assign(c.stride * static_cast<std::size_t>(mcus_y) * c.v * c.scale, 0);
        c.pred = 0;
    }
    BitSource src{in, in->end_};
    Bits b{0, in->p_, 0};
    bool ok = false;
    int todo = hd->restart_interval;
    int next_restart = 0;
    alignas(16) std::int16_t coef[64] = {};  // zero again after each block
    for (int my = 0; my < mcus_y; ++my) {
        for (int mx = 0; mx < mcus_x; ++mx) {
            if (hd->restart_interval) {
                if (todo == 0) {
                    b = EndAt(b, src, 0xD0 + next_restart, &ok);
                    if (!ok) return false;
                    next_restart = (next_restart + 1) & 7;
                    todo = hd->restart_interval;
                    for (int i = 0; i < hd->count; ++i) hd->comp[i].pred = 0;
                }
                --todo;
            }
            for (int i = 0; i < hd->count; ++i) {
                Component& c = hd->comp[i];
                const Huffman& dc = tables.t[0][c.dc_table];
                const Huffman& ac = tables.t[1][c.ac_table];
                const std::int32_t* q = hd->quant[c.quant];
                for (int by = 0; by < c.v; ++by) {
                    for (int bx = 0; bx < c.h; ++bx) {
                        if (b.count < 32) Fill(b, src);
                        const int s = DecodeSymbol(b, dc);
                        if (s < 0) return false;
                        if (s) {
                            c.pred += Extend(Peek(b, s), s);
                            Drop(b, s);
                            if (c.pred > INT32_MAX || c.pred < INT32_MIN) return false;
                        }
                        const auto dc_coef = static_cast<std::int16_t>(c.pred);
                        const std::size_t row = static_cast<std::size_t>(my * c.v + by) * c.scale;
                        const std::size_t col = static_cast<std::size_t>(mx * c.h + bx) * c.scale;
                        if (c.scale == 1) {
                            if (!SkipAc(b, src, ac)) return false;
                            const int dcval = static_cast<int>(dc_coef) * static_cast<std::int16_t>(q[0]);
                            c.plane[row * c.stride + col] = t.idct_limit[((dcval + 4) >> 3) & 1023];
                        } else {
                            bool any = false;
                            if (!ReadAc(b, src, ac, q, coef, &any) || !WithinSampleRange(dc_coef, q[0])) return false;
                            coef[0] = dc_coef;
                            std::uint8_t* out0 = c.plane.data() + row * c.stride + col;
                            if (any) {
                                if (!Idct2x2(coef, q, t.idct_limit, out0, out0 + c.stride)) return false;
                            } else {
                                // DC alone: the transform's four samples are its 1 x 1 value.
                                const int dcval = static_cast<int>(dc_coef) * static_cast<std::int16_t>(q[0]);
                                out0[0] = out0[1] = out0[c.stride] = out0[c.stride + 1] =
                                    t.idct_limit[((dcval + 4) >> 3) & 1023];
                            }
                            std::memset(coef, 0, sizeof coef);
                        }
                    }
                }
            }
            if (b.count < src.pad) return false;  // used bits past the data's end
        }
    }
    EndAt(b, src, 0xD9, &ok);
    return ok;
}

}  // namespace

DcScanResult DecodeJpegDcScan(PictureSource* source, Bitmap* out) {
    ByteInput in(source);
    auto header = std::make_unique<Header>();
    Header* hd = header.get();
    if (!ReadHeader(&in, hd) || !Supported(hd)) return DcScanResult::kUnsuitable;
    if (!SizeAllowed(hd->width, hd->height) ||
        !DataCanHold(static_cast<std::uint64_t>(hd->width) * static_cast<std::uint64_t>(hd->height), in.Size(),
                     kPixelsPerByte))
        return DcScanResult::kUnsuitable;
    auto tables = std::make_unique<HuffmanSet>();
    for (int tc = 0; tc < 2; ++tc)
        for (int th = 0; th < 4; ++th)
            if (hd->huff_set[tc][th] &&
                !tables->t[tc][th].Build(hd->huff_counts[tc][th], hd->huff_symbols[tc][th], hd->huff_count[tc][th], tc == 0))
                return DcScanResult::kUnsuitable;
    if (!DecodeScan(hd, *tables, &in)) {
        *out = Bitmap();
        return DcScanResult::kFailed;
    }
    const int w = (hd->width + 7) / 8, h = (hd->height + 7) / 8;
    if (!out->Allocate(w, h)) return DcScanResult::kFailed;
    const Tables& t = SampleTables();
    const Component* c = hd->comp;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = out->Row(y);
        const std::uint8_t* yr = c[0].plane.data() + static_cast<std::size_t>(y) * c[0].stride;
        if (hd->count == 1) {
            for (int x = 0; x < w; ++x, p += 4) p[0] = p[1] = p[2] = yr[x];
            continue;
        }
        // A chroma sample covers 2 pixels across when it was replicated (4:2:2).
        const int shift = (c[1].scale == 1 && c[0].h == 2) ? 1 : 0;
        const std::uint8_t* cbr = c[1].plane.data() + static_cast<std::size_t>(y) * c[1].stride;
        const std::uint8_t* crr = c[2].plane.data() + static_cast<std::size_t>(y) * c[2].stride;
        for (int x = 0; x < w; ++x, p += 4) {
            const int luma = yr[x], cb = cbr[x >> shift], cr = crr[x >> shift];
            p[0] = Clamp255(luma + t.cb_b[cb]);
            p[1] = Clamp255(luma + ((t.cb_g[cb] + t.cr_g[cr]) >> 16));
            p[2] = Clamp255(luma + t.cr_r[cr]);
        }
    }
    return DcScanResult::kDecoded;
}

}  // namespace pictures
