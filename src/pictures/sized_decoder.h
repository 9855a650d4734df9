// PLSizedAnyPicDecoder: the decoder every rendition and header read goes through. It
// never produces a bitmap larger than its bound: JPEG files are decoded at 1/2, 1/4 or 1/8
// scale in the codec whenever the bound allows (so large photographs never decode at full
// size for a thumbnail), then resized bilinearly to fit, keeping the aspect.
//
// Use: Open (header only) then GetImage, on one picture at a time; the object may be
// reused for further pictures of the same bound. The bytes given to Open must stay alive
// until Close or the next Open.
//
// Threading: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/bitmap.h"
#include "pictures/jpeg_codec.h"

namespace pictures {

// Reads a whole file; false with a text when it cannot be read or is larger than a
// picture file can sensibly be (512 MiB).
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);

class PLSizedAnyPicDecoder {
  public:
    PLSizedAnyPicDecoder(int max_width, int max_height) : max_width_(max_width), max_height_(max_height) {}

    // Reads the header. After it, GetWidth/GetHeight are the size the codec will
    // produce: the DCT-scaled size for JPEG, the full size otherwise.
    bool Open(const std::uint8_t* data, std::size_t size, std::string* error);
    // Decodes into `out`, resized to fit the bound when needed.
    bool GetImage(Bitmap* out, std::string* error);
    void Close();

    // Leaves a PNG's transparency in the bitmap (Bitmap::alpha) for the find-alike
    // signature, which reads the stored colours; whoever shows the bitmap flattens it.
    void SetKeepAlpha(bool keep) { keep_alpha_ = keep; }

    int GetMaxWidth() const { return max_width_; }
    int GetMaxHeight() const { return max_height_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    bool IsJpeg() const { return jpeg_; }
    int GetScale() const { return scale_; }
    // The picture's own header (full size, bits per pixel, EXIF date).
    const PictureInfo& GetInfo() const { return info_; }

  private:
    const int max_width_;
    const int max_height_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool jpeg_ = false;
    bool keep_alpha_ = false;
    int scale_ = 1;
    int width_ = 0;
    int height_ = 0;
    PictureInfo info_;
};

}  // namespace pictures
