// The find-alike signature. The expected values below are worked out by hand from the
// algorithm (the reasoning is in the comments), not taken from the code under test.
#include "pictures/find_alike.h"

#include <gtest/gtest.h>

#include <cstring>

#include "database/db_library_test_support.h"
#include "database/db_search.h"
#include "database/db_thumbs.h"
#include "picture_fixtures.h"
#include "pictures/decoders.h"
#include "pictures/file_cache.h"
#include "pictures/jpeg_codec.h"
#include "pictures/scan_renditions.h"
#include "pictures/sized_decoder.h"

namespace {

using pictures::Bitmap;

constexpr double kC = 0.00392156862745098;

struct Channel {
    double dc;
    std::vector<int> positions;
    std::uint32_t signs;
};

std::vector<Channel> Decode(const std::vector<std::uint8_t>& record) {
    std::vector<Channel> out;
    if (record.size() != pictures::kSignatureBytes) return out;
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t* p = record.data() + c * 44;
        Channel ch;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        std::memcpy(&ch.dc, &bits, sizeof bits);
        for (int j = 0; j < 16; ++j) ch.positions.push_back(p[8 + 2 * j] | (p[9 + 2 * j] << 8));
        ch.signs = p[40] | (p[41] << 8) | (p[42] << 16) | (static_cast<std::uint32_t>(p[43]) << 24);
        out.push_back(ch);
    }
    return out;
}

std::vector<int> FirstSixteen() {
    std::vector<int> v;
    for (int i = 1; i <= 16; ++i) v.push_back(i);
    return v;
}

// Y = 0.114f B + 0.5868f G + 0.2992f R, I = 0.596f R - 0.2742f G - 0.3219f B + 128,
// Q = 0.2109f R - 0.5229f G + 0.312f B + 128, each evaluated wider than float, truncated
// toward zero, then clamped. The float constants make the three Y weights sum to
// 0.99999998, which is what turns grey 128 into 127 and white into 254.
TEST(FindAlikeSignature, FlatPicturesGiveTheirColourAndTheFirstSixteenPositions) {
    struct Case {
        std::uint8_t r, g, b;
        int y, i, q;
        int w, h;
    } cases[] = {
        {128, 128, 128, 127, 127, 128, 64, 48},   // 127.999997, 127.9872, 128.0000019
        {255, 255, 255, 254, 127, 128, 256, 256},  // 254.999994, 127.9745, 128.0000038
        {0, 0, 0, 0, 128, 128, 1, 1},
        {255, 0, 0, 76, 255, 181, 300, 7},        // I 279.98 clamped down
        {0, 255, 0, 149, 58, 0, 7, 300},          // Q -5.34 truncated to -5, then clamped to 0
        {0, 0, 255, 29, 45, 207, 1000, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        const pictures::Yiq yiq = pictures::PixelToYiq(c.r, c.g, c.b);
        EXPECT_EQ(c.y, yiq.y);
        EXPECT_EQ(c.i, yiq.i);
        EXPECT_EQ(c.q, yiq.q);
        const auto channels = Decode(pictures::ComputeFindAlikeRecord(picture_fixtures::Flat(c.w, c.h, c.r, c.g, c.b)));
        ASSERT_EQ(3u, channels.size());
        const int want[3] = {c.y, c.i, c.q};
        for (int k = 0; k < 3; ++k) {
            // Averages of equal values are exact, so the DC term is the plane's value itself.
            EXPECT_EQ(want[k] * kC, channels[k].dc);
            EXPECT_EQ(FirstSixteen(), channels[k].positions);  // every detail is 0: nothing replaces them
            EXPECT_EQ(0u, channels[k].signs);
        }
    }
}

// 256 x 256, rows 0-127 one level, rows 128-255 another. Horizontally nothing changes (scale
// 1, flat rows); vertically the kernel at scale 1 has taps e^-1, 1, e^-1 = 54, 147, 54 in
// 1/256, renormalised to 54, 148, 54. Black over white: row 127 = (54 * 255 + 128) >> 8 = 54,
// row 128 = (202 * 255 + 128) >> 8 = 201. Y of grey 54 is 53.999999 -> 53, of 201 -> 200, of
// 255 -> 254. Every plane row (picture column) is the same vector over y, so after the
// column pass only plane indices 0 ... 255 are non-zero: the 1-D Haar of
//   f = [0 x127, 53, 200, 254 x127] / 255.
// Level by level the step leaves one pair of details: 191 (-26.5), 192 (-27); 95 (-13.25),
// 96 (-13.5); 47, 48 (-6.625, -6.75); 23, 24 (-3.3125, -3.375); 11, 12 (-1.65625, -1.6875);
// 5, 6 (-0.828125, -0.84375); 2, 3 (-0.4140625, -0.421875); 1 (-126.58203125); DC 126.99609375
// (all / 255). Selection: slots start as positions 1-16, the smallest (position 4, a zero)
// swaps into slot 0; each of the eight later details then displaces the first zero among
// slots 1-15 (slots 6, 7, 8, 9, 12, 13, 14, 15 in turn), which moves into slot 0.
// I: grey v gives 128 - 0.0001 v: 128 for black, 127 for the rest, so the step sits between
// rows 126 and 127: details 191 (0.5), 95 (0.25), 47, 23, 11, 5 (0.125 ... 0.015625), 2
// (0.0078125), 1 (0.49609375), DC 127.49609375; Q is 128 everywhere.
TEST(FindAlikeSignature, HalfBlackHalfWhiteGoldenRecord) {
    for (bool white_on_top : {false, true}) {
        SCOPED_TRACE(white_on_top ? "white on top" : "black on top");
        Bitmap b = picture_fixtures::Flat(256, 256, 0, 0, 0);
        for (int y = 0; y < 256; ++y) {
            const bool white = (y >= 128) != white_on_top;
            if (white) std::fill(b.Row(y), b.Row(y) + 256 * 4, 255);
        }
        const Bitmap square = pictures::ResizeForSignature(b);
        EXPECT_EQ(white_on_top ? 201 : 54, square.Row(127)[0]);
        EXPECT_EQ(white_on_top ? 54 : 201, square.Row(128)[1]);
        EXPECT_EQ(white_on_top ? 255 : 0, square.Row(126)[2]);

        const auto ch = Decode(pictures::ComputeFindAlikeRecord(b));
        ASSERT_EQ(3u, ch.size());
        EXPECT_NEAR(126.99609375 / 255, ch[0].dc, 1e-15);
        EXPECT_EQ((std::vector<int>{16, 2, 3, 1, 5, 6, 23, 24, 47, 48, 11, 12, 95, 96, 191, 192}), ch[0].positions);
        // Black on top: every detail is negative. White on top mirrors the step: the same
        // positions, all positive except the zero in slot 0.
        EXPECT_EQ(white_on_top ? 0xFFFEu : 0u, ch[0].signs);
        if (!white_on_top) {
            EXPECT_NEAR(127.49609375 / 255, ch[1].dc, 1e-15);
            EXPECT_EQ((std::vector<int>{8, 2, 1, 23, 5, 47, 95, 191, 9, 10, 11, 12, 13, 14, 15, 16}), ch[1].positions);
            // Positive details in slots 1-7 and in slot 10 (position 11, 0.03125, kept from the start).
            EXPECT_EQ(0x4FEu, ch[1].signs);
        }
        EXPECT_EQ(128 * kC, ch[2].dc);
        EXPECT_EQ(FirstSixteen(), ch[2].positions);
        EXPECT_EQ(0u, ch[2].signs);
    }
}

// One unit at the front halves at every level: details 1/2 at 128, 1/4 at 64 ... 1/256 at 1.
TEST(FindAlikeSignature, HaarOfAUnitImpulseAlongAStride) {
    for (int stride : {1, 256}) {
        std::vector<double> a(256 * stride, 0.0);
        a[0] = 1;
        pictures::HaarDecompose256(a.data(), stride);
        std::vector<double> want(256, 0.0);
        want[0] = 1.0 / 256;
        for (int h = 1; h <= 128; h *= 2) want[h] = 1.0 / (256.0 / h);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(want[i], a[i * stride]) << "index " << i << " stride " << stride;
    }
}

TEST(FindAlikeSignature, SelectionKeepsItsOwnOrder) {
    struct Case {
        const char* what;
        std::vector<double> v;
        std::array<int, 16> want;
    } cases[] = {
        {"the smallest of the first sixteen swaps into slot 0 (ties keep the lower slot)",
         {9, 2, 7, 1, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
         {3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"a value above slot 0 but not above the rest becomes slot 0",
         {1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 3},
         {16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"larger values displace the first smallest of slots 1-15; equal values and ties do not",
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 5.5, 5, -7},
         {3, 16, 17, 19, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, pictures::SelectLargest(c.v.data(), static_cast<int>(c.v.size()))) << c.what;
    }
}

TEST(FindAlikeSignature, AnySizeGivesOneHundredSeventySixCharacters) {
    for (auto [w, h] : {std::pair{1, 1}, {3000, 7}, {7, 3000}, {257, 255}, {640, 480}}) {
        const std::string text = pictures::ComputeFindAlikeSignature(picture_fixtures::Gradient(w, h));
        EXPECT_EQ(176u, text.size()) << w << " x " << h;
        EXPECT_EQ(std::string::npos, text.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"));
    }
    EXPECT_TRUE(pictures::ComputeFindAlikeSignature(Bitmap()).empty());
    // 132 bytes are 44 groups of three: no padding. Padding itself, for the encoder:
    const std::uint8_t bytes[] = {'M', 'a', 'n'};
    EXPECT_EQ("TWFu", pictures::EncodeBase64(bytes, 3));
    EXPECT_EQ("TWE=", pictures::EncodeBase64(bytes, 2));
    EXPECT_EQ("TQ==", pictures::EncodeBase64(bytes, 1));
}

// A picture with something in every part: colour ramps, a disc, a checkerboard and noise from
// a fixed seed (so that the selection has real choices to make); `alpha` fills the fourth byte
// with a ramp, which the signature does not read.
Bitmap SignatureTexture(int w, int h, std::uint32_t seed, bool alpha) {
    Bitmap b;
    b.Allocate(w, h);
    b.alpha = alpha;
    std::uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int noise = static_cast<int>(s >> 27);  // 0 ... 31
            std::uint8_t* p = b.Row(y) + x * 4;
            const bool inside = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (w * h) / 12;
            p[0] = static_cast<std::uint8_t>((x * 200 / w + noise) & 255);
            p[1] = static_cast<std::uint8_t>(inside ? 220 - noise : (y * 180 / h + noise));
            p[2] = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2 ? 60 : 190) + noise);
            p[3] = alpha ? static_cast<std::uint8_t>(x * 255 / w) : 255;
        }
    return b;
}

// Signatures go to the service and are compared with those other clients made: a faster
// computation must give the very same bytes. These were made by the straightforward one
// (resized bitmap, floating-point colour planes, one Haar row at a time) and are pinned here:
// the scan's usual 256 x 192 and 192 x 256, no resize at all, shrinking, stretching, a strip,
// a single pixel and a picture with transparency.
TEST(FindAlikeSignature, TexturedPicturesKeepTheirPinnedSignatures) {
    struct Case {
        int w, h;
        std::uint32_t seed;
        bool alpha;
        const char* signature;
    } cases[] = {
        // clang-format off
        {256, 192, 1, false, "WFhYWFh24D96DAIAJQt6CBILVQwaCAoMCQt1ChUMDgkWDAEACgkLDAmQAADi4eHhYWLhP0UISgplD0UPVQ9aCwkJeg9KCFoPZQxVCGUIdQhqDBUIrRYAAAQDAwNDRt8/AgQCABIKBAAlBQoIFQgJCQkAJQoNDAIMSgoBAJUKAAEaKQAA"},
        {256, 256, 2, false, "dHR0dLR54D8PCQIACggPDwwICAwKCwkJCA0OCwkKDQwBAA0JCA8LDP3vAAAlJSUlhWHhPw4IDgkPCwgIDwgKDAsPCA8PDwoJDQgJCw8KCwgJCAwM//8AAGVlZWXlQt8/DA8CAA8PCwgICA8IDgkKDA0ICgkJCw4KAQAMDAgPAAH/fwAA"},
        {640, 480, 3, false, "XV1dXb1+4D8nFwIAJRYoJSlhJk4pMScmKGEnXiclJhcmJgEAKEkmJxFWAADw7+/v71zhPxA+HyEXMh8xHy43STheEDEfJRAhJi4fMjgmNyU3YTglYI0AALq5ubl5QN8/N2ECAFdGN0k4JSYuTC1MThZGK0YAAUoplSkBACUFJi06YQAA"},
        {97, 300, 4, false, "9fT09DRE4D9NGgIAAQA0GgUAHho0BhkOGDotDh4OFQAYDhgaVBovOsnkAACcm5ubu4DhPxIONBoYDhIaZRooGhMaORo0DhgaHjoeDigOHhojGlQaQ94AAMvKysrKkd8/EhoCAAEAHhoFADQSAAMeDjQqCgAoGhUGAAE0CTQEFQCWiwAA"},
        {3000, 7, 5, false, "g4ODgwPG2z8AsAIAAwAAiQD3AIAAVACsAJQAtAAVACoACgDdAFYBALFmAADAv7+/X5niPwDZALIAvwDbAPcAzgD7AIcA3QC0APkAkgCwAJYAvQCU9TsAAMzLy8vL+OE/ALICAAMAACoAqABWAFQBVAABAKwABQCpABUAlAAKAQDeyAAA"},
        {1, 1, 6, false, "oJ+fn5+fzz8BAAIAAwAEAAUABgAHAAgACQAKAAsADAANAA4ADwAQAAAAAAA+Pj4+Pj7uPwEAAgADAAQABQAGAAcACAAJAAoACwAMAA0ADgAPABAAAAAAABUVFRUVFeU/AQACAAMABAAFAAYABwAIAAkACgALAAwADQAOAA8AEAAAAAAA"},
        {300, 200, 7, true, "sbCwsNB54D8MZQIADB4TExseEhMMKAwYChIbEjkTAQAKGE8vCiMbNHV2AACwr6+vL2LhPyIeDBgMNAweGxgMKBIoCh4MIxsoEh4MVDQeNBgbNBseKaIAAKioqKioSt8/GygCABIoBAASCyYmCQkMIxsYEhY0IwABEi0BADQYFo0bdgAA"},
        {192, 256, 8, false, "eHd3d1d64D8KSgIAC2oKRQoSCw0MCAoRCgsKCQvVAQANGQoiCggLNchxAACWlpaWNmPhPwhKDGoNWghqCFUPdQ9lD3oPSgoZD0UPag0ICmULCAw1xHYAAIyLi4sLQt8/CjICAAxqDQgMNQzVAAMNEQoMDA0LCAEAAAYAAQoZKAmLTQAA"},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.signature,
                  pictures::ComputeFindAlikeSignature(SignatureTexture(c.w, c.h, c.seed, c.alpha)))
            << c.w << " x " << c.h;
    }
}

// --- the stored signature ----------------------------------------------------------------

class StoredSignatureTest : public dbtest::LibraryTest {
  protected:
    std::string AddJpeg(const std::string& name, const std::vector<std::uint8_t>& jpeg, std::string* path) {
        *path = dir_.File(name);
        picture_fixtures::WriteFile(*path, jpeg);
        std::string path_guid, file_guid;
        EXPECT_TRUE(DBGetFolderGuid(dir_.path(), &path_guid));
        EXPECT_TRUE(DBGetFileGuid(path_guid, name, &file_guid, 1));
        CT_FileInfo row;
        dbtest::FillFile(&row, file_guid, name, 1, path_guid);
        EXPECT_TRUE(DBAddFile(&row, 0));
        EXPECT_TRUE(DBWaitForQueue());
        return file_guid;
    }
    static std::string Expected(const std::vector<std::uint8_t>& jpeg) {
        pictures::PLSizedAnyPicDecoder decoder(256, 256);
        Bitmap b;
        EXPECT_TRUE(decoder.Open(jpeg.data(), jpeg.size(), nullptr));
        EXPECT_TRUE(decoder.GetImage(&b, nullptr));
        return pictures::ComputeFindAlikeSignature(b);
    }
};

TEST_F(StoredSignatureTest, CurrentRowIsUsedAndAChangedPictureUpdatesItsOneRow) {
    std::string path;
    const auto first = picture_fixtures::Jpeg(800, 600);
    const std::string guid = AddJpeg("a.jpg", first, &path);

    std::string sig;
    ASSERT_TRUE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 0, &sig));
    EXPECT_EQ(Expected(first), sig);
    EXPECT_EQ("1", Count("FindAlike"));

    // The row is current: the file is not even read (it is no picture any more).
    testsupport::WriteFile(path, "not a picture");
    std::string again;
    ASSERT_TRUE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 0, &again));
    EXPECT_EQ(sig, again);

    // A new date: decoded again, the one row rewritten.
    std::vector<std::uint8_t> second;
    pictures::JpegEncodeOptions o;
    pictures::EncodeJpeg(picture_fixtures::Flat(300, 200, 10, 200, 30), o, &second, nullptr);
    picture_fixtures::WriteFile(path, second);
    ASSERT_TRUE(pictures::GetFindAlikeSignature(guid, "20050101 10:00:00", 0, &again));
    EXPECT_EQ(Expected(second), again);
    EXPECT_NE(sig, again);
    EXPECT_EQ("1", Count("FindAlike"));
    EXPECT_EQ("20050101 10:00:00", dbtest::QueryFile(DatabaseFile(), "SELECT FA_LastUpd FROM FindAlike"));

    // Nothing to decode: no signature, nothing stored.
    testsupport::WriteFile(path, "not a picture");
    EXPECT_FALSE(pictures::GetFindAlikeSignature(guid, "20060101 10:00:00", 0, &again));
    EXPECT_EQ("20050101 10:00:00", dbtest::QueryFile(DatabaseFile(), "SELECT FA_LastUpd FROM FindAlike"));
}

TEST_F(StoredSignatureTest, RemotePictureFallsBackToItsStoredThumbnail) {
    const std::string guid = dbtest::TestGuid(0x77);
    EXPECT_FALSE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 1, nullptr));
    std::string sig;
    EXPECT_FALSE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 1, &sig));

    const auto thumb = picture_fixtures::Jpeg(96, 72);
    CT_FileGUIDToThumbnail row;
    row.FT_FILEGUI.SetValue(guid);
    row.FT_XTHUMBS.value = 96;
    row.FT_YTHUMBS.value = 72;
    ASSERT_TRUE(DBAddDBThumbFromThumbRecord(&row, thumb.data(), thumb.size()));
    ASSERT_TRUE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 1, &sig));
    Bitmap b;
    pictures::MemorySource source(thumb.data(), thumb.size());
    ASSERT_TRUE(pictures::DecodeJpeg(&source, 1, &b, nullptr));
    EXPECT_EQ(pictures::ComputeFindAlikeSignature(b), sig);
}

// A contact's picture the viewer cached at the picture's current date is what its signature is
// made of, ahead of the 96 x 96 thumbnail (none is stored here); a wider rendition of an older
// date describes another picture and is passed over.
TEST_F(StoredSignatureTest, RemotePictureUsesTheViewersRenditionOfItsDate) {
    testsupport::TempDir folder;
    CFileCacheMgr disk;
    disk.SetFolder(folder.path());
    SetFileCacheMgr(&disk);
    struct Reset {
        ~Reset() { SetFileCacheMgr(nullptr); }
    } reset;
    const std::string guid = dbtest::TestGuid(0x78);
    const auto current = picture_fixtures::Jpeg(640, 480);
    std::vector<std::uint8_t> older;
    pictures::EncodeJpeg(picture_fixtures::Flat(800, 600, 10, 200, 30), {}, &older, nullptr);
    ASSERT_TRUE(disk.WriteFile(guid, 640, 480, 0, "20040315 23:30:00", current.data(), current.size()));
    ASSERT_TRUE(disk.WriteFile(guid, 800, 600, 0, "20030101 10:00:00", older.data(), older.size()));
    std::string sig;
    ASSERT_TRUE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 1, &sig));
    EXPECT_EQ(Expected(current), sig);
}

// The scan makes the signature the look-up makes, and both read a picture's stored
// colours: a transparent PNG gives the signature of the same colours made opaque, which
// other clients compute, not the one of the white it is shown on.
TEST_F(StoredSignatureTest, ScanAndLookUpAgreeAndReadTheStoredColoursUnderTransparency) {
    using picture_fixtures::GradientPngWithAlpha;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool same_as_opaque;
    } cases[] = {
        {"opaque.png", GradientPngWithAlpha(300, 200, 255), true},
        {"clear.png", GradientPngWithAlpha(300, 200, 0), true},
        {"half.png", GradientPngWithAlpha(300, 200, 128, true), true},
        {"large.jpg", picture_fixtures::Jpeg(1600, 1200), false},
        {"turned.jpg", picture_fixtures::WithOrientation(picture_fixtures::Jpeg(700, 500), 6), false},
    };
    std::string opaque;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        const std::string guid = AddJpeg(c.name, c.bytes, &path);
        std::string looked_up;
        ASSERT_TRUE(pictures::GetFindAlikeSignature(guid, "20040315 23:30:00", 0, &looked_up));
        pictures::ScanRenditions scan;
        ASSERT_TRUE(pictures::MakeThumbnailAndSignature(c.bytes.data(), c.bytes.size(), &scan));
        EXPECT_EQ(scan.signature, looked_up);
        if (opaque.empty()) opaque = looked_up;
        if (c.same_as_opaque) {
            EXPECT_EQ(looked_up, opaque);
        }
    }
    // Laid on white, the clear picture would be a white one.
    EXPECT_NE(opaque, pictures::ComputeFindAlikeSignature(picture_fixtures::Flat(300, 200, 255, 255, 255)));
}

TEST(TransparentPictures, AreShownOnWhiteAndKeepTheirColoursOnlyWhenAsked) {
    // Gradient pixel (x, y) has R 128, G y * 255 / (h - 1), B x * 255 / (w - 1).
    const auto png = picture_fixtures::GradientPngWithAlpha(5, 5, 128, true);
    pictures::PictureInfo info;
    Bitmap shown, kept;
    ASSERT_TRUE(pictures::DecodeAny(png.data(), png.size(), &info, &shown, nullptr));
    ASSERT_TRUE(pictures::DecodeAny(png.data(), png.size(), &info, &kept, nullptr, true));
    EXPECT_FALSE(shown.alpha);
    EXPECT_TRUE(kept.alpha);
    struct Case {
        int x;
        int shown_red, kept_red, shown_alpha, kept_alpha;
    } cases[] = {
        {0, 128, 128, 255, 255},                                  // opaque half
        {4, (128 * 128 + 255 * 127 + 127) / 255, 128, 255, 128},  // half see-through: on white
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown.Row(2)[c.x * 4 + 2], c.shown_red) << c.x;
        EXPECT_EQ(kept.Row(2)[c.x * 4 + 2], c.kept_red) << c.x;
        EXPECT_EQ(shown.Row(2)[c.x * 4 + 3], c.shown_alpha) << c.x;
        EXPECT_EQ(kept.Row(2)[c.x * 4 + 3], c.kept_alpha) << c.x;
    }
    // The scan's thumbnail of a wholly clear picture is white.
    const auto clear = picture_fixtures::GradientPngWithAlpha(40, 40, 0);
    pictures::ScanRenditions scan;
    ASSERT_TRUE(pictures::MakeThumbnailAndSignature(clear.data(), clear.size(), &scan));
    Bitmap thumb;
    pictures::MemorySource source(scan.thumbnail.data(), scan.thumbnail.size());
    ASSERT_TRUE(pictures::DecodeJpeg(&source, 1, &thumb, nullptr));
    EXPECT_GE(thumb.Row(20)[20 * 4 + 0], 250);
    EXPECT_GE(thumb.Row(20)[20 * 4 + 2], 250);
}

}  // namespace
