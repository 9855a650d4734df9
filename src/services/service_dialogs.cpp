/*
 * Gives the services one process-wide place to ask the user something, answered by whichever
 * implementation is registered. With none registered, questions are declined, errors go to the log
 * and the other calls do nothing, so callers need no null check.
 */
#include "services/service_dialogs.h"

#include <atomic>

#include "core/log_window.h"

namespace services {
namespace {

class RefusingDialogs : public IServiceDialogs {
  public:
    bool AskYesNoWarning(const std::string&, const std::string&) override { return false; }
    bool ConfirmSignIn() override { return false; }
    void StartSignIn(bool) override {}
    void ShowError(const std::string& text) override { LogPrintf("%s\n", text.c_str()); }
    int SuggestAdd() override { return 0; }
    void AddAlbumIndividually(const std::string&, const std::string&) override {}
    void RunInstantAlbumBuilder(const std::string&, const std::string&) override {}
    void SortAlbumRoots() override {}
    void ShowSelectedAlbumAgain() override {}
    void OpenQuickShare() override {}
    bool AskComment(const CT_FileInfo&, const CT_ContactBaseInfo&, std::string*) override { return false; }
};

RefusingDialogs g_refusing;
std::atomic<IServiceDialogs*> g_dialogs{nullptr};

}  // namespace

// The pointer is not owned: the object must outlive its registration and any reference callers
// still hold from ServiceDialogs.
void SetServiceDialogs(IServiceDialogs* dialogs) { g_dialogs.store(dialogs, std::memory_order_release); }

IServiceDialogs& ServiceDialogs() {
    IServiceDialogs* dialogs = g_dialogs.load(std::memory_order_acquire);
    return dialogs ? *dialogs : g_refusing;
}

}  // namespace services
