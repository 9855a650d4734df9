// PNG, TIFF and GIF through their libraries.
#include <algorithm>
#include <cstring>
#include <mutex>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include "pictures/decoders.h"

namespace pictures {
namespace {

void Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Deflate expands a byte to at most 1032 bytes (a run of 258 bytes coded in two bits).
constexpr std::uint64_t kDeflateMaxExpansion = 1032;
// LZW of 12-bit codes: one code stands for at most 4096 pixels.
constexpr std::uint64_t kLzwPixelsPerByte = 4096 * 8 / 12;
// TIFF's codings (deflate, LZW, PackBits, fax, JPEG) expand a byte to at most a few
// thousand bytes; no real picture comes near this, a blank fax page included.
constexpr std::uint64_t kTiffMaxExpansion = 4096;

// The bytes of a PNG's filtered rows before deflate: one filter byte and the packed pixels
// per row, from the header (read by libpng already, so it is there).
std::uint64_t PngRawBytes(const std::uint8_t* data) {
    auto be32 = [&](int at) {
        return std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 | data[at + 2] << 8 | data[at + 3];
    };
    const std::uint64_t w = be32(16), h = be32(20);
    const int depth = data[24];
    int channels = 1;
    switch (data[25]) {
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: break;
    }
    return h * (1 + (w * depth * channels + 7) / 8);
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error,
               bool keep_alpha) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        Fail(error, image.message);
        png_image_free(&image);
        return false;
    }
    info->type = 6;
    info->width = static_cast<int>(image.width);
    info->height = static_cast<int>(image.height);
    info->greyscale = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    info->bits_per_pixel = (image.format & PNG_FORMAT_FLAG_COLORMAP)
                               ? 8
                               : static_cast<int>(PNG_IMAGE_PIXEL_SIZE(image.format) * 8);
    info->exif_date.clear();
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        Fail(error, "Picture too large");
        return false;
    }
    // Both what deflate must yield (the packed rows) and what the decoder then makes of it:
    // a pixel of one bit takes four bytes once decoded, so the packed rows alone let a small
    // file of one-bit pixels ask for a bitmap 32 times larger than any deflate could carry.
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (!DataCanHold(PngRawBytes(data), size, kDeflateMaxExpansion) ||
        !DataCanHold(pixels, size, kDeflateMaxExpansion) || !WholeDecodeAllowed(pixels, size)) {
        png_image_free(&image);
        Fail(error, "Picture larger than its data can hold");
        return false;
    }
    if (!out) {
        png_image_free(&image);
        return true;
    }
    const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    if (!out->Allocate(info->width, info->height)) {
        png_image_free(&image);
        Fail(error, "Out of memory");
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr)) {
        Fail(error, image.message);
        png_image_free(&image);
        *out = Bitmap();
        return false;
    }
    // The library gives 8-bit colours unpremultiplied: the file's own values.
    out->alpha = has_alpha;
    if (!keep_alpha) FlattenAlpha(out);
    return true;
}

// --- TIFF --------------------------------------------------------------------------------

namespace {

struct TiffMemory {
    const std::uint8_t* data;
    toff_t size;
    toff_t pos;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    if (n <= 0 || m->pos >= m->size) return 0;
    const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return static_cast<tsize_t>(take);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    if (off > ~toff_t{0} - base) return static_cast<toff_t>(-1);
    m->pos = base + off;
    return m->pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The bytes the picture's strips or tiles take; false when one of them reaches past the
// end of the file.
bool TiffStrilesInFile(TIFF* tif, std::uint64_t size, std::uint64_t* coded) {
    const std::uint32_t n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    *coded = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t at = TIFFGetStrileOffset(tif, i), length = TIFFGetStrileByteCount(tif, i);
        if (at > size || length > size - at) return false;
        *coded += length;
    }
    return true;
}

}  // namespace

bool DecodeTiff(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    TiffMemory mem{data, static_cast<toff_t>(size), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 256 << 20);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("Mem", "rm", &mem, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                  TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        Fail(error, "Not a readable TIFF file");
        return false;
    }
    std::uint32_t w = 0, h = 0;
    std::uint16_t bps = 1, spp = 1, photometric = 0, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    info->type = 4;
    info->width = static_cast<int>(std::min<std::uint32_t>(w, 0x7fffffff));
    info->height = static_cast<int>(std::min<std::uint32_t>(h, 0x7fffffff));
    info->bits_per_pixel = bps * spp;
    info->greyscale = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    info->exif_date.clear();
    bool ok = SizeAllowed(w, h);
    std::uint64_t coded = 0;
    if (!ok) {
        Fail(error, "Picture too large");
    } else if (!TiffStrilesInFile(tif, size, &coded)) {
        ok = false;
        Fail(error, "Truncated TIFF file");
    } else {
        const std::uint64_t raw = std::uint64_t{h} * ((std::uint64_t{w} * bps * spp + 7) / 8);
        // Counted in pixels as well: each becomes four bytes, however few bits it was coded in.
        const std::uint64_t pixels = std::uint64_t{w} * h;
        ok = (compression == COMPRESSION_NONE
                  ? DataCanHold(raw, coded, 1)
                  : DataCanHold(raw, coded, kTiffMaxExpansion) && DataCanHold(pixels, coded, kTiffMaxExpansion)) &&
             WholeDecodeAllowed(pixels, coded);
        if (!ok) Fail(error, "Picture larger than its data can hold");
    }
    if (ok && out) {
        char message[1024] = {0};
        if (!TIFFRGBAImageOK(tif, message)) {
            ok = false;
            Fail(error, message[0] ? message : "Unsupported TIFF picture");
        } else if (!out->Allocate(static_cast<int>(w), static_cast<int>(h))) {
            ok = false;
            Fail(error, "Out of memory");
        } else if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<std::uint32_t*>(out->pixels.data()),
                                              ORIENTATION_TOPLEFT, 1)) {
            // Stopping at the first strip that cannot be read: a cut or damaged file is a
            // failure, not a picture with its missing part left black.
            ok = false;
            Fail(error, "Truncated or corrupt TIFF file");
        }
        if (ok) {
            // The library's pixels are R, G, B, A in memory; ours B, G, R, X.
            for (std::size_t i = 0; i + 3 < out->pixels.size(); i += 4) std::swap(out->pixels[i], out->pixels[i + 2]);
            out->alpha = true;
            FlattenAlpha(out);
        } else {
            *out = Bitmap();
        }
    }
    TIFFClose(tif);
    return ok;
}

// --- GIF ---------------------------------------------------------------------------------

namespace {

struct GifMemory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

int GifRead(GifFileType* gif, GifByteType* buf, int n) {
    auto* m = static_cast<GifMemory*>(gif->UserData);
    if (n <= 0) return 0;
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return static_cast<int>(take);
}

}  // namespace

bool DecodeGif(const std::uint8_t* data, std::size_t size, PictureInfo* info, Bitmap* out, std::string* error) {
    GifMemory mem{data, size, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&mem, GifRead, &err);
    if (!gif) {
        Fail(error, GifErrorString(err) ? GifErrorString(err) : "Not a GIF file");
        return false;
    }
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int e = 0;
            DGifCloseFile(gif, &e);
        }
    } closer{gif};
    info->type = 12;
    info->bits_per_pixel = 8;
    info->greyscale = false;
    info->exif_date.clear();
    info->width = gif->SWidth;
    info->height = gif->SHeight;
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) break;
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    Fail(error, "Truncated GIF file");
                    return false;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        const GifImageDesc& d = gif->Image;
        if (info->width <= 0 || info->height <= 0) {
            info->width = d.Width;
            info->height = d.Height;
        }
        if (!SizeAllowed(info->width, info->height) || !SizeAllowed(d.Width, d.Height)) {
            Fail(error, "Picture too large");
            return false;
        }
        // The screen as well as the frame: a tiny frame on a huge screen costs the screen.
        const std::uint64_t screen = static_cast<std::uint64_t>(info->width) * info->height;
        if (!DataCanHold(screen, size, kLzwPixelsPerByte) ||
            !DataCanHold(static_cast<std::uint64_t>(d.Width) * d.Height, size, kLzwPixelsPerByte) ||
            !WholeDecodeAllowed(screen, size)) {
            Fail(error, "Picture larger than its data can hold");
            return false;
        }
        if (!out) return true;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !out->Allocate(info->width, info->height)) {
            Fail(error, map ? "Out of memory" : "GIF file without colours");
            *out = Bitmap();
            return false;
        }
        std::fill(out->pixels.begin(), out->pixels.end(), 255);
        std::vector<GifPixelType> line(d.Width);
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
                if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
                    Fail(error, "Truncated GIF file");
                    *out = Bitmap();
                    return false;
                }
                const int oy = d.Top + y;
                if (oy < 0 || oy >= out->height) continue;
                std::uint8_t* row = out->Row(oy);
                for (int x = 0; x < d.Width; ++x) {
                    const int ox = d.Left + x;
                    if (ox < 0 || ox >= out->width || line[x] == transparent || line[x] >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[line[x]];
                    row[ox * 4 + 0] = c.Blue;
                    row[ox * 4 + 1] = c.Green;
                    row[ox * 4 + 2] = c.Red;
                }
            }
        }
        return true;
    }
    Fail(error, "GIF file without a picture");
    return false;
}

}  // namespace pictures
