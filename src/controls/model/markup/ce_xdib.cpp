/*
 * Builds a device-independent bitmap in one block of memory, made up of header, palette and pixel
 * rows, and paints it onto a surface. Create must succeed before the other methods have any
 * effect; an empty block is the sign for no bitmap that they all test. Rows are stored bottom
 * first, so code that takes a y from the top turns it round. Palette changes alter how indexed
 * pixels look without touching the pixels.
 */
#include "controls/model/markup/ce_xdib.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// A bound well above any tooltip so that a wild size cannot take the process down.
constexpr std::size_t kMaxBlockBytes = std::size_t{256} << 20;

void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Multiplies in 64 bits and rounds halves away from zero: 5 * 3 / 2 becomes (15 + 1) / 2 = 8, and
// -5 gives -8. The result -1 stands for a zero divisor or an overflow, but can also be a true
// quotient.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    long long p = static_cast<long long>(a) * b;
    // Widened before the sign change, because negating the smallest int would overflow.
    long long half = (c > 0 ? c : -static_cast<long long>(c)) / 2;
    bool negative = (p < 0) != (c < 0);
    long long ap = p < 0 ? -p : p;
    long long ac = c < 0 ? -static_cast<long long>(c) : c;
    long long q = (ap + half) / ac;
    if (q > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(negative ? -q : q);
}

// Clearing a vector keeps its capacity, so shrink_to_fit asks for the memory back as well.
void CCeXDib::Destroy() {
    block_.clear();
    block_.shrink_to_fit();
    header_ = CeXDibHeader{};
    line_width_ = 0;
    palette_entries_ = 0;
}

std::uint8_t* CCeXDib::Create(int width, int height, int bits_per_pixel) {
    // Comes before the checks, so a failed Create leaves no bitmap rather than the previous one.
    Destroy();
    if (width <= 0 || height <= 0) return nullptr;
    if (bits_per_pixel != 1 && bits_per_pixel != 4 && bits_per_pixel != 8 && bits_per_pixel != 16 &&
        bits_per_pixel != 24 && bits_per_pixel != 32)
        return nullptr;
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes of which 9 hold pixels.
    std::size_t line = ((static_cast<std::size_t>(width) * bits_per_pixel + 31) / 32) * 4;
    std::size_t image = line * static_cast<std::size_t>(height);
    int entries = bits_per_pixel == 1 ? 2 : bits_per_pixel == 4 ? 16 : bits_per_pixel == 8 ? 256 : 0;
    std::size_t total = kHeaderSize + static_cast<std::size_t>(entries) * 4 + image;
    // Dividing back reveals a product that wrapped round. The size limit also keeps the casts to
    // 32 bits and to int below within range.
    if (image / line != static_cast<std::size_t>(height) || total > kMaxBlockBytes) return nullptr;

    header_.size = static_cast<std::uint32_t>(kHeaderSize);
    header_.width = width;
    header_.height = height;
    header_.planes = 1;
    header_.bit_count = static_cast<std::uint16_t>(bits_per_pixel);
    header_.compression = 0;
    header_.size_image = static_cast<std::uint32_t>(image);
    try {
        // Zero filling makes every palette entry black and every pixel 0. If memory runs out,
        // Destroy also resets the header fields set above.
        block_.assign(total, 0);
    } catch (const std::bad_alloc&) {
        Destroy();
        return nullptr;
    }
    line_width_ = static_cast<int>(line);
    palette_entries_ = entries;

    // Repeats header_ as bytes at the front of the block. The pointer returned is to this header,
    // while GetBits leads to the pixels; both end with the next Create or Destroy.
    std::uint8_t* h = block_.data();
    PutU32(h + 0, header_.size);
    PutU32(h + 4, static_cast<std::uint32_t>(header_.width));
    PutU32(h + 8, static_cast<std::uint32_t>(header_.height));
    PutU16(h + 12, header_.planes);
    PutU16(h + 14, header_.bit_count);
    PutU32(h + 16, header_.compression);
    PutU32(h + 20, header_.size_image);
    return block_.data();
}

std::uint8_t* CCeXDib::GetBits() {
    return block_.empty() ? nullptr : block_.data() + PixelOffset();
}

void CCeXDib::SetPaletteIndex(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (block_.empty() || index >= palette_entries_) return;
    std::uint8_t* e = Palette() + static_cast<std::size_t>(index) * 4;
    // Entries are stored blue, green, red and a zero byte, the order in which Draw reads them.
    e[0] = blue;
    e[1] = green;
    e[2] = red;
    e[3] = 0;
}

void CCeXDib::BlendPalette(ColorRef colour, int percent) {
    if (block_.empty() || palette_entries_ == 0) return;
    percent = std::clamp(percent, 0, 100);
    int r = ColorRed(colour), g = ColorGreen(colour), b = ColorBlue(colour);
    for (int i = 0; i < palette_entries_; ++i) {
        std::uint8_t* e = Palette() + static_cast<std::size_t>(i) * 4;
        // At 25 percent, a blue of 200 over an entry of 100 gives (5000 + 7500) / 100 = 125. The
        // result replaces the entry, so a second call blends further, to 143.
        e[0] = static_cast<std::uint8_t>((b * percent + e[0] * (100 - percent)) / 100);
        e[1] = static_cast<std::uint8_t>((g * percent + e[1] * (100 - percent)) / 100);
        e[2] = static_cast<std::uint8_t>((r * percent + e[2] * (100 - percent)) / 100);
    }
}

// Fills whole bytes, row padding included. At 4 bits a byte covers two pixels, so index 1
// everywhere takes the value 0x11.
void CCeXDib::Clear(std::uint8_t value) {
    if (block_.empty()) return;
    std::memset(block_.data() + PixelOffset(), value, header_.size_image);
}

void CCeXDib::SetPixelIndex(int x, int y, std::uint8_t index) {
    if (block_.empty() || palette_entries_ == 0) return;
    if (x < 0 || y < 0 || x >= header_.width || y >= header_.height) return;
    block_[PixelOffset() + static_cast<std::size_t>(header_.height - y - 1) * line_width_ + x] = index;
}

// Outside the image, or without a palette, the result is 0, which cannot be told from a pixel of
// index 0.
std::uint8_t CCeXDib::GetPixelIndex(int x, int y) const {
    if (block_.empty() || palette_entries_ == 0) return 0;
    if (x < 0 || y < 0 || x >= header_.width || y >= header_.height) return 0;
    return block_[PixelOffset() + static_cast<std::size_t>(header_.height - y - 1) * line_width_ + x];
}

// Clips each pixel against the target, so the position may be negative or past the edge. True
// means that a bitmap exists, even when nothing of it fell inside.
bool CCeXDib::Draw(Surface& target, int x, int y) const {
    if (block_.empty()) return false;
    const std::uint8_t* bits = block_.data() + PixelOffset();
    const int bpp = header_.bit_count;
    for (int row = 0; row < header_.height; ++row) {
        int ty = y + row;
        if (ty < 0 || ty >= target.height) continue;
        const std::uint8_t* line = bits + static_cast<std::size_t>(header_.height - row - 1) * line_width_;
        for (int col = 0; col < header_.width; ++col) {
            int tx = x + col;
            if (tx < 0 || tx >= target.width) continue;
            Pixel p = 0;
            if (palette_entries_ > 0) {
                int index;
                if (bpp == 8) {
                    index = line[col];
                } else if (bpp == 4) {
                    // The left pixel sits in the high half: byte 0x5A holds index 5, then 10. At
                    // one bit per pixel the highest bit is likewise the leftmost.
                    index = (line[col / 2] >> ((col % 2) ? 0 : 4)) & 0x0F;
                } else {
                    index = (line[col / 8] >> (7 - col % 8)) & 1;
                }
                // Needs no range check: an index of 8, 4 or 1 bits cannot pass the 256, 16 or 2
                // entries Create made for that depth.
                const std::uint8_t* e = Palette() + static_cast<std::size_t>(index) * 4;
                p = (static_cast<Pixel>(e[2]) << 16) | (static_cast<Pixel>(e[1]) << 8) | e[0];
            } else if (bpp == 24 || bpp == 32) {
                const std::uint8_t* s = line + static_cast<std::size_t>(col) * (bpp / 8);
                p = (static_cast<Pixel>(s[2]) << 16) | (static_cast<Pixel>(s[1]) << 8) | s[0];
            } else {
                // Two bytes, low one first, hold five bits each of red, green and blue; the top
                // bit is ignored. Scaling by 255 / 31 takes 31 to 255 and 16 to 131.
                std::uint16_t v = static_cast<std::uint16_t>(line[col * 2] | (line[col * 2 + 1] << 8));
                p = (static_cast<Pixel>(((v >> 10) & 31) * 255 / 31) << 16) |
                    (static_cast<Pixel>(((v >> 5) & 31) * 255 / 31) << 8) | ((v & 31) * 255 / 31);
            }
            // Overwrites the target pixel without blending; the fourth byte of a 32-bit source
            // pixel is not used.
            target.At(tx, ty) = kOpaque | p;
        }
    }
    return true;
}
