// The progressive JPEG scan filter over any bytes. Fed whole and in pieces it must keep the same
// bytes; and a file decoded at 1/8 the program's way (the scans it never reads left out) must
// give the very pixels of the whole file decoded by the codec without smoothing, whenever both
// decode.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The codec's header needs size_t and FILE first.
#include <jpeglib.h>

#include "pictures/jpeg_codec.h"
#include "pictures/jpeg_scan_filter.h"
#include "pictures/picture_source.h"

namespace {

struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void JumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}
void Quiet(j_common_ptr) {}

// The whole file through the codec alone at 1/8, as BGRX; false when it fails or is not a
// file the program decodes the same way (CMYK is converted by the program itself).
bool WholeFile(const std::uint8_t* data, std::size_t size, pictures::Bitmap* out) {
    jpeg_decompress_struct d;
    ErrorJump err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpOut;
    err.pub.output_message = Quiet;
    jpeg_create_decompress(&d);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    d.scale_num = 1;
    d.scale_denom = 8;
    d.out_color_space = JCS_EXT_BGRX;
    d.do_block_smoothing = FALSE;
    jpeg_start_decompress(&d);
    out->Allocate(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->Row(static_cast<int>(d.output_scanline));
        if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

void Fail(const char* what) {
    std::fprintf(stderr, "jpeg scan filter fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The filter alone, with the first two component ids counted as DC-only: the bytes kept
    // must not depend on how they were handed over.
    pictures::JpegScanFilter whole, pieces;
    for (pictures::JpegScanFilter* f : {&whole, &pieces}) {
        f->SetDcOnly(1);
        f->SetDcOnly(0);
    }
    std::vector<std::uint8_t> kept_whole, kept_pieces;
    whole.Filter(data, size, &kept_whole);
    std::uint32_t random = static_cast<std::uint32_t>(size) * 2654435761u + 1;
    for (std::size_t at = 0; at < size;) {
        random = random * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(size - at, 1 + (random >> 16) % 9);
        pieces.Filter(data + at, n, &kept_pieces);
        at += n;
    }
    if (kept_whole != kept_pieces || whole.dropped_scans() != pieces.dropped_scans())
        Fail("whole and in pieces keep different bytes");
    if (kept_whole.size() > size) Fail("kept more bytes than it was given");

    // The program's decode at 1/8 against the whole file's.
    pictures::MemorySource source(data, size);
    pictures::Bitmap filtered;
    std::string error;
    if (!pictures::DecodeJpegWithCodec(&source, 8, &filtered, &error)) return 0;
    pictures::Bitmap reference;
    if (!WholeFile(data, size, &reference)) return 0;
    if (filtered.width != reference.width || filtered.height != reference.height)
        Fail("not the whole file's size");
    if (std::memcmp(filtered.pixels.data(), reference.pixels.data(), reference.pixels.size()) != 0)
        Fail("not the whole file's pixels");
    return 0;
}
