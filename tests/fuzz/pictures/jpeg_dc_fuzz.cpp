// The quick 1/8-scale JPEG reader against the codec on the same bytes. The reader must stay
// within its tables and the bytes whatever the file says, and whenever it answers kDecoded its
// pixels must be the codec's own at 1/8: where it cannot promise them it declines and the codec
// decides. The bytes are read twice, whole and in small pieces, which must answer alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pictures/jpeg_codec.h"
#include "pictures/jpeg_dc_scan.h"
#include "pictures/picture_source.h"

namespace {

// Hands the bytes out a few at a time, so that stuffed bytes and markers fall across pieces.
class PieceSource : public pictures::PictureSource {
  public:
    PieceSource(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    std::int64_t GetFileSize() const override { return static_cast<std::int64_t>(size_); }
    const std::uint8_t* ReadNBytes(std::size_t n) override {
        const std::uint8_t* p = GetBufferPtr(n);
        if (p) at_ += n;
        return p;
    }
    const std::uint8_t* GetBufferPtr(std::size_t n) override {
        return n > size_ - at_ ? nullptr : data_ + at_;
    }
    std::size_t PreferredChunk() const override { return piece_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

void Fail(const char* what) {
    std::fprintf(stderr, "jpeg dc fuzz: %s\n", what);
    std::abort();
}

bool SamePixels(const pictures::Bitmap& a, const pictures::Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pictures::DcScanResult;
    pictures::MemorySource whole(data, size);
    pictures::Bitmap quick;
    const DcScanResult result = pictures::DecodeJpegDcScan(&whole, &quick);
    PieceSource pieces(data, size, 1 + size % 13);
    pictures::Bitmap quick_pieces;
    if (pictures::DecodeJpegDcScan(&pieces, &quick_pieces) != result)
        Fail("whole and in pieces answer differently");
    if (result != DcScanResult::kDecoded) {
        if (!quick.Empty() || !quick_pieces.Empty()) Fail("a declined picture left pixels behind");
        return 0;
    }
    if (!SamePixels(quick, quick_pieces)) Fail("whole and in pieces give different pixels");
    pictures::MemorySource again(data, size);
    pictures::Bitmap codec;
    std::string error;
    if (!pictures::DecodeJpegWithCodec(&again, 8, &codec, &error)) Fail("decoded what the codec refuses");
    if (codec.width != quick.width || codec.height != quick.height) Fail("not the codec's size");
    for (int y = 0; y < codec.height; ++y)
        for (int x = 0; x < codec.width; ++x)
            if (std::memcmp(codec.Row(y) + x * 4, quick.Row(y) + x * 4, 4) != 0) {
                std::fprintf(stderr,
                             "jpeg dc fuzz: pixel %d,%d of %dx%d is %02x%02x%02x, the codec's %02x%02x%02x\n",
                             x, y, codec.width, codec.height, quick.Row(y)[x * 4 + 2],
                             quick.Row(y)[x * 4 + 1], quick.Row(y)[x * 4], codec.Row(y)[x * 4 + 2],
                             codec.Row(y)[x * 4 + 1], codec.Row(y)[x * 4]);
                std::abort();
            }
    return 0;
}
