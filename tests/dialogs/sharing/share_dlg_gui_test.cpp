// The contact chooser of the quick share dialog and the private-album warning under Xvfb.
#include "dialogs/sharing/share_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include "controls/lists/live_list.h"
#include "core/live_option.h"
#include "dialogs/sharing/share_private_dlg.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace share_dlg_gui_test {

using dialogs::sharing::ShareChoiceRecord;
using dialogs::sharing::ShareChoiceSources;
using dialogs::sharing::ShareItemTag;

// Tests the contact chooser and the private-album warning, each run modally with a scripted body.
// Sources supplies the chooser with two contacts in unsorted order and one group, or with nothing,
// so that sorting and placeholders can be seen. Activate and Texts then work the two trees: the
// left one offers, the right one collects, and OK copies the right one into the caller's vector.
// The warning is tested through an option store, which shows what each way of closing it leaves
// behind.
ShareChoiceSources Sources(bool empty = false) {
    ShareChoiceSources s;
    s.contacts = [empty] {
        if (empty) return std::vector<ShareItemTag>();
        return std::vector<ShareItemTag>{{ShareItemTag::kContact, "C2", "bob", false},
                                         {ShareItemTag::kContact, "C1", "Ann", true}};
    };
    s.groups = [empty] {
        if (empty) return std::vector<ShareItemTag>();
        return std::vector<ShareItemTag>{{ShareItemTag::kGroup, "G1", "Family", false}};
    };
    return s;
}

// Selects the item first and then sends the activation event, so handlers that look at the
// selection find the same item as those that read the event. The event is handled before the call
// returns, so the trees can be checked on the next line.
void Activate(CLiveList* tree, controls::TreeItemId item) {
    tree->SelectItem(item);
    controls::OwnerTreeEvent e(controls::EVT_OWNER_TREE_ACTIVATED, tree->GetId(), item);
    e.SetEventObject(tree);
    tree->ProcessWindowEvent(e);
}

// Reads only the direct children of the root, in their order in the tree; a placeholder counts as
// a child like any other.
std::vector<std::string> Texts(const CLiveList* tree, controls::TreeItemId root) {
    std::vector<std::string> out;
    for (auto child : tree->GetChildren(root)) out.push_back(tree->GetItemText(child));
    return out;
}

TEST(ShareChooser, ChoosesContactsAndGroupsOnceAndHandsThemBack) {
    std::vector<ShareChoiceRecord> result;
    // The dialog keeps the pointer to result, which is declared first and so outlives it.
    CGetTarvoDlg dlg(nullptr, &result, Sources());
    gui_test::ModalScript script;
    script.Act([&dlg](wxDialog* d) {
        CLiveList* left = dlg.GetLeft();
        CLiveList* right = dlg.GetRight();
        EXPECT_EQ(Texts(left, dlg.LeftContacts()), (std::vector<std::string>{"Ann", "bob"}));  // sorted
        EXPECT_EQ(Texts(right, dlg.RightContacts()), (std::vector<std::string>{"No contacts selected"}));
        EXPECT_EQ(Texts(right, dlg.RightGroups()), (std::vector<std::string>{"No groups selected"}));
        EXPECT_TRUE(d->FindWindow(IDC_SHARE_ADD)->IsEnabled());  // the first contact is selected
        EXPECT_FALSE(d->FindWindow(IDC_SHARE_REMOVE)->IsEnabled());
        // The first child after sorting is Ann with GUID C1, although the source lists bob first.
        const auto ann = left->GetChildren(dlg.LeftContacts())[0];
        Activate(left, ann);
        Activate(left, ann);               // already chosen: nothing
        Activate(left, dlg.LeftGroups());  // a root: nothing
        Activate(left, left->GetChildren(dlg.LeftGroups())[0]);
        EXPECT_EQ(Texts(right, dlg.RightContacts()), (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(Texts(right, dlg.RightGroups()), (std::vector<std::string>{"Family"}));
        // The second way to add: select an item and call AddSelection, without an activation
        // event.
        left->SelectItem(left->GetChildren(dlg.LeftContacts())[1]);
        dlg.AddSelection();
        EXPECT_EQ(Texts(right, dlg.RightContacts()), (std::vector<std::string>{"Ann", "bob"}));
        gui_test::PumpUntil([] { return false; }, 150);
        gui_test::CaptureClient(d, "share-chooser");
        // Removing: a placeholder cannot be removed; the last group brings its placeholder back.
        Activate(right, right->GetChildren(dlg.RightGroups())[0]);
        EXPECT_EQ(Texts(right, dlg.RightGroups()), (std::vector<std::string>{"No groups selected"}));
        // Child 0 is now the placeholder itself, and activating it must leave it in place.
        Activate(right, right->GetChildren(dlg.RightGroups())[0]);
        EXPECT_EQ(Texts(right, dlg.RightGroups()), (std::vector<std::string>{"No groups selected"}));
        // The group is chosen again, so the result holds three entries.
        Activate(left, left->GetChildren(dlg.LeftGroups())[0]);
        dlg.OnOK();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Contacts come back first, in the order of the right tree, then the groups; the flag tells
    // the two apart.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].guid, "C1");
    EXPECT_FALSE(result[0].group);
    EXPECT_EQ(result[1].name, "bob");
    EXPECT_EQ(result[2].guid, "G1");
    EXPECT_TRUE(result[2].group);
}

TEST(ShareChooser, EnterInATreePressesOkAndHandsBackTheChoice) {
    std::vector<ShareChoiceRecord> result;
    CGetTarvoDlg dlg(nullptr, &result, Sources());
    gui_test::ModalScript script;
    script.Act([&dlg](wxDialog*) {
        CLiveList* left = dlg.GetLeft();
        Activate(left, left->GetChildren(dlg.LeftContacts())[0]);
        // The key as the toolkit delivers it: the hook first, from the focused tree upwards.
        wxKeyEvent enter(wxEVT_CHAR_HOOK);
        // The key code is written straight into the event because no real key press stands behind
        // it.
        enter.m_keyCode = WXK_RETURN;
        enter.SetEventObject(left);
        // Sent to the tree and not to the dialog, to check that the hook travels up from there.
        // The body never ends the dialog, so IDOK can only come from this key.
        left->ProcessWindowEvent(enter);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].name, "Ann");
}

TEST(ShareChooser, EmptySourcesShowPlaceholdersAndCancelHandsBackNothing) {
    std::vector<ShareChoiceRecord> result;
    CGetTarvoDlg dlg(nullptr, &result, Sources(true));
    gui_test::ModalScript script;
    script.Act([&dlg](wxDialog* d) {
        EXPECT_EQ(Texts(dlg.GetLeft(), dlg.LeftContacts()),
                  (std::vector<std::string>{"You do not have any contacts"}));
        EXPECT_EQ(Texts(dlg.GetLeft(), dlg.LeftGroups()),
                  (std::vector<std::string>{"You do not have any groups"}));
        // The placeholder looks like a contact in the tree but must be neither addable nor copied
        // to the right.
        Activate(dlg.GetLeft(), dlg.GetLeft()->GetChildren(dlg.LeftContacts())[0]);
        EXPECT_FALSE(d->FindWindow(IDC_SHARE_ADD)->IsEnabled());
        EXPECT_EQ(Texts(dlg.GetRight(), dlg.RightContacts()),
                  (std::vector<std::string>{"No contacts selected"}));
        d->EndModal(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The caller's vector stays as it was on Cancel.
    EXPECT_TRUE(result.empty());
}

// Three prompts share one script, and the step for each is queued just before its DoModal.
TEST(SharePrivatePrompt, BoxStoresEitherWayAndEscapeIsCancel) {
    CLiveOption store;
    store.RegisterInt("UploadPrivateCheck", "Application", 1, false);
    auto get = [&store] {
        // Starts at 99, a value the test never stores, so a failed read cannot pass for 0 or 1.
        std::uint32_t v = 99;
        store.GetInt("UploadPrivateCheck", &v);
        return v;
    };
    gui_test::ModalScript script;
    // Checked, then Cancel: this share stops, later ones are not warned.
    script.Act([](wxDialog* d) {
        auto* box = dynamic_cast<wxCheckBox*>(d->FindWindow(4189));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->IsShown());
        EXPECT_FALSE(box->GetValue());
        gui_test::PumpUntil([] { return false; }, 150);
        gui_test::CaptureClient(d, "share-private");
        // The box is ticked first and the button pressed after it, as the choice is stored while
        // the prompt closes.
        box->SetValue(true);
        wxCommandEvent e(wxEVT_BUTTON, IDNO);
        e.SetEventObject(d->FindWindow(IDNO));
        d->FindWindow(IDNO)->GetEventHandler()->ProcessEvent(e);
    });
    CSharePrivateDlg first("UploadPrivateCheck", nullptr, &store);
    EXPECT_EQ(first.DoModal(), IDNO);
    // The answer was No, yet the tick has been stored: 0 silences the warning for later shares.
    EXPECT_EQ(get(), 0u);
    // Escape: Cancel, and nothing stored.
    store.SetInt("UploadPrivateCheck", 1);
    script.Act([](wxDialog* d) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(d);
        d->ProcessWindowEvent(key);
    });
    CSharePrivateDlg second("UploadPrivateCheck", nullptr, &store);
    // Escape gives IDCANCEL and not the IDNO of the button, so a caller that goes on only with
    // IDYES stops in both cases.
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_EQ(get(), 1u);
    // Without a setting there is no box.
    script.Act([](wxDialog* d) {
        EXPECT_FALSE(d->FindWindow(4189)->IsShown());
        d->EndModal(IDYES);
    });
    // The null name leaves nothing to store the choice under, so the box is hidden while the
    // answer still comes back.
    CSharePrivateDlg third(nullptr, nullptr, &store);
    EXPECT_EQ(third.DoModal(), IDYES);
    EXPECT_EQ(script.unexpected(), 0);
}

}  // namespace share_dlg_gui_test
