// Small hostile picture files, made in memory: a few bytes whose headers claim pictures far
// larger than the bytes can hold, files cut short, and progressive JPEGs with hundreds of
// scans. Shared by the decoder tests and the decoder benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>
#include <tiffio.h>

#include "pictures/bitmap.h"
#include "pictures/jpeg_codec.h"

namespace hostile_pictures {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe16(Bytes* b, unsigned v) {
    b->push_back(v & 255);
    b->push_back((v >> 8) & 255);
}
inline void PutLe32(Bytes* b, unsigned v) {
    for (int i = 0; i < 4; ++i) b->push_back((v >> (8 * i)) & 255);
}
inline void PutBe32(Bytes* b, unsigned v) {
    for (int i = 3; i >= 0; --i) b->push_back((v >> (8 * i)) & 255);
}

inline std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A flat grey JPEG of w x h (the most compressible picture a camera can make).
inline Bytes FlatJpeg(int w, int h, bool progressive, int quality = 75) {
    pictures::Bitmap flat;
    flat.Allocate(w, h);
    std::memset(flat.pixels.data(), 128, flat.pixels.size());  // the X bytes are not coded
    pictures::JpegEncodeOptions o;
    o.quality = quality;
    o.progressive = progressive;
    Bytes out;
    pictures::EncodeJpeg(flat, o, &out, nullptr);
    return out;
}

// The JPEG with its frame header's size replaced.
inline Bytes WithFrameSize(Bytes jpeg, unsigned w, unsigned h) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(h & 255);
            jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(w & 255);
            break;
        }
    }
    return jpeg;
}

// The JPEG padded to about `size` bytes with comment segments after its start marker.
inline Bytes PaddedTo(Bytes jpeg, std::size_t size) {
    while (jpeg.size() < size) {
        const std::size_t body = std::min<std::size_t>(65000, size - jpeg.size());
        Bytes segment = {0xFF, 0xFE, static_cast<std::uint8_t>((body + 2) >> 8), static_cast<std::uint8_t>((body + 2) & 255)};
        segment.resize(segment.size() + body, 'x');
        jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    }
    return jpeg;
}

// A progressive JPEG whose last scan (a refinement that carries nothing on a flat
// picture) is repeated until the file has `scans` scans.
inline Bytes ManyScans(int w, int h, int scans) {
    Bytes jpeg = FlatJpeg(w, h, true);
    std::vector<std::size_t> starts;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
    const std::size_t last = starts.back();
    const std::size_t end = jpeg.size() - 2;  // the end-of-image marker
    const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = static_cast<int>(starts.size()); i < scans; ++i) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// 64 bytes: an 8-bit run-length bitmap of 16000 x 16000 holding one run and the end mark.
inline Bytes RleBmpBomb() {
    Bytes b = {'B', 'M'};
    PutLe32(&b, 64);
    PutLe32(&b, 0);
    PutLe32(&b, 58);  // pixels right after a one-entry palette
    PutLe32(&b, 40);
    PutLe32(&b, 16000);
    PutLe32(&b, 16000);
    PutLe16(&b, 1);
    PutLe16(&b, 8);
    PutLe32(&b, 1);  // RLE8
    PutLe32(&b, 6);
    PutLe32(&b, 0);
    PutLe32(&b, 0);
    PutLe32(&b, 1);  // one colour
    PutLe32(&b, 0);
    PutLe32(&b, 0x00FF0000);
    b.insert(b.end(), {255, 0, 0, 0, 0, 1});
    return b;
}

// 35 bytes: a one-pixel GIF on a 16000 x 16000 screen.
inline Bytes GifScreenBomb() {
    return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x80, 0x3E, 0x80, 0x3E, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44,
            0x01, 0x00, 0x3B};
}

// About 145 bytes: the start of a PNG of 16000 x 16000 RGBA, cut in its first data chunk.
inline Bytes CutPngBomb() {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = {'I', 'H', 'D', 'R'};
    PutBe32(&ihdr, 16000);
    PutBe32(&ihdr, 16000);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutBe32(&b, 13);
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    PutBe32(&b, Crc32(ihdr.data(), ihdr.size()));
    PutBe32(&b, 100000);
    b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C});
    while (b.size() < 145) b.push_back(0x00);
    return b;
}

// An uncompressed RGB TIFF of w x h in strips of `rows` rows whose pixels are `present` of
// the w * h * 3 bytes it declares (the rest cut off); with `deflate` its one strip claims
// deflate coding and `present` bytes instead.
inline Bytes Tiff(unsigned w, unsigned h, std::size_t present, bool deflate = false, unsigned rows = 0) {
    if (rows == 0 || deflate) rows = h;
    const unsigned strips = (h + rows - 1) / rows;
    const unsigned strip_bytes = w * rows * 3;
    Bytes b = {'I', 'I', 42, 0};
    PutLe32(&b, 8);
    PutLe16(&b, 9);
    auto entry = [&](unsigned tag, unsigned type, unsigned count, unsigned value) {
        PutLe16(&b, tag);
        PutLe16(&b, type);
        PutLe32(&b, count);
        PutLe32(&b, value);
    };
    // Pixels after the header and, for several strips, the two arrays of offsets and counts.
    const unsigned pixels_at = 128 + (strips > 1 ? 8 * strips : 0);
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, 3, 122);
    entry(259, 3, 1, deflate ? 8 : 1);
    entry(262, 3, 1, 2);
    entry(273, 4, strips, strips > 1 ? 128 : pixels_at);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, rows);
    entry(279, 4, strips, strips > 1 ? 128 + 4 * strips : deflate ? static_cast<unsigned>(present) : strip_bytes);
    PutLe32(&b, 0);
    for (int i = 0; i < 3; ++i) PutLe16(&b, 8);
    b.resize(128, 0);
    if (strips > 1) {
        for (unsigned i = 0; i < strips; ++i) PutLe32(&b, pixels_at + i * strip_bytes);
        for (unsigned i = 0; i < strips; ++i) PutLe32(&b, i + 1 < strips ? strip_bytes : w * (h - rows * i) * 3);
    }
    for (std::size_t i = 0; i < present; ++i) b.push_back(i % 3 == 0 ? 255 : 0);
    return b;
}

// A whole, valid PNG of w x h one-bit pixels, all black (or speckled): deflate packs black rows
// (an eighth of a byte a pixel) about a thousand to one, so 16000 x 16000 is some 31 KB that
// would decode into a bitmap of 1 GiB.
inline Bytes OneBitPng(unsigned w, unsigned h, bool speckled = false) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    Bytes row((w + 7) / 8, 0);
    std::uint32_t seed = 1;
    for (unsigned y = 0; y < h; ++y) {
        // Speckled like a scanned page of text: a few dots in each byte, never the same twice.
        if (speckled)
            for (auto& byte : row) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24) & 0x11;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A whole, valid one-bit TIFF of w x h, all black, in one deflate strip: like the PNG above,
// some 31 KB for 16000 x 16000.
inline Bytes OneBitTiff(unsigned w, unsigned h) {
    Bytes out;
    char path[] = "/tmp/one-bit-XXXXXX.tif";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return out;
    close(fd);
    if (TIFF* tif = TIFFOpen(path, "w")) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        Bytes row((w + 7) / 8, 0);
        for (unsigned y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        TIFFClose(tif);
        if (std::FILE* file = std::fopen(path, "rb")) {
            char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                out.insert(out.end(), buffer, buffer + n);
            std::fclose(file);
        }
    }
    std::remove(path);
    return out;
}

// The PNG with a private ancillary chunk before its end, so that the file has about `size`
// bytes: a decoder skips the chunk, a bound on the file's size counts it.
inline Bytes PngPaddedTo(Bytes png, std::size_t size) {
    const std::size_t end = png.size() - 12;  // the IEND chunk
    if (size <= png.size() + 12) return png;
    Bytes chunk;
    PutBe32(&chunk, static_cast<unsigned>(size - png.size() - 12));
    chunk.insert(chunk.end(), {'p', 'a', 'D', 'd'});
    chunk.resize(8 + size - png.size() - 12, 'x');
    PutBe32(&chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(end), chunk.begin(), chunk.end());
    return png;
}

// A one-bit TIFF of w x h in one strip of `strip_bytes` bytes (zeros), claimed to be deflate
// coded, or not coded at all.
inline Bytes OneBitTiffClaim(unsigned w, unsigned h, unsigned strip_bytes, bool deflate = true) {
    Bytes b = {'I', 'I', 42, 0};
    PutLe32(&b, 8);
    PutLe16(&b, 9);
    auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        PutLe16(&b, tag);
        PutLe16(&b, type);
        PutLe32(&b, 1);
        PutLe32(&b, value);
    };
    entry(256, 4, w);
    entry(257, 4, h);
    entry(258, 3, 1);
    entry(259, 3, deflate ? 8 : 1);
    entry(262, 3, 1);
    entry(273, 4, 128);
    entry(277, 3, 1);
    entry(278, 4, h);
    entry(279, 4, strip_bytes);
    PutLe32(&b, 0);
    b.resize(128 + strip_bytes, 0);
    return b;
}

struct Hostile {
    std::string name;
    Bytes bytes;
};

// The hostile files every decoding path must refuse quickly and cheaply.
inline std::vector<Hostile> HostileFiles() {
    return {
        {"BMP RLE8 16000x16000", RleBmpBomb()},
        {"GIF 1x1 on a 16000x16000 screen", GifScreenBomb()},
        {"PNG 16000x16000 RGBA, cut", CutPngBomb()},
        {"PNG 16000x16000 of one-bit pixels, whole", OneBitPng(16000, 16000)},
        {"TIFF 16000x16000 of one-bit pixels, whole", OneBitTiff(16000, 16000)},
        // Padded to the size at which their codings' ratios would let them pass.
        {"PNG 16000x16000 of one-bit pixels padded to 250 KB", PngPaddedTo(OneBitPng(16000, 16000), 250 * 1024)},
        {"TIFF 16000x16000 of one-bit pixels in a 70 KB strip", OneBitTiffClaim(16000, 16000, 70 * 1024)},
        {"JPEG 16x16 with a 16000x16000 frame", WithFrameSize(FlatJpeg(16, 16, false), 16000, 16000)},
        {"JPEG 1448x1448, 985 scans", ManyScans(1448, 1448, 985)},
        {"TIFF 16000x16000 deflate, 100-byte strip", Tiff(16000, 16000, 100, true)},
        {"TIFF 200x100 RGB in 10 strips, cut in half", Tiff(200, 100, 30000, false, 10)},
    };
}

// Within the byte bound of an avatar (256 KiB) and its data's ratio, yet a picture of
// 16000 x 16000: refused where pictures are only ever shown small.
inline Bytes LargeAvatar() { return PaddedTo(WithFrameSize(FlatJpeg(16, 16, false), 16000, 16000), 250 * 1024); }

}  // namespace hostile_pictures
