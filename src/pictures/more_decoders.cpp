// Silicon Graphics images, Photoshop files (the merged picture) and Amiga interleaved
// bitmaps, read by our own code. Every read is checked against the bytes the file has,
// and sizes are checked against what those bytes can expand to before anything is
// allocated.
#include <algorithm>
#include <cstring>

#include "pictures/decoders.h"

namespace pictures {
namespace {

bool Fail(std::string* error, const char* text) {
    // `error` may be null. The result is false in either case, so that a decoder can report and
    // return in one statement.
    if (error) *error = text;
    return false;
}

// Neither reader checks bounds; the caller must have made sure of the 2 or 4 bytes.
std::uint32_t Be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) {
    // The top byte is widened before the shift because 0x80 << 24 does not fit an int; the lower
    // bytes do fit after theirs.
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void Put(std::uint8_t* px, int r, int g, int b) {
    // Pixels are stored blue, green, red, then an opaque alpha. The casts truncate rather than
    // clamp, so callers pass 0 to 255.
    px[0] = static_cast<std::uint8_t>(b);
    px[1] = static_cast<std::uint8_t>(g);
    px[2] = static_cast<std::uint8_t>(r);
    px[3] = 255;
}

// PackBits (Photoshop, ByteRun1 of IFF): unpacks into out[0, n); false when the data ends
// first. `p` advances over what was read.
bool UnpackBits(const std::uint8_t* data, std::size_t end, std::size_t* p, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (*p >= end) return false;
        // The control byte is signed: 0 to 127 means that many plus one literal bytes, -1 to -127
        // means 1 - c copies of the next byte, and -128 does nothing. So FE 41 is c = -2 and gives
        // three bytes of 0x41.
        const int c = static_cast<std::int8_t>(data[(*p)++]);
        if (c >= 0) {
            const std::size_t count = static_cast<std::size_t>(c) + 1;
            // The whole run must be present, even where only part of it is wanted.
            if (*p + count > end) return false;
            // A run may overshoot n. The excess is not written, but `p` still passes over it, so
            // that the next call starts at a control byte.
            const std::size_t take = std::min(count, n - done);
            std::memcpy(out + done, data + *p, take);
            done += take;
            *p += count;
        } else if (c != -128) {
            if (*p >= end) return false;
            const std::size_t count = static_cast<std::size_t>(1 - c);
            const std::size_t take = std::min(count, n - done);
            std::memset(out + done, data[(*p)++], take);
            done += take;
        }
    }
    return true;
}

}  // namespace

// --- SGI ---------------------------------------------------------------------------------

bool DecodeSgi(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    if (size < 512 || Be16(data) != 474) return Fail(error, "Not an SGI file");
    const int storage = data[2], bpc = data[3];
    const std::uint32_t dimension = Be16(data + 4);
    const std::uint32_t w = Be16(data + 6);
    // Sides the file does not declare count as 1.
    const std::uint32_t h = dimension >= 2 ? Be16(data + 8) : 1;
    const std::uint32_t z = dimension >= 3 ? Be16(data + 10) : 1;
    // `info` is filled before the checks below, so the caller learns the dimensions even of a
    // picture that is then refused.
    info->type = 15;
    info->width = static_cast<int>(w);
    info->height = static_cast<int>(h);
    info->bits_per_pixel = static_cast<int>(z) * bpc * 8;
    // One or two channels are shown as grey; the second is decoded but never used for a pixel.
    info->greyscale = z < 3;
    info->exif_date.clear();
    if (!SizeAllowed(w, h)) return Fail(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return Fail(error, "Picture larger than its data can hold");
    if (storage > 1 || (bpc != 1 && bpc != 2) || (storage == 1 && bpc != 1) || z == 0 || z > 4)
        return Fail(error, "Unsupported SGI file");
    // Worked out in 64 bits, since w x h x z can pass 32 bits with 16-bit sides.
    const std::uint64_t samples = static_cast<std::uint64_t>(w) * h * z;
    if (storage == 0 && 512 + samples * bpc > size) return Fail(error, "Truncated SGI file");
    // A packed file has two 4-byte tables with an entry per row and channel, hence 8 x h x z. Two
    // bytes of data give at most 127 samples, so 200 bytes after the header can give no more than
    // 100 x 127 + 127 = 12827.
    if (storage == 1 && (512 + std::uint64_t{8} * h * z > size || samples > (size - 512) / 2 * 127 + 127))
        return Fail(error, "Truncated SGI file");
    // With no bitmap asked for, the call ends here: `info` is filled and the sizes have been
    // checked, but no row has been unpacked.
    if (!out) return true;
    std::vector<std::uint8_t> plane;
    try {
        // resize fills with zeros, so a packed row that ends early stays black to its right-hand
        // end.
        plane.resize(static_cast<std::size_t>(samples));
    } catch (const std::bad_alloc&) {
        return Fail(error, "Out of memory");
    }
    for (std::uint32_t c = 0; c < z; ++c) {
        for (std::uint32_t y = 0; y < h; ++y) {
            std::uint8_t* row = plane.data() + (static_cast<std::size_t>(c) * h + y) * w;
            if (storage == 0) {
                // Raw samples lie channel by channel, row by row. Of a 2-byte sample only the
                // first byte, the high one, is kept: 12 34 becomes 0x12.
                const std::uint8_t* src = data + 512 + ((static_cast<std::size_t>(c) * h + y) * w) * bpc;
                for (std::uint32_t x = 0; x < w; ++x) row[x] = src[x * bpc];
                continue;
            }
            const std::size_t index = static_cast<std::size_t>(c) * h + y;
            // All the row offsets come first, then all the row lengths; offsets count from the
            // start of the file.
            std::size_t p = Be32(data + 512 + index * 4);
            const std::size_t length = Be32(data + 512 + (static_cast<std::size_t>(h) * z + index) * 4);
            // `p` is tested first, so that size - p cannot wrap.
            if (p > size || length > size - p) return Fail(error, "Truncated SGI file");
            const std::size_t end = p + length;
            std::uint32_t x = 0;
            while (p < end) {
                const int count_byte = data[p++];
                const int count = count_byte & 0x7F;
                // A count of zero ends the row.
                if (!count) break;
                if (count_byte & 0x80) {
                    if (p + count > end) return Fail(error, "Truncated SGI file");
                    // `p` moves on even once the row is full, so surplus samples are skipped and
                    // the next count byte is found where it should be.
                    for (int k = 0; k < count; ++k, ++p)
                        if (x < w) row[x++] = data[p];
                } else {
                    if (p >= end) return Fail(error, "Truncated SGI file");
                    const std::uint8_t v = data[p++];
                    for (int k = 0; k < count && x < w; ++k) row[x++] = v;
                }
            }
        }
    }
    // `out` is first touched here, after every row has unpacked, so bad row data leaves it as it
    // was.
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return Fail(error, "Out of memory");
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* dst = out->Row(static_cast<int>(h - 1 - y));  // stored bottom row first
        for (std::uint32_t x = 0; x < w; ++x) {
            auto at = [&](std::uint32_t c) { return plane[(static_cast<std::size_t>(c) * h + y) * w + x]; };
            if (z >= 3) Put(dst + x * 4, at(0), at(1), at(2));
            else Put(dst + x * 4, at(0), at(0), at(0));
        }
    }
    return true;
}

// --- Photoshop ---------------------------------------------------------------------------

bool DecodePsd(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    if (size < 26 || std::memcmp(data, "8BPS", 4) != 0 || Be16(data + 4) != 1) return Fail(error, "Not a Photoshop file");
    const std::uint32_t channels = Be16(data + 12);
    const std::uint32_t h = Be32(data + 14), w = Be32(data + 18);
    const std::uint32_t depth = Be16(data + 22), mode = Be16(data + 24);
    info->type = 14;
    // The sides are 32-bit in the file; capping them keeps the reported values from turning
    // negative as ints.
    info->width = static_cast<int>(std::min<std::uint32_t>(w, 0x7fffffff));
    info->height = static_cast<int>(std::min<std::uint32_t>(h, 0x7fffffff));
    info->bits_per_pixel = static_cast<int>(std::min<std::uint32_t>(channels, 4) * depth);
    info->greyscale = mode == 1;
    info->exif_date.clear();
    if (!SizeAllowed(w, h)) return Fail(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return Fail(error, "Picture larger than its data can hold");
    // The channels a pixel is made from. Any beyond them, such as transparency in an RGB file, are
    // not decoded, but they still count when the row table is skipped.
    const std::uint32_t needed = mode == 3 ? 3 : mode == 4 ? 4 : 1;
    if (depth != 8 || (mode != 1 && mode != 2 && mode != 3 && mode != 4) || channels < needed || channels > 56)
        return Fail(error, "Unsupported Photoshop file");
    std::size_t p = 26;
    // Starts out black, which is what an indexed picture gets if its colour data is shorter than
    // 768 bytes.
    std::uint8_t palette[256][3] = {};
    // Colour mode data, image resources, layers: skipped by their lengths.
    for (int section = 0; section < 3; ++section) {
        if (p + 4 > size) return Fail(error, "Truncated Photoshop file");
        const std::size_t length = Be32(data + p);
        p += 4;
        // This check keeps `p` within the file, which the subtraction relies on in the next round.
        if (length > size - p) return Fail(error, "Truncated Photoshop file");
        // The palette is stored as 256 reds, then 256 greens, then 256 blues: colour 5 is bytes 5,
        // 261 and 517.
        if (section == 0 && mode == 2 && length >= 768)
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c) palette[i][c] = data[p + c * 256 + i];
        p += length;
    }
    if (p + 2 > size) return Fail(error, "Truncated Photoshop file");
    const std::uint32_t compression = Be16(data + p);
    p += 2;
    const std::uint64_t plane_size = static_cast<std::uint64_t>(w) * h;
    const std::uint64_t left = size - p;
    if (compression == 0) {
        if (plane_size * needed > left) return Fail(error, "Truncated Photoshop file");
    } else if (compression == 1) {
        // Every row of every channel has a 2-byte count, and two bytes of PackBits data give at
        // most 128 samples. This check also keeps the reads of the count table below within the
        // file.
        if (std::uint64_t{2} * h * channels > left || plane_size * needed > left / 2 * 128 + 128)
            return Fail(error, "Truncated Photoshop file");
    } else {
        return Fail(error, "Unsupported Photoshop compression");
    }
    if (!out) return true;
    std::vector<std::uint8_t> planes;
    try {
        planes.resize(static_cast<std::size_t>(plane_size * needed));
    } catch (const std::bad_alloc&) {
        return Fail(error, "Out of memory");
    }
    if (compression == 0) {
        // Raw data is already one whole plane after another, the layout `planes` uses.
        std::memcpy(planes.data(), data + p, planes.size());
    } else {
        // The table covers all the channels in the file, not just the needed ones, so the first
        // packed row starts after 2 x h x channels bytes.
        std::size_t q = p + std::size_t{2} * h * channels;  // past the row byte counts
        for (std::uint32_t c = 0; c < needed; ++c)
            for (std::uint32_t y = 0; y < h; ++y) {
                const std::size_t row_bytes = Be16(data + p + (static_cast<std::size_t>(c) * h + y) * 2);
                // `q` never passes `size`: it starts within it by the check above and grows only
                // by counts tested here.
                if (row_bytes > size - q) return Fail(error, "Truncated Photoshop file");
                std::size_t r = q;
                // Unpacking may not read beyond the row's own bytes. `q` then advances by the
                // stated count and not to where `r` stopped, so padding at the end of a row does
                // not shift the next one.
                if (!UnpackBits(data, q + row_bytes, &r, planes.data() + (static_cast<std::size_t>(c) * h + y) * w, w))
                    return Fail(error, "Truncated Photoshop file");
                q += row_bytes;
            }
    }
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return Fail(error, "Out of memory");
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = out->Row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            auto at = [&](std::uint32_t c) { return planes[static_cast<std::size_t>(c) * plane_size + static_cast<std::size_t>(y) * w + x]; };
            switch (mode) {
                case 1: Put(row + x * 4, at(0), at(0), at(0)); break;
                case 2: Put(row + x * 4, palette[at(0)][0], palette[at(0)][1], palette[at(0)][2]); break;
                case 3: Put(row + x * 4, at(0), at(1), at(2)); break;
                default: {
                    // Photoshop stores CMYK inverted: 255 is no ink.
                    const int k = at(3);
                    // With the values inverted, each colour is simply scaled by the black channel:
                    // 200 with k = 128 gives 25600 / 255 = 100, and k = 0 gives black whatever the
                    // inks.
                    Put(row + x * 4, at(0) * k / 255, at(1) * k / 255, at(2) * k / 255);
                }
            }
        }
    }
    return true;
}

// --- IFF interleaved bitmap --------------------------------------------------------------

bool DecodeIff(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0 || std::memcmp(data + 8, "ILBM", 4) != 0)
        return Fail(error, "Not an IFF picture");
    // The FORM length counts from byte 8. It is cut to the file's size, so a length that is too
    // large does no harm by itself; the chunks inside must still fit.
    const std::size_t end = std::min<std::size_t>(size, std::size_t{8} + Be32(data + 4));
    const std::uint8_t* header = nullptr;
    const std::uint8_t* cmap = nullptr;
    std::size_t cmap_size = 0, body = 0, body_size = 0;
    std::uint32_t camg = 0;
    for (std::size_t p = 12; p + 8 <= end;) {
        const std::size_t length = Be32(data + p + 4);
        const std::size_t at = p + 8;
        if (length > end - at) return Fail(error, "Truncated IFF picture");
        // Chunks may come in any order, and a later one replaces an earlier one of the same name.
        // The 20-byte minimum covers every header field read below.
        if (std::memcmp(data + p, "BMHD", 4) == 0 && length >= 20) header = data + at;
        if (std::memcmp(data + p, "CMAP", 4) == 0) cmap = data + at, cmap_size = length;
        if (std::memcmp(data + p, "CAMG", 4) == 0 && length >= 4) camg = Be32(data + at);
        if (std::memcmp(data + p, "BODY", 4) == 0) body = at, body_size = length;
        // Chunks are padded to an even length: one of 5 bytes moves `p` on by 8 + 5 + 1 = 14.
        p = at + length + (length & 1);
    }
    if (!header) return Fail(error, "IFF picture without a header");
    const std::uint32_t w = Be16(header), h = Be16(header + 2);
    const int planes = header[8], masking = header[9], compression = header[10];
    info->type = 16;
    info->width = static_cast<int>(w);
    info->height = static_cast<int>(h);
    info->bits_per_pixel = planes;
    info->greyscale = false;
    info->exif_date.clear();
    if (!SizeAllowed(w, h)) return Fail(error, "Picture too large");
    if (!WholeDecodeAllowed(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), size))
        return Fail(error, "Picture larger than its data can hold");
    if (!((planes >= 1 && planes <= 8) || planes == 24) || compression > 1 || (camg & 0x800))
        return Fail(error, "Unsupported IFF picture");
    // Zero can stand for "no BODY", since the data of the first chunk starts at byte 20.
    if (!body) return Fail(error, "IFF picture without pixels");
    // Each plane's row is padded to a multiple of 16 pixels: 17 pixels take 4 bytes.
    const std::size_t row_bytes = ((w + 15) / 16) * 2;
    // Masking 1 stores one more plane after the colour planes of each row. It has to be read to
    // stay in step, but the pixel loop leaves it out.
    const int stored_planes = planes + (masking == 1 ? 1 : 0);
    const std::uint64_t raw_size = static_cast<std::uint64_t>(row_bytes) * stored_planes * h;
    // Packed rows are held to the PackBits limit of 128 bytes from every two.
    if (compression == 0 ? raw_size > body_size : raw_size > std::uint64_t{body_size} / 2 * 128 + 128)
        return Fail(error, "Truncated IFF picture");
    if (!out) return true;
    std::uint8_t palette[256][3] = {};
    // A 24-plane picture carries its colours in the pixels and never looks at the palette; the cap
    // just keeps the loop within 256 entries. Colours the CMAP does not reach stay black.
    const int colours = 1 << std::min(planes, 8);
    for (int i = 0; i < colours && cmap && static_cast<std::size_t>(i) * 3 + 3 <= cmap_size; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = cmap[i * 3 + c];
    // Must follow the loading above, whose first 32 colours it reads; anything the CMAP gave for
    // entries 32 to 63 is overwritten.
    if ((camg & 0x80) && planes == 6)  // extra half-bright: the top 32 are the first 32 halved
        for (int i = 32; i < 64; ++i)
            for (int c = 0; c < 3; ++c) palette[i][c] = palette[i - 32][c] / 2;
    // Rows are decoded straight into `out`, so after a later failure its contents mean nothing.
    if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) return Fail(error, "Out of memory");
    // Holds one picture row: the rows of all its planes, one after another, as the file
    // interleaves them.
    std::vector<std::uint8_t> line(row_bytes * stored_planes);
    std::size_t p = body;
    const std::size_t body_end = body + body_size;
    for (std::uint32_t y = 0; y < h; ++y) {
        if (compression == 0) {
            if (p + line.size() > body_end) return Fail(error, "Truncated IFF picture");
            std::memcpy(line.data(), data + p, line.size());
            p += line.size();
        } else {
            // Each plane's row is unpacked by itself, and `p` carries on from one to the next, as
            // there is no table of row lengths.
            for (int plane = 0; plane < stored_planes; ++plane)
                if (!UnpackBits(data, body_end, &p, line.data() + plane * row_bytes, row_bytes))
                    return Fail(error, "Truncated IFF picture");
        }
        std::uint8_t* row = out->Row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            // The leftmost pixel is the top bit of its byte, and the first plane gives the lowest
            // bit of the value: x = 10 reads bit 5 of byte 1 in each plane. With up to 8 planes
            // `v` stays below 256, inside the palette.
            for (int plane = 0; plane < planes; ++plane)
                v |= static_cast<std::uint32_t>((line[plane * row_bytes + x / 8] >> (7 - x % 8)) & 1) << plane;
            // Planes 0 to 7 hold red, 8 to 15 green and 16 to 23 blue.
            if (planes == 24) Put(row + x * 4, v & 255, (v >> 8) & 255, (v >> 16) & 255);
            else Put(row + x * 4, palette[v][0], palette[v][1], palette[v][2]);
        }
    }
    return true;
}

}  // namespace pictures
