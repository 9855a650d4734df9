// Feeds any bytes to the readers of the central-service envelope and of the notification
// documents (the round-trip check of fuzz_round_trip.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_round_trip.h"
#include "messages/srvmsg.h"
#include "messages/srvnotify.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::StartXmlLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzcheck::CheckRoundTrip<srvmsg::Message>(text);
    fuzzcheck::CheckRoundTrip<srvnotify::Action>(text);
    return 0;
}
