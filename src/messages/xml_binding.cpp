#include "messages/xml_binding.h"

#include <algorithm>

#include <xercesc/dom/DOMCDATASection.hpp>
#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMConfiguration.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationLS.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMProcessingInstruction.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "messages/xml_fields.h"
#include "platform/bounded_file.h"

using xmlbind::FromXml;

XMLBindingException::XMLBindingException(const xercesc::XMLException& error)
    : message_(FromXml(error.getMessage())) {}

XMLBindingException::XMLBindingException(const xercesc::DOMException& error)
    : message_(FromXml(error.getMessage())) {}

namespace {

struct ReleaseDocument {
    void operator()(xercesc::DOMDocument* document) const { document->release(); }
};
struct ReleaseSerializer {
    void operator()(xercesc::DOMLSSerializer* serializer) const { serializer->release(); }
};
struct ReleaseOutput {
    void operator()(xercesc::DOMLSOutput* output) const { output->release(); }
};

// Keeps the first error the scanner reports. Errors are not thrown through the library's
// scanner; the parse stops at the first fatal error and ParseDocument reports it.
class FirstErrorHandler : public xercesc::ErrorHandler {
  public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& error) override { Keep(error); }
    void fatalError(const xercesc::SAXParseException& error) override { Keep(error); }
    void resetErrors() override {}

    bool failed() const { return failed_; }
    const std::string& message() const { return message_; }

  private:
    void Keep(const xercesc::SAXParseException& error) {
        if (failed_) return;
        failed_ = true;
        message_ = FromXml(error.getMessage());
    }

    bool failed_ = false;
    std::string message_;
};

// The parser with DOCTYPE declarations refused: without a document type no entity other than
// the five predefined ones can exist, so nothing can expand. Given a listing to stream
// (StreamedList), it builds each entry of the listing on a small document of its own instead of
// the tree, hands it on once it is whole and lets it go.
class HardenedParser : public xercesc::XercesDOMParser {
  public:
    explicit HardenedParser(const XmlBudget& budget, const StreamedList* list = nullptr)
        : budget_(budget), list_(list) {
        setDoNamespaces(false);
        setValidationScheme(Val_Never);
        setDoSchema(false);
        setLoadExternalDTD(false);
        setExitOnFirstFatalError(true);
        getScanner()->setDisallowDTD(true);
    }
    ~HardenedParser() override { DropSide(); }

    // Whether an element opened deeper than kMaxXmlDepth; the caller stops the parse then.
    bool too_deep() const { return too_deep_; }
    // Whether the tree outgrew the budget. The text was measured before the parse; this count
    // is the second line, for what the library reads differently from that measure.
    bool too_wide() const { return too_wide_; }
    // Why the listing could not be streamed ("" when it could); the caller stops the parse then.
    const std::string& list_failure() const { return list_failure_; }

    void startElement(const xercesc::XMLElementDecl& decl, const unsigned int url_id,
                      const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                      const XMLSize_t attribute_count, const bool is_empty, const bool is_root) override {
        if (++depth_ > kMaxXmlDepth) too_deep_ = true;
        nodes_ += 1 + attribute_count;
        if (nodes_ > budget_.max_nodes || attribute_count > budget_.max_attributes) too_wide_ = true;
        ended_ = false;
        if (list_ && StartOnSide(decl.getFullName(), attributes, attribute_count)) {
            if (is_empty) {
                EndOnSide();
                --depth_;
            }
            return;
        }
        if (list_) CountFiller(1 + attribute_count);
        const std::size_t level = depth_ - 1;  // the root's is 0
        xercesc::XercesDOMParser::startElement(decl, url_id, prefix, attributes, attribute_count, is_empty,
                                               is_root);
        if (list_) Choose(is_empty ? getCurrentNode() : fCurrentParent, decl.getFullName(), level, is_empty);
        // The DOM parser ends an empty element from within its start; should it not, end it here.
        if (is_empty && !ended_ && depth_ > 0) --depth_;
    }
    void endElement(const xercesc::XMLElementDecl& decl, const unsigned int url_id, const bool is_root,
                    const XMLCh* const prefix) override {
        if (side_depth_ > 0) {
            EndOnSide();
        } else {
            xercesc::XercesDOMParser::endElement(decl, url_id, is_root, prefix);
            if (listing_open_ && getCurrentNode() == chosen_.back()) listing_open_ = false;
        }
        if (depth_ > 0) --depth_;
        ended_ = true;
    }
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdata) override {
        if (side_depth_ == 0) {
            if (list_) {
                const bool blank = !cdata && std::all_of(chars, chars + length, [](XMLCh c) {
                    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
                });
                if (AtListing()) {
                    if (!blank) CountFiller(1);
                    return;
                }
                CountFiller(1);
            }
            return xercesc::XercesDOMParser::docCharacters(chars, length, cdata);
        }
        // As the DOM parser keeps them: a CDATA section as such, other text joined to the text
        // just before it.
        const std::u16string text(chars, length);
        xercesc::DOMNode* last = side_current_->getLastChild();
        if (cdata) {
            side_current_->appendChild(side_->createCDATASection(text.c_str()));
        } else if (last && last->getNodeType() == xercesc::DOMNode::TEXT_NODE) {
            static_cast<xercesc::DOMText*>(last)->appendData(text.c_str());
        } else {
            side_current_->appendChild(side_->createTextNode(text.c_str()));
        }
    }
    void docComment(const XMLCh* const comment) override {
        if (side_depth_ == 0) {
            if (list_) {
                CountFiller(1);
                if (AtListing()) return;
            }
            return xercesc::XercesDOMParser::docComment(comment);
        }
        side_current_->appendChild(side_->createComment(comment));
    }
    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        if (side_depth_ == 0) {
            if (list_) {
                CountFiller(1);
                if (AtListing()) return;
            }
            return xercesc::XercesDOMParser::docPI(target, data);
        }
        side_current_->appendChild(side_->createProcessingInstruction(target, data));
    }

  private:
    // Entries kept on one side document before it is let go and a fresh one made: a document
    // frees the memory of its nodes only as a whole.
    static constexpr int kEntriesPerSideDocument = 256;

    // The first element of each name of the listing's path (as the binding reads an optional
    // record: the first child of its name) is followed down to the listing.
    void Choose(xercesc::DOMNode* element, const XMLCh* name, std::size_t level, bool empty) {
        // The root is level 0, the listing the path's length.
        if (element == nullptr || level != chosen_.size() || level > list_->path.size()) return;
        if (level > 0 && (element->getParentNode() != chosen_.back() ||
                          std::u16string_view(name) != std::u16string_view(list_->path[level - 1])))
            return;
        chosen_.push_back(element);
        // An empty listing element is over as soon as it began.
        if (level == list_->path.size()) listing_open_ = !empty;
    }

    // Builds the element on the side when it is an entry of the listing or inside one; an
    // element of the entry's name anywhere else in the listing is refused (the binding would
    // collect it too, at its own place in the order).
    bool StartOnSide(const XMLCh* name, const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                     XMLSize_t count) {
        const bool entry_name = std::u16string_view(name) == std::u16string_view(list_->entry);
        if (side_depth_ == 0) {
            if (!listing_open_ || !entry_name) return false;
            if (fCurrentParent != chosen_.back()) {
                Fail("Parse failed: a listing's entry is out of place");
                return false;
            }
            if (!side_ || side_entries_ >= kEntriesPerSideDocument) NewSide();
            side_current_ = side_root_;
        } else if (entry_name) {
            Fail("Parse failed: a listing's entry is out of place");
        }
        xercesc::DOMElement* element = side_->createElement(name);
        for (XMLSize_t i = 0; i < count; ++i)
            element->setAttribute(attributes.elementAt(i)->getQName(), attributes.elementAt(i)->getValue());
        side_current_->appendChild(element);
        side_current_ = element;
        ++side_depth_;
        return true;
    }

    void EndOnSide() {
        xercesc::DOMNode* done = side_current_;
        side_current_ = done->getParentNode();
        if (--side_depth_ > 0 || !list_failure_.empty()) return;
        ++side_entries_;
        try {
            xmlbind::ChargeListEntries(1);
            list_->take(done);
        } catch (const XMLBindingException& error) {
            Fail(error.what());
        } catch (const xercesc::DOMException& error) {
            Fail(XMLBindingException(error).what());
        } catch (const std::bad_alloc&) {
            Fail("Parse failed: out of memory");
        }
        side_root_->removeChild(done);
        done->release();
        // Text after the entry is a node of its own, as it is where the entry stays in the tree.
        setCurrentNode(fCurrentParent);
    }

    // Directly inside the open listing, between its entries.
    bool AtListing() const { return listing_open_ && fCurrentParent == chosen_.back(); }

    // What the tree keeps outside the listing's entries has a small bound of its own.
    void CountFiller(std::size_t nodes) {
        filler_ += nodes;
        if (budget_.max_filler_nodes > 0 && filler_ > budget_.max_filler_nodes)
            Fail("Parse failed: more than " + std::to_string(budget_.max_filler_nodes) +
                 " nodes outside a listing's entries");
    }

    void NewSide() {
        DropSide();
        xercesc::DOMImplementation* implementation =
            xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
        if (implementation == nullptr) throw XMLBindingException("Parse failed: no DOM implementation");
        side_ = implementation->createDocument();
        side_root_ = side_->createElement(u"listing");
        side_->appendChild(side_root_);
        side_entries_ = 0;
    }
    void DropSide() {
        if (side_) side_->release();
        side_ = nullptr;
        side_root_ = side_current_ = nullptr;
    }
    void Fail(const std::string& why) {
        if (list_failure_.empty()) list_failure_ = why;
    }

    const XmlBudget& budget_;
    const StreamedList* list_;
    std::size_t depth_ = 0;  // elements open, the one being started included
    std::size_t nodes_ = 0;  // elements and their attributes built so far
    bool ended_ = false;
    bool too_deep_ = false;
    bool too_wide_ = false;
    // The listing: the elements chosen from the root down to it, whether it is open now, and
    // the entry being built on the side document (with its depth below the listing).
    std::vector<xercesc::DOMNode*> chosen_;
    bool listing_open_ = false;
    xercesc::DOMDocument* side_ = nullptr;
    xercesc::DOMNode* side_root_ = nullptr;
    xercesc::DOMNode* side_current_ = nullptr;
    std::size_t side_depth_ = 0;
    int side_entries_ = 0;
    std::size_t filler_ = 0;  // nodes kept or dropped outside the listing's entries
    std::string list_failure_;
};

void ParseDocument(const xercesc::InputSource& input, SerializableXMLNode& node, const XmlBudget& budget,
                   const StreamedList* list = nullptr) {
    try {
        // Every list entry of the document counts, those streamed while the text is read too.
        xmlbind::ParseBudget entries(kMaxXmlListEntries);
        HardenedParser parser(budget, list);
        FirstErrorHandler errors;
        parser.setErrorHandler(&errors);
        // Token by token, so that a document nested past the bound stops before its elements
        // (each level costs the scanner and the tree memory) pile up.
        xercesc::XMLPScanToken token;
        if (parser.parseFirst(input, token)) {
            while (!parser.too_deep() && !parser.too_wide() && parser.list_failure().empty() &&
                   parser.parseNext(token)) {
            }
        }
        if (parser.too_deep()) {
            parser.parseReset(token);
            throw XMLBindingException("Parse failed: elements are nested deeper than " +
                                      std::to_string(kMaxXmlDepth) + " levels");
        }
        if (parser.too_wide()) {
            parser.parseReset(token);
            throw XMLBindingException("Parse failed: more than " + std::to_string(budget.max_nodes) +
                                      " elements and attributes");
        }
        if (!parser.list_failure().empty()) {
            parser.parseReset(token);
            throw XMLBindingException(parser.list_failure());
        }
        if (errors.failed()) throw XMLBindingException(errors.message());
        if (parser.getErrorCount() != 0)
            throw XMLBindingException("Parse failed: the document is not well-formed");

        xercesc::DOMDocument* document = parser.getDocument();
        if (document == nullptr) throw XMLBindingException("Parse failed: no document");
        xercesc::DOMElement* root = document->getDocumentElement();
        if (root == nullptr) throw XMLBindingException("Parse failed: document contains no root element");

        node.Read(root);
        // The parser frees the document here: Read copied every value into the object.
    } catch (const xercesc::XMLException& error) {
        throw XMLBindingException(error);
    } catch (const xercesc::DOMException& error) {
        throw XMLBindingException(error);
    } catch (const xercesc::SAXException& error) {
        throw XMLBindingException(FromXml(error.getMessage()));
    } catch (const xercesc::OutOfMemoryException&) {
        throw XMLBindingException("Parse failed: out of memory");
    }
}

}  // namespace

std::string SerializeToString(const SerializableXMLNode& node) {
    xercesc::DOMImplementation* implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (implementation == nullptr) throw XMLBindingException("Serialization failed: no DOM implementation");
    auto* ls = static_cast<xercesc::DOMImplementationLS*>(implementation);

    std::unique_ptr<xercesc::DOMLSSerializer, ReleaseSerializer> writer(ls->createLSSerializer());
    xercesc::DOMConfiguration* config = writer->getDomConfig();
    if (config->canSetParameter(xercesc::XMLUni::fgDOMWRTDiscardDefaultContent, true)) {
        config->setParameter(xercesc::XMLUni::fgDOMWRTDiscardDefaultContent, true);
    }
    if (config->canSetParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, false)) {
        config->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, false);
    }

    xercesc::MemBufFormatTarget target(1023);
    std::unique_ptr<xercesc::DOMLSOutput, ReleaseOutput> output(ls->createLSOutput());
    output->setByteStream(&target);

    std::unique_ptr<xercesc::DOMDocument, ReleaseDocument> document(implementation->createDocument());
    bool written = false;
    try {
        document->appendChild(node.Write(document.get()));
        written = writer->write(document.get(), output.get());
    } catch (const xercesc::XMLException& error) {
        throw XMLBindingException(error);
    } catch (const xercesc::DOMException& error) {
        throw XMLBindingException(error);
    } catch (const xercesc::OutOfMemoryException&) {
        throw XMLBindingException("Serialization failed: out of memory");
    }
    if (!written) throw XMLBindingException("Serialization failed");
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

void ParseFromString(const std::string& text, SerializableXMLNode& node) {
    ParseFromString(text, node, kServerXmlBudget);
}

void ParseFromString(const std::string& text, SerializableXMLNode& node, const XmlBudget& budget) {
    std::string err;
    if (!CheckXmlBudget(text, budget, &err)) throw XMLBindingException(err);
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                            "TarvoXMLSerialize-MemBuf", false);
    ParseDocument(input, node, budget);
}

void ParseFromString(const std::string& text, SerializableXMLNode& node, const XmlBudget& budget,
                     const StreamedList& list) {
    std::string err;
    if (!CheckXmlBudget(text, budget, &err)) throw XMLBindingException(err);
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                     "TarvoXMLSerialize-MemBuf", false);
    ParseDocument(input, node, budget, &list);
}

void ParseFromFile(const std::string& path, SerializableXMLNode& node) {
    ParseFromFile(path, node, kFileXmlBudget);
}

void ParseFromFile(const std::string& path, SerializableXMLNode& node, const XmlBudget& budget) {
    // Read here rather than by the library, whose file names go through the locale's code page.
    // A FIFO, a device or a folder in the document's place is refused at once: the caller may
    // be the user-interface thread, which must not wait on a writer or read without end.
    std::string text;
    std::string why;
    switch (platform::ReadBoundedFile(path, budget.max_bytes, &text, &why)) {
        case platform::BoundedRead::kOk:
            break;
        case platform::BoundedRead::kMissing:
            throw XMLBindingException("Parse failed: cannot open file: " + path);
        case platform::BoundedRead::kRefused:
            if (why.rfind(platform::kLargerThan, 0) == 0) throw XMLBindingException("Parse failed: document too large");
            throw XMLBindingException("Parse failed: cannot read file: " + path + " (" + why + ")");
    }
    ParseFromString(text, node, budget);
}

namespace {

template <class Op>
bool AsErrorValue(Op&& op, std::string* err) {
    try {
        op();
        return true;
    } catch (const XMLBindingException& error) {
        if (err != nullptr) *err = error.what();
    } catch (const std::bad_alloc&) {
        if (err != nullptr) *err = "Out of memory";
    }
    return false;
}

}  // namespace

bool SerializeToString(const SerializableXMLNode& node, std::string* text, std::string* err) {
    return AsErrorValue([&] { *text = SerializeToString(node); }, err);
}

bool ParseFromString(const std::string& text, SerializableXMLNode& node, std::string* err) {
    return AsErrorValue([&] { ParseFromString(text, node); }, err);
}

bool ParseFromString(const std::string& text, SerializableXMLNode& node, const XmlBudget& budget,
                     std::string* err) {
    return AsErrorValue([&] { ParseFromString(text, node, budget); }, err);
}

bool ParseFromFile(const std::string& path, SerializableXMLNode& node, std::string* err) {
    return AsErrorValue([&] { ParseFromFile(path, node); }, err);
}

bool InitializeXerces() {
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException& error) {
        std::cerr << "Error during Xerces-c Initialization.\n"
                  << "  Exception message:" << FromXml(error.getMessage()) << "\n";
        return false;
    }
    return true;
}

bool TerminateXerces() {
    try {
        xercesc::XMLPlatformUtils::Terminate();
    } catch (const xercesc::XMLException& error) {
        std::cerr << "Error during Xerces-c Shutdown.\n"
                  << "  Exception message:" << FromXml(error.getMessage()) << "\n";
        return false;
    }
    return true;
}
