// The 1/8-scale DC-only reader gives the codec's own pixels for every layout it takes, leaves
// every other file to the codec, and on damaged data never changes what the codec makes of it.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "pictures/jpeg_codec.h"
#include "pictures/jpeg_dc_scan.h"
#include "pictures/picture_source.h"

namespace jpeg_dc_scan_test {
namespace {

using pictures::Bitmap;
using pictures::DcScanResult;

// Noise over gradients, strong enough that chroma leaves the sample range after the reduced
// transform and optimised tables get codes longer than the reader's lookup.
Bitmap Textured(int w, int h, unsigned seed = 7) {
    Bitmap b;
    b.Allocate(w, h);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.Row(y) + x * 4;
            const int noise = static_cast<int>(random() % 160);
            p[0] = static_cast<std::uint8_t>(((x / 3) * 37 + noise) & 255);
            p[1] = static_cast<std::uint8_t>((y * 5 + noise / 2) & 255);
            p[2] = static_cast<std::uint8_t>(((x ^ y) * 11 + noise) & 255);
        }
    return b;
}

struct Layout {
    const char* name;
    int width, height;
    J_COLOR_SPACE space;  // JCS_YCbCr, JCS_GRAYSCALE, JCS_RGB, JCS_CMYK
    int h, v;             // the first component's sampling (the others 1 x 1)
    int quality;
    int restart_mcus;  // 0: none
    bool optimise;
    bool progressive = false;
    bool arithmetic = false;
};

std::vector<std::uint8_t> Encode(const Bitmap& bitmap, const Layout& l) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(bitmap.width);
    c.image_height = static_cast<JDIMENSION>(bitmap.height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    if (l.space == JCS_CMYK) {
        c.input_components = 4;
        c.in_color_space = JCS_CMYK;  // the bitmap's bytes read as CMYK: any values do
    }
    jpeg_set_colorspace(&c, l.space);
    c.comp_info[0].h_samp_factor = l.h;
    c.comp_info[0].v_samp_factor = l.v;
    jpeg_set_quality(&c, l.quality, TRUE);
    c.restart_interval = static_cast<unsigned>(l.restart_mcus);
    c.optimize_coding = l.optimise ? TRUE : FALSE;
    c.arith_code = l.arithmetic ? TRUE : FALSE;
    if (l.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.Row(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// The codec's own 1/8 decode, through its plain memory source: the reference pixels.
Bitmap Reference(const std::vector<std::uint8_t>& jpeg) {
    return picture_fixtures::CodecDecode(jpeg, 8);
}

// Hands the bytes out in pieces of a small odd size (stuffed bytes and markers then fall
// across pieces); rewinds only when asked to be able to.
class PiecewiseSource : public pictures::PictureSource {
  public:
    PiecewiseSource(const std::vector<std::uint8_t>& bytes, std::size_t piece, bool rewindable)
        : bytes_(bytes), piece_(piece), rewindable_(rewindable) {}
    std::int64_t GetFileSize() const override { return static_cast<std::int64_t>(bytes_.size()); }
    const std::uint8_t* ReadNBytes(std::size_t n) override {
        const std::uint8_t* p = GetBufferPtr(n);
        if (p) at_ += n;
        return p;
    }
    const std::uint8_t* GetBufferPtr(std::size_t n) override {
        return at_ + n <= bytes_.size() ? bytes_.data() + at_ : nullptr;
    }
    std::size_t PreferredChunk() const override { return piece_; }
    bool Rewind() override {
        if (rewindable_) at_ = 0;
        return rewindable_;
    }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t piece_;
    bool rewindable_;
    std::size_t at_ = 0;
};

void ExpectSamePixels(const Bitmap& got, const Bitmap& want, const std::string& what) {
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    for (int y = 0; y < want.height; ++y)
        ASSERT_EQ(std::memcmp(got.Row(y), want.Row(y), static_cast<std::size_t>(want.width) * 4), 0)
            << what << ": row " << y << " differs";
}

const Layout kTaken[] = {
    {"4:2:0", 203, 141, JCS_YCbCr, 2, 2, 90, 0, false},
    {"4:2:2", 203, 141, JCS_YCbCr, 2, 1, 90, 0, false},
    {"4:4:4", 203, 141, JCS_YCbCr, 1, 1, 90, 0, false},
    {"grey", 203, 141, JCS_GRAYSCALE, 1, 1, 90, 0, false},
    {"4:2:0, optimised tables, quality 100", 250, 170, JCS_YCbCr, 2, 2, 100, 0, true},
    {"4:4:4, quality 100", 97, 66, JCS_YCbCr, 1, 1, 100, 0, true},
    {"4:2:0, quality 15", 203, 141, JCS_YCbCr, 2, 2, 15, 0, false},
    {"4:2:0, a restart every MCU", 203, 141, JCS_YCbCr, 2, 2, 90, 1, false},
    {"4:2:2, a restart every 5 MCUs", 203, 141, JCS_YCbCr, 2, 1, 90, 5, true},
    {"grey, a restart every 7 MCUs", 203, 141, JCS_GRAYSCALE, 1, 1, 90, 7, false},
    {"4:2:0, one pixel", 1, 1, JCS_YCbCr, 2, 2, 90, 0, false},
    {"4:2:0, one MCU and a pixel", 17, 9, JCS_YCbCr, 2, 2, 90, 0, false},
    {"4:2:2, a column", 7, 120, JCS_YCbCr, 2, 1, 90, 0, false},
};

TEST(JpegDcScan, GivesTheCodecsPixelsAtAnEighth) {
    for (const Layout& l : kTaken) {
        const std::vector<std::uint8_t> jpeg = Encode(Textured(l.width, l.height), l);
        const Bitmap want = Reference(jpeg);
        for (std::size_t piece : {jpeg.size(), std::size_t{7}}) {
            const std::string what = std::string(l.name) + ", pieces of " + std::to_string(piece);
            PiecewiseSource source(jpeg, piece, true);
            Bitmap got;
            ASSERT_EQ(pictures::DecodeJpegDcScan(&source, &got), DcScanResult::kDecoded) << what;
            ExpectSamePixels(got, want, what);
        }
        // The codec's entry point takes the quick path, a source it cannot rewind the codec's.
        for (bool rewindable : {true, false}) {
            PiecewiseSource source(jpeg, 4096, rewindable);
            Bitmap got;
            std::string error;
            ASSERT_TRUE(pictures::DecodeJpeg(&source, 8, &got, &error)) << l.name << ": " << error;
            ExpectSamePixels(got, want, std::string(l.name) + (rewindable ? "" : ", not rewindable"));
        }
    }
}

TEST(JpegDcScan, LeavesOtherCodingsToTheCodec) {
    const Layout others[] = {
        {"progressive", 203, 141, JCS_YCbCr, 2, 2, 90, 0, false, true},
        {"arithmetic", 203, 141, JCS_YCbCr, 2, 2, 90, 0, false, false, true},
        {"4:4:0", 203, 141, JCS_YCbCr, 1, 2, 90, 0, false},
        {"4:1:1", 203, 141, JCS_YCbCr, 4, 1, 90, 0, false},
        {"RGB", 203, 141, JCS_RGB, 1, 1, 90, 0, false},
        {"CMYK", 64, 48, JCS_CMYK, 1, 1, 90, 0, false},
    };
    for (const Layout& l : others) {
        const std::vector<std::uint8_t> jpeg = Encode(Textured(l.width, l.height), l);
        pictures::MemorySource source(jpeg.data(), jpeg.size());
        Bitmap untouched;
        EXPECT_EQ(pictures::DecodeJpegDcScan(&source, &untouched), DcScanResult::kUnsuitable) << l.name;
        EXPECT_TRUE(untouched.Empty()) << l.name;
        pictures::MemorySource again(jpeg.data(), jpeg.size());
        Bitmap got, codec;
        std::string error;
        ASSERT_TRUE(pictures::DecodeJpeg(&again, 8, &got, &error)) << l.name << ": " << error;
        pictures::MemorySource third(jpeg.data(), jpeg.size());
        ASSERT_TRUE(pictures::DecodeJpegWithCodec(&third, 8, &codec, &error)) << l.name;
        ExpectSamePixels(got, codec, l.name);
    }
}

// Whatever the damage, the decode at 1/8 answers as the codec alone does, with its pixels.
void ExpectAsTheCodec(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    Bitmap quick, codec;
    pictures::MemorySource a(bytes.data(), bytes.size());
    pictures::MemorySource b(bytes.data(), bytes.size());
    const bool quick_ok = pictures::DecodeJpeg(&a, 8, &quick, nullptr);
    const bool codec_ok = pictures::DecodeJpegWithCodec(&b, 8, &codec, nullptr);
    ASSERT_EQ(quick_ok, codec_ok) << what;
    if (codec_ok) ExpectSamePixels(quick, codec, what);
}

TEST(JpegDcScan, DamagedFilesGiveWhatTheCodecGives) {
    const Layout l = {"4:2:0, restarts", 120, 90, JCS_YCbCr, 2, 2, 90, 3, true};
    const std::vector<std::uint8_t> jpeg = Encode(Textured(l.width, l.height), l);
    // Cut short anywhere: in the header, the tables, the scan, before the end marker.
    for (std::size_t cut = 0; cut < jpeg.size(); cut += (cut < 700 ? 7 : 53))
        ExpectAsTheCodec(std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(cut)),
                         "cut at " + std::to_string(cut));
    // Bytes changed at random, many at a time or one.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bad = jpeg;
        const int changes = round % 3 == 0 ? 1 : 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
        ExpectAsTheCodec(bad, "round " + std::to_string(round));
    }
    // A Huffman table whose counts overflow its code space, and a restart marker out of turn.
    std::vector<std::uint8_t> bad_table = jpeg, bad_restart = jpeg;
    for (std::size_t i = 0; i + 20 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            bad_table[i + 5 + 2] = 0xFF;  // codes of length 3 in a table that had few
            break;
        }
    }
    for (std::size_t i = jpeg.size() / 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
            bad_restart[i + 1] = static_cast<std::uint8_t>(0xD0 + ((jpeg[i + 1] - 0xD0 + 3) & 7));
            break;
        }
    }
    pictures::MemorySource table_source(bad_table.data(), bad_table.size());
    Bitmap out;
    EXPECT_NE(pictures::DecodeJpegDcScan(&table_source, &out), DcScanResult::kDecoded);
    pictures::MemorySource restart_source(bad_restart.data(), bad_restart.size());
    EXPECT_EQ(pictures::DecodeJpegDcScan(&restart_source, &out), DcScanResult::kFailed);
    EXPECT_TRUE(out.Empty());
    ExpectAsTheCodec(bad_table, "overflowing table");
    ExpectAsTheCodec(bad_restart, "restart out of turn");
}

// The file with coefficients of one block (the first row of blocks) set, natural order, written
// again by the codec with tables fitted to them.
std::vector<std::uint8_t> WithCoefficients(const std::vector<std::uint8_t>& jpeg, int component, int block_x,
                                           const std::vector<std::pair<int, int>>& values) {
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* planes = jpeg_read_coefficients(&d);
    JBLOCKARRAY row =
        (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), planes[component], 0, 1, TRUE);
    for (const auto& [k, value] : values) row[0][block_x][k] = static_cast<JCOEF>(value);
    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_copy_critical_parameters(&d, &c);
    c.optimize_coding = TRUE;
    jpeg_write_coefficients(&c, planes);
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Coefficients no 8-bit picture has, which the codec reads without a word: where it works a
// block out at 2 x 2 (chroma of 4:2:0 at 1/8) its transform saturates and clamps where the
// reader's arithmetic would wrap, and the reader must leave such a file to it rather than give
// other pixels; where it works a block out at 1 x 1 the reader still gives its pixels.
TEST(JpegDcScan, CoefficientsNoEightBitPictureHasGiveTheCodecsPixels) {
    // Every coefficient the 2 x 2 transform reads at 1023, signed so that all add up: each in
    // range once dequantised (quality 100), the samples far beyond it.
    std::vector<std::pair<int, int>> adding_up, dc_alone = {{0, 1000}};
    for (int r : {0, 1, 3, 5, 7})
        for (int c : {0, 1, 3, 5, 7}) adding_up.emplace_back(r * 8 + c, (r % 4 == 3) == (c % 4 == 3) ? 1023 : -1023);
    for (int k = 1; k < 64; ++k) dc_alone.emplace_back(k, 0);
    const struct {
        const char* what;
        int quality, component, block_x;
        std::vector<std::pair<int, int>> values;
    } cases[] = {
        {"a chroma DC alone", 10, 1, 1, dc_alone},
        {"a chroma DC and an AC", 10, 2, 1, {{0, 1000}, {1, -900}}},
        {"chroma samples beyond the range", 100, 1, 1, adding_up},
        {"a luma DC", 10, 0, 2, {{0, 2000}}},
    };
    for (const auto& c : cases) {
        const Layout l = {"4:2:0", 17, 9, JCS_YCbCr, 2, 2, c.quality, 0, false};
        ExpectAsTheCodec(WithCoefficients(Encode(Textured(l.width, l.height), l), c.component, c.block_x, c.values),
                         c.what);
    }
}

// An AC table whose counts overflow the code space, put in after the file's own tables: the
// reader must refuse it before entering any code in its lookups (200 codes of length 1 ran
// about 100,000 entries past the table, 3 of them from one lookup into the next).
TEST(JpegDcScan, RefusesATableWhoseCodesOverflowBeforeFillingIt) {
    const Layout l = {"4:2:0", 48, 32, JCS_YCbCr, 2, 2, 90, 0, false};
    const std::vector<std::uint8_t> jpeg = Encode(Textured(l.width, l.height), l);
    std::size_t scan = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size() && !scan; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i;
    ASSERT_NE(scan, 0u);
    for (int codes : {200, 3}) {
        std::vector<std::uint8_t> table = {0xFF, 0xC4, 0, 0, 0x10, static_cast<std::uint8_t>(codes)};
        table.resize(table.size() + 15, 0);                                  // no longer codes
        table.resize(table.size() + static_cast<std::size_t>(codes), 0x01);  // their symbols
        const std::size_t length = table.size() - 2;
        table[2] = static_cast<std::uint8_t>(length >> 8);
        table[3] = static_cast<std::uint8_t>(length);
        std::vector<std::uint8_t> bad(jpeg.begin(), jpeg.begin() + static_cast<long>(scan));
        bad.insert(bad.end(), table.begin(), table.end());
        bad.insert(bad.end(), jpeg.begin() + static_cast<long>(scan), jpeg.end());
        const std::string what = std::to_string(codes) + " codes of length 1";
        pictures::MemorySource source(bad.data(), bad.size());
        Bitmap out;
        EXPECT_NE(pictures::DecodeJpegDcScan(&source, &out), DcScanResult::kDecoded) << what;
        ExpectAsTheCodec(bad, what);
    }
}

}  // namespace
}  // namespace jpeg_dc_scan_test
