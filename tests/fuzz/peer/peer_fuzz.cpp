// Fuzz target for the readers of documents that reach Tarvo from other machines and downloaded
// files: the peer envelope with every request and response kind, the picture attachment
// descriptor and the ".tro" package. Each input is read by all three. A document that reads
// must also be written, read back and written again to the same text: a reader and writer that
// disagree would corrupt what is passed on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "messages/package_document.h"
#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"

namespace {

template <class Node>
void Exercise(const std::string& text) {
    Node node;
    std::string err;
    if (!ParseFromString(text, node, &err)) return;
    std::string once;
    // Text the writer refuses (a character that XML 1.0 cannot carry) is a clean failure.
    if (!SerializeToString(node, &once, &err)) return;
    Node again;
    if (!ParseFromString(once, again, &err)) {
        std::fprintf(stderr, "written text does not read back: %s\n%s\n", err.c_str(), once.c_str());
        std::abort();
    }
    std::string twice;
    if (!SerializeToString(again, &twice, &err) || twice != once) {
        std::fprintf(stderr, "second writing differs:\n%s\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!InitializeXerces()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Exercise<peermsg::Message>(text);
    Exercise<peermsg::SoapImageAttachmentDescriptor>(text);
    Exercise<mxml::TarvoPackage>(text);
    return 0;
}
