/*
 * Reads and writes the integer settings behind silenced notices and inbox signals, and turns
 * password checks into message string ids. Reads supply a fallback when GetInt fails.
 * SilenceNotice and StoreWarningChoice share SetDeclared, which registers an undeclared setting
 * before writing it. CheckNewPassword goes through CheckEnteredPassword for the existing password,
 * so both report a wrong one with the same id.
 */
#include "dialogs/model/account/prompt_rules.h"

#include <cstdint>

#include "core/live_option.h"
#include "core/settings_table.h"

namespace dialogs {

namespace {

// The declared defaults, used when a store cannot give a value.
bool SignalOn(CLiveOption* store, const char* name, std::uint32_t fallback) {
    CLiveOption& s = store ? *store : g_userOptions;
    std::uint32_t value = fallback;
    // A failed read resets the value, so whatever GetInt may have left there is not used. On
    // failure InboxSignalAlbum therefore counts as off and the other three as on.
    if (!s.GetInt(name, &value)) value = fallback;
    return value != 0;
}

void SetDeclared(CLiveOption& store, const std::string& setting, std::uint32_t value) {
    if (setting.empty()) return;
    std::uint32_t type = 0;
    // Registration happens only when GetType fails, so an existing declaration stays as it is; the
    // SetInt below then stores the wanted value in both cases.
    if (!store.GetType(setting, &type)) store.RegisterInt(setting, "Application", 1, true);
    store.SetInt(setting, value);
}

}  // namespace

PasswordCheck AdultPasswordCheck(CLiveOption& store) {
    // The returned check holds a reference, so the store must outlive it.
    return [&store](const std::string& typed) { return settings::CheckShowAdultPassword(store, typed); };
}

PasswordCheck ExactPasswordCheck(std::string expected) {
    return [expected = std::move(expected)](const std::string& typed) { return typed == expected; };
}

int CheckEnteredPassword(const PasswordCheck& current, const std::string& typed) {
    // An empty PasswordCheck rejects every text, because it is tested before being called.
    return current && current(typed) ? 0 : kPasswordIncorrectStringId;
}

int CheckNewPassword(const PasswordCheck& current, const std::string& existing, const std::string& new_password,
                     const std::string& confirmation) {
    if (CheckEnteredPassword(current, existing) != 0) return kPasswordIncorrectStringId;
    if (new_password != confirmation) return kPasswordMismatchStringId;
    return 0;
}

bool ShouldShowNotice(CLiveOption& store, const std::string& setting) {
    std::uint32_t value = 1;
    // An empty setting name means the notice has nowhere to store a silenced state, so it is
    // shown.
    if (setting.empty() || !store.GetInt(setting, &value)) return true;
    return value != 0;
}

void SilenceNotice(CLiveOption& store, const std::string& setting) { SetDeclared(store, setting, 0); }

void StoreWarningChoice(CLiveOption& store, const std::string& setting, bool checked) {
    SetDeclared(store, setting, checked ? 0 : 1);
}

InboxSignals ReadInboxSignals(CLiveOption& store) {
    InboxSignals s;
    s.invite = SignalOn(&store, "InboxSignalInvite", 1);
    s.contact = SignalOn(&store, "InboxSignalContact", 1);
    s.comments = SignalOn(&store, "InboxSignalComments", 1);
    return s;
}

void StoreInboxSignals(CLiveOption& store, const InboxSignals& signals) {
    store.SetInt("InboxSignalInvite", signals.invite ? 1 : 0);
    store.SetInt("InboxSignalContact", signals.contact ? 1 : 0);
    store.SetInt("InboxSignalComments", signals.comments ? 1 : 0);
}

bool IsInboxSignalInviteOn(CLiveOption* store) { return SignalOn(store, "InboxSignalInvite", 1); }
bool IsInboxSignalContactOn(CLiveOption* store) { return SignalOn(store, "InboxSignalContact", 1); }
bool IsInboxSignalAlbumOn(CLiveOption* store) { return SignalOn(store, "InboxSignalAlbum", 0); }
bool IsInboxSignalCommentsOn(CLiveOption* store) { return SignalOn(store, "InboxSignalComments", 1); }

}  // namespace dialogs
