// Helpers for the peer-message and package tests: identifiers to put into documents, and the
// read-then-write of a hand-written text.
#pragma once

#include <string>
#include <vector>

#include "messages/xml_binding.h"
#include "messages/xml_test_support.h"

namespace testpeer {

// Well-formed identifiers (the second in lower case: GUIDs compare without regard to case and
// are kept as written).
inline const std::string kGuidA = "0123456789ABCDEF0123456789ABCDEF";
inline const std::string kGuidB = "b0f10ca070944f6eaa254f7485a37d48";
inline const std::string kGuidC = "E1912C369E094CCEAA7C3C669D096C04";
inline const std::string kGuidD = "FEDCBA9876543210FEDCBA9876543210";

// Parses text into a new T and writes it again.
template <class T>
std::string Reproduce(const std::string& text) {
    T node;
    ParseFromString(text, node);
    return SerializeToString(node);
}

inline std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += part;
    return out;
}

}  // namespace testpeer
