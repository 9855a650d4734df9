// The dialogs the main window and the sharing helpers open, until the dialogs library
// answers for all of them: a password prompt and the watched-folders dialog for the main
// window (the other entries log "not available yet"), and for the services the sign-in
// requests (they reach the frame's sign-in), the error box and refusals for the rest.
// The application registers both while a frame exists.
//
// Threading: UI thread only.
#pragma once

#include "mainwnd/dialog_launcher.h"
#include "services/service_dialogs.h"

class AppDialogLauncher : public mainwnd::IDialogLauncher {
  public:
    bool PromptPassword(wxWindow* parent, const std::string& user, std::string* password) override;
    void OpenWatchedFolders(wxWindow* parent) override;
};

class AppServiceDialogs : public services::IServiceDialogs {
  public:
    bool AskYesNoWarning(const std::string& text, const std::string& option) override;
    bool ConfirmSignIn() override;
    void StartSignIn(bool interactive) override;
    void ShowError(const std::string& text) override;
    int SuggestAdd() override { return 0; }
    void AddAlbumIndividually(const std::string&, const std::string&) override {}
    void RunInstantAlbumBuilder(const std::string&, const std::string&) override {}
    void SortAlbumRoots() override;
    void OpenQuickShare() override {}
    bool AskComment(const CT_FileInfo&, const CT_ContactBaseInfo&, std::string*) override { return false; }
};
