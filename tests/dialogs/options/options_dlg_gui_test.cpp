// The options dialog and the profile update under Xvfb: the pages a mask shows, checks that
// keep the dialog open, Cancel, and what OK sends to the service double.
#include "dialogs/options/options_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/listctrl.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "controls/dialog/mac_progress.h"
#include "controls/static_pic.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "database/db_library_test_support.h"
#include "dialogs/account/prompts.h"
#include "dialogs/launcher.h"
#include "dialogs/options/profile_update_dlg.h"
#include "dialogs/pictures/image_picker_dlg.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "messages/srvmsg.h"
#include "net/crypto.h"
#include "net/net_test_support.h"
#include "pictures/album_cards.h"
#include "pictures/picture_fixtures.h"
#include "pictures/picture_library.h"
#include "platform/autostart.h"
#include "service_double.h"
#include "service_double_detail.h"
#include "services/profiles.h"
#include "services/sender_recorder.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"
#include "test_support.h"

namespace options_dlg_gui_test {

const std::string kUser = "0123456789ABCDEF0123456789ABCDEF";

void Click(wxWindow* window) {
    ASSERT_NE(window, nullptr);
    wxCommandEvent e(wxEVT_BUTTON, window->GetId());
    e.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(e);
}

void Toggle(wxCheckBox* box) {
    ASSERT_NE(box, nullptr);
    box->SetValue(!box->GetValue());  // what a click does to the box before it reports
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(box->GetValue());
    box->GetEventHandler()->ProcessEvent(e);
}

template <typename T>
T* On(COptionsDlg* dlg, unsigned page, int id) {
    COptionPage* p = dlg->FindPage(page);
    if (!p) return nullptr;
    for (wxWindow* child : p->GetChildren()) {
        if (child->GetId() == id) return dynamic_cast<T*>(child);
    }
    return nullptr;
}

void SetEdit(COptionsDlg* dlg, unsigned page, int id, const std::string& text) {
    auto* edit = On<wxTextCtrl>(dlg, page, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->ChangeValue(wxString::FromUTF8(text));
}

void Shot(wxWindow* window, const char* name) {
    window->Refresh();
    window->Update();
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(window, name))) << name;
}

// The service double's message route, recording each request's body; the identity update is
// refused on demand.
struct RecordedService {
    std::mutex mutex;
    std::vector<std::string> bodies;
    bool refuse_identity = false;

    void Install(testsupport::ServiceDouble& service) {
        service.SetRoute("/msh", [this](const testsupport::HttpRequest& request) {
            testsupport::HttpResponse out;
            out.headers.push_back({"Content-Type", "text/xml"});
            std::lock_guard<std::mutex> hold(mutex);
            bodies.push_back(request.body);
            using testsupport::double_detail::Reply;
            if (request.body.find("<UpdateNetworkIdentity>") != std::string::npos) {
                out.body = refuse_identity ? Reply("<GeneralErrorResponse/><ACK><ACKCode>1</ACKCode><Error><ErrorCode>"
                                                   "4002</ErrorCode></Error></ACK>")
                                           : Reply("<UpdateNetworkIdentityResponse/>");
            } else if (request.body.find("<SetProfile>") != std::string::npos) {
                out.body = Reply("<SetProfileResponse/>");
            } else {
                out.body = Reply("");
            }
            return out;
        });
    }
    std::vector<std::string> Bodies() {
        std::lock_guard<std::mutex> hold(mutex);
        return bodies;
    }
    std::string Find(const char* element) {
        for (const std::string& body : Bodies()) {
            if (body.find(std::string("<") + element + ">") != std::string::npos) return body;
        }
        return {};
    }
};

class OptionsGui : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kUser));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("ScreenName", "alice");
        g_userOptions.SetString("EmailAddress", "alice@example.org");
        g_userOptions.SetString("Password", "old-secret");
    }
    void TearDown() override {
        if (TarvoNetCore::Instance()) {
            EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
        }
        g_userOptions.Close();
    }
    // The network core pointed at a service double whose messages `recorded` answers.
    void StartService() {
        service_ = std::make_unique<testsupport::ServiceDouble>(service_dir_.path());
        ASSERT_TRUE(service_->ok());
        recorded_.Install(*service_);
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        TarvoNetCore::Instance()->SetProperty("CertificatePath", service_->CaFile());
        TarvoNetCore::Instance()->SetProperty("Version", "1.5.0.7");
        TarvoNetCore::Instance()->SetProperty("ServerURL", service_->ServerUrl());
        // The answers travel in the event lists, which own them (as in the program).
        TarvoNetCore::Instance()->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
    }
    void GoOnline() { g_userOptions.SetString("OnlineStatus", "0001"); }
    std::uint32_t Int(const char* name) {
        std::uint32_t v = 12345;
        g_userOptions.GetInt(name, &v);
        return v;
    }
    std::string Text(const char* name) {
        std::string v;
        g_userOptions.GetString(name, &v);
        return v;
    }
    // Waits in the update dialog until it ends by itself (Cancel after a deadline).
    static void LetUpdateFinish(wxDialog* d) {
        if (!gui_test::PumpUntil([d] { return !d->IsModal(); }, 8000)) {
            ADD_FAILURE() << "the update never finished";
            d->EndModal(IDCANCEL);
        }
    }

    testsupport::ScopedHome home_;
    testsupport::TempDir service_dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    RecordedService recorded_;
    nettest::RecordingLog log_;
    nettest::RefusingEvents events_;
    nettest::NoContacts contacts_;
};

TEST_F(OptionsGui, MasksChooseCategoriesPagesAndTheFirstPage) {
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        EXPECT_EQ(dlg->GetBook()->GetPageCount(), 4u);  // one category, three pages
        ASSERT_NE(dlg->FindPage(dialogs::kPageMoreAboutMe), nullptr);
        EXPECT_EQ(dlg->GetShownPage(), dlg->FindPage(dialogs::kPageMoreAboutMe));
        EXPECT_EQ(dlg->FindPage(dialogs::kPageIdentity), nullptr);
        // Signed out, the profile fields keep their values and cannot be edited.
        EXPECT_FALSE(On<wxTextCtrl>(dlg, dialogs::kPageMoreAboutMe, dialogs::kCtlFullName)->IsEnabled());
        Shot(d, "options-more-about-me");
        d->EndModal(IDCANCEL);
    });
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        EXPECT_EQ(dlg->GetBook()->GetPageCount(), 1u);  // the Pictures category alone
        EXPECT_EQ(dlg->GetShownPage(), nullptr);
        wxTreeCtrl* tree = dlg->GetBook()->GetTreeCtrl();
        wxTreeItemIdValue cookie;
        tree->SelectItem(tree->GetFirstChild(tree->GetRootItem(), cookie));  // the user picks the category
        gui_test::PumpUntil([] { return false; }, 50);
        EXPECT_NE(dlg->GetShownPage(), nullptr);
        EXPECT_TRUE(dlg->GetBook()->GetPage(0)->IsShown());
        d->EndModal(IDCANCEL);
    });
    {
        COptionsDlg dlg(nullptr, dialogs::kProfileOptionsPages, dialogs::kPageMoreAboutMe, g_userOptions);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    script.Act([&](wxDialog* d) {
        // Every page, for a person to look at.
        auto* dlg = static_cast<COptionsDlg*>(d);
        EXPECT_EQ(dlg->GetBook()->GetPageCount(), 14u);
        for (const dialogs::OptionsPageInfo& info : dialogs::OptionsPages()) {
            if (!std::getenv("TARVO_SCREENSHOT_DIR")) break;
            dlg->SelectPage(dlg->FindPage(info.flag));
            Shot(d, ("options-page-" + std::to_string(info.template_id)).c_str());
        }
        d->EndModal(IDCANCEL);
    });
    {
        COptionsDlg dlg(nullptr, dialogs::kPagePicturesCategory, dialogs::kPagePicturesCategory, g_userOptions);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    COptionsDlg all(nullptr, dialogs::kAllOptionsPages, dialogs::kPageIdentity, g_userOptions);
    EXPECT_EQ(all.DoModal(), IDCANCEL);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(OptionsGui, AFailingPageKeepsTheDialogOpenThereAndCancelStoresNothing) {
    g_userOptions.SetInt("ChatAvailability", 1);
    gui_test::ModalScript script;
    bool stayed = false;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        // The stored choice shows: the second radio.
        EXPECT_TRUE(dlg->FindPage(dialogs::kPageChatPrivacy)->ReadControl(
                        *dlg->FindPage(dialogs::kPageChatPrivacy)->Table().Find(dialogs::kCtlChatEveryone))
                        .index == 1);
        Toggle(On<wxCheckBox>(dlg, dialogs::kPageConnection, dialogs::kCtlUseUpnp));
        SetEdit(dlg, dialogs::kPageTraffic, dialogs::kCtlMaxUploads, "33");
        Click(dlg->FindWindow(IDOK));  // the range message (next step), then still open
        stayed = d->IsModal();
        EXPECT_EQ(dlg->GetShownPage(), dlg->FindPage(dialogs::kPageTraffic));
        Shot(d, "options-traffic");
        // Leaving the failing page is refused too.
        dlg->GetBook()->SetSelection(0);
        EXPECT_EQ(dlg->GetShownPage(), dlg->FindPage(dialogs::kPageTraffic));
        SetEdit(dlg, dialogs::kPageTraffic, dialogs::kCtlMaxUploads, "12");
        dlg->GetBook()->SetSelection(0);
        EXPECT_NE(dlg->GetShownPage(), dlg->FindPage(dialogs::kPageTraffic));
        Toggle(On<wxCheckBox>(dlg, dialogs::kPageStartup, dialogs::kCtlAutoLogin));
        Click(dlg->FindWindow(IDCANCEL));
    });
    script.Answer(IDOK);  // 17016
    script.Answer(IDOK);  // 17016 again, when leaving the page
    COptionsDlg dlg(nullptr, dialogs::kAllOptionsPages, dialogs::kPageIdentity, g_userOptions);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_NE(script.seen()[1].text.find("range of 0 to 32"), std::string::npos) << script.seen()[1].text;
    EXPECT_EQ(Int("UseUPNPPortForwarding"), 1u);
    EXPECT_EQ(Int("TrafficMaxUploads"), 5u);
    EXPECT_EQ(Int("AutoLogin"), 1u);
}

TEST_F(OptionsGui, OfflineOkStoresButSendsNothing) {
    StartService();
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlIdentityAlias, "alicia");
        SetEdit(dlg, dialogs::kPageMoreAboutMe, dialogs::kCtlFullName, "Alice Example");
        Click(dlg->FindWindow(IDOK));
    });
    EXPECT_EQ(ShowOptionsDialog(nullptr, dialogs::kPageIdentity, dialogs::kAllOptionsPages), 1);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(Text("ScreenName"), "alicia");
    EXPECT_EQ(Text("UserFullName"), "Alice Example");
    EXPECT_EQ(Int("UserBirthdaySet"), 0u);  // the picker was never touched
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(recorded_.Bodies().empty());
}

TEST_F(OptionsGui, OnlineProfileChangeSendsNoBirthdayNeverEntered) {
    StartService();
    GoOnline();
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        auto* picker = On<wxDatePickerCtrl>(dlg, dialogs::kPageMoreAboutMe, dialogs::kCtlBirthday);
        ASSERT_NE(picker, nullptr);
        EXPECT_FALSE(picker->GetValue().IsValid());
        SetEdit(dlg, dialogs::kPageMoreAboutMe, dialogs::kCtlBio, "Takes pictures of bridges.");
        Click(dlg->FindWindow(IDOK));
    });
    script.Act(LetUpdateFinish);
    EXPECT_EQ(ShowOptionsDialog(nullptr, dialogs::kPageMoreAboutMe, dialogs::kProfileOptionsPages), 1);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(Int("UserBirthdaySet"), 0u);
    const std::string profile = recorded_.Find("SetProfile");
    ASSERT_FALSE(profile.empty());
    EXPECT_NE(profile.find("bridges"), std::string::npos);
    // The field goes without a value.
    const std::size_t field = profile.find(">Birthdate<");
    ASSERT_NE(field, std::string::npos) << profile;
    const std::string entry = profile.substr(field, profile.find("</SetProfileValue>", field) - field);
    EXPECT_EQ(entry.find("Value>"), std::string::npos) << entry;
    EXPECT_TRUE(recorded_.Find("UpdateNetworkIdentity").empty());
}

TEST_F(OptionsGui, PasswordChangeIsKeptOnlyWhenTheServiceAcceptsIt) {
    StartService();
    GoOnline();
    for (bool refuse : {true, false}) {
        recorded_.refuse_identity = refuse;
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* dlg = static_cast<COptionsDlg*>(d);
            SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlCurrentPassword, "old-secret");
            SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlNewPassword, "new-secret");
            SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlConfirmPassword, "new-secret");
            Click(dlg->FindWindow(IDOK));
        });
        script.Act(LetUpdateFinish);
        if (refuse) script.Answer(IDOK);  // 17023
        EXPECT_EQ(ShowOptionsDialog(nullptr, dialogs::kPageIdentity, dialogs::kAllOptionsPages), 1);
        EXPECT_EQ(script.unexpected(), 0);
        const std::string sent = recorded_.Find("UpdateNetworkIdentity");
        EXPECT_EQ(testsupport::XmlElementText(sent, "Password"), "new-secret");
        EXPECT_EQ(Text("Password"), refuse ? "old-secret" : "new-secret") << refuse;
        if (refuse) {
            ASSERT_EQ(script.seen().size(), 3u);
            EXPECT_NE(script.seen()[2].text.find("error updating your identity"), std::string::npos);
        }
        std::lock_guard<std::mutex> hold(recorded_.mutex);
        recorded_.bodies.clear();
    }
}

TEST_F(OptionsGui, WrongCurrentPasswordKeepsIdentityOpen) {
    GoOnline();
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlCurrentPassword, "guess");
        SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlNewPassword, "new-secret");
        SetEdit(dlg, dialogs::kPageIdentity, dialogs::kCtlConfirmPassword, "new-secret");
        dlg->SelectPage(dlg->FindPage(dialogs::kPageStartup));
        Click(dlg->FindWindow(IDOK));
        EXPECT_TRUE(d->IsModal());
        EXPECT_EQ(dlg->GetShownPage(), dlg->FindPage(dialogs::kPageIdentity));
        Shot(d, "options-identity");
        Click(dlg->FindWindow(IDCANCEL));
    });
    script.Answer(IDOK);  // 17020
    COptionsDlg dlg(nullptr, dialogs::kAllOptionsPages, dialogs::kPageIdentity, g_userOptions);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_NE(script.seen()[1].text.find("The password is incorrect."), std::string::npos);
    EXPECT_EQ(Text("Password"), "old-secret");
}

TEST_F(OptionsGui, AdultBoxTogglesOnlyAfterTheRightPassword) {
    ASSERT_TRUE(settings::SetShowAdultPassword(g_userOptions, "let-me"));
    gui_test::ModalScript script;
    wxCheckBox* box = nullptr;
    script.Act([&](wxDialog* d) {
        box = On<wxCheckBox>(static_cast<COptionsDlg*>(d), dialogs::kPagePictures, dialogs::kCtlShowAdult);
        ASSERT_NE(box, nullptr);
        Toggle(box);  // the prompt is cancelled
        EXPECT_FALSE(box->GetValue());
        Toggle(box);  // the prompt gets the password
        EXPECT_TRUE(box->GetValue());
        Click(d->FindWindow(IDOK));
    });
    script.Act([](wxDialog* d) { d->EndModal(IDCANCEL); });
    script.Act([](wxDialog* d) {
        auto* prompt = static_cast<CEnterPasswordDlg*>(d);
        prompt->GetEdit()->ChangeValue("let-me");
        Click(d->FindWindow(IDOK));
    });
    COptionsDlg dlg(nullptr, dialogs::kAllOptionsPages, dialogs::kPagePictures, g_userOptions);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(Int("ShowAdultContent"), 1u);
}

TEST_F(OptionsGui, StartupPageWritesTheAutostartEntryAndKnowsTheTray) {
    const std::string entry = platform::AutostartEntryPath();
    EXPECT_EQ(entry.rfind(home_.home(), 0), 0u) << entry;
    for (bool on : {false, true}) {
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* dlg = static_cast<COptionsDlg*>(d);
            auto* tray = On<wxCheckBox>(dlg, dialogs::kPageStartup, dialogs::kCtlExitToTray);
            ASSERT_NE(tray, nullptr);
            EXPECT_EQ(tray->IsEnabled(), wxTaskBarIcon::IsAvailable());
            if (on) Shot(d, "options-startup");
            Toggle(On<wxCheckBox>(dlg, dialogs::kPageStartup, dialogs::kCtlStartWithSession));
            Click(dlg->FindWindow(IDOK));
        });
        EXPECT_EQ(ShowOptionsDialog(nullptr, dialogs::kPageStartup, dialogs::kAllOptionsPages), 1);
        EXPECT_EQ(Int("StartWithWindows"), on ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(entry), on);
    }
}

// The identity and profile go to the double through the network core; the picture step is
// the seam's.
struct DoubleWithFakeAvatar : dialogs::IProfileUpdateNetwork {
    std::shared_ptr<dialogs::IProfileUpdateNetwork> real = dialogs::DefaultProfileUpdateNetwork();
    bool avatar_ok = true;
    bool SendIdentity(std::unique_ptr<srvmsg::Message> request, CLiveEvent* event, std::intptr_t context) override {
        return real->SendIdentity(std::move(request), event, context);
    }
    bool SendProfile(CLiveEvent* event, std::intptr_t context) override { return real->SendProfile(event, context); }
    bool UploadAvatar() override { return avatar_ok; }
};

TEST_F(OptionsGui, ProfileUpdateCountsThreeStepsAndABadReplyIsAnError) {
    StartService();
    GoOnline();
    for (bool refuse : {false, true}) {
        recorded_.refuse_identity = refuse;
        auto network = std::make_shared<DoubleWithFakeAvatar>();
        gui_test::ModalScript script;
        script.Act(LetUpdateFinish);
        CProfileUpdateDlg dlg(nullptr, true, true, true, "", network);
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetProgress().finished(), 3);
        EXPECT_EQ(dlg.GetBar()->GetValue(), 3);
        EXPECT_EQ(dlg.HasError(), refuse);
        EXPECT_EQ(dlg.GetProgress().IdentityAccepted(), !refuse);
    }
}

TEST_F(OptionsGui, ProfileUpdateWithoutStepsEndsOnlyByCancel) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        Shot(d, "profile-update");
        EXPECT_TRUE(d->IsModal());
        Click(d->FindWindow(IDCANCEL));
    });
    CProfileUpdateDlg dlg(nullptr, false, false, false, "", std::make_shared<DoubleWithFakeAvatar>());
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetBar()->GetValue(), 0);
}

TEST_F(OptionsGui, EnterIsOkAndEscapeIsCancelFromTheTree) {
    for (int key : {WXK_RETURN, WXK_ESCAPE}) {
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* dlg = static_cast<COptionsDlg*>(d);
            EXPECT_EQ(wxWindow::FindFocus(), dlg->GetBook()->GetTreeCtrl());
            Toggle(On<wxCheckBox>(dlg, dialogs::kPageConnection, dialogs::kCtlSearchLocal));
            wxKeyEvent press(wxEVT_CHAR_HOOK);
            press.m_keyCode = key;
            press.SetEventObject(dlg->GetBook()->GetTreeCtrl());
            d->GetEventHandler()->ProcessEvent(press);
            if (d->IsModal()) {
                ADD_FAILURE() << "the key did not end the dialog";
                d->EndModal(IDCANCEL);
            }
        });
        COptionsDlg dlg(nullptr, dialogs::kAllOptionsPages, dialogs::kPageIdentity, g_userOptions);
        EXPECT_EQ(dlg.DoModal(), key == WXK_RETURN ? IDOK : IDCANCEL);
        EXPECT_EQ(Int("SearchLocalNetwork"), key == WXK_RETURN ? 0u : 1u);
        g_userOptions.SetInt("SearchLocalNetwork", 1);
    }
}

// The picture buttons of More about Me, over a database (the chosen file gets its record).
class PictureLauncher : public dialogs::CDialogLauncher {
  public:
    bool PickPictureFile(wxWindow*, bool several, std::string* folder, std::string* path) override {
        ++asked;
        if (file.empty()) return false;
        *folder = file.substr(0, file.rfind('/'));
        *path = file;
        return true;
    }
    std::string file;
    int asked = 0;
};

class AvatarButtons : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kUser));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("OnlineStatus", "0001");
        mainwnd::SetDialogLauncher(&launcher_);
    }
    void TearDown() override {
        mainwnd::SetDialogLauncher(nullptr);
        g_userOptions.Close();
        LibraryTest::TearDown();
    }
    std::string Avatar() {
        std::string v;
        g_userOptions.GetString("AvatarFileGUID", &v);
        return v;
    }
    testsupport::ScopedHome home_;
    PictureLauncher launcher_;
};

TEST_F(AvatarButtons, ChooseTakesTheFileOnceAndRemoveStaysAfterCancel) {
    const std::string folder = home_.home() + "/faces";
    std::filesystem::create_directories(folder);
    launcher_.file = folder + "/me.jpg";
    ASSERT_TRUE(testsupport::WriteFile(launcher_.file, "PIC 96 72 24"));  // the fake decoder's format
    bool picture_flag_after_choose = false, flag_after_same = true;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<COptionsDlg*>(d);
        COptionPage* page = dlg->FindPage(dialogs::kPageMoreAboutMe);
        ASSERT_NE(page, nullptr);
        Click(page->FindWindow(dialogs::kCtlAvatarChoose));
        picture_flag_after_choose = dlg->Changes().picture;
        dlg->Changes().picture = false;
        Click(page->FindWindow(dialogs::kCtlAvatarChoose));  // the same file again: nothing changed
        flag_after_same = dlg->Changes().picture;
        EXPECT_FALSE(Avatar().empty());
        Click(page->FindWindow(dialogs::kCtlAvatarRemove));
        EXPECT_TRUE(dlg->Changes().picture);
        Click(dlg->FindWindow(IDCANCEL));
    });
    COptionsDlg dlg(nullptr, dialogs::kProfileOptionsPages, dialogs::kPageMoreAboutMe, g_userOptions);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(launcher_.asked, 2);
    EXPECT_TRUE(picture_flag_after_choose);
    EXPECT_FALSE(flag_after_same);
    std::string last_folder;
    g_userOptions.GetString("LastAvatarDir", &last_folder);
    EXPECT_EQ(last_folder, folder);
    EXPECT_EQ(Avatar(), "");  // stored at once, whatever became of the dialog
}

}  // namespace options_dlg_gui_test

namespace options_dlg_gui_test {

// "Choose..." through the real picture picker, on a folder of real pictures that no album
// holds: the chosen picture gets its record, is verified, is shown on the page, and what the
// avatar upload sends is its picture.
class AvatarFromAFolder : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The program's caches, decoder and digest, so that the picture is made for real.
        database::PictureServices services = database::GetPictureServices();
        services.md5_of_file = [](const std::string& path, std::string* hex) {
            return Md5HexOfFile(path, hex);
        };
        database::SetPictureServices(services);
        ASSERT_TRUE(pictures::CreateImageCaches(cache_dir_.path()));
        ASSERT_TRUE(pictures::StartImageDispatchers());
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kUser));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("OnlineStatus", "0001");
        g_userOptions.SetString("LocalClientGUID", dbtest::TestGuid(0xC1));
        g_userOptions.SetString("MachineGUID", dbtest::TestGuid(0x3C));
        folder_ = photos_.path() + "/faces";
        std::filesystem::create_directories(folder_);
        picture_fixtures::WriteFile(folder_ + "/me.jpg", picture_fixtures::Jpeg(120, 90));
        picture_fixtures::WriteFile(folder_ + "/other.jpg", picture_fixtures::Jpeg(64, 48));
        g_userOptions.SetString("LastAvatarDir", folder_);
        mainwnd::SetDialogLauncher(&launcher_);
    }
    void TearDown() override {
        mainwnd::SetDialogLauncher(nullptr);
        services::SetProfileHost({});
        g_userOptions.Close();
        pictures::FlushImageDispatch();
        pictures::StopImageDispatchers();
        LibraryTest::TearDown();
        pictures::DeleteImageCaches();
    }
    std::string Q(const std::string& sql) { return dbtest::QueryFile(DatabaseFile(), sql); }

    testsupport::TempDir photos_, cache_dir_;
    std::string folder_;
    dialogs::CDialogLauncher launcher_;
};

TEST_F(AvatarFromAFolder, ThePictureChosenIsRecordedShownAndSent) {
    bool shown = false, picker_seen = false;
    gui_test::ModalScript script;
    script
        .Act([&](wxDialog* d) {  // the options dialog
            auto* dlg = static_cast<COptionsDlg*>(d);
            COptionPage* page = dlg->FindPage(dialogs::kPageMoreAboutMe);
            ASSERT_NE(page, nullptr);
            Click(page->FindWindow(dialogs::kCtlAvatarChoose));  // returns once the picker has ended
            EXPECT_TRUE(dlg->Changes().picture);
            auto* picture = dynamic_cast<CStaticPic*>(page->FindWindow(dialogs::kCtlAvatarFrame));
            ASSERT_NE(picture, nullptr);
            shown = picture->GetBitmap() != nullptr;
            gui_test::PumpUntil([] { return false; }, 150);
            gui_test::CaptureClient(dlg, "avatar-chosen-from-a-folder");
            Click(dlg->FindWindow(IDCANCEL));
        })
        .Act([&](wxDialog* d) {  // the picture picker, on the last avatar folder
            auto* picker = dynamic_cast<CImagePicker*>(d);
            ASSERT_NE(picker, nullptr);
            picker_seen = true;
            ASSERT_TRUE(gui_test::PumpUntil([&] { return picker->TEST_FolderDone(); }))
                << "the folder's thumbnails";
            CThumbCtrlBase* thumbs = picker->GetThumbs();
            ASSERT_EQ(thumbs->GetItemCount(), 2);
            ASSERT_EQ(picker->NameOfItem(0), "me.jpg");
            thumbs->SelectItemByIndex(thumbs->GetItemIndex(0));
            Click(picker->FindWindow(IDOK));
            // OK finishes on a worker; the dialog ends by itself.
        });
    COptionsDlg dlg(nullptr, dialogs::kProfileOptionsPages, dialogs::kPageMoreAboutMe, g_userOptions);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_TRUE(picker_seen);

    // The folder's pictures were recorded, the chosen one verified.
    std::string avatar;
    g_userOptions.GetString("AvatarFileGUID", &avatar);
    ASSERT_EQ(avatar.size(), 32u) << "the chosen picture has no identity";
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FileInfo WHERE FI_TypeMap='000000'"), "2");
    EXPECT_EQ(Q("SELECT FI_Name || ' ' || FI_ResX || 'x' || FI_ResY || ' ' || length(FI_MD5) FROM FileInfo "
                "WHERE FI_FileGUI='" +
                avatar + "'"),
              "me.jpg 120x90 32");
    EXPECT_TRUE(shown) << "More about Me shows the chosen picture";

    // The avatar upload sends that picture's bytes.
    testsupport::SenderRecorder sender;
    sender.answer = [](const srvmsg::Message&, srvmsg::Message* reply) {
        reply->response = std::make_unique<srvmsg::Response>();
        reply->response->SetAvatarResponse = std::make_unique<srvmsg::SetAvatarResponse>();
        reply->response->SetAvatarResponse->UploadSessionTicket = "TICKET";
        return 0;
    };
    std::vector<std::uint8_t> sent;
    services::ProfileHost host;
    host.upload = [&sent](const std::string&, const std::vector<std::uint8_t>& bytes) {
        sent = bytes;
        return true;
    };
    services::SetProfileHost(host);
    EXPECT_TRUE(services::UploadAvatar());
    pictures::Bitmap decoded;
    ASSERT_FALSE(sent.empty()) << "the upload sent no picture";
    ASSERT_TRUE(pictures::DecodeJpegToBitmap(sent.data(), sent.size(), &decoded));
    EXPECT_EQ(std::max(decoded.width, decoded.height), 96);
}

}  // namespace options_dlg_gui_test
