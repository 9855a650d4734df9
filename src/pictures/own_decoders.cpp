// The small formats read by our own code: Windows bitmaps, the portable grey and colour
// maps, Targa and PCX. Every read is checked against the bytes the file has.
#include <algorithm>
#include <cstring>

#include "pictures/decoders.h"

namespace pictures {
namespace {

// Returns false so that a decoder can record its message and fail in a single return statement. A
// null error pointer is accepted and the text is then dropped.
bool FailDecode(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
// The top byte is made unsigned before its shift, because a value of 128 or more shifted by 24
// would not fit a signed int.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Pixels are stored blue, green, red, then 255 in the fourth byte. Any alpha value in a source
// file is ignored, so every decoded pixel gets the same fourth byte.
void PutPixel(std::uint8_t* px, int r, int g, int b) {
    px[0] = static_cast<std::uint8_t>(b);
    px[1] = static_cast<std::uint8_t>(g);
    px[2] = static_cast<std::uint8_t>(r);
    px[3] = 255;
}

// A channel of a 16- or 32-bit pixel, by its mask, scaled to 0-255.
struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint32_t mask = 0;
    // Counts the zero bits below the mask, then the run of ones. The mask 0x03E0 gives shift 5 and
    // bits 5. An empty mask has to return first, since the first loop would never meet a set bit.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
    }
    // A channel with no mask reads as 0, which also avoids dividing by a zero maximum. For 0x03E0
    // the maximum is 31, so a field of 16 becomes 16 * 255 / 31 = 131. The 32-bit case is separate
    // because shifting a 32-bit value by 32 is undefined, and the product needs 64 bits for wide
    // masks.
    int Get(std::uint32_t v) const {
        if (!bits) return 0;
        const std::uint32_t x = (v & mask) >> shift;
        const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        return static_cast<int>(static_cast<std::uint64_t>(x) * 255 / max);
    }
};

}  // namespace

// --- BMP ---------------------------------------------------------------------------------

bool DecodeBmp(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    // 26 bytes cover the 14-byte file header and the 12-byte info header, so the fixed offsets
    // read in the first branch are in range. The longer header needs 54 bytes and is tested for
    // that in its own branch.
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return FailDecode(error, "Not a bitmap file");
    const std::uint32_t offset = Le32(data + 10);
    const std::uint32_t header = Le32(data + 14);
    std::int64_t w, h;
    int bpp, compression = 0;
    std::uint32_t colours = 0;
    int palette_entry = 4;
    // The short header has 16-bit sizes and three-byte palette entries, where the longer one has
    // 32-bit sizes and four-byte entries. Its colour count stays 0, which later means a full
    // palette for the depth.
    if (header == 12) {
        w = Le16(data + 18);
        h = static_cast<std::int16_t>(Le16(data + 20));
        bpp = static_cast<int>(Le16(data + 24));
        palette_entry = 3;
    } else if (header >= 40 && size >= 54) {
        w = static_cast<std::int32_t>(Le32(data + 18));
        h = static_cast<std::int32_t>(Le32(data + 22));
        bpp = static_cast<int>(Le16(data + 28));
        compression = static_cast<int>(Le32(data + 30));
        colours = Le32(data + 46);
    } else {
        return FailDecode(error, "Unsupported bitmap header");
    }
    // A negative height marks rows stored from the top down. Negating in 64 bits is needed because
    // the lowest 32-bit value has no positive counterpart in 32 bits.
    const bool top_down = h < 0;
    if (top_down) h = -h;
    // The picture information is filled in before the limits are tested, so a caller still gets
    // the dimensions and depth when the picture is refused below.
    info->type = 1;
    info->width = static_cast<int>(std::min<std::int64_t>(w, 0x7fffffff));
    info->height = static_cast<int>(std::min<std::int64_t>(h, 0x7fffffff));
    info->bits_per_pixel = bpp;
    info->greyscale = false;
    info->exif_date.clear();
    if (!SizeAllowed(w, h)) return FailDecode(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return FailDecode(error, "Picture larger than its data can hold");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return FailDecode(error, "Unsupported bitmap depth");
    const bool rle = compression == 1 || compression == 2;
    if (compression == 1 && bpp != 8) return FailDecode(error, "Bad bitmap compression");
    if (compression == 2 && bpp != 4) return FailDecode(error, "Bad bitmap compression");
    if (compression != 0 && compression != 3 && !rle)
        return FailDecode(error, "Unsupported bitmap compression");
    if (offset >= size) return FailDecode(error, "Truncated bitmap file");
    // Each row is padded to a multiple of four bytes. Three pixels at 24 bits are 72 bits, (72 +
    // 31) / 32 = 3 words, so 12 bytes are stored for 9 bytes of colour.
    const std::int64_t stride = ((w * bpp + 31) / 32) * 4;
    // This one check covers every row, and the uncompressed pixel loop at the end relies on it
    // because it reads without testing bounds. Run-length data has no fixed row size and is
    // checked as it is read.
    if (!rle && offset + stride * h > static_cast<std::int64_t>(size))
        return FailDecode(error, "Truncated bitmap file");
    // A run codes at most 255 pixels in two bytes; the end-of-line and delta escapes skip
    // further, which encoders use for short stretches. Twice the runs' rate is beyond any
    // real picture, and refuses a few bytes that claim a huge one.
    constexpr std::uint64_t kRlePixelsPerByte = 256;
    if (rle && !DataCanHold(static_cast<std::uint64_t>(w * h), size - offset, kRlePixelsPerByte))
        return FailDecode(error, "Picture larger than its data can hold");
    // A null bitmap asks for the information and the checks so far, without decoding. Faults found
    // further down, such as bad masks, are reported only when a bitmap is wanted.
    if (!out) return true;

    // Palette and masks.
    std::uint8_t palette[256][3] = {};
    if (bpp <= 8) {
        const std::size_t pal_at = 14 + static_cast<std::size_t>(header);
        // A colour count of 0 means the full palette for the depth, for example 16 entries at 4
        // bits. The cap of 256 keeps writes inside the array.
        std::uint32_t n = colours ? std::min<std::uint32_t>(colours, 256) : (1u << bpp);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t at = pal_at + static_cast<std::size_t>(i) * palette_entry;
            // A palette cut off by the end of the file is tolerated: the entries not read stay
            // black. The array has 256 entries whatever the file supplies, so an index of up to 8
            // bits is always in range.
            if (at + 3 > size) break;
            palette[i][0] = data[at + 2];
            palette[i][1] = data[at + 1];
            palette[i][2] = data[at];
        }
    }
    Channel red, green, blue;
    if (bpp == 16) {
        // Default layouts when the file gives no masks: five bits per channel at 16 bits, eight
        // per channel at 32. Compression 3 replaces them below.
        red = Channel(0x7C00), green = Channel(0x03E0), blue = Channel(0x001F);
    } else if (bpp == 32) {
        red = Channel(0x00FF0000), green = Channel(0x0000FF00), blue = Channel(0x000000FF);
    }
    if (compression == 3) {
        // The three masks take bytes 54 to 65, hence the minimum of 66 bytes.
        if (size < 66 || (bpp != 16 && bpp != 32)) return FailDecode(error, "Bad bitmap masks");
        red = Channel(Le32(data + 54)), green = Channel(Le32(data + 58)), blue = Channel(Le32(data + 62));
    }
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return FailDecode(error, "Out of memory");
    // Maps a row in file order to a row of the bitmap. Rows normally run from the bottom up, so in
    // a picture of height 10 file row 0 lands in bitmap row 9.
    auto row_of = [&](std::int64_t file_row) { return out->Row(static_cast<int>(top_down ? file_row : h - 1 - file_row)); };

    if (rle) {
        // Indices first, then colours; pixels the runs never reach stay palette entry 0.
        std::vector<std::uint8_t> idx(static_cast<std::size_t>(w * h), 0);
        std::size_t p = offset;
        std::int64_t x = 0, y = 0;
        auto set = [&](int v) {
            // Pixels beyond the right edge or below the last row are dropped, but x still
            // advances. Runs and skips can therefore overshoot without writing outside the index
            // array.
            if (x < w && y < h) idx[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(v);
            ++x;
        };
        // Commands come as byte pairs. A nonzero first byte is a run, and a zero one makes the
        // second byte an escape: 0 ends the row, 1 ends the picture, 2 skips, and 3 or more gives
        // that many literal pixels. Running out of pairs ends the loop without an error.
        while (p + 1 < size && y < h) {
            const int count = data[p], value = data[p + 1];
            p += 2;
            if (count > 0) {
                // At 4 bits the value holds two colours used in turn, high half first. A count of
                // 3 with value 0x5A sets 5, 10, 5.
                for (int i = 0; i < count; ++i) set(bpp == 8 ? value : (i & 1 ? value & 15 : value >> 4));
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (p + 1 >= size) break;
                // The two bytes move the position right and down without writing, so the pixels
                // passed over keep index 0.
                x += data[p];
                y += data[p + 1];
                p += 2;
            } else {
                // At 4 bits two pixels share a byte, and an odd count rounds up: 5 pixels need 3
                // bytes.
                const std::size_t bytes = bpp == 8 ? value : (value + 1) / 2;
                if (p + bytes > size) return FailDecode(error, "Truncated bitmap file");
                for (int i = 0; i < value; ++i) {
                    const int b = data[p + (bpp == 8 ? i : i / 2)];
                    set(bpp == 8 ? b : (i & 1 ? b & 15 : b >> 4));
                }
                // Literal data is padded to an even length, so 3 bytes of pixels advance by 4.
                // Without the rounding the next command pair would be read from the wrong byte.
                p += (bytes + 1) & ~std::size_t{1};
            }
        }
        for (std::int64_t yy = 0; yy < h; ++yy) {
            std::uint8_t* row = row_of(yy);
            for (std::int64_t xx = 0; xx < w; ++xx) {
                const std::uint8_t* c = palette[idx[static_cast<std::size_t>(yy * w + xx)]];
                PutPixel(row + xx * 4, c[0], c[1], c[2]);
            }
        }
        return true;
    }
    for (std::int64_t yy = 0; yy < h; ++yy) {
        const std::uint8_t* src = data + offset + yy * stride;
        std::uint8_t* row = row_of(yy);
        for (std::int64_t xx = 0; xx < w; ++xx) {
            std::uint8_t* px = row + xx * 4;
            switch (bpp) {
                case 1: case 4: case 8: {
                    const std::int64_t bit = xx * bpp;
                    // The leftmost pixel sits in the highest bits. At 4 bits, pixel 1 starts at
                    // bit 4, giving a shift of 8 - 4 - 4 = 0 and so the low half of byte 0. At 8
                    // bits the shift is 0 and the mask keeps the whole byte.
                    const int v = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                    PutPixel(px, palette[v][0], palette[v][1], palette[v][2]);
                    break;
                }
                case 16: {
                    const std::uint32_t v = Le16(src + xx * 2);
                    PutPixel(px, red.Get(v), green.Get(v), blue.Get(v));
                    break;
                }
                case 24:
                    PutPixel(px, src[xx * 3 + 2], src[xx * 3 + 1], src[xx * 3]);
                    break;
                default: {
                    const std::uint32_t v = Le32(src + xx * 4);
                    PutPixel(px, red.Get(v), green.Get(v), blue.Get(v));
                }
            }
        }
    }
    return true;
}

// --- PGM / PPM ---------------------------------------------------------------------------

namespace {

// Reads the next decimal number of a header or plain body, skipping blanks and comments;
// false at the end of the data or on anything else.
bool NextNumber(const std::uint8_t* data, std::size_t size, std::size_t* pos, std::uint32_t* value) {
    // Works on a copy of the position, so the caller's position and value change only on success.
    std::size_t p = *pos;
    for (;;) {
        while (p < size && std::strchr(" \t\r\n\v\f", data[p]) && data[p]) ++p;
        // A comment runs to the end of its line. The loop then starts again, because blanks or a
        // further comment may follow.
        if (p < size && data[p] == '#') {
            while (p < size && data[p] != '\n') ++p;
            continue;
        }
        break;
    }
    if (p >= size || data[p] < '0' || data[p] > '9') return false;
    std::uint64_t v = 0;
    while (p < size && data[p] >= '0' && data[p] <= '9') {
        v = v * 10 + (data[p] - '0');
        // Testing after each digit keeps the 64-bit total from overflowing however many digits
        // there are, and ensures that the result fits 32 bits.
        if (v > 0xFFFFFFFFu) return false;
        ++p;
    }
    *value = static_cast<std::uint32_t>(v);
    *pos = p;
    return true;
}

}  // namespace

// Handles the plain (P2, P3) and raw (P5, P6) forms. Both share the header reader, and the plain
// form also uses it for each sample.
bool DecodePnm(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    // The search string's closing zero counts as a match for strchr, so a zero byte must be ruled
    // out separately.
    if (size < 3 || data[0] != 'P' || !std::strchr("2356", data[1]) || !data[1])
        return FailDecode(error, "Not a grey or colour map file");
    const bool plain = data[1] == '2' || data[1] == '3';
    const int channels = (data[1] == '3' || data[1] == '6') ? 3 : 1;
    std::size_t pos = 2;
    std::uint32_t w = 0, h = 0, maxval = 0;
    if (!NextNumber(data, size, &pos, &w) || !NextNumber(data, size, &pos, &h) ||
        !NextNumber(data, size, &pos, &maxval))
        return FailDecode(error, "Truncated map header");
    info->type = channels == 3 ? 13 : 11;
    info->width = static_cast<int>(std::min<std::uint32_t>(w, 0x7fffffff));
    info->height = static_cast<int>(std::min<std::uint32_t>(h, 0x7fffffff));
    info->bits_per_pixel = channels * (maxval > 255 ? 16 : 8);
    info->greyscale = channels == 1;
    info->exif_date.clear();
    // Samples are divided by this value later, so zero has to be refused. The upper limit keeps a
    // raw sample within two bytes.
    if (maxval == 0 || maxval > 65535) return FailDecode(error, "Bad map maximum value");
    if (!SizeAllowed(w, h)) return FailDecode(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return FailDecode(error, "Picture larger than its data can hold");
    const std::uint64_t samples = static_cast<std::uint64_t>(w) * h * channels;
    const int sample_bytes = maxval > 255 ? 2 : 1;
    // One blank after the header, then the samples: each takes at least two bytes in a
    // plain file, one or two in a raw one.
    ++pos;
    // The step over the blank can go one past the end when the file stops right after the header.
    // Without the test the unsigned subtraction would wrap to a huge size.
    const std::uint64_t left = pos <= size ? size - pos : 0;
    // The last plain sample needs no separator, hence the minus one: two samples such as "1 2" fit
    // in 3 bytes. For raw files this check covers all the sample reads below.
    if ((plain ? samples * 2 - 1 : samples * sample_bytes) > left)
        return FailDecode(error, "Truncated map file");
    if (!out) return true;
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return FailDecode(error, "Out of memory");
    // Plain data restarts right after the maximum value, since the number reader skips blanks
    // itself. Raw data must skip exactly one byte, because a first sample may have the same value
    // as a blank.
    std::size_t p = pos - 1;
    if (!plain) p = pos;
    auto sample = [&](std::uint32_t* v) -> bool {
        if (plain) return NextNumber(data, size, &p, v);
        *v = sample_bytes == 2 ? (data[p] << 8 | data[p + 1]) : data[p];
        p += sample_bytes;
        return true;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = out->Row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t s[3] = {0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                // A plain body can pass the size check and still run short or contain other
                // characters. The bitmap is then emptied, so the caller is not left with a
                // half-filled picture.
                if (!sample(&s[c])) {
                    *out = Bitmap();
                    return FailDecode(error, "Truncated map file");
                }
                // Values above the maximum are clamped before scaling, so the result stays within
                // 0-255. With a maximum of 15, a sample of 7 becomes 7 * 255 / 15 = 119.
                s[c] = std::min(s[c], maxval) * 255 / maxval;
            }
            if (channels == 1) s[1] = s[2] = s[0];
            PutPixel(row + x * 4, static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]));
        }
    }
    return true;
}

// --- Targa -------------------------------------------------------------------------------

bool LooksLikeTga(const std::uint8_t* d, std::size_t n) {
    // There is no signature at the start of the format, so it is recognised by header fields that
    // must agree: a known type, a colour map exactly when the type is mapped, nonzero sizes, a
    // listed depth and the top two descriptor bits clear.
    if (n < 18) return false;
    const int cmap = d[1], type = d[2], depth = d[16];
    const bool mapped = type == 1 || type == 9;
    const bool known = mapped || type == 2 || type == 3 || type == 10 || type == 11;
    return known && cmap == (mapped ? 1 : 0) && Le16(d + 12) > 0 && Le16(d + 14) > 0 &&
           (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32) && (d[17] & 0xC0) == 0;
}

// Repeats the header test, so it can be called without LooksLikeTga first. The uncompressed and
// run-length forms both place their pixels through put.
bool DecodeTga(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    if (!LooksLikeTga(data, size)) return FailDecode(error, "Not a Targa file");
    const int type = data[2], depth = data[16];
    const bool rle = type >= 9;
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11;
    const std::uint32_t w = Le16(data + 12), h = Le16(data + 14);
    info->type = 3;
    info->width = static_cast<int>(w);
    info->height = static_cast<int>(h);
    info->bits_per_pixel = depth;
    info->greyscale = grey;
    info->exif_date.clear();
    if (!SizeAllowed(w, h)) return FailDecode(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return FailDecode(error, "Picture larger than its data can hold");
    // Mapped and grey pictures must have 8 bits per pixel, and direct colour must not. The put
    // function depends on this when it reads a single byte for the first two and at least two
    // bytes for the last.
    if ((mapped || grey) != (depth == 8)) return FailDecode(error, "Unsupported Targa depth");
    const std::uint32_t map_first = Le16(data + 3), map_length = Le16(data + 5), map_depth = data[7];
    // The first header byte is the length of a block between the header and the colour map, which
    // is skipped here.
    std::size_t p = 18 + data[0];
    std::uint8_t palette[256][3] = {};
    if (data[1] == 1) {
        const std::size_t entry = (map_depth + 7) / 8;
        if (entry < 2 || entry > 4) return FailDecode(error, "Unsupported Targa colour map");
        // The position advances for every entry, including those skipped for an index above 255,
        // because the pixels begin where the map ends. A map of 10 entries starting at 250 stores
        // six and steps over four.
        for (std::uint32_t i = 0; i < map_length; ++i, p += entry) {
            if (p + entry > size) return FailDecode(error, "Truncated Targa file");
            const std::uint32_t index = map_first + i;
            if (index > 255) continue;
            if (entry == 2) {
                const std::uint32_t v = Le16(data + p);
                palette[index][0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
                palette[index][1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
                palette[index][2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
            } else {
                palette[index][0] = data[p + 2];
                palette[index][1] = data[p + 1];
                palette[index][2] = data[p];
            }
        }
    }
    // Rounding up gives whole bytes per pixel, so a depth of 15 takes two, the same as 16.
    const std::size_t bpp = (depth + 7) / 8;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
    // The skipped block may reach past the end of the file. Counting that as nothing left avoids
    // an unsigned wrap.
    const std::uint64_t left = p <= size ? size - p : 0;
    // A run packet gives at most 128 pixels for 1 + bpp bytes.
    if (rle ? pixels > left / (1 + bpp) * 128 + 128 : pixels * bpp > left)
        return FailDecode(error, "Truncated Targa file");
    if (!out) return true;
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return FailDecode(error, "Out of memory");
    const bool top = (data[17] & 0x20) != 0, right_to_left = (data[17] & 0x10) != 0;
    auto put = [&](std::uint64_t i, const std::uint8_t* px) {
        // The index counts pixels in file order across the whole picture, so a packet may run over
        // the end of a row. The descriptor flags decide the placement: with neither set, pixel 0
        // is at the bottom left.
        const std::uint32_t y = static_cast<std::uint32_t>(i / w), x = static_cast<std::uint32_t>(i % w);
        std::uint8_t* dst = out->Row(static_cast<int>(top ? y : h - 1 - y)) + (right_to_left ? w - 1 - x : x) * 4;
        if (mapped) {
            PutPixel(dst, palette[px[0]][0], palette[px[0]][1], palette[px[0]][2]);
        } else if (grey) {
            PutPixel(dst, px[0], px[0], px[0]);
        } else if (bpp == 2) {
            const std::uint32_t v = Le16(px);
            PutPixel(dst, ((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
        } else {
            PutPixel(dst, px[2], px[1], px[0]);
        }
    };
    std::uint64_t i = 0;
    while (i < pixels) {
        if (!rle) {
            // No bounds test is needed here because the size check above has already required
            // pixels * bpp bytes.
            put(i, data + p);
            p += bpp;
            ++i;
            continue;
        }
        if (p >= size) break;
        const int header = data[p++];
        // The low seven bits hold the count less one, and the high bit marks a run. A header of
        // 0x83 repeats the next pixel 4 times, and 0x03 is followed by 4 separate pixels. Either
        // kind is cut short once the picture is full.
        const int count = (header & 0x7F) + 1;
        if (header & 0x80) {
            if (p + bpp > size) break;
            for (int k = 0; k < count && i < pixels; ++k) put(i++, data + p);
            p += bpp;
        } else {
            for (int k = 0; k < count && i < pixels; ++k, p += bpp) {
                if (p + bpp > size) {
                    *out = Bitmap();
                    return FailDecode(error, "Truncated Targa file");
                }
                put(i++, data + p);
            }
        }
    }
    // Reached with pixels outstanding when the data ended before a packet header or inside a run's
    // pixel. The partly filled bitmap is emptied.
    if (i < pixels) {
        *out = Bitmap();
        return FailDecode(error, "Truncated Targa file");
    }
    return true;
}

// --- PCX ---------------------------------------------------------------------------------

bool DecodePcx(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    if (size < 128 || data[0] != 0x0A || data[2] != 1) return FailDecode(error, "Not a PCX file");
    const int bits = data[3], planes = data[65];
    // The header gives first and last coordinates, both inclusive: 0 to 639 is a width of 640.
    // Signed 64-bit arithmetic lets reversed coordinates come out as zero or negative, which the
    // information reports as 0.
    const std::int64_t w = static_cast<std::int64_t>(Le16(data + 8)) - Le16(data + 4) + 1;
    const std::int64_t h = static_cast<std::int64_t>(Le16(data + 10)) - Le16(data + 6) + 1;
    const std::int64_t line = Le16(data + 66);
    info->type = 10;
    info->width = static_cast<int>(std::max<std::int64_t>(w, 0));
    info->height = static_cast<int>(std::max<std::int64_t>(h, 0));
    info->bits_per_pixel = bits * planes;
    info->greyscale = false;
    info->exif_date.clear();
    if (!SizeAllowed(w, h)) return FailDecode(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return FailDecode(error, "Picture larger than its data can hold");
    const bool supported = (bits == 8 && (planes == 1 || planes == 3 || planes == 4)) || (bits == 1 && (planes == 1 || planes == 4)) ||
                           (bits == 4 && planes == 1);
    if (!supported) return FailDecode(error, "Unsupported PCX depth");
    // The line length is in bytes per plane and may include padding, but must hold a full row. The
    // pixel loop relies on this, as it indexes each plane by x without a further check.
    if (line * 8 < w * bits) return FailDecode(error, "Bad PCX line length");
    // A run byte pair gives at most 63 bytes.
    const std::int64_t total = line * planes * h;
    // Applied before the buffer is sized, so the claimed total is bounded by the file length. The
    // extra 63 makes up for an odd byte lost in the division by two: 100 data bytes allow 50 * 63
    // + 63 = 3213.
    if (total > static_cast<std::int64_t>(size - 128) / 2 * 63 + 63)
        return FailDecode(error, "Truncated PCX file");
    if (!out) return true;
    // Everything is unpacked into one buffer first, so a run may cross from one plane or row into
    // the next without special handling.
    std::vector<std::uint8_t> raw;
    try {
        raw.resize(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        return FailDecode(error, "Out of memory");
    }
    std::size_t p = 128;
    std::size_t n = 0;
    while (n < raw.size()) {
        if (p >= size) return FailDecode(error, "Truncated PCX file");
        const std::uint8_t c = data[p++];
        // Two high bits set mark a run, with the count in the low six: 0xC5 0x20 gives five bytes
        // of 0x20. A literal of 0xC0 or more therefore has to be stored as a run of one. A zero
        // count writes nothing, but the position still moves on, so the loop ends.
        if ((c & 0xC0) == 0xC0) {
            if (p >= size) return FailDecode(error, "Truncated PCX file");
            const std::uint8_t v = data[p++];
            for (int k = 0; k < (c & 0x3F) && n < raw.size(); ++k) raw[n++] = v;
        } else {
            raw[n++] = c;
        }
    }
    std::uint8_t palette[256][3] = {};
    // The header holds 16 colours, enough for the 4-bit and four-plane 1-bit forms, whose indices
    // stop at 15.
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = data[16 + i * 3 + c];
    if (bits == 8 && planes == 1) {
        // The 256-colour palette is the last 768 bytes of the file, preceded by a 0x0C marker, so
        // it is found from the end and not from where the runs stopped.
        if (size < 769 || data[size - 769] != 0x0C) return FailDecode(error, "PCX file without its palette");
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) palette[i][c] = data[size - 768 + i * 3 + c];
    }
    // Two-colour pictures do not use the header palette: 0 is black and 1 is white.
    if (bits == 1 && planes == 1) {
        palette[0][0] = palette[0][1] = palette[0][2] = 0;
        palette[1][0] = palette[1][1] = palette[1][2] = 255;
    }
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return FailDecode(error, "Out of memory");
    for (std::int64_t y = 0; y < h; ++y) {
        // Each row stores its planes one after another, each taking line bytes, so a whole row
        // spans line * planes.
        const std::uint8_t* src = raw.data() + y * line * planes;
        std::uint8_t* row = out->Row(static_cast<int>(y));
        for (std::int64_t x = 0; x < w; ++x) {
            if (bits == 8 && planes >= 3) {
                // Red, green and blue come from the first three planes at the same x. A fourth
                // plane is present in the data but not used.
                PutPixel(row + x * 4, src[x], src[line + x], src[2 * line + x]);
                continue;
            }
            int index = 0;
            if (bits == 8) {
                index = src[x];
            } else if (bits == 4) {
                // The left pixel of each pair is in the high half, so x = 3 reads the low half of
                // byte 1.
                index = (src[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            } else {
                // Each plane supplies one bit of the index, with plane 0 the lowest. Pixel 10 is
                // in byte 1 at shift 7 - 2 = 5, and if it is set in planes 0 and 2 the index is 1
                // + 4 = 5.
                for (int plane = 0; plane < planes; ++plane)
                    index |= ((src[plane * line + x / 8] >> (7 - x % 8)) & 1) << plane;
            }
            PutPixel(row + x * 4, palette[index][0], palette[index][1], palette[index][2]);
        }
    }
    return true;
}

}  // namespace pictures
