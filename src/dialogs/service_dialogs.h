// The questions and dialogs the sharing helpers ask of the windows (services::IServiceDialogs):
// the error box, the yes/no warning with its "do not ask again" option, the add-albums prompt,
// and the sign-in and album requests (roots sorted, the album shown read again) that reach the
// main window. The dialogs proper
// (new album, folder scan, quick share, comment) open through the main window's launcher.
//
// Threading: UI thread only. Ownership: the application owns it and registers it while a frame
// exists (services::SetServiceDialogs).
#pragma once

#include "services/service_dialogs.h"

namespace dialogs {

class CServiceDialogs : public services::IServiceDialogs {
  public:
    bool AskYesNoWarning(const std::string& text, const std::string& option) override;
    bool ConfirmSignIn() override;
    void StartSignIn(bool interactive) override;
    void ShowError(const std::string& text) override;
    int SuggestAdd() override;
    void AddAlbumIndividually(const std::string& caption, const std::string& text) override;
    void RunInstantAlbumBuilder(const std::string& caption, const std::string& text) override;
    void SortAlbumRoots() override;
    void ShowSelectedAlbumAgain() override;
    void OpenQuickShare() override;
    bool AskComment(const CT_FileInfo& file, const CT_ContactBaseInfo& owner, std::string* text) override;
};

}  // namespace dialogs
