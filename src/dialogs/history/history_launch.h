// The history dialogs as the sharing services reach them: package scripts' "_AlbumHistory",
// "_ImageHistory" and "_InviteHistory" open them over the main window, and the question before
// a history is cleared (ConfirmHistoryDelete) is the yes/no warning whose "do not ask again"
// box turns the user option HistoryDeleteConfirm off.
//
// Threading: UI thread only. Ownership: nothing kept; the application registers the dialogs
// while a main frame exists and unregisters them when it goes.
#pragma once

class CLiveOption;
class wxWindow;

namespace dialogs {

void RegisterHistoryDialogs();
void UnregisterHistoryDialogs();
// 1 when the history may be cleared: at once while `options` says not to ask
// (HistoryDeleteConfirm 0), else when the user answers Yes.
int ConfirmHistoryDeleteQuestion(wxWindow* parent, CLiveOption* options);

}  // namespace dialogs
