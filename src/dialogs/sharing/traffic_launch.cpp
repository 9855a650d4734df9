// The traffic monitor's entry of the dialogs' launcher.
#include "dialogs/launcher.h"
#include "dialogs/sharing/traffic_dlg.h"

namespace dialogs {

void CDialogLauncher::TrafficMonitor(wxWindow* parent) {
    CManageTrafficDlg dlg(parent);
    dlg.DoModal();
}

}  // namespace dialogs
