/*
 * Runs a state machine over the stream, copying it to `out` apart from the scans it drops. Filter
 * keeps its place in the members, so a marker, length or scan header may begin in one call and end
 * in the next. OnMarker chooses the state that follows a marker and holds back one that has a
 * length. OnScanHeader judges a scan once its whole header is held and sets keep_, which then
 * governs the entropy-coded data up to the next marker. EndSegment leads back to the markers, or
 * into kept scan data. A component must be marked with SetDcOnly before its scan headers arrive,
 * since a judged scan is not revisited.
 */
#include "pictures/jpeg_scan_filter.h"

#include <algorithm>
#include <cstring>

namespace pictures {
namespace {

constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kEoi = 0xD9;
// A scan header holds at most four components: its length field counts at most 6 + 2 x 4.
constexpr std::size_t kMaxScanHeader = 14;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// Markers that stand alone, without a length.
bool StandsAlone(std::uint8_t code) { return code == 0xD8 || code == 0x01 || IsRestart(code); }

}  // namespace

void JpegScanFilter::Filter(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>* out) {
    std::size_t i = 0;
    while (i < n) {
        switch (state_) {
            case State::kEntropy: {
                // Only 0xFF can begin anything but plain data here, so the run before it is copied
                // in one go.
                const void* ff = std::memchr(in + i, 0xFF, n - i);
                const std::size_t end = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - in) : n;
                if (keep_) out->insert(out->end(), in + i, in + end);
                i = end;
                if (ff) {
                    // The 0xFF is consumed but not yet written; kEntropyFF writes it with the byte
                    // that follows, or leaves it out with a dropped scan.
                    ++i;
                    state_ = State::kEntropyFF;
                }
                break;
            }
            case State::kEntropyFF: {
                const std::uint8_t c = in[i++];
                if (c == 0x00 || IsRestart(c)) {  // a stuffed byte or a restart: still the scan's data
                    if (keep_) out->insert(out->end(), {0xFF, c});
                    state_ = State::kEntropy;
                } else if (c == 0xFF) {  // fill before a marker
                    // One 0xFF is written and one stays pending, so the state does not change: FF
                    // FF D9 comes out whole, as FF and then FF D9.
                    if (keep_) out->push_back(0xFF);
                } else {
                    // keep_ has no say from here on, so tables that follow a dropped scan still
                    // reach the codec.
                    OnMarker(c, out);
                }
                break;
            }
            case State::kMarker: {
                const std::uint8_t c = in[i++];
                if (c == 0xFF) state_ = State::kMarkerCode;
                else out->push_back(c);  // stray bytes between segments: the codec's to judge
                break;
            }
            case State::kMarkerCode: {
                const std::uint8_t c = in[i++];
                if (c == 0xFF) out->push_back(0xFF);
                else OnMarker(c, out);
                break;
            }
            case State::kLength1:
                held_.push_back(in[i++]);
                state_ = State::kLength2;
                break;
            case State::kLength2: {
                held_.push_back(in[i++]);
                // The length is big-endian and counts its own two bytes: FF DA 00 08 leaves 6
                // bytes to read.
                const std::size_t length = (static_cast<std::size_t>(held_[2]) << 8) | held_[3];
                // A length of 2 must not get through: kScanHeader decrements left_ before testing
                // it, and zero would wrap round.
                if (code_ == kSos && length > 2 && length <= kMaxScanHeader) {
                    left_ = length - 2;
                    state_ = State::kScanHeader;
                    break;
                }
                out->insert(out->end(), held_.begin(), held_.end());
                held_.clear();
                // Lengths 0 and 1 are impossible; they count as an empty segment, as the
                // subtraction would wrap.
                left_ = length >= 2 ? length - 2 : 0;
                state_ = State::kSegment;
                if (left_ == 0) EndSegment();
                break;
            }
            case State::kSegment: {
                const std::size_t take = std::min(left_, n - i);
                out->insert(out->end(), in + i, in + i + take);
                i += take;
                left_ -= take;
                if (left_ == 0) EndSegment();
                break;
            }
            case State::kScanHeader:
                held_.push_back(in[i++]);
                if (--left_ == 0) OnScanHeader(out);
                break;
            case State::kTail:
                // After the end-of-image marker nothing is parsed, even bytes that look like
                // markers.
                out->insert(out->end(), in + i, in + n);
                i = n;
                break;
        }
    }
}

void JpegScanFilter::OnMarker(std::uint8_t code, std::vector<std::uint8_t>* out) {
    if (code == kEoi) {
        out->insert(out->end(), {0xFF, code});
        state_ = State::kTail;
        return;
    }
    if (StandsAlone(code)) {
        out->insert(out->end(), {0xFF, code});
        state_ = State::kMarker;
        return;
    }
    code_ = code;
    held_.assign({0xFF, code});
    state_ = State::kLength1;
}

void JpegScanFilter::OnScanHeader(std::vector<std::uint8_t>* out) {
    // held_: FF DA, length, component count, (component, tables) per component, Ss, Se, Ah/Al.
    const std::size_t count = held_[4];
    bool drop = false;
    // With one component the header is 10 bytes held. The exact size also keeps the indexes below
    // inside held_; a header that does not fit leaves `drop` false.
    if (count >= 1 && held_.size() == 4 + 1 + 2 * count + 3) {
        const std::uint8_t spectral_start = held_[5 + 2 * count];
        drop = spectral_start > 0;
        // A single component not marked DC-only keeps the whole scan, as its data cannot be
        // separated from the others'.
        for (std::size_t c = 0; c < count && drop; ++c) drop = dc_only_.test(held_[5 + 2 * c]);
    }
    if (drop) ++dropped_scans_;
    else out->insert(out->end(), held_.begin(), held_.end());
    held_.clear();
    keep_ = !drop;
    state_ = State::kEntropy;
}

void JpegScanFilter::EndSegment() {
    // A scan header passed on whole (one the filter could not read) starts a kept scan.
    if (code_ == kSos) {
        // keep_ may still be false from a scan dropped earlier.
        keep_ = true;
        state_ = State::kEntropy;
    } else {
        state_ = State::kMarker;
    }
}

}  // namespace pictures
