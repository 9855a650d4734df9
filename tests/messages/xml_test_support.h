// Helpers for the message tests: the XML library started once for the whole test program, the
// writer's declaration for golden texts, and parse-or-error in one call.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "messages/xml_binding.h"

namespace testxml {

class XercesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(InitializeXerces()); }
    void TearDown() override { TerminateXerces(); }
};

// Registered once, by whichever test file includes this header first.
inline ::testing::Environment* const kXercesEnvironment =
    ::testing::AddGlobalTestEnvironment(new XercesEnvironment);

// What the writer puts before the root element.
inline const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>)";

inline std::string Doc(const std::string& body) {
    return kDeclaration + body;
}

inline const std::string kParsedOk = "<parsed>";

// The exception text of parsing text into node, or kParsedOk.
inline std::string ParseError(const std::string& text, SerializableXMLNode& node) {
    std::string err;
    return ParseFromString(text, node, &err) ? kParsedOk : err;
}

}  // namespace testxml
