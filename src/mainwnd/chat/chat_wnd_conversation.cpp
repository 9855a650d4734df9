// The conversation of a chat window: sending and receiving text, typing notices, invitations,
// links and emoticons in the history, the outcome of each request and the saved log.
#include <wx/richtext/richtextctrl.h>
#include <wx/statusbr.h>

#include <map>

#include "controls/markup/rich_edit.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "mainwnd/chat/chat_runs.h"
#include "mainwnd/chat/chat_wnd.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/model/chat/chat_conversation.h"
#include "mainwnd/model/chat/chat_tokens.h"
#include "messages/peermsg_envelope.h"

namespace mainwnd {

namespace {

// StartOnce on a running timer starts it afresh, so each further notice counts its ten seconds
// from the newest one.
constexpr int kTypingMillis = 10000;
constexpr int kEmoticonSize = 24;
constexpr int kOfflineErrorString = 6254;
constexpr int kContactOfflineString = 6280;

// Loads and converts each emoticon bitmap once, then serves it from the map. Map nodes stay where
// they are when others are added, so the address AddFormatted puts in a run stays valid for the
// life of the program. The map has no lock and relies on the window being used on the UI thread
// only.
const wxImage& EmoticonImage(int bitmap) {
    static std::map<int, wxImage> images;
    auto it = images.find(bitmap);
    if (it == images.end())
        it = images.emplace(bitmap, LoadResourceBitmap(bitmap, kEmoticonSize, kEmoticonSize).ConvertToImage()).first;
    return it->second;
}

// Returns a message whose request part exists but is still empty; the caller sets the one member
// it wants to send.
std::unique_ptr<peermsg::Message> MakeRequest() {
    auto message = std::make_unique<peermsg::Message>();
    message->request = std::make_unique<peermsg::Request>();
    return message;
}

}  // namespace

void CChatWnd::ShowPlaceholder() {
    placeholder_ = true;
    // Taken before the text is added, so that the grey, centred style covers the placeholder only.
    const long start = history_->GetLastPosition();
    RichEditAppendText(history_, LoadTarvoString(kChatPlaceholderString));
    wxRichTextAttr grey;
    grey.SetTextColour(wxColour(0x80, 0x80, 0x80));
    grey.SetFontStyle(wxFONTSTYLE_ITALIC);
    grey.SetAlignment(wxTEXT_ALIGNMENT_CENTRE);
    history_->SetStyleEx(wxRichTextRange(start, history_->GetLastPosition()), grey,
                         wxRICHTEXT_SETSTYLE_NONE);
}

// Runs before anything is appended. The flag lets only the first call wipe the history; without
// it, each new message would erase the conversation and leave the positions in links_ pointing at
// nothing.
void CChatWnd::ClearPlaceholder() {
    if (!placeholder_) return;
    placeholder_ = false;
    history_->Clear();
    // Back to the formats the history had before the placeholder.
    history_->SetDefaultStyle(history_->GetBasicStyle());
    // Centring belongs to the paragraph, and the emptied control still has one. It is set back to
    // the left here, or the first real line could take over the placeholder's alignment.
    wxRichTextAttr left;
    left.SetAlignment(wxTEXT_ALIGNMENT_LEFT);
    history_->SetStyleEx(wxRichTextRange(0, 0), left, wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
}

void CChatWnd::AppendRuns(const std::vector<RichEditRun>& runs, std::vector<long>* starts) {
    RichEditAppendRuns(history_, runs, starts);
    ScrollToEnd();
}

void CChatWnd::ScrollToEnd() {
    // The bottom of the laid-out text, without looking the last line up.
    int unit_x = 0;
    int unit_y = 0;
    // Scroll counts in scroll units, not pixels: a virtual height of 1000 with a unit of 5 asks
    // for row 200, which the toolkit limits to the last reachable one. The -1 keeps the horizontal
    // position, and the check avoids a division by zero when no vertical unit is set.
    history_->GetScrollPixelsPerUnit(&unit_x, &unit_y);
    if (unit_y > 0) history_->Scroll(-1, history_->GetVirtualSize().y / unit_y);
}

void CChatWnd::AddFormatted(const std::string& text, int max_rich, std::vector<RichEditRun>* runs) {
    AddChatTextRuns(text, max_rich, [](int bitmap) { return &EmoticonImage(bitmap); }, runs);
}

void CChatWnd::AppendLine(const std::string& line) {
    ClearPlaceholder();
    RichEditRun run;
    run.text = line;
    AppendRuns({run}, nullptr);
}

void CChatWnd::ClearTypingPane() {
    typing_timer_.Stop();
    if (GetStatusBar()) SetStatusText(wxString(), 0);
}

void CChatWnd::AppendMessage(const std::string& text, bool received) {
    ClearTypingPane();
    // The sound is for received messages while the window is not the active one; the user's own
    // text is silent.
    if (received && !IsActive()) ChatServices().PlayChatSound();
    ClearPlaceholder();
    const std::string name = received ? contact_.name : ChatServices().OwnName();
    // A stranger's text shows within the smaller budget; the user's own within a contact's.
    const ChatShowBudget& budget =
        received && (contact_.stranger || !contact_.known) ? kStrangerChatBudget : kContactChatBudget;
    // Run 0 is the bold italic header; AddFormatted adds the body's runs after it.
    std::vector<RichEditRun> runs(1);
    runs[0].text = ChatMessageHeader(name, timestamp_, timestamp_ ? ChatServices().NowText() : std::string());
    runs[0].bold = runs[0].italic = true;
    AddFormatted(ChatMessageBody(ShownChatText(text, budget)), budget.max_rich, &runs);
    std::vector<long> starts;
    AppendRuns(runs, &starts);
    // Each link is recorded under the position where its run starts, the number OnHistoryUrl later
    // gets from the control. If the second run is a link that starts at position 57, links_[57]
    // holds its text as the address.
    for (std::size_t i = 0; i < runs.size() && i < starts.size(); ++i)
        if (runs[i].kind == RichEditRun::kLink) links_[starts[i]] = ChatLinkRecord{2, {}, {}, runs[i].text};
}

void CChatWnd::ShowReceivedText(const std::string& text) { AppendMessage(text, true); }

void CChatWnd::ShowReceivedInvite(const peermsg::SendChatInvite& invite) { ShowInvitation(invite, true); }

void CChatWnd::ShowTypingNotice() {
    typing_timer_.StartOnce(kTypingMillis);
    SetStatusText(wxString::FromUTF8(contact_.name + " is writing a message."), 0);
}

// Shows received invitations and the user's own alike. The picture is decoded before the sound and
// before the placeholder is cleared, so an unreadable one leaves the history as it was.
void CChatWnd::ShowInvitation(const peermsg::SendChatInvite& invite, bool received) {
    ClearTypingPane();
    // A picture that cannot be decoded shows nothing at all.
    pictures::Bitmap picture;
    if (!DecodeChatInvitePicture(invite.ContentData, &picture)) {
        LogPrintf("A chat invitation whose picture could not be read was not shown");
        return;
    }
    if (received && !IsActive()) ChatServices().PlayChatSound();
    ClearPlaceholder();
    const ChatInviteView view = MakeChatInviteView(invite, contact_.name, received,
                                                   received && ChatServices().IsAdultContentHidden());
    std::vector<RichEditRun> runs(1);
    runs[0].text = view.heading;
    runs[0].bold = runs[0].italic = true;
    // Run 2 keeps only a pointer to this image, so it has to live until AppendRuns returns.
    const wxImage image = WxImageFromBitmap(picture);
    if (!view.adult_refused) {
        // The runs are then 0 heading, 1 indent, 2 picture, 3 line break with indent, 4 the name
        // as a link. The indices matter below, where starts[2] and starts[4] become keys. A
        // refused invitation keeps the heading alone.
        runs.resize(5);
        runs[1].text = "   ";
        runs[2].kind = RichEditRun::kPicture;
        runs[2].picture = &image;
        runs[2].value_is_position = true;  // the picture's own position keys its record
        runs[3].text = "\n   ";
        runs[4].kind = RichEditRun::kLink;
        // An invitation without a name shows "?", so that there is still something to click.
        runs[4].text = invite.ContentName.empty() ? std::string("?") : core::DisplayableLine(invite.ContentName);
    }
    runs.emplace_back();
    runs.back().text = "\n\n";
    std::vector<long> starts;
    AppendRuns(runs, &starts);
    // Picture and name get the same record, so a double click on one opens what a click on the
    // other does. With a negative link_kind nothing is recorded, and OpenLink finds no entry and
    // does nothing.
    if (!view.adult_refused && view.link_kind >= 0 && starts.size() > 4) {
        const ChatLinkRecord record{view.link_kind, view.content_guid, view.container_guid, {}};
        links_[starts[2]] = record;
        links_[starts[4]] = record;
    }
}

// The online check comes before the box is read or cleared, so a user who is offline keeps the
// typed text. Once sending goes on, the text is shown first and an outcome line can only follow
// it.
void CChatWnd::SendInputText() {
    IChatServices& services = ChatServices();
    if (!services.IsOnline()) {
        services.ShowError(this, LoadTarvoString(kOfflineErrorString));
        return;
    }
    const std::string text = input_->GetValue().utf8_string();
    if (text.empty()) return;
    input_->Clear();
    AppendMessage(text, false);
    std::unique_ptr<peermsg::Message> message = MakeRequest();
    message->request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    // The request carries the text as typed; the shortening by ShownChatText applies to the
    // history alone.
    message->request->SendChatMessage->Message = text;
    // A request the network refuses at once gets no answer: its line says so at once.
    if (!services.SendPeerRequest(contact_id_, message.release(), result_event_, true)) ShowRequestResult(-1, nullptr);
    // The next key in the input box announces typing again.
    typing_sent_ = false;
    input_->SetFocus();
}

// Passes no result event and ignores the return value, so a failed notice leaves no line in the
// history.
void CChatWnd::SendTypingNotice() {
    std::unique_ptr<peermsg::Message> message = MakeRequest();
    message->request->NotifyPendingChatMessage = std::make_unique<peermsg::NotifyPendingChatMessage>();
    ChatServices().SendPeerRequest(contact_id_, message.release(), nullptr, false);
}

void CChatWnd::SendInvitation(std::unique_ptr<peermsg::SendChatInvite> invite) {
    // Copied first, because the invitation itself moves into the request and is still needed for
    // the history.
    const peermsg::SendChatInvite shown = *invite;
    std::unique_ptr<peermsg::Message> message = MakeRequest();
    message->request->SendChatInvite = std::move(invite);
    const bool sent = ChatServices().SendPeerRequest(contact_id_, message.release(), result_event_, true);
    typing_sent_ = false;
    ShowInvitation(shown, false);
    // Comes after ShowInvitation, so that the failure line stands below the invitation it belongs
    // to.
    if (!sent) ShowRequestResult(-1, nullptr);
}

void CChatWnd::OnSendPictureInvite() {
    IChatServices& services = ChatServices();
    if (!services.IsOnline()) {
        services.ShowError(this, LoadTarvoString(kOfflineErrorString));
        return;
    }
    if (IsContactUnavailable()) return;
    std::string album = services.LastSelectedAlbum();
    std::string file;
    const bool picked = DialogLauncher().PickChatPicture(this, contact_.private_access, &album, &file);
    // The album is remembered even when the user cancels or picks no file.
    services.SetLastSelectedAlbum(album);
    if (!picked || file.empty()) return;
    auto invite = std::make_unique<peermsg::SendChatInvite>();
    if (!services.MakePictureInvitation(album, file, invite.get())) return;
    SendInvitation(std::move(invite));
}

void CChatWnd::OnSendAlbumInvite() {
    IChatServices& services = ChatServices();
    if (!services.IsOnline()) {
        services.ShowError(this, LoadTarvoString(kOfflineErrorString));
        return;
    }
    // Unlike a picture, an album can be offered only to a known contact.
    if (IsContactUnavailable() || !contact_.known) return;
    std::string album = services.LastSelectedAlbum();
    const bool picked = DialogLauncher().PickChatAlbum(this, contact_.private_access, &album);
    if (!album.empty()) services.SetLastSelectedAlbum(album);
    if (!picked || album.empty()) return;
    auto invite = std::make_unique<peermsg::SendChatInvite>();
    if (!services.MakeAlbumInvitation(album, invite.get())) return;
    SendInvitation(std::move(invite));
}

// An empty line from ChatResultLine means that this outcome adds nothing to the history.
void CChatWnd::ShowRequestResult(int result, const peermsg::Message* reply) {
    const std::string line = ChatResultLine(result, reply, contact_.name);
    if (!line.empty()) AppendLine(line);
}

// `key` is a history position stored by AppendMessage or ShowInvitation. The contact has to be
// online for every kind of link, web addresses included; an unknown key is ignored.
void CChatWnd::OpenLink(long key) {
    IChatServices& services = ChatServices();
    if (!contact_.online) {
        services.ShowError(this, LoadTarvoString(kContactOfflineString));
        return;
    }
    auto it = links_.find(key);
    if (it == links_.end()) return;
    const ChatLinkRecord& record = it->second;
    switch (record.kind) {
        case 0:
            services.BrowseToPicture(record.content_guid, record.container_guid, contact_id_);
            break;
        case 1:
            services.BrowseToAlbum(record.content_guid, contact_id_);
            break;
        default: {
            // Only web addresses open, and only in the browser.
            const std::string url = ChatLinkOpenAddress(record.url);
            if (url.empty() || !services.OpenWebAddress(url))
                LogPrintf("A chat link was not opened: only http and https addresses open");
        }
    }
}

void CChatWnd::OnHistoryUrl(wxTextUrlEvent& event) {
    if (event.GetMouseEvent().LeftDown() || event.GetMouseEvent().LeftUp()) OpenLink(event.GetURLStart());
}

void CChatWnd::OnHistoryDoubleClick(wxMouseEvent& event) {
    long position = 0;
    std::int64_t value = 0;
    // A hit may be reported just behind the picture, so the position before it is tried too: for a
    // picture at 40 and a hit at 41, the second lookup finds it. The value read is the picture's
    // own position, its key in links_. At position 0 there is nothing before to try.
    if (history_->HitTest(event.GetPosition(), &position) != wxTE_HT_UNKNOWN &&
        (RichEditPictureValue(history_, position, &value) ||
         (position > 0 && RichEditPictureValue(history_, position - 1, &value))))
        OpenLink(static_cast<long>(value));
    event.Skip();
}

void CChatWnd::OnInputKey(wxKeyEvent& event) {
    // One notice goes out per message: the first key of any sort sends it, Enter included, and the
    // flag holds back the rest until something is sent.
    if (!typing_sent_) {
        SendTypingNotice();
        typing_sent_ = true;
    }
    const int key = event.GetKeyCode();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (event.ControlDown() || event.ShiftDown()) {
            input_->Newline();
        } else if (CanSend()) {
            SendInputText();
        }
        return;  // Enter never reaches the box itself
    }
    event.Skip();
}

std::string CChatWnd::GetHistoryText() const { return history_->GetValue().utf8_string(); }

void CChatWnd::SaveChatLog() {
    IChatServices& services = ChatServices();
    std::string path;
    if (!services.ChooseLogFile(this, services.LastLogFile(), &path) || path.empty()) return;
    // Remembered before writing, so the next save offers this path even if the write fails.
    services.SetLastLogFile(path);
    std::string error;
    if (!AppendChatLog(path, GetHistoryText(), &error))
        services.ShowError(this, "The chat log could not be saved to \"" + path + "\": " + error);
}

}  // namespace mainwnd
