// What a chat window needs of the rest of the program, as one interface: the contact's row,
// the user's own state and settings, sending peer requests, the sound, opening links and
// browsing to invited content, error boxes and the log-file question. The program's
// implementation is the default; tests register a fake (SetChatServices) so that a window runs
// without a database, a network or a modal dialog.
//
// Threading: UI thread only. Ownership: a registered implementation is not owned and must
// outlive every chat window.
#pragma once

#include <string>

class CLiveEvent;
class wxWindow;
namespace peermsg {
struct Message;
struct SendChatInvite;
}  // namespace peermsg
namespace pictures {
struct Bitmap;
}

namespace mainwnd {

struct ChatContactState {
    bool known = false;         // the contact has a row
    std::string name;           // display name, "(Unknown Contact)" without a row
    std::string username;       // CB_Usernam
    std::string alias;          // CB_Alias
    std::string status;         // CB_StatusF
    std::string avatar_guid;    // CB_AvatarF
    bool private_access = false;  // CB_MeToThe "0002"
    bool online = false;        // the contact's status is not offline
    bool stranger = false;      // holds a stranger's place (its key is not known); so does a sender without a row
    bool named = false;         // no row, but the service named the id lately: `name` is the service's
};

class IChatServices {
  public:
    virtual ~IChatServices() = default;

    virtual ChatContactState ReadContact(const std::string& contact_id) = 0;
    virtual bool IsOnline() = 0;
    virtual std::string OwnName() = 0;
    virtual std::string OwnAvatarGuid() = 0;
    virtual std::string NowText() = 0;  // "%a, %b %d, %H:%M", local time
    virtual bool IsAdultContentHidden() = 0;

    virtual bool TimestampSetting() = 0;
    virtual void SetTimestampSetting(bool on) = 0;
    virtual std::string LastLogFile() = 0;
    virtual void SetLastLogFile(const std::string& path) = 0;

    // Sends a peer request to the contact; takes `request` whatever happens. With `result`,
    // the answer fires it ([code, peer, request, reply, standing] or [code, peer, request]).
    virtual bool SendPeerRequest(const std::string& contact_id, peermsg::Message* request, CLiveEvent* result,
                                 bool relay) = 0;
    virtual void RequestAvatarList(const std::string& contact_id) = 0;

    // The small picture stored for a file (a profile picture); false when there is none.
    virtual bool LoadThumbnail(const std::string& file_guid, pictures::Bitmap* out) = 0;
    virtual void PlayChatSound() = 0;
    // Opens a web address in the browser (http and https only); false when refused.
    virtual bool OpenWebAddress(const std::string& url) = 0;
    // Fires CP_BROWSE_TO_ALBUM [album, contact] or CP_BROWSE_TO_IMAGE_IN_ALBUM [file, album,
    // contact]: the contact's album and picture he names by those ids.
    virtual void BrowseToAlbum(const std::string& album_guid, const std::string& contact_id) = 0;
    virtual void BrowseToPicture(const std::string& file_guid, const std::string& album_guid,
                                 const std::string& contact_id) = 0;
    // Grants the contact private access and tells it.
    virtual void GrantPrivateAccess(const std::string& contact_id) = 0;
    // Adds the contact to the blocked list unless it is there.
    virtual void BlockContact(const std::string& contact_id, const std::string& name) = 0;

    // The invitation contents: a picture fitted into 96 x 96 as a JPEG of quality 70, or the
    // album's card, Base64 in ContentData. False when the file or album cannot be read.
    virtual bool MakePictureInvitation(const std::string& album_guid, const std::string& file_guid,
                                       peermsg::SendChatInvite* out) = 0;
    virtual bool MakeAlbumInvitation(const std::string& album_guid, peermsg::SendChatInvite* out) = 0;
    virtual std::string LastSelectedAlbum() = 0;
    virtual void SetLastSelectedAlbum(const std::string& album_guid) = 0;

    virtual void ShowError(wxWindow* parent, const std::string& text) = 0;
    // The Help menu does what the main window's does: the user guide, the About box.
    virtual void ShowHelpTopics() = 0;
    virtual void ShowAbout() = 0;
    // Asks where to save the log; false when the user cancels.
    virtual bool ChooseLogFile(wxWindow* parent, const std::string& initial, std::string* path) = 0;
};

// The registered services, or the program's own.
IChatServices& ChatServices();
// Null: back to the program's own.
void SetChatServices(IChatServices* services);

}  // namespace mainwnd
