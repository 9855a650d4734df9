#include "pictures/find_alike.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/log_window.h"
#include "database/db_files.h"
#include "database/db_search.h"
#include "database/db_thumbs.h"
#include "pictures/file_cache.h"
#include "pictures/jpeg_codec.h"
#include "pictures/picture_source.h"
#include "pictures/sized_decoder.h"

namespace pictures {
namespace {

constexpr int kPlane = kSignatureSide * kSignatureSide;
// The divisor 255 as the factor every client multiplies by.
constexpr double kByteToUnit = 0.00392156862745098;

struct SignatureTaps {
    int first = 0;
    std::vector<int> weights;  // in 1/256, summing to 256
};

std::vector<SignatureTaps> MakeSignatureTaps(int in_size, int out_size) {
    const double radius = 1.0;
    const double scale = static_cast<double>(out_size) / in_size;
    // Shrinking stretches the kernel: distances shrink by the scale, the support grows.
    const double factor = scale < 1.0 ? scale : 1.0;
    const double support = radius / factor;
    std::vector<SignatureTaps> taps(out_size);
    std::vector<double> raw;
    for (int j = 0; j < out_size; ++j) {
        const double centre = (j + 0.5) / scale - 0.5;
        const int lo = std::max(0, static_cast<int>(std::ceil(centre - support)));
        const int hi = std::min(in_size - 1, static_cast<int>(std::floor(centre + support)));
        SignatureTaps& t = taps[j];
        raw.clear();
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double x = (i - centre) * factor;
            const double w = std::abs(x) <= radius ? std::exp(-(x * x) / radius) : 0.0;
            raw.push_back(w);
            sum += w;
        }
        if (raw.empty() || sum <= 0) {
            t.first = std::clamp(static_cast<int>(std::lround(centre)), 0, in_size - 1);
            t.weights.assign(1, 256);
            continue;
        }
        t.first = lo;
        t.weights.resize(raw.size());
        int total = 0;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            t.weights[k] = static_cast<int>(std::lround(raw[k] / sum * 256.0));
            total += t.weights[k];
        }
        // The rounded weights must still sum to one, or a flat picture would change level.
        const std::size_t peak = std::max_element(t.weights.begin(), t.weights.end()) - t.weights.begin();
        t.weights[peak] += 256 - total;
    }
    return taps;
}

inline std::uint8_t RoundWeighted(int acc) { return static_cast<std::uint8_t>(std::clamp((acc + 128) >> 8, 0, 255)); }

void PutLe(std::vector<std::uint8_t>* out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AppendChannel(const double* plane, std::vector<std::uint8_t>* out) {
    std::uint64_t dc_bits;
    std::memcpy(&dc_bits, &plane[0], sizeof dc_bits);
    PutLe(out, dc_bits, 8);
    // Coefficient 0 is the DC term and never chosen: the selection sees coefficients 1 ...
    const std::array<int, kSignatureCoefficients> chosen = SelectLargest(plane + 1, kPlane - 1);
    std::uint32_t signs = 0;
    for (int j = 0; j < kSignatureCoefficients; ++j) {
        PutLe(out, static_cast<std::uint64_t>(chosen[j] + 1), 2);
        if (plane[chosen[j] + 1] > 0) signs |= 1u << j;
    }
    PutLe(out, signs, 4);
}

}  // namespace

namespace {

// The taps of one axis as the passes use them: every output takes `width` weights from its
// `first` input on; shorter tap lists are padded with zero weights, and a list near the input's
// end starts earlier so that none reads past it (a zero weight adds nothing to the sums).
struct AxisTaps {
    int in_size = -1;
    int width = 0;
    std::vector<int> first;    // kSignatureSide
    std::vector<int> weights;  // kSignatureSide * width
};

void LayOutTaps(int in_size, AxisTaps* t) {
    if (t->in_size == in_size) return;
    const std::vector<SignatureTaps> taps = MakeSignatureTaps(in_size, kSignatureSide);
    int width = 1;
    for (const SignatureTaps& s : taps) width = std::max(width, static_cast<int>(s.weights.size()));
    t->width = width;
    t->first.assign(kSignatureSide, 0);
    t->weights.assign(static_cast<std::size_t>(kSignatureSide) * width, 0);
    for (int j = 0; j < kSignatureSide; ++j) {
        const SignatureTaps& s = taps[j];
        // A tap list never holds more taps than the input has pixels, so width <= in_size.
        const int first = std::min(s.first, in_size - width);
        t->first[j] = first;
        for (std::size_t k = 0; k < s.weights.size(); ++k)
            t->weights[j * width + (s.first - first) + k] = s.weights[k];
    }
    t->in_size = in_size;
}

// What one thread keeps from one signature to the next: a scan makes one per picture, mostly of
// pictures of one size, whose taps are then laid out once.
struct ResizeWork {
    AxisTaps x, y;
    std::vector<std::uint8_t> mid;  // the horizontal pass: in.height rows of kSignatureSide pixels
    std::vector<int> acc;           // one output row's sums
};

// acc[i] (+)= src[i] * weight over one row of the vertical pass; the two rows never overlap,
// which the compiler is told so that it works on many bytes at once.
void AddWeightedRow(const std::uint8_t* __restrict src, int weight, bool add, int* __restrict acc) {
    constexpr std::size_t stride = static_cast<std::size_t>(kSignatureSide) * 4;
    if (add) {
        for (std::size_t i = 0; i < stride; ++i) acc[i] += src[i] * weight;
    } else {
        for (std::size_t i = 0; i < stride; ++i) acc[i] = src[i] * weight;
    }
}

ResizeWork& ThreadResizeWork() {
    thread_local ResizeWork work;
    return work;
}

// The Gaussian resize to 256 x 256 (see ResizeForSignature), handing each output row's B, G, R
// sums (weights of 1/256, not yet rounded; every fourth entry unused) to `row(y, sums)`.
template <typename RowFn>
bool ResizeRows(const Bitmap& in, ResizeWork* w, RowFn&& row) {
    constexpr int side = kSignatureSide;
    constexpr std::size_t stride = static_cast<std::size_t>(side) * 4;
    LayOutTaps(in.width, &w->x);
    LayOutTaps(in.height, &w->y);
    try {
        if (w->mid.size() < stride * in.height) w->mid.resize(stride * in.height);
        w->acc.resize(stride);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int xw = w->x.width;
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* src = in.Row(y);
        std::uint8_t* dst = w->mid.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < side; ++x) {
            const int* weights = w->x.weights.data() + static_cast<std::size_t>(x) * xw;
            const std::uint8_t* p = src + static_cast<std::size_t>(w->x.first[x]) * 4;
            int b = 0, g = 0, r = 0;
            for (int k = 0; k < xw; ++k, p += 4) {
                b += p[0] * weights[k];
                g += p[1] * weights[k];
                r += p[2] * weights[k];
            }
            dst[x * 4 + 0] = RoundWeighted(b);
            dst[x * 4 + 1] = RoundWeighted(g);
            dst[x * 4 + 2] = RoundWeighted(r);
            dst[x * 4 + 3] = 255;
        }
    }
    int* acc = w->acc.data();
    const int yw = w->y.width;
    for (int y = 0; y < side; ++y) {
        const int* weights = w->y.weights.data() + static_cast<std::size_t>(y) * yw;
        const std::uint8_t* src = w->mid.data() + static_cast<std::size_t>(w->y.first[y]) * stride;
        AddWeightedRow(src, weights[0], false, acc);
        for (int k = 1; k < yw; ++k)
            if (weights[k] != 0) AddWeightedRow(src + k * stride, weights[k], true, acc);
        row(y, static_cast<const int*>(acc));
    }
    return true;
}

}  // namespace

Bitmap ResizeForSignature(const Bitmap& in) {
    if (in.Empty()) return Bitmap();
    Bitmap out;
    if (!out.Allocate(kSignatureSide, kSignatureSide)) return Bitmap();
    const bool ok = ResizeRows(in, &ThreadResizeWork(), [&out](int y, const int* sums) {
        // Every byte rounded, then the alpha bytes set: two plain loops the compiler vectorises.
        std::uint8_t* dst = out.Row(y);
        for (int i = 0; i < kSignatureSide * 4; ++i) dst[i] = RoundWeighted(sums[i]);
        for (int i = 3; i < kSignatureSide * 4; i += 4) dst[i] = 255;
    });
    return ok ? out : Bitmap();
}

namespace {

// Single-precision constants, evaluated wider than float: with double constants (or float
// arithmetic) mid-grey would come out as Y 128 instead of 127. Double arithmetic is exact
// here (a float constant times a byte needs at most 32 significant bits, and the sums stay
// within 53), so it gives what any wider evaluation gives.
struct YiqTables {
    double y[3][256], i[3][256], q[3][256];  // [0] red, [1] green, [2] blue
    YiqTables() {
        for (int v = 0; v < 256; ++v) {
            const double d = v;
            y[0][v] = static_cast<double>(0.2992f) * d;
            y[1][v] = static_cast<double>(0.5868f) * d;
            y[2][v] = static_cast<double>(0.114f) * d;
            i[0][v] = static_cast<double>(0.596f) * d;
            i[1][v] = -static_cast<double>(0.2742f) * d;
            i[2][v] = -static_cast<double>(0.3219f) * d;
            q[0][v] = static_cast<double>(0.2109f) * d;
            q[1][v] = -static_cast<double>(0.5229f) * d;
            q[2][v] = static_cast<double>(0.312f) * d;
        }
    }
};

const YiqTables& Tables() {
    static const YiqTables tables;
    return tables;
}

inline int TruncByte(double v) {
    // Truncation toward zero first, then the clamp: -5.3 becomes -5 and then 0.
    const int t = static_cast<int>(v);
    return t < 0 ? 0 : (t > 255 ? 255 : t);
}

inline Yiq YiqOf(const YiqTables& t, int r, int g, int b) {
    r &= 255, g &= 255, b &= 255;
    return {TruncByte(t.y[2][b] + t.y[1][g] + t.y[0][r]), TruncByte(t.i[0][r] + t.i[1][g] + t.i[2][b] + 128),
            TruncByte(t.q[0][r] + t.q[1][g] + t.q[2][b] + 128)};
}

// The same sums in integers: every single-precision constant above is a whole multiple of
// 2^-27 (0.114f, the smallest, lies in [2^-4, 2^-3) with 24 significant bits), so each sum is
// an integer count of 2^-27 that fits 64 bits, and its truncation toward zero is a shift for a
// sum at or above zero (a negative one clamps to 0 either way).
constexpr int kYiqShift = 27;
constexpr std::int64_t YiqUnits(float c) {
    return static_cast<std::int64_t>(static_cast<double>(c) * (1 << kYiqShift));
}
constexpr std::int64_t kYr = YiqUnits(0.2992f), kYg = YiqUnits(0.5868f), kYb = YiqUnits(0.114f);
constexpr std::int64_t kIr = YiqUnits(0.596f), kIg = YiqUnits(0.2742f), kIb = YiqUnits(0.3219f);
constexpr std::int64_t kQr = YiqUnits(0.2109f), kQg = YiqUnits(0.5229f), kQb = YiqUnits(0.312f);
constexpr std::int64_t kYiqOffset = std::int64_t{128} << kYiqShift;
constexpr bool WholeUnits(float c) {
    return static_cast<double>(YiqUnits(c)) == static_cast<double>(c) * (1 << kYiqShift);
}
static_assert(WholeUnits(0.2992f) && WholeUnits(0.5868f) && WholeUnits(0.114f) && WholeUnits(0.596f) &&
                  WholeUnits(0.2742f) && WholeUnits(0.3219f) && WholeUnits(0.2109f) && WholeUnits(0.5229f) &&
                  WholeUnits(0.312f),
              "a colour constant is not a whole count of 2^-27");

inline int ShiftedByte(std::int64_t units) {
    if (units < 0) return 0;
    const std::int64_t v = units >> kYiqShift;
    return v > 255 ? 255 : static_cast<int>(v);
}

// Each byte's value in the planes: the byte times the unit factor, as the planes have always
// been filled.
struct UnitTable {
    double of[256];
    UnitTable() {
        for (int v = 0; v < 256; ++v) of[v] = v * kByteToUnit;
    }
};

const UnitTable& Units() {
    static const UnitTable table;
    return table;
}

}  // namespace

Yiq PixelToYiq(int r, int g, int b) {
    return YiqOf(Tables(), r, g, b);
}

void HaarDecompose256(double* a, int stride) {
    double tmp[kSignatureSide];
    for (int h = kSignatureSide / 2; h >= 1; h /= 2) {
        for (int i = 0; i < h; ++i) {
            const double first = a[(2 * i) * stride];
            const double s = (first + a[(2 * i + 1) * stride]) / 2;
            tmp[i] = s;
            tmp[h + i] = first - s;
        }
        for (int i = 0; i < 2 * h; ++i) a[i * stride] = tmp[i];
    }
}

namespace {

// One level's step for the pair of rows a, b: their average to row s, their detail to row d.
void HaarRows(const double* __restrict a, const double* __restrict b, double* __restrict s,
              double* __restrict d) {
    for (int c = 0; c < kSignatureSide; ++c) {
        const double avg = (a[c] + b[c]) / 2;
        s[c] = avg;
        d[c] = a[c] - avg;
    }
}

// The same for the first pair, whose average replaces row a itself: the details first, then
// the averages (the same sums again).
void HaarFirstRows(double* __restrict a, const double* __restrict b, double* __restrict d) {
    for (int c = 0; c < kSignatureSide; ++c) d[c] = a[c] - (a[c] + b[c]) / 2;
    for (int c = 0; c < kSignatureSide; ++c) a[c] = (a[c] + b[c]) / 2;
}

// HaarDecompose256 down every column of `work` at once, a whole row per step, so that memory is
// walked in order; each value gets the very same arithmetic. The averages stay in `work`'s top
// rows level by level; each level's details go straight to their final rows of `out`, which
// receives the whole decomposition (`work` is left with scraps).
void HaarColumns(double* work, double* out) {
    constexpr int n = kSignatureSide;
    for (int h = n / 2; h >= 1; h /= 2) {
        HaarFirstRows(work, work + n, out + h * n);
        // Row i was read already, as one of pair i / 2's rows.
        for (int i = 1; i < h; ++i)
            HaarRows(work + (2 * i) * n, work + (2 * i + 1) * n, work + i * n, out + (h + i) * n);
    }
    std::copy(work, work + n, out);
}

void Transpose256(const double* in, double* out) {
    constexpr int n = kSignatureSide;
    constexpr int block = 16;
    for (int r0 = 0; r0 < n; r0 += block)
        for (int c0 = 0; c0 < n; c0 += block)
            for (int r = r0; r < r0 + block; ++r)
                for (int c = c0; c < c0 + block; ++c) out[c * n + r] = in[r * n + c];
}

}  // namespace

std::array<int, kSignatureCoefficients> SelectLargest(const double* v, int m) {
    constexpr int n = kSignatureCoefficients;
    std::array<int, n> s{};
    for (int k = 0; k < n; ++k) s[k] = k;
    // The smallest kept value goes to slot 0; ties keep the lower slot.
    int d = 0;
    for (int k = 1; k < n; ++k)
        if (std::abs(v[s[k]]) < std::abs(v[s[d]])) d = k;
    if (d > 0) std::swap(s[0], s[d]);
    // Only a value above the smallest kept one changes anything: runs of values that are not
    // are passed over eight at a time.
    double least = std::abs(v[s[0]]);
    int k = n;
    while (k < m) {
        if (k + 8 <= m) {
            bool above = false;
            for (int j = 0; j < 8; ++j) above |= std::abs(v[k + j]) > least;
            if (!above) {
                k += 8;
                continue;
            }
        }
        const int stop = std::min(m, k + 8);
        for (; k < stop; ++k) {
            const double x = std::abs(v[k]);
            if (!(x > least)) continue;
            int f = 1;
            for (int i = 2; i < n; ++i)
                if (std::abs(v[s[i]]) < std::abs(v[s[f]])) f = i;
            if (x <= std::abs(v[s[f]])) {
                s[0] = k;
            } else {
                s[0] = s[f];
                s[f] = k;
            }
            least = std::abs(v[s[0]]);
        }
    }
    return s;
}

std::vector<std::uint8_t> ComputeFindAlikeRecord(const Bitmap& bitmap) {
    if (bitmap.Empty()) return {};
    // Three planes and a scratch plane (2 MiB), kept by each thread that computes
    // signatures: a folder scan makes one per picture.
    thread_local std::unique_ptr<double[]> work;
    if (!work) {
        try {
            work.reset(new double[4 * kPlane]);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    double* yp = work.get();
    double* ip = yp + kPlane;
    double* qp = ip + kPlane;
    double* scratch = qp + kPlane;
    // The planes are filled a picture row at a time, straight from the resize's sums (a plane
    // row is a picture row here).
    const double* units = Units().of;
    const bool resized = ResizeRows(bitmap, &ThreadResizeWork(), [&](int y, const int* sums) {
        double* yr = yp + y * kSignatureSide;
        double* ir = ip + y * kSignatureSide;
        double* qr = qp + y * kSignatureSide;
        for (int x = 0; x < kSignatureSide; ++x) {
            const std::int64_t b = RoundWeighted(sums[4 * x]);
            const std::int64_t g = RoundWeighted(sums[4 * x + 1]);
            const std::int64_t r = RoundWeighted(sums[4 * x + 2]);
            yr[x] = units[ShiftedByte(kYr * r + kYg * g + kYb * b)];
            ir[x] = units[ShiftedByte(kIr * r - kIg * g - kIb * b + kYiqOffset)];
            qr[x] = units[ShiftedByte(kQr * r - kQg * g + kQb * b + kYiqOffset)];
        }
    });
    if (!resized) return {};
    std::vector<std::uint8_t> record;
    record.reserve(kSignatureBytes);
    for (double* plane : {yp, ip, qp}) {
        // Down the picture's columns first, then along its rows, as the decomposition has always
        // run; the result is laid out with a picture column's coefficients in a row, the order
        // the selection reads.
        HaarColumns(plane, scratch);
        Transpose256(scratch, plane);
        HaarColumns(plane, scratch);
        AppendChannel(scratch, &record);
    }
    return record;
}

std::string ComputeFindAlikeSignature(const Bitmap& bitmap) {
    const std::vector<std::uint8_t> record = ComputeFindAlikeRecord(bitmap);
    if (record.size() != kSignatureBytes) return std::string();
    return EncodeBase64(record.data(), record.size());
}

std::string EncodeBase64(const std::uint8_t* data, std::size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t b0 = data[i];
        const std::uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
        const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

namespace {

bool DecodeBounded(const std::uint8_t* data, std::size_t size, Bitmap* out) {
    PLSizedAnyPicDecoder decoder(kSignatureSide, kSignatureSide);
    decoder.SetKeepAlpha(true);  // the stored colours, as every client reads them
    if (!decoder.Open(data, size, nullptr)) return false;
    const bool ok = decoder.GetImage(out, nullptr);
    decoder.Close();
    return ok && !out->Empty();
}

// A date by its digits alone, as the cache names carry FI_Date.
std::string NameDate(const std::string& file_date) {
    std::string digits;
    for (char c : file_date)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

bool RemoteBitmap(const std::string& file_guid, const std::string& file_date, Bitmap* out) {
    if (CFileCacheMgr* cache = GetFileCacheMgr()) {
        std::vector<CFileCacheMgr::Entry> entries;
        cache->FindFiles(file_guid, &entries);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const CFileCacheMgr::Entry& a, const CFileCacheMgr::Entry& b) { return a.width > b.width; });
        const std::string want = NameDate(file_date);
        for (const CFileCacheMgr::Entry& entry : entries) {
            // A rendition of the picture as it is now; an older one would describe another picture.
            // Both dates compared by their digits: the cache spells them "YYYYMMDD hh:mm:ss".
            if (want.empty() || NameDate(entry.time) != want) continue;
            std::vector<std::uint8_t> bytes;
            if (ReadFileBytes(entry.path, &bytes, nullptr) && DecodeBounded(bytes.data(), bytes.size(), out))
                return true;
        }
    }
    std::vector<std::uint8_t> thumb;
    if (!DBGetDBThumbFromFileGuid(file_guid, &thumb) || thumb.empty()) return false;
    MemorySource source(thumb.data(), thumb.size());
    return DecodeJpeg(&source, 1, out, nullptr) && !out->Empty();
}

}  // namespace

bool GetFindAlikeSignature(const std::string& file_guid, const std::string& file_date, int remote,
                           std::string* signature) {
    if (!signature || file_guid.empty()) return false;
    signature->clear();
    std::string stored, stored_date;
    if (!DBGetFindAlikeSignature(file_guid, kFindAlikeType, &stored, &stored_date)) return false;
    if (!stored.empty() && stored_date == file_date) {
        *signature = stored;
        return true;
    }
    Bitmap bitmap;
    if (remote == 0) {
        std::string path;
        std::vector<std::uint8_t> bytes;
        if (!DBGetFilenameFromGuid(file_guid, &path) || !ReadFileBytes(path, &bytes, nullptr) ||
            !DecodeBounded(bytes.data(), bytes.size(), &bitmap))
            return false;
    } else if (!RemoteBitmap(file_guid, file_date, &bitmap)) {
        return false;
    }
    const std::string made = ComputeFindAlikeSignature(bitmap);
    if (made.empty()) return false;
    const bool ok = stored.empty() ? DBAddFindAlikeSignature(file_guid, kFindAlikeType, made, file_date)
                                   : DBUpdateFindAlikeSignature(file_guid, kFindAlikeType, made, file_date);
    if (!ok) LogPrintf("Find-alike signature of %s could not be stored\n", file_guid.c_str());
    *signature = made;
    return true;
}

}  // namespace pictures
