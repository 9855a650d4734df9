#include "services/peer/client_responses.h"

#include <memory>
#include <set>
#include <vector>

#include "core/arg_list.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/live_thumb_object.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "net/net_result.h"
#include "platform/ascii.h"
#include "platform/random.h"
#include "services/contacts.h"
#include "services/service_sender.h"
#include "services/transfers/sharing_links.h"

namespace services {
namespace {

constexpr unsigned kAnswerMsg = 1;
constexpr unsigned kQuitMsg = 2;
constexpr unsigned kHandedMsg = 3;

std::string Upper(const std::string& guid) { return platform::AsciiUpper(guid.substr(0, 32)); }

constexpr int kAlbumNoLongerSharedText = 29206;

void SetCollectionMessage(const std::string& collection, int string_id) {
    ArgList list;
    list.PushOwnedText(collection);
    list.PushOwnedText(LoadTarvoString(string_id));
    core::FireNamedEvent("UI_SET_COLLECTION_MESSAGE", list);
}

template <class Row>
Row* RowOf(CLiveObject* object) {
    auto* container = dynamic_cast<CLiveContainerObject*>(object);
    return container ? container->GetData<Row>() : nullptr;
}

}  // namespace

CLiveCollection* FindOrCreateCollection(const std::string& name, bool* existed) {
    CLiveCollection* found = GetLiveCollectionManager()->FindCollection(name);
    if (existed) *existed = found != nullptr;
    return found ? found : CSelfManagedCollection::Create(name);
}

CClientResponseHandler::CClientResponseHandler(CBaseCollection* remote_albums, CBaseCollection* contacts)
    : remote_albums_(remote_albums), contacts_(contacts) {}

CClientResponseHandler::~CClientResponseHandler() { Stop(); }

bool CClientResponseHandler::Start() {
    if (running_.load()) return true;
    event_ = GetLiveEventRegistry()->GetOrCreate(nullptr, "CClientResponseHandler::m_pEvResult");
    event_->SubscribeQueue(&queue_, kAnswerMsg, 0);
    running_.store(true);
    worker_ = std::thread([this] { Run(); });
    return true;
}

void CClientResponseHandler::Stop() {
    if (!running_.exchange(false)) return;
    event_->UnsubscribeQueue(&queue_);
    queue_.PostEmpty(kQuitMsg);
    if (worker_.joinable()) worker_.join();
    unsigned msg = 0;
    ArgList item;
    while (queue_.Wait(&msg, &item, 0)) {
        if (msg == kHandedMsg) ArgListRef(reinterpret_cast<ArgList*>(item[0]));
    }
}

void CClientResponseHandler::Post(ArgListRef answer) {
    if (!answer) return;
    ArgList item;
    item.Push(answer.release());
    queue_.Post(kHandedMsg, std::move(item));
}

void CClientResponseHandler::Run() {
    core::SetCurrentThreadName("ClientResponses");
    for (;;) {
        unsigned msg = 0;
        ArgList item;
        if (!queue_.Wait(&msg, &item, CLiveListenerQueue::kInfinite)) continue;
        if (msg == kQuitMsg) return;
        ArgListRef answer;
        if (msg == kHandedMsg) {
            answer.reset(reinterpret_cast<ArgList*>(item[0]));
        } else if (msg == kAnswerMsg) {
            auto* event = reinterpret_cast<CLiveEvent*>(item[0]);
            answer.reset(event ? event->PopArgList(static_cast<int>(item[1])) : nullptr);
        }
        if (!answer) continue;
        try {
            ProcessResponse(*answer);
        } catch (const std::exception& e) {
            LogPrintf("A client answer could not be merged: %s\n", e.what());
        }
    }
}

void CClientResponseHandler::ProcessResponse(const ArgList& answer) {
    const int code = static_cast<int>(answer[0]);
    const std::string peer = answer.Text(1) ? Upper(answer.Text(1)) : "";
    const auto* request = reinterpret_cast<const peermsg::Message*>(answer[2]);
    const auto* reply = answer.GetCount() > 3 ? reinterpret_cast<const peermsg::Message*>(answer[3]) : nullptr;
    const PeerStanding standing =
        answer.GetCount() > 4 ? static_cast<PeerStanding>(answer[4]) : PeerStanding::kNotVerified;
    if (code != 0) {
        HandleClientError(code, peer, request, nullptr);
        return;
    }
    if (!reply || !reply->response || !request) {
        HandleClientError(0, peer, request, nullptr);
        LogPrintf("Invalid response received from client!\n");
        return;
    }
    DispatchResponse(peer, *request, *reply, standing);
}

void CClientResponseHandler::DispatchResponse(const std::string& peer, const peermsg::Message& request,
                                              const peermsg::Message& reply, PeerStanding standing) {
    const peermsg::Response& response = *reply.response;
    if (standing == PeerStanding::kNotVerified &&
        (response.GetAlbumInfoListResponse || response.GetAlbumFileInfoListResponse ||
         response.InformPeerTypeResponse || response.GetOnlineStatusResponse)) {
        LogPrintf("Client: %s - answer not signed by that client; it is not merged.\n", peer.c_str());
        return;
    }
    if (response.SendChatInviteResponse) return;
    if (response.GetAlbumInfoListResponse) return MergeAlbumList(peer, *response.GetAlbumInfoListResponse);
    if (response.GetAlbumFileInfoListResponse) return MergeFileList(peer, *response.GetAlbumFileInfoListResponse);
    if (response.ProfileChangeNotifyResponse) return;
    if (response.InformPeerTypeResponse) return ApplyRelationship(peer, *response.InformPeerTypeResponse);
    if (response.GetOnlineStatusResponse) {
        SharingLinks().SetContactStatus(peer, response.GetOnlineStatusResponse->StatusCode);
        return;
    }
    const peermsg::ACK* ack = response.ACK.get();
    if (ack && ack->ACKCode == 1 && !ack->Error.empty()) {
        const peermsg::Error& first = ack->Error.front();
        if (first.ErrorCode == 1003) {
            LogPrintf("Client: %s is not connected to routing server.\n", peer.c_str());
        } else {
            LogPrintf("Client (%s) FAULT Error:\n  %d", peer.c_str(), first.ErrorCode);
            if (first.ErrorDescription && !first.ErrorDescription->empty())
                LogPrintf(": %s\n", first.ErrorDescription->c_str());
            LogPrintf("\n");
        }
    }
    HandleClientError(0, peer, &request, &reply);
}

std::string CClientResponseHandler::MachineOf(const std::string& peer) const {
    CLiveObject* object = nullptr;
    if (!contacts_ || !contacts_->Lookup(GuidKey::FromText(peer), &object) || !object) return "";
    const CT_ContactBaseInfo* row = RowOf<CT_ContactBaseInfo>(object);
    std::string machine = row ? row->CB_Machine.Value() : "";
    object->Release();
    return machine;
}

void CClientResponseHandler::MergeAlbumList(const std::string& peer, const peermsg::GetAlbumInfoListResponse& list) {
    if (!remote_albums_ || peer.empty()) return;
    remote_albums_->SetLive(false);
    const std::string machine = MachineOf(peer);
    uint32_t show_adult = 0;
    g_userOptions.GetInt("ShowAdultContent", &show_adult);
    std::set<std::string> seen;
    for (const peermsg::AlbumInfo& info : list.AlbumInfo) {
        if (!show_adult && info.Rating != "0001") continue;
        const std::string guid = Upper(info.AlbumGUID);
        if (guid.empty()) continue;
        seen.insert(guid);
        const GuidKey key = GuidKey::FromText(guid);
        CLiveObject* object = nullptr;
        remote_albums_->Lookup(key, &object);
        CT_AlbumInfo* held = object ? RowOf<CT_AlbumInfo>(object) : nullptr;
        auto fresh = std::make_unique<CT_AlbumInfo>();
        CT_AlbumInfo stored;
        const bool is_stored = DBGetAlbumInfoFromAlbumGuid(guid, &stored) && DBWaitForQueue() &&
                               platform::EqualsNoCase(stored.AI_AlbumGU.Value(), guid);
        CT_AlbumInfo* row = held ? held : fresh.get();
        if (!held) {
            row->AI_IsLocal.value = 0;
            row->AI_ReadSta.SetValue("0001");
            if (is_stored) stored.CopyTo(row);
        }
        const bool changed = !is_stored || stored.AI_AlbumLa.Value() != info.ModifiedDate;
        if (changed) row->AI_ReadSta.SetValue("0001");
        row->AI_UserGUI.SetValue(peer);
        row->AI_Machine.SetValue(machine);
        row->AI_AlbumGU.SetValue(guid);
        row->AI_AlbumNa.SetValue(info.Name);
        row->AI_AlbumDe.SetValue(info.Description);
        row->AI_AlbumTy.SetValue(info.Type);
        row->AI_AlbumRa.SetValue(info.Rating);
        row->AI_AlbumLa.SetValue(info.ModifiedDate);
        row->AI_Passwor.SetValue(info.Password);
        row->AI_ViewTyp.SetValue(info.ViewType);
        row->AI_AlbumIm.SetValue(info.ImageTypesMap);
        if (is_stored) {
            if (changed) DBUpdateAlbumInfo(row);
        } else {
            DBAddAlbumInfo(row);
        }
        DBWaitForQueue();
        if (held) {
            if (changed) remote_albums_->NotifyChanged(key, 0);
        } else {
            auto* album = new CLiveAlbumObject(key);
            album->SetData(fresh.release());
            if (remote_albums_->AddObject(album) < 0) delete album;
        }
        if (object) object->Release();
        if (changed) {
            ArgList notice;
            notice.PushOwnedText(guid);
            core::FireNamedEvent("CP_REMOTE_ALBUM_UPDATE", notice);
        }
    }
    // The contact's albums that were not listed are gone (or no longer shown): their pictures
    // go with them, from the records and from a view that shows the album, which says why.
    std::unique_ptr<CSelfManagedCollection> stored(CSelfManagedCollection::Create(platform::NewGuidString()));
    if (!machine.empty() && DBFetchAlbums(peer, machine, stored.get()) && DBWaitForQueue()) {
        std::vector<GuidKey> keys;
        stored->GetKeys(&keys);
        for (const GuidKey& key : keys) {
            if (seen.count(Upper(key.str()))) continue;
            DBDeleteRemoteAlbum(key.str());
            remote_albums_->Remove(key);
            CLiveCollection* view = GetLiveCollectionManager()->FindCollection(Upper(key.str()));
            if (auto* shown = dynamic_cast<CBaseCollection*>(view)) {
                shown->SetLive(false);
                shown->RemoveEach();
                shown->SetLive(true);
                shown->NotifyReset();
            }
            SetCollectionMessage(Upper(key.str()), kAlbumNoLongerSharedText);
        }
    }
    remote_albums_->SetLive(true);
    remote_albums_->NotifyReset();
    // A browse waiting for an album of this contact learns whether it is among them.
    ArgList merged;
    merged.PushOwnedText(Upper(peer));
    core::FireNamedEvent("CP_REMOTE_ALBUM_LIST", merged);
}

void CClientResponseHandler::MergeFileList(const std::string& peer, const peermsg::GetAlbumFileInfoListResponse& list) {
    const std::string album = Upper(list.AlbumGUID);
    if (album.empty()) return;
    CLiveCollection* found = FindOrCreateCollection(album, nullptr);
    auto* collection = dynamic_cast<CBaseCollection*>(found);
    if (!collection) return;
    collection->SetLive(false);
    const std::string machine = MachineOf(peer);
    std::set<std::string> seen;
    std::vector<CLiveObject*> work;
    for (const peermsg::FileInfo& info : list.FileInfo) {
        const std::string guid = Upper(info.FileGUID);
        if (guid.empty()) continue;
        seen.insert(guid);
        const GuidKey key = GuidKey::FromText(guid);
        CLiveObject* object = nullptr;
        collection->Lookup(key, &object);  // a reference for the work list
        auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
        const bool is_new = thumb == nullptr;
        if (is_new) {
            if (object) object->Release();
            thumb = new CLiveThumbObject(key);
            thumb->SetFileInfo(new CT_FileInfo);
        }
        CT_FileInfo* row = thumb->GetFileInfo();
        if (!row) {
            row = new CT_FileInfo;
            thumb->SetFileInfo(row);
        }
        row->FI_FileGUI.SetValue(guid);
        row->FI_PathGUI.SetValue("00000000000000000000000000000000");
        row->FI_OwnCGui.SetValue(peer);
        row->FI_OwnMGui.SetValue(machine);
        row->FI_Name.SetValue(info.Name);
        row->FI_Size.value = info.Size;
        row->FI_Date.SetValue(info.DateTime);
        row->FI_Type.SetValue(info.Type);
        row->FI_ResX.value = info.ResX;
        row->FI_ResY.value = info.ResY;
        row->FI_MD5.SetValue(info.MD5);
        row->FI_ColorDe.value = info.ColorDepth;
        row->FI_Content.SetValue(info.ContentTypeFlag);
        row->FI_TypeMap.SetValue(info.TypeMap);
        row->FI_Categor.SetValue(info.CategoryMap);
        row->FP_Currenc.SetValue(info.CurrencyFlag);
        row->FP_Price.value = info.Price;
        row->FP_CurrDec.value = info.CurrencyDecimals;
        row->FP_RightsF.SetValue(info.RightsFlag);
        row->FI_Rotate.value = info.Rotation;
        row->FI_Descrip.SetValue(info.Description);
        row->FI_OwnComm.SetValue(info.OwnerComment);
        row->FI_OwnRate.value = info.OwnerRating;
        row->FI_IsLocal.value = 0;
        if (is_new) {
            // Registering sets the count, so the work list's reference comes after it.
            if (collection->AddObject(thumb) < 0) {
                delete thumb;
                continue;
            }
            thumb->AddRef();
        } else {
            collection->NotifyChanged(key, 0);
        }
        work.push_back(thumb);
    }
    DBMassAlbumUpdate(work, album, collection);
    ReleaseLiveObjects(work);

    CLiveObject* album_object = nullptr;
    if (remote_albums_ && remote_albums_->Lookup(GuidKey::FromText(album), &album_object) && album_object) {
        if (CT_AlbumInfo* row = RowOf<CT_AlbumInfo>(album_object)) {
            row->AI_ReadSta.SetValue("0002");
            DBUpdateAlbumInfo(row);
            DBWaitForQueue();
        }
        album_object->Release();
    }

    CGuidCache stored;
    if (stored.Init() && DBFetchFileGuidsInAlbumToCache(album, &stored) && DBWaitForQueue()) {
        std::vector<std::string> files;
        stored.GetKeys(&files);
        for (const std::string& file : files) {
            if (seen.count(Upper(file))) continue;
            DBRemoveFileFromAlbum(file, album);
            collection->Remove(GuidKey::FromText(Upper(file)));
        }
    }
    collection->SetLive(true);
    collection->NotifyReset();
    SetCollectionMessage(album, list.FileInfo.empty() ? 8022 : 6256);
}

void CClientResponseHandler::ApplyRelationship(const std::string& peer,
                                               const peermsg::InformPeerTypeResponse& answer) {
    bool changed = false;
    // Only a contact the user lists is told apart by access; the others keep what they have.
    ChangeContact(
        peer,
        [&](CT_ContactBaseInfo& row) {
            const std::string current = row.CB_ThemToM.Value();
            if (current != kRelationPrivate && current != kRelationListed) return false;
            const char* next = answer.HasPrivateAccess ? kRelationPrivate : kRelationListed;
            if (current == next) return false;
            row.CB_ThemToM.SetValue(next);
            changed = true;
            return true;
        },
        0, true);
    if (!changed) return;
    // The albums the contact shows depend on the access it gives: ask for them again.
    IServiceSender* sender = GetServiceSender();
    if (!sender) return;
    auto request = std::make_unique<peermsg::Message>();
    request->request = std::make_unique<peermsg::Request>();
    request->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    sender->SendPeerMessageAsync(peer, std::move(request), 0, 0);
}

void CClientResponseHandler::HandleClientError(int code, const std::string& peer, const peermsg::Message* request,
                                               const peermsg::Message* reply) {
    bool unreachable = code != 0;
    if (code == 0 && reply && reply->response && reply->response->ACK && !reply->response->ACK->Error.empty()) {
        const int first = reply->response->ACK->Error.front().ErrorCode;
        LogPrintf("Client: %s - returned code: %d\n", peer.c_str(), first);
        unreachable = first == 1003 || first == 1004 || first == 1007;
    }
    if (unreachable) {
        LogPrintf("TNC_Err: %s - dropping %s\n", GetResultName(code), peer.c_str());
        SharingLinks().SetContactStatus(peer, "0000");
    }
    if (request && request->request && request->request->GetAlbumFileInfoList)
        SetCollectionMessage(Upper(request->request->GetAlbumFileInfoList->AlbumGUID), 8221);
}

}  // namespace services
