// The find-alike signature of a picture: a compact description of its colour layout that
// the central service compares between pictures. It is a wire format: 132 bytes, three
// channel records (Y, I, Q) of 44 bytes each, little-endian:
//   DC term (IEEE double) | 16 coefficient positions (uint16, 1 ... 65535) | sign bits (uint32)
// sent as 176 characters of standard Base64. The positions are those of the 16 largest
// Haar coefficients of a 256 x 256 copy of the picture in the YIQ colour space, in the
// order the selection leaves them.
//
// The steps are public so that each can be pinned by a test: the Gaussian resize to
// 256 x 256 (integer weights of 8 fraction bits), the colour planes, the Haar
// decomposition, the selection and the record.
//
// GetFindAlikeSignature keeps one signature per picture in the database (FindAlike rows of
// type "0001") and makes a new one only when the picture's date changed.
//
// Threading: the computations have no shared state; any thread. GetFindAlikeSignature
// decodes a picture and waits for the database: call it from a worker, never from the UI
// thread or the database thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/bitmap.h"

namespace pictures {

inline constexpr int kSignatureSide = 256;
inline constexpr int kSignatureCoefficients = 16;
inline constexpr std::size_t kSignatureBytes = 132;
inline constexpr char kFindAlikeType[] = "0001";

// The picture stretched to exactly 256 x 256 with the Gaussian filter of radius 1: a
// separable pass per axis (horizontal first), the kernel stretched by the reduction when
// shrinking, weights rounded to 1/256 and renormalised to sum 256, each channel rounded to
// the nearest byte after each pass. Empty for an empty bitmap.
Bitmap ResizeForSignature(const Bitmap& in);

// One pixel's Y, I and Q, each truncated and clamped to 0 ... 255.
struct Yiq {
    int y, i, q;
};
Yiq PixelToYiq(int r, int g, int b);

// The full one-dimensional Haar decomposition of 256 values at `a`, `stride` apart:
// averages first, then the details, level by level.
void HaarDecompose256(double* a, int stride = 1);

// The indices (into v) of the 16 largest absolute values of v[0 ... m-1], m >= 16, in the
// order the selection leaves them.
std::array<int, kSignatureCoefficients> SelectLargest(const double* v, int m);

// The 132-byte record of a bitmap of any size; empty when the bitmap is empty.
std::vector<std::uint8_t> ComputeFindAlikeRecord(const Bitmap& bitmap);
// The record as Base64 text (176 characters); empty when the computation failed.
std::string ComputeFindAlikeSignature(const Bitmap& bitmap);

// Standard Base64 with "=" padding.
std::string EncodeBase64(const std::uint8_t* data, std::size_t size);

// The stored signature of a picture when its FA_LastUpd equals `file_date`; otherwise a
// new one, stored (the row updated when there was one, added when not). A local picture
// (remote 0) is decoded from its file bounded to 256 x 256; a remote one from the widest
// disk-cached rendition made from the picture at `file_date`, else from its stored
// thumbnail. False when no picture could be had or stored.
bool GetFindAlikeSignature(const std::string& file_guid, const std::string& file_date, int remote,
                           std::string* signature);

}  // namespace pictures
