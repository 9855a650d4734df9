// The rules of the "share an album" dialog without its window: the recipient list (e-mail
// addresses, members and contact groups, each listed once whatever the letter case), its
// order, the expansion of groups into members at share time, how many pictures go up, the
// hosting limits the service grants, and the share itself (the invitation rows, then the
// hand-over to the hosted-upload pool).
//
// The share writes the batch row before any invitation row: a batch that cannot be written
// stops the share with an error, so no invitation is left without its batch and nothing is
// uploaded. An album deleted while the dialog was open ends the share with 6346 (choose an
// album), and the dialog forgets the choice.
//
// The hosting limits come from a worker that asks the service; it stores them in the
// settings itself and leaves the values in a mailbox the dialog shares, then posts a bare
// message to the dialog's window target (held weakly): a dialog closed meanwhile is never
// touched and nothing it owned is needed.
//
// Threading: everything but the limits worker runs on the UI thread (database calls wait for
// the database thread). Ownership: plain values; the mailbox is shared.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/transfers/hosted_upload.h"

class CLiveOption;
class CDBTable;
class CT_AlbumInfo;
namespace platform {
class IWindowTarget;
}

namespace dialogs::sharing {

inline constexpr int kShareMessageLimit = 4998;  // characters
inline constexpr const char* kShareMessageSeq = "0001";
// The error box of a share whose batch row could not be written.
inline constexpr int kShareNotRecordedString = 29101;

enum RecipientKind { kRecipientMember = 0, kRecipientGroup = 1, kRecipientEmail = 3 };
// The recipient list's icons.
enum RecipientIcon { kIconOnline = 0, kIconOffline = 1, kIconGroup = 2, kIconEmail = 3 };

struct RecipientRecord {
    int kind = kRecipientMember;
    std::string name;
    std::string guid;   // members and groups
    std::string email;  // addresses
};

// The address for an address, else the GUID.
std::string RecipientKey(const RecipientRecord& r);
// Addresses first, then members, then groups, each by name (letter case ignored).
bool RecipientBefore(const RecipientRecord& a, const RecipientRecord& b);
int IconFor(const RecipientRecord& r, bool online);

class RecipientList {
  public:
    // False (nothing added) when the entry is listed already: the same address, or the same
    // GUID, letter case ignored.
    bool Add(const RecipientRecord& r);
    bool HasEmail(const std::string& address) const;
    bool HasGuid(const std::string& guid) const;
    bool Remove(const std::string& key);
    bool empty() const { return records_.empty(); }
    std::size_t size() const { return records_.size(); }
    // In the list's order.
    std::vector<RecipientRecord> Sorted() const;

  private:
    std::map<std::string, RecipientRecord> records_;
};

// Every member and address once (letter case ignored), with each group replaced by those of
// its members the user knows (`members_of`), after the people listed on their own.
using GroupMembers = std::function<std::vector<RecipientRecord>(const std::string& group_guid)>;
std::vector<RecipientRecord> ExpandRecipients(const RecipientList& list, const GroupMembers& members_of);

// How many of an album's `n` pictures are uploaded: `allowed`, a value below -1 being a
// percentage (at least 1 of a non-empty album); never more than n, never below 0.
int PicturesToUpload(int allowed, int n);

// The six limits the service grants, in the service's order.
struct HostingLimits {
    std::array<int, 6> values{0, 10, 0, 10, 20, 30};
    int allowed_images() const { return values[4]; }
};
extern const std::array<const char*, 6> kHostingLimitSettings;
HostingLimits LoadHostingLimits(CLiveOption& store);
void StoreHostingLimits(CLiveOption& store, const HostingLimits& limits);

// What the limits worker leaves for the dialog.
class HostingLimitsMailbox {
  public:
    void Put(bool ok, const HostingLimits& limits);
    // The limits once, when the worker got them.
    std::optional<HostingLimits> Take();
    // Tests: waits until the worker has finished (true) or the time is up.
    bool WaitDone(int timeout_ms);

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::optional<HostingLimits> limits_;
};

// The service's answer: true with the limits filled.
using CapacityRequest = std::function<bool(HostingLimits* out)>;
CapacityRequest DefaultCapacityRequest();
// Starts the worker (detached: it holds only the mailbox, the store and the weak target). On
// success it stores the limits in `store` (may be null), then posts `msg` (wParam 1 or 0).
std::shared_ptr<HostingLimitsMailbox> StartHostingLimitsFetch(CapacityRequest request, CLiveOption* store,
                                                              std::weak_ptr<platform::IWindowTarget> target,
                                                              unsigned msg);

// The user has told nothing about themself (the settings the profile pages write).
bool IsProfileEmpty(CLiveOption& store);

// The personal message cut to its limit.
std::string LimitShareMessage(const std::string& text);

// The side effects of a share (the database and the upload pool by default).
struct SharePorts {
    std::function<bool(const std::string& album_guid, CT_AlbumInfo* row)> read_album;
    std::function<std::vector<std::string>(const std::string& album_guid)> album_files;
    GroupMembers members_of;
    std::function<bool(const CDBTable* row)> add_row;
    std::function<bool(const CDBTable* batch, const std::string& message)> store_batch_message;
    std::function<void(const std::vector<std::string>& file_guids,
                       const services::HostedUploadParams& params)>
        start_upload;
    std::function<std::string()> new_guid;
    std::function<std::string()> now;
};
SharePorts DefaultSharePorts();

struct ShareRequest {
    std::string album_guid;
    std::string message;
    int allowed_images = 20;
};

struct ShareOutcome {
    bool ok = false;
    int error_string = 0;       // the error box to show; 0 for none
    bool album_gone = false;    // the dialog forgets the chosen album
    int pictures_named = 0;     // n: the batch's picture count
    int pictures_uploaded = 0;  // m
    std::vector<RecipientRecord> invited;
};
ShareOutcome ShareAlbum(const ShareRequest& request, const RecipientList& recipients,
                        const SharePorts& ports);

}  // namespace dialogs::sharing
