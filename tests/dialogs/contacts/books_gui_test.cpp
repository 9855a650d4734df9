// The e-mail pickers, the group manager and the ignored list under Xvfb, over in-memory
// stand-ins of the database and the address books.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <wx/app.h>
#include <wx/thread.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "controls/busy_mark.h"
#include "controls/controls_test_util.h"
#include "controls/email_picker.h"
#include "controls/lists/custom_list.h"
#include "dialogs/contacts/blocked_dlg.h"
#include "dialogs/contacts/email_pickers.h"
#include "dialogs/contacts/group_dlgs.h"
#include "dialogs/model/contacts/address_book_files.h"
#include "dialogs/model/contacts/address_book_loader.h"
#include "platform/ui_dispatch.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"
#include "support/test_support.h"

namespace books_gui_test {

using dialogs::contacts::EmailPickerServices;
using dialogs::contacts::GroupInfo;
using dialogs::contacts::SavedAddress;

// Runs the contact dialogs modally over in-memory stores and checks both what the lists show and
// what a caller gets back. A typical test hands a store's services to a dialog, queues steps on a
// ModalScript and then calls DoModal. Steps are taken in the order in which modal windows open, so
// a form or message opened from inside one step uses up the next. The services read the store when
// called, so a step can alter it or make its writes fail while the dialog is open. A control that
// cannot be found counts as disabled.
bool Enabled(wxWindow* dlg, int id) { return dlg->FindWindow(id) && dlg->FindWindow(id)->IsEnabled(); }

// Replaces the selection instead of adding to it. Buttons that depend on the selection may follow
// later, so tests pump events before checking them.
void Select(CCustomListCtrl* list, std::initializer_list<long> rows) {
    list->DeselectAll();
    for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// Returns the texts as UTF-8 in display order, so comparing a column checks the sorting as well as
// the content.
std::vector<std::string> Column(CCustomListCtrl* list, int column) {
    std::vector<std::string> out;
    for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(std::string(list->GetItemText(i, column).utf8_str()));
    return out;
}

// The predicate never holds, so events are pumped for the whole time limit and the window can
// paint before it is captured.
void Shot(wxWindow* dlg, const char* name) {
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

// Services() captures this object's address, so the store must outlive the dialog and must not be
// copied or moved in between.
struct Books {
    services::AddressBookMap books;
    std::vector<SavedAddress> saved;
    // Makes saved-entry writes report failure, and can be switched while a dialog is open.
    bool fail_writes = false;
    int imports = 0;

    EmailPickerServices Services() {
        EmailPickerServices s;
        // Answers within the call, so the addresses are there without pumping. An empty map is
        // reported as not found, which is what brings up the simple picker's notice.
        s.load_books = [this](dialogs::contacts::BooksReady ready) {
            ++imports;
            ready(!books.empty(), books);
        };
        s.fetch_saved = [this](std::vector<SavedAddress>* out) {
            *out = saved;
            return true;
        };
        // The fixed GUID lets a test recognise the new entry in the list.
        s.add_saved = [this](const std::string& n, const std::string& e, std::string* guid) {
            *guid = "GNEW";
            saved.push_back({*guid, n, e});
            return !fail_writes;
        };
        // Reports the outcome only and leaves saved unchanged, so a changed row on screen comes
        // from the dialog and not from a new fetch.
        s.update_saved = [this](const std::string&, const std::string&, const std::string&) { return !fail_writes; };
        s.delete_saved = [this](const std::string&) { return !fail_writes; };
        return s;
    }
};

// Book entries are keyed by address, saved ones carry a GUID. The names differ in case: a bytewise
// sort would put \"Carl\" before \"bob\", since C is 0x43 and b is 0x62, but the tests expect bob
// first.
Books Seeded() {
    Books b;
    b.books["amy@example.com"] = {"Amy", "amy@example.com", ""};
    b.books["zed@example.com"] = {"Zed", "zed@example.com", ""};
    b.saved = {{"G2", "bob", "bob@example.com"}, {"G1", "Carl", "carl@example.com"}};
    return b;
}

// Rows: 0 bob and 1 Carl (saved), 2 Amy and 3 Zed (address books).
TEST(BooksGui, FullPickerRules) {
    Books store = Seeded();
    controls::EmailChoices result;
    CSelectEmailDlg dlg(nullptr, &result, store.Services());
    // Replaces the edit form, so editing opens no second window and needs no step in the script.
    dlg.edit_entry = [](wxWindow*, std::string* name, std::string* email) {
        *name = "Robert";
        *email = "robert@example.com";
        return true;
    };
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        CCustomListCtrl* list = dlg.AddressList();
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"bob@example.com", "carl@example.com",
                                                             "amy@example.com", "zed@example.com"}));
        Select(list, {0, 1});
        // The button state follows the selection with a delay, so it is awaited. Two saved rows at
        // once still allow Edit and Delete.
        EXPECT_TRUE(gui_test::PumpUntil([&] { return Enabled(&dlg, IDC_EMAIL_EDIT); }));
        EXPECT_TRUE(Enabled(&dlg, IDC_EMAIL_DELETE));
        Select(list, {1, 2});  // a saved and an imported row
        EXPECT_TRUE(gui_test::PumpUntil([&] { return !Enabled(&dlg, IDC_EMAIL_EDIT); }));
        // One imported row in the selection is enough to block both, while adding to the
        // recipients stays possible.
        EXPECT_FALSE(Enabled(&dlg, IDC_EMAIL_DELETE));
        EXPECT_TRUE(Enabled(&dlg, IDC_EMAIL_TO));

        // A failing update leaves the row as it was; a failing delete keeps it.
        store.fail_writes = true;
        Select(list, {0});
        controls_test::ClickButton(&dlg, IDC_EMAIL_EDIT);
        // The edit would have made this row \"Robert\"; the old name shows that the list changes
        // only after the write succeeded.
        EXPECT_EQ(Column(list, 0)[0], "bob");
        Select(list, {0});
        controls_test::ClickButton(&dlg, IDC_EMAIL_DELETE);
        EXPECT_EQ(list->GetItemCount(), 4);
        store.fail_writes = false;

        // An address typed in other letters than a listed recipient's is listed once.
        Select(list, {0, 2});
        controls_test::ClickButton(&dlg, IDC_EMAIL_TO);
        dlg.TypedEdit()->ChangeValue("AMY@Example.COM");
        controls_test::ClickButton(&dlg, IDC_EMAIL_ADD);
        // SetValue does send a text event, and Add becoming enabled is awaited before it is
        // clicked.
        dlg.TypedEdit()->SetValue("new@example.com");
        EXPECT_TRUE(gui_test::PumpUntil([&] { return Enabled(&dlg, IDC_EMAIL_ADD); }));
        controls_test::ClickButton(&dlg, IDC_EMAIL_ADD);
        // Bob and Amy came from the selected rows and one address from the edit; a fourth entry
        // would mean that the differently cased duplicate got in.
        EXPECT_EQ(Column(dlg.RecipientList(), 1),
                  (std::vector<std::string>{"bob@example.com", "amy@example.com", "new@example.com"}));
        EXPECT_TRUE(dlg.TypedEdit()->GetValue().empty());
        // Deleting a saved row keeps it among the recipients.
        Select(list, {0});
        controls_test::ClickButton(&dlg, IDC_EMAIL_DELETE);
        // The address list drops from 4 rows to 3 while the recipients stay at 3, since they do
        // not depend on the saved row.
        EXPECT_EQ(list->GetItemCount(), 3);
        EXPECT_EQ(dlg.RecipientList()->GetItemCount(), 3);
        Shot(&dlg, "email_picker");
        controls_test::ClickButton(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result.at("G2")->name, "bob");  // saved: by GUID
    // Entries without a saved GUID are keyed by address, here in the book's lower-case spelling
    // and not as typed.
    EXPECT_TRUE(result.count("amy@example.com"));
    EXPECT_TRUE(result.count("new@example.com"));
    // Nothing opened a modal window that the script had no step for.
    EXPECT_EQ(script.unexpected(), 0);
}

// An address left in the edit when the picker ends: a valid one joins the recipients, an
// invalid one (also after Enter) is refused with the message and keeps the picker open.
TEST(BooksGui, TheTypedAddressCountsAtOk) {
    Books store = Seeded();
    controls::EmailChoices result;
    CSelectEmailDlg dlg(nullptr, &result, store.Services());
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        // The bytes C3 AB are the UTF-8 form of ë, so the refused text is not pure ASCII; the
        // double @ and the double dot make it invalid.
        dlg.TypedEdit()->ChangeValue(wxString::FromUTF8("zo\xc3\xab@@bad..address"));
        wxCommandEvent enter(wxEVT_TEXT_ENTER, dlg.TypedEdit()->GetId());
        enter.SetEventObject(dlg.TypedEdit());
        // The message box opens and is answered inside this call, so the OK click below starts
        // with the picker in front again.
        dlg.TypedEdit()->GetEventHandler()->ProcessEvent(enter);
        controls_test::ClickButton(&dlg, IDOK);
        EXPECT_TRUE(dlg.IsShown()) << "an invalid address keeps the picker open";
        EXPECT_EQ(dlg.RecipientList()->GetItemCount(), 0);
        // The surrounding spaces must be stripped, as the result is keyed by the bare address. No
        // text event is sent, so OK has to read the edit itself.
        dlg.TypedEdit()->ChangeValue(" new@example.com ");
        controls_test::ClickButton(&dlg, IDOK);
    });
    // Queued after the picker's step, but used while that step is still running, because the
    // message opens from inside it.
    script.Answer(wxID_OK);  // the invalid-address message, after Enter
    script.Answer(wxID_OK);  // and after OK
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.begin()->first, "new@example.com");
    EXPECT_EQ(script.unexpected(), 0);
    // Index 0 is the picker, 1 and 2 are the two messages.
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_NE(script.seen()[1].class_name.find("MessageDialog"), std::string::npos) << script.seen()[1].class_name;
}

// "New Contact..." through the real name-and-address form: an invalid address keeps the
// form open (with the message), a valid one is saved and listed as a saved entry.
TEST(BooksGui, NewContactThroughTheForm) {
    Books store = Seeded();
    controls::EmailChoices result;
    CSelectEmailDlg dlg(nullptr, &result, store.Services());
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        // Does not return until the form has closed: the second step and the message's answer run
        // inside this click.
        controls_test::ClickButton(&dlg, IDC_EMAIL_NEW);
        EXPECT_EQ(Column(dlg.AddressList(), 1).back(), "dee@example.com");
        // The four seeded entries fill rows 0 to 3, so the new one lands in row 4, is already a
        // saved entry and becomes the selected row.
        EXPECT_EQ(CSelectEmailDlg::RowEntry(dlg.AddressList(), 4)->guid, "GNEW");
        EXPECT_EQ(dlg.AddressList()->GetFirstSelected(), 4);
        // Cancelling the picker gives the caller nothing, although the new contact has been saved
        // by then.
        controls_test::ClickButton(&dlg, IDCANCEL);
    });
    script.Act([&](wxDialog* form) {
        Shot(form, "email_form");
        dynamic_cast<wxTextCtrl*>(form->FindWindow(IDC_EMAIL_NAME))->ChangeValue("Dee");
        dynamic_cast<wxTextCtrl*>(form->FindWindow(IDC_EMAIL_TYPED))->ChangeValue("not an address");
        // The invalid address opens the message, which the script answers before this click
        // returns. The form must still be up for the second try.
        controls_test::ClickButton(form, IDOK);
        EXPECT_TRUE(form->IsShown());
        dynamic_cast<wxTextCtrl*>(form->FindWindow(IDC_EMAIL_TYPED))->ChangeValue("dee@example.com");
        controls_test::ClickButton(form, IDOK);
    });
    script.Answer(wxID_OK);  // the invalid-address message
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(script.unexpected(), 0);
    // The windows opened in the order picker, form, message, so the message is at index 2.
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_NE(script.seen()[2].class_name.find("MessageDialog"), std::string::npos) << script.seen()[2].class_name;
}

// The notice of a picker without address books, as the user reads it.
TEST(BooksGui, MissingAddressBooksNotice) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* notice) {
        Shot(notice, "missing_books_notice");
        controls_test::ClickButton(notice, IDOK);
    });
    // Shows the notice with no picker around it; the call returns once the step above has pressed
    // OK.
    CSimpleSelectEmailDlg::ShowDefaultMissingNotice(nullptr);
    ASSERT_EQ(script.seen().size(), 1u);
    // The notice has to name the button by which the user can choose address books.
    EXPECT_NE(script.seen()[0].text.find("Address books..."), std::string::npos);
}

// What a caller gets through SelectEmailAddresses / SelectEmailAddressesSimple.
TEST(BooksGui, CallersReceiveCopiesOfTheChosenEntries) {
    Books store = Seeded();
    // The choosers are global and their lambdas refer to the local store, so they are unregistered
    // at the end of the test. Both ignore the flag they are given.
    RegisterEmailChoosers(
        [&](wxWindow* owner, controls::EmailChoices* chosen, bool) {
            CSelectEmailDlg dlg(owner, chosen, store.Services());
            return dlg.DoModal() == IDOK;
        },
        [&](wxWindow* owner, controls::EmailChoices* chosen, bool) {
            CSimpleSelectEmailDlg dlg(owner, chosen, store.Services());
            return dlg.DoModal() == IDOK;
        });
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        // The script passes a plain wxDialog; the cast proves which picker the call opened. A
        // failed ASSERT leaves only this lambda.
        auto* dlg = dynamic_cast<CSelectEmailDlg*>(d);
        ASSERT_NE(dlg, nullptr);
        // Row 1 is Carl, a saved entry, and row 3 is Zed from the address books, so both kinds of
        // key reach the caller.
        Select(dlg->AddressList(), {1, 3});
        controls_test::ClickButton(dlg, IDC_EMAIL_TO);
        controls_test::ClickButton(dlg, IDOK);
    });
    script.Act([](wxDialog* d) {
        auto* dlg = dynamic_cast<CSimpleSelectEmailDlg*>(d);
        ASSERT_NE(dlg, nullptr);
        // The simple picker lists address-book entries only, so the saved bob and Carl are absent
        // and Zed is row 1.
        EXPECT_EQ(Column(dlg->AddressList(), 1), (std::vector<std::string>{"amy@example.com", "zed@example.com"}));
        Select(dlg->AddressList(), {1});
        controls_test::ClickButton(dlg, IDOK);
    });
    // This map holds the entries themselves, unlike EmailChoices, whose entries are reached
    // through pointers; it can be read after the picker is gone.
    controls::EmailAddressMap out;
    EXPECT_TRUE(SelectEmailAddresses(nullptr, &out, true));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.at("G1").email, "carl@example.com");
    // The copy's guid field is blank even for a saved contact, whose GUID appears only as the map
    // key.
    EXPECT_TRUE(out.at("G1").guid.empty());
    EXPECT_EQ(out.at("zed@example.com").name, "Zed");
    controls::EmailAddressMap simple;
    EXPECT_TRUE(SelectEmailAddressesSimple(nullptr, &simple, false));
    EXPECT_EQ(simple.size(), 1u);
    EXPECT_EQ(simple.begin()->first, "zed@example.com");
    RegisterEmailChoosers(nullptr, nullptr);
}

// The program's hand-off to the UI thread, on the toolkit's queue.
struct ToolkitDispatcher : platform::IUiDispatcher {
    ToolkitDispatcher() { platform::SetUiDispatcher(this); }
    ~ToolkitDispatcher() override { platform::SetUiDispatcher(nullptr); }
    // Returns before fn has run: CallAfter queues it for the main thread's event loop, so the
    // effect is seen only after events are pumped.
    bool Post(std::function<void()> fn) override {
        wxTheApp->CallAfter(std::move(fn));
        return true;
    }
    bool IsUiThread() const override { return wxIsMainThread(); }
};

// A large address book (a wide export of thousands of rows) is read while the picker is open
// already: the window answers (its busy mark moves, a typed address is taken) and the book's
// addresses are listed once read. Opened again over the unchanged book, the picker lists them
// without reading the file again.
TEST(BooksGui, ThePickerAnswersWhileALargeBookIsRead) {
    // The header has 1024 columns, the name and 1023 e-mail columns, followed by 100000 rows with
    // a single cell and one row with an address. Only that last row can yield an entry.
    testsupport::TempDir dir;
    const std::string path = dir.File("export.csv");
    std::string book = "Display Name";
    for (int i = 1; i < 1024; ++i) book += ",E-mail " + std::to_string(i);
    book += "\n";
    for (int i = 0; i < 100000; ++i) book += "x\n";
    book += "Dee,dee@example.com\n";
    ASSERT_TRUE(testsupport::WriteFile(path, book));

    // Declared before the loader, as are the mutex, the condition variable and the flag, so that
    // all of them are destroyed after it.
    ToolkitDispatcher ui;
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;  // the read goes on only once the test has seen the window answer
    dialogs::contacts::CAddressBookLoader loader(
        [&](const std::vector<std::string>& files, services::AddressBookMap* out) {
            // Holds the read back until go is set. The predicate also covers a notification that
            // came before the wait began.
            std::unique_lock<std::mutex> hold(mutex);
            cv.wait(hold, [&] { return go; });
            // Released before the real read, so the mutex is not held while the file is parsed.
            hold.unlock();
            return dialogs::contacts::ReadAddressBookFiles(files, out);
        });
    Books store = Seeded();
    EmailPickerServices services = store.Services();
    // Replaces the immediate answer of the store: the picker opens first and gets the entries
    // through the callback when the loader has them.
    services.load_books = [&](dialogs::contacts::BooksReady ready) {
        loader.Load({path}, [ready](dialogs::contacts::CAddressBookLoader::Books b) {
            ready(b.found, std::move(b.entries));
        });
    };
    auto reading = [](wxWindow* dlg) { return dlg->FindWindow(IDC_EMAIL_READING)->IsShown(); };

    controls::EmailChoices result;
    CSelectEmailDlg dlg(nullptr, &result, services);
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        // With the read held back, only the saved entries are listed.
        EXPECT_EQ(Column(dlg.AddressList(), 1), (std::vector<std::string>{"bob@example.com", "carl@example.com"}));
        EXPECT_TRUE(reading(&dlg));
        const int frame = dlg.ReadingMark()->CurrentFrame();
        // The mark moves only if the event loop keeps running, so a new frame shows that the read
        // does not block the window.
        EXPECT_TRUE(gui_test::PumpUntil([&] { return dlg.ReadingMark()->CurrentFrame() != frame; }, 3000));
        // Typed while the book is still unread, so this recipient has no name yet; the check after
        // the read expects the name to be filled in.
        dlg.TypedEdit()->ChangeValue("dee@example.com");
        controls_test::ClickButton(&dlg, IDC_EMAIL_ADD);
        EXPECT_EQ(dlg.RecipientList()->GetItemCount(), 1);
        // Chooses Carl, to check that adding the book's rows does not disturb the selection.
        Select(dlg.AddressList(), {1});
        Shot(&dlg, "email_picker_reading");
        {
            // The flag is set under the mutex so that the reader cannot miss the change between
            // testing it and going to sleep.
            std::lock_guard<std::mutex> hold(mutex);
            go = true;
        }
        cv.notify_all();
        EXPECT_TRUE(gui_test::PumpUntil([&] { return !reading(&dlg); }, 20000));
        // The 100000 single-cell rows have no address and add nothing to the list.
        EXPECT_EQ(Column(dlg.AddressList(), 1),
                  (std::vector<std::string>{"bob@example.com", "carl@example.com", "dee@example.com"}));
        EXPECT_EQ(dlg.AddressList()->GetFirstSelected(), 1) << "the row chosen before stays chosen";
        // The name comes from the book, matched to the address that was typed before the read
        // ended.
        EXPECT_EQ(Column(dlg.RecipientList(), 0), std::vector<std::string>{"Dee"});
        controls_test::ClickButton(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(result.count("dee@example.com"), 1u);

    // A second picker over the same services and loader; the read count below stays at 1 only if
    // the loader answers it from what it already holds.
    CSimpleSelectEmailDlg again(nullptr, &result, services);
    again.show_missing_notice = [](wxWindow*) { ADD_FAILURE() << "the book has an address"; };
    // Steps can be queued after an earlier DoModal has ended; this one serves the second picker.
    script.Act([&](wxDialog*) {
        EXPECT_TRUE(gui_test::PumpUntil([&] { return !again.ReadingBooks(); }, 5000));
        EXPECT_EQ(Column(again.AddressList(), 1), std::vector<std::string>{"dee@example.com"});
        EXPECT_FALSE(reading(&again));
        Shot(&again, "email_picker_simple_read");
        controls_test::ClickButton(&again, IDCANCEL);
    });
    again.DoModal();
    EXPECT_EQ(loader.Reads(), 1);
    EXPECT_EQ(script.unexpected(), 0);
}

// Without addresses the simple picker says so once it shows and stays open; "Address
// books..." stores the chosen files and lists what they hold.
TEST(BooksGui, SimplePickerWithoutAddressBooks) {
    Books store;  // no address book named yet
    controls::EmailChoices result;
    CSimpleSelectEmailDlg dlg(nullptr, &result, store.Services());
    int notices = 0;
    std::vector<std::string> stored;
    dlg.show_missing_notice = [&](wxWindow*) { ++notices; };
    // The paths need not exist: they are only handed on to store_books, and the entries come from
    // the in-memory store.
    dlg.choose_books = [](wxWindow*, std::vector<std::string>* files) {
        *files = {"/books/a.vcf", "/books/b.csv"};
        return true;
    };
    dlg.store_books = [&](const std::vector<std::string>& files) { stored = files; };
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        // The notice comes after the dialog has opened, so it is awaited and not expected at once.
        EXPECT_TRUE(gui_test::PumpUntil([&] { return notices == 1; }));
        EXPECT_EQ(dlg.AddressList()->GetItemCount(), 0);
        // The store is filled before the click because the dialog asks for the books again once
        // files are chosen.
        store.books["amy@example.com"] = {"Amy", "amy@example.com", ""};
        controls_test::ClickButton(&dlg, IDC_EMAIL_BOOKS);
        EXPECT_EQ(stored, (std::vector<std::string>{"/books/a.vcf", "/books/b.csv"}));
        EXPECT_EQ(Column(dlg.AddressList(), 0), std::vector<std::string>{"Amy"});
        Shot(&dlg, "email_picker_simple");
        // The test selects no row itself, yet OK returns Amy, the only one listed.
        controls_test::ClickButton(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Still one: loading the books with a result gives no second notice.
    EXPECT_EQ(notices, 1);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.begin()->first, "amy@example.com");
}

// As with the address store, the services point back to this object, so it must stay in place
// while a dialog uses them.
struct Groups {
    std::vector<GroupInfo> groups = {{"G-F", "Family", "the family"}, {"G-C", "Climbing", "weekend climbers"}};
    // Maps a group's GUID to its members' user GUIDs, one entry for each membership.
    std::multimap<std::string, std::string> members = {{"G-F", "U1"}};
    bool fail = false;
    int rebuilds = 0;

    dialogs::contacts::GroupServices Services() {
        dialogs::contacts::GroupServices s;
        s.fetch_groups = [this](std::vector<GroupInfo>* out) {
            *out = groups;
            return true;
        };
        // On failure neither the list nor *out is touched.
        s.add_group = [this](const std::string& n, const std::string& d, GroupInfo* out) {
            if (fail) return false;
            *out = {"G-NEW", n, d};
            groups.push_back(*out);
            return true;
        };
        // Reports the outcome without renaming anything in groups, so the new name on screen does
        // not come from this store.
        s.update_group = [this](const GroupInfo&) { return !fail; };
        s.delete_group = [this](const GroupInfo&) { return !fail; };
        s.fetch_members = [this](const std::string& g, std::vector<std::string>* out) {
            // Walks all the entries under the group's GUID; a group without members gives an empty
            // range and still succeeds.
            for (auto [it, end] = members.equal_range(g); it != end; ++it) out->push_back(it->second);
            return true;
        };
        s.add_member = [this](const GroupInfo& g, const std::string& u) {
            members.emplace(g.guid, u);
            return !fail;
        };
        s.remove_member = [this](const GroupInfo&, const std::string&) { return !fail; };
        s.groupable_contacts = [] {
            return std::vector<dialogs::contacts::GroupContact>{{"U1", "Ann"}, {"U2", "Bert"}, {"U3", "Cleo"}};
        };
        // Counts the requests to rebuild the contact pane, so tests can tell which actions cause
        // one.
        s.rebuild_pane = [this] { ++rebuilds; };
        return s;
    }
};

TEST(BooksGui, GroupManager) {
    Groups db;
    CGroupMgrDlg dlg(nullptr, db.Services());
    // Set before the dialog opens. The groups are fetched as Family, Climbing but listed by name,
    // so the selected Family is row 1.
    dlg.SetSelectedGroup("G-F");
    int errors = 0;
    dlg.show_error = [&](const std::string&) { ++errors; };
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        EXPECT_EQ(Column(dlg.GroupList(), 0), (std::vector<std::string>{"Climbing", "Family"}));
        EXPECT_EQ(dlg.GroupList()->GetFirstSelected(), 1);
        EXPECT_EQ(Column(dlg.MemberList(), 0), std::vector<std::string>{"Ann"});
        // Adding a member twice is refused; another is listed.
        Select(dlg.ContactList(), {0});
        controls_test::ClickButton(&dlg, IDC_GROUP_ADD);
        Select(dlg.ContactList(), {2});
        controls_test::ClickButton(&dlg, IDC_GROUP_ADD);
        EXPECT_EQ(Column(dlg.MemberList(), 0), (std::vector<std::string>{"Ann", "Cleo"}));
        // The refused second Ann causes no rebuild; only adding Cleo does.
        EXPECT_EQ(db.rebuilds, 1);
        Shot(&dlg, "groups");

        // A failed create shows an error and keeps the form open; nothing is listed.
        db.fail = true;
        // Returns after the form has closed, so the error raised inside it is already counted.
        controls_test::ClickButton(&dlg, IDC_GROUP_CREATE);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(dlg.GroupList()->GetItemCount(), 2);
        db.fail = false;

        // A rename reaches the contact pane at once, before Done.
        Select(dlg.GroupList(), {1});
        controls_test::ClickButton(&dlg, IDC_GROUP_EDIT);
        EXPECT_EQ(Column(dlg.GroupList(), 0), (std::vector<std::string>{"Aunts", "Climbing"}));
        EXPECT_EQ(db.rebuilds, 2);
        // A failed delete keeps the group.
        db.fail = true;
        Select(dlg.GroupList(), {0});
        controls_test::ClickButton(&dlg, IDC_GROUP_DELETE);
        EXPECT_EQ(dlg.GroupList()->GetItemCount(), 2);
        // One error from the failed create and one from the failed delete.
        EXPECT_EQ(errors, 2);
        db.fail = false;
        controls_test::ClickButton(&dlg, IDOK);
    });
    // The forms' steps are queued in the order in which the manager opens them: create first, then
    // rename.
    script.Act([&](wxDialog* form) {  // the failing create
        Shot(form, "group_form");
        dynamic_cast<wxTextCtrl*>(form->FindWindow(IDC_GROUP_NAME))->ChangeValue("Work");
        controls_test::ClickButton(form, IDOK);
        // After the failure the form waits for another try, so it has to be cancelled for the
        // script to go on.
        EXPECT_TRUE(form->IsShown());
        controls_test::ClickButton(form, IDCANCEL);
    });
    script.Act([&](wxDialog* form) {  // the rename
        auto* name = dynamic_cast<wxTextCtrl*>(form->FindWindow(IDC_GROUP_NAME));
        // The form opens with the group's present name, which also proves that the right row was
        // being edited.
        EXPECT_EQ(name->GetValue(), "Family");
        name->ChangeValue("Aunts");
        controls_test::ClickButton(form, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.Changed());
    EXPECT_EQ(script.unexpected(), 0);
    // Both form steps were used, so both forms did open.
    EXPECT_EQ(script.remaining(), 0u);
}

TEST(BooksGui, IgnoredListRemovesSelectedRowsAndClearsAll) {
    std::vector<dialogs::contacts::BlockedListServices::Stored> rows;
    for (const char* g : {"B0", "B1", "B2", "B3"}) rows.push_back({g, g, "20260301 12:00:00"});
    dialogs::contacts::BlockedListServices s;
    // Reads rows at the time of the call, so a later fetch would see the removals.
    s.fetch = [&](auto* out) {
        *out = rows;
        return true;
    };
    s.is_blocked = [](const std::string&) { return true; };
    s.remove = [&](const std::string& guid) {
        // Removes by user GUID, so the store can be compared with the list after the click.
        std::erase_if(rows, [&](const auto& r) { return r.user_guid == guid; });
        return true;
    };
    s.remove_all = [&] {
        rows.clear();
        return true;
    };
    // Only B0 has a known name; the other rows show the fallback text.
    s.name_of = [](const std::string& guid) { return guid == "B0" ? "Known One" : "(Unknown Contact)"; };
    s.local_date = [](const std::string&) { return std::string("Sun Mar 1, 2026 - 13:00"); };
    CBlockedDlg dlg(nullptr, s);
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        EXPECT_EQ(Column(dlg.List(), 0)[0], "Known One");
        Shot(&dlg, "ignored_list");
        // Rows 1 and 2 are B1 and B2. One click removes both, leaving B0 and B3 with row 0
        // selected.
        Select(dlg.List(), {1, 2});
        controls_test::ClickButton(&dlg, IDC_BLOCKED_REMOVE);
        EXPECT_EQ(dlg.List()->GetItemCount(), 2);
        EXPECT_EQ(dlg.List()->GetFirstSelected(), 0);
        // The store shrinks with the list while the dialog is open, so removal does not wait for
        // OK.
        EXPECT_EQ(rows.size(), 2u);
        controls_test::ClickButton(&dlg, IDC_BLOCKED_CLEAR);
        EXPECT_EQ(dlg.List()->GetItemCount(), 0);
        controls_test::ClickButton(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Clearing emptied the store too, not just the rows on screen.
    EXPECT_TRUE(rows.empty());
}

}  // namespace books_gui_test
