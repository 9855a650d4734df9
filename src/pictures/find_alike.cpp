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

Bitmap ResizeForSignature(const Bitmap& in) {
    if (in.Empty()) return Bitmap();
    const int side = kSignatureSide;
    Bitmap out;
    if (!out.Allocate(side, side)) return Bitmap();
    const std::vector<SignatureTaps> xt = MakeSignatureTaps(in.width, side);
    const std::vector<SignatureTaps> yt = MakeSignatureTaps(in.height, side);
    std::vector<std::uint8_t> mid;
    try {
        mid.resize(static_cast<std::size_t>(side) * in.height * 4);
    } catch (const std::bad_alloc&) {
        return Bitmap();
    }
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* src = in.Row(y);
        std::uint8_t* dst = mid.data() + static_cast<std::size_t>(y) * side * 4;
        for (int x = 0; x < side; ++x) {
            const SignatureTaps& t = xt[x];
            int b = 0, g = 0, r = 0;
            const std::uint8_t* p = src + static_cast<std::size_t>(t.first) * 4;
            for (int w : t.weights) {
                b += p[0] * w;
                g += p[1] * w;
                r += p[2] * w;
                p += 4;
            }
            dst[x * 4 + 0] = RoundWeighted(b);
            dst[x * 4 + 1] = RoundWeighted(g);
            dst[x * 4 + 2] = RoundWeighted(r);
            dst[x * 4 + 3] = 255;
        }
    }
    const std::size_t stride = static_cast<std::size_t>(side) * 4;
    std::vector<int> acc(stride);
    for (int y = 0; y < side; ++y) {
        const SignatureTaps& t = yt[y];
        std::fill(acc.begin(), acc.end(), 0);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const std::uint8_t* src = mid.data() + (t.first + k) * stride;
            const int w = t.weights[k];
            for (std::size_t i = 0; i < stride; ++i) acc[i] += src[i] * w;
        }
        // Every byte rounded, then the alpha bytes set: two plain loops the compiler vectorises.
        std::uint8_t* dst = out.Row(y);
        for (std::size_t i = 0; i < stride; ++i) dst[i] = RoundWeighted(acc[i]);
        for (std::size_t i = 3; i < stride; i += 4) dst[i] = 255;
    }
    return out;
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

}  // namespace

namespace {

inline Yiq YiqOf(const YiqTables& t, int r, int g, int b) {
    r &= 255, g &= 255, b &= 255;
    return {TruncByte(t.y[2][b] + t.y[1][g] + t.y[0][r]), TruncByte(t.i[0][r] + t.i[1][g] + t.i[2][b] + 128),
            TruncByte(t.q[0][r] + t.q[1][g] + t.q[2][b] + 128)};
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

// HaarDecompose256 on every column of a plane at once, a whole plane row per step, so
// that memory is walked in order; each value gets the very same arithmetic.
void HaarColumns(double* plane, double* scratch) {
    constexpr int n = kSignatureSide;
    for (int h = n / 2; h >= 1; h /= 2) {
        for (int i = 0; i < h; ++i) {
            const double* a = plane + (2 * i) * n;
            const double* b = a + n;
            double* s = scratch + i * n;
            double* d = scratch + (h + i) * n;
            for (int c = 0; c < n; ++c) {
                const double avg = (a[c] + b[c]) / 2;
                s[c] = avg;
                d[c] = a[c] - avg;
            }
        }
        std::copy(scratch, scratch + 2 * h * n, plane);
    }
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
    for (int k = n; k < m; ++k) {
        const double x = std::abs(v[k]);
        if (!(x > std::abs(v[s[0]]))) continue;
        int f = 1;
        for (int i = 2; i < n; ++i)
            if (std::abs(v[s[i]]) < std::abs(v[s[f]])) f = i;
        if (x <= std::abs(v[s[f]])) {
            s[0] = k;
        } else {
            s[0] = s[f];
            s[f] = k;
        }
    }
    return s;
}

std::vector<std::uint8_t> ComputeFindAlikeRecord(const Bitmap& bitmap) {
    const Bitmap square = ResizeForSignature(bitmap);
    if (square.Empty()) return {};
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
    const YiqTables& tables = Tables();
    for (int x = 0; x < kSignatureSide; ++x) {
        // A plane row is one picture column.
        double* yr = yp + x * kSignatureSide;
        double* ir = ip + x * kSignatureSide;
        double* qr = qp + x * kSignatureSide;
        for (int y = 0; y < kSignatureSide; ++y) {
            const std::uint8_t* p = square.Row(y) + x * 4;
            const Yiq c = YiqOf(tables, p[2], p[1], p[0]);
            yr[y] = c.y * kByteToUnit;
            ir[y] = c.i * kByteToUnit;
            qr[y] = c.q * kByteToUnit;
        }
    }
    for (double* plane : {yp, ip, qp}) {
        for (int r = 0; r < kSignatureSide; ++r) HaarDecompose256(plane + r * kSignatureSide, 1);
        HaarColumns(plane, scratch);
    }
    std::vector<std::uint8_t> record;
    record.reserve(kSignatureBytes);
    for (const double* plane : {yp, ip, qp}) AppendChannel(plane, &record);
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

// The cache names carry FI_Date without its separators.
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
            if (want.empty() || entry.time != want) continue;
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
