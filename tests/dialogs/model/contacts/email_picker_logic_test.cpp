#include "dialogs/model/contacts/email_picker_logic.h"

#include <gtest/gtest.h>

#include <memory>

#include "controls/model/email_records.h"

namespace email_picker_logic_test {

using dialogs::contacts::CEmailPickerLogic;
using dialogs::contacts::EmailPickerServices;
using dialogs::contacts::PickerEntry;
using dialogs::contacts::SavedAddress;

// The "Email" table and the address books in memory.
struct FakeStore {
    services::AddressBookMap books;
    std::vector<SavedAddress> saved;
    bool fail_writes = false;
    int next_guid = 1;
    std::vector<std::string> deleted;
    // With `defer`, the address books' answers wait here until the test hands them over.
    bool defer = false;
    std::vector<dialogs::contacts::BooksReady> waiting;

    EmailPickerServices Services() {
        EmailPickerServices s;
        s.load_books = [this](dialogs::contacts::BooksReady ready) {
            if (defer)
                waiting.push_back(std::move(ready));
            else
                ready(!books.empty(), books);
        };
        s.fetch_saved = [this](std::vector<SavedAddress>* out) {
            *out = saved;
            return true;
        };
        s.add_saved = [this](const std::string& name, const std::string& email, std::string* guid) {
            if (fail_writes) return false;
            *guid = "NEW" + std::to_string(next_guid++);
            saved.push_back({*guid, name, email});
            return true;
        };
        s.update_saved = [this](const std::string&, const std::string&, const std::string&) { return !fail_writes; };
        s.delete_saved = [this](const std::string& guid) {
            if (fail_writes) return false;
            deleted.push_back(guid);
            return true;
        };
        return s;
    }
};

FakeStore Seeded() {
    FakeStore store;
    store.books["zed@example.com"] = {"zed", "zed@example.com", "z"};
    store.books["amy@example.com"] = {"Amy", "amy@example.com", ""};
    store.saved = {{"G2", "bob", "bob@example.com"}, {"G1", "Carl", "carl@example.com"}};
    return store;
}

// Saved addresses (with `with_saved`) and the address books; whether the books had entries.
bool Load(CEmailPickerLogic& logic, bool with_saved) {
    if (with_saved) logic.LoadSaved();
    bool found = false;
    logic.LoadBooks([&found](bool f) { found = f; });
    return found;
}

std::vector<std::string> Emails(const std::vector<PickerEntry*>& entries) {
    std::vector<std::string> out;
    for (const PickerEntry* e : entries) out.push_back(e->email);
    return out;
}

TEST(EmailPickerLogic, ListsSavedFirstThenByNameWithoutCase) {
    FakeStore store = Seeded();
    CEmailPickerLogic logic(store.Services());
    EXPECT_TRUE(Load(logic, true));
    EXPECT_EQ(Emails(logic.ListEntries()),
              (std::vector<std::string>{"bob@example.com", "carl@example.com", "amy@example.com", "zed@example.com"}));
    // The simple picker shows the imported entries only.
    CEmailPickerLogic simple(store.Services());
    Load(simple, false);
    EXPECT_EQ(Emails(simple.ListEntries()), (std::vector<std::string>{"amy@example.com", "zed@example.com"}));
}

// The books come later than the saved addresses: a later request's answer is the one taken,
// and an answer that comes after the picker ended is dropped.
TEST(EmailPickerLogic, OnlyTheLastRequestForTheBooksIsAnswered) {
    FakeStore store = Seeded();
    store.defer = true;
    std::vector<bool> answers;
    auto logic = std::make_unique<CEmailPickerLogic>(store.Services());
    logic->LoadSaved();
    logic->LoadBooks([&](bool found) { answers.push_back(found); });
    EXPECT_TRUE(logic->LoadingBooks());
    EXPECT_EQ(logic->ListEntries().size(), 2u);  // the saved ones, at once
    logic->LoadBooks([&](bool found) { answers.push_back(found); });
    ASSERT_EQ(store.waiting.size(), 2u);
    store.waiting[0](true, {{"old@example.com", {"Old", "old@example.com", ""}}});
    EXPECT_TRUE(answers.empty());
    store.waiting[1](true, store.books);
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(logic->LoadingBooks());
    EXPECT_EQ(Emails(logic->ListEntries()),
              (std::vector<std::string>{"bob@example.com", "carl@example.com", "amy@example.com", "zed@example.com"}));

    logic->LoadBooks([&](bool found) { answers.push_back(found); });
    logic.reset();
    store.waiting[2](true, store.books);
    EXPECT_EQ(answers.size(), 1u);
}

TEST(EmailPickerLogic, EditAndDeleteOnlyForAnAllSavedSelection) {
    const PickerEntry saved{"a", "G", "a@x", ""}, imported{"b", "", "b@x", ""};
    EXPECT_TRUE(dialogs::contacts::CanEditSelection({&saved}));
    EXPECT_FALSE(dialogs::contacts::CanEditSelection({&saved, &imported}));
    EXPECT_FALSE(dialogs::contacts::CanEditSelection({&imported}));
    EXPECT_FALSE(dialogs::contacts::CanEditSelection({}));
}

// Recipients are unique by address in any case; OK keys saved entries by GUID, the others by
// address, and the callers' copies carry no GUID (only one with "several" off).
TEST(EmailPickerLogic, RecipientsAndTheirKeys) {
    FakeStore store = Seeded();
    CEmailPickerLogic logic(store.Services());
    Load(logic, true);
    const std::vector<PickerEntry*> rows = logic.ListEntries();
    EXPECT_TRUE(logic.AddRecipient(rows[0]));                          // bob, saved
    EXPECT_TRUE(logic.AddRecipient(rows[2]));                          // amy, imported
    EXPECT_FALSE(logic.AddRecipient(logic.Typed("AMY@Example.com")));  // amy again, typed in capitals
    EXPECT_TRUE(logic.AddRecipient(logic.Typed("new@example.com")));
    EXPECT_EQ(logic.Typed("zed@example.com"), rows[3]);  // a typed address the books hold is that entry

    const controls::EmailChoices choices = logic.RecipientChoices();
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices.at("G2")->email, "bob@example.com");
    EXPECT_EQ(choices.at("G2")->guid, "G2");
    EXPECT_EQ(choices.at("amy@example.com")->name, "Amy");
    EXPECT_TRUE(choices.count("new@example.com"));

    controls::EmailAddressMap copies;
    EXPECT_EQ(controls::CopyChosenAddresses(choices, true, &copies), 3);
    for (const auto& [key, record] : copies) EXPECT_TRUE(record.guid.empty()) << key;
    controls::EmailAddressMap one;
    EXPECT_EQ(controls::CopyChosenAddresses(choices, false, &one), 1);
    EXPECT_EQ(one.begin()->first, "G2");  // the first in key order
}

TEST(EmailPickerLogic, SavedAddressChangesFollowTheDatabase) {
    FakeStore store = Seeded();
    CEmailPickerLogic logic(store.Services());
    Load(logic, true);
    PickerEntry* bob = logic.ListEntries()[0];
    ASSERT_TRUE(logic.AddRecipient(bob));

    store.fail_writes = true;
    EXPECT_FALSE(logic.UpdateSaved(bob, "Robert", "robert@example.com"));
    EXPECT_EQ(bob->name, "bob");  // a failing update leaves the entry as it was
    EXPECT_EQ(logic.CreateSaved("Dan", "dan@example.com"), nullptr);
    EXPECT_FALSE(logic.DeleteSaved(bob));
    EXPECT_EQ(logic.ListEntries().size(), 4u);

    store.fail_writes = false;
    EXPECT_TRUE(logic.UpdateSaved(bob, "Robert", "robert@example.com"));
    EXPECT_EQ(bob->email, "robert@example.com");
    PickerEntry* dan = logic.CreateSaved("Dan", "dan@example.com");
    ASSERT_NE(dan, nullptr);
    EXPECT_EQ(dan->guid, "NEW1");
    EXPECT_FALSE(logic.DeleteSaved(logic.Typed("amy@example.com")));  // not a saved entry
    EXPECT_TRUE(logic.DeleteSaved(bob));
    EXPECT_EQ(store.deleted, std::vector<std::string>{"G2"});
    // Gone from the list, still a recipient (the entry lives until the picker ends).
    EXPECT_EQ(Emails(logic.ListEntries()),
              (std::vector<std::string>{"carl@example.com", "dan@example.com", "amy@example.com", "zed@example.com"}));
    ASSERT_EQ(logic.Recipients().size(), 1u);
    EXPECT_EQ(logic.Recipients()[0]->name, "Robert");
}

TEST(EmailPickerLogic, RowAfterDelete) {
    struct Case {
        long last_deleted, remaining, expected;
    } cases[] = {{3, 5, 2}, {0, 4, 0}, {0, 0, -1}, {6, 3, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::contacts::RowAfterDelete(c.last_deleted, c.remaining), c.expected) << c.last_deleted;
}

}  // namespace email_picker_logic_test
