#include "database/db_contacts.h"

#include "core/live_object.h"
#include "database/db_dispatch.h"
#include "database/db_social_util.h"
#include "database/live_db.h"

using database::social::FetchEach;
using database::social::ListEnd;
using database::NewCmd;
using database::social::Report;

int CAddContactInfoCmd::Execute() {
    if (!has_row_) return 0;
    return g_LiveDB.InsertRow(&row_);
}

int CUpdateContactInfoCmd::Execute() {
    if (!has_row_ || row_.CB_UserGUI.Value().empty()) return 0;
    // The database thread runs one command at a time: no add can come between the count and
    // the insert.
    if (add_missing_ && g_LiveDB.CountRows(&row_, &row_.CB_UserGUI, row_.CB_UserGUI.Value()) == 0)
        return g_LiveDB.InsertRow(&row_);
    return g_LiveDB.UpdateRow(&row_, &row_.CB_UserGUI, row_.CB_UserGUI.Value());
}

int CGetContactInfoCmd::Execute() {
    if (!row_ || user_guid_.empty()) return 0;
    if (!g_LiveDB.GetRow(row_, &row_->CB_UserGUI, user_guid_)) return 0;
    return !row_->CB_ThemToM.Value().empty() && !row_->CB_MeToThe.Value().empty() ? 1 : 0;
}

int CFetchContactsCmd::Execute() {
    if (!collection_) return 0;
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_ContactBaseInfo query;
    if (!statement || !statement->SelectAll(&query)) return 0;
    // The additions reach the subscribers as one batch when the collection goes live again.
    collection_->SetLive(false);
    ListEnd end = FetchEach<CT_ContactBaseInfo>(
        statement.get(),
        database::social::StoreInCollection<CLiveContactObject, CT_ContactBaseInfo>(
            collection_.get(), [](const CT_ContactBaseInfo& row) { return row.CB_UserGUI.Value(); }));
    collection_->SetLive(true);
    return end == ListEnd::kEnd ? 1 : 0;
}

int CFetchOldContactsCmd::Execute() {
    if (!cache_) return 0;
    std::unique_ptr<CSQLStatement> statement = g_LiveDB10.NewStatement();
    CT_ContactBaseInfo_10 query;
    if (!statement || !statement->SelectAll(&query)) return 0;
    ListEnd end = FetchEach<CT_ContactBaseInfo_10>(
        statement.get(), database::social::StoreInCache(cache_, [](const CT_ContactBaseInfo_10& row) {
            return row.CB_UserGUI.Value();
        }));
    return end == ListEnd::kEnd ? 1 : 0;
}

int CDeleteContactCmd::Execute() {
    if (user_guid_.empty()) return Report(result_, 0);
    CT_ContactBaseInfo contact;
    CT_InBox inbox;
    CT_TrafficQueueAndProgress traffic;
    CT_GroupToContainedContacts membership;
    CT_AlbumInfo album;
    const std::pair<const CDBTable*, const CDBField*> steps[] = {
        {&contact, &contact.CB_UserGUI},        // the contact itself
        {&inbox, &inbox.INCLGuid},              // inbox items about the contact
        {&traffic, &traffic.TP_ToFromU},        // queued and finished transfers with the user
        {&membership, &membership.GC_UserGUI},  // memberships in contact groups
        {&album, &album.AI_UserGUI},            // the user's albums known here
    };
    for (const auto& [row, column] : steps) {
        if (!g_LiveDB.DeleteRows(row, column, user_guid_)) return Report(result_, 0);
    }
    return Report(result_, 1);
}

int DBAddContactInfo(const CT_ContactBaseInfo* row) {
    if (!row) return 0;
    return database::social::PostOnly(NewCmd<CAddContactInfoCmd>(row)) ? 1 : 0;
}

int DBUpdateContactInfo(const CT_ContactBaseInfo* row) {
    if (!row) return 0;
    return database::social::PostOnly(NewCmd<CUpdateContactInfoCmd>(row)) ? 1 : 0;
}

int DBStoreContactInfo(const CT_ContactBaseInfo* row) {
    if (!row) return 0;
    return database::social::PostOnly(NewCmd<CUpdateContactInfoCmd>(row, true)) ? 1 : 0;
}

int DBGetContactInfo(const std::string& user_guid, const std::string& machine_guid, CT_ContactBaseInfo* row) {
    if (!row) return 0;
    return database::social::PostOnly(NewCmd<CGetContactInfoCmd>(user_guid, machine_guid, row)) ? 1 : 0;
}

int DBFetchContacts(CBaseCollection* collection) {
    if (!collection) return 0;
    return database::social::PostOnly(NewCmd<CFetchContactsCmd>(collection)) ? 1 : 0;
}

int DBFetchOldContacts(CCacheStringToPtr<CT_ContactBaseInfo_10>* cache) {
    if (!cache) return 0;
    // The old database is only ever used here, on the converting thread, before the
    // database thread exists: run the command in place.
    CFetchOldContactsCmd cmd(cache);
    return cmd.Execute();
}

int DBDeleteContact(const std::string& user_guid) {
    // An empty GUID would match every inbox item, transfer and album that names no user.
    if (user_guid.empty()) return 0;
    int result = 0;
    return database::social::PostWaitResult(NewCmd<CDeleteContactCmd>(user_guid, &result), result);
}

std::string GetContactDisplayName(const CT_ContactBaseInfo* row) {
    if (!row) return std::string();
    if (!row->CB_LocalA.Value().empty()) return row->CB_LocalA.Value();
    if (!row->CB_Alias.Value().empty()) return row->CB_Alias.Value();
    return row->CB_Usernam.Value();
}
