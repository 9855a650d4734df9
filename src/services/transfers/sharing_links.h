// What the sharing helpers ask of the services that stand beside them: the network handler
// objects (online and signing-in state), the contact records (which contact to fetch a
// picture from, granting access), the transfer manager (queueing a download) and the view
// notices in the inbox. The application registers one implementation once these
// subsystems run; until then a stand-in answers "offline" and queues nothing.
//
// Threading: the implementation must answer from any thread.
// Ownership: the registered object is not owned and must outlive its registration.
#pragma once

#include <string>

class CT_FileInfo;

namespace services {

class ISharingLinks {
  public:
    virtual ~ISharingLinks() = default;
    virtual bool IsOnline() = 0;
    virtual bool IsSigningIn() = 0;
    // The contact to fetch a picture from ("" when none is known).
    virtual std::string ResolveFileSource(const CT_FileInfo& file) = 0;
    // Queues the download of a contact's picture; false when it could not be queued.
    virtual bool QueueDownload(const std::string& file_guid, const std::string& contact_guid,
                               const std::string& name) = 0;
    // Contact records: private access granted (and the contact told), or the sender only put
    // on the user's list.
    virtual void GrantPrivateAccess(const std::string& contact_guid, const std::string& username,
                                    const std::string& alias) = 0;
    virtual void AddContactToList(const std::string& contact_guid, const std::string& username,
                                  const std::string& alias) = 0;
    // View notices in the inbox: a picture or album notice (action "0003"/"0004") and a
    // contact notice.
    virtual void AddViewInboxItem(const std::string& action_code, const std::string& sender,
                                  const std::string& content_guid, const std::string& username,
                                  const std::string& alias, const std::string& content_name) = 0;
    virtual void AddContactViewInboxItem(const std::string& sender, const std::string& username,
                                         const std::string& alias) = 0;
    // A contact's online status ("0000" offline ... "0004").
    virtual void SetContactStatus(const std::string& contact_guid, const std::string& status) = 0;
};

// Registers `links` (null: back to the offline stand-in).
void SetSharingLinks(ISharingLinks* links);
ISharingLinks& SharingLinks();

}  // namespace services
