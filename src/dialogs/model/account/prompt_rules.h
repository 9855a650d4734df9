// The rules of the small prompts, without windows: notices the user can silence, the profile
// warning's setting, the adult-content password checks and the inbox notification settings.
//
// Settings are integer options of a CLiveOption store (the user's settings in the program);
// non-zero means "show" or "on". A notice's setting that cannot be read counts as 1.
//
// The adult-content password is never held in clear: the checks take a PasswordCheck, which
// in the program asks the stored salted hash (settings::CheckShowAdultPassword). Every
// comparison is of the whole text, byte for byte: nothing trimmed, letter case counts.
//
// Threading: any thread (the store locks itself). Ownership: nothing kept.
#pragma once

#include <functional>
#include <string>

class CLiveOption;

namespace dialogs {

inline constexpr int kPasswordIncorrectStringId = 17020;
inline constexpr int kPasswordMismatchStringId = 17021;

// True when `typed` is the password in force.
using PasswordCheck = std::function<bool(const std::string& typed)>;
// The adult-content password of `store` (its salted hash; no password set accepts anything).
PasswordCheck AdultPasswordCheck(CLiveOption& store);
// A plain expected text, compared whole (for callers that hold one).
PasswordCheck ExactPasswordCheck(std::string expected);

// 0 when `typed` is accepted, else the string id of the message (17020).
int CheckEnteredPassword(const PasswordCheck& current, const std::string& typed);
// The set-password form's checks in their order: the existing password first (17020), then
// the new one against its confirmation (17021); 0 when the new password may be stored (an
// empty one removes the password).
int CheckNewPassword(const PasswordCheck& current, const std::string& existing, const std::string& new_password,
                     const std::string& confirmation);

// Whether a notice silenced through `setting` is still shown (unreadable: yes).
bool ShouldShowNotice(CLiveOption& store, const std::string& setting);
// Silences it: the setting becomes 0 (declared first when the caller had not declared it,
// so the choice is not lost).
void SilenceNotice(CLiveOption& store, const std::string& setting);
// The profile warning's box: 0 when checked, 1 when not.
void StoreWarningChoice(CLiveOption& store, const std::string& setting, bool checked);

// The inbox notification choices the user can change.
struct InboxSignals {
    bool invite = true;
    bool contact = true;
    bool comments = true;
};
InboxSignals ReadInboxSignals(CLiveOption& store);
// Stores 1 or 0 for each; InboxSignalAlbum is never touched.
void StoreInboxSignals(CLiveOption& store, const InboxSignals& signals);

// Whether a new inbox item of that kind is announced (the setting of the same name is
// non-zero). Without a store: the user's settings.
bool IsInboxSignalInviteOn(CLiveOption* store = nullptr);
bool IsInboxSignalContactOn(CLiveOption* store = nullptr);
bool IsInboxSignalAlbumOn(CLiveOption* store = nullptr);
bool IsInboxSignalCommentsOn(CLiveOption* store = nullptr);

}  // namespace dialogs
