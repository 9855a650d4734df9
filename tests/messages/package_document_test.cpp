// The ".tro" package document: invitations, their optional sender and content records, the
// required "version" attribute, and package files on disk.
#include "messages/package_document.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/peermsg_test_support.h"
#include "support/test_support.h"

namespace {

using testpeer::kGuidA;
using testpeer::kGuidC;
using testpeer::kGuidD;
using testpeer::Reproduce;
using testsupport::FixturePath;
using testxml::Doc;

// Checks how package documents are read and written, using inline text and fixture files. The
// golden test runs in both directions: text is parsed into a package, the fields are compared, and
// the package is written back to the identical text. The fixture tests only parse, looking at what
// the package holds after success and after failure. The last test feeds one incomplete document
// after another and compares the exact error text. Pointers and sizes are asserted before they are
// used, so a bad parse ends the test instead of dereferencing null.
TEST(TarvoPackage, GoldenPackageReproduces) {
    // The text is compared with the writer's output at the end, so element order and the form of
    // empty elements matter here. The second invitation leaves both records out and spells its
    // empty fields as open and close pairs.
    const std::string golden =
        Doc("<TarvoPackage><EmailInvite version=\"1.0\"><InviteType>0001</InviteType>"
            "<InviteMessage>See you &amp; the kids</InviteMessage><Sender><ClientGUID>" +
            kGuidA + "</ClientGUID><MachineGUID>" + kGuidD +
            "</MachineGUID><Username>ann</Username><Alias>Ann</Alias>"
            "<ProfileName>Ann at home</ProfileName></Sender><InviteContentContainer><GUID>" +
            kGuidC +
            "</GUID><Name>Weekend</Name><Type>0003</Type><Rating>0001</Rating></InviteContentContainer>"
            "<ServerCoupon>S-1</ServerCoupon><ClientCoupon>C-1</ClientCoupon>"
            "<WebPresenceURL>https://www.example.com/u/ann?a=1&amp;b=2</WebPresenceURL>"
            "<DateTime>20040612 18:30:00</DateTime></EmailInvite>"
            "<EmailInvite version=\"\"><InviteType>0002</InviteType><InviteMessage></InviteMessage>"
            "<ServerCoupon></ServerCoupon><ClientCoupon></ClientCoupon><WebPresenceURL></WebPresenceURL>"
            "<DateTime></DateTime></EmailInvite></TarvoPackage>");
    mxml::TarvoPackage package;
    ParseFromString(golden, package);
    ASSERT_EQ(package.EmailInvite.size(), 2u);
    const mxml::EmailInvite& invite = package.EmailInvite[0];
    EXPECT_EQ(invite.version, "1.0");
    EXPECT_EQ(invite.InviteType, "0001");
    // The parser decodes &amp; to a single &, and the writer has to escape it again for the final
    // comparison to hold.
    EXPECT_EQ(invite.InviteMessage, "See you & the kids");
    ASSERT_NE(invite.Sender, nullptr);
    EXPECT_EQ(invite.Sender->ClientGUID, kGuidA);
    EXPECT_EQ(invite.Sender->MachineGUID, kGuidD);
    EXPECT_EQ(invite.Sender->Username, "ann");
    EXPECT_EQ(invite.Sender->Alias, "Ann");
    EXPECT_EQ(invite.Sender->ProfileName, "Ann at home");
    ASSERT_NE(invite.InviteContentContainer, nullptr);
    EXPECT_EQ(invite.InviteContentContainer->GUID, kGuidC);
    EXPECT_EQ(invite.InviteContentContainer->Name, "Weekend");
    EXPECT_EQ(invite.InviteContentContainer->Type, "0003");
    EXPECT_EQ(invite.InviteContentContainer->Rating, "0001");
    EXPECT_EQ(invite.ServerCoupon, "S-1");
    EXPECT_EQ(invite.ClientCoupon, "C-1");
    EXPECT_EQ(invite.WebPresenceURL, "https://www.example.com/u/ann?a=1&b=2");
    EXPECT_EQ(invite.DateTime, "20040612 18:30:00");
    // An empty version is still a version.
    EXPECT_EQ(package.EmailInvite[1].version, "");
    // An absent record is a null pointer, unlike an empty text field, which is an empty string.
    EXPECT_EQ(package.EmailInvite[1].Sender, nullptr);
    EXPECT_EQ(package.EmailInvite[1].InviteContentContainer, nullptr);
    // Null records must write nothing here, while empty strings must still write their element.
    EXPECT_EQ(SerializeToString(package), golden);

    // An unknown element is skipped without error and is not kept, so it is missing from the
    // output. A package with no invitations is written self-closed.
    EXPECT_EQ(Reproduce<mxml::TarvoPackage>("<TarvoPackage><Note/></TarvoPackage>"), Doc("<TarvoPackage/>"));
}

TEST(TarvoPackage, FileWithSeveralInvitations) {
    mxml::TarvoPackage package;
    std::string err;
    // The checks below rely on the order of invitations in the fixture: a full one, one with
    // neither record, then a nested one.
    ASSERT_TRUE(ParseFromFile(FixturePath("packages/invitations.tro"), package, &err)) << err;
    ASSERT_EQ(package.EmailInvite.size(), 3u);

    const mxml::EmailInvite& full = package.EmailInvite[0];
    ASSERT_NE(full.Sender, nullptr);
    ASSERT_NE(full.InviteContentContainer, nullptr);
    EXPECT_EQ(full.Sender->ProfileName, "Ann at home");
    EXPECT_EQ(full.InviteContentContainer->GUID, "E1912C369E094CCEAA7C3C669D096C04");
    EXPECT_EQ(full.InviteMessage, "Here are the pictures from Saturday & Sunday.");

    // Neither record: both pointers null.
    EXPECT_EQ(package.EmailInvite[1].Sender, nullptr);
    EXPECT_EQ(package.EmailInvite[1].InviteContentContainer, nullptr);
    EXPECT_EQ(package.EmailInvite[1].ClientCoupon, "C-1002");

    // Nested inside another element of the package, still collected, in document order.
    const mxml::EmailInvite& nested = package.EmailInvite[2];
    EXPECT_EQ(nested.version, "0.9");
    EXPECT_EQ(nested.Sender, nullptr);
    // The two records are independent: this invitation has content but no sender.
    ASSERT_NE(nested.InviteContentContainer, nullptr);
    EXPECT_EQ(nested.InviteContentContainer->Name, "Old album");
}

TEST(TarvoPackage, MissingVersionFailsTheWholeFile) {
    mxml::TarvoPackage package;
    std::string err;
    // Failure is reported through the return value and err; the package is not cleared.
    EXPECT_FALSE(ParseFromFile(FixturePath("packages/invitations_missing_version.tro"), package, &err));
    EXPECT_EQ(err, "Document does not contain required attribute: version");
    // What was read before the failure is still there until the package is discarded; the third
    // invitation was never reached.
    ASSERT_EQ(package.EmailInvite.size(), 2u);
    // Only the first entry is checked for content. The second is the one that stopped the parse,
    // yet it already counts towards the size of 2.
    EXPECT_EQ(package.EmailInvite[0].InviteMessage, "first");
    EXPECT_EQ(package.EmailInvite[0].version, "1.0");
}

TEST(TarvoPackage, RequiredFieldsOfInvitationAndRecords) {
    // Shared ending that closes both the invitation and the package. Self-closed elements count as
    // present, so they satisfy the required check.
    const std::string tail =
        "<ServerCoupon>s</ServerCoupon><ClientCoupon>c</ClientCoupon><WebPresenceURL/><DateTime/>"
        "</EmailInvite></TarvoPackage>";
    // Each case lacks exactly one required item, so the expected message does not depend on the
    // order of the checks. The second case spells out its own ending because the shared one
    // contains WebPresenceURL.
    const std::pair<std::string, std::string> cases[] = {
        {"<TarvoPackage><EmailInvite version=\"1\"><InviteMessage/>" + tail, "node: InviteType"},
        {"<TarvoPackage><EmailInvite version=\"1\"><InviteType/><InviteMessage/><ServerCoupon/>"
         "<ClientCoupon/><DateTime/></EmailInvite></TarvoPackage>",
         "node: WebPresenceURL"},
        {"<TarvoPackage><EmailInvite version=\"1\"><InviteType/><InviteMessage/><Sender><ClientGUID>" +
             kGuidA + "</ClientGUID><MachineGUID>" + kGuidD + "</MachineGUID><Username/><Alias/></Sender>" +
             tail,
         "node: ProfileName"},
        {"<TarvoPackage><EmailInvite version=\"1\"><InviteType/><InviteMessage/><InviteContentContainer>"
         "<GUID>" +
             kGuidC + "</GUID><Name/><Type/></InviteContentContainer>" + tail,
         "node: Rating"},
        // The attribute belongs on the invitation's own element.
        {"<TarvoPackage version=\"1\"><EmailInvite><InviteType/><InviteMessage/>" + tail,
         "attribute: version"},
    };
    for (const auto& [text, missing] : cases) {
        // A failed parse leaves entries behind, so every case starts with a new package.
        mxml::TarvoPackage package;
        EXPECT_EQ(testxml::ParseError(text, package), "Document does not contain required " + missing);
    }
}

}  // namespace
