// Drops from a progressive JPEG's byte stream the scans whose coefficients a scaled decode
// never reads, so that the codec does not spend its time decoding them.
//
// At 1/8 scale the codec reconstructs a component whose scaled block is one pixel from its
// DC coefficient alone; the AC scans of such a component (in a photograph, those of the
// luminance: most of the file) decide nothing in the output. The filter passes every marker
// segment and every scan through unchanged except a scan whose spectral band leaves out the
// DC coefficient and whose components all decode from their DC alone; that scan's header
// and entropy-coded data are left out. The codec then finds those coefficients absent, as
// in a file cut short, and must not estimate them (block smoothing off): the pixels are
// exactly those of the whole file.
//
// The filter starts inside the entropy-coded data of the first scan (where the codec's
// header read stops) and follows the marker structure from there, across any division of
// the bytes into pieces. A stream it cannot follow (a marker segment too short, a scan
// header of an odd length) is passed on unchanged for the codec to judge.
//
// Threading: none; one filter per decode.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictures {

class JpegScanFilter {
  public:
    // Marks a component (by its identifier in the frame header) as decoded from its DC
    // coefficient alone.
    void SetDcOnly(int component_id) { dc_only_.set(static_cast<std::size_t>(component_id & 0xFF)); }
    bool HasDcOnly() const { return dc_only_.any(); }

    // Appends to `out` what is kept of the next `n` bytes of the stream.
    void Filter(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>* out);

    // Scans left out so far.
    int dropped_scans() const { return dropped_scans_; }

  private:
    enum class State { kEntropy, kEntropyFF, kMarker, kMarkerCode, kLength1, kLength2, kSegment, kScanHeader, kTail };

    void OnMarker(std::uint8_t code, std::vector<std::uint8_t>* out);
    void OnScanHeader(std::vector<std::uint8_t>* out);
    void EndSegment();

    std::bitset<256> dc_only_;
    State state_ = State::kEntropy;
    bool keep_ = true;                    // whether the current scan's data is passed on
    std::uint8_t code_ = 0;               // the marker whose segment is being read
    std::size_t left_ = 0;                // bytes of that segment still to come
    std::vector<std::uint8_t> held_;      // a marker and its length, or a whole scan header, until judged
    int dropped_scans_ = 0;
};

}  // namespace pictures
