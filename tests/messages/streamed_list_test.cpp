// A listing read while it is parsed gives what the plain parse gives, whatever a peer puts
// around and inside its entries, or is refused; it never reads more or less.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/peermsg_album.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_listing.h"
#include "messages/xml_binding.h"
#include "messages/xml_test_support.h"
#include "net/peer_limits.h"

// Named: the test programs are built as one unit per folder.
namespace streamed_list {

constexpr char kAlbum[] = "ABCDEFABCDEFABCDEFABCDEFABCDEF01";

std::string Listing(int pictures) {
    peermsg::Message reply = peermsg::MakeSuccessReply();
    reply.response->GetAlbumFileInfoListResponse = std::make_unique<peermsg::GetAlbumFileInfoListResponse>();
    reply.response->GetAlbumFileInfoListResponse->AlbumGUID = kAlbum;
    for (int i = 0; i < pictures; ++i) {
        peermsg::FileInfo f;
        f.FileGUID = std::string(31, 'A') + static_cast<char>('0' + i);
        f.Name = "picture " + std::to_string(i);
        f.Size = 1000 + i;
        reply.response->GetAlbumFileInfoListResponse->FileInfo.push_back(f);
    }
    return SerializeToString(reply);
}

// The listing read streamed, written out again; "refused: ..." when it is not read.
std::string Streamed(const std::string& text, std::size_t* taken, const XmlBudget& budget = kPeerXmlBudget) {
    peermsg::Message message;
    try {
        peermsg::ReadStreamedListing(text, budget, &peermsg::Response::GetAlbumFileInfoListResponse,
                                     &peermsg::GetAlbumFileInfoListResponse::FileInfo, 1000, &message);
    } catch (const XMLBindingException& e) {
        return std::string("refused: ") + e.what();
    }
    if (message.response && message.response->GetAlbumFileInfoListResponse)
        *taken = message.response->GetAlbumFileInfoListResponse->FileInfo.size();
    return SerializeToString(message);
}

std::string Plain(const std::string& text) {
    peermsg::Message message;
    std::string err;
    if (!ParseFromString(text, message, kPeerXmlBudget, &err)) return "refused: " + err;
    return SerializeToString(message);
}

// `text` with the first `what` replaced by `with`.
std::string Edited(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

TEST(StreamedList, ReadsWhatThePlainParseReadsOrRefuses) {
    const std::string three = Listing(3);
    const std::string second_entry = "<FileInfo><FileGUID>" + std::string(31, 'A') + "1";
    // A whole entry of its own, to be put where entries do not belong.
    const std::string one = Listing(1);
    const std::string entry =
        one.substr(one.find("<FileInfo>"), one.find("</FileInfo>") + 11 - one.find("<FileInfo>"));
    struct Case {
        const char* why;
        std::string text;
        bool refused;       // the plain parse reads it, the streamed one refuses it
        std::size_t taken;  // entries handed on when read
    };
    const Case cases[] = {
        {"a listing as our program writes it", three, false, 3},
        {"no entries", Listing(0), false, 0},
        {"comments, CDATA and text inside an entry's fields",
         Edited(three, "<Name>picture 0</Name>", "<Name>pic<!--x-->ture<![CDATA[y]]>z</Name>"), false, 3},
        {"text, comments and processing instructions between entries",
         Edited(three, second_entry, " text <!--c--><?pi x?>" + second_entry), false, 3},
        {"an entry with an attribute", Edited(three, "<FileInfo>", "<FileInfo kind=\"x\">"), false, 3},
        {"a second response whose listing the binding never reads",
         Edited(three, "</response>",
                "</response><response><GetAlbumFileInfoListResponse><AlbumGUID>" + std::string(kAlbum) +
                    "</AlbumGUID><FileInfo/></GetAlbumFileInfoListResponse>"
                    "</response>"),
         false, 3},
        {"an element of the entry's name outside the listing",
         Edited(three, "<ACKCode>", "<FileInfo>ignored</FileInfo><ACKCode>"), false, 3},
        {"an entry inside an entry",
         Edited(three, "<Name>picture 1</Name>", "<Name>picture 1</Name>" + entry), true, 0},
        {"an entry below another element of the listing",
         Edited(three, "</AlbumGUID>", "</AlbumGUID><Folder>" + entry + "</Folder>"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string plain = Plain(c.text);
        ASSERT_EQ(plain.rfind("refused", 0), std::string::npos) << plain;
        std::size_t taken = 0;
        const std::string streamed = Streamed(c.text, &taken);
        if (c.refused) {
            EXPECT_EQ(streamed, "refused: Parse failed: a listing's entry is out of place");
        } else {
            EXPECT_EQ(streamed, plain);
            EXPECT_EQ(taken, c.taken);
        }
    }
}

TEST(StreamedList, AnEntryTheBindingCannotReadFailsTheWholeParse) {
    const std::string text = Edited(Listing(2), "<Size>1001</Size>", "");
    std::size_t taken = 0;
    EXPECT_EQ(Plain(text).rfind("refused: Document does not contain required node: Size", 0), 0u);
    EXPECT_EQ(Streamed(text, &taken), "refused: Document does not contain required node: Size");
}

// What stands outside the entries (elements, comments, processing instructions, CDATA and text
// between them, and anywhere else in the answer) has a bound of its own; white space between
// the entries, as a writer that indents puts it, is not counted.
TEST(StreamedList, WhatStandsOutsideTheEntriesHasABoundOfItsOwn) {
    XmlBudget budget = kPeerXmlBudget;
    budget.max_filler_nodes = 32;  // the answer's own elements and texts take about ten
    const std::string many = Listing(10);
    std::string indented = many;
    for (std::size_t at = indented.find("<FileInfo>"); at != std::string::npos;
         at = indented.find("<FileInfo>", at + 16))
        indented.insert(at, "\n    ");
    const std::string second_entry = "<FileInfo><FileGUID>" + std::string(31, 'A') + "1";
    auto times = [](const std::string& what, int n) {
        std::string all;
        for (int i = 0; i < n; ++i) all += what;
        return all;
    };
    struct Case {
        const char* why;
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"white space between the entries", indented, false},
        {"comments between the entries, within the bound",
         Edited(many, second_entry, times("<!--c-->", 10) + second_entry), false},
        {"comments between the entries past the bound",
         Edited(many, second_entry, times("<!--c-->", 40) + second_entry), true},
        {"processing instructions between the entries",
         Edited(many, second_entry, times("<?p?>", 40) + second_entry), true},
        {"text and CDATA between the entries",
         Edited(many, second_entry, times("x<![CDATA[y]]>", 20) + second_entry), true},
        {"empty elements between the entries", Edited(many, second_entry, times("<a/>", 40) + second_entry),
         true},
        {"empty elements elsewhere in the answer", Edited(many, "<ACKCode>", times("<a/>", 40) + "<ACKCode>"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::size_t taken = 0;
        const std::string streamed = Streamed(c.text, &taken, budget);
        if (c.refused) {
            EXPECT_EQ(streamed, "refused: Parse failed: more than 32 nodes outside a listing's entries");
        } else {
            EXPECT_EQ(streamed, Plain(c.text));
            EXPECT_EQ(taken, 10u);
        }
    }
}

}  // namespace streamed_list
