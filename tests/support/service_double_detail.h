// The message helpers the service double's answer files share.
#pragma once

#include <string>
#include <vector>

namespace testsupport::double_detail {

// A whole reply message around the response's inner XML.
std::string Reply(const std::string& response_inner);
// XML text escaping and its reverse (the five entities and numeric ones).
std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);
// A fresh upper-case 32-digit GUID.
std::string NewGuid();
// The inner XML of every <name> element in `xml`, as it stands (nested markup kept escaped).
std::vector<std::string> AllElementBlocks(const std::string& xml, const std::string& name);
// Every text of <name> elements in `xml`, unescaped.
std::vector<std::string> AllElementTexts(const std::string& xml, const std::string& name);
// Whether `body` holds the element: "<Name>", "<Name " or "<Name/>", never "<NameResponse".
bool HasElement(const std::string& body, const char* element);

}  // namespace testsupport::double_detail
