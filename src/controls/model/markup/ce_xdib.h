// CCeXDib: a small device-independent bitmap in one memory block (40-byte header, palette of
// blue-green-red-0 entries, pixel rows bottom row first), filled with palette indices by the
// pattern fills and copied onto a Surface. UI thread only; the object owns its block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controls/model/markup/surface.h"

struct CeXDibHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t size_image = 0;
    std::int32_t x_pels_per_meter = 0;
    std::int32_t y_pels_per_meter = 0;
    std::uint32_t clr_used = 0;
    std::uint32_t clr_important = 0;
};

class CCeXDib {
  public:
    static constexpr std::size_t kHeaderSize = 40;

    CCeXDib() = default;
    virtual ~CCeXDib() = default;
    CCeXDib(const CCeXDib&) = delete;
    CCeXDib& operator=(const CCeXDib&) = delete;

    // Drops any previous content. Null (and an empty object) for a non-positive size, an
    // unsupported depth or a block too large to allocate.
    std::uint8_t* Create(int width, int height, int bits_per_pixel);
    std::uint8_t* GetBits();
    int GetLineWidth() const { return line_width_; }
    int GetPaletteEntries() const { return palette_entries_; }
    const CeXDibHeader& GetHeader() const { return header_; }
    const std::vector<std::uint8_t>& GetBlock() const { return block_; }

    void SetPaletteIndex(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Moves every palette entry towards `colour`; percent above 100 counts as 100.
    void BlendPalette(ColorRef colour, int percent);
    void Clear(std::uint8_t value);
    // y counts from the top; pixels outside the image are ignored (the metal scratches rely on it).
    void SetPixelIndex(int x, int y, std::uint8_t index);
    std::uint8_t GetPixelIndex(int x, int y) const;
    // Copies the whole image with its palette colours to (x, y), clipped to the target.
    bool Draw(Surface& target, int x, int y) const;

  private:
    void Destroy();
    std::uint8_t* Palette() { return block_.data() + kHeaderSize; }
    const std::uint8_t* Palette() const { return block_.data() + kHeaderSize; }
    std::size_t PixelOffset() const { return kHeaderSize + static_cast<std::size_t>(palette_entries_) * 4; }

    std::vector<std::uint8_t> block_;
    CeXDibHeader header_;
    int line_width_ = 0;
    int palette_entries_ = 0;
};
