/*
 * Checks who may see a user's albums and pictures, who may chat with him, and that served data is
 * signed. The album rule is fed rows built in memory, while the picture and chat rules depend on
 * albums, links, contacts and options stored beforehand through the fixture. These access rules
 * weigh how the user holds a contact against how the peer's verification came out, given as a
 * PeerStanding.
 */
#include "services/peer/access_policy.h"

#include <gtest/gtest.h>

#include "core/data_stream.h"
#include "database/db_tables.h"
#include "net/crypto.h"
#include "services_test_support.h"

using servicestest::Guid;

namespace {

class AccessPolicyTest : public servicestest::ServicesTest {};

// The opposite direction is fixed at 0003, so differences between rows of the tables come from
// me_to_them and not from how the contact holds the user.
void FillContact(CT_ContactBaseInfo* row, const char* me_to_them) {
    row->CB_UserGUI.SetValue(Guid(1));
    row->CB_MeToThe.SetValue(me_to_them);
    row->CB_ThemToM.SetValue("0003");
}

}  // namespace

TEST_F(AccessPolicyTest, WhoSeesWhichAlbum) {
    struct Case {
        const char* type;
        const char* shared;
        const char* me_to_them;  // nullptr: a stranger
        PeerStanding status;
        bool visible;
    };
    // A type 0002 album needs only to be shared, so even a stranger without a key sees it. Type
    // 0003 needs three things at once: shared as 0002, a contact held as 0002, and kVerified. The
    // rows take these away one at a time, and each loss hides the album.
    const Case cases[] = {
        {"0002", "0002", nullptr, PeerStanding::kNoPublicKey, true},
        {"0002", "0002", "0003", PeerStanding::kNotVerified, true},
        {"0002", "0001", "0002", PeerStanding::kVerified, false},  // not shared
        {"0003", "0002", "0002", PeerStanding::kVerified, true},
        {"0003", "0002", "0002", PeerStanding::kNotVerified, false},
        {"0003", "0002", "0002", PeerStanding::kNoPublicKey, false},
        {"0003", "0002", "0003", PeerStanding::kVerified, false},
        {"0003", "0002", nullptr, PeerStanding::kVerified, false},
        {"0003", "0001", "0002", PeerStanding::kVerified, false},
        {"0007", "0002", "0002", PeerStanding::kVerified, false},  // built-in albums are never listed
        {"0008", "0002", nullptr, PeerStanding::kNoPublicKey, false},
        {"0010", "0002", "0002", PeerStanding::kVerified, false},  // a contact's album held here
    };
    for (const Case& c : cases) {
        CT_AlbumInfo album;
        album.AI_AlbumTy.SetValue(c.type);
        album.AI_Offline.SetValue(c.shared);
        CT_ContactBaseInfo contact;
        FillContact(&contact, c.me_to_them ? c.me_to_them : "0001");
        // A stranger is a null contact; the 0001 filled in above is then not passed on.
        EXPECT_EQ(CanSeeAlbum(c.me_to_them ? &contact : nullptr, &album, c.status), c.visible)
            << c.type << " " << c.shared << " " << (c.me_to_them ? c.me_to_them : "stranger") << " "
            << static_cast<int>(c.status);
    }
}

TEST_F(AccessPolicyTest, APictureGoesOutOnlyThroughAnAlbumThatMaySeeIt) {
    AddAlbum(Guid(100), "0003", "0002");  // shared private
    AddAlbum(Guid(101), "0002", "0001");  // public, not shared
    AddAlbum(Guid(102), "0008", "0002");  // the built-in public album
    AddAlbum(Guid(103), "0007", "0002");  // the built-in private album
    AddFile(Guid(200));
    // File 200 sits in two albums, and neither opens it to a stranger: 100 is shared but private,
    // 101 is public but not shared. One album must meet the whole rule; halves from two do not add
    // up.
    Link(Guid(100), Guid(200));
    Link(Guid(101), Guid(200));
    AddFile(Guid(201));
    // CanSeeAlbum refuses to list a type 0008 album, yet a picture in it goes out to a stranger.
    // Listing an album and serving its pictures are separate decisions.
    Link(Guid(102), Guid(201));
    AddFile(Guid(202));
    Link(Guid(103), Guid(202));
    AddFile(Guid(203));  // in no album

    CT_ContactBaseInfo granted;
    FillContact(&granted, "0002");
    struct Case {
        std::string file;
        const CT_ContactBaseInfo* contact;
        PeerStanding status;
        bool visible;
    };
    const Case cases[] = {
        {Guid(200), nullptr, PeerStanding::kNoPublicKey, false},     {Guid(200), &granted, PeerStanding::kVerified, true},
        {Guid(200), &granted, PeerStanding::kNotVerified, false},  {Guid(201), nullptr, PeerStanding::kNoPublicKey, true},
        {Guid(202), nullptr, PeerStanding::kNoPublicKey, false},     {Guid(202), &granted, PeerStanding::kVerified, true},
        {Guid(203), &granted, PeerStanding::kVerified, false},
    };
    for (const Case& c : cases) {
        CT_FileInfo file;
        // Only the id is set, so the answer has to come from the stored albums and links.
        file.FI_FileGUI.SetValue(c.file);
        EXPECT_EQ(CanSeeFile(c.contact, &file, c.status), c.visible) << c.file << " status " << static_cast<int>(c.status);
    }

    bool any_online = false;
    CT_FileInfo file;
    file.FI_FileGUI.SetValue(Guid(200));
    // Album 101 makes the result false although it is not shared, while the online flag comes from
    // album 100. The two answers may rest on different albums.
    EXPECT_FALSE(GetFileAlbumFlags(&file, &any_online)) << "a public album holds it";
    EXPECT_TRUE(any_online);
    file.FI_FileGUI.SetValue(Guid(202));
    EXPECT_TRUE(GetFileAlbumFlags(&file, &any_online));
    file.FI_FileGUI.SetValue(Guid(203));
    EXPECT_TRUE(GetFileAlbumFlags(&file, &any_online));
    // The flag was true after the first call, so this fails if the function only ever sets it and
    // never clears it. A picture in no album counts as not public and not online.
    EXPECT_FALSE(any_online);
}

TEST_F(AccessPolicyTest, ChatFollowsAvailabilityBlockingAndTheOwnStatus) {
    AddContact(Guid(1), "0001", "0003");
    AddContact(Guid(2), "0002", "0001");
    AddContact(Guid(3), "0003", "0001");
    struct Case {
        std::uint32_t availability;
        const char* own;
        std::string sender;
        PeerStanding status;
        bool allowed;
    };
    // At availability 0 a stranger without a key may chat, but one whose verification failed may
    // not: a missing key and a failed check differ. At 1 the sender must be a verified contact,
    // and contact 3 is still refused. At 2 even verified contact 1 is turned away, as he is at 0
    // when the own status is 0004.
    const Case cases[] = {
        {0, "0001", Guid(9), PeerStanding::kNoPublicKey, true},     {0, "0001", Guid(9), PeerStanding::kNotVerified, false},
        {0, "0004", Guid(1), PeerStanding::kVerified, false}, {1, "0001", Guid(9), PeerStanding::kNoPublicKey, false},
        {1, "0001", Guid(1), PeerStanding::kVerified, true},  {1, "0001", Guid(2), PeerStanding::kVerified, true},
        {1, "0001", Guid(3), PeerStanding::kVerified, false}, {1, "0001", Guid(1), PeerStanding::kNoPublicKey, false},
        {2, "0001", Guid(1), PeerStanding::kVerified, false},
    };
    for (const Case& c : cases) {
        // Both options are global and are set for every row, so no row depends on the one before
        // it.
        g_userOptions.SetInt("ChatAvailability", c.availability);
        g_userOptions.SetString("OnlineStatus", c.own);
        EXPECT_EQ(ChatAllowed(c.sender, c.status), c.allowed)
            << c.availability << " " << c.own << " " << c.sender.substr(28) << " " << static_cast<int>(c.status);
    }
}

TEST_F(AccessPolicyTest, ServedPicturesAreSignedWithTheUsersKey) {
    auto* source = new CLiveMemSource();
    ASSERT_TRUE(source->SetData("picture", 7));
    // The old text must be gone after a failure, or a caller could send a signature that belongs
    // to other data.
    std::string signature = "stale";
    EXPECT_EQ(SignServedFile(source, &signature), 1) << "no key";
    EXPECT_EQ(signature, "");
    std::string private_key, public_key;
    ASSERT_TRUE(GenerateKeyPair(1024, &private_key, &public_key));
    g_userOptions.SetString("PrivateKey", private_key);
    EXPECT_EQ(SignServedFile(source, &signature), 0);
    EXPECT_TRUE(RsaVerifyText(public_key, "picture", signature));
    // Signing reads the source through, so it has to be rewound; otherwise sending would go on
    // from the end and deliver nothing.
    EXPECT_EQ(source->GetByteCount(), 0) << "left at its start for sending";
    // The source is still used after signing, so the reference stays with the caller, who gives it
    // up here.
    source->Release();
}
