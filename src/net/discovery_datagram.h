// The datagram of local network discovery: exactly 12 bytes, three unsigned 32-bit big-endian
// words (magic 0x62F3924D, kind 0 query or 1 announce, the querier's SOAP port or 0).
//
// Threading: plain values and pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kDiscoveryMagic = 0x62F3924D;
inline constexpr std::size_t kDiscoveryDatagramSize = 12;
inline constexpr int kDiscoveryPort = 5271;

enum DiscoveryKind : std::uint32_t { kDiscoveryQuery = 0, kDiscoveryAnnounce = 1 };

struct DiscoveryDatagram {
    std::uint32_t kind = kDiscoveryQuery;
    std::uint32_t port = 0;  // the SOAP port of a query; 0 in an announce
};

std::array<std::uint8_t, kDiscoveryDatagramSize> EncodeDiscoveryDatagram(const DiscoveryDatagram& datagram);

// False for fewer than 12 bytes, a wrong magic or an unknown kind; bytes after the twelfth are
// not looked at.
bool DecodeDiscoveryDatagram(const std::uint8_t* data, std::size_t length, DiscoveryDatagram* datagram);
