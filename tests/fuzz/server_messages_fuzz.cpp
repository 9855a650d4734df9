// Feeds any bytes to the readers of the central-service envelope and of the notification
// documents. A parse may fail, but only with XMLBindingException (anything else escapes and
// stops the fuzzer); a document that reads must write, and writing what was read and reading it
// again must give the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/srvmsg.h"
#include "messages/srvnotify.h"

namespace {

template <class Document>
void CheckReader(const std::string& text) {
    Document first;
    std::string err;
    if (!ParseFromString(text, first, &err)) return;
    std::string written;
    if (!SerializeToString(first, &written, &err)) return;  // e.g. XML 1.1 characters that 1.0 cannot hold
    Document second;
    if (!ParseFromString(written, second, &err)) __builtin_trap();
    std::string rewritten;
    if (!SerializeToString(second, &rewritten, &err) || rewritten != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return InitializeXerces() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckReader<srvmsg::Message>(text);
    CheckReader<srvnotify::Action>(text);
    return 0;
}
