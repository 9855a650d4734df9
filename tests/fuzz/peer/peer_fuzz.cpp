// Feeds any bytes to the readers of documents that reach Tarvo from other machines and
// downloaded files: the peer envelope with every request and response kind, the picture
// attachment descriptor and the ".tro" package (the round-trip check of fuzz_round_trip.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_round_trip.h"
#include "messages/package_document.h"
#include "messages/peermsg_envelope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::StartXmlLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzcheck::CheckRoundTrip<peermsg::Message>(text);
    fuzzcheck::CheckRoundTrip<peermsg::SoapImageAttachmentDescriptor>(text);
    fuzzcheck::CheckRoundTrip<mxml::TarvoPackage>(text);
    return 0;
}
