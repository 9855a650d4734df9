/*
 * Tests the layer between the network core and the services: the connectors that turn answers into
 * events, the send operations, and the handler the core calls for files, streams, failures and
 * discovered neighbours. Most tests use `core`, the fixture's fake, which records what it is
 * handed and lets a test answer later. The two tests at the end take the fake out and start the
 * real core. Outcomes are mostly read from event catchers, which are created before the call under
 * test. Hooks, options, discovery checks and the port mapper are process-wide, so tests clear the
 * ones they set.
 */
#include "services/net_core_control.h"
#include "services/net_sends.h"
#include "services/online_status.h"
#include "services/peer/inbound_handlers.h"
#include "services/peer/local_peer_check.h"
#include "services/transfers/transfer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/data_stream.h"
#include "messages/srvmsg_network.h"
#include "net/net_addresses.h"
#include "net/net_core.h"
#include "net/sender_lookups.h"
#include "support/isolation.h"
#include "services/contacts.h"
#include "services_test_support.h"

using servicestest::Guid;
using servicestest::kOwnId;

namespace {

class NetHandlersTest : public servicestest::ServicesTest {};

// Gives a raw pointer because the connectors and the asynchronous sends take the message over; the
// caller must hand it on and not free it.
srvmsg::Message* ServerRequest() {
    auto* message = new srvmsg::Message();
    message->request = std::make_unique<srvmsg::Request>();
    message->request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    message->request->GetPeerNetworkIdentity->PeerGUID.push_back(Guid(7));
    return message;
}

// The peer-side counterpart, with the same handover of ownership to whatever receives it.
peermsg::Message* PeerRequest() {
    auto* message = new peermsg::Message();
    message->request = std::make_unique<peermsg::Request>();
    message->request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    return message;
}

// A null text becomes an empty string, because building a std::string from null is undefined. A
// missing text then shows up as a failed comparison and not as a crash.
std::string TextAt(const ArgList& list, std::size_t i) {
    return list.Text(i) ? list.Text(i) : "";
}

}  // namespace

// Every connector fires its fixed layout once, and the list it fires owns the documents (the
// sanitizer build would report a document that is never freed or freed twice).
TEST_F(NetHandlersTest, ConnectorsFireTheirListsAndTheListsOwnTheDocuments) {
    servicestest::EventCatcher catcher("TestConnectorEvent");
    // The id is made too long on purpose. The lists must carry the bare id, which is why the
    // checks below compare with Guid(42) alone.
    const std::string peer = Guid(42) + "trailing text is cut";

    // EXPECT and not ASSERT: the fatal form returns without a value, which a lambda that returns
    // the list cannot do.
    auto Next = [&] {
        ArgListRef list = catcher.Pop();
        EXPECT_TRUE(list);
        return list;
    };

    {
        // A server list has four slots: result, request, response and context. Here the context is
        // a plain number, so no cleanup function is given and 77 has to come back unchanged.
        CLiveEventServerEventConnector connector(catcher.event(), 77, nullptr);
        connector.OnServerResponse(ServerRequest(), new srvmsg::Message());
        ArgListRef list = Next();
        ASSERT_EQ(list->GetCount(), 4u);
        EXPECT_EQ((*list)[0], 0);
        EXPECT_NE((*list)[1], 0);
        EXPECT_NE((*list)[2], 0);
        EXPECT_EQ((*list)[3], 77);
    }
    {
        // Static, so that the cleanup lambda can count without capturing anything and stays
        // convertible to a plain function pointer.
        static int cleaned = 0;
        auto* context = new int(5);
        CLiveEventServerEventConnector connector(catcher.event(), reinterpret_cast<std::intptr_t>(context),
                                                 [](std::intptr_t value) {
                                                     delete reinterpret_cast<int*>(value);
                                                     ++cleaned;
                                                 });
        // An error keeps the four-slot layout. The request still travels in slot 1, while the
        // response slot holds 0, so a receiver has to test slot 2 before using it.
        connector.OnServerError(ServerRequest(), TNC_ConnectError);
        ArgListRef list = Next();
        ASSERT_EQ(list->GetCount(), 4u);
        EXPECT_EQ((*list)[0], TNC_ConnectError);
        EXPECT_NE((*list)[1], 0);
        EXPECT_EQ((*list)[2], 0);
        // Lets go of the test's hold on the list, so the cleanup has to have run by the next line.
        // Reading the context after this point would touch freed memory.
        list.reset();
        EXPECT_EQ(cleaned, 1) << "an owned context is cleaned up with the list";
    }
    {
        CLiveEventClientMessageConnector connector(catcher.event());
        // A peer's answer fills five slots, with the standing of its signature in the last. The
        // error list further down has three, so a receiver must look at the result in slot 0
        // before it reads slots 3 and 4.
        connector.OnClientResponse(peer, PeerRequest(), new peermsg::Message(), PeerStanding::kNoPublicKey);
        ArgListRef list = Next();
        ASSERT_EQ(list->GetCount(), 5u);
        EXPECT_EQ((*list)[0], 0);
        EXPECT_EQ(TextAt(*list, 1), Guid(42));
        EXPECT_EQ((*list)[4], static_cast<std::intptr_t>(PeerStanding::kNoPublicKey));
        connector.OnClientError(peer, PeerRequest(), TNC_NotOnline);
        list = Next();
        ASSERT_EQ(list->GetCount(), 3u);
        EXPECT_EQ((*list)[0], TNC_NotOnline);
        EXPECT_EQ(TextAt(*list, 1), Guid(42));
    }
    {
        // Image sends carry no documents, so the list holds just the result and the peer, and both
        // outcomes put the result in slot 0.
        CLiveEventClientSendImageConnector connector(catcher.event());
        connector.OnImagesSent(peer);
        ArgListRef list = Next();
        ASSERT_EQ(list->GetCount(), 2u);
        EXPECT_EQ((*list)[0], 0);
        connector.OnSendImagesError(peer, TNC_Declined);
        list = Next();
        EXPECT_EQ((*list)[0], TNC_Declined);
        EXPECT_EQ(TextAt(*list, 1), Guid(42));
    }
    // Without an event nothing is fired and the documents are freed at once.
    CLiveEventClientMessageConnector silent(nullptr);
    silent.OnClientResponse(peer, PeerRequest(), new peermsg::Message(), PeerStanding::kVerified);
    silent.OnClientError(peer, PeerRequest(), TNC_Error);
    CLiveEventClientSendImageConnector silent_images(nullptr);
    silent_images.OnImagesSent(peer);
    EXPECT_EQ(catcher.Pending(), 0u);
}

TEST_F(NetHandlersTest, SendOperationsHandTheCoreTheirItemsAndFailCleanly) {
    // A null event is accepted here: a peer message may go out with nobody listening for the
    // outcome. The server request further down is refused in the same situation.
    ASSERT_TRUE(SendPeerMessageAsync(PeerRequest(), Guid(3), nullptr, 1, 0));
    ASSERT_EQ(core.peer_calls.size(), 1u);
    EXPECT_EQ(core.peer_calls[0].peer, Guid(3));
    EXPECT_TRUE(core.peer_calls[0].relay);

    // The parallel lists are joined by position: the second item takes Guid(11), the token
    // Guid(21) and the size {0, 0}. A shift of one list against another would send a picture under
    // the wrong token.
    ASSERT_TRUE(
        SendImagesToPeer({Guid(10), Guid(11)}, {Guid(20), Guid(21)}, {{96, 96}, {0, 0}}, Guid(3), nullptr));
    ASSERT_EQ(core.images.size(), 1u);
    ASSERT_EQ(core.images[0].items.size(), 2u);
    EXPECT_EQ(core.images[0].items[1].file_id, Guid(11));
    EXPECT_EQ(core.images[0].items[1].token, Guid(21));
    EXPECT_EQ(core.images[0].items[0].width, 96);
    EXPECT_EQ(core.images[0].items[1].width, 0);

    // A pull has the same joining by position, but is recorded in a list of its own, apart from
    // the pushed images.
    ASSERT_TRUE(RequestImagesFromPeer({Guid(12)}, {Guid(22)}, {{640, 480}}, Guid(4)));
    ASSERT_EQ(core.pulls.size(), 1u);
    EXPECT_EQ(core.pulls[0].items[0].height, 480);

    servicestest::EventCatcher catcher("TestServerAnswers");
    EXPECT_FALSE(SendServerRequestAsync(ServerRequest(), nullptr))
        << "an answer nobody receives is not asked for";
    // The same kind of request goes through once there is an event, so the refusal just before
    // came from the missing receiver and not from the request.
    EXPECT_TRUE(SendServerRequestAsync(ServerRequest(), catcher.event()));

    core.result = TNC_NotRunning;  // a refusing core: everything given is freed, nothing fired
    EXPECT_FALSE(SendPeerMessageAsync(PeerRequest(), Guid(3), catcher.event()));
    EXPECT_FALSE(SendServerRequestAsync(ServerRequest(), catcher.event()));
    EXPECT_FALSE(SendImagesToPeer({Guid(10)}, {}, {}, Guid(3), catcher.event()));
    EXPECT_EQ(catcher.Pending(), 0u);
}

TEST_F(NetHandlersTest, SendServerMessageSyncWaitsForTheAnswerAndGivesTheRequestBack) {
    std::thread worker;
    // The answer comes from a second thread while the caller is still inside
    // SendServerMessageSync, so the call has to wait and the reply has to cross threads.
    core.serve_server = [&](srvmsg::Message* request, IServerRequestEventHandler* handler) {
        worker = std::thread([request, handler] {
            auto* reply = new srvmsg::Message();
            reply->response = std::make_unique<srvmsg::Response>();
            handler->OnServerResponse(request, reply);
            // The serving side deletes the handler after its one callback. The request is not
            // deleted here, because it went back through that callback.
            delete handler;
        });
    };
    // Both messages stay with the caller, here on the stack. That differs from the asynchronous
    // sends, which take their message over.
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    srvmsg::Message reply;
    EXPECT_EQ(SendServerMessageSync(&request, &reply), TNC_OK);
    // Joined before the results are read and before `worker` is used again: assigning to a
    // std::thread that is still joinable ends the program.
    worker.join();
    ASSERT_TRUE(request.request) << "the lent request part comes back";
    EXPECT_TRUE(request.request->GetPeerNetworkIdentity);
    EXPECT_TRUE(reply.response);

    core.serve_server = [&](srvmsg::Message* request, IServerRequestEventHandler* handler) {
        worker = std::thread([request, handler] {
            handler->OnServerError(request, TNC_CommFailure);
            delete handler;
        });
    };
    srvmsg::Message failed;
    // The same request is sent a second time, which relies on its inner part having been put back
    // after the first call. The error code becomes the return value and the reply stays empty.
    EXPECT_EQ(SendServerMessageSync(&request, &failed), TNC_CommFailure);
    worker.join();
    EXPECT_TRUE(request.request);
    EXPECT_FALSE(failed.response);
}

TEST_F(NetHandlersTest, ContactConnectionsMapOntoTheContactRow) {
    AddContact(Guid(1), "0003", "0003");
    TarvoDatabaseImpl& db = GetTarvoDatabase();
    ContactConnectionInfo info;
    // An unknown contact gives TNC_NoRecord whatever is asked for. For a known one the mask
    // decides: a missing key is no error, but asking for addresses that are empty is.
    EXPECT_EQ(db.GetContactConnection(Guid(99), kCCI_PublicKey, &info), TNC_NoRecord);
    EXPECT_EQ(db.GetContactConnection(Guid(99), kCCI_All, &info), TNC_NoRecord);
    EXPECT_EQ(db.GetContactConnection(Guid(1), kCCI_PublicKey, &info), TNC_OK) << "no address asked for";
    EXPECT_EQ(db.GetContactConnection(Guid(1), kCCI_Addresses, &info), TNC_NoRecord) << "empty hosts";

    ContactConnectionInfo update;
    update.internal_address = "10.0.0.2";
    update.external_address = "198.51.100.7";
    update.router_host = "router.example";
    update.router_port = 4000;
    update.public_key = "KEY";
    update.firewalled = true;
    update.alias = "not applied";
    EXPECT_EQ(db.UpdateContactConnection(Guid(99), kCCI_All, update), TNC_NoRecord);
    // The mask names what is to be applied, not the fields that happen to be filled. It has no bit
    // for the alias, so the text set above must go nowhere.
    EXPECT_EQ(db.UpdateContactConnection(
                  Guid(1), kCCI_Addresses | kCCI_Ports | kCCI_PublicKey | kCCI_Firewalled, update),
              TNC_OK);
    // Asking for the addresses also brings the router port and the firewalled flag, although their
    // own mask bits are not given here.
    ASSERT_EQ(db.GetContactConnection(Guid(1), kCCI_Addresses, &info), TNC_OK);
    EXPECT_EQ(info.router_port, 4000);
    EXPECT_TRUE(info.firewalled);
    EXPECT_EQ(info.alias, "") << "fields outside the mask stay";
    EXPECT_EQ(ContactColumn(Guid(1), "CB_ExtHost"), "198.51.100.7") << "stored";
    EXPECT_EQ(ContactColumn(Guid(1), "CB_PublicK"), "KEY");
}

// A contact just added has no addresses yet: the core asks the service for them before its first
// call, and the status it learns there is a status change like any other. Stored silently, the
// contact would count as online when the answer to the adding comes, and would never be told
// how the user holds him.
TEST_F(NetHandlersTest, AStatusTheCoreLearnsIsAnnouncedAsAChange) {
    SetMyOnlineStatus("0001");
    AddContact(Guid(1), "0001", "0003");
    servicestest::EventCatcher changes("CONTACT_NS_STATUS_CHANGE");
    TarvoDatabaseImpl& db = GetTarvoDatabase();
    // Stands for what the service tells the core about a contact. All of it is applied in one
    // update, since kCCI_All is given, and the status is the part that has to fire the event.
    ContactConnectionInfo learnt;
    learnt.internal_address = learnt.external_address = "127.0.0.1";
    learnt.router_host = "127.0.0.1";
    learnt.internal_port = learnt.external_port = 5000;
    learnt.public_key = "KEY";
    learnt.status = "0001";
    ASSERT_EQ(db.UpdateContactConnection(Guid(1), kCCI_All, learnt), TNC_OK);
    EXPECT_EQ(ContactColumn(Guid(1), "CB_StatusF"), "0001");
    EXPECT_EQ(ContactColumn(Guid(1), "CB_IntPort"), "5000");
    ArgListRef list = changes.Pop();
    ASSERT_TRUE(list) << "no status change was announced";
    EXPECT_EQ(TextAt(*list, 0), Guid(1));
    EXPECT_EQ((*list)[1], 1) << "he came online";

    // An update without a status (an address that failed) leaves the status and says nothing.
    learnt.status.clear();
    learnt.local_network = false;
    // Two updates with an empty status, first with the local-network bit alone and then with the
    // full mask. Under kCCI_All the empty text must count as "not given"; storing it would wipe
    // "0001" and make the contact look offline.
    ASSERT_EQ(db.UpdateContactConnection(Guid(1), kCCI_LocalNetwork, learnt), TNC_OK);
    ASSERT_EQ(db.UpdateContactConnection(Guid(1), kCCI_All, learnt), TNC_OK);
    EXPECT_EQ(ContactColumn(Guid(1), "CB_StatusF"), "0001");
    EXPECT_EQ(changes.Pending(), 0u);
}

TEST_F(NetHandlersTest, FileRequestsFollowTheAccessRulesAndTheOriginalSizeSetting) {
    const std::string shared_public = Guid(100), shared_private = Guid(101);
    // The albums differ in the second argument only. In the cases below the picture of the "0002"
    // album goes to a stranger, while the one in the "0003" album needs a contact who was granted
    // access.
    AddAlbum(shared_public, "0002", "0002");
    AddAlbum(shared_private, "0003", "0002");
    const std::string public_file = Guid(200), private_file = Guid(201);
    AddFile(public_file);
    AddFile(private_file);
    Link(shared_public, public_file);
    Link(shared_private, private_file);
    const std::string friend_id = Guid(1), stranger = Guid(2);
    AddContact(friend_id, "0002", "0003");

    testsupport::TempDir dir;
    // These are 13 bytes, the size that the permitted cases expect back.
    ASSERT_TRUE(testsupport::WriteFile(dir.File("p.jpg"), "picture bytes"));
    int opened = 0;
    TransferHooks hooks;
    // The hook hands its caller a new source together with the one reference it is born with. A
    // width or height of 0 asks for the full size, given here as 800 by 600. The counter shows
    // whether a request got this far.
    hooks.open_upload_source = [&](const std::string&, const std::string&, int w, int h, int* dw, int* dh) {
        ++opened;
        auto* source = new CLiveFileSource();
        EXPECT_TRUE(source->Open(dir.File("p.jpg")));
        *dw = w ? w : 800;
        *dh = h ? h : 600;
        return source;
    };
    SetTransferHooks(hooks);
    TarvoNetEventHandlerImpl& handler = GetTarvoNetEventHandler();

    struct Case {
        const char* what;
        std::string peer;
        std::string file;
        int width;
        PeerStanding verification;
        std::uint32_t allow_original;
        int expected;
    };
    // The rows also fix the order of the checks: first whether the file exists, then the access
    // rules, then the size setting. A stranger who asks for the private picture at width 0 with
    // originals turned off breaks two rules and gets TNC_Declined, not TNC_SizeTooLarge.
    const Case cases[] = {
        {"unknown file, even when it would be refused", stranger, Guid(299), 96, PeerStanding::kNotVerified, 1,
         TNC_InvalidParameter},
        {"not an identifier", stranger, "../../etc/passwd", 96, PeerStanding::kVerified, 1, TNC_InvalidParameter},
        {"public picture to a stranger", stranger, public_file, 96, PeerStanding::kNoPublicKey, 1, TNC_OK},
        {"private picture to a stranger", stranger, private_file, 96, PeerStanding::kNoPublicKey, 1, TNC_Declined},
        {"private picture to the granted contact", friend_id, private_file, 96, PeerStanding::kVerified, 1,
         TNC_OK},
        {"private picture, signature does not verify", friend_id, private_file, 96, PeerStanding::kNotVerified, 1,
         TNC_Declined},
        {"full size refused to a permitted peer", friend_id, public_file, 0, PeerStanding::kVerified, 0,
         TNC_SizeTooLarge},
        {"full size to a refused peer", stranger, private_file, 0, PeerStanding::kNoPublicKey, 0, TNC_Declined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for each case, because the option is global and would otherwise keep the value
        // of the case before.
        g_userOptions.SetInt("AllowOriginalDownload", c.allow_original);
        FileSourceInfo info;
        // The counter runs on over the whole table, so a refusal is compared with the count at the
        // start of its own case.
        const int before = opened;
        EXPECT_EQ(handler.OnFileRequest(c.peer, c.file, c.width, c.width, c.verification, &info), c.expected);
        if (c.expected == TNC_OK) {
            ASSERT_NE(info.stream, nullptr);
            EXPECT_EQ(info.size, 13);
            EXPECT_EQ(info.width, 96);
            EXPECT_EQ(info.signature, "") << "the user has no private key";
            // As the core ends a served stream: CloseSource drops ResetSink's reference, and
            // the core lets go of the one OnFileRequest handed over once its message is done.
            ASSERT_EQ(handler.ResetSink(info.stream), 0);
            handler.CloseSource(info.stream);
            info.stream->Release();
        } else {
            EXPECT_EQ(opened, before) << "nothing is opened for a refused request";
        }
    }
    SetTransferHooks({});
    FileSourceInfo info;
    // The same request succeeded in the table above. Only the hooks are gone, so the refusal comes
    // from the missing source and not from the access rules.
    EXPECT_EQ(handler.OnFileRequest(stranger, public_file, 96, 96, PeerStanding::kNoPublicKey, &info), TNC_Declined)
        << "no source can be had";
}

TEST_F(NetHandlersTest, StreamOperationsSetTheStatesTheTransferViewsShow) {
    TarvoNetEventHandlerImpl& handler = GetTarvoNetEventHandler();
    auto* source = new CLiveMemSource();
    ASSERT_TRUE(source->SetData("0123456789", 10));
    ASSERT_EQ(handler.ResetSink(source), 0);
    char buffer[4];
    // `length` goes in as the room in the buffer and comes out as the number of bytes read, so it
    // has to be set again before each call.
    std::size_t length = sizeof buffer;
    ASSERT_EQ(handler.ReadSource(source, buffer, &length), 0);
    EXPECT_EQ(length, 4u);
    source->SetState(kStreamCancelled);
    length = sizeof buffer;
    EXPECT_EQ(handler.ReadSource(source, buffer, &length), -1) << "a cancelled source gives nothing more";
    // 4 of the 10 bytes were read, so closing reports a failure. It must still not turn the
    // cancelled state into a failed one, which would show the user something he did not cause.
    EXPECT_EQ(handler.CloseSource(source), -1) << "short read";
    EXPECT_EQ(source->GetState(), kStreamCancelled) << "a cancelled source stays cancelled";

    // Starts the same source over after the cancellation. This takes a further reference, which
    // the CloseSource after the loop gives back.
    ASSERT_EQ(handler.ResetSink(source), 0);
    ASSERT_TRUE(source->Seek(0));
    // Ten bytes through a four-byte buffer take reads of 4, 4 and 2; the loop leaves at the first
    // nonzero result. With everything read, the close that follows succeeds and marks the source
    // completed.
    for (;;) {
        length = sizeof buffer;
        if (handler.ReadSource(source, buffer, &length) != 0) break;
    }
    EXPECT_EQ(handler.CloseSource(source), 0);
    EXPECT_EQ(source->GetState(), kStreamCompleted);
    // Gives back the reference from `new`, the last one once CloseSource has dropped its own.
    source->Release();

    CLiveMemSink* sink = new CLiveMemSink();
    int asked = 0;
    TransferHooks hooks;
    hooks.open_download_sink = [&](const peermsg::SoapImageAttachmentDescriptor& d) -> CLiveDataSink* {
        ++asked;
        if (d.Token != "wanted") return nullptr;
        // The hook passes a reference along with the sink it returns. Without this AddRef,
        // CloseSink would give back the test's own reference and the state could no longer be
        // examined.
        sink->AddRef();
        return sink;
    };
    SetTransferHooks(hooks);
    peermsg::SoapImageAttachmentDescriptor descriptor;
    CLiveDataSink* opened = nullptr;
    EXPECT_EQ(handler.OpenSink(descriptor, &opened), TNC_Declined) << "nobody waits for this picture";
    descriptor.Token = "wanted";
    ASSERT_EQ(handler.OpenSink(descriptor, &opened), TNC_OK);
    EXPECT_EQ(handler.WriteSink(opened, "abc", 3), 0);
    EXPECT_EQ(handler.CloseSink(opened, true), 0);
    EXPECT_EQ(sink->GetState(), kStreamCompleted);
    EXPECT_EQ(sink->GetLength(), 3u);
    // The completed sink is opened a second time and closed as unfinished. The return value turns
    // to -1 and the state goes from completed to failed.
    ASSERT_EQ(handler.OpenSink(descriptor, &opened), TNC_OK);
    EXPECT_EQ(handler.CloseSink(opened, false), -1);
    EXPECT_EQ(sink->GetState(), kStreamFailed);
    // Uses `sink` and not `opened`: the reference behind `opened` went with CloseSink, and the
    // test's own is what keeps the object alive.
    EXPECT_EQ(handler.WriteSink(sink, "x", 1), -1) << "a failed sink takes nothing";
    EXPECT_EQ(sink->GetRefCount(), 1) << "every reference taken was given back";
    sink->Release();
    // The hook captures locals of this test by reference, so it must be gone before they are.
    SetTransferHooks({});
}

TEST_F(NetHandlersTest, AttachmentFailuresFailTheTransferAndTellOfAFullSizeRefusal) {
    std::vector<std::pair<std::string, int>> failed;
    TransferHooks hooks;
    hooks.fail_transfer = [&](const std::string& token, int result) { failed.emplace_back(token, result); };
    SetTransferHooks(hooks);
    servicestest::EventCatcher disallow("REMOTE_DOWNLOAD_DISALLOW");
    TarvoNetEventHandlerImpl& handler = GetTarvoNetEventHandler();
    handler.OnAttachmentFailure(Guid(5), Guid(6), Guid(7), TNC_OK);
    EXPECT_TRUE(failed.empty()) << "0 means the item finished";
    // The third argument is the token that fail_transfer receives, and the first is the peer named
    // in the event. Both failures reach the hook, but just one of them is a size refusal, so a
    // single event is expected.
    handler.OnAttachmentFailure(Guid(5), Guid(6), Guid(7), TNC_RemoteDelayedDecline);
    handler.OnAttachmentFailure(Guid(5), Guid(6), Guid(8), TNC_SizeTooLarge);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1], std::make_pair(Guid(8), static_cast<int>(TNC_SizeTooLarge)));
    ArgListRef list = disallow.Pop();
    ASSERT_TRUE(list);
    EXPECT_EQ(TextAt(*list, 0), Guid(5));
    EXPECT_FALSE(disallow.Pop()) << "only the size refusal is announced";

    // An owner who cannot be reached is not online, as for a failed peer message; a refusal
    // says nothing of that.
    g_userOptions.SetString("OnlineStatus", "0001");
    // The last code makes the contact online from the start. He has to stay so after the decline
    // and go offline after TNC_CommFailure, so the change can be put down to the second failure.
    AddContact(Guid(5), "0003", "0003", "0001");
    handler.OnAttachmentFailure(Guid(5), Guid(6), Guid(9), TNC_RemoteDelayedDecline);
    EXPECT_TRUE(IsContactIdOnline(Guid(5)));
    handler.OnAttachmentFailure(Guid(5), Guid(6), Guid(9), TNC_CommFailure);
    EXPECT_FALSE(IsContactIdOnline(Guid(5)));
    SetTransferHooks({});
}

// A download the user asked for that failed says which picture, from whom and why.
TEST_F(NetHandlersTest, AFailedDownloadSaysWhy) {
    AddContact(Guid(5), "0003", "0003");
    servicestest::EventCatcher errors("UI_DOWNLOAD_FAILED");
    servicestest::EventCatcher boxes("UI_SHOW_ERROR");
    services::DefaultTransferHost host(nullptr, nullptr);
    const struct {
        int reason;
        const char* says;
    } cases[] = {
        {TNC_CommFailure, "This contact is not online."},
        {TNC_Declined, "The owner no longer shares this picture with you."},
        {services::kFailureNotPlaced, "could not be saved in the download folder"},
        // Cut off at the owner's end, or any other failure: what happened, never the code.
        {TNC_Error, "The transfer broke off before the picture arrived whole."},
        {TNC_StackFailure, "The transfer broke off before the picture arrived whole."},
    };
    for (const auto& c : cases) {
        host.ReportDownloadFailure("beach.jpg", Guid(5), c.reason);
        // [picture, owner, why]: the main window says the failures that come together at once.
        ArgListRef list = errors.Pop();
        ASSERT_TRUE(list);
        EXPECT_EQ(TextAt(*list, 0), "beach.jpg");
        // The owner appears under his user name, not his id. The fixture builds that name from
        // "user" and the end of the id, as in "user0001" for Guid(1).
        EXPECT_EQ(TextAt(*list, 1), "user" + Guid(5).substr(28));
        const std::string why = TextAt(*list, 2);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // The raw result name must not reach the text the user reads, even for failures that have
        // no wording of their own.
        EXPECT_EQ(why.find("TNC_"), std::string::npos) << why;
    }
    // A size refusal is left out here because OnAttachmentFailure already fires
    // REMOTE_DOWNLOAD_DISALLOW for it; reporting it twice would give the user two messages for one
    // picture.
    host.ReportDownloadFailure("big.jpg", Guid(5), TNC_SizeTooLarge);
    EXPECT_FALSE(errors.Pop()) << "the owner's refusal of originals has its own message";
    EXPECT_FALSE(boxes.Pop()) << "no box of its own beside the main window's";
}

// A run that was killed mid-download leaves its partial file where the profile's partial
// downloads are kept; the next start of the transfers removes it, and only what the program
// names there: another profile's, another name's and other folders' files stay.
TEST_F(NetHandlersTest, PartialDownloadsOfAKilledRunGoAtTheNextStart) {
    testsupport::TempDir tmp;
    const char* before = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer
    // serves only to tell a variable that was set from one that was not.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // The id becomes part of the folder name, so it has to be set before the path is asked for.
    g_userOptions.SetString("LocalClientGUID", kOwnId);
    services::DefaultTransferHost host(nullptr, nullptr);
    std::string partial;
    ASSERT_TRUE(host.MakeTempPath(&partial));
    const std::string folder = partial.substr(0, partial.rfind('/'));
    EXPECT_NE(folder.find("downloads-" + kOwnId), std::string::npos) << partial;
    testsupport::WriteFile(partial, "half a picture");
    // Four near misses: an ordinary name in the right folder, "tmp" followed by seven characters
    // where "tmpABCDEF" has six, a fitting name one folder up, and a fitting name in the folder of
    // another profile.
    const std::string others[] = {folder + "/notes.txt", folder + "/tmp1234567",
                                  folder.substr(0, folder.rfind('/')) + "/tmpABCDEF",
                                  folder.substr(0, folder.rfind('/')) + "/downloads-" + Guid(9) + "/tmpABCDEF"};
    std::filesystem::create_directories(folder.substr(0, folder.rfind('/')) + "/downloads-" + Guid(9));
    for (const std::string& other : others) testsupport::WriteFile(other, "not ours to remove");
    {
        services::CTransferManager manager(&host);
        // No download is queued, so starting the manager is all that can bring the clean-up about.
        // The block ends the manager before the files are looked at.
        manager.Start();
        manager.Stop();
    }
    EXPECT_FALSE(std::filesystem::exists(partial));
    for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
    // A variable that was unset is removed again, since an empty TMPDIR is not the same as none.
    if (before) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// A member who is no contact (a public search result's owner) is asked: the network finds
// him; a contact is asked only while online.
TEST_F(NetHandlersTest, AStrangersDownloadIsAskedForAtOnce) {
    services::DefaultTransferHost host(nullptr, nullptr);
    EXPECT_TRUE(host.IsPeerOnline(Guid(77)));
    AddContact(Guid(6), "0001", "0001", "0000");  // known, related neither way: no status kept
    EXPECT_TRUE(host.IsPeerOnline(Guid(6)));
    // The status "0000" is the same as for Guid(6); only the relation codes differ. With "0003" on
    // both sides the stored status is believed, and the contact counts as offline.
    AddContact(Guid(5), "0003", "0003", "0000");
    EXPECT_FALSE(host.IsPeerOnline(Guid(5)));
}

// The list of downloads kept across a restart: how each ended, and the unfinished ones to be
// queued again (a row of an earlier version, "0001", counts as unfinished).
TEST_F(NetHandlersTest, SavedDownloadsKeepHowTheyEnded) {
    services::DefaultTransferHost host(nullptr, nullptr);
    using services::SavedDownload;
    ASSERT_TRUE(host.SaveDownloads({SavedDownload{Guid(1), Guid(5), "a.jpg", services::kTransferDone, 459},
                                    SavedDownload{Guid(2), Guid(5), "b.jpg", services::kTransferFailed, 0},
                                    SavedDownload{Guid(3), Guid(5), "c.jpg", services::kTransferQueued, 0},
                                    SavedDownload{Guid(4), Guid(5), "d.jpg", 1, 0},
                                    SavedDownload{Guid(6), "", "e.jpg", services::kTransferNotResumed, 0}}));
    std::vector<SavedDownload> loaded = host.LoadSavedDownloads();
    // Sorted by name so that the checks do not depend on the order the rows are loaded in; indexes
    // 0 to 4 then stand for a.jpg to e.jpg.
    std::sort(loaded.begin(), loaded.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[4].state, services::kTransferNotResumed);
    EXPECT_EQ(loaded[0].state, services::kTransferDone);
    EXPECT_EQ(loaded[0].bytes_total, 459);
    EXPECT_EQ(loaded[0].peer_id, Guid(5));
    EXPECT_EQ(loaded[1].state, services::kTransferFailed);
    EXPECT_EQ(loaded[2].state, services::kTransferQueued);
    EXPECT_EQ(loaded[3].state, services::kTransferQueued);
    // Rows are deleted by file id alone, including the one that was saved with an empty peer id.
    for (const SavedDownload& d : loaded) host.DeleteSavedDownload(d.file_id);
    EXPECT_TRUE(host.LoadSavedDownloads().empty());
}

TEST_F(NetHandlersTest, OnlineStatusChangesAreAnnounced) {
    servicestest::EventCatcher changes("NS_STATUS_CHANGE");
    struct Step {
        const char* code;
        std::intptr_t announced;
    };
    // For the user himself "0001" and "0003" count as online, "0002" and "0000" do not. "0002"
    // comes twice to show that a call which changes nothing is announced as well.
    const Step steps[] = {{"0001", 1}, {"0002", 0}, {"0002", 0}, {"0000", 0}, {"0003", 1}};
    for (const Step& step : steps) {
        SetMyOnlineStatus(step.code);
        ArgListRef list = changes.Pop();
        ASSERT_TRUE(list) << step.code << ": fired for every call";
        EXPECT_EQ((*list)[0], step.announced) << step.code;
        EXPECT_EQ(GetMyOnlineStatus(), step.code);
    }
    EXPECT_TRUE(IsOnline());
    // A contact with "0002" counts as online, although the same code announced the user himself as
    // offline above. The two readings must not be merged into one helper.
    AddContact(Guid(1), "0003", "0003", "0002");
    AddContact(Guid(2), "0003", "0003", "0000");
    EXPECT_TRUE(IsContactIdOnline(Guid(1)));
    EXPECT_FALSE(IsContactIdOnline(Guid(2)));
    // Someone who is no contact is not online by this function, while the transfer host's
    // IsPeerOnline says yes for him. Callers have to pick the one whose answer for strangers they
    // want.
    EXPECT_FALSE(IsContactIdOnline(Guid(3)));
}

// Signed out (the fixture's status), a discovery call only marks a known contact local.
TEST_F(NetHandlersTest, LocalDiscoveryOnlyMarksAKnownContactLocal) {
    AddContact(Guid(1), "0003", "0003");
    servicestest::EventCatcher found("LOCAL_PEER_DISCOVERY");
    TarvoNetEventHandlerImpl& handler = GetTarvoNetEventHandler();
    // Four announcements: the user himself, an unknown member, a text that is no id, and a known
    // contact. The names that come with the last one differ from the stored ones, so that the
    // check at the end can tell whether they were taken over.
    handler.OnLocalPeerFound(kOwnId, "me", "me");
    handler.OnLocalPeerFound(Guid(9), "stranger", "claims anything");
    handler.OnLocalPeerFound("not an id", "x", "y");
    handler.OnLocalPeerFound(Guid(1), "other name", "other alias");
    EXPECT_EQ(found.Pending(), 0u);
    ContactConnectionInfo info;
    ASSERT_EQ(GetTarvoDatabase().GetContactConnection(Guid(1), kCCI_LocalNetwork, &info), TNC_OK);
    EXPECT_TRUE(info.local_network);
    EXPECT_EQ(ContactColumn(Guid(1), "CB_IsLocal"), "0") << "kept in memory only";
    EXPECT_EQ(ContactColumn(Guid(1), "CB_Usernam"), "user0001") << "names are not taken from the call";
}

namespace net_handlers_test {

// One identity the service knows.
struct KnownId {
    std::string id;
    std::string user;
    std::string alias;
};

// The service answers the question core.server[i] holds with the identities `known`.
void Answer(servicestest::FakeCoreCalls& core, std::size_t i, const std::vector<KnownId>& known) {
    auto* reply = new srvmsg::Message();
    reply->response = std::make_unique<srvmsg::Response>();
    reply->response->GetPeerNetworkIdentityResponse = std::make_unique<srvmsg::GetPeerNetworkIdentityResponse>();
    for (const KnownId& k : known) {
        srvmsg::PeerNetworkIdentity identity;
        identity.PeerGUID = k.id;
        identity.Username = k.user;
        identity.Alias = k.alias;
        reply->response->GetPeerNetworkIdentityResponse->PeerNetworkIdentity.push_back(std::move(identity));
    }
    servicestest::FakeCoreCalls::ServerCall& call = core.server.at(i);
    // The handler takes the request over, so a question can be answered once. Its pointer is null
    // from then on, which the flood test uses to tell answered questions from open ones.
    call.handler->OnServerResponse(call.request.release(), reply);
}

// Gives the id asked about, or a text that equals no id if the question has another shape, so that
// a wrong question fails as a comparison. Call it before Answer, which takes the request away.
std::string AskedId(const servicestest::FakeCoreCalls& core, std::size_t i) {
    const srvmsg::Message& asked = *core.server.at(i).request;
    if (!asked.request || !asked.request->GetPeerNetworkIdentity ||
        asked.request->GetPeerNetworkIdentity->PeerGUID.size() != 1)
        return "(not one identity question)";
    return asked.request->GetPeerNetworkIdentity->PeerGUID[0];
}

}  // namespace net_handlers_test

// A member announced on the local network who is not an active contact is offered only after
// the service confirmed his id, under the service's names, and each id is asked once.
TEST_F(NetHandlersTest, LocalDiscoveryOffersAStrangerOnlyOnceTheServiceKnowsHim) {
    using net_handlers_test::Answer;
    using net_handlers_test::AskedId;
    // Answers are remembered process-wide, so what an earlier test learned is dropped before the
    // questions are counted.
    ForgetLocalPeerChecks();
    AddContact(Guid(1), "0003", "0003");  // active
    AddContact(Guid(2), "0003", "0000");  // not active in the user's list
    servicestest::EventCatcher found("LOCAL_PEER_DISCOVERY");
    TarvoNetEventHandlerImpl& handler = GetTarvoNetEventHandler();
    // Returns nothing, so the fatal ASSERT forms are allowed inside. They leave just this lambda,
    // and the test goes on after the call.
    auto Expect = [&](const std::string& id, const std::string& user, const std::string& alias) {
        ArgListRef list = found.Pop();
        ASSERT_TRUE(list) << id << " is offered";
        ASSERT_EQ(list->GetCount(), 3u);
        EXPECT_EQ(TextAt(*list, 0), id);
        EXPECT_EQ(TextAt(*list, 1), user);
        EXPECT_EQ(TextAt(*list, 2), alias);
    };

    handler.OnLocalPeerFound(Guid(5), "claimed", "Claimed");
    EXPECT_TRUE(core.server.empty()) << "signed out: nobody is asked about";
    SetMyOnlineStatus("0001");
    // The user is signed in by now, so the option alone has to keep the question back. It is
    // turned on again before the steps that expect questions.
    g_userOptions.SetInt("SearchLocalNetwork", 0);
    handler.OnLocalPeerFound(Guid(5), "claimed", "Claimed");
    EXPECT_TRUE(core.server.empty()) << "the offer is turned off";
    g_userOptions.SetInt("SearchLocalNetwork", 1);

    handler.OnLocalPeerFound(kOwnId, "me", "me");
    handler.OnLocalPeerFound(Guid(1), "other", "Other");
    EXPECT_TRUE(core.server.empty()) << "own id and active contact are not asked about";

    // A flood of announcements of one id while the question is on its way: one question.
    for (int i = 0; i < 20; ++i) handler.OnLocalPeerFound(Guid(5), "claimed", "Claimed");
    handler.OnLocalPeerFound(Guid(6), "ghost", "Ghost");
    handler.OnLocalPeerFound(Guid(2), "lapsed", "Lapsed");
    ASSERT_EQ(core.server.size(), 3u);
    EXPECT_EQ(AskedId(core, 0), Guid(5));
    EXPECT_EQ(AskedId(core, 1), Guid(6));
    EXPECT_EQ(AskedId(core, 2), Guid(2));
    EXPECT_EQ(found.Pending(), 0u) << "nothing is offered before the service answered";

    // This answer also names Guid(6), which question 0 did not ask about. It must not count as a
    // confirmation: only question 1 may decide on that id, and its answer is empty.
    Answer(core, 0, {{Guid(5), "bob", "Bob B"}, {Guid(6), "not asked", "Not Asked"}});
    Expect(Guid(5), "bob", "Bob B");
    Answer(core, 1, {});  // the service does not know Guid(6)
    Answer(core, 2, {{Guid(2), "", ""}});  // confirmed without names: the announced ones
    Expect(Guid(2), "lapsed", "Lapsed");
    EXPECT_EQ(found.Pending(), 0u) << "an id the service does not confirm is never offered";

    // Answers are remembered for the sign-in: no second question, the confirmed one is offered again.
    handler.OnLocalPeerFound(Guid(5), "someone else", "Someone Else");
    handler.OnLocalPeerFound(Guid(6), "ghost", "Ghost");
    EXPECT_EQ(core.server.size(), 3u);
    Expect(Guid(5), "bob", "Bob B");
    EXPECT_EQ(found.Pending(), 0u);

    // An answer to a question of an earlier sign-in is dropped; the new sign-in asks afresh.
    handler.OnLocalPeerFound(Guid(7), "late", "Late");
    ASSERT_EQ(core.server.size(), 4u);
    // The checks are forgotten while question 3 is still open, as when the user signs in again
    // before the service has answered.
    ForgetLocalPeerChecks();
    Answer(core, 3, {{Guid(7), "late", "Late"}});
    EXPECT_EQ(found.Pending(), 0u);
    // Guid(6) had been refused before. The fifth question shows that refusals are forgotten along
    // with the confirmations.
    handler.OnLocalPeerFound(Guid(6), "ghost", "Ghost");
    EXPECT_EQ(core.server.size(), 5u);

    // This very account, announced under another id (another program of it, or an id it had
    // before): never offered, whether the announcement or the service names it.
    g_userOptions.SetString("Username", "Me");
    // User names are compared without regard to case: "me" here and "ME" in the service's answer
    // below both match "Me".
    handler.OnLocalPeerFound(Guid(8), "me", "Me");
    EXPECT_EQ(core.server.size(), 5u) << "not even asked about";
    handler.OnLocalPeerFound(Guid(9), "someone", "Someone");
    ASSERT_EQ(core.server.size(), 6u);
    Answer(core, 5, {{Guid(9), "ME", "Me"}});
    EXPECT_EQ(found.Pending(), 0u);
    ForgetLocalPeerChecks();
}

// Announcements under made-up ids cost at most the strangers' few look-ups a minute, and the ids
// the service did not know never fill the table: after an hour of such floods, a real
// neighbour's announcement is still asked about and offered.
TEST_F(NetHandlersTest, LocalDiscoveryFloodsCostFewLookUpsAndNeverShutANeighbourOut) {
    using net_handlers_test::Answer;
    ForgetLocalPeerChecks();
    // The allowance for look-ups is shared process-wide, so what earlier tests used up is given
    // back before the first minute is counted.
    TEST_ClearSenderLookups();
    SetMyOnlineStatus("0001");
    g_userOptions.SetInt("SearchLocalNetwork", 1);
    servicestest::EventCatcher found("LOCAL_PEER_DISCOVERY");
    TarvoNetEventHandlerImpl& handler = GetTarvoNetEventHandler();
    // Taken from the default limits, so the bound below follows if the allowance is changed.
    const int a_minute = CSenderLookups::Limits{}.per_minute;
    int made_up = 0;
    for (int minute = 0; minute < 60; ++minute) {
        const std::size_t before = core.server.size();
        // The expression gives 60 announcements for each simulated minute, so 3600 over the hour,
        // each under an id not used before.
        for (int i = 0; i < 1200 / 60 * 3; ++i) {
            char id[33];
            // Padded to 32 hexadecimal digits, so that the id has the form of a real one; the
            // buffer has one place more for the terminator.
            std::snprintf(id, sizeof id, "%032X", 0x900000 + made_up++);
            handler.OnLocalPeerFound(id, "ghost", "Ghost");
            // The service knows none of them; it answers as it is asked.
            while (core.server.size() > before && core.server.back().request) Answer(core, core.server.size() - 1, {});
        }
        EXPECT_LE(core.server.size() - before, static_cast<std::size_t>(a_minute)) << "minute " << minute;
        // Stands in for the passing of a minute, so that no real time has to be waited for.
        TEST_ClearSenderLookups();  // the next minute's admissions
    }
    // Without this check the neighbour might be asked about merely because the table had never
    // filled up.
    EXPECT_GT(core.server.size(), static_cast<std::size_t>(kLocalPeerIdsRemembered)) << "more refused than remembered";
    EXPECT_EQ(found.Pending(), 0u);
    const std::size_t asked = core.server.size();
    handler.OnLocalPeerFound(Guid(40), "neighbour", "Neighbour");
    ASSERT_EQ(core.server.size(), asked + 1) << "the neighbour is asked about";
    Answer(core, asked, {{Guid(40), "neighbour", "Neighbour"}});
    EXPECT_EQ(found.Pending(), 1u) << "and offered";
    ForgetLocalPeerChecks();
    TEST_ClearSenderLookups();
}

namespace {
// Port 5272 plays the port that cannot be mapped and gives 1; other ports give 0, which is
// success. Removals are kept with repeats, so a double removal would show. They arrive from the
// router thread, so `removed` is read after FinishRouterWork.
struct FakeMapper : IPortMapper {
    std::vector<int> removed;
    int AddPortMapping(int external_port, int, const std::string&, std::string*) override {
        return external_port == 5272 ? 1 : 0;
    }
    void RemovePortMapping(int external_port) override { removed.push_back(external_port); }
};
}  // namespace

// A discovery port from the environment is the core's for listening and for broadcasting: the
// programs started with it meet only each other (each test's programs a port of their own).
TEST_F(NetHandlersTest, TheDiscoveryPortOfTheEnvironmentIsTheCores) {
    CLiveOption global;
    ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5\\Global"));
    for (const char* given : {"40123", "none"}) {
        // Set for one round and put back at its end. "none" is not a number, and the core must
        // then be left without either property rather than be given port 0.
        testsupport::ScopedVariable port("TARVO_DISCOVERY_PORT", given);
        // Takes the fixture's fake out, so that the start below brings up the real core, whose
        // properties are then read.
        SetNetCoreCalls(nullptr);
        ASSERT_TRUE(StartNetCore(global));
        TarvoNetCore* running = TarvoNetCore::Instance();
        ASSERT_NE(running, nullptr);
        int listen = 0, broadcast = 0;
        if (std::string(given) == "none") {
            EXPECT_FALSE(running->GetIntProperty("LocalDiscoveryPort", &listen, false)) << "the usual port stays";
            EXPECT_FALSE(running->GetIntProperty("LocalBroadcastPort", &broadcast, false));
        } else {
            EXPECT_TRUE(running->GetIntProperty("LocalDiscoveryPort", &listen, false));
            EXPECT_TRUE(running->GetIntProperty("LocalBroadcastPort", &broadcast, false));
            EXPECT_EQ(listen, 40123);
            EXPECT_EQ(broadcast, 40123);
        }
        // No option store is passed, so there is nothing to write properties back to. The core has
        // to stop within the round, because the next one starts it under another value of the
        // variable.
        StopNetCore(nullptr);
    }
}

TEST_F(NetHandlersTest, CoreStartStopAndSignOut) {
    CLiveOption global;
    ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5\\Global"));
    global.Register("ServerURL", "Global", CLiveOption::kTypeString);
    global.SetString("ServerURL", "https://service.example/Qarn/msh");
    SetNetCoreCalls(nullptr);
    EXPECT_FALSE(StartPeerServer(5300)) << "the core does not run";
    ASSERT_TRUE(StartNetCore(global));
    // The fake is put back for the calls that follow, while the real core object stays up and is
    // looked at through Instance().
    SetNetCoreCalls(&core);
    TarvoNetCore* running = TarvoNetCore::Instance();
    ASSERT_NE(running, nullptr);
    std::string value;
    ASSERT_TRUE(running->GetProperty("ServerURL", &value, true));
    EXPECT_EQ(value, "https://service.example/Qarn/msh");
    ASSERT_TRUE(running->GetProperty("DeleteRequestResponseObjectPolicy", &value, true));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(running->GetDatabase(), &GetTarvoDatabase());

    FakeMapper mapper;
    SetPortMapper(&mapper);
    IPortMapper* remembering = GetRememberingPortMapper();
    // The wrapper passes the mapper's result on and remembers successes only. 5272 gave 1, so it
    // must be missing from the removals later, while the free port must be there.
    EXPECT_EQ(remembering->AddPortMapping(5272, 5272, "Tarvo", nullptr), 1);
    // A free port, not the one every Tarvo on this machine starts from.
    const int free = testsupport::UnusedLoopbackPort();
    EXPECT_EQ(remembering->AddPortMapping(free, free, "Tarvo", nullptr), 0);
    ASSERT_TRUE(StartPeerServer(free));
    ASSERT_TRUE(StartPeerServer(free)) << "a running server is restarted";
    EXPECT_TRUE(mapper.removed.empty()) << "a restart keeps the mapping it was started for";
    // Removing the mapping belongs to this stop. The restart just before also ended a server, but
    // had to leave the port mapped.
    ASSERT_TRUE(StopPeerServer());
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));  // handed to the router thread
    EXPECT_EQ(mapper.removed, std::vector<int>{free}) << "sign-out removes what was mapped, once";
    // Nothing is remembered any more, so this must not remove the port a second time.
    RemovePortMappings();
    SetPortMapper(nullptr);
    // Waits for anything still queued, since otherwise the count could be checked before a second
    // removal had arrived. `mapper` is a local, and its pointer was taken out just before.
    ASSERT_TRUE(FinishRouterWork(std::chrono::seconds(30)));
    EXPECT_EQ(mapper.removed.size(), 1u);

    // The core never got a ClientGUID (no profile was pushed): the user's own stays.
    running->SetProperty("ServerURL", "https://moved.example/Qarn/msh");
    SetNetCoreCalls(nullptr);
    StopNetCore(&g_userOptions);
    EXPECT_EQ(TarvoNetCore::Instance(), nullptr);
    EXPECT_FALSE(IsNetCoreRunning());
    ASSERT_TRUE(g_userOptions.GetString("ClientGUID", &value));
    EXPECT_EQ(value, kOwnId);
    ASSERT_TRUE(g_userOptions.GetString("ServerURL", &value));
    EXPECT_EQ(value, "https://moved.example/Qarn/msh");
    EXPECT_FALSE(StopPeerServer()) << "nothing runs any more";
}
