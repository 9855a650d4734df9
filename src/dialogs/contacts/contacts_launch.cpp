// The entries of the dialogs' launcher for finding members, their profiles and the members
// found on the local network.
#include "dialogs/contacts/add_contact_dlg.h"
#include "dialogs/contacts/discovery_dlg.h"
#include "dialogs/contacts/profile_dlg.h"
#include "dialogs/launcher.h"
#include "mainwnd/model/frame/frame_commands.h"

namespace dialogs {

void CDialogLauncher::AddContact(wxWindow* parent) {
    CAddContactCasualDlg dlg(parent);
    dlg.DoModal();
}

void CDialogLauncher::ShowContactProfile(wxWindow* parent, const std::string& contact_id,
                                         const std::string& user_name, const std::string& alias) {
    CProfileDlg dlg(parent);
    dlg.SetContact(contact_id, user_name, alias);
    dlg.DoModal();
}

void CDialogLauncher::ShowChatContactProfile(wxWindow* parent, const std::string& user_guid,
                                             const std::string& username, const std::string& alias) {
    ShowContactProfile(parent, user_guid, username, alias);
}

bool CDialogLauncher::PeerDiscovery(wxWindow* parent, mainwnd::LocalPeerList* peers) {
    CPeerDiscoveryDlg dlg(parent);
    // With a null peers the dialog gets neither first entries nor a listener and runs with an
    // empty list.
    if (peers) {
        // The dialog has no window target before DoModal, so these peers are queued by guid and
        // asked about in its OnInitDialog.
        for (const mainwnd::LocalPeerList::Peer& peer : peers->peers())
            dlg.AddPeer(peer.id, peer.user_name, peer.screen_name);
        // Those announced while it runs join it.
        peers->SetListener([&dlg](const mainwnd::LocalPeerList::Peer& peer) {
            dlg.AddPeer(peer.id, peer.user_name, peer.screen_name);
        });
    }
    const bool yes = dlg.DoModal() == IDOK;
    // The listener holds a reference to the local dlg, so it must be removed before this method
    // returns, or the next announcement would call into a destroyed dialog. The result is kept in
    // yes so that this happens for either answer.
    if (peers) peers->SetListener(nullptr);
    return yes;
}

}  // namespace dialogs
