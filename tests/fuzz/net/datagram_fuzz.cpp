// Feeds any bytes to the discovery datagram reader: what it accepts must encode back into the
// same first twelve bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/discovery_datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiscoveryDatagram datagram;
    if (!DecodeDiscoveryDatagram(data, size, &datagram)) return 0;
    if (size < kDiscoveryDatagramSize) std::abort();
    const auto bytes = EncodeDiscoveryDatagram(datagram);
    if (std::memcmp(bytes.data(), data, kDiscoveryDatagramSize) != 0) std::abort();
    return 0;
}
