// A quick reader for the commonest thumbnail case: a baseline (sequential, Huffman-coded,
// 8-bit) JPEG decoded at 1/8 of its size. At that scale each 8 x 8 block of the full-size
// picture is one pixel, the block's DC coefficient, so the reader keeps the DC coefficients
// and steps over every AC coefficient by its Huffman code and size alone, without storing,
// dequantising or transforming it. Where the codec (jpeg_codec.h) works chroma out at 2 x 2
// per block instead of upsampling it (4:2:0 files), the reader does the same, with the
// codec's own arithmetic, so that the pixels are the very ones DecodeJpeg gives at scale 8:
// the same level shift, rounding and clamping, colour conversion and chroma replication.
//
// It takes only what it knows it can match: one scan holding every component, grey or
// YCbCr with 4:4:4, 4:2:2 or 4:2:0 sampling, with or without restart markers. Anything else
// (progressive or arithmetic coding, 12-bit samples, CMYK or RGB, other sampling, several
// scans) answers kUnsuitable before any pixel is decoded; damaged data (a code not in its
// table, a DC value beyond 32 bits, a coefficient no 8-bit picture has in a block the codec
// transforms at 2 x 2, a missing restart marker, data that runs out or does not end in the
// end-of-image marker) answers kFailed. Either way the caller starts over with the codec,
// which then decides what the file gives, so the reader never has to reproduce the codec's
// tolerance of damaged files.
//
// Bounds: the reader never reads past the bytes the source hands it, nor indexes past a
// table, whatever the file says.
//
// Threading: none; each call has its own state.
#pragma once

#include "pictures/bitmap.h"
#include "pictures/picture_source.h"

namespace pictures {

enum class DcScanResult {
    kDecoded,     // `out` holds the picture at 1/8 scale
    kUnsuitable,  // a file the reader does not take; `out` untouched
    kFailed,      // damaged or cut short part way; `out` emptied
};

// Reads the picture from the source's current position (its first byte) at 1/8 scale: the
// size is each side divided by 8, rounded up.
DcScanResult DecodeJpegDcScan(PictureSource* source, Bitmap* out);

}  // namespace pictures
