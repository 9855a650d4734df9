// The private-access dialog lists every contact the user granted private access, wherever it
// stands in the contacts collection.
#include "dialogs/model/history/subscribers_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_tables.h"

namespace subscribers_list_test {

std::string ContactGuid(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "C0DE%028X", n);
    return text;
}

void AddContact(CSelfManagedCollection* contacts, int n, const char* me_to_them, const char* alias) {
    auto* contact = new CLiveContactObject(GuidKey::FromText(ContactGuid(n)));
    auto* row = new CT_ContactBaseInfo;
    row->CB_UserGUI.SetValue(ContactGuid(n));
    row->CB_Usernam.SetValue("user" + std::to_string(n));
    row->CB_Alias.SetValue(alias);
    row->CB_MeToThe.SetValue(me_to_them);
    row->CB_ThemToM.SetValue("0003");
    contact->SetData(row);
    ASSERT_GE(contacts->AddObject(contact), 0);
}

TEST(SubscribersList, ListsEveryHolderOfPrivateAccess) {
    std::unique_ptr<CSelfManagedCollection> contacts(CSelfManagedCollection::Create("subscribers list test"));
    AddContact(contacts.get(), 1, "0002", "Bob");
    // The only holder, at the collection's first index.
    auto listed = dialogs::history::ListSubscribers(contacts.get());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Bob");
    EXPECT_EQ(listed[0].guid, ContactGuid(1));

    // More contacts, one gone again (the indexes then have a gap): the holders only.
    AddContact(contacts.get(), 2, "0003", "Carol");
    AddContact(contacts.get(), 3, "0001", "Dave");
    AddContact(contacts.get(), 4, "0002", "Erin");
    contacts->Remove(GuidKey::FromText(ContactGuid(3)));
    listed = dialogs::history::ListSubscribers(contacts.get());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Bob");
    EXPECT_EQ(listed[1].name, "Erin");
}

}  // namespace subscribers_list_test
