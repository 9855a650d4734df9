// The picture browser shows a contact's picture while his file list is merged again on the
// client-response thread, which puts a new object with a new row in the place of every picture
// of the album: whatever the browser hands a command (the properties, FindAlike) stays whole
// while the command runs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <string>
#include <thread>
#include <vector>

#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/panes/picture_browser.h"
#include "services/handler_test_support.h"
#include "services/peer/client_responses.h"
#include "services/peer/peer_answers.h"
#include "support/gui_test_support.h"

namespace {

using dbtest::TestGuid;

// Opens nothing: reads the row it is given while the contact's list is merged meanwhile.
class MergingPropertiesLauncher : public mainwnd::IDialogLauncher {
  public:
    explicit MergingPropertiesLauncher(std::function<void()> merge) : merge_(std::move(merge)) {}
    bool ShowPictureProperties(wxWindow*, const std::vector<std::string>&, bool, const CT_FileInfo* row,
                               bool* changed) override {
        merge_();
        shown_name = row ? row->FI_Name.Value() : "";
        *changed = false;
        return true;
    }
    std::string shown_name;

  private:
    std::function<void()> merge_;
};

class PictureBrowserMergeGui : public handlertest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        peeranswers::AddContactOf(contacts_.get(), bob_, bob_machine_);
        // Online, with public searches on: FindAlike is offered.
        g_userOptions.RegisterInt("PublicSearchEnabled", "Application", 1, false);
        g_userOptions.RegisterString("OnlineStatus", "Network", "0001", false);
        handler_.ProcessResponse(
            *peeranswers::Answer(bob_, peeranswers::Albums({{1, "0001", "20260101 10:00:00"}}), 0));
        Merge();
        album_ = GetLiveCollectionManager()->FindCollectionRef(kAlbum);
        ASSERT_TRUE(album_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "browser", wxDefaultPosition, wxSize(640, 480));
        browser_ = new CImageBrowser(frame_, 1001);
        frame_->Show();
    }
    void TearDown() override {
        browser_->ShowImage(nullptr, nullptr);
        frame_->Destroy();
        wxTheApp->ProcessIdle();
        mainwnd::SetDialogLauncher(nullptr);
        if (album_) album_->Retire();
        album_.reset();
        ServicesTest::TearDown();
    }
    // The contact's list again, merged on a thread of its own as the client-response worker does.
    void Merge() {
        std::thread worker([this] {
            handler_.ProcessResponse(*peeranswers::Answer(bob_, peeranswers::Files(kAlbum, {1, 2}), 0));
        });
        worker.join();
    }
    // Shows picture 1 of the album; a merge then takes its entry's place, so that the picture
    // under the cursor is no longer the one the browser loaded.
    void ShowFirstPictureAndMergeAgain() {
        CLiveObject* first = nullptr;
        ASSERT_TRUE(album_->Lookup(GuidKey::FromText(TestGuid(0xF1)), &first));
        browser_->ShowImage(album_.get(), first);
        first->Release();
        Merge();
    }

    const std::string kAlbum = TestGuid(0xA1);
    const std::string bob_ = TestGuid(0xB0B);
    const std::string bob_machine_ = TestGuid(0xB1);
    std::unique_ptr<CSelfManagedCollection> contacts_{CSelfManagedCollection::Create(TestGuid(0xCC))};
    std::unique_ptr<CSelfManagedCollection> remote_{CSelfManagedCollection::Create(TestGuid(0xCD))};
    services::CClientResponseHandler handler_{remote_.get(), contacts_.get()};
    CollectionRef<CLiveCollection> album_;
    wxFrame* frame_ = nullptr;
    CImageBrowser* browser_ = nullptr;
};

TEST_F(PictureBrowserMergeGui, ThePropertiesKeepTheirPictureThroughAMerge) {
    MergingPropertiesLauncher launcher([this] { Merge(); });
    mainwnd::SetDialogLauncher(&launcher);
    ShowFirstPictureAndMergeAgain();
    browser_->RunMenuCommand(10132);
    EXPECT_EQ(launcher.shown_name, "p1.jpg");
}

TEST_F(PictureBrowserMergeGui, FindAlikeKeepsItsPictureThroughAMerge) {
    std::string searched;
    ImageBrowserHooks hooks;
    hooks.find_alike = [&](CLiveObject* picture) {
        Merge();
        searched = picture->GetKey().str();
        if (const CT_FileInfo* row = database::FileInfoOf(picture)) searched += " " + row->FI_Name.Value();
    };
    browser_->SetHooks(hooks);
    ShowFirstPictureAndMergeAgain();
    browser_->RunMenuCommand(10134);
    EXPECT_EQ(searched, TestGuid(0xF1) + " p1.jpg");
}

}  // namespace
