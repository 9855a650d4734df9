#include "services/peer/peer_server.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/text_chars.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "database/record_helpers.h"
#include "messages/peermsg_envelope.h"
#include "net/net_core.h"
#include "net/peer_budget.h"
#include "net/peer_token.h"
#include "pictures/sized_data.h"
#include "platform/ascii.h"
#include "services/peer/access_policy.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"
#include "services/peer/notice_gate.h"
#include "services/peer/stranger_chats.h"
#include "services/peer/stranger_holds.h"
#include "services/server/inbox_items.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/online_status.h"
#include "services/service_hooks.h"

namespace {

using peermsg::Message;
using peermsg::Request;
using peermsg::Response;

constexpr int kNoAlbum = 1006;  // a listing asked for an album that has no row
// What one user or contact action notice may carry is kMaxActionsPerNotice (net/peer_limits.h): a
// member's program gathers at most that many into one notice; the rest are dropped.

// The accepted reply: a response container with an acknowledgement of code 0.
Response& Accept(Message* reply) {
    reply->request.reset();
    reply->response = std::make_unique<Response>();
    reply->response->ACK = NewPeerStatus();
    return *reply->response;
}

void Refuse(Message* reply) {
    MakePeerErrorResponse(reply, peermsg::kErrorRefused);
}

// The contact row of the sender as the policy may use it: none for a stranger (no key).
bool SenderContact(const std::string& sender, PeerStanding standing, CT_ContactBaseInfo* row) {
    return standing != PeerStanding::kNoPublicKey && ReadContact(sender, row);
}

// Runs work a request asks in its sender's name (a row the user will read as the sender's
// word): at once for a verified sender, with the names it gives itself (`who` null); for a
// sender no known key vouches for (a stranger, a contact whose key has not arrived, a relayed
// request) only once the service has named the id and the request verified with its key, under
// the service's names (stranger_holds.h); never for a failed signature. False when the work
// will not run.
bool ActForSender(const std::string& sender, PeerStanding standing, const char* what,
                  std::function<void(const StrangerName* who)> work) {
    if (standing == PeerStanding::kNotVerified) return false;
    if (standing == PeerStanding::kVerified) {
        work(nullptr);
        return true;
    }
    return HoldUntilNamed(sender, what, [work = std::move(work)](const StrangerName& who) { work(&who); });
}

// Asks the service about a sender that has a contact row. A verified contact is asked about
// whenever it needs; for a sender whose signature could not be checked the look-up is one the
// program makes on a claim's behalf, so it needs admission from the contacts' share
// (net/sender_lookups.h) and the sender's budget.
void AskAboutSender(const std::string& sender, PeerStanding standing) {
    if (standing != PeerStanding::kVerified) {
        if (AdmitContactLookup(sender) && ChargeStrangerWork(kCostLookup)) RequestPeerIdentity(sender);
        return;
    }
    // A contact's notices come in bursts as cheap as he likes: one look-up answers them all. One
    // put off to the end of the gate's time asks only if the user still keeps his row then.
    GateNoticeLookup(NoticeLookup::kIdentity, sender, [sender] {
        if (ReadContact(sender, nullptr)) RequestPeerIdentity(sender);
    });
}

bool AllowOriginalDownload() {
    std::uint32_t allow = 1;
    if (g_userOptions.IsOpen()) g_userOptions.GetInt("AllowOriginalDownload", &allow);
    return allow != 0;
}

Message* NewPeerRequest() {
    auto* message = new Message();
    message->request = std::make_unique<Request>();
    return message;
}

// Asked once however many notices ask for it (services/peer/notice_gate.h): the answer sends
// the one request wanted meanwhile.
void SendAlbumListRequest(const std::string& sender) {
    if (!BeginAlbumListRequest(sender)) return;
    Message* message = NewPeerRequest();
    message->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    // Not sent: no answer will end the wait, so it ends here.
    if (!SendPeerMessageAsync(message, sender, GetClientResponseEvent(), 0, 0)) EndAlbumListRequest(sender);
}

// The album's row from the database; false when it has none.
bool FetchAlbumRow(const std::string& album, CT_AlbumInfo* row) {
    if (!IsGuidText(album)) return false;
    if (!DBGetAlbumInfoFromAlbumGuid(album, row) || !DBWaitForQueue()) return false;
    return !row->AI_AlbumGU.Value().empty() && GuidTextEqual(row->AI_AlbumGU.Value(), album);
}

bool FetchFileRow(const std::string& file, CT_FileInfo* row) {
    if (!IsGuidText(file)) return false;
    DBGetFileInfoAndWait(file, row);
    return !row->FI_FileGUI.Value().empty();
}

// The album's pictures with their rows, in the database's order.
template <class Visit>
void ForEachAlbumFile(const std::string& album, Visit visit) {
    std::unique_ptr<CSelfManagedCollection> files(CSelfManagedCollection::Create("PeerAlbumFiles"));
    if (!files || !DBFetchAlbumFiles(album, files.get()) || !DBWaitForQueue()) return;
    std::vector<CLiveObject*> objects;
    files->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        if (const CT_FileInfo* row = database::FileInfoOf(object)) visit(*row);
    }
    ReleaseLiveObjects(objects);
}

bool IsStatusCode(const std::string& code) {
    return code == kStatusOffline || code == kStatusAvailable || code == kStatusAway || code == kStatusBusy ||
           code == kStatusUnavailable;
}

bool IsRelationCode(const std::string& code) {
    return code == kRelationNone || IsActiveRelation(code);
}

// ---------------------------------------------------------------------------------------
// Handlers

// The key under which an item of a request is counted once: its id in upper case and, for a
// picture, the size asked.
std::string ItemKey(const std::string& id, int width = 0, int height = 0) {
    std::string key = platform::AsciiUpper(id.substr(0, 32));
    if (width || height) key += ':' + std::to_string(width) + 'x' + std::to_string(height);
    return key;
}

void OnRequestImage(const std::string& sender, const peermsg::RequestImage& request, PeerStanding standing,
                    Message* reply) {
    Response& response = Accept(reply);
    CT_ContactBaseInfo contact;
    const bool known = SenderContact(sender, standing, &contact);
    std::vector<std::string> ids, tokens;
    std::vector<std::pair<int, int>> sizes;
    // Each picture is counted once and a few are taken; each is bytes sent from the user's
    // disk and line: past the sender's share the rest is refused.
    RequestItems items(kMaxPicturesPerRequest);
    for (const peermsg::RequestImageInfo& item : request.RequestImageInfo) {
        if (items.Exhausted()) break;
        const RequestItems::Verdict verdict = items.Admit(ItemKey(item.FileGUID, item.ResX, item.ResY));
        if (verdict == RequestItems::Verdict::kCopy || verdict == RequestItems::Verdict::kRefuseUnnamed)
            continue;
        CT_FileInfo file;
        // A size not kept is a decode of the original, made when the push goes: priced now.
        if (verdict == RequestItems::Verdict::kTake &&
            ChargePeerWork(PeerPictureCost(item.ResX, item.ResY)) && IsAcceptedPeerToken(item.Token) &&
            FetchFileRow(item.FileGUID, &file) && CanSeeFile(known ? &contact : nullptr, &file, standing) &&
            ChargePeerWork(PeerDecodePrice(item.ResX, item.ResY, file.FI_ResX.value, file.FI_ResY.value))) {
            ids.push_back(file.FI_FileGUI.Value());
            tokens.push_back(item.Token);
            sizes.emplace_back(item.ResX, item.ResY);
        } else {
            response.ACK->AddError(peermsg::kErrorRefused, CutPeerToken(item.FileGUID));
        }
    }
    // The pictures wait in the sender's line; a line that holds its most already refuses them,
    // and the sender hears "busy" as for any request past its budget.
    if (!ids.empty() && !SendImagesToPeer(ids, tokens, sizes, sender, nullptr)) {
        LogStrangerRefusal("Pictures asked by %s were refused: as many wait for him already.",
                           sender.c_str());
        return MakePeerErrorResponse(reply, peermsg::kErrorRefused, std::string("busy"));
    }
    response.RequestImageResponse = std::make_unique<peermsg::RequestImageResponse>();
}

// A chat shows in the window of the contact whose id it names, under the contact's name. A
// sender whose key is not known is only the id it claims: under the id of a contact whose key
// has not arrived yet, its chat is refused rather than shown as the contact's. The service is
// asked for the contact's key (as sender_lookups admits), so the contact's next chat, signed
// with that key, verifies and is shown.
bool ClaimsAContactsName(const std::string& sender, PeerStanding standing) {
    if (standing != PeerStanding::kNoPublicKey || !ReadContact(sender, nullptr)) return false;
    AskAboutSender(sender, standing);
    LogStrangerRefusal("A chat under the id of a contact whose key is not known yet was refused.");
    return true;
}

// A stranger's chat needs one of the few places strangers may hold at once (each is a chat
// window on the user's screen); a verified contact needs none.
bool ChatPlaceGiven(const std::string& sender, PeerStanding standing) {
    if (standing != PeerStanding::kNoPublicKey) return true;
    if (EnterStrangerChat(sender)) return true;
    LogStrangerRefusal("A chat from a stranger was refused: %d strangers are chatting already.", kMaxStrangerChats);
    return false;
}

// What showing a text costs the user's screen: its lines (every kind of line break, up to as
// many as a stranger's message shows) and its size.
int ShowingCost(const std::string& text) {
    constexpr std::size_t kShownLines = 200;
    const std::size_t lines = std::min(core::CountLineBreaks(text), kShownLines);
    return kCostRequest + static_cast<int>((1 + lines) * kCostLine + text.size() / 1024);
}

// A sender pays for what its chat costs to show (a contact from his own share); past its budget
// the chat is refused busy.
bool ChatPaid(const std::string& sender, const std::string& text) {
    if (ChargePeerWork(ShowingCost(text))) return true;
    LogStrangerRefusal("A chat from %s was refused: its sender spent its budget.", sender.c_str());
    return false;
}

// A stranger who signs his chat (a member found by search, writing to the owner) is shown under
// the name the service gives for his id, once his chat verified with the key it gives for it;
// the chat waits for that (stranger_holds.h). An unsigned one shows as the unknown sender it is.
// False when the chat is refused.
bool ShowStrangersChat(const std::string& sender, PeerStanding standing, std::function<void()> show) {
    const bool stranger = standing == PeerStanding::kNoPublicKey && !ReadContact(sender, nullptr);
    if (stranger && !RequestCanBeNamed() && KnownStrangerName(sender, nullptr)) {
        // Its window would show the name of the member the service named for the id.
        LogStrangerRefusal("An unsigned chat under the id of a member named lately was refused.");
        return false;
    }
    if (!stranger || !RequestCanBeNamed()) {
        if (!ChatPlaceGiven(sender, standing)) return false;
        EnsureChatContact(sender, standing);
        show();
        return true;
    }
    return HoldUntilNamed(sender, "chat", [sender, standing, show = std::move(show)](const StrangerName&) {
        if (ChatPlaceGiven(sender, standing)) show();
    });
}

void OnChatMessage(const std::string& sender, const peermsg::SendChatMessage& chat, PeerStanding standing,
                   Message* reply) {
    if (!ChatAllowed(sender, standing) || ClaimsAContactsName(sender, standing) || !ChatPaid(sender, chat.Message) ||
        !ShowStrangersChat(sender, standing, [sender, text = chat.Message] { PostChatText(sender, text); }))
        return Refuse(reply);
    Accept(reply).SendChatMessageResponse = std::make_unique<peermsg::SendChatMessageResponse>();
}

void OnChatInvite(const std::string& sender, const peermsg::SendChatInvite& invite, PeerStanding standing,
                  Message* reply) {
    if (!ChatAllowed(sender, standing) || ClaimsAContactsName(sender, standing) ||
        !ChatPaid(sender, invite.ContentName + invite.ContentData) ||
        !ShowStrangersChat(sender, standing, [sender, invite] { PostChatInvite(sender, invite); }))
        return Refuse(reply);
    Accept(reply).SendChatInviteResponse = std::make_unique<peermsg::SendChatInviteResponse>();
}

void OnPendingChat(const std::string& sender, PeerStanding standing, Message* reply) {
    if (!ChatAllowed(sender, standing) || ClaimsAContactsName(sender, standing)) return Refuse(reply);
    if (!ReadContact(sender, nullptr)) return MakePeerErrorResponse(reply, peermsg::kErrorUnknownSender);
    PostTypingNotice(sender);
    Accept(reply).NotifyPendingChatMessageResponse =
        std::make_unique<peermsg::NotifyPendingChatMessageResponse>();
}

void OnGetFileInfo(const std::string& sender, const peermsg::GetFileInfo& request, PeerStanding standing,
                   Message* reply) {
    Response& response = Accept(reply);
    response.GetFileInfoResponse = std::make_unique<peermsg::GetFileInfoResponse>();
    CT_ContactBaseInfo contact;
    const bool known = SenderContact(sender, standing, &contact);
    // Each id is looked at once and a few are looked at per request (fewer for a sender no key
    // vouches for), each record answered paid from the sender's share: one request naming one
    // picture 150,000 times answered 86 MB.
    RequestItems items(standing == PeerStanding::kVerified ? kMaxRecordsPerRequest : kStrangerRecordsAtOnce);
    for (const std::string& id : request.FileGUID) {
        if (items.Exhausted()) break;
        const RequestItems::Verdict verdict = items.Admit(ItemKey(id));
        if (verdict == RequestItems::Verdict::kCopy || verdict == RequestItems::Verdict::kRefuseUnnamed)
            continue;
        if (verdict != RequestItems::Verdict::kTake || !ChargePeerWork(kCostRecord)) {
            response.ACK->AddError(peermsg::kErrorRefused, CutPeerToken(id));
            continue;
        }
        CT_FileInfo file;
        if (!FetchFileRow(id, &file)) continue;  // unknown (or empty) ids are skipped
        if (CanSeeFile(known ? &contact : nullptr, &file, standing)) {
            response.GetFileInfoResponse->FileInfo.emplace_back();
            FillFileInfoFromRow(&response.GetFileInfoResponse->FileInfo.back(), file);
        } else {
            response.ACK->AddError(peermsg::kErrorRefused, file.FI_FileGUI.Value());
        }
    }
}

void OnGetAlbumInfoList(const std::string& sender, PeerStanding standing, Message* reply) {
    Response& response = Accept(reply);
    response.GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    CT_ContactBaseInfo contact;
    const bool known = SenderContact(sender, standing, &contact);
    // Read on the peer server's and the router link's threads: the reference keeps the albums
    // while they are listed, whatever the user's stop does meanwhile.
    const CollectionRef<CBaseCollection> albums = HoldGlobalCollection(kAlbumCollectionNumber);
    if (!albums) return;
    std::vector<CLiveObject*> objects;
    albums->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        auto* album = dynamic_cast<CLiveContainerObject*>(object);
        const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
        // The albums the sender may not see are left out without a word: naming them would
        // give away the ids of the user's private and unshared albums to whoever asks.
        if (row && CanSeeAlbum(known ? &contact : nullptr, row, standing)) {
            response.GetAlbumInfoListResponse->AlbumInfo.emplace_back();
            FillAlbumInfoFromRow(&response.GetAlbumInfoListResponse->AlbumInfo.back(), *row);
        }
    }
    ReleaseLiveObjects(objects);
}

// The album a listing asks for, judged as the album list judges it: 0 when it may be listed,
// else the per-item error (1006 no album, 1005 refused).
int JudgeAlbumListing(const std::string& sender, const std::string& album, PeerStanding standing, CT_AlbumInfo* row) {
    if (!FetchAlbumRow(album, row)) return kNoAlbum;
    CT_ContactBaseInfo contact;
    const bool known = SenderContact(sender, standing, &contact);
    return CanSeeAlbum(known ? &contact : nullptr, row, standing) ? 0 : peermsg::kErrorRefused;
}

void OnGetAlbumFileList(const std::string& sender, const peermsg::GetAlbumFileList& request, PeerStanding standing,
                        Message* reply) {
    Response& response = Accept(reply);
    response.GetAlbumFileListResponse = std::make_unique<peermsg::GetAlbumFileListResponse>();
    response.GetAlbumFileListResponse->AlbumGUID = request.AlbumGUID;
    CT_AlbumInfo album;
    if (const int refused = JudgeAlbumListing(sender, request.AlbumGUID, standing, &album)) {
        response.ACK->AddError(refused, CutPeerToken(request.AlbumGUID));
        return;
    }
    // Ids are paid as the records of a listing are, by the bytes: one record's price for each
    // kIdsPaidAtOnce (about 32 KB).
    constexpr int kIdsPaidAtOnce = 512;
    bool paid = true;
    int listed = 0;
    ForEachAlbumFile(album.AI_AlbumGU.Value(), [&](const CT_FileInfo& file) {
        if (!paid || (listed++ % kIdsPaidAtOnce == 0 && !(paid = ChargePeerWork(kCostRecord))))
            return;
        response.GetAlbumFileListResponse->FileGUID.push_back(file.FI_FileGUI.Value());
    });
    if (!paid) response.ACK->AddError(peermsg::kErrorRefused, album.AI_AlbumGU.Value());
}

void OnGetAlbumFileInfoList(const std::string& sender, const peermsg::GetAlbumFileInfoList& request,
                            PeerStanding standing, Message* reply) {
    Response& response = Accept(reply);
    response.GetAlbumFileInfoListResponse = std::make_unique<peermsg::GetAlbumFileInfoListResponse>();
    response.GetAlbumFileInfoListResponse->AlbumGUID = request.AlbumGUID;
    CT_AlbumInfo album;
    if (const int refused = JudgeAlbumListing(sender, request.AlbumGUID, standing, &album)) {
        response.ACK->AddError(refused, CutPeerToken(request.AlbumGUID));
        return;
    }
    // The album is read once whatever its size: the bytes answered are paid, a record for each
    // 32 listed (about 32 KB); past the sender's budget the listing ends, the rest refused whole.
    constexpr int kRecordsPaidAtOnce = 32;
    bool paid = true;
    int listed = 0;
    ForEachAlbumFile(album.AI_AlbumGU.Value(), [&](const CT_FileInfo& file) {
        if (!paid || (listed++ % kRecordsPaidAtOnce == 0 && !(paid = ChargePeerWork(kCostRecord))))
            return;
        response.GetAlbumFileInfoListResponse->FileInfo.emplace_back();
        FillFileInfoFromRow(&response.GetAlbumFileInfoListResponse->FileInfo.back(), file);
    });
    if (!paid) response.ACK->AddError(peermsg::kErrorRefused, album.AI_AlbumGU.Value());
}

void OnStatusUpdate(const std::string& sender, const peermsg::OnlineStatusUpdate& update, PeerStanding standing,
                    Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    // Only a verified contact sets its own status; for another contact the service tells. The
    // status of an id the user keeps no row for is nothing he keeps.
    if (ReadContact(sender, nullptr)) {
        if (standing == PeerStanding::kVerified && IsStatusCode(update.StatusCode) && IsContactIdOnline(sender)) {
            CT_ContactBaseInfo row;
            // The same status again changes nothing: no store, no notice to the views.
            if (!ReadContact(sender, &row) || row.CB_StatusF.Value() != update.StatusCode)
                SetContactStatus(sender, update.StatusCode);
        } else {
            AskAboutSender(sender, standing);
        }
    }
    Accept(reply).OnlineStatusUpdateResponse = std::make_unique<peermsg::OnlineStatusUpdateResponse>();
}

void OnInformPeerType(const std::string& sender, const peermsg::InformPeerType& inform, PeerStanding standing,
                      Message* reply) {
    if (IsOwnClientGuid(sender)) return;  // the reply stays unset
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    std::string type = IsRelationCode(inform.Type) ? inform.Type : std::string(kRelationNone);
    const std::string claimed = type == kRelationPrivate ? std::string(kRelationListed) : type;
    bool told_anew = false;
    bool known = false;
    if (standing == PeerStanding::kVerified) {
        known = ChangeContact(
            sender,
            [&](CT_ContactBaseInfo& row) {
                type = row.CB_MeToThe.Value() == kRelationPrivate ? std::string(kRelationPrivate) : claimed;
                if (row.CB_MeToThe.Value() == type) return false;
                row.CB_MeToThe.SetValue(type);
                told_anew = true;
                return true;
            },
            1, true);
    } else {
        known = ReadContact(sender, nullptr);
    }
    // A sender without a row is a stranger whatever it claims (a member who adds the user is
    // heard through his added-you notice; the user adding him back makes the row): its claim
    // leaves no row and costs no look-up. Nor is a stranger ever told it holds private access.
    if (!known || standing != PeerStanding::kVerified) type = claimed;
    CT_ContactBaseInfo row;
    if (known && ReadContact(sender, &row) && IsRelationshipActive(&row) && !IsContactRecordOnline(&row)) {
        AskAboutSender(sender, standing);
    }
    // The contact has just changed how it holds the user, and may never have heard how the user
    // holds it (it listed the user only now, or forgot him across a restart): it hears it back.
    // Its record then agrees, and the next round changes nothing, so this ends.
    if (told_anew) TellContactHowUserHoldsIt(sender);
    Accept(reply).InformPeerTypeResponse = std::make_unique<peermsg::InformPeerTypeResponse>();
    reply->response->InformPeerTypeResponse->HasPrivateAccess = type == kRelationPrivate;
}

void OnAlbumUpdate(const std::string& sender, PeerStanding standing, Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    // The albums of an id the user keeps no row for are nothing he keeps: asking for them would
    // only cost a look-up of its address.
    if (ReadContact(sender, nullptr)) SendAlbumListRequest(sender);
    Accept(reply).AlbumUpdateResponse = std::make_unique<peermsg::AlbumUpdateResponse>();
}

void OnPermissionUpdate(const std::string& sender, PeerStanding standing, Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    if (ReadContact(sender, nullptr)) {
        // The services in place when it is made tell him (none once they stopped).
        GateNoticeLookup(NoticeLookup::kRelationship, sender, [sender] {
            PeerRequestHooks hooks = GetPeerRequestHooks();
            if (hooks.send_inform_peer_type && ReadContact(sender, nullptr)) hooks.send_inform_peer_type(sender);
        });
        SendAlbumListRequest(sender);
    }
    Accept(reply).PermissionUpdateResponse = std::make_unique<peermsg::PermissionUpdateResponse>();
}

void OnProfileChange(const std::string& sender, PeerStanding standing, Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    if (ReadContact(sender, nullptr)) {
        GateNoticeLookup(NoticeLookup::kProfile, sender, [sender] {
            PeerRequestHooks hooks = GetPeerRequestHooks();
            if (hooks.request_peer_profile && ReadContact(sender, nullptr)) hooks.request_peer_profile(sender);
        });
    }
    Accept(reply).ProfileChangeNotifyResponse = std::make_unique<peermsg::ProfileChangeNotifyResponse>();
}

void OnFetchPendingActions(PeerStanding standing, Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    PeerRequestHooks hooks = GetPeerRequestHooks();
    if (hooks.poll_server_actions) hooks.poll_server_actions();
    Accept(reply).FetchPendingActionsResponse = std::make_unique<peermsg::FetchPendingActionsResponse>();
}

void OnUserActions(const std::string& sender, const peermsg::NotifyUserAction& notice, PeerStanding standing,
                   Message* reply) {
    PeerRequestHooks hooks = GetPeerRequestHooks();
    // A notice carries the few things a member did that his program gathered while the user's
    // was busy; a longer list would add inbox and history rows without end. The views hear once,
    // after the rows are stored.
    const bool acts = ActForSender(
        sender, standing, "view notice", [hooks, sender, actions = notice.UserAction](const StrangerName* who) {
            if (!hooks.user_action) return;
            services::InboxSignalBatch batch;
            const std::size_t count = std::min(actions.size(), kMaxActionsPerNotice);
            for (std::size_t i = 0; i < count; ++i) {
                peermsg::UserAction action = actions[i];
                if (who) {
                    action.UserName = who->username;
                    action.Alias = who->alias;
                }
                hooks.user_action(sender, action);
            }
        });
    if (!acts) return Refuse(reply);
    Accept(reply).NotifyUserActionResponse = std::make_unique<peermsg::NotifyUserActionResponse>();
}

void OnContactActions(const std::string& sender, const peermsg::NotifyContactAction& notice, PeerStanding standing,
                      Message* reply) {
    PeerRequestHooks hooks = GetPeerRequestHooks();
    const bool acts = ActForSender(
        sender, standing, "contact notice",
        [hooks, sender, actions = notice.ContactAction](const StrangerName* who) {
            if (!hooks.contact_action) return;
            services::InboxSignalBatch batch;
            const std::size_t count = std::min(actions.size(), kMaxActionsPerNotice);
            for (std::size_t i = 0; i < count; ++i) {
                peermsg::ContactAction action = actions[i];
                if (who) {
                    action.UserName = who->username;
                    action.Alias = who->alias;
                }
                hooks.contact_action(sender, action);
            }
        });
    if (!acts) return Refuse(reply);
    Accept(reply).NotifyContactActionResponse = std::make_unique<peermsg::NotifyContactActionResponse>();
}

// An invited member's claim: the coupon says which invitation, the claimer's key (asked of the
// service when it is not known) says who claims it.
void OnClaimCoupon(const std::string& sender, const peermsg::ClaimCoupon& claim, PeerStanding standing, Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    Accept(reply).ClaimCouponResponse = std::make_unique<peermsg::ClaimCouponResponse>();
    PeerRequestHooks hooks = GetPeerRequestHooks();
    ActForSender(sender, standing, "coupon claim", [hooks, sender, claim](const StrangerName* who) {
        if (!hooks.claim_coupon) return;
        peermsg::ClaimCoupon named = claim;
        if (who) {
            named.UserName = who->username;
            named.Alias = who->alias;
        }
        hooks.claim_coupon(sender, named, PeerStanding::kVerified);
    });
}

void OnComment(const std::string& sender, const peermsg::SendComment& comment, PeerStanding standing, Message* reply) {
    if (standing == PeerStanding::kNotVerified) return Refuse(reply);
    PeerRequestHooks hooks = GetPeerRequestHooks();
    // The reply comes first, the inbox item after (or once the sender is named).
    std::optional<peermsg::SendComment> now;
    const bool acts = ActForSender(sender, standing, "comment", [&now, hooks, sender, comment](const StrangerName* who) {
        peermsg::SendComment named = comment;
        if (who) {
            named.FromUserName = who->username;
            named.FromAlias = who->alias;
        }
        if (!who) {
            now = std::move(named);  // a verified sender's: handed on below, after the reply
        } else if (hooks.receive_comment) {
            hooks.receive_comment(sender, named);
        }
    });
    if (!acts) return Refuse(reply);
    Accept(reply).SendCommentResponse = std::make_unique<peermsg::SendCommentResponse>();
    if (now && hooks.receive_comment) hooks.receive_comment(sender, *now);
}

}  // namespace

std::unique_ptr<peermsg::ACK> NewPeerStatus() {
    auto ack = std::make_unique<peermsg::ACK>();
    ack->ACKCode = peermsg::kAckSuccess;
    return ack;
}

void MakePeerErrorResponse(Message* reply, int code, std::optional<std::string> text) {
    *reply = peermsg::MakeFailureReply(code, std::move(text));
}

void FillFileInfoFromRow(peermsg::FileInfo* info, const CT_FileInfo& row) {
    info->FileGUID = row.FI_FileGUI.Value();
    info->Name = row.FI_Name.Value();
    info->Size = row.FI_Size.value;
    info->DateTime = row.FI_Date.Value();
    info->Type = row.FI_Type.Value();
    info->ResX = row.FI_ResX.value;
    info->ResY = row.FI_ResY.value;
    info->MD5 = row.FI_MD5.Value();
    info->ColorDepth = row.FI_ColorDe.value;
    info->ContentTypeFlag = row.FI_Content.Value();
    info->TypeMap = row.FI_TypeMap.Value();
    info->CategoryMap = row.FI_Categor.Value();
    info->CurrencyFlag = row.FP_Currenc.Value();
    info->Price = row.FP_Price.value;
    info->CurrencyDecimals = row.FP_CurrDec.value;
    info->Rotation = row.FI_Rotate.value;
    info->Description = row.FI_Descrip.Value();
    info->OwnerComment = row.FI_OwnComm.Value();
    info->OwnerRating = row.FI_OwnRate.value;
    info->CanDownload = AllowOriginalDownload();
}

void FillAlbumInfoFromRow(peermsg::AlbumInfo* info, const CT_AlbumInfo& row) {
    info->AlbumGUID = row.AI_AlbumGU.Value();
    info->Name = FormatAlbumDisplayName(&row);
    info->Description = row.AI_AlbumDe.Value();
    info->Rating = row.AI_AlbumRa.Value();
    info->Type = row.AI_AlbumTy.Value() == kAlbumTypePrivate ? "0009" : "0010";
    info->FileCount = 1;
    info->ModifiedDate = row.AI_AlbumLa.Value();
    info->Password = row.AI_Passwor.Value();
    info->ViewType = row.AI_ViewTyp.Value();
    info->ImageTypesMap = row.AI_AlbumIm.Value();
}

void EnsureChatContact(const std::string& sender, PeerStanding standing) {
    if (IsOwnClientGuid(sender)) return;
    // Only a stranger has no row, and its id is only its claim: nothing is stored for it and the
    // service is not asked who holds the id (its answer would name that member, not the one who
    // wrote). Its chat window shows it as the unknown sender it is.
    if (!ReadContact(sender, nullptr)) return;
    if (standing == PeerStanding::kVerified) {
        ChangeContact(
            sender,
            [](CT_ContactBaseInfo& row) {
                if (IsThemToMeActive(&row)) return false;
                row.CB_ThemToM.SetValue(kRelationChatOnly);
                return true;
            },
            1, true);
    }
    CT_ContactBaseInfo row;
    if (ReadContact(sender, &row) && (!IsContactRecordOnline(&row) || row.CB_Usernam.Value().empty())) {
        AskAboutSender(sender, standing);
    }
}

void DispatchPeerRequest(const GuidKey& sender_key, const Message* request, Message* reply, PeerStanding standing) {
    if (!reply) return;
    if (!request || !request->request) {
        return MakePeerErrorResponse(reply, peermsg::kErrorNoRequest,
                                     std::string(peermsg::kNoRequestMessageText));
    }
    const Request& r = *request->request;
    if (r.SendImage) return MakePeerErrorResponse(reply, peermsg::kErrorNoRequest, std::string());
    const std::string sender = sender_key.str();
    if (!IsGuidText(sender)) {
        LogPrintf("A peer request without a valid sender id was refused.\n");
        return Refuse(reply);
    }
    if (r.RequestImage) return OnRequestImage(sender, *r.RequestImage, standing, reply);
    if (r.SendChatMessage) return OnChatMessage(sender, *r.SendChatMessage, standing, reply);
    if (r.SendChatInvite) return OnChatInvite(sender, *r.SendChatInvite, standing, reply);
    if (r.NotifyPendingChatMessage) return OnPendingChat(sender, standing, reply);
    if (r.GetFileInfo) return OnGetFileInfo(sender, *r.GetFileInfo, standing, reply);
    if (r.GetAlbumInfoList) return OnGetAlbumInfoList(sender, standing, reply);
    if (r.GetAlbumFileList) return OnGetAlbumFileList(sender, *r.GetAlbumFileList, standing, reply);
    if (r.OnlineStatusUpdate) return OnStatusUpdate(sender, *r.OnlineStatusUpdate, standing, reply);
    if (r.InformPeerType) return OnInformPeerType(sender, *r.InformPeerType, standing, reply);
    if (r.GetAlbumFileInfoList) return OnGetAlbumFileInfoList(sender, *r.GetAlbumFileInfoList, standing, reply);
    if (r.AlbumUpdate) return OnAlbumUpdate(sender, standing, reply);
    if (r.PermissionUpdate) return OnPermissionUpdate(sender, standing, reply);
    if (r.ProfileChangeNotify) return OnProfileChange(sender, standing, reply);
    if (r.GetOnlineStatus) {
        Accept(reply).GetOnlineStatusResponse = std::make_unique<peermsg::GetOnlineStatusResponse>();
        reply->response->GetOnlineStatusResponse->StatusCode = GetMyOnlineStatus();
        return;
    }
    if (r.FetchPendingActions) return OnFetchPendingActions(standing, reply);
    if (r.NotifyUserAction) return OnUserActions(sender, *r.NotifyUserAction, standing, reply);
    if (r.NotifyContactAction) return OnContactActions(sender, *r.NotifyContactAction, standing, reply);
    if (r.ClaimCoupon) return OnClaimCoupon(sender, *r.ClaimCoupon, standing, reply);
    if (r.SendComment) return OnComment(sender, *r.SendComment, standing, reply);
}

int PeerDecodePrice(int width, int height, int picture_width, int picture_height) {
    if (width <= 0 || height <= 0) return 0;
    if (pictures::IsProgramRenditionSize(width, height, picture_width, picture_height)) return 0;
    return PeerDecodeCost(picture_width, picture_height);
}
