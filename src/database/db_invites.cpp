#include "database/db_invites.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_social_util.h"
#include "database/live_db.h"

using database::social::FetchEach;
using database::social::ListEnd;
using database::NewCmd;
using database::social::PostWaitResult;
using database::social::Report;
using database::social::UpperGuid;

namespace {

// Reads the open query's rows into the cache: a row already cached under the same key takes
// the new values in place (it keeps its identity: windows point at it), others are added.
// 1 at the end of the rows, 0 when a row could not be made or read.
template <class Row, class KeyOf>
int MergeIntoCache(CSQLStatement* statement, CCacheStringToPtr<Row>* cache, KeyOf key_of) {
    ListEnd end = FetchEach<Row>(statement, [cache, key_of](std::unique_ptr<Row> row) {
        std::string key = UpperGuid(key_of(*row));
        if (Row* cached = cache->Lookup(key)) {
            row->CopyTo(cached);
        } else {
            cache->SetAt(key, std::move(row));
        }
    });
    return end == ListEnd::kEnd ? 1 : 0;
}

template <class Row>
int UpdateByKey(const Row* row, const CGUIDField& key) {
    if (key.Value().empty()) return 1;  // no row to update; rows without a key are left alone
    return g_LiveDB.UpdateRow(row, &key, key.Value());
}

// Runs a read command and tells whether the row now holds the GUID asked for (the database
// matched it without regard to case, and so does this check).
int PostGetAndCompare(CLiveCmd* cmd, const int& result, const CGUIDField& key, const std::string& guid) {
    if (!PostWaitResult(cmd, result)) return 0;
    return UpperGuid(key.Value()) == UpperGuid(guid) ? 1 : 0;
}

}  // namespace

int CUpdateBatchCmd::Execute() {
    if (!row_) return Report(result_, 0);
    return Report(result_, UpdateByKey(row_, row_->IBBGUID));
}

int CUpdateInviteCmd::Execute() {
    if (!row_) return Report(result_, 0);
    return Report(result_, UpdateByKey(row_, row_->IRIGUID));
}

int CGetInviteCmd::Execute() {
    if (!row_ || guid_.empty()) return Report(result_, 0);
    return Report(result_, g_LiveDB.GetRow(row_, &row_->IRIGUID, guid_));
}

int CGetBatchInviteCmd::Execute() {
    if (!row_ || guid_.empty()) return Report(result_, 0);
    return Report(result_, g_LiveDB.GetRow(row_, &row_->IBBGUID, guid_));
}

int CUpdateBatchMsgCmd::Execute() {
    if (!row_) return Report(result_, 0);
    if (text_.empty()) return Report(result_, 1);  // an empty text leaves the stored one
    return Report(result_, g_LiveDB.WriteBlob(text_.c_str(), text_.size() + 1, row_, &row_->IBMsg,
                                              &row_->IBBGUID, row_->IBBGUID.Value()));
}

int CGetInviteMsgCmd::Execute() {
    if (!row_ || !out_) return Report(result_, 0);
    out_->clear();
    const std::string& guid = row_->IBBGUID.Value();
    CT_InviteBatch scratch;
    // Tells a missing batch (no message, no failure) from a query that failed.
    if (!g_LiveDB.GetRow(&scratch, &scratch.IBBGUID, guid)) return Report(result_, 0);
    std::vector<std::uint8_t> bytes;
    if (!g_LiveDB.ReadBlob(row_, &row_->IBMsg, &row_->IBBGUID, guid, &bytes)) {
        return Report(result_, scratch.IBBGUID.Value().empty() ? 1 : 0);
    }
    out_->assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
    return Report(result_, 1);
}

int CFetchAllBatchesCmd::Execute() {
    if (!cache_) return Report(result_, 0);
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_InviteBatch query;
    if (!statement || !statement->SelectAll(&query)) return Report(result_, 0);
    return Report(result_, MergeIntoCache(statement.get(), cache_,
                                          [](const CT_InviteBatch& row) { return row.IBBGUID.Value(); }));
}

int CFetchContainedInvitesCmd::Execute() {
    if (!cache_) return Report(result_, 0);
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_InviteRecord query;
    if (!statement || !statement->SelectWhere(&query, &query.IRBGUID, batch_guid_)) return Report(result_, 0);
    return Report(result_, MergeIntoCache(statement.get(), cache_,
                                          [](const CT_InviteRecord& row) { return row.IRIGUID.Value(); }));
}

int DBAddInviteRow(const CDBTable* row) {
    return DBSimpleAdd(row);
}

int DBUpdateBatch(const CT_InviteBatch* row) {
    if (!row) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CUpdateBatchCmd>(row, &result), result);
}

int DBUpdateInvite(const CT_InviteRecord* row) {
    if (!row) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CUpdateInviteCmd>(row, &result), result);
}

int DBUpdateBatchMsg(const CT_InviteBatch* row, const std::string& text) {
    if (!row) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CUpdateBatchMsgCmd>(row, text, &result), result);
}

int DBGetInviteMsg(const CT_InviteBatch* row, std::string* out) {
    if (!row || !out) return 0;
    out->clear();
    int result = 0;
    return PostWaitResult(NewCmd<CGetInviteMsgCmd>(row, out, &result), result);
}

int DBFetchAllBatches(CCacheStringToPtr<CT_InviteBatch>* cache) {
    if (!cache) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchAllBatchesCmd>(cache, &result), result);
}

int DBFetchContainedInvites(const std::string& batch_guid, CCacheStringToPtr<CT_InviteRecord>* cache) {
    if (!cache) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchContainedInvitesCmd>(batch_guid, cache, &result), result);
}

int DBGetBatchInvite(const std::string& guid, CT_InviteBatch* row) {
    if (!row || guid.empty()) return 0;
    int result = 0;
    return PostGetAndCompare(NewCmd<CGetBatchInviteCmd>(guid, row, &result), result, row->IBBGUID, guid);
}

int DBGetInvite(const std::string& guid, CT_InviteRecord* row) {
    if (!row || guid.empty()) return 0;
    int result = 0;
    return PostGetAndCompare(NewCmd<CGetInviteCmd>(guid, row, &result), result, row->IRIGUID, guid);
}
