// Invitation batches (InvBatch, keyed by IBBGUID, the message text in the memo IBMsg) and
// single invitations (InvRecord, keyed by IRIGUID, naming their batch in IRBGUID): their DB
// functions and commands.
//
// IBMsg holds the text followed by one terminating zero byte; only DBUpdateBatchMsg and
// DBGetInviteMsg touch it, so a listed or read batch row has no message. Listing into a
// cache that already holds rows refreshes those rows in place (same objects) and adds the
// new ones; rows are keyed by their GUID upper-cased, so one GUID spelt in two letter cases
// meets one row.
//
// Call pattern: every DB function posts one command and waits. Each returns 0 for a missing
// row, cache or output, a refused post or wait, and a statement that failed; an operation
// that has nothing to do (an empty key, an empty message) returns 1.
//
// Threading: any thread but the database thread. Ownership: rows, caches and outputs passed
// in stay the caller's; rows read while listing belong to the cache.
#pragma once

#include <string>

#include "core/cache_string_to_ptr.h"
#include "core/live_cmd.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"

// The invitation history's caches: every batch by IBBGUID, and invitations by IRIGUID (keys
// upper-cased GUIDs).
class CBatchListPtrs : public CCacheStringToPtr<CT_InviteBatch> {};
class CBatchGuidToContainedPtrs : public CCacheStringToPtr<CT_InviteRecord> {};

// Each command reports its outcome through `result` (may be null): 1 when its statements
// ran (or there was nothing to do), 0 when one failed.

// Updates the batch rows with the row's IBBGUID (nothing for an empty one).
class CUpdateBatchCmd : public CLiveCmd {
  public:
    CUpdateBatchCmd(const CT_InviteBatch* row, int* result = nullptr) : row_(row), result_(result) {}
    int Execute() override;

  private:
    const CT_InviteBatch* row_;
    int* result_;
};

// Updates the invitation rows with the row's IRIGUID (nothing for an empty one).
class CUpdateInviteCmd : public CLiveCmd {
  public:
    CUpdateInviteCmd(const CT_InviteRecord* row, int* result = nullptr) : row_(row), result_(result) {}
    int Execute() override;

  private:
    const CT_InviteRecord* row_;
    int* result_;
};

class CGetInviteCmd : public CDBReadCmd {
  public:
    CGetInviteCmd(std::string guid, CT_InviteRecord* row, int* result = nullptr)
        : guid_(std::move(guid)), row_(row), result_(result) {}
    int Execute() override;

  private:
    std::string guid_;
    CT_InviteRecord* row_;
    int* result_;
};

class CGetBatchInviteCmd : public CDBReadCmd {
  public:
    CGetBatchInviteCmd(std::string guid, CT_InviteBatch* row, int* result = nullptr)
        : guid_(std::move(guid)), row_(row), result_(result) {}
    int Execute() override;

  private:
    std::string guid_;
    CT_InviteBatch* row_;
    int* result_;
};

// Writes the text and a terminating zero into IBMsg of the batch; an empty text writes nothing.
class CUpdateBatchMsgCmd : public CLiveCmd {
  public:
    CUpdateBatchMsgCmd(const CT_InviteBatch* row, std::string text, int* result = nullptr)
        : row_(row), text_(std::move(text)), result_(result) {}
    int Execute() override;

  private:
    const CT_InviteBatch* row_;
    std::string text_;
    int* result_;
};

// Reads the batch's message into the output (empty when it has none).
class CGetInviteMsgCmd : public CDBReadCmd {
  public:
    CGetInviteMsgCmd(const CT_InviteBatch* row, std::string* out, int* result = nullptr)
        : row_(row), out_(out), result_(result) {}
    int Execute() override;

  private:
    const CT_InviteBatch* row_;
    std::string* out_;
    int* result_;
};

// Every batch merged into the cache under its IBBGUID.
class CFetchAllBatchesCmd : public CDBReadCmd {
  public:
    CFetchAllBatchesCmd(CCacheStringToPtr<CT_InviteBatch>* cache, int* result = nullptr)
        : cache_(cache), result_(result) {}
    int Execute() override;

  private:
    CCacheStringToPtr<CT_InviteBatch>* cache_;
    int* result_;
};

// The invitations of one batch merged into the cache under their IRIGUID.
class CFetchContainedInvitesCmd : public CDBReadCmd {
  public:
    CFetchContainedInvitesCmd(std::string batch_guid, CCacheStringToPtr<CT_InviteRecord>* cache,
                              int* result = nullptr)
        : batch_guid_(std::move(batch_guid)), cache_(cache), result_(result) {}
    int Execute() override;

  private:
    std::string batch_guid_;
    CCacheStringToPtr<CT_InviteRecord>* cache_;
    int* result_;
};

// Inserts a batch or an invitation row (DBSimpleAdd).
int DBAddInviteRow(const CDBTable* row);
int DBUpdateBatch(const CT_InviteBatch* row);
int DBUpdateInvite(const CT_InviteRecord* row);
int DBUpdateBatchMsg(const CT_InviteBatch* row, const std::string& text);
int DBGetInviteMsg(const CT_InviteBatch* row, std::string* out);
int DBFetchAllBatches(CCacheStringToPtr<CT_InviteBatch>* cache);
int DBFetchContainedInvites(const std::string& batch_guid, CCacheStringToPtr<CT_InviteRecord>* cache);
// Read the row with that GUID; 1 when it exists (its key then equals the GUID, letter case
// aside), 0 when it does not (the row is then as it was) or the GUID is empty.
int DBGetBatchInvite(const std::string& guid, CT_InviteBatch* row);
int DBGetInvite(const std::string& guid, CT_InviteRecord* row);
