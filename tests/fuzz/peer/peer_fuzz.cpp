// Feeds any bytes to the readers of documents that reach Tarvo from other machines and
// downloaded files: the peer envelope with every request and response kind, the picture
// attachment descriptor and the ".tro" package (the round-trip check of fuzz_round_trip.h), and
// an album's listing read while it is parsed against the plain parse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_round_trip.h"
#include "messages/package_document.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_listing.h"
#include "net/peer_limits.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::StartXmlLibrary();
    return 0;
}

// A listing read while it is parsed (as our calls read a contact's answers) is the listing the
// plain parse reads, or is refused.
void CheckStreamedListing(const std::string& text) {
    peermsg::Message streamed;
    // As our calls read a listing: what stands outside its entries has a bound of its own.
    XmlBudget listing = kPeerXmlBudget;
    listing.max_filler_nodes = kMaxListingFillerNodes;
    try {
        peermsg::ReadStreamedListing(text, listing, &peermsg::Response::GetAlbumFileInfoListResponse,
                                     &peermsg::GetAlbumFileInfoListResponse::FileInfo, 100000, &streamed);
    } catch (const XMLBindingException&) {
        return;
    }
    peermsg::Message plain;
    std::string err, once, twice;
    if (!ParseFromString(text, plain, kPeerXmlBudget, &err)) {
        std::fprintf(stderr, "read streamed, refused plain: %s\n", err.c_str());
        std::abort();
    }
    // Text the writer refuses is the same in both.
    if (!SerializeToString(plain, &once, &err)) return;
    if (!SerializeToString(streamed, &twice, &err) || once != twice) {
        std::fprintf(stderr, "streamed listing differs:\n%s\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzcheck::CheckRoundTrip<peermsg::Message>(text);
    CheckStreamedListing(text);
    fuzzcheck::CheckRoundTrip<peermsg::SoapImageAttachmentDescriptor>(text);
    fuzzcheck::CheckRoundTrip<mxml::TarvoPackage>(text);
    return 0;
}
