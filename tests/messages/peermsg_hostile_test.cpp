// Peer messages and packages come from other machines and downloaded files: identifiers are
// checked for their form, and broken or hostile text fails cleanly with an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/package_document.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_test_support.h"
#include "support/test_support.h"

namespace {

using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::kGuidC;

// Selects the root type a text is read as, so that one table can mix envelopes, descriptors and
// packages.
enum class Reader { kMessage, kDescriptor, kPackage };

// Parses into a fresh object of the chosen type and returns the outcome as text: kParsedOk on
// success, otherwise the error message. The object is discarded, so tests that inspect what was
// read before a failure call testxml::ParseError themselves.
std::string ParseAs(Reader reader, const std::string& text) {
    switch (reader) {
        case Reader::kMessage: {
            peermsg::Message node;
            return testxml::ParseError(text, node);
        }
        case Reader::kDescriptor: {
            peermsg::SoapImageAttachmentDescriptor node;
            return testxml::ParseError(text, node);
        }
        case Reader::kPackage: {
            mxml::TarvoPackage node;
            return testxml::ParseError(text, node);
        }
    }
    // All three enumerators return inside the switch, so this is reached only by a value outside
    // the enumeration.
    return "";
}

// Wraps a body as the sole request of an envelope. The body is inserted unescaped, which lets
// callers pass markup as well as deliberately malformed text.
std::string Request(const std::string& body) {
    return "<message><request>" + body + "</request></message>";
}
std::string Response(const std::string& body) {
    return "<message><response>" + body + "</response></message>";
}
// Builds a descriptor in which only the three identifiers vary. The remaining fields are required
// too, so they are present with neutral content: 0 for numbers, empty elements for strings. A
// refusal can then be traced to an identifier.
std::string Descriptor(const std::string& client, const std::string& peer, const std::string& file) {
    return "<SoapImageAttachmentDescriptor><ClientGUID>" + client + "</ClientGUID><PeerGUID>" + peer +
           "</PeerGUID><FileGUID>" + file +
           "</FileGUID><Size>0</Size><StartOffset>0</StartOffset>"
           "<EndOffset>0</EndOffset><ResX>0</ResX><ResY>0</ResY><Signature/><SignatureType/><Status/>"
           "<Token/></SoapImageAttachmentDescriptor>";
}
// Supplies a full set of fields around the one identifier under test. Numeric and boolean fields
// get a real value, while the text fields are left empty.
std::string FileInfo(const std::string& guid) {
    return "<FileInfo><FileGUID>" + guid +
           "</FileGUID><Name/><Size>0</Size><DateTime/><Type/><ResX>0</ResX>"
           "<ResY>0</ResY><MD5/><Rating/><ColorDepth>0</ColorDepth><ContentTypeFlag/><TypeMap/><CategoryMap/>"
           "<CurrencyFlag/><Price>0</Price><CurrencyDecimals>0</CurrencyDecimals><RightsFlag/>"
           "<Rotation>0</Rotation><Description/><OwnerComment/><OwnerRating>0</OwnerRating>"
           "<CanDownload>false</CanDownload></FileInfo>";
}
// Same idea for an album entry: AlbumGUID is the only part that varies.
std::string AlbumInfo(const std::string& guid) {
    return "<AlbumInfo><AlbumGUID>" + guid +
           "</AlbumGUID><Name/><Description/><Rating/><Type/>"
           "<FileCount>1</FileCount><ModifiedDate/><Password/><ViewType/><ImageTypesMap/></AlbumInfo>";
}
// Takes the three identifiers of an invitation: the sender's client and machine, and the GUID of
// the content container. The last one is reported under the plain name GUID.
std::string Invite(const std::string& client, const std::string& machine, const std::string& content) {
    return "<TarvoPackage><EmailInvite version=\"1\"><InviteType/><InviteMessage/><Sender><ClientGUID>" +
           client + "</ClientGUID><MachineGUID>" + machine +
           "</MachineGUID><Username/><Alias/><ProfileName/></Sender><InviteContentContainer><GUID>" +
           content +
           "</GUID><Name/><Type/><Rating/></InviteContentContainer><ServerCoupon/><ClientCoupon/>"
           "<WebPresenceURL/><DateTime/></EmailInvite></TarvoPackage>";
}
// The first argument is a bare identifier, but the second is a whole ContentContainerGUID element
// or an empty string. That way the optional element can be left out altogether and not just be
// empty.
std::string ChatInvite(const std::string& content, const std::string& container) {
    return Request("<SendChatInvite><ContentType/><ContentName/><ContentGUID>" + content +
                   "</ContentGUID><ContentData/><ContentRating/>" + container + "</SendChatInvite>");
}

// Runs each bad form through each identifier field of the table, so a field whose reader lacks the
// form check shows up by name. A new identifier field in a message needs a new row here.
TEST(PeerHostile, IdentifiersAreCheckedForTheirForm) {
    // Refused forms: empty, short, long, a non-hex digit, padding, braces and dashes, a path.
    const std::string bad[] = {"",
                               "0123",
                               kGuidA + "0",
                               kGuidA.substr(0, 31) + "G",
                               " " + kGuidA.substr(1),
                               "{01234567-89AB-CDEF-0123-456789ABCDEF}",
                               "../../../../../../../etc/passwd00",
                               "0123456789ABCDEF0123456789ABCDE\xC3\xA9"};
    // The field is the element name expected in the error text, without any path, which is why
    // several rows share FileGUID or AlbumGUID.
    struct Case {
        Reader reader;
        std::string text;  // "@" stands for the identifier under test
        std::string field;
        bool list = false;  // an empty list entry is read as empty, see IdentifierListEntries
    };
    // The other fields of a RequestImageInfo entry, valid and complete, so that its identifier is
    // the only possible cause of an error.
    const std::string item =
        "<ResX>1</ResX><ResY>1</ResY><StartOffset>0</StartOffset><EndOffset>0</EndOffset>"
        "<Token/>";
    // Rows with several identifiers fill the others with good values and mark just one. The two
    // list rows differ in shape: the GetFileInfo row puts a good entry ahead of the marked one, so
    // the check is seen to reach beyond the first entry.
    const Case cases[] = {
        {Reader::kMessage,
         Request("<RequestImage><RequestImageInfo><FileGUID>@</FileGUID>" + item +
                 "</RequestImageInfo></RequestImage>"),
         "FileGUID"},
        {Reader::kDescriptor, Descriptor("@", kGuidB, kGuidC), "ClientGUID"},
        {Reader::kDescriptor, Descriptor(kGuidA, "@", kGuidC), "PeerGUID"},
        {Reader::kDescriptor, Descriptor(kGuidA, kGuidB, "@"), "FileGUID"},
        {Reader::kMessage, ChatInvite("@", ""), "ContentGUID"},
        {Reader::kMessage, ChatInvite(kGuidA, "<ContentContainerGUID>@</ContentContainerGUID>"),
         "ContentContainerGUID"},
        {Reader::kMessage,
         Request("<GetFileInfo><FileGUID>" + kGuidA +
                 "</FileGUID><FileGUID>@</FileGUID>"
                 "</GetFileInfo>"),
         "FileGUID", true},
        {Reader::kMessage, Request("<GetAlbumFileList><AlbumGUID>@</AlbumGUID></GetAlbumFileList>"),
         "AlbumGUID"},
        {Reader::kMessage, Request("<GetAlbumFileInfoList><AlbumGUID>@</AlbumGUID></GetAlbumFileInfoList>"),
         "AlbumGUID"},
        {Reader::kMessage,
         Response("<GetAlbumFileListResponse><AlbumGUID>@</AlbumGUID></GetAlbumFileListResponse>"),
         "AlbumGUID"},
        {Reader::kMessage,
         Response("<GetAlbumFileListResponse><AlbumGUID>" + kGuidA +
                  "</AlbumGUID><FileGUID>@"
                  "</FileGUID></GetAlbumFileListResponse>"),
         "FileGUID", true},
        {Reader::kMessage,
         Response("<GetAlbumFileInfoListResponse><AlbumGUID>@</AlbumGUID>"
                  "</GetAlbumFileInfoListResponse>"),
         "AlbumGUID"},
        {Reader::kMessage, Response("<GetFileInfoResponse>" + FileInfo("@") + "</GetFileInfoResponse>"),
         "FileGUID"},
        {Reader::kMessage,
         Response("<GetAlbumInfoListResponse>" + AlbumInfo("@") + "</GetAlbumInfoListResponse>"),
         "AlbumGUID"},
        {Reader::kMessage,
         Request("<NotifyUserAction><UserAction><ContentType/><ContentGUID>@</ContentGUID>"
                 "<ContentName/><ActionCode/><UserName/><Alias/></UserAction></NotifyUserAction>"),
         "ContentGUID"},
        {Reader::kMessage,
         Request("<SendComment><CommentGUID>@</CommentGUID><FromUserName/><FromAlias/>"
                 "<ToFilename/><ToFileGuid>" +
                 kGuidB + "</ToFileGuid><Message/></SendComment>"),
         "CommentGUID"},
        {Reader::kMessage,
         Request("<SendComment><CommentGUID>" + kGuidA +
                 "</CommentGUID><FromUserName/>"
                 "<FromAlias/><ToFilename/><ToFileGuid>@</ToFileGuid><Message/></SendComment>"),
         "ToFileGuid"},
        {Reader::kPackage, Invite("@", kGuidB, kGuidC), "ClientGUID"},
        {Reader::kPackage, Invite(kGuidA, "@", kGuidC), "MachineGUID"},
        {Reader::kPackage, Invite(kGuidA, kGuidB, "@"), "GUID"},
    };
    for (const Case& c : cases) {
        const std::size_t at = c.text.find('@');
        // A row without the marker would make the replace calls below throw std::out_of_range, so
        // the test stops here with a clear failure instead.
        ASSERT_NE(at, std::string::npos);
        std::string good = c.text;
        // First a control: with a well-formed identifier the row must parse. Without it, a row
        // broken in some other way could be refused for the wrong reason.
        good.replace(at, 1, kGuidB);
        EXPECT_EQ(ParseAs(c.reader, good), testxml::kParsedOk) << good;
        // Several forms keep the right length, so counting characters is not enough: a leading
        // space replaces one digit, and a final G replaces another. The last form has 31 hex
        // digits and one accented letter, which makes 32 characters but 33 bytes in UTF-8.
        for (const std::string& value : bad) {
            // Empty is a legal value in two places, a list entry and the containing album, so that
            // combination is skipped. For the other identifiers an empty element is refused like
            // any malformed one.
            if (value.empty() && (c.list || c.field == "ContentContainerGUID")) continue;  // "none"
            std::string text = c.text;
            text.replace(at, 1, value);
            // The whole message is compared, so the refusal must come from the identifier check
            // and name the right field, not from some other parse error.
            EXPECT_EQ(ParseAs(c.reader, text), "Document contains an invalid identifier: " + c.field) << text;
        }
    }
    // An empty containing album means "none" and is accepted.
    EXPECT_EQ(ParseAs(Reader::kMessage, ChatInvite(kGuidA, "<ContentContainerGUID/>")), testxml::kParsedOk);
}

TEST(PeerHostile, IdentifierListEntries) {
    // An empty entry names nothing and is kept in its place (the answer reports it as unknown);
    // any other malformed entry refuses the whole document and leaves no entry behind.
    const std::string refused = "Document contains an invalid identifier: FileGUID";
    // One row serves both lists of FileGUID entries, the one in a request and the one in an
    // answer.
    struct Case {
        std::string entries;
        std::string result;
        std::vector<std::string> read;  // the list as read, when accepted
    };
    // Only a truly empty entry passes. A single space is refused, so the text is not trimmed
    // first. The last row swaps the first three characters for a path prefix, which keeps the
    // length but not the digits.
    const Case cases[] = {
        {"<FileGUID></FileGUID>", testxml::kParsedOk, {""}},
        {"<FileGUID/>", testxml::kParsedOk, {""}},
        {"<FileGUID>" + kGuidA + "</FileGUID><FileGUID/><FileGUID>" + kGuidB + "</FileGUID>",
         testxml::kParsedOk,
         {kGuidA, "", kGuidB}},
        {"<FileGUID/><FileGUID/>", testxml::kParsedOk, {"", ""}},
        {"<FileGUID> </FileGUID>", refused, {}},
        {"<FileGUID>x</FileGUID>", refused, {}},
        {"<FileGUID/><FileGUID>" + kGuidA + "0</FileGUID>", refused, {}},
        {"<FileGUID>" + kGuidA + "</FileGUID><FileGUID>../" + kGuidA.substr(3) + "</FileGUID>", refused, {}},
    };
    for (const Case& c : cases) {
        peermsg::Message request;
        EXPECT_EQ(testxml::ParseError(Request("<GetFileInfo>" + c.entries + "</GetFileInfo>"), request),
                  c.result)
            << c.entries;
        // Holds for the refused rows as well: containers and messages created before the error
        // stay attached to the object, so a non-null pointer does not mean that parsing succeeded.
        ASSERT_NE(request.request, nullptr);
        ASSERT_NE(request.request->GetFileInfo, nullptr);
        // For refused rows the expected list is empty. In the last row a good identifier precedes
        // the bad one, and it must be gone too, since a partial list could be taken for the full
        // one.
        EXPECT_EQ(request.request->GetFileInfo->FileGUID, c.read) << c.entries;

        peermsg::Message response;
        // The answer needs a valid AlbumGUID in front of the entries; otherwise the error would be
        // about that field and not about the list.
        EXPECT_EQ(testxml::ParseError(Response("<GetAlbumFileListResponse><AlbumGUID>" + kGuidC +
                                               "</AlbumGUID>" + c.entries + "</GetAlbumFileListResponse>"),
                                      response),
                  c.result)
            << c.entries;
        ASSERT_NE(response.response, nullptr);
        ASSERT_NE(response.response->GetAlbumFileListResponse, nullptr);
        EXPECT_EQ(response.response->GetAlbumFileListResponse->FileGUID, c.read) << c.entries;
    }
}

// Looks at the object after a failed parse. Fields read before the failure may be filled, but the
// refused value itself must not be found anywhere in the place it was meant for.
TEST(PeerHostile, RefusedIdentifiersAreNotLeftBehind) {
    peermsg::Message message;
    // The bad entry sits between two good ones, so the test covers entries before and after it. A
    // second, well-formed message follows to show that reading stops at the error.
    EXPECT_NE(testxml::ParseError(Request("<GetFileInfo><FileGUID>" + kGuidA +
                                          "</FileGUID><FileGUID>x</FileGUID>"
                                          "<FileGUID>" +
                                          kGuidB +
                                          "</FileGUID></GetFileInfo>"
                                          "<GetAlbumFileList><AlbumGUID>" +
                                          kGuidC +
                                          "</AlbumGUID>"
                                          "</GetAlbumFileList>"),
                                  message),
              testxml::kParsedOk);
    ASSERT_NE(message.request, nullptr);
    ASSERT_NE(message.request->GetFileInfo, nullptr);
    // Neither the good entry before the bad one nor the one after it is kept.
    EXPECT_TRUE(message.request->GetFileInfo->FileGUID.empty());
    // GetAlbumFileList comes after GetFileInfo both in the text and in slot order, and its own
    // content is valid, so a non-null pointer would mean that reading went on after the refusal.
    EXPECT_EQ(message.request->GetAlbumFileList, nullptr);  // never reached

    peermsg::SoapImageAttachmentDescriptor d;
    EXPECT_NE(testxml::ParseError(Descriptor(kGuidA, "'; DROP TABLE x; --", kGuidC), d), testxml::kParsedOk);
    // Single fields are not rolled back: ClientGUID was accepted before PeerGUID failed and stays
    // set. PeerGUID is left empty and does not hold the refused text. An object from a failed
    // parse is therefore only partly filled.
    EXPECT_EQ(d.ClientGUID, kGuidA);
    EXPECT_EQ(d.PeerGUID, "");
}

TEST(PeerHostile, BrokenTextFailsCleanly) {
    // Each entity multiplies the one below it: a is 10 characters, b 8 times that (80), c 800 and
    // d 8000. Four references to d in the message body would stand for 32000 characters.
    const std::string bomb =
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">)"
        R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)";
    // The byte C3 opens a two-byte UTF-8 sequence, but a parenthesis cannot continue it. Character
    // 0 is not allowed in XML, and the entity peer is never declared. Other rows have a second
    // root element, text after the root or a document type declaration.
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF",
        "<",
        "<message>",
        "<message></response>",
        Request("<SendChatMessage><Message>x</Message></SendChatMessage>") + "<message/>",
        Request("<SendChatMessage><Message>\xC3(</Message></SendChatMessage>"),
        Request("<SendChatMessage><Message>&#0;</Message></SendChatMessage>"),
        Request("<SendChatMessage><Message>&peer;</Message></SendChatMessage>"),
        std::string("<message>\0<request/></message>", 29),
        bomb + Request("<SendChatMessage><Message>&d;&d;&d;&d;</Message></SendChatMessage>"),
        bomb + "<TarvoPackage/>",
        R"(<!DOCTYPE TarvoPackage SYSTEM "file:///etc/passwd"><TarvoPackage/>)",
        R"(<?xml-stylesheet href="x"?><message/><?x?>trailing)",
    };
    for (const std::string& text : cases) {
        // Each text goes to all three readers. The message reader tells the most: it accepts any
        // root name and an empty envelope, so there the rows with a declaration cannot fail merely
        // for their root or for missing fields.
        for (Reader reader : {Reader::kMessage, Reader::kDescriptor, Reader::kPackage}) {
            const std::string err = ParseAs(reader, text);
            EXPECT_NE(err, testxml::kParsedOk) << text;
            // A refusal must also carry an explanation, so an empty error text fails too.
            EXPECT_FALSE(err.empty()) << text;
        }
    }
}

// Every cut of a good document is refused; none is read as a shorter, valid one.
TEST(PeerHostile, EveryTruncationIsRefused) {
    // Fills request and response together so that the cuts fall into many kinds of places: tags,
    // identifiers, numbers, escaped text and the closing elements.
    peermsg::Message message = peermsg::MakeSuccessReply();
    message.request = std::make_unique<peermsg::Request>();
    message.request->GetFileInfo = std::make_unique<peermsg::GetFileInfo>();
    message.request->GetFileInfo->FileGUID = {kGuidA, kGuidB};
    message.request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    // The accented letter takes two bytes and the markup characters have to be escaped, so some
    // cuts split a UTF-8 sequence and others end inside an escape.
    message.request->SendChatMessage->Message = "caf\xC3\xA9 <&>";
    message.response->GetFileInfoResponse = std::make_unique<peermsg::GetFileInfoResponse>();
    message.response->ACK->AddError(peermsg::kErrorRefused, kGuidC, "refused");
    const std::string text = SerializeToString(message);
    // Runs from the empty text up to one byte short of the whole. The full length is left out
    // because it is the valid document.
    for (std::size_t n = 0; n < text.size(); ++n) {
        peermsg::Message cut;
        // An ASSERT ends the loop at the first cut that parses, and n tells where it was made.
        ASSERT_NE(testxml::ParseError(text.substr(0, n), cut), testxml::kParsedOk) << n;
    }

    const std::string file = testsupport::ReadFile(testsupport::FixturePath("packages/invitations.tro"));
    // Whitespace may follow the last closing bracket in the fixture, and a cut there would leave a
    // complete document. The loop therefore ends at that bracket, and its longest cut lacks just
    // the bracket itself.
    const std::size_t end = file.rfind('>') + 1;
    for (std::size_t n = 0; n < end; ++n) {
        mxml::TarvoPackage cut;
        ASSERT_NE(testxml::ParseError(file.substr(0, n), cut), testxml::kParsedOk) << n;
    }
}

TEST(PeerHostile, DeepAndWideDocumentsStayBounded) {
    // Deep nesting below a list: down to the nesting bound the entry at the bottom is still
    // found; deeper, the document is refused whole.
    auto deep = [](std::size_t levels) {
        std::string text = "<message><request><GetFileInfo>";
        for (std::size_t i = 0; i < levels; ++i) text += "<x>";
        text += "<FileGUID>" + kGuidA + "</FileGUID>";
        for (std::size_t i = 0; i < levels; ++i) text += "</x>";
        return text + "</GetFileInfo></request></message>";
    };
    peermsg::Message message;
    // The 4 stands for message, request, GetFileInfo and the FileGUID at the bottom. With
    // kMaxXmlDepth - 4 filler elements between them, the innermost element lies exactly at the
    // bound, so an off-by-one in the limit shows here.
    ASSERT_EQ(testxml::ParseError(deep(kMaxXmlDepth - 4), message), testxml::kParsedOk);
    // List entries are collected at any depth below their message, unlike the messages themselves,
    // which must be direct children of their container.
    EXPECT_EQ(message.request->GetFileInfo->FileGUID, std::vector<std::string>{kGuidA});
    peermsg::Message too_deep;
    // Far past the bound the parser must answer with an error and not exhaust the stack. Only part
    // of the message is compared, so the rest of its wording is free to change.
    EXPECT_NE(testxml::ParseError(deep(100000), too_deep).find("nested deeper"), std::string::npos);

    // Many copies of one kind: only the first is read.
    std::string wide = "<message><request>";
    // Each copy carries its own number as text, so the value that is kept tells which copy was
    // read.
    for (int i = 0; i < 20000; ++i)
        wide += "<SendChatMessage><Message>" + std::to_string(i) + "</Message></SendChatMessage>";
    wide += "</request></message>";
    peermsg::Message many;
    // Width alone is no error: 20000 siblings are accepted, and the surplus copies are ignored.
    ASSERT_EQ(testxml::ParseError(wide, many), testxml::kParsedOk);
    // The text 0 belongs to the first copy; a reader that let later ones overwrite it would give
    // 19999.
    EXPECT_EQ(many.request->SendChatMessage->Message, "0");
}

}  // namespace
