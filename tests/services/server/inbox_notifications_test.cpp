// Inbox items from packages, comments and the service; invitation notices, coupon claims and
// the routing of view notices.
#include <gtest/gtest.h>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "database/db_groups.h"
#include "database/db_invites.h"
#include "services/server/inbox_items.h"
#include "services/server/notifications.h"
#include "handler_test_support.h"

namespace {

using dbtest::TestGuid;
using handlertest::ServicesTest;

// Collects the lists fired on one named event.
class EventWatch {
  public:
    // GetOrCreate lets a watch be made before anything has fired the event. The tests build their
    // watch ahead of the call they check, so that the subscription is in place when the list is
    // fired.
    explicit EventWatch(const char* name) : event_(GetLiveEventRegistry()->GetOrCreate(name)) {
        id_ = event_->SubscribeEvent(&handle_);
    }
    // The event was given the address of handle_, so the subscription has to end here, before that
    // member is destroyed with the watch.
    ~EventWatch() { event_->Unsubscribe(id_); }
    // The texts of every list fired so far.
    std::vector<std::vector<std::string>> Texts() {
        // Lists are popped, so each one is returned once: a second call gives only what was fired
        // since the first. Tests rely on this to check that a later step fired nothing.
        std::vector<std::vector<std::string>> out;
        while (ArgList* raw = event_->PopArgList(id_)) {
            ArgListRef list(raw);
            std::vector<std::string> texts;
            // A null text becomes "", because a std::string cannot be built from a null pointer;
            // the other texts keep their positions in the list.
            for (std::size_t i = 0; i < list->GetCount(); ++i) texts.push_back(list->Text(i) ? list->Text(i) : "");
            out.push_back(texts);
        }
        return out;
    }

  private:
    CLiveEvent* event_;
    core::OsEvent handle_;
    // Names this watch's subscription, both for popping its lists and for unsubscribing.
    int id_ = 0;
};

// Builds the XML of an invitation by joining strings. Nothing is escaped, so an argument
// containing & or < would break the document. The content GUID and both coupons are fixed;
// packages differ only in the four arguments.
std::string Package(const std::string& sender, const std::string& machine, const std::string& url,
                    const std::string& rating = "0001") {
    return "<TarvoPackage><EmailInvite version=\"1\"><InviteType>0001</InviteType>"
           "<InviteMessage>Come and see</InviteMessage><Sender><ClientGUID>" + sender +
           "</ClientGUID><MachineGUID>" + machine +
           "</MachineGUID><Username>bob</Username><Alias>Bob</Alias><ProfileName>p</ProfileName></Sender>"
           "<InviteContentContainer><GUID>" + TestGuid(0xA1) +
           "</GUID><Name>Trip</Name><Type>0003</Type><Rating>" + rating +
           "</Rating></InviteContentContainer><ServerCoupon>S1</ServerCoupon><ClientCoupon>C1</ClientCoupon>"
           "<WebPresenceURL>" + url + "</WebPresenceURL><DateTime>20260101 10:00:00</DateTime></EmailInvite>"
           "</TarvoPackage>";
}

TEST(InboxItems, TextsAreCutAtCharacterBoundaries) {
    // One character in two UTF-8 bytes. The limit counts characters, not bytes: three of these are
    // six bytes, and a limit of 2 keeps two characters, which is four bytes.
    const std::string umlaut = "\xC3\xA4";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string cut;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {umlaut + umlaut + umlaut, 2, umlaut + umlaut},
        {"a" + umlaut, 1, "a"},
        {std::string(5000, 'x'), services::kInboxTextLimit, std::string(4999, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(services::CutToCharacters(c.text, c.limit), c.cut) << c.text.size();
}

class InboxTest : public ServicesTest {
  protected:
    // Every call writes the same path, so a package has to be opened before the next one is
    // written. The file name matters too: the stored item is looked up by 'invite.tro'.
    std::string WritePackage(const std::string& text) {
        const std::string path = dir_.path() + "/invite.tro";
        testsupport::WriteFile(path, text);
        return path;
    }
};

TEST_F(InboxTest, APackageInvitationIsStoredAsComingFromItsFile) {
    EventWatch inbox("UI_NEWINBOXITEM");
    const std::string bob = TestGuid(0xB0B);
    // The result is 1 when an item was stored and 0 when none was. The second argument is true for
    // a file the user opened and false for one found at start-up.
    EXPECT_EQ(services::OpenInvitePackage(WritePackage(Package(bob, TestGuid(0xB1), "ftp://example.com/x")), true), 1);
    EXPECT_EQ(Count("InBox", "INType = '0001' AND INCLGuid = '" + bob + "'"), "1");
    EXPECT_EQ(Count("InBox", "INWebLnk = ''"), "1") << "an ftp address is not kept";
    // The item keeps the bare file name, without the directory, and its INLinkOk stays 0.
    EXPECT_EQ(Count("InBox", "INWebNam = 'invite.tro' AND INLinkOk = 0"), "1");
    EXPECT_EQ(inbox.Texts().size(), 1u);
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(InboxTest, PackagesThatAreNotInvitationsForUsAddNothing) {
    struct Case {
        std::string sender, machine, rating;
        bool error;
    } cases[] = {
        {handlertest::kMe, TestGuid(0xB1), "0001", true},           // from the user's own account
        {TestGuid(0xB0B), handlertest::kMyMachine, "0001", false},  // another profile here
        {TestGuid(0xB0B), TestGuid(0xB1), "9999", false},            // adult content hidden
        {TestGuid(0xB10C), TestGuid(0xB1), "0001", false},           // blocked sender
    };
    // The block has to be in the database before the loop, since the last case is refused only
    // because of it.
    ASSERT_TRUE(DBAddBlockedContact(TestGuid(0xB10C), "blocked"));
    for (const Case& c : cases) {
        // Cleared on each round so that the count below belongs to this case alone. Only the
        // package from the user's own account reports an error; the other three are dropped
        // silently.
        dialogs_.errors.clear();
        EXPECT_EQ(services::OpenInvitePackage(WritePackage(Package(c.sender, c.machine, "http://x.org", c.rating)), true), 0);
        EXPECT_EQ(dialogs_.errors.size(), c.error ? 1u : 0u) << c.sender;
    }
    EXPECT_EQ(Count("InBox"), "0");

    dialogs_.errors.clear();
    EXPECT_EQ(services::OpenInvitePackage(WritePackage("<TarvoPackage><EmailInvite>"), true), 0);
    EXPECT_EQ(dialogs_.errors.size(), 1u) << "a broken file the user opened is reported";
    // The errors are not cleared before this call, so a count still at 1 afterwards shows that
    // this broken file added none.
    EXPECT_EQ(services::OpenInvitePackage(WritePackage("not xml"), false), 0);
    EXPECT_EQ(dialogs_.errors.size(), 1u) << "one found at start-up is only logged";
}

TEST_F(InboxTest, CommentsAndServerMessagesKeep4999Characters) {
    // The comment text is 5000 characters and the server message 6000; both end up as 4999 in the
    // inbox.
    services::ReceivedComment comment{TestGuid(0xB0B), TestGuid(0xC0), "bob", "Bob", "a.jpg", TestGuid(0xF1),
                                      std::string(5000, 'c')};
    ASSERT_TRUE(services::ReceiveComment(comment));
    srvnotify::ServerMessage message;
    message.Message = std::string(6000, 'm');
    message.PriorityCode = "0000";
    message.URL = std::make_unique<srvnotify::URL>();
    message.URL->URL = "https://example.com/news";
    services::HandleServerMessage(message);
    message.PriorityCode = "0001";
    services::HandleServerMessage(message);  // only logged
    // One row comes from the comment (type 0013) and one from the server message with priority
    // 0000 (type 0011); the repeat with priority 0001 adds no row.
    EXPECT_EQ(Count("InBox"), "2");
    EXPECT_EQ(Count("InBox", "INType = '0013' AND length(INText) = 4999"), "1");
    EXPECT_EQ(Count("InBox", "INType = '0011' AND length(INText) = 4999 AND INWebNam = 'https://example.com/news'"),
              "1");
}

TEST_F(InboxTest, AnUrgentServerMessageIsPostedNotShownFromTheWorker) {
    EventWatch errors("UI_SHOW_ERROR");
    srvnotify::ServerMessage message;
    message.Message = "Maintenance tonight";
    message.PriorityCode = "9999";
    // Nothing runs the UI thread here: the call must come back on its own.
    services::HandleServerMessage(message);
    // A single list is fired, with the message first and the title second.
    EXPECT_EQ(errors.Texts(), (std::vector<std::vector<std::string>>{{"Maintenance tonight", "Server Message"}}));
    EXPECT_EQ(Count("InBox"), "0");
}

TEST_F(InboxTest, PendingCouponsKeepTheirOrder) {
    services::AddPendingServerCoupon("C1");
    services::AddPendingServerCoupon("C2");
    // A coupon containing a semicolon is not kept, so the list read back holds just the other two,
    // in the order they were added.
    services::AddPendingServerCoupon("bad;one");
    std::vector<std::string> coupons;
    services::GetPendingServerCoupons(&coupons);
    EXPECT_EQ(coupons, (std::vector<std::string>{"C1", "C2"}));
    services::ClearPendingServerCoupons();
    // Emptied first, so that the final check speaks for the pending list and not for coupons left
    // from the read above.
    coupons.clear();
    services::GetPendingServerCoupons(&coupons);
    EXPECT_TRUE(coupons.empty());
}

TEST_F(InboxTest, PeerInviteFromTheServiceFiresTheInboxEvent) {
    EventWatch inbox("UI_NEWINBOXITEM");
    // The unread count shown in the main window follows every new item.
    int refreshed = 0;
    services::InboxHooks hooks;
    hooks.refresh_indicator = [&refreshed] { ++refreshed; };
    services::SetInboxHooks(hooks);
    srvnotify::PeerInvite invite;
    invite.InviteType = "0000";
    invite.ClientCoupon = "C9";
    invite.Sender = std::make_unique<srvnotify::Sender>();
    invite.Sender->ClientGUID = TestGuid(0xB0B);
    invite.InviteContentContainer = std::make_unique<srvnotify::InviteContentContainer>();
    invite.InviteContentContainer->Rating = "0001";
    EXPECT_TRUE(services::HandlePeerInvite(invite));
    // The client coupon of the invitation is what the item holds in INSndrG.
    EXPECT_EQ(Count("InBox", "INSndrG = 'C9'"), "1");
    EXPECT_EQ(inbox.Texts().size(), 1u);
    EXPECT_EQ(refreshed, 1);

    ASSERT_TRUE(DBAddBlockedContact(TestGuid(0xB0B), "bob"));
    // With a new coupon, a repeat of C9 cannot be the reason that no item is added.
    invite.ClientCoupon = "C10";
    // The result is true for a blocked sender as well, so it does not tell whether an item was
    // stored; the row count, the event and the refresh count do.
    EXPECT_TRUE(services::HandlePeerInvite(invite));
    EXPECT_EQ(Count("InBox"), "1") << "a blocked sender is ignored";
    EXPECT_TRUE(inbox.Texts().empty());
    EXPECT_EQ(refreshed, 1);
    // The hook refers to the local counter, so it is taken out before that variable ends with the
    // test.
    services::SetInboxHooks({});
}

class InviteTest : public ServicesTest {
  protected:
    // Adds a batch and one invitation in it. The two rows are tied by the batch GUID, and the
    // coupon is the key by which Record finds the invitation. A failed ASSERT_TRUE leaves only
    // this helper; the calling test goes on.
    void AddBatch(const std::string& batch, const char* type, const std::string& coupon) {
        CT_InviteBatch row;
        row.IBBGUID.SetValue(batch);
        row.IBIType.SetValue(type);
        ASSERT_TRUE(DBAddInviteRow(&row));
        CT_InviteRecord record;
        record.IRBGUID.SetValue(batch);
        record.IRIGUID.SetValue(coupon);
        ASSERT_TRUE(DBAddInviteRow(&record));
    }
    // Reads the row afresh on each call, so a record fetched earlier does not show later changes.
    // If the coupon is not found, the check fails and an unfilled record is returned.
    std::unique_ptr<CT_InviteRecord> Record(const std::string& coupon) {
        auto record = std::make_unique<CT_InviteRecord>();
        EXPECT_EQ(DBGetInvite(coupon, record.get()), 1);
        return record;
    }
};

TEST_F(InviteTest, OnlyASignedClaimGrantsAndOnlyTheFirstOne) {
    AddBatch(TestGuid(0xBA7), "0001", TestGuid(0xC1));
    EventWatch updates("INVITE_UPDATE_NOTIFICATION");
    services::CouponClaim claim{TestGuid(0xC1), "ann", "Ann", "0002"};
    services::HandleCouponClaim(TestGuid(0xA), claim, PeerStanding::kNotVerified);
    services::HandleCouponClaim(TestGuid(0xA), claim, PeerStanding::kNoPublicKey);
    EXPECT_TRUE(links_.calls.empty()) << "an unchecked signature grants nothing";
    EXPECT_TRUE(updates.Texts().empty());

    // The first verified claim grants access to its sender. The second, from another sender and
    // with another code, leads to a list call only, and IRStatCG still names the first claimant.
    services::HandleCouponClaim(TestGuid(0xA), claim, PeerStanding::kVerified);
    claim.claim_code = "0001";
    services::HandleCouponClaim(TestGuid(0xB), claim, PeerStanding::kVerified);
    EXPECT_EQ(links_.calls, (std::vector<std::string>{"grant " + TestGuid(0xA), "list " + TestGuid(0xB)}));
    auto record = Record(TestGuid(0xC1));
    EXPECT_EQ(record->IRStatCG.Value(), TestGuid(0xA));
    EXPECT_EQ(record->IRStatPV.value, 1);
    EXPECT_EQ(record->IRStatWV.value, 1);
    // One update for each verified claim; the two unverified ones were already shown to fire
    // nothing.
    EXPECT_EQ(updates.Texts().size(), 2u);
}

TEST_F(InviteTest, DeliveryPublishAndExpiryChangeTheRecords) {
    AddBatch(TestGuid(0xBA7), "0002", TestGuid(0xC1));
    EventWatch updates("INVITE_UPDATE_NOTIFICATION");
    srvnotify::InviteRecipientStatus status;
    // A delivery notice names the single invitation by its coupon, whereas the publish and expiry
    // notices below carry the batch GUID in InviteCoupon.
    status.ClientCoupon = TestGuid(0xC1);
    status.Status = "0002";
    services::HandleInviteDelivery(status);
    EXPECT_EQ(Record(TestGuid(0xC1))->IRStatSE.value, -99);
    status.Status = "0000";
    services::HandleInviteDelivery(status);
    EXPECT_EQ(Record(TestGuid(0xC1))->IRStatSE.value, -98);

    // The batch has type 0002, which counts against the public albums: 3 remaining becomes 2 and
    // used becomes 1. The private counters have to stay at 0.
    g_userOptions.SetInt("PrivateAlbumsRemaining", 0);
    g_userOptions.SetInt("PublicAlbumsRemaining", 3);
    srvnotify::InvitePublishNotification publish;
    publish.InviteCoupon = TestGuid(0xBA7);
    publish.WebPresenceURL = "https://example.com/album";
    services::HandleInvitePublish(publish);
    EXPECT_EQ(UserInt("PrivateAlbumsRemaining"), 0);
    EXPECT_EQ(UserInt("PrivateAlbumsUsed"), 0);
    EXPECT_EQ(UserInt("PublicAlbumsRemaining"), 2);
    EXPECT_EQ(UserInt("PublicAlbumsUsed"), 1);
    EXPECT_EQ(Count("InvBatch", "IBStatus = '0002' AND IBWebURL = 'https://example.com/album'"), "1");

    srvnotify::InviteExpiryNotification expiry;
    expiry.InviteCoupon = TestGuid(0xBA7);
    services::HandleInviteExpiry(expiry);
    expiry.InviteCoupon = TestGuid(0x404);  // unknown: the views still refresh
    services::HandleInviteExpiry(expiry);
    EXPECT_EQ(Count("InvBatch", "IBStatus = '0003'"), "1");
    const auto texts = updates.Texts();
    // Two deliveries, one publish and two expiries, the unknown batch included. ASSERT_EQ stops
    // the test here on a mismatch, because the lines below index into the list.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0][0], "SCA_InviteDeliveryNotification");
    EXPECT_EQ(texts[2], (std::vector<std::string>{"SCA_InvitePublishNotification", TestGuid(0xBA7), "0002"}));
    EXPECT_EQ(texts[4], (std::vector<std::string>{"SCA_InviteExpiryNotification", TestGuid(0x404), "0003"}));
}

TEST_F(ServicesTest, ViewNoticesAreRecordedWithTheHistoryTypes) {
    struct Case {
        const char* content_type;
        const char* action;
        const char* history_type;  // "" for nothing recorded
    } cases[] = {
        {"0001", "0001", "0009"},  // an album viewed
        {"0009", "0001", "0001"},  // a picture viewed
        {"0009", "0002", "0001"},  // a picture downloaded
        {"0001", "0002", "0001"},  // the download notice as sent: a picture
        {"0005", "0001", ""},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        // Each case gets its own GUID, 0xE1 to 0xE5, so the query finds the row of that case
        // alone.
        const std::string guid = TestGuid(0xE0 + ++n);
        services::UserActionNotice notice{c.content_type, guid, "name", c.action, "bob", "Bob"};
        EXPECT_TRUE(services::RouteUserAction(TestGuid(0xB0B), notice));
        // The query joins type and action: an album viewed gives "0009/0001". Where nothing is
        // recorded the query returns an empty string, yet RouteUserAction still returns true.
        const std::string expected = *c.history_type ? std::string(c.history_type) + "/" + c.action : std::string();
        EXPECT_EQ(dbtest::QueryFile(DatabaseFile(), "SELECT ACType || '/' || ACAct FROM ShrActive WHERE ACOGuid = '" + guid + "'"),
                  expected)
            << c.content_type << " " << c.action;
    }
    // Action 0003 is passed on to the links with its code, sender and content GUID.
    services::RouteUserAction(TestGuid(0xB0B), services::UserActionNotice{"0001", TestGuid(0xE9), "n", "0003", "bob", "Bob"});
    services::RouteContactAction(TestGuid(0xB0B), "0001", "bob", "Bob");
    services::RouteContactAction(TestGuid(0xB0B), "0002", "bob", "Bob");
    // The list is complete: none of the five recorded-history cases reached the links, and of the
    // two contact actions only one did.
    EXPECT_EQ(links_.calls, (std::vector<std::string>{"view notice 0003 " + TestGuid(0xB0B) + " " + TestGuid(0xE9),
                                                      "contact notice " + TestGuid(0xB0B)}));
}

}  // namespace
