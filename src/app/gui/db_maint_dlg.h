// Database maintenance from the main window's menu: a confirmation dialog, then a progress
// dialog whose worker checks for orphaned pictures, compacts and reindexes the database and
// trims the picture cache, and hands the end back to the UI thread, which reopens the
// database. Only while signed out.
#pragma once

class CTarvoApp;

// The menu command: refuses while online, else runs the two dialogs.
void OnDatabaseMaintenance(CTarvoApp* app);
