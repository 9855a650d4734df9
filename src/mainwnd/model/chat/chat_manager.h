// The chat windows of one main frame: at most one window per contact, found by the contact's
// id in any letter case. The manager receives what contacts send (IPeerChatReceiver, on the
// UI thread, in the order the requests were handled) and hands it to the contact's window,
// opening one for text and invitations and none for a typing notice.
//
// The windows themselves are made by a factory (the GUI's, or a test's); each window tells
// the manager when it goes (Remove), so the next message opens a new one, and a stranger's
// place among the chats strangers may hold (stranger_chats.h) is given up with its window.
//
// Threading: UI thread only. Ownership: the manager does not own the windows (they close
// themselves); the factory must outlive the manager. Register() makes the manager the
// program's chat receiver; Unregister() (also run by the destructor) clears it again when it
// is still the one registered.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "services/service_hooks.h"

namespace mainwnd {

// One chat window as the manager sees it.
class IChatWindow {
  public:
    virtual ~IChatWindow() = default;
    // Raises and activates the window (true), or only asks for the user's attention (false).
    virtual void BringToFront(bool activate) = 0;
    virtual void ShowReceivedText(const std::string& text) = 0;
    virtual void ShowReceivedInvite(const peermsg::SendChatInvite& invite) = 0;
    virtual void ShowTypingNotice() = 0;
    // Shows the user's own picture again (the profile picture changed).
    virtual void ReloadOwnPicture() = 0;
};

class IChatWindowFactory {
  public:
    virtual ~IChatWindowFactory() = default;
    // A new window for the contact, or null when none can be made.
    virtual IChatWindow* CreateChatWindow(const std::string& contact_id) = 0;
};

class CChatManager : public IPeerChatReceiver {
  public:
    explicit CChatManager(IChatWindowFactory* factory);
    ~CChatManager() override;
    CChatManager(const CChatManager&) = delete;
    CChatManager& operator=(const CChatManager&) = delete;

    void Register();
    void Unregister();

    // The contact's window, made when there is none; `activate` raises it, otherwise it only
    // asks for attention. Null for an id that is not 32 hexadecimal digits or when no window
    // can be made.
    IChatWindow* OpenChat(const std::string& contact_id, bool activate);
    // The contact's window or null.
    IChatWindow* FindChat(const std::string& contact_id) const;
    // The window of the contact is gone.
    void Remove(const std::string& contact_id);
    void ForEachWindow(const std::function<void(IChatWindow&)>& visit) const;
    std::size_t WindowCount() const { return windows_.size(); }

    // IPeerChatReceiver
    void OnChatText(const std::string& sender, const std::string& text) override;
    void OnChatInvite(const std::string& sender, const peermsg::SendChatInvite& invite) override;
    void OnTypingNotice(const std::string& sender) override;

  private:
    static std::string KeyOf(const std::string& contact_id);

    IChatWindowFactory* factory_;
    std::map<std::string, IChatWindow*> windows_;  // by upper-case id
    bool registered_ = false;
};

}  // namespace mainwnd
