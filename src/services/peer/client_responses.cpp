#include "services/peer/client_responses.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "net/net_result.h"
#include "platform/ascii.h"
#include "platform/random.h"
#include "services/contacts.h"
#include "services/peer/notice_gate.h"
#include "services/service_sender.h"
#include "services/transfers/sharing_links.h"

namespace services {
namespace {

constexpr unsigned kAnswerMsg = 1;
constexpr unsigned kQuitMsg = 2;
constexpr unsigned kHandedMsg = 3;
constexpr unsigned kViewMsg = 4;

std::string Upper(const std::string& guid) { return platform::AsciiUpper(guid.substr(0, 32)); }

constexpr int kAlbumNoLongerSharedText = 29206;
constexpr int kAlbumContentsErrorText = 8221;
constexpr char kRemotePrivateType[] = "0009";
constexpr char kRemotePublicType[] = "0010";

// The album as a contact lists it, into `row`: the columns filled, which are all of its row
// the merge writes (the user's own, such as the view count, are never the list's). `remote`:
// the id he lists it by; `guid`: the id the user keeps it under. A changed album is unread.
RowColumns TakeListedAlbum(const peermsg::AlbumInfo& info, const std::string& peer, const std::string& machine,
                           const std::string& guid, const std::string& remote, bool changed, CT_AlbumInfo* row) {
    if (changed) row->AI_ReadSta.SetValue("0001");
    row->AI_IsLocal.value = 0;
    row->AI_UserGUI.SetValue(peer);
    row->AI_Machine.SetValue(machine);
    row->AI_AlbumGU.SetValue(guid);
    row->AI_AlbumI1.SetValue(guid == remote ? std::string() : remote);
    row->AI_AlbumNa.SetValue(info.Name);
    row->AI_AlbumDe.SetValue(info.Description);
    // A contact's album is one of his, private or public; no other type comes from him.
    row->AI_AlbumTy.SetValue(info.Type == kRemotePrivateType ? kRemotePrivateType : kRemotePublicType);
    row->AI_AlbumRa.SetValue(info.Rating);
    row->AI_AlbumLa.SetValue(info.ModifiedDate);
    row->AI_Passwor.SetValue(info.Password);
    row->AI_ViewTyp.SetValue(info.ViewType);
    row->AI_AlbumIm.SetValue(info.ImageTypesMap);
    RowColumns listed(*row, {&row->AI_IsLocal, &row->AI_UserGUI, &row->AI_Machine, &row->AI_AlbumI1,
                             &row->AI_AlbumNa, &row->AI_AlbumDe, &row->AI_AlbumTy, &row->AI_AlbumRa,
                             &row->AI_AlbumLa, &row->AI_Passwor, &row->AI_ViewTyp, &row->AI_AlbumIm});
    if (changed) listed.Add(*row, &row->AI_ReadSta);
    return listed;
}

// The picture as a contact lists it, kept under `guid`, into `row`: the columns filled, which
// are all of its row the merge writes.
RowColumns TakeListedFile(const peermsg::FileInfo& info, const std::string& guid, const std::string& peer,
                          const std::string& machine, CT_FileInfo* row) {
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
    return RowColumns(*row, {&row->FI_PathGUI, &row->FI_OwnCGui, &row->FI_OwnMGui, &row->FI_Name, &row->FI_Size,
                             &row->FI_Date, &row->FI_Type, &row->FI_ResX, &row->FI_ResY, &row->FI_MD5,
                             &row->FI_ColorDe, &row->FI_Content, &row->FI_TypeMap, &row->FI_Categor,
                             &row->FP_Currenc, &row->FP_Price, &row->FP_CurrDec, &row->FP_RightsF,
                             &row->FI_Rotate, &row->FI_Descrip, &row->FI_OwnComm, &row->FI_OwnRate,
                             &row->FI_IsLocal});
}

void SetCollectionMessage(const std::string& collection, int string_id) {
    ArgList list;
    list.PushOwnedText(collection);
    list.PushOwnedText(LoadTarvoString(string_id));
    core::FireNamedEvent("UI_SET_COLLECTION_MESSAGE", list);
}

template <class Row>
const Row* RowOf(const CLiveObject* object) {
    auto* container = dynamic_cast<const CLiveContainerObject*>(object);
    return container ? container->GetData<Row>() : nullptr;
}

}  // namespace

std::string ListedIdOf(const CT_AlbumInfo& row) {
    return row.AI_AlbumI1.Value().empty() ? row.AI_AlbumGU.Value() : row.AI_AlbumI1.Value();
}

bool FindListedRemoteAlbum(CBaseCollection* remote_albums, const std::string& listed,
                           const std::string& owner, CT_AlbumInfo* row) {
    if (!remote_albums || !IsGuidText(listed)) return false;
    const auto owned = [&](const CT_AlbumInfo& r) {
        return owner.empty() || platform::EqualsNoCase(r.AI_UserGUI.Value(), owner);
    };
    CLiveObject* object = nullptr;
    if (remote_albums->Lookup(GuidKey::FromText(Upper(listed)), &object) && object) {
        CLiveObjectPtr<CLiveObject> hold(object);
        const CT_AlbumInfo* held = RowOf<CT_AlbumInfo>(object);
        if (held && owned(*held)) {
            held->CopyTo(row);
            return true;
        }
    }
    if (owner.empty()) return false;
    // His album kept under an id of its own.
    std::vector<CLiveObject*> objects;
    remote_albums->GetObjects(&objects);
    bool found = false;
    for (CLiveObject* each : objects) {
        const CT_AlbumInfo* held = RowOf<CT_AlbumInfo>(each);
        if (held && owned(*held) && platform::EqualsNoCase(held->AI_AlbumI1.Value(), listed)) {
            held->CopyTo(row);
            found = true;
            break;
        }
    }
    ReleaseLiveObjects(objects);
    return found;
}

CollectionRef<CLiveCollection> FindOrCreateCollection(const std::string& name, bool* existed) {
    CollectionRef<CLiveCollection> found = GetLiveCollectionManager()->FindCollectionRef(name);
    if (existed) *existed = static_cast<bool>(found);
    if (found) return found;
    return CollectionRef<CLiveCollection>(CSelfManagedCollection::Create(name));
}

CClientResponseHandler::CClientResponseHandler(CBaseCollection* remote_albums, CBaseCollection* contacts)
    : remote_albums_(remote_albums), contacts_(contacts) {}

CClientResponseHandler::~CClientResponseHandler() { Stop(); }

bool CClientResponseHandler::Start() {
    if (running_.load()) return true;
    event_ = GetLiveEventRegistry()->GetOrCreate(nullptr, "CClientResponseHandler::m_pEvResult");
    event_->SubscribeQueue(&queue_, kAnswerMsg, 0);
    running_.store(true);
    quitting_ = false;
    worker_ = std::thread([this] { Run(); });
    return true;
}

void CClientResponseHandler::Stop() {
    if (!running_.exchange(false)) return;
    event_->UnsubscribeQueue(&queue_);
    queue_.PostEmpty(kQuitMsg);
    if (worker_.joinable()) worker_.join();
    waiting_.clear();
    unsigned msg = 0;
    ArgList item;
    while (queue_.Wait(&msg, &item, 0)) {
        if (msg == kHandedMsg || msg == kViewMsg) ArgListRef(reinterpret_cast<ArgList*>(item[0]));
    }
}

void CClientResponseHandler::Post(ArgListRef answer) {
    if (!answer) return;
    ArgList item;
    item.Push(answer.release());
    queue_.Post(kHandedMsg, std::move(item));
}

void CClientResponseHandler::PostAlbumView(const std::string& album_guid) {
    if (!running_.load() || album_guid.empty()) return;
    // A queue's entry never frees what it owns: the look goes as a list of its own, released by
    // the worker (or by Stop when it is still queued).
    auto* look = new ArgList;
    look->PushOwnedText(album_guid);
    ArgList item;
    item.Push(look);
    queue_.Post(kViewMsg, std::move(item));
}

bool CountRemoteAlbumView(CLiveCollection* remote_albums, const std::string& album_guid) {
    auto* albums = dynamic_cast<CBaseCollection*>(remote_albums);
    if (!albums || album_guid.empty()) return false;
    // Counted in a new row that takes the album's place; the count's store is queued with the
    // change.
    return static_cast<bool>(
        albums->ChangeRecord<CT_AlbumInfo>(GuidKey::FromText(Upper(album_guid)), [](CT_AlbumInfo& row) {
            ++row.AI_AlbumAc.value;
            DBUpdateColumns(row, RowColumns(row, {&row.AI_AlbumAc}), &row.AI_AlbumGU);
            return true;
        }));
}

bool CClientResponseHandler::TakeMessage(bool wait) {
    unsigned msg = 0;
    ArgList item;
    if (!queue_.Wait(&msg, &item, wait ? CLiveListenerQueue::kInfinite : 0)) return false;
    if (msg == kQuitMsg) {
        quitting_ = true;
        return true;
    }
    if (msg == kViewMsg) {
        ArgListRef look(reinterpret_cast<ArgList*>(item[0]));
        if (look && look->Text(0)) CountRemoteAlbumView(remote_albums_, look->Text(0));
        return true;
    }
    ArgListRef answer;
    if (msg == kHandedMsg) {
        answer.reset(reinterpret_cast<ArgList*>(item[0]));
    } else if (msg == kAnswerMsg) {
        auto* event = reinterpret_cast<CLiveEvent*>(item[0]);
        answer.reset(event ? event->PopArgList(static_cast<int>(item[1])) : nullptr);
    }
    if (answer) waiting_.push_back(std::move(answer));
    return true;
}

void CClientResponseHandler::Merge(const ArgList& answer) {
    try {
        ProcessResponse(answer);
    } catch (const std::exception& e) {
        LogPrintf("A client answer could not be merged: %s\n", e.what());
    }
}

void CClientResponseHandler::Run() {
    core::SetCurrentThreadName("ClientResponses");
    worker_id_.store(std::this_thread::get_id());
    // What came before the quit is merged; what comes after it is released by Stop.
    for (;;) {
        if (waiting_.empty()) {
            if (quitting_) return;
            TakeMessage(true);
            continue;
        }
        ArgListRef answer = std::move(waiting_.front());
        waiting_.pop_front();
        Merge(*answer);
    }
}

void CClientResponseHandler::YieldToOthers(const std::string& peer) {
    if (yield_hook_) yield_hook_();
    // Only the worker yields, and a merge it runs while yielding does not yield again.
    if (std::this_thread::get_id() != worker_id_.load() || yielding_) return;
    yielding_ = true;
    while (!quitting_ && TakeMessage(false)) {
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const ArgList& waiting = **it;
        if (waiting.Text(1) && platform::EqualsNoCase(Upper(waiting.Text(1)), peer)) {
            ++it;  // the same contact's answers keep their order, after this one
            continue;
        }
        ArgListRef answer = std::move(*it);
        it = waiting_.erase(it);
        Merge(*answer);
    }
    yielding_ = false;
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
        if (request && request->request && request->request->GetAlbumInfoList) EndAlbumListRequest(peer);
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
        if (request.request && request.request->GetAlbumInfoList) EndAlbumListRequest(peer);
        return;
    }
    // An answer counts only as the answer to what the user asked that peer: of that kind and,
    // for a file list, for that album. Anything else a reply carries is not merged.
    const peermsg::Request* asked = request.request.get();
    if (asked && asked->GetAlbumInfoList) {
        const bool more = EndAlbumListRequest(peer);
        if (response.GetAlbumInfoListResponse) MergeAlbumList(peer, *response.GetAlbumInfoListResponse);
        if (more) SendAlbumListRequest(peer);
        if (response.GetAlbumInfoListResponse) return;
    } else if (asked && asked->GetAlbumFileInfoList) {
        const peermsg::GetAlbumFileInfoListResponse* files = response.GetAlbumFileInfoListResponse.get();
        if (files && GuidTextEqual(Upper(files->AlbumGUID), Upper(asked->GetAlbumFileInfoList->AlbumGUID)) &&
            IsGuidText(Upper(files->AlbumGUID))) {
            return MergeFileList(peer, *files);
        }
    } else if (asked && asked->InformPeerType) {
        if (response.InformPeerTypeResponse) return ApplyRelationship(peer, *response.InformPeerTypeResponse);
    } else if (asked && asked->GetOnlineStatus) {
        if (response.GetOnlineStatusResponse) {
            SharingLinks().SetContactStatus(peer, response.GetOnlineStatusResponse->StatusCode);
            return;
        }
    }
    if (response.SendChatInviteResponse || response.ProfileChangeNotifyResponse) return;
    if (response.GetAlbumInfoListResponse || response.GetAlbumFileInfoListResponse ||
        response.InformPeerTypeResponse || response.GetOnlineStatusResponse) {
        LogPrintf("Client: %s - answered something it was not asked; it is not merged.\n", peer.c_str());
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

bool CClientResponseHandler::MachineOf(const std::string& peer, std::string* machine) const {
    CT_ContactBaseInfo row;
    // The program's contacts are read under their lock (a copy); a handler made with a
    // collection of its own (tests, tools) reads that one.
    if (contacts_ == g_pContactCollection) {
        if (!ReadContact(peer, &row)) return false;
    } else {
        CLiveObject* object = nullptr;
        if (!contacts_ || !contacts_->Lookup(GuidKey::FromText(peer), &object) || !object) return false;
        const CT_ContactBaseInfo* held = RowOf<CT_ContactBaseInfo>(object);
        if (held) held->CopyTo(&row);
        object->Release();
        if (!held) return false;
    }
    *machine = row.CB_Machine.Value();
    return true;
}

bool CClientResponseHandler::IsContactsAlbum(const std::string& peer, const std::string& machine,
                                             const std::string& album, CT_AlbumInfo* stored,
                                             bool* is_stored) const {
    *is_stored = false;
    if (!IsGuidText(album) || GuidTextEqual(album, PublicPicturesAlbumGuid) ||
        GuidTextEqual(album, PrivatePicturesAlbumGuid))
        return false;
    if (CBaseCollection* own = g_pAlbumCollection) {
        if (own->FindIndex(GuidKey::FromText(album)) != 0) return false;
    }
    if (!DBGetAlbumInfoFromAlbumGuid(album, stored) || !DBWaitForQueue()) return false;
    *is_stored = GuidTextEqual(stored->AI_AlbumGU.Value(), album);
    return !*is_stored || IsRowOf(*stored, peer, machine);
}

bool CClientResponseHandler::PlaceListedAlbum(const std::string& peer, const std::string& machine,
                                              const std::string& listed, std::string* local) const {
    if (!IsGuidText(listed) || GuidTextEqual(listed, PublicPicturesAlbumGuid) ||
        GuidTextEqual(listed, PrivatePicturesAlbumGuid))
        return false;
    // Kept under an id of its own since an earlier list.
    CT_AlbumInfo own_id;
    if (!DBGetListedRemoteAlbum(peer, listed, &own_id) || !DBWaitForQueue()) return false;
    if (IsGuidText(own_id.AI_AlbumGU.Value()) && own_id.AI_AlbumI1.Value() == listed &&
        IsRowOf(own_id, peer, machine)) {
        *local = Upper(own_id.AI_AlbumGU.Value());
        return true;
    }
    // Under the id he lists it by, unless another record holds that id.
    bool held_elsewhere = false;
    if (CBaseCollection* own = g_pAlbumCollection)
        held_elsewhere = own->FindIndex(GuidKey::FromText(listed)) != 0;
    CT_AlbumInfo stored;
    if (!DBGetAlbumInfoFromAlbumGuid(listed, &stored) || !DBWaitForQueue()) return false;
    if (GuidTextEqual(stored.AI_AlbumGU.Value(), listed) &&
        (!IsRowOf(stored, peer, machine) || !stored.AI_AlbumI1.Value().empty()))
        held_elsewhere = true;
    CLiveObject* object = nullptr;
    remote_albums_->Lookup(GuidKey::FromText(listed), &object);
    CLiveObjectPtr<CLiveObject> held_object(object);
    const CT_AlbumInfo* held = object ? RowOf<CT_AlbumInfo>(object) : nullptr;
    if (held && !IsRowOf(*held, peer, machine)) held_elsewhere = true;
    *local = held_elsewhere ? Upper(platform::NewGuidString()) : listed;
    return true;
}

std::string CClientResponseHandler::LocalAlbumOf(const std::string& peer, const std::string& listed) const {
    CT_AlbumInfo own_id;
    if (DBGetListedRemoteAlbum(peer, listed, &own_id) && DBWaitForQueue() &&
        IsGuidText(own_id.AI_AlbumGU.Value()) && own_id.AI_AlbumI1.Value() == listed)
        return Upper(own_id.AI_AlbumGU.Value());
    return listed;
}

bool CClientResponseHandler::IsRowOf(const CT_AlbumInfo& row, const std::string& peer,
                                     const std::string& machine) {
    // A row stored before the contact's machine was known carries none; his id still says it
    // is his.
    return row.AI_IsLocal.value == 0 && platform::EqualsNoCase(row.AI_UserGUI.Value(), peer) &&
           (row.AI_Machine.Value().empty() || platform::EqualsNoCase(row.AI_Machine.Value(), machine));
}

void CClientResponseHandler::MergeAlbumList(const std::string& peer, const peermsg::GetAlbumInfoListResponse& list) {
    std::string machine;
    if (!remote_albums_ || !IsGuidText(peer) || IsOwnClientGuid(peer)) return;
    if (!MachineOf(peer, &machine)) {
        LogPrintf("Client: %s - an album list from a member who is no contact is not merged.\n",
                  peer.c_str());
        return;
    }
    remote_albums_->SetLive(false);
    uint32_t show_adult = 0;
    g_userOptions.GetInt("ShowAdultContent", &show_adult);
    std::set<std::string> listed;  // the ids he lists his albums by
    std::set<std::string> seen;    // the ids the user keeps them under
    std::size_t refused = 0;
    std::size_t over = 0;
    for (const peermsg::AlbumInfo& info : list.AlbumInfo) {
        if (!show_adult && info.Rating != "0001") continue;
        const std::string remote = Upper(info.AlbumGUID);
        if (listed.count(remote)) continue;
        if (listed.size() >= max_albums_) {
            ++over;
            continue;
        }
        listed.insert(remote);
        // Only the contact's own albums are his to list: never one of the user's, the built-in
        // ones, or another member's. An id another record holds already (one that member's
        // program made, or one a third member listed first) gives his album an id of its own.
        std::string guid;
        if (!PlaceListedAlbum(peer, machine, remote, &guid)) {
            ++refused;
            continue;
        }
        CT_AlbumInfo stored;
        bool is_stored = false;
        const GuidKey key = GuidKey::FromText(guid);
        CLiveObject* object = nullptr;
        remote_albums_->Lookup(key, &object);
        CLiveObjectPtr<CLiveObject> held_object(object);
        const CT_AlbumInfo* held = object ? RowOf<CT_AlbumInfo>(object) : nullptr;
        if (!IsContactsAlbum(peer, machine, guid, &stored, &is_stored) ||
            (held && !IsRowOf(*held, peer, machine))) {
            ++refused;
            continue;
        }
        seen.insert(guid);
        const bool changed = !is_stored || stored.AI_AlbumLa.Value() != info.ModifiedDate;
        // A row views read is never rewritten: the album changes in a new row in its place. What
        // is stored is what he lists, never the rest of a row read before (a view counted
        // meanwhile would be undone); a held album's store is queued in the same step.
        bool in_place = false;
        CT_AlbumInfo added;  // a held album that is not stored yet
        if (held) {
            remote_albums_->ChangeRecord<CT_AlbumInfo>(key, [&](CT_AlbumInfo& row) {
                in_place = true;
                CT_AlbumInfo before;
                row.CopyTo(&before);
                const RowColumns listed = TakeListedAlbum(info, peer, machine, guid, remote, changed, &row);
                if (!is_stored) {
                    row.CopyTo(&added);
                } else if (changed) {
                    DBUpdateColumns(row, listed, &row.AI_AlbumGU);
                }
                return !RowColumns::Changed(before, row).empty();
            });
            if (in_place && !is_stored) DBAddAlbumInfo(&added);
            DBWaitForQueue();
        }
        if (!in_place) {
            auto row = std::make_unique<CT_AlbumInfo>();
            row->AI_ReadSta.SetValue("0001");
            if (is_stored) stored.CopyTo(row.get());
            const RowColumns listed = TakeListedAlbum(info, peer, machine, guid, remote, changed, row.get());
            if (!is_stored) {
                DBAddAlbumInfo(row.get());
            } else if (changed) {
                DBUpdateColumns(*row, listed, &row->AI_AlbumGU);
            }
            DBWaitForQueue();
            auto* album = new CLiveAlbumObject(key);
            album->SetData(row.release());
            if (remote_albums_->ReplaceObject(album) < 0) delete album;
        }
        if (changed) {
            ArgList notice;
            notice.PushOwnedText(guid);
            core::FireNamedEvent("CP_REMOTE_ALBUM_UPDATE", notice);
        }
    }
    if (refused)
        LogPrintf("Client: %s - %zu listed albums are not that member's; they were left alone.\n",
                  peer.c_str(), refused);
    if (over)
        LogPrintf("Client: %s - lists more than %zu albums; %zu were left out.\n", peer.c_str(), max_albums_,
                  over);
    // The contact's albums that were not listed are gone (or no longer shown): their pictures
    // go with them, from the records and from a view that shows the album, which says why.
    std::unique_ptr<CSelfManagedCollection> stored(CSelfManagedCollection::Create(platform::NewGuidString()));
    if (!machine.empty() && DBFetchAlbums(peer, machine, stored.get()) && DBWaitForQueue()) {
        std::vector<CLiveObject*> objects;
        stored->GetObjects(&objects);
        for (CLiveObject* object : objects) {
            const CT_AlbumInfo* row = RowOf<CT_AlbumInfo>(object);
            const std::string album = Upper(object->GetKey().str());
            if (!row || !IsRowOf(*row, peer, machine) || seen.count(album)) continue;
            DBDeleteRemoteAlbum(album);
            remote_albums_->Remove(object->GetKey());
            const CollectionRef<CLiveCollection> view = GetLiveCollectionManager()->FindCollectionRef(album);
            if (auto* shown = dynamic_cast<CBaseCollection*>(view.get())) {
                shown->SetLive(false);
                shown->RemoveEach();
                shown->SetLive(true);
                shown->NotifyReset();
            }
            SetCollectionMessage(album, kAlbumNoLongerSharedText);
        }
        ReleaseLiveObjects(objects);
    }
    remote_albums_->SetLive(true);
    remote_albums_->NotifyReset();
    // A browse waiting for an album of this contact learns whether it is among them.
    ArgList merged;
    merged.PushOwnedText(Upper(peer));
    core::FireNamedEvent("CP_REMOTE_ALBUM_LIST", merged);
}

void CClientResponseHandler::MergeFileList(const std::string& peer,
                                           const peermsg::GetAlbumFileInfoListResponse& list) {
    std::string machine;
    if (!IsGuidText(Upper(list.AlbumGUID)) || !IsGuidText(peer) || IsOwnClientGuid(peer) ||
        !MachineOf(peer, &machine))
        return;
    // The album he lists by that id, under the id the user keeps it.
    const std::string album = LocalAlbumOf(peer, Upper(list.AlbumGUID));
    // Pictures are merged only into an album the contact has listed as his: never into one of
    // the user's albums, another member's, or an id nobody listed (its pictures would be
    // records no album keeps, which nothing would ever remove).
    CT_AlbumInfo stored;
    bool is_stored = false;
    if (!IsContactsAlbum(peer, machine, album, &stored, &is_stored) || !is_stored) {
        LogPrintf("Client: %s - a file list for an album that is not one of that member's is not merged.\n",
                  peer.c_str());
        SetCollectionMessage(album, kAlbumContentsErrorText);
        return;
    }
    // What the album holds now: the pictures it no longer lists leave it below. Read in slices,
    // so that the reads of the views are served between them on an album of 100,000 pictures.
    std::vector<std::string> kept_files;
    if (!DBFetchFileGuidsInAlbumInSlices(album, &kept_files)) return;
    // The pictures listed, once each, as many as an album may hold and as the contact's other
    // albums leave room for; those whose ids other records hold (the user's own pictures, another
    // member's) are then kept under ids of their own.
    CT_FileInfo probe;
    const int held_now = DBCountDBMatches(&probe, &probe.FI_OwnCGui, peer);
    const std::size_t elsewhere = held_now > 0 && static_cast<std::size_t>(held_now) > kept_files.size()
                                      ? held_now - kept_files.size()
                                      : 0;
    const std::size_t room =
        std::min(max_album_files_, elsewhere < max_contact_files_ ? max_contact_files_ - elsewhere : 0);
    std::vector<const peermsg::FileInfo*> listed;
    std::vector<std::string> ids;
    std::set<std::string> seen;
    std::size_t over = 0;
    for (const peermsg::FileInfo& info : list.FileInfo) {
        const std::string guid = Upper(info.FileGUID);
        if (!IsGuidText(guid) || seen.count(guid)) continue;
        if (seen.size() >= room) {
            ++over;
            continue;
        }
        seen.insert(guid);
        listed.push_back(&info);
        ids.push_back(guid);
    }
    if (over)
        LogPrintf(
            "Client: %s - lists more pictures than his albums may hold (%zu in one, %zu in all); %zu "
            "were left out.\n",
            peer.c_str(), max_album_files_, max_contact_files_, over);
    YieldToOthers(peer);
    // A picture belongs to the member who lists it, whoever listed its id first: one whose id
    // another record holds (the user's own, another member's) is kept under an id of its own,
    // and what he lists it by is kept with it.
    std::map<std::string, std::string> kept_under;  // the id he lists it by -> the id of its own
    if (!DBFetchListedFiles(peer, &kept_under)) return;
    std::vector<std::string> unplaced;
    for (const std::string& id : ids)
        if (!kept_under.count(id)) unplaced.push_back(id);
    std::vector<std::string> held_elsewhere;
    for (std::size_t at = 0; at < unplaced.size(); at += kMergeSlice) {
        const std::vector<std::string> slice(
            unplaced.begin() + static_cast<std::ptrdiff_t>(at),
            unplaced.begin() + static_cast<std::ptrdiff_t>(std::min(unplaced.size(), at + kMergeSlice)));
        if (!DBFindFilesHeldElsewhere(slice, peer, machine, &held_elsewhere)) return;
        YieldToOthers(peer);
    }
    // The new ids share a random stem and count up from it: stored side by side, thousands of them
    // cost the indexes far less than as many ids spread at random.
    std::vector<std::pair<std::string, std::string>> made;  // (id of its own, id he lists it by)
    const std::string stem = platform::NewGuidString().substr(0, 24);  // upper-case hex
    for (const std::string& id : held_elsewhere) {
        char count[9];
        std::snprintf(count, sizeof count, "%08zX", made.size());
        const std::string own = stem + count;
        kept_under[id] = own;
        made.emplace_back(own, id);
    }
    for (std::size_t at = 0; at < made.size(); at += kMergeSlice) {
        const std::size_t end = std::min(made.size(), at + kMergeSlice);
        if (!DBAddListedFiles(peer, {made.begin() + static_cast<std::ptrdiff_t>(at),
                                     made.begin() + static_cast<std::ptrdiff_t>(end)}))
            return;
        YieldToOthers(peer);
    }
    if (!made.empty())
        LogPrintf(
            "Client: %s - %zu listed pictures have ids other records hold; they are kept under ids of "
            "their own.\n",
            peer.c_str(), made.size());
    const auto kept_id = [&](const std::string& listed_id) {
        const auto found = kept_under.find(listed_id);
        return found == kept_under.end() ? listed_id : found->second;
    };
    std::set<std::string> placed;  // the ids the listed pictures are kept under

    // Held while it is filled: a sign-out meanwhile retires it, and it goes with this reference.
    const CollectionRef<CLiveCollection> found = FindOrCreateCollection(album, nullptr);
    auto* collection = dynamic_cast<CBaseCollection*>(found.get());
    if (!collection) return;
    collection->SetLive(false);
    // Each picture with the columns of its row the list changed: only those are stored, after
    // the slices before it, so what another writer stores meanwhile in the others (the size a
    // download announced, say) stays.
    std::vector<MassFileUpdate> work;
    std::size_t looked_at = 0;
    for (const peermsg::FileInfo* listed_info : listed) {
        if (++looked_at % kMergeSlice == 0) YieldToOthers(peer);
        const peermsg::FileInfo& info = *listed_info;
        const std::string guid = kept_id(Upper(info.FileGUID));
        placed.insert(guid);
        const GuidKey key = GuidKey::FromText(guid);
        CLiveObject* object = nullptr;
        collection->Lookup(key, &object);
        CLiveObjectPtr<CLiveObject> held(object);
        MassFileUpdate file;
        if (database::FileInfoOf(held.Get())) {
            // A picture views hold changes in a new row in its place (see ChangeRecord).
            RowColumns changed;
            const CLiveObjectPtr<CLiveContainerObject> renewed =
                collection->ChangeRecord<CT_FileInfo>(key, [&](CT_FileInfo& row) {
                    CT_FileInfo before;
                    row.CopyTo(&before);
                    TakeListedFile(info, guid, peer, machine, &row);
                    changed = RowColumns::Changed(before, row);
                    return !changed.empty();
                });
            file.object = renewed ? static_cast<CLiveObject*>(renewed.Get()) : held.Get();
            file.columns = changed;
        } else {
            // A new object with a new row takes the place of whatever views read (see Replace).
            auto* thumb = new CLiveThumbObject(key);
            auto* row = new CT_FileInfo;
            file.columns = TakeListedFile(info, guid, peer, machine, row);
            thumb->SetFileInfo(row);
            if (collection->ReplaceObject(thumb) < 0) {
                delete thumb;
                continue;
            }
            file.object = thumb;
        }
        file.object->AddRef();  // the work list's reference (for a new one, after the registration)
        work.push_back(std::move(file));
    }
    // Stored in slices: other reads of the database are served between them.
    for (std::size_t at = 0; at < work.size(); at += kMergeSlice) {
        const std::size_t end = std::min(work.size(), at + kMergeSlice);
        DBMassAlbumUpdate(std::vector<MassFileUpdate>(work.begin() + static_cast<std::ptrdiff_t>(at),
                                                      work.begin() + static_cast<std::ptrdiff_t>(end)),
                          album, collection);
        YieldToOthers(peer);
    }
    for (const MassFileUpdate& file : work) file.object->Release();

    // Read once its pictures came: a new row in the album's place, and that column stored in the
    // same step.
    DBChangeHeldAlbum(
        remote_albums_, album,
        [&](CT_AlbumInfo& row) {
            if (!IsRowOf(row, peer, machine) || row.AI_ReadSta.Value() == "0002") return false;
            row.AI_ReadSta.SetValue("0002");
            return true;
        },
        0);

    // Pictures no longer listed leave the album, and their records go once no album lists them:
    // lists that name new pictures each time leave no records behind.
    std::vector<std::string> gone;
    for (const std::string& file : kept_files) {
        if (placed.count(Upper(file))) continue;
        gone.push_back(file);
        collection->Remove(GuidKey::FromText(Upper(file)));
    }
    DBRemoveFilesFromRemoteAlbum(album, gone);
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
    if (BeginAlbumListRequest(peer)) SendAlbumListRequest(peer);
}

void CClientResponseHandler::SendAlbumListRequest(const std::string& peer) {
    IServiceSender* sender = GetServiceSender();
    // A list wanted while the last one was awaited is asked only of a contact the user still
    // keeps: one removed meanwhile hears nothing more of him.
    std::string machine;
    if (!sender || !MachineOf(peer, &machine)) {
        EndAlbumListRequest(peer);
        return;
    }
    auto request = std::make_unique<peermsg::Message>();
    request->request = std::make_unique<peermsg::Request>();
    request->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    sender->SendPeerMessageAsync(peer, std::move(request), 0, 0);
}

void CClientResponseHandler::HandleClientError(int code, const std::string& peer, const peermsg::Message* request,
                                               const peermsg::Message* reply) {
    // A call our own line to the peer left out (a later one waiting there says it) says nothing
    // of him.
    bool unreachable = code != 0 && code != TNC_Declined;
    if (code == 0 && reply && reply->response && reply->response->ACK &&
        !reply->response->ACK->Error.empty()) {
        const int first = reply->response->ACK->Error.front().ErrorCode;
        LogPrintf("Client: %s - returned code: %d\n", peer.c_str(), first);
        unreachable = first == 1003 || first == 1004 || first == 1007;
    }
    if (unreachable) {
        LogPrintf("TNC_Err: %s - dropping %s\n", GetResultName(code), peer.c_str());
        SharingLinks().SetContactStatus(peer, "0000");
    }
    if (request && request->request && request->request->GetAlbumFileInfoList)
        SetCollectionMessage(LocalAlbumOf(peer, Upper(request->request->GetAlbumFileInfoList->AlbumGUID)),
                             kAlbumContentsErrorText);
    // A list asked of a peer that failed to answer is no longer awaited; one wanted meanwhile
    // waits for the next notice (asking a peer that cannot be reached again and again would
    // only repeat the failure).
    if (code != 0 && request && request->request && request->request->GetAlbumInfoList)
        EndAlbumListRequest(peer);
}

}  // namespace services
