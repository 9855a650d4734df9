// The XML binding: every document Tarvo exchanges with the central service, with peers and in
// package files is a tree of small classes derived from SerializableXMLNode, one class per
// element type. This header holds the base class, the one exception of the binding, the text
// glue (object -> XML text, XML text or file -> object) and the start and stop of the XML
// library. It does not include any Xerces header; the DOM types appear only as forward
// declarations.
//
// Field encoding (the wire format of every document): text fields are child elements holding
// one text node; integers are written with "%d" and read like atoi (clamped to 32 bits);
// doubles are written with "%f" and read like atof; booleans are "true" / "false" and only
// "true" reads as true; optional fields and child records are written only when present and
// looked up among the direct children; lists collect every element of their name below the
// element, at any depth; the root element's name is never checked.
//
// Declaring a bound class: derive from SerializableXMLNode, declare the fields as public members
// and put TARVO_XML_NODE(u"ElementName") in the class body; the .cpp states the fields once, in
// write order, with TARVO_XML_FIELDS (see messages/xml_fields.h). Member kinds:
//   std::string                     text (required)
//   int / double / bool             integer / double / boolean (required)
//   std::optional<std::string|bool|double>   optional text / boolean / double
//   std::unique_ptr<Record>         child record (optional), also the slots of a container
//   std::vector<Record>             list of records
//   std::vector<std::string>        list of texts
//   v.Attribute(u"name", text)      a required attribute of the object's own element
//
// Ownership: a bound object owns everything it points to. Parsing fills an object the caller
// constructed and owns; after a failed parse the object holds what was read so far and is to
// be discarded.
//
// Threading: no shared state. After InitializeXerces any thread may serialise or parse at the
// same time as others; each call uses its own parser, writer and document.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xerces-C 3.2 puts its classes into the versioned namespace xercesc_3_2 and aliases it as
// xercesc. Redeclaring the same alias is allowed; a different Xerces version makes this a
// compile error instead of a silent mismatch.
namespace xercesc_3_2 {
class DOMNode;
class DOMElement;
class DOMDocument;
class XMLException;
class DOMException;
}  // namespace xercesc_3_2
namespace xercesc = xercesc_3_2;

// The one exception of the binding: thrown by value on every parse, read or write failure.
class XMLBindingException : public std::exception {
  public:
    explicit XMLBindingException(std::string message) : message_(std::move(message)) {}
    explicit XMLBindingException(const char* message) : message_(message) {}
    // Carries the library's message text, converted to UTF-8.
    explicit XMLBindingException(const xercesc::XMLException& error);
    explicit XMLBindingException(const xercesc::DOMException& error);

    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Base of every bound class. Holds no data.
class SerializableXMLNode {
  public:
    virtual ~SerializableXMLNode() = default;

    // Fills this object from the element that stands for it. Throws XMLBindingException
    // ("Document does not contain required node: <name>", ...) when a required field is missing.
    virtual void Read(const xercesc::DOMNode* element) = 0;
    // Creates a new element for this object in the document, with all fields appended, and
    // returns it without attaching it to any parent.
    virtual xercesc::DOMElement* Write(xercesc::DOMDocument* document) const = 0;

  protected:
    SerializableXMLNode() = default;
    SerializableXMLNode(const SerializableXMLNode&) = default;
    SerializableXMLNode(SerializableXMLNode&&) = default;
    SerializableXMLNode& operator=(const SerializableXMLNode&) = default;
    SerializableXMLNode& operator=(SerializableXMLNode&&) = default;
};

// Declares the binding members of a class (its element name, Read, Write, the write under
// another element name, and the field visitor that messages/xml_fields.h defines).
#define TARVO_XML_NODE(ElementName)                                                                     \
  public:                                                                                               \
    static constexpr const char16_t* kElementName = ElementName;                                        \
    void Read(const xercesc::DOMNode* element) override;                                                \
    xercesc::DOMElement* Write(xercesc::DOMDocument* document) const override;                          \
    xercesc::DOMElement* WriteNamed(xercesc::DOMDocument* document, const char16_t* elementName) const; \
    template <class Visitor>                                                                            \
    void VisitFields(Visitor& v)

// The XML text of the document whose root element is node.Write(): the writer's XML declaration,
// then the elements without added white space, in UTF-8. Throws XMLBindingException.
std::string SerializeToString(const SerializableXMLNode& node);
// What one parse may cost, by the channel the text comes from. The XML library builds the whole
// tree before anything is read, so the text is measured against the budget first, in one pass
// that builds nothing (CheckXmlBudget), and a document over it is refused whole.
struct XmlBudget {
    std::size_t max_bytes;       // the text's length
    std::size_t max_nodes;       // elements, attributes, comments, processing instructions, CDATA
    std::size_t max_attributes;  // on any one element
    // While a listing is streamed (StreamedList), the nodes outside its entries: elements and
    // their attributes, comments, processing instructions, CDATA and text runs (0: no bound of
    // their own). Text, comments and processing instructions between the entries are counted
    // (white space alone is not) and dropped: the binding never reads them.
    std::size_t max_filler_nodes = 0;
};

// Parses the text (its encoding is detected from the text itself) and reads the root element
// into node. Throws XMLBindingException on any parse error (no partial document is read), on a
// DOCTYPE declaration, on a document over the budget (the server channel's when none is given)
// or nested deeper than kMaxXmlDepth, and on a missing required field.
void ParseFromString(const std::string& text, SerializableXMLNode& node);
void ParseFromString(const std::string& text, SerializableXMLNode& node, const XmlBudget& budget);
// A listing read while it is parsed: the entries of the listing (elements named `entry`, the
// direct children of the element reached from the root by `path`, each step the first child of
// that name, as the binding reads a record) are handed to `take` one at a time as soon as each
// is read whole, and never enter the tree the root is read from. A listing of a hundred
// thousand records then costs the parser one record's tree instead of the whole listing's; the
// text and what `take` keeps of each remain. An element of the entry's name anywhere else
// below the listing is refused (the binding would collect it too, at its place in the order),
// and so is a `take` that throws. Otherwise the object read is the one the plain parse gives,
// save for the listing's entries, which `take` received in document order.
struct StreamedList {
    std::vector<const char16_t*> path;  // the element names below the root down to the listing
    const char16_t* entry;
    std::function<void(const xercesc::DOMNode* entry)> take;
};
void ParseFromString(const std::string& text, SerializableXMLNode& node, const XmlBudget& budget,
                     const StreamedList& list);
// The same for a file (the file channel's budget unless one is given); path is a UTF-8 file name.
void ParseFromFile(const std::string& path, SerializableXMLNode& node);
void ParseFromFile(const std::string& path, SerializableXMLNode& node, const XmlBudget& budget);

// Error-value forms of the operations above for callers in other libraries: false and the
// exception's text in *err instead of a thrown XMLBindingException.
bool SerializeToString(const SerializableXMLNode& node, std::string* text, std::string* err);
bool ParseFromString(const std::string& text, SerializableXMLNode& node, std::string* err);
bool ParseFromString(const std::string& text, SerializableXMLNode& node, const XmlBudget& budget,
                     std::string* err);
bool ParseFromFile(const std::string& path, SerializableXMLNode& node, std::string* err);

// Whether the text keeps within the budget, judged without parsing it: its length, its count of
// elements and attributes (and of comments, processing instructions and CDATA sections), the
// attributes of each element and the nesting (kMaxXmlDepth). False with the reason in *err
// ("Parse failed: ..."), the first bound crossed in document order. A text whose declared
// encoding does not match the code units it starts with, or an EBCDIC one, is refused as well:
// it could not be counted. Linear in the text, allocates nothing.
bool CheckXmlBudget(const std::string& text, const XmlBudget& budget, std::string* err);

// Start and stop of the XML library, once per process (the network core's start and stop).
// On failure they write "Error during Xerces-c Initialization." (or "Shutdown.") and
// "  Exception message:<text>" to stderr and return false.
bool InitializeXerces();
bool TerminateXerces();

// Limits on outside documents: the largest text parsed, and the most list entries read from one
// document (lists are collected at any depth, so nested lists could otherwise multiply).
inline constexpr std::size_t kMaxXmlDocumentBytes = 64u * 1024u * 1024u;
inline constexpr std::size_t kMaxXmlListEntries = 1000000u;
// The deepest element nesting read (the root is level 1). No message or package needs more than
// a few dozen levels; each level costs the parser memory, so deeper documents are refused.
inline constexpr std::size_t kMaxXmlDepth = 256u;

// No document of the protocol has more than one attribute on an element.
inline constexpr std::size_t kMaxXmlAttributes = 32u;

// The channels' budgets. Each node of the library's tree costs a few hundred bytes, so the node
// bound is what keeps the memory of one parse in check (about 230 bytes a node measured: 500,000
// nodes stay near 120 MB, 200,000 near 50 MB).
//  - Server replies and documents the client keeps (roster, search results, stored actions).
inline constexpr XmlBudget kServerXmlBudget{kMaxXmlDocumentBytes, 500000u, kMaxXmlAttributes};
//  - Peer messages: net/peer_limits.h, with the peer edge's other limits.
//  - Package (".tro") files opened from outside: a handful of invitations.
inline constexpr XmlBudget kFileXmlBudget{1024u * 1024u, 10000u, kMaxXmlAttributes};
