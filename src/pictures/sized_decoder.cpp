#include "pictures/sized_decoder.h"

#include <cstdio>
#include <memory>

#include "pictures/decoders.h"

namespace pictures {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
    out->clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        if (error) *error = "Cannot open " + path;
        return false;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(f.get());
    if (size < 0 || size > (512L << 20) || std::fseek(f.get(), 0, SEEK_SET) != 0) {
        if (error) *error = "Cannot read " + path;
        return false;
    }
    try {
        out->resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        if (error) *error = "Out of memory";
        return false;
    }
    if (size > 0 && std::fread(out->data(), 1, out->size(), f.get()) != out->size()) {
        out->clear();
        if (error) *error = "Cannot read " + path;
        return false;
    }
    return true;
}

bool PLSizedAnyPicDecoder::Open(const std::uint8_t* data, std::size_t size, std::string* error) {
    Close();
    info_ = PictureInfo();
    jpeg_ = LooksLikeJpeg(data, size);
    bool ok;
    if (jpeg_) {
        MemorySource source(data, size);
        ok = ReadJpegHeader(&source, &info_, error);
    } else {
        ok = DecodeAny(data, size, &info_, nullptr, error);
    }
    if (!ok) return false;
    data_ = data;
    size_ = size;
    scale_ = jpeg_ ? ChooseJpegScale(info_.width, info_.height, max_width_, max_height_) : 1;
    // The codec rounds a scaled side up.
    width_ = (info_.width + scale_ - 1) / scale_;
    height_ = (info_.height + scale_ - 1) / scale_;
    return true;
}

bool PLSizedAnyPicDecoder::GetImage(Bitmap* out, std::string* error) {
    if (!data_) {
        if (error) *error = "No picture open";
        return false;
    }
    Bitmap full;
    Bitmap* target = (width_ <= max_width_ && height_ <= max_height_) ? out : &full;
    bool ok;
    if (jpeg_) {
        MemorySource source(data_, size_);
        ok = DecodeJpeg(&source, scale_, target, error);
    } else {
        PictureInfo info;
        ok = DecodeAny(data_, size_, &info, target, error, keep_alpha_);
    }
    if (!ok) return false;
    if (target == &full) {
        int w, h;
        FitSize(full.width, full.height, max_width_, max_height_, &w, &h);
        *out = Resize(full, w, h, ResizeFilter::kBilinear);
        if (out->Empty()) {
            if (error) *error = "Out of memory";
            return false;
        }
    }
    width_ = out->width;
    height_ = out->height;
    return true;
}

void PLSizedAnyPicDecoder::Close() {
    data_ = nullptr;
    size_ = 0;
}

}  // namespace pictures
