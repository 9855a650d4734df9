#include "services/contacts.h"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/live_option.h"
#include "core/lock_rules.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "database/db_contacts.h"
#include "database/db_dispatch.h"
#include "database/db_pending.h"
#include "database/db_tables.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "platform/ascii.h"
#include "services/net_sends.h"
#include "services/online_status.h"
#include "services/service_hooks.h"

namespace {

// The contacts lock (core/lock_rules.h): every read-change of a contact row runs inside it, and
// its store is queued inside it (so stores keep the order of the changes, each a copy of the
// row as it was then). Nothing inside it waits for the UI thread or for the database queue: the
// database thread's commands take it (a thumbnail pull looks its pictures' owner up), and the
// UI thread reads rows under it. The functions below that change rows do their work in a
// "Locked" step under the lock and wait for their stores only once it is let go.
using ContactsHold = std::lock_guard<core::ContactsLock>;
core::ContactsLock& ContactsMutex() { return core::ContactRowsLock(); }

// The contacts collection with a reference of the caller's: the network core's workers look
// contacts up too, and may do so while the user's stop takes the collection down.
CollectionRef<CBaseCollection> HeldContacts() {
    return HoldGlobalCollection(kContactCollectionNumber);
}

GuidKey KeyOf(const std::string& client_guid) {
    return GuidKey::FromText(client_guid.substr(0, kGuidTextLength));
}

const CT_ContactBaseInfo* RowOf(const CLiveContactObject* contact) {
    return contact ? contact->GetData<CT_ContactBaseInfo>() : nullptr;
}

}  // namespace

void TellContactHowUserHoldsIt(const std::string& client_guid) {
    // The contact keeps its own record of how the user holds it (its CB_MeToThe), and its
    // broadcasts (album changes, status) follow that record. It hears of it when it comes
    // online at the user's; a change while it is online already must reach it now, or its
    // record stays as it was told last (for a removal and a re-add across a restart: "not
    // listed", and its notices never reach the user again).
    PeerRequestHooks hooks = GetPeerRequestHooks();
    if (hooks.send_inform_peer_type) hooks.send_inform_peer_type(client_guid);
}

CLiveContactObject* FindContact(const std::string& client_guid) {
    const CollectionRef<CBaseCollection> contacts = HeldContacts();
    if (!contacts || client_guid.empty()) return nullptr;
    CLiveObject* object = nullptr;
    if (!contacts->Lookup(KeyOf(client_guid), &object)) return nullptr;
    auto* contact = dynamic_cast<CLiveContactObject*>(object);
    if (!contact) object->Release();
    return contact;
}

CLiveContactObject* GetContactAt(int index) {
    const CollectionRef<CBaseCollection> contacts = HeldContacts();
    CLiveObject* object = nullptr;
    if (!contacts || !contacts->GetAt(index, &object)) return nullptr;
    auto* contact = dynamic_cast<CLiveContactObject*>(object);
    if (!contact) object->Release();
    return contact;
}

bool ReadContact(const std::string& client_guid, CT_ContactBaseInfo* copy) {
    ContactsHold hold(ContactsMutex());
    CLiveObjectPtr<CLiveContactObject> contact(FindContact(client_guid));
    const CT_ContactBaseInfo* row = RowOf(contact.Get());
    if (!row) return false;
    if (copy) row->CopyTo(copy);
    return true;
}

bool ReadContactByUserGuid(const std::string& user_guid, CT_ContactBaseInfo* copy) {
    const CollectionRef<CBaseCollection> contacts = HeldContacts();
    if (!contacts) return false;
    ContactsHold hold(ContactsMutex());
    std::vector<CLiveObject*> objects;
    contacts->GetObjects(&objects);
    bool found = false;
    for (CLiveObject* object : objects) {
        const CT_ContactBaseInfo* row = RowOf(dynamic_cast<CLiveContactObject*>(object));
        if (found || !row || row->CB_UserGUI.GetValue() != user_guid) continue;
        if (copy) row->CopyTo(copy);
        found = true;
    }
    ReleaseLiveObjects(objects);
    return found;
}

bool ReadContactRow(CLiveObject* contact, const std::function<void(const CT_ContactBaseInfo&)>& read) {
    ContactsHold hold(ContactsMutex());
    const CT_ContactBaseInfo* row = RowOf(dynamic_cast<CLiveContactObject*>(contact));
    if (!row) return false;
    read(*row);
    return true;
}

void ReadContactRows(CLiveObject* const* contacts, std::size_t count,
                     const std::function<void(std::size_t, const CT_ContactBaseInfo&)>& read) {
    ContactsHold hold(ContactsMutex());
    for (std::size_t i = 0; i < count; ++i) {
        CLiveObject* object = contacts[i];
        if (!object) continue;
        // The contacts are contact objects: a type test, not a search of the class tree, each.
        auto* contact = typeid(*object) == typeid(CLiveContactObject) ? static_cast<CLiveContactObject*>(object)
                                                                      : dynamic_cast<CLiveContactObject*>(object);
        if (const CT_ContactBaseInfo* row = RowOf(contact)) read(i, *row);
    }
}

namespace {

// ChangeContact's step under the lock (which the caller holds): `*queued` tells whether a
// store was queued, to be waited for once the lock is let go.
bool ChangeContactLocked(const std::string& client_guid,
                         const std::function<bool(CT_ContactBaseInfo&)>& change, std::intptr_t hint,
                         bool store, bool* queued) {
    const CollectionRef<CBaseCollection> contacts = HeldContacts();
    if (!contacts || client_guid.empty()) return false;
    bool known = false;
    // The changed row comes in a new contact object (the readers of the old one keep it as it
    // was), swapped in and announced by the collection.
    contacts->ChangeRecord<CT_ContactBaseInfo>(
        KeyOf(client_guid),
        [&](CT_ContactBaseInfo& row) {
            known = true;
            if (!change(row)) return false;
            // The command stores a copy of the row as it is now, taken under the lock. A member
            // known for the session only (the owner of a public search's results has no row)
            // is kept once the user holds him (lists him, granted him access, or his verified
            // chat reached the user), so that the records hold what the pane shows.
            const bool kept = IsThemToMeActive(&row) || HasPrivateAccess(&row);
            if (store && (kept ? DBStoreContactInfo(&row) : DBUpdateContactInfo(&row))) *queued = true;
            return true;
        },
        hint);
    return known;
}

// AddContactRow's step under the lock (which the caller holds).
bool AddContactRowLocked(const std::string& client_guid, const std::string& username, const std::string& alias,
                         const std::string& me_to_them, const std::string& them_to_me, bool* queued) {
    if (ReadContact(client_guid, nullptr)) return false;
    auto row = std::make_unique<CT_ContactBaseInfo>();
    row->CB_UserGUI.SetValue(client_guid);
    row->CB_Usernam.SetValue(username);
    row->CB_Alias.SetValue(alias);
    row->CB_MeToThe.SetValue(me_to_them.empty() ? kRelationNone : me_to_them);
    row->CB_ThemToM.SetValue(them_to_me.empty() ? kRelationNone : them_to_me);
    row->CB_StatusF.SetValue(kStatusOffline);
    if (DBAddContactInfo(row.get()) != 0) *queued = true;
    if (const CollectionRef<CBaseCollection> contacts = HeldContacts()) {
        auto* contact = new CLiveContactObject(KeyOf(client_guid));
        contact->SetData(row.release());
        if (contacts->AddObject(contact) < 0) delete contact;
    }
    return true;
}

}  // namespace

bool ChangeContact(const std::string& client_guid, const std::function<bool(CT_ContactBaseInfo&)>& change,
                   std::intptr_t hint, bool store) {
    bool queued = false;
    bool known = false;
    {
        ContactsHold hold(ContactsMutex());
        known = ChangeContactLocked(client_guid, change, hint, store, &queued);
    }
    // Stored once the lock is let go (see the lock).
    if (queued) DBWaitForQueue();
    return known;
}

bool ChangeOrAddContact(const std::string& client_guid,
                        const std::function<bool(CT_ContactBaseInfo&, bool is_new)>& change, std::intptr_t hint,
                        bool store) {
    if (IsOwnClientGuid(client_guid) || !IsGuidText(client_guid)) return false;
    bool queued = false;
    {
        ContactsHold hold(ContactsMutex());
        const bool known = ChangeContactLocked(
            client_guid, [&](CT_ContactBaseInfo& row) { return change(row, false); }, hint, store, &queued);
        if (!known) {
            auto row = std::make_unique<CT_ContactBaseInfo>();
            row->CB_UserGUI.SetValue(client_guid);
            change(*row, true);
            if (store && DBAddContactInfo(row.get()) != 0) queued = true;
            if (const CollectionRef<CBaseCollection> contacts = HeldContacts()) {
                auto* contact = new CLiveContactObject(KeyOf(client_guid));
                contact->SetData(row.release());
                if (contacts->AddObject(contact) < 0) delete contact;
            }
        }
    }
    if (queued) DBWaitForQueue();
    return true;
}

std::string GetContactDisplayNameString(const CT_ContactBaseInfo* row) {
    return GetContactDisplayName(row);
}

std::string GetContactNameById(const std::string& client_guid) {
    CT_ContactBaseInfo row;
    if (ReadContact(client_guid, &row)) return GetContactDisplayNameString(&row);
    const char* unknown = LoadTarvoString(8311);
    return unknown && *unknown ? unknown : "(Unknown Contact)";
}

std::string ResolveFileSource(const CT_FileInfo* file) {
    // The picture is asked of the member who owns it. Any contact may announce any machine id,
    // so the machine a picture came from names nobody to ask in its owner's place.
    return file ? file->FI_OwnCGui.Value() : std::string();
}

bool IsActiveRelation(const std::string& code) {
    return code == kRelationPrivate || code == kRelationListed || code == kRelationChatOnly;
}
bool IsThemToMeActive(const CT_ContactBaseInfo* row) {
    return row && IsActiveRelation(row->CB_ThemToM.Value());
}
bool IsMeToThemActive(const CT_ContactBaseInfo* row) {
    return row && IsActiveRelation(row->CB_MeToThe.Value());
}
bool IsRelationshipActive(const CT_ContactBaseInfo* row) {
    return IsThemToMeActive(row) || IsMeToThemActive(row);
}
bool IsThemToMeCode0004(const CT_ContactBaseInfo* row) {
    return row && row->CB_ThemToM.Value() == kRelationChatOnly;
}
bool HasPrivateAccess(const CT_ContactBaseInfo* row) {
    return row && row->CB_MeToThe.Value() == kRelationPrivate;
}
bool GrantsMePrivateAccess(const CT_ContactBaseInfo* row) {
    return row && row->CB_ThemToM.Value() == kRelationPrivate;
}

bool IsThemToMeActiveById(const std::string& client_guid) {
    CT_ContactBaseInfo row;
    return ReadContact(client_guid, &row) && IsThemToMeActive(&row);
}

bool IsContactRecordOnline(const CT_ContactBaseInfo* row) {
    return row && row->CB_StatusF.Value() != kStatusOffline;
}

bool IsContactIdOnline(const std::string& client_guid) {
    CT_ContactBaseInfo row;
    return ReadContact(client_guid, &row) && IsContactRecordOnline(&row);
}

bool IsContactOnline(const std::string& client_guid) {
    return IsContactIdOnline(client_guid);
}

bool IsOwnStatusUnavailable() {
    return GetMyOnlineStatus() == kStatusUnavailable;
}

bool IsOwnClientGuid(const std::string& client_guid) {
    std::string own;
    if (!g_userOptions.IsOpen() || !g_userOptions.GetString("ClientGUID", &own) || own.empty()) return false;
    return platform::EqualsNoCase(own, client_guid);
}

bool IsOwnUserName(const std::string& username) {
    std::string own;
    if (username.empty() || !g_userOptions.IsOpen() || !g_userOptions.GetString("Username", &own) || own.empty())
        return false;
    return platform::EqualsNoCase(own, username);
}

bool AddContactRow(const std::string& client_guid, const std::string& username, const std::string& alias,
                   const std::string& me_to_them, const std::string& them_to_me) {
    if (IsOwnClientGuid(client_guid) || !IsGuidText(client_guid)) return false;
    bool queued = false;
    bool added = false;
    {
        ContactsHold hold(ContactsMutex());
        added = AddContactRowLocked(client_guid, username, alias, me_to_them, them_to_me, &queued);
    }
    // Stored once the lock is let go (see the lock).
    if (queued) DBWaitForQueue();
    return added;
}

bool AddOrUpdateContact(const std::string& client_guid, const std::string& username, const std::string& alias,
                        const std::string& me_to_them, const std::string& them_to_me) {
    if (IsOwnClientGuid(client_guid) || !IsGuidText(client_guid)) return false;
    bool hold_changed = false;
    bool queued = false;
    {
        // One hold for the look-up and the change or the add, so that two threads adding the
        // same contact make one row; the store is waited for after it.
        ContactsHold hold(ContactsMutex());
        const bool existing = ChangeContactLocked(
            client_guid,
            [&](CT_ContactBaseInfo& row) {
                if (!me_to_them.empty()) row.CB_MeToThe.SetValue(me_to_them);
                if (!them_to_me.empty()) {
                    hold_changed = row.CB_ThemToM.Value() != them_to_me;
                    row.CB_ThemToM.SetValue(them_to_me);
                }
                return true;
            },
            0, true, &queued);
        if (!existing) AddContactRowLocked(client_guid, username, alias, me_to_them, them_to_me, &queued);
    }
    if (queued) DBWaitForQueue();
    if (IsOnline()) {
        if (IsContactIdOnline(client_guid)) {
            SetContactStatus(client_guid, kStatusAvailable);
            if (hold_changed) TellContactHowUserHoldsIt(client_guid);
        } else {
            RequestPeerIdentity(client_guid);
        }
    }
    return true;
}

bool AddContactToList(const std::string& client_guid, const std::string& username, const std::string& alias) {
    return AddOrUpdateContact(client_guid, username, alias, "", kRelationListed);
}

bool AddOrUpdateContactNames(const std::string& client_guid, const std::string& username,
                             const std::string& alias) {
    return AddOrUpdateContact(client_guid, username, alias, "", "");
}

bool AddContactAndNotify(const std::string& client_guid, const std::string& username,
                         const std::string& alias) {
    if (!AddOrUpdateContact(client_guid, username, alias, kRelationPrivate, "")) return false;
    return SendPermissionUpdate(client_guid);
}

bool SendPermissionUpdate(const std::string& client_guid) {
    auto* message = new peermsg::Message();
    message->request = std::make_unique<peermsg::Request>();
    message->request->PermissionUpdate = std::make_unique<peermsg::PermissionUpdate>();
    SendPeerMessageAsync(message, client_guid, GetClientResponseEvent(), 0, 0);
    return true;
}

bool RevokePrivateAccess(const std::string& client_guid) {
    bool revoked = false;
    ChangeContact(
        client_guid,
        [&](CT_ContactBaseInfo& row) {
            if (row.CB_MeToThe.Value() != kRelationPrivate) return false;
            row.CB_MeToThe.SetValue(kRelationNone);
            revoked = true;
            return true;
        },
        0, true);
    if (revoked) SendPermissionUpdate(client_guid);
    return revoked;
}

bool RemoveContact(const std::string& client_guid) {
    bool kept = false;
    bool queued = false;
    // The delete is queued under the lock and waited for after it.
    DBPending<int> deleted;
    {
        ContactsHold hold(ContactsMutex());
        bool delete_row = false;
        const bool known = ChangeContactLocked(
            client_guid,
            [&](CT_ContactBaseInfo& row) {
                if (row.CB_MeToThe.Value() == kRelationNone) {
                    delete_row = true;
                    return false;
                }
                row.CB_ThemToM.SetValue(kRelationNone);
                return true;
            },
            0, true, &queued);
        kept = known && !delete_row;
        if (known && delete_row) {
            std::string stored_id = client_guid;
            CT_ContactBaseInfo row;
            if (ReadContact(client_guid, &row)) stored_id = row.CB_UserGUI.Value();
            if (const CollectionRef<CBaseCollection> contacts = HeldContacts())
                contacts->Remove(KeyOf(client_guid));
            deleted.Post([&](int* result) { return g_DBDispatch.Post(new CDeleteContactCmd(stored_id, result)); });
        }
    }
    if (queued) DBWaitForQueue();
    if (deleted.Wait() && *deleted.Get() != 1) LogPrintf("A removed contact's records could not all be deleted.\n");
    // The contact still lists the user: it hears that the user no longer lists it.
    if (kept && IsOnline() && IsContactIdOnline(client_guid)) TellContactHowUserHoldsIt(client_guid);
    return true;
}

void SetContactStatus(const std::string& client_guid, const std::string& code) {
    const std::string status = IsOnline() ? code : std::string(kStatusOffline);
    bool came_online = false;
    const bool known = ChangeContact(
        client_guid,
        [&](CT_ContactBaseInfo& row) {
            came_online = row.CB_StatusF.Value() == kStatusOffline && status != kStatusOffline;
            row.CB_StatusF.SetValue(status);
            return true;
        },
        0, true);
    if (!known) return;
    ArgList list;
    list.PushOwnedText(client_guid.substr(0, kGuidTextLength));
    list.Push(static_cast<std::intptr_t>(came_online ? 1 : 0));
    core::FireNamedEvent("CONTACT_NS_STATUS_CHANGE", list);
}

void NotifyContactChanged(const std::string& client_guid, std::intptr_t hint) {
    if (const CollectionRef<CBaseCollection> contacts = HeldContacts())
        contacts->NotifyChanged(KeyOf(client_guid), hint);
}

std::intptr_t IdentityAddsRowsContext() {
    static const char marker = 0;
    return reinterpret_cast<std::intptr_t>(&marker);
}

void RequestPeerIdentity(const std::string& client_guid, bool add_row) {
    CLiveEvent* event = GetServerResponseEvent();
    if (!event) {
        LogPrintf("No server-response handler runs: the address of a contact was not asked for.\n");
        return;
    }
    auto* message = new srvmsg::Message();
    message->request = std::make_unique<srvmsg::Request>();
    message->request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    message->request->GetPeerNetworkIdentity->PeerGUID.push_back(client_guid.substr(0, kGuidTextLength));
    SendServerRequestAsync(message, event, add_row ? IdentityAddsRowsContext() : 0);
}
