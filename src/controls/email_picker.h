// Letting the user pick e-mail addresses: the address choosers are dialogs of the layers
// above, which register themselves at start-up; SelectEmailAddresses runs the full chooser,
// SelectEmailAddressesSimple the simpler one, and copies what the user chose into the
// caller's map (controls/model/email_records.h). Until a chooser is registered both answer
// false and change nothing.
//
// A chooser runs modally on the owner and fills its own choices; it answers true for OK.
//
// Threading: UI thread only.
#pragma once

#include <functional>

#include "controls/model/email_records.h"

class wxWindow;

using EmailChooser = std::function<bool(wxWindow* owner, controls::EmailChoices* chosen, bool many)>;

void RegisterEmailChoosers(EmailChooser full, EmailChooser simple);

// True when the chooser ended with OK; `out` is untouched otherwise.
bool SelectEmailAddresses(wxWindow* owner, controls::EmailAddressMap* out, bool many);
bool SelectEmailAddressesSimple(wxWindow* owner, controls::EmailAddressMap* out, bool many);
