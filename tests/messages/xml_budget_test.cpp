// The budgets of the channels: a document at its channel's bound reads, one past it is refused
// with a clear text before the library builds anything; attributes, comments, instructions and
// CDATA count as the elements do, in every encoding the library detects.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "messages/xml_binding.h"
#include "messages/xml_fields.h"
#include "messages/xml_test_support.h"
#include "net/peer_limits.h"
#include "support/test_support.h"

namespace {

struct BudgetDoc : SerializableXMLNode {
    std::optional<std::string> Note;
    TARVO_XML_NODE(u"BudgetDoc");
};
TARVO_XML_FIELDS(BudgetDoc) {
    v(u"Note", Note);
}

// A root holding `nodes` nodes in all: itself and empty children.
std::string ManyElements(std::size_t nodes) {
    std::string text = "<BudgetDoc>";
    text.reserve(nodes * 4 + 32);
    for (std::size_t i = 1; i < nodes; ++i) text += "<a/>";
    return text + "</BudgetDoc>";
}

// A root with one child carrying `count` attributes.
std::string ManyAttributes(std::size_t count) {
    std::string text = "<BudgetDoc><a";
    for (std::size_t i = 0; i < count; ++i) text += " x" + std::to_string(i) + "=\"1\"";
    return text + "/></BudgetDoc>";
}

std::string NodesText(const XmlBudget& budget) {
    return "Parse failed: more than " + std::to_string(budget.max_nodes) + " elements and attributes";
}

const std::string kTooManyAttributes = "Parse failed: an element has more than 32 attributes";

struct Channel {
    const char* name;
    const XmlBudget* budget;
    bool from_file;
};

std::string ParseOn(const Channel& channel, const std::string& text) {
    BudgetDoc doc;
    std::string err;
    if (!channel.from_file) return ParseFromString(text, doc, *channel.budget, &err) ? testxml::kParsedOk : err;
    testsupport::TempDir dir;
    const std::string path = dir.File("invite.tro");
    std::ofstream(path, std::ios::binary) << text;
    return ParseFromFile(path, doc, &err) ? testxml::kParsedOk : err;  // the file channel by default
}

TEST(XmlBudget, EachChannelReadsAtItsBoundAndRefusesPastIt) {
    const Channel channels[] = {
        {"peer", &kPeerXmlBudget, false},
        {"stranger", &kStrangerXmlBudget, false},
        {"server reply", &kServerXmlBudget, false},
        {"package file", &kFileXmlBudget, true},
    };
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.name);
        const XmlBudget& b = *c.budget;
        // Elements: the root and its children fill the budget exactly, then one more. The
        // server's bound is read whole only by the measure: its tree is a slow test's worth.
        const std::string at = ManyElements(b.max_nodes);
        std::string err;
        EXPECT_TRUE(CheckXmlBudget(at, b, &err)) << err;
        if (b.max_nodes <= kPeerXmlBudget.max_nodes) {
            EXPECT_EQ(ParseOn(c, at), testxml::kParsedOk);
        }
        EXPECT_EQ(ParseOn(c, ManyElements(b.max_nodes + 1)), NodesText(b));
        // Attributes on one element.
        EXPECT_EQ(ParseOn(c, ManyAttributes(kMaxXmlAttributes)), testxml::kParsedOk);
        EXPECT_EQ(ParseOn(c, ManyAttributes(kMaxXmlAttributes + 1)), kTooManyAttributes);
        // Length (the server's is the document bound, tested with the binding).
        if (b.max_bytes < kMaxXmlDocumentBytes) {
            std::string long_text = "<BudgetDoc><Note>";
            long_text.append(b.max_bytes, 'x');
            EXPECT_EQ(ParseOn(c, long_text + "</Note></BudgetDoc>"), "Parse failed: document too large");
        }
    }
}

// The shapes that cost gigabytes or minutes in the library are refused by the count, whatever
// the channel; the default channel of a string is the server's.
TEST(XmlBudget, WideDocumentsAreRefusedBeforeTheLibraryBuildsThem) {
    BudgetDoc doc;
    EXPECT_EQ(testxml::ParseError(ManyAttributes(320000), doc), kTooManyAttributes);

    std::string attributes_over_elements = "<BudgetDoc>";
    for (int i = 0; i < 40000; ++i) attributes_over_elements += R"(<a b="1" c="2" d="3" e="4" f="5"/>)";
    std::string err;
    EXPECT_FALSE(ParseFromString(attributes_over_elements + "</BudgetDoc>", doc, kPeerXmlBudget, &err));
    EXPECT_EQ(err, NodesText(kPeerXmlBudget)) << "attributes count with the elements";
}

TEST(XmlBudget, EveryNodeKindCountsAndMarkupInsideTextDoesNot) {
    const XmlBudget small{4096, 5, 3};
    struct Case {
        const char* what;
        std::string text;
        bool fits;
    } cases[] = {
        {"five elements", "<BudgetDoc><a/><a></a><a/><a/></BudgetDoc>", true},
        {"six elements", "<BudgetDoc><a/><a/><a/><a/><a/></BudgetDoc>", false},
        {"the declaration and comments count", "<?xml version=\"1.0\"?><BudgetDoc><!-- a --><!----><a/></BudgetDoc>",
         true},
        {"one comment too many", "<?xml version=\"1.0\"?><BudgetDoc><!-- a --><!----><a/><!----></BudgetDoc>", false},
        {"instructions and CDATA count",
         "<BudgetDoc><?p?><![CDATA[<a/><a/><a/><a/><a/>]]><?q x?><?r?><?s?></BudgetDoc>", false},
        {"markup inside CDATA, comments and values does not",
         "<BudgetDoc x=\"a=b\" y='a/>=' ><![CDATA[<a/><a/>=<a/>]]><!-- <a/><a/><a/><a/> --></BudgetDoc>", true},
        {"attributes count as nodes", "<BudgetDoc a=\"1\"><a c=\"3\"/><a/></BudgetDoc>", true},
        {"one attribute past the count", "<BudgetDoc a=\"1\" b=\"2\"><a c=\"3\" d=\"4\"/></BudgetDoc>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        EXPECT_EQ(CheckXmlBudget(c.text, small, &err), c.fits) << err;
        if (c.fits) {
            BudgetDoc doc;
            EXPECT_TRUE(ParseFromString(c.text, doc, small, &err)) << err;
        }
    }
    std::string err;
    EXPECT_FALSE(CheckXmlBudget("<BudgetDoc a='1' b='2' c='3' d='4'/>", small, &err));
    EXPECT_EQ(err, "Parse failed: an element has more than 3 attributes");
}

// The library reads UTF-16 and UCS-4 by their first bytes and switches one-byte encodings by the
// declaration: a count over bytes would miss both, so they are counted in their own code units,
// and an encoding whose markup is not ASCII is refused.
TEST(XmlBudget, WideEncodingsAreCountedAndForeignOnesRefused) {
    auto widen = [](const std::string& ascii, std::size_t width, bool big_endian, bool mark) {
        std::string out;
        if (mark && width == 2) out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) {
            std::string unit(width, '\0');
            unit[big_endian ? width - 1 : 0] = c;
            out += unit;
        }
        return out;
    };
    const XmlBudget small{1 << 20, 10, 2};
    for (std::size_t width : {2u, 4u}) {
        for (bool big_endian : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (big_endian ? " BE" : " LE"));
            const bool mark = width == 2 && big_endian;
            std::string err;
            EXPECT_TRUE(CheckXmlBudget(widen(ManyElements(10), width, big_endian, mark), small, &err)) << err;
            EXPECT_FALSE(CheckXmlBudget(widen(ManyElements(11), width, big_endian, mark), small, &err));
            EXPECT_EQ(err, NodesText(small));
            EXPECT_FALSE(CheckXmlBudget(widen(ManyAttributes(3), width, big_endian, mark), small, &err));
        }
    }
    // A real UTF-16 document still reads.
    BudgetDoc doc;
    std::string err;
    ASSERT_TRUE(ParseFromString(widen("<?xml version=\"1.0\" encoding=\"UTF-16\"?><BudgetDoc><Note>hi</Note></BudgetDoc>",
                                      2, false, true),
                                doc, small, &err))
        << err;
    EXPECT_EQ(doc.Note.value_or(""), "hi");

    for (const std::string& foreign : {
             std::string("\x4C\x6F\xA7\x94\x93\x40", 6),  // "<?xml " in EBCDIC
             std::string(R"(<?xml version="1.0" encoding="IBM037"?><BudgetDoc/>)"),
             std::string(R"(<?xml version="1.0" encoding='UTF-7'?><BudgetDoc/>)"),
         }) {
        EXPECT_FALSE(CheckXmlBudget(foreign, small, &err));
        EXPECT_EQ(err, "Parse failed: unsupported encoding");
    }
    EXPECT_TRUE(ParseFromString(R"(<?xml version="1.0" encoding="ISO-8859-1"?><BudgetDoc><Note>)"
                                "\xE9</Note></BudgetDoc>",
                                doc, small, &err))
        << err;
    EXPECT_EQ(*doc.Note, "\xC3\xA9");
}

}  // namespace
