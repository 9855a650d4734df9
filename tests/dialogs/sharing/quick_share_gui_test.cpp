// The quick share dialog under Xvfb: its decisions driven through the modal hook, over a real
// database for the remembered message and recorded side effects for the share.
#include "dialogs/sharing/quick_share_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <mutex>

#include "controls/lists/custom_list.h"
#include "core/live_option.h"
#include "database/db_inbox.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"
#include "mainwnd/dialog_launcher.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace quick_share_gui_test {

using namespace dialogs::sharing;

// The other groups' dialogs as the quick share dialog reaches them.
class FakeLauncher : public mainwnd::IDialogLauncher {
  public:
    // Counts each request, cancelled ones included, and checks that the dialog offers neither
    // offline albums nor a new one. The GUID is written only on success, so after a cancel the
    // caller's value is untouched.
    bool PickAlbum(wxWindow*, const AlbumPick& how, std::string* album_guid) override {
        ++picks;
        EXPECT_FALSE(how.include_offline);
        EXPECT_FALSE(how.offer_new);
        if (!pick_ok) return false;
        *album_guid = pick_album;
        return true;
    }
    // Answers as if the profile options had been saved or cancelled, depending on profile_ok, and
    // counts how often they were opened.
    bool ProfileOptions(wxWindow*) override {
        ++profile_options;
        return profile_ok;
    }
    int picks = 0, profile_options = 0;
    // Both default to cancel, so a test must switch them on to let the picker or the options
    // succeed.
    bool pick_ok = false, profile_ok = false;
    std::string pick_album;
};

// Waits for the window to paint, captures it under the given name and fails if a placeholder cross
// shows in the picture.
void Shot(wxDialog* dlg, const char* name) {
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

// Holds what the dialog reads and where its effects end up. SetUp registers the options and the
// launcher, Make builds a dialog whose ports read album_ and the two flags and write the counters,
// and Run opens it modally with a scripted body. The ports look at the fixture when they are
// called, so a test can delete the album or make the batch fail between two steps. Dialogs made
// here point to the fixture and must be gone before it is.
class QuickShareGui : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Options are registered before any test sets or reads them. These start at 0, the checks
        // and the notice below at 1, so the warnings are on unless a test silences them.
        for (const char* name : {"KeepShareMessage", "UserGender", "UserBirthdaySet"})
            store_.RegisterInt(name, "Application", 0, false);
        for (const char* name : {"UploadProfileCheck", "UploadPrivateCheck", "ShowHostedUploadHelper"})
            store_.RegisterInt(name, "Application", 1, false);
        // The same six numbers that the capacity answer in Make gives, so the limits do not change
        // when that answer arrives.
        const std::pair<const char*, std::uint32_t> limits[] = {
            {"PrivateAlbumsUsed", 0},      {"PrivateAlbumsRemaining", 10}, {"PublicAlbumsUsed", 0},
            {"PublicAlbumsRemaining", 10}, {"AllowedImagesPerAlbum", 20},  {"NumDaysHosted", 30}};
        for (const auto& [name, def] : limits) store_.RegisterInt(name, "Application", def, false);
        for (const char* name : {"UserEmail", "UserURL", "UserCity", "UserCountry", "UserBio",
                                 "AvatarFileGUID", "LastSelectedAlbumGuid"})
            store_.RegisterString(name, "Application", "", false);
        store_.SetString("UserEmail", "me@example.com");  // a profile: no warning unless a test clears it
        album_.AI_AlbumGU.SetValue("ALBUM0000000000000000000000000001");
        album_.AI_AlbumNa.SetValue("Summer at the lake");
        album_.AI_AlbumTy.SetValue("0001");
        // The launcher is registered for the whole program, not for one dialog; TearDown has to
        // take it back before launcher_ is destroyed.
        mainwnd::SetDialogLauncher(&launcher_);
    }
    // Undone in the reverse order: the script goes first, then the launcher, and the database of
    // the base class last.
    void TearDown() override {
        script_.reset();
        mainwnd::SetDialogLauncher(nullptr);
        LibraryTest::TearDown();
    }
    // A dialog whose side effects are recorded; the capacity answer comes at once.
    std::unique_ptr<CQuickShareDlg> Make() {
        auto dlg = std::make_unique<CQuickShareDlg>(nullptr, &store_);
        dlg->capacity = [](HostingLimits* out) {
            // Filled in the order of the options: private used and remaining, public used and
            // remaining, pictures per album, days hosted.
            out->values = {0, 10, 0, 10, 20, 30};
            return true;
        };
        dlg->is_online = [](const std::string& guid) { return guid == "M1"; };
        // Fails for a foreign GUID and for an album marked as deleted; otherwise it hands out a
        // copy of album_ as it is at that moment.
        dlg->ports.read_album = [this](const std::string& guid, CT_AlbumInfo* row) {
            if (!album_exists_ || guid != album_.AI_AlbumGU.Value()) return false;
            album_.CopyTo(row);
            return true;
        };
        // Twelve entries for any album, which is where the 12 in the upload checks comes from.
        dlg->ports.album_files = [](const std::string&) { return std::vector<std::string>(12, "NOFILE"); };
        dlg->ports.members_of = [](const std::string&) { return std::vector<RecipientRecord>(); };
        // With batch_ok_ off only a CT_InviteBatch row is refused; other rows still succeed.
        // Refused rows are counted as well, so rows_ is the number of attempts.
        dlg->ports.add_row = [this](const CDBTable* row) {
            ++rows_;
            return batch_ok_ || !dynamic_cast<const CT_InviteBatch*>(row);
        };
        dlg->ports.store_batch_message = [](const CDBTable*, const std::string&) { return true; };
        // Keeps the number of files and the number the batch claims separately, so that a test can
        // see that they agree.
        dlg->ports.start_upload = [this](const std::vector<std::string>& files,
                                         const services::HostedUploadParams& p) {
            ++uploads_;
            uploaded_ = files.size();
            named_ = p.num_images;
        };
        return dlg;
    }
    // Ann is M1, the one member that is_online reports as online.
    void AddRecipient(CQuickShareDlg* dlg) {
        dlg->AddChosenRecipients({{kRecipientMember, "Ann", "M1", ""}});
    }
    // Runs the dialog; `act` works inside it, and the dialog is cancelled afterwards when
    // still open. Returns the dialog's result.
    // `answers` go to the dialogs it opens, in order.
    int Run(CQuickShareDlg* dlg, const std::function<void(CQuickShareDlg*)>& act,
            std::vector<int> answers = {}) {
        // The old script must be destroyed before the new one is built; the assignment below alone
        // would create the second while the first still lives.
        script_.reset();  // one script at a time
        script_ = std::make_unique<gui_test::ModalScript>();
        script_->Act([dlg, act](wxDialog* d) {
            act(dlg);
            // A successful share has already ended the dialog; then its own result stands.
            // IDCANCEL from Run therefore means that the dialog was still open after act.
            if (d->IsModal()) d->EndModal(IDCANCEL);
        });
        for (int a : answers) script_->Answer(a);
        return dlg->DoModal();
    }
    // Index 0 is the quick share dialog, so the messages start at 1. The bounds check comes first,
    // so a dialog that never appeared gives false and not a read past the end.
    bool SawText(std::size_t index, const std::string& part) const {
        return index < script_->seen().size() && script_->seen()[index].text.find(part) != std::string::npos;
    }

    CLiveOption store_;
    FakeLauncher launcher_;
    std::unique_ptr<gui_test::ModalScript> script_;
    CT_AlbumInfo album_;
    bool album_exists_ = true, batch_ok_ = true;
    int rows_ = 0, uploads_ = 0, named_ = 0;
    std::size_t uploaded_ = 0;
};

// The two errors are answered with OK, and the final IDCANCEL shows that neither closed the
// dialog.
TEST_F(QuickShareGui, MissingRecipientsOrAlbumKeepTheDialogOpenWithAnError) {
    auto dlg = Make();
    EXPECT_EQ(Run(dlg.get(),
                  [this](CQuickShareDlg* d) {
                      d->OnShare();  // nobody to share with
                      AddRecipient(d);
                      d->OnShare();  // no album, and the picker is cancelled
                  },
                  {IDOK, IDOK}),
              IDCANCEL);
    ASSERT_EQ(script_->seen().size(), 3u);
    EXPECT_TRUE(SawText(1, "Please pick the email or Tarvo contacts"));
    EXPECT_TRUE(SawText(2, "Please choose an album to share"));
    // One pick for two attempts: recipients are checked before the album, so the first attempt
    // never reached the picker.
    EXPECT_EQ(launcher_.picks, 1);
    EXPECT_EQ(uploads_, 0);
    EXPECT_EQ(script_->unexpected(), 0);
}

TEST_F(QuickShareGui, SharesWithPresetsAndShowsTheNoticeUnlessSilenced) {
    // The first pass shows the closing notice, the second has it switched off; the share must go
    // through in both.
    for (std::uint32_t helper : {1u, 0u}) {
        store_.SetInt("ShowHostedUploadHelper", helper);
        auto dlg = Make();
        dlg->SetAlbumGuid(album_.AI_AlbumGU.Value());
        dlg->SetRecipientGroup("G1", "Family");
        dlg->SetRecipientContact("M1", "Ann", true);
        // A script of its own for each pass, destroyed at the end of it, so that two never live at
        // once. It does not end the dialog, so the IDOK below has to come from OnShare.
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            // The group was added first but is listed second.
            EXPECT_EQ(dlg->GetList()->GetItemCount(), 2);
            EXPECT_EQ(dlg->GetList()->GetItemText(0, 1), "Ann");  // members before groups
            EXPECT_EQ(std::string(dlg->GetAlbumLabel()->GetLabel().utf8_str()), "Summer at the lake");
            dlg->AddEmailRecipients({{kRecipientEmail, "Eve", "", "Eve@Example.com"}});
            // The same address in other letter case adds no row, and the spelling entered first is
            // the one that stays.
            dlg->AddEmailRecipients({{kRecipientEmail, "Eve", "", "eve@example.COM"}});  // listed once
            EXPECT_EQ(dlg->GetList()->GetItemCount(), 3);
            EXPECT_EQ(dlg->GetList()->GetItemText(0, 2), "Eve@Example.com");  // addresses first
            dlg->GetList()->SelectItem(0);
            if (helper) Shot(d, "quick-share");
            dlg->OnShare();
        });
        if (helper) script.Answer(IDOK);  // the notice 8336
        EXPECT_EQ(dlg->DoModal(), IDOK);
        // The dialog itself is one entry and the notice, when shown, the second.
        EXPECT_EQ(script.seen().size(), helper ? 2u : 1u);
        if (helper) {
            EXPECT_NE(script.seen()[1].text.find("Your invite is now being sent"), std::string::npos);
        }
        EXPECT_EQ(script.unexpected(), 0);
    }
    // One upload for each of the two passes.
    EXPECT_EQ(uploads_, 2);
    EXPECT_EQ(named_, 12);  // the batch names every picture
    EXPECT_EQ(uploaded_, 12u);
}

// The warnings before a share: the empty-profile one leads to the profile options, the
// private-album one lets the share go on only with OK.
TEST_F(QuickShareGui, ProfileAndPrivateWarningsDecide) {
    // One row for each way through the warnings. Only the answer to the warning that appears is
    // used; the other is left at 0. The last two fields are the uploads and the openings of the
    // profile options expected.
    struct Case {
        bool empty_profile;
        int profile_answer;
        bool options_ok;
        bool private_album;
        int private_answer;
        int uploads;
        int options_opened;
    } cases[] = {
        {true, IDYES, false, false, 0, 0, 1},  // options cancelled: no share
        {true, IDYES, true, false, 0, 1, 1},   // options saved: share
        {true, IDNO, false, false, 0, 1, 0},   // continue without a profile
        {false, 0, false, true, IDNO, 0, 0},   // private album, Cancel
        {false, 0, false, true, IDYES, 1, 0},  // private album, OK
    };
    for (const Case& c : cases) {
        // The counters belong to the fixture and would otherwise add up over the cases.
        uploads_ = 0;
        launcher_.profile_options = 0;
        launcher_.profile_ok = c.options_ok;
        // The other profile options are registered empty, so clearing the address alone leaves an
        // empty profile.
        store_.SetString("UserEmail", c.empty_profile ? "" : "me@example.com");
        // Type 0003 makes the album private here and 0001 does not; it is set before the dialog
        // reads the album.
        album_.AI_AlbumTy.SetValue(c.private_album ? "0003" : "0001");
        auto dlg = Make();
        dlg->SetAlbumGuid(album_.AI_AlbumGU.Value());
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            AddRecipient(dlg.get());
            dlg->OnShare();
            // Needed for the cases in which the share stops and the dialog stays open.
            if (d->IsModal()) d->EndModal(IDCANCEL);
        });
        // Each case raises one warning. In the first, Yes opens the options, profile_ok is false,
        // and so the share ends with 0 uploads.
        script.Answer(c.empty_profile ? c.profile_answer : c.private_answer);
        // The notice comes only after a share, so its answer is queued only then; one left over
        // would not fit the dialogs seen.
        if (c.uploads) script.Answer(IDOK);  // the notice
        dlg->DoModal();
        ASSERT_GE(script.seen().size(), 2u);
        const char* asked =
            c.empty_profile ? "You have not yet created a profile" : "You are about to share a private";
        EXPECT_NE(script.seen()[1].text.find(asked), std::string::npos) << script.seen()[1].text;
        EXPECT_EQ(uploads_, c.uploads) << c.empty_profile << c.profile_answer << c.private_album;
        EXPECT_EQ(launcher_.profile_options, c.options_opened);
        EXPECT_EQ(script.unexpected(), 0);
    }
    // Silenced: a private album is shared without a question.
    store_.SetInt("UploadPrivateCheck", 0);
    uploads_ = 0;
    // The last case left album_ private and the address filled in, so only the silenced question
    // separates this share from that one.
    auto dlg = Make();
    dlg->SetAlbumGuid(album_.AI_AlbumGU.Value());
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        AddRecipient(dlg.get());
        dlg->OnShare();
    });
    script.Answer(IDOK);
    EXPECT_EQ(dlg->DoModal(), IDOK);
    // The dialog and the notice, with no question between them.
    EXPECT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(uploads_, 1);
}

// Two ways for a share to fail late, after the dialog already has an album and a recipient.
// Neither may start an upload.
TEST_F(QuickShareGui, FailingBatchOrDeletedAlbumUploadsNothing) {
    batch_ok_ = false;
    auto dlg = Make();
    dlg->SetAlbumGuid(album_.AI_AlbumGU.Value());
    Run(dlg.get(),
        [this](CQuickShareDlg* d) {
            AddRecipient(d);
            d->OnShare();
        },
        {IDOK});
    EXPECT_TRUE(SawText(1, "nothing was sent or uploaded"));
    // The refused batch row is the first one tried, and nothing is stored after it.
    EXPECT_EQ(rows_, 1);
    EXPECT_EQ(uploads_, 0);

    // Deleted meanwhile: asked to choose again, and the choice is gone.
    script_.reset();
    // The batch works again, so only the missing album can stop the second share.
    batch_ok_ = true;
    auto again = Make();
    again->SetAlbumGuid(album_.AI_AlbumGU.Value());
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        AddRecipient(again.get());
        // The album vanishes after it was chosen, so the failure shows up only when OnShare reads
        // it again. The picker then counts as cancelled, since pick_ok is false, and the error
        // follows.
        album_exists_ = false;
        again->OnShare();
        EXPECT_TRUE(again->GetAlbumGuid().empty());
        d->EndModal(IDCANCEL);
    });
    script.Answer(IDOK);
    again->DoModal();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_NE(script.seen()[1].text.find("Please choose an album"), std::string::npos);
    EXPECT_EQ(uploads_, 0);
}

TEST_F(QuickShareGui, RememberedMessageIsKeptOnlyWithItsBox) {
    // The message and the option are stored before the dialog is made, so it can start with both.
    ASSERT_TRUE(DBAddMsg(kShareMessageSeq, "See you there"));
    store_.SetInt("KeepShareMessage", 1);
    auto dlg = Make();
    Run(dlg.get(),
        [](CQuickShareDlg* d) {
            EXPECT_EQ(std::string(d->GetMessageEdit()->GetValue().utf8_str()), "See you there");
            EXPECT_TRUE(d->GetRememberBox()->GetValue());
            d->GetRememberBox()->SetValue(false);
            d->OnShare();  // stores the choice before it finds no recipient (6347)
        },
        {IDOK});
    std::string text;
    // The call succeeds even without a message; found tells whether there was one, and 0 means
    // that unticking the box removed it.
    int found = 0;
    ASSERT_TRUE(DBGetMsg(kShareMessageSeq, &text, &found));
    EXPECT_EQ(found, 0);
    // A second dialog over the same options and database shows that the unticked box was stored
    // and not just displayed.
    auto next = Make();
    Run(next.get(), [](CQuickShareDlg* d) {
        EXPECT_TRUE(d->GetMessageEdit()->GetValue().empty());
        EXPECT_FALSE(d->GetRememberBox()->GetValue());
        // The message is held to its limit as it is typed.
        d->GetMessageEdit()->SetValue(wxString(wxUniChar('x'), kShareMessageLimit + 10));
        EXPECT_EQ(d->GetMessageEdit()->GetValue().length(), static_cast<std::size_t>(kShareMessageLimit));
    });
}

// The capacity worker is held back until the dialog has been destroyed, then let go. Its answer
// must still reach the options without touching the dialog.
TEST_F(QuickShareGui, ClosedBeforeTheCapacityAnswerIsNeverTouched) {
    std::mutex gate;
    // Locked before the dialog opens, so the worker's lock_guard blocks until the unlock below.
    gate.lock();
    // The test's own share in the mailbox keeps it alive after the dialog, so the end of the
    // worker can be awaited.
    std::shared_ptr<HostingLimitsMailbox> mailbox;
    {
        // This scope ends before the gate opens, which is what makes the answer come too late for
        // the dialog.
        auto dlg = Make();
        dlg->capacity = [&gate](HostingLimits* out) {
            std::lock_guard<std::mutex> wait(gate);
            out->values = {1, 2, 3, 4, 5, 6};
            return true;
        };
        Run(dlg.get(), [&](CQuickShareDlg* d) { mailbox = d->GetLimitsMailbox(); });
    }
    // Must come before the wait, or the worker could never finish.
    gate.unlock();
    ASSERT_TRUE(mailbox->WaitDone(5000));
    // Lets anything the worker may have posted to the window be delivered now, when the dialog no
    // longer exists.
    gui_test::PumpUntil([] { return false; }, 100);
    std::uint32_t v = 0;
    ASSERT_TRUE(store_.GetInt("AllowedImagesPerAlbum", &v));
    // The fifth of the six values. The option was registered with 20, so 5 can only come from the
    // late answer.
    EXPECT_EQ(v, 5u);  // the worker stored the limits itself
}

}  // namespace quick_share_gui_test
