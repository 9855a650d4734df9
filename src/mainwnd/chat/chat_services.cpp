/*
 * Connects the chat windows to the program's database, options, events and services.
 * ProgramChatServices mostly passes each call on to a global function or to g_userOptions; it adds
 * logic where a result must be put together, as in ReadContact and ChooseLogFile. It holds no
 * state of its own: settings live in g_userOptions and contacts in the database. Windows reach it
 * through ChatServices(), which gives a registered replacement precedence.
 */
#include "mainwnd/chat/chat_services.h"

#include <wx/filedlg.h>
#include <wx/window.h>

#include <vector>

#include "controls/dialog/message_boxes.h"
#include "core/arg_list.h"
#include "core/event_sounds.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "core/time_format.h"
#include "core/guid_key.h"
#include "database/db_groups.h"
#include "database/record_helpers.h"
#include "database/db_tables.h"
#include "database/db_thumbs.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/frame/user_guide.h"
#include "mainwnd/model/chat/chat_conversation.h"
#include "messages/peermsg_envelope.h"
#include "net/net_addresses.h"
#include "pictures/album_cards.h"
#include "services/chat_invitations.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/online_status.h"
#include "services/profiles.h"
#include "services/peer/stranger_chats.h"
#include "services/peer/stranger_holds.h"
#include "services/server/inbox_items.h"

namespace mainwnd {

namespace {

constexpr int kLogFilterString = 6224;

// The texts become the event's arguments by position, so their order in the braces at the call is
// part of the agreement with the event's subscribers.
void FireBrowse(const char* event, const std::vector<std::string>& texts) {
    ArgList list;
    for (const std::string& text : texts) list.PushOwnedText(text);
    core::FireNamedEvent(event, list);
}

class ProgramChatServices final : public IChatServices {
  public:
    // Has three outcomes: a row gives `known` and every field from it, a name from the service
    // gives `named` and the names alone, and anything else gives only the unknown-contact text.
    // `known` and `named` are never both set.
    ChatContactState ReadContact(const std::string& contact_id) override {
        ChatContactState state;
        CT_ContactBaseInfo row;
        // Set before the row is looked up, so it holds for all three outcomes.
        state.stranger = InStrangerChat(contact_id);
        if (!::ReadContact(contact_id, &row)) {
            // A stranger whose signed chat verified with the key the service gave for his id is
            // shown under the names the service gave; any other sender without a row is unknown.
            StrangerName who;
            // A service entry with both names empty counts as none, since there would be nothing
            // to show.
            if (KnownStrangerName(contact_id, &who) && !(who.alias.empty() && who.username.empty())) {
                state.named = true;
                state.username = who.username;
                state.alias = who.alias;
                // The alias goes first and the user name stands in for it: an empty alias with the
                // user name "bob" shows "bob".
                state.name = core::DisplayableName(who.alias.empty() ? who.username : who.alias);
            } else {
                state.name = LoadTarvoString(kChatUnknownContactString);
            }
            return state;
        }
        state.known = true;
        // Shown in the title, the header and every message's heading: on one line, in its order.
        state.name = core::DisplayableName(GetContactDisplayNameString(&row));
        // These two are kept as stored, while `name` above is the form made fit for display.
        state.username = row.CB_Usernam.Value();
        state.alias = row.CB_Alias.Value();
        state.status = row.CB_StatusF.Value();
        state.avatar_guid = row.CB_AvatarF.Value();
        state.private_access = HasPrivateAccess(&row);
        state.online = IsContactRecordOnline(&row);
        return state;
    }
    bool IsOnline() override { return ::IsOnline(); }
    std::string OwnName() override { return UserOptionString("Username"); }
    std::string OwnAvatarGuid() override { return UserOptionString("AvatarFileGUID"); }
    std::string NowText() override { return FormatNowShort(); }
    bool IsAdultContentHidden() override { return services::IsAdultContentHidden(); }

    bool TimestampSetting() override {
        // Starts at 0, so the time stamp counts as off unless GetInt puts another value here.
        std::uint32_t value = 0;
        g_userOptions.GetInt("ChatTimestamp", &value);
        return value != 0;
    }
    void SetTimestampSetting(bool on) override { g_userOptions.SetInt("ChatTimestamp", on ? 1 : 0); }
    std::string LastLogFile() override { return UserOptionString("LastChatLogFile"); }
    void SetLastLogFile(const std::string& path) override { g_userOptions.SetString("LastChatLogFile", path); }

    bool SendPeerRequest(const std::string& contact_id, peermsg::Message* request, CLiveEvent* result,
                         bool relay) override {
        return ::SendPeerMessageAsync(request, contact_id, result, relay ? 1 : 0, 0);
    }
    void RequestAvatarList(const std::string& contact_id) override { services::RequestAvatarList(contact_id); }

    bool LoadThumbnail(const std::string& file_guid, pictures::Bitmap* out) override {
        std::vector<std::uint8_t> bytes;
        // The tests run in this order so that no lookup is made for an empty id and the decoder
        // never gets an empty buffer.
        if (file_guid.empty() || !DBGetDBThumbFromFileGuid(file_guid, &bytes) || bytes.empty()) return false;
        return pictures::DecodeJpegToBitmap(bytes.data(), bytes.size(), out);
    }
    void PlayChatSound() override { PlayEventSound(&g_userOptions, core::kEventSoundNames[core::kSoundChatMsg]); }
    bool OpenWebAddress(const std::string& url) override { return OpenURL(url); }
    void BrowseToAlbum(const std::string& album_guid, const std::string& contact_id) override {
        FireBrowse("CP_BROWSE_TO_ALBUM", {album_guid, contact_id});
    }
    void BrowseToPicture(const std::string& file_guid, const std::string& album_guid,
                         const std::string& contact_id) override {
        FireBrowse("CP_BROWSE_TO_IMAGE_IN_ALBUM", {file_guid, album_guid, contact_id});
    }
    void GrantPrivateAccess(const std::string& contact_id) override {
        // The names for the notice come from the contact's row. Without a row nothing is granted
        // and the caller is not told.
        CT_ContactBaseInfo row;
        if (::ReadContact(contact_id, &row))
            AddContactAndNotify(contact_id, row.CB_Usernam.Value(), row.CB_Alias.Value());
    }
    void BlockContact(const std::string& contact_id, const std::string& name) override {
        // Someone already on the list counts as done, so ignoring him twice neither adds a second
        // entry nor shows an error.
        if (DBIsBlockedContact(contact_id)) return;
        if (DBAddBlockedContact(contact_id, name)) return;
        // The member is not ignored: the user who asked for it is told, not only the log.
        LogPrintf("Could not add a contact to the ignored list");
        ShowErrorBoxText("Could not add " + name + " to the ignored list.");
    }

    bool MakePictureInvitation(const std::string& album_guid, const std::string& file_guid,
                               peermsg::SendChatInvite* out) override {
        return services::MakePictureInvitation(album_guid, file_guid, out);
    }
    bool MakeAlbumInvitation(const std::string& album_guid, peermsg::SendChatInvite* out) override {
        return services::MakeAlbumInvitation(album_guid, out);
    }
    std::string LastSelectedAlbum() override { return UserOptionString("LastSelectedAlbumGuid"); }
    void SetLastSelectedAlbum(const std::string& album_guid) override {
        g_userOptions.SetString("LastSelectedAlbumGuid", album_guid);
    }

    // The parent window is not used; the box is shown without it.
    void ShowError(wxWindow*, const std::string& text) override { ShowErrorBoxText(text); }
    void ShowHelpTopics() override { OpenUserGuide(); }
    void ShowAbout() override {
        // Does nothing while there is no main window, because the command is run by the frame.
        if (CTarvoFrame* frame = GetTarvoFrame()) frame->RunCommand(kCmdAppAbout);
    }
    bool ChooseLogFile(wxWindow* parent, const std::string& initial, std::string* path) override {
        // Splits the earlier path into the dialog's folder and file name: "/home/a/chat.txt" gives
        // "/home/a" and "chat.txt", while a bare "chat.txt" gives no folder and the whole text as
        // the name.
        const std::size_t slash = initial.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : initial.substr(0, slash);
        const std::string name = slash == std::string::npos ? initial : initial.substr(slash + 1);
        // The filter's text ends in "||" for the old file dialog; the toolkit's takes none.
        std::string filter = LoadTarvoString(kLogFilterString);
        while (!filter.empty() && filter.back() == '|') filter.pop_back();
        wxFileDialog dialog(parent, wxString(), wxString::FromUTF8(folder), wxString::FromUTF8(name),
                            wxString::FromUTF8(filter), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        // On cancel *path is left as the caller had it.
        if (dialog.ShowModal() != wxID_OK) return false;
        *path = dialog.GetPath().utf8_string();
        // The dot is looked for only behind the last slash, so one in a folder's name does not
        // count as an extension. Without a slash, npos + 1 wraps to 0 and the search covers the
        // whole text.
        if (!path->empty() && path->find('.', path->find_last_of('/') + 1) == std::string::npos &&
            dialog.GetFilterIndex() == 0)
            *path += ".txt";
        return true;
    }
};

// Null means that the program's own services are in use.
IChatServices* g_services = nullptr;

}  // namespace

IChatServices& ChatServices() {
    // Made at the first call and kept until the program ends. The registered pointer is looked at
    // on every call, so a change takes effect at once, also for windows already open.
    static ProgramChatServices program;
    return g_services ? *g_services : program;
}

// Only the pointer is stored; whoever registers an object must register null, or another one,
// before deleting it.
void SetChatServices(IChatServices* services) { g_services = services; }

}  // namespace mainwnd
