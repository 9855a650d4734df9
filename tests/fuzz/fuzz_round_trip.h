// The check every fuzz target runs on each input it reads as a document. A parse may fail, but
// only with an error value (any other exception escapes and stops the fuzzer); a document that
// reads must be written, read back and written again to the same text: a reader and writer that
// disagree would corrupt what is passed on.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "messages/xml_binding.h"

namespace fuzzcheck {

template <class Node>
void CheckRoundTrip(const std::string& text) {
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

// The XML library, started once per fuzzing process.
inline void StartXmlLibrary() {
    if (!InitializeXerces()) std::abort();
}

}  // namespace fuzzcheck
