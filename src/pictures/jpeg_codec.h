// JPEG through libjpeg-turbo: header and EXIF date, DCT-scaled decoding for renditions,
// progressive decoding that paints each scan as it arrives, and encoding at a quality.
//
// Every function reports failure as false plus a text; a truncated or corrupt file, a
// picture beyond the library's bounds (bitmap.h) or more than the source's size can hold,
// a progressive file with more scans than its size allows, or a source that runs dry ends
// the decode with an error, never a hang. libjpeg's own longjmp never leaves this file.
//
// Threading: none; every call uses its own codec state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictures/bitmap.h"
#include "pictures/picture_source.h"

namespace pictures {

// What a header read tells about a picture.
struct PictureInfo {
    int type = 0;  // image type code (picture_info.h)
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    bool greyscale = false;
    int x_dpi = 0;  // 0: unknown
    int y_dpi = 0;
    std::string exif_date;  // "Sub.DigTime" when present, else "Sub.OrigTime", else empty
    bool progressive = false;
    // What the codec's coefficient buffers take to decode it whole, at any scale, when it is
    // progressive (every scan adds to every block of the full-size picture).
    std::uint64_t coefficient_bytes = 0;
};

// True for bytes that start FF D8 FF.
bool LooksLikeJpeg(const std::uint8_t* data, std::size_t size);

// The DCT scale denominator for a picture of w x h bounded by max_w x max_h: the last of 1,
// 2, 4 and 8 that keeps both w/d > max_w and h/d > max_h (integer division), else 1.
int ChooseJpegScale(int w, int h, int max_w, int max_h);

// Reads the header (and EXIF date) from a source.
bool ReadJpegHeader(PictureSource* source, PictureInfo* info, std::string* error);

// Decodes at 1/scale (1, 2, 4 or 8) into `out`, reading the source from its first byte. At
// 1/8 a baseline file is read by the DC-only reader (jpeg_dc_scan.h), with the very pixels
// the codec gives; the source is rewound for the codec when that reader does not take it.
bool DecodeJpeg(PictureSource* source, int scale, Bitmap* out, std::string* error);
// The same through the codec alone.
bool DecodeJpegWithCodec(PictureSource* source, int scale, Bitmap* out, std::string* error);

// The pictures' EXIF date texts, read from an APP1 "Exif" block with every offset checked
// against the block. Exposed for the tests.
bool ReadExifDates(const std::uint8_t* block, std::size_t size, std::string* orig_time, std::string* dig_time);

// Called after each band of rows with (rows done, total rows); a negative answer stops
// the decode, which then fails with "End of stream reached".
using RowProgress = std::function<int(int rows_done, int total_rows)>;

// Judges a header before anything is allocated for it: false (with a text) refuses it.
using HeaderCheck = std::function<bool(const PictureInfo& info, std::string* error)>;

// Decodes a JPEG whose bytes may still be arriving. A progressive file is drawn scan by
// scan into the same bitmap, each pass over the coarser one (for a large picture with
// many scans, only the first few passes and then the whole); `on_open` is called once the
// bitmap has its size, before the first rows are drawn (the viewer shows it then). `check`,
// when given, sees the header first: a picture it refuses is never allocated.
bool DecodeJpegProgressive(PictureSource* source, Bitmap* out, const RowProgress& progress,
                           const std::function<void(const PictureInfo&)>& on_open, std::string* error,
                           const HeaderCheck& check = nullptr);

struct JpegEncodeOptions {
    int quality = 0;          // 1-100; 0: the codec's default
    bool optimise = true;     // optimised Huffman tables
    bool progressive = false; // the codec's standard progressive script
    int smoothing = 0;
    int density_x = 0;        // dots per inch written; 0: none
    int density_y = 0;
};

// Encodes the bitmap; `out` receives the file's bytes.
bool EncodeJpeg(const Bitmap& bitmap, const JpegEncodeOptions& options, std::vector<std::uint8_t>* out,
                std::string* error);

}  // namespace pictures
