#include "pictures/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "pictures/jpeg_dc_scan.h"
#include "pictures/jpeg_scan_filter.h"

namespace pictures {
namespace {

// Every scan of a progressive file walks the whole picture, so a hostile file of many tiny
// scans keeps a thread busy for seconds or minutes. The scans a picture may have shrink
// with its size: kScanWork pixel-scans (64 scans of a 1 MP picture, 1000 of a 256 x 256
// one), never fewer than kMinScans nor more than kMaxScans. The codec's standard script
// writes 10 scans (6 for grey), tuned encoders a few more; so a large picture costs at
// most about three times a real one of its size.
constexpr int kMaxScans = 1000;
constexpr int kMinScans = 32;
constexpr std::int64_t kScanWork = std::int64_t{1} << 26;
// A progressive picture drawn while it arrives is drawn once per scan, each time whole.
// The passes drawn are bounded by kDrawWork pixels (16 passes of a viewer-sized picture,
// 4 of a 2 MP one, never fewer than 2); past them the rest is read without drawing and
// the whole picture drawn once at the end.
constexpr std::int64_t kDrawWork = std::int64_t{1} << 23;
constexpr int kMaxDrawnPasses = 16;
constexpr int kMinDrawnPasses = 2;
// Huffman coding spends at least one bit on every 8 x 8 block of the full-size component,
// so a JPEG holds at most 512 pixels per byte; twice that leaves room for arithmetic coding
// of flat areas. A header claiming more than the file's bytes can hold is refused.
constexpr std::uint64_t kJpegPixelsPerByte = 1024;
// The codec's working memory (coefficient buffers of progressive files are full size).
constexpr long kCodecMemory = 1L << 30;

struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings stay silent; corrupt data still ends in error or EOI

struct ProgressMgr {
    jpeg_progress_mgr pub;
    int max_scans;
    const JpegScanFilter* filter;  // its scans left out count as the codec's own
};

int ScanLimit(std::int64_t pixels) {
    const std::int64_t limit = pixels > 0 ? kScanWork / pixels : kMaxScans;
    return static_cast<int>(std::clamp<std::int64_t>(limit, kMinScans, kMaxScans));
}

void OnProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const auto* progress = reinterpret_cast<ProgressMgr*>(cinfo->progress);
    const int scans = d->input_scan_number + (progress->filter ? progress->filter->dropped_scans() : 0);
    if (scans > progress->max_scans) {
        auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "Too many scans in the picture");
        std::longjmp(err->jump, 1);
    }
}

// The scans a scaled decode leaves out (jpeg_scan_filter.h): the source's bytes pass through
// the filter in pieces of kFilterPiece, and the codec reads what is kept.
constexpr std::size_t kFilterPiece = 64 * 1024;

struct ScanSkip {
    JpegScanFilter filter;
    std::vector<std::uint8_t> kept;
    const std::uint8_t* raw = nullptr;  // the source's bytes not yet filtered
    std::size_t raw_left = 0;
};

struct SourceMgr {
    jpeg_source_mgr pub;
    PictureSource* source;
    std::int64_t consumed;
    std::int64_t size;
    ScanSkip* skip;  // null: the source's bytes go to the codec as they are
};

void InitSource(j_decompress_ptr) {}

// The source's next piece of bytes.
const std::uint8_t* ReadSource(j_decompress_ptr cinfo, std::size_t* count) {
    auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    const std::int64_t left = src->size - src->consumed;
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(src->source->PreferredChunk()), left);
    // No bytes left before the end of the image: the file is truncated. Fail rather than
    // hand the codec an empty buffer, which it would ask to refill for ever.
    if (n <= 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    const std::uint8_t* bytes = src->source->ReadNBytes(static_cast<std::size_t>(n));
    if (!bytes) {
        auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "%s", src->source->GetError().c_str());
        std::longjmp(err->jump, 1);
    }
    src->consumed += n;
    *count = static_cast<std::size_t>(n);
    return bytes;
}

boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    ScanSkip* skip = src->skip;
    if (!skip) {
        std::size_t n = 0;
        src->pub.next_input_byte = ReadSource(cinfo, &n);
        src->pub.bytes_in_buffer = n;
        return TRUE;
    }
    // A piece may be left out whole: read on until something is kept.
    for (;;) {
        if (skip->raw_left == 0) skip->raw = ReadSource(cinfo, &skip->raw_left);
        const std::size_t take = std::min(skip->raw_left, kFilterPiece);
        skip->kept.clear();
        skip->filter.Filter(skip->raw, take, &skip->kept);
        skip->raw += take;
        skip->raw_left -= take;
        OnProgress(reinterpret_cast<j_common_ptr>(cinfo));  // a file of many scans fails as it did
        if (!skip->kept.empty()) break;
    }
    src->pub.next_input_byte = skip->kept.data();
    src->pub.bytes_in_buffer = skip->kept.size();
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        src->pub.bytes_in_buffer = 0;
        FillInput(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The codec state of one decode; set up before setjmp so that nothing with a destructor
// is skipped by the codec's longjmp.
struct Decompressor {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    SourceMgr src;
    ProgressMgr progress;
    ScanSkip skip;
    bool created = false;

    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

void Prepare(Decompressor* d, PictureSource* source) {
    std::memset(&d->cinfo, 0, sizeof d->cinfo);
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = OnError;
    d->err.pub.emit_message = OnMessage;
    d->err.message[0] = 0;
}

// Creates the decompressor on `source` and reads the header. A codec error jumps back to the
// caller's setjmp, which must be set before this is called.
void OpenAndReadHeader(Decompressor* d, PictureSource* source) {
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->cinfo.mem->max_memory_to_use = kCodecMemory;
    d->src.pub.init_source = InitSource;
    d->src.pub.fill_input_buffer = FillInput;
    d->src.pub.skip_input_data = SkipInput;
    d->src.pub.resync_to_restart = jpeg_resync_to_restart;
    d->src.pub.term_source = TermSource;
    d->src.pub.next_input_byte = nullptr;
    d->src.pub.bytes_in_buffer = 0;
    d->src.source = source;
    d->src.consumed = 0;
    d->src.size = source->GetFileSize();
    d->src.skip = nullptr;
    d->cinfo.src = &d->src.pub;
    d->progress.pub.progress_monitor = OnProgress;
    d->progress.max_scans = kMaxScans;
    d->progress.filter = nullptr;
    d->cinfo.progress = &d->progress.pub;
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d->cinfo, TRUE);
    d->progress.max_scans =
        ScanLimit(static_cast<std::int64_t>(d->cinfo.image_width) * static_cast<std::int64_t>(d->cinfo.image_height));
}

void FillInfo(j_decompress_ptr cinfo, PictureInfo* info) {
    info->type = 5;
    info->width = static_cast<int>(cinfo->image_width);
    info->height = static_cast<int>(cinfo->image_height);
    info->greyscale = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    info->bits_per_pixel = info->greyscale ? 8 : 32;
    info->progressive = jpeg_has_multiple_scans(cinfo);
    info->coefficient_bytes = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        info->coefficient_bytes += std::uint64_t{cinfo->comp_info[c].width_in_blocks} *
                                   cinfo->comp_info[c].height_in_blocks * sizeof(JBLOCK);
    info->x_dpi = info->y_dpi = 0;
    if (cinfo->saw_JFIF_marker && cinfo->X_density != 1 && cinfo->Y_density != 1) {
        info->x_dpi = cinfo->X_density;
        info->y_dpi = cinfo->Y_density;
        if (cinfo->density_unit == 2) {
            info->x_dpi = static_cast<int>(info->x_dpi * 2.54);
            info->y_dpi = static_cast<int>(info->y_dpi * 2.54);
        } else if (cinfo->density_unit != 1) {
            info->x_dpi = info->y_dpi = 0;
        }
    }
    info->exif_date.clear();
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        std::string orig, dig;
        if (ReadExifDates(m->data, m->data_length, &orig, &dig)) {
            info->exif_date = !dig.empty() ? dig : orig;
            if (!info->exif_date.empty()) break;
        }
    }
}

// Output colour space for our pixel layout; CMYK files come out as CMYK and are
// converted row by row.
bool ChooseOutput(j_decompress_ptr cinfo, bool* cmyk) {
    *cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = *cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    return true;
}

void CmykRowToBgrx(std::uint8_t* row, int width, bool adobe_inverted) {
    for (int x = 0; x < width; ++x) {
        std::uint8_t* p = row + x * 4;
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!adobe_inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = static_cast<std::uint8_t>(y * k / 255);
        p[1] = static_cast<std::uint8_t>(m * k / 255);
        p[2] = static_cast<std::uint8_t>(c * k / 255);
        p[3] = 255;
    }
}

void SetError(std::string* error, const char* text) {
    if (error) *error = text && *text ? text : "Failed to decode picture";
}

bool CheckSize(j_decompress_ptr cinfo, std::string* error) {
    if (!SizeAllowed(cinfo->image_width, cinfo->image_height)) {
        SetError(error, "Picture too large");
        return false;
    }
    const std::int64_t file_size = reinterpret_cast<SourceMgr*>(cinfo->src)->size;
    if (!DataCanHold(std::uint64_t{cinfo->image_width} * cinfo->image_height,
                     static_cast<std::uint64_t>(std::max<std::int64_t>(file_size, 0)), kJpegPixelsPerByte)) {
        SetError(error, "Picture larger than its data can hold");
        return false;
    }
    return true;
}

// Reads every row of the current output pass into `out`; false when the callback stopped it.
bool ReadRows(j_decompress_ptr cinfo, Bitmap* out, bool cmyk, const RowProgress& progress) {
    JSAMPROW rows[32];
    const int total = static_cast<int>(cinfo->output_height);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        const int want = std::min(32, total - first);
        for (int i = 0; i < want; ++i) rows[i] = out->Row(first + i);
        const int got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(want)));
        if (cmyk)
            for (int i = 0; i < got; ++i) CmykRowToBgrx(rows[i], out->width, cinfo->saw_Adobe_marker);
        if (progress && progress(first + got, total) < 0) return false;
        if (got == 0) break;
    }
    return true;
}

// A progressive file scaled so far that a component's block is one pixel: the scans of that
// component's AC coefficients are left out (after the header, read so far, the codec is in
// the first scan's data). The codec must not estimate the missing coefficients, so block
// smoothing is off; with every coefficient present it does not smooth either.
void SkipUnusedScans(Decompressor* d) {
    if (!jpeg_has_multiple_scans(&d->cinfo)) return;
    for (int c = 0; c < d->cinfo.num_components; ++c) {
        const jpeg_component_info& component = d->cinfo.comp_info[c];
        if (component.DCT_scaled_size == 1) d->skip.filter.SetDcOnly(component.component_id);
    }
    if (!d->skip.filter.HasDcOnly()) return;
    d->cinfo.do_block_smoothing = FALSE;
    d->skip.kept.reserve(kFilterPiece);
    d->skip.raw = d->src.pub.next_input_byte;
    d->skip.raw_left = d->src.pub.bytes_in_buffer;
    d->src.pub.next_input_byte = nullptr;
    d->src.pub.bytes_in_buffer = 0;
    d->src.skip = &d->skip;
    d->progress.filter = &d->skip.filter;
}

}  // namespace

bool LooksLikeJpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

int ChooseJpegScale(int w, int h, int max_w, int max_h) {
    int chosen = 1;
    for (int d : {1, 2, 4, 8})
        if (w / d > max_w && h / d > max_h) chosen = d;
    return chosen;
}

bool ReadExifDates(const std::uint8_t* p, std::size_t size, std::string* orig_time, std::string* dig_time) {
    orig_time->clear();
    dig_time->clear();
    if (size < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return false;
    const std::uint8_t* t = p + 6;
    const std::size_t n = size - 6;
    bool le;
    if (t[0] == 'I' && t[1] == 'I') le = true;
    else if (t[0] == 'M' && t[1] == 'M') le = false;
    else return false;
    auto u16 = [&](std::size_t o) -> std::uint32_t {
        return le ? (t[o] | t[o + 1] << 8) : (t[o] << 8 | t[o + 1]);
    };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return le ? (t[o] | t[o + 1] << 8 | t[o + 2] << 16 | static_cast<std::uint32_t>(t[o + 3]) << 24)
                  : (static_cast<std::uint32_t>(t[o]) << 24 | t[o + 1] << 16 | t[o + 2] << 8 | t[o + 3]);
    };
    if (u16(2) != 42) return false;
    // Calls `each(tag, type, count, value offset field)` for every entry of the IFD at `ifd`.
    auto walk = [&](std::uint32_t ifd, auto&& each) -> bool {
        if (ifd < 8 || static_cast<std::size_t>(ifd) + 2 > n) return false;
        const std::uint32_t entries = u16(ifd);
        if (static_cast<std::size_t>(ifd) + 2 + static_cast<std::size_t>(entries) * 12 > n) return false;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t e = ifd + 2 + static_cast<std::size_t>(i) * 12;
            each(u16(e), u16(e + 2), u32(e + 4), e + 8);
        }
        return true;
    };
    std::uint32_t exif_ifd = 0;
    if (!walk(u32(4), [&](std::uint32_t tag, std::uint32_t type, std::uint32_t, std::size_t value) {
            if (tag == 0x8769 && type == 4) exif_ifd = u32(value);
        }))
        return false;
    if (exif_ifd == 0) return true;
    walk(exif_ifd, [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::size_t value) {
        if ((tag != 0x9003 && tag != 0x9004) || type != 2 || count == 0) return;
        std::size_t at = value;
        if (count > 4) {
            at = u32(value);
            if (at > n || count > n - at) return;
        }
        std::string text(reinterpret_cast<const char*>(t + at), count);
        text = text.substr(0, text.find('\0'));
        (tag == 0x9003 ? *orig_time : *dig_time) = text;
    });
    return true;
}

bool ReadJpegHeader(PictureSource* source, PictureInfo* info, std::string* error) {
    Decompressor d;
    Prepare(&d, source);
    if (setjmp(d.err.jump)) {
        SetError(error, d.err.message);
        return false;
    }
    OpenAndReadHeader(&d, source);
    FillInfo(&d.cinfo, info);
    if (!CheckSize(&d.cinfo, error)) return false;
    return true;
}

bool DecodeJpeg(PictureSource* source, int scale, Bitmap* out, std::string* error) {
    // At 1/8, a baseline file needs only its DC coefficients (jpeg_dc_scan.h); anything that
    // reader does not take, or finds damaged, is read again from the start by the codec.
    if (scale == 8 && source->Rewind()) {
        if (DecodeJpegDcScan(source, out) == DcScanResult::kDecoded) return true;
        if (!source->Rewind()) {
            SetError(error, "Cannot read the picture again");
            *out = Bitmap();
            return false;
        }
    }
    return DecodeJpegWithCodec(source, scale, out, error);
}

bool DecodeJpegWithCodec(PictureSource* source, int scale, Bitmap* out, std::string* error) {
    Decompressor d;
    bool cmyk = false;
    Prepare(&d, source);
    if (setjmp(d.err.jump)) {
        SetError(error, d.err.message);
        *out = Bitmap();  // a picture cut short is no picture
        return false;
    }
    OpenAndReadHeader(&d, source);
    if (!CheckSize(&d.cinfo, error)) return false;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = static_cast<unsigned>(scale);
    ChooseOutput(&d.cinfo, &cmyk);
    jpeg_calc_output_dimensions(&d.cinfo);
    if (!out->Allocate(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height))) {
        SetError(error, "Picture too large");
        return false;
    }
    SkipUnusedScans(&d);
    jpeg_start_decompress(&d.cinfo);
    ReadRows(&d.cinfo, out, cmyk, nullptr);
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

bool DecodeJpegProgressive(PictureSource* source, Bitmap* out, const RowProgress& progress,
                           const std::function<void(const PictureInfo&)>& on_open, std::string* error,
                           const HeaderCheck& check) {
    Decompressor d;
    bool cmyk = false;
    PictureInfo info;
    Prepare(&d, source);
    if (setjmp(d.err.jump)) {
        SetError(error, d.err.message);
        return false;
    }
    OpenAndReadHeader(&d, source);
    if (!CheckSize(&d.cinfo, error)) return false;
    FillInfo(&d.cinfo, &info);
    if (check && !check(info, error)) return false;
    ChooseOutput(&d.cinfo, &cmyk);
    d.cinfo.dct_method = JDCT_FLOAT;
    d.cinfo.do_fancy_upsampling = FALSE;
    const bool multi_scan = jpeg_has_multiple_scans(&d.cinfo);
    d.cinfo.buffered_image = multi_scan ? TRUE : FALSE;
    jpeg_calc_output_dimensions(&d.cinfo);
    if (!out->Allocate(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height))) {
        SetError(error, "Picture too large");
        return false;
    }
    if (on_open) on_open(info);
    jpeg_start_decompress(&d.cinfo);
    if (!multi_scan) {
        if (!ReadRows(&d.cinfo, out, cmyk, progress)) {
            SetError(error, "End of stream reached");
            return false;
        }
    } else {
        const std::int64_t pixels =
            std::max<std::int64_t>(1, std::int64_t{d.cinfo.output_width} * d.cinfo.output_height);
        const int max_drawn =
            static_cast<int>(std::clamp<std::int64_t>(kDrawWork / pixels, kMinDrawnPasses, kMaxDrawnPasses));
        int drawn = 0;
        while (!jpeg_input_complete(&d.cinfo)) {
            if (drawn++ == max_drawn) {
                // Our sources block instead of suspending: this reads up to the end of the image.
                // The codec calls no progress monitor here: the scan bound is checked by hand.
                int read;
                do {
                    read = jpeg_consume_input(&d.cinfo);
                    OnProgress(reinterpret_cast<j_common_ptr>(&d.cinfo));
                } while (read != JPEG_REACHED_EOI && read != JPEG_SUSPENDED);
            }
            jpeg_start_output(&d.cinfo, d.cinfo.input_scan_number);
            if (!ReadRows(&d.cinfo, out, cmyk, progress)) {
                SetError(error, "End of stream reached");
                return false;
            }
            jpeg_finish_output(&d.cinfo);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

namespace {

struct DestMgr {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* out;
};

void InitDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<DestMgr*>(cinfo->dest);
    dest->out->resize(0x9000);
    dest->pub.next_output_byte = dest->out->data();
    dest->pub.free_in_buffer = dest->out->size();
}

boolean EmptyDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<DestMgr*>(cinfo->dest);
    const std::size_t used = dest->out->size();
    dest->out->resize(used * 2);
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<DestMgr*>(cinfo->dest);
    dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    DestMgr dest;
    bool created = false;
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

}  // namespace

bool EncodeJpeg(const Bitmap& bitmap, const JpegEncodeOptions& options, std::vector<std::uint8_t>* out,
                std::string* error) {
    if (bitmap.Empty()) {
        SetError(error, "Nothing to encode");
        return false;
    }
    Compressor c;
    std::memset(&c.cinfo, 0, sizeof c.cinfo);
    c.cinfo.err = jpeg_std_error(&c.err.pub);
    c.err.pub.error_exit = OnError;
    c.err.pub.emit_message = OnMessage;
    c.err.message[0] = 0;
    if (setjmp(c.err.jump)) {
        SetError(error, c.err.message);
        out->clear();
        return false;
    }
    jpeg_create_compress(&c.cinfo);
    c.created = true;
    c.dest.out = out;
    c.dest.pub.init_destination = InitDest;
    c.dest.pub.empty_output_buffer = EmptyDest;
    c.dest.pub.term_destination = TermDest;
    c.cinfo.dest = &c.dest.pub;
    c.cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
    c.cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
    c.cinfo.input_components = 4;
    c.cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c.cinfo);
    if (options.density_x || options.density_y) {
        c.cinfo.density_unit = 1;
        c.cinfo.X_density = static_cast<UINT16>(options.density_x);
        c.cinfo.Y_density = static_cast<UINT16>(options.density_y);
    }
    if (options.quality > 0) jpeg_set_quality(&c.cinfo, std::min(options.quality, 100), TRUE);
    c.cinfo.optimize_coding = options.optimise ? TRUE : FALSE;
    c.cinfo.smoothing_factor = options.smoothing;
    if (options.progressive) jpeg_simple_progression(&c.cinfo);
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.Row(static_cast<int>(c.cinfo.next_scanline)));
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    out->shrink_to_fit();
    return true;
}

}  // namespace pictures
