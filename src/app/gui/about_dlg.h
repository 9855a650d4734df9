// The About box ("Tarvo 1.5") and the acknowledgements of the works the program builds on.
#pragma once

class wxWindow;

// Runs the About box modally; its link opens the acknowledgements.
void ShowAboutBox(wxWindow* parent);
// Runs the acknowledgements dialog modally.
void ShowAcknowledgements(wxWindow* parent);
