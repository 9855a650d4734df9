#include "database/db_convert.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/log_window.h"
#include "core/string_table.h"
#include "database/dbf_reader.h"
#include "database/db_tables.h"
#include "database/live_db.h"
#include "platform/xdg.h"

namespace database {

const OldDataFile g_DataFileTable[] = {
    {"AlbToFile.cdx", 8260},  {"ALBTOFILE.dbf", 8260},  {"AlbumInfo.cdx", 8260},  {"ALBUMINFO.dbf", 8260},
    {"DistribGrp.cdx", 8261}, {"DISTRIBGRP.dbf", 8261}, {"GrpToCont.cdx", 8261},  {"GRPTOCONT.dbf", 8261},
    {"FileInfo.cdx", 8262},   {"FILEINFO.dbf", 8262},   {"LocalFile.cdx", 8262},  {"LOCALFILE.dbf", 8262},
    {"FindAlike.cdx", 8263},  {"FINDALIKE.dbf", 8263},  {"IgnoredPa.cdx", 8264},  {"IGNOREDPA.dbf", 8264},
    {"KillCntct.cdx", 8265},  {"KILLCNTCT.dbf", 8265},  {"LocalPath.cdx", 8266},  {"LOCALPATH.dbf", 8266},
    {"PROCACT.dbf", 8267},    {"TrafficQ.cdx", 8267},   {"TRAFFICQ.dbf", 8267},   {"WatchPath.cdx", 8268},
    {"WATCHPATH.dbf", 8268},
};
const int g_DataFileCount = static_cast<int>(sizeof g_DataFileTable / sizeof g_DataFileTable[0]);

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The entry of `folder` named `name` without regard to letter case (files copied from
// another system keep whatever case they had there); "" when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        const std::string want = Lower(name);
        while (dirent* e = readdir(d)) {
            if (Lower(e->d_name) == want) {
                found = folder + "/" + e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found.empty() || !platform::IsRegularFile(found) ? "" : found;
}

// The row class registered for the stored table `name`.
const CDBTable* RegisteredRow(const std::string& name) {
    for (int i = 0; i < g_LiveDB.GetTableCount(); ++i) {
        const CDBTable* row = g_LiveDB.GetTable(i);
        if (row && Lower(row->TableName()) == Lower(name)) return row;
    }
    return nullptr;
}

// Sets a column from an old value of the same name.
void SetColumn(CDBField* column, const DbfValue& v) {
    if (std::string* text = column->TextSlot()) {
        if (v.integer && v.text.empty()) {
            *text = std::to_string(*v.integer);
        } else {
            *text = v.text;
        }
        // The old engine padded texts; a GUID, code or name never ends in blanks.
        while (!text->empty() && text->back() == ' ') text->pop_back();
    } else if (std::int32_t* n = column->IntSlot()) {
        *n = v.integer ? static_cast<std::int32_t>(*v.integer) : 0;
    }
}

void FillRow(CDBTable* row, const DbfReader& reader, const std::vector<DbfValue>& values) {
    for (int c = 0; c < row->GetColumnCount(); ++c) {
        CDBField* column = row->GetColumn(c);
        const int index = reader.FieldIndex(column->Name());
        if (index >= 0) SetColumn(column, values[static_cast<std::size_t>(index)]);
    }
}

// The old table file of the stored table `table` in `folder` ("" when there is none).
std::string TableFile(const std::string& folder, const std::string& table) { return FindEntry(folder, table + ".dbf"); }

// What a reader met on its way through a table that did not stop it: damaged memo fields are
// logged, lost records are logged and handed to the user.
void NoteDamage(const std::string& table, const DbfReader& reader, ConvertReport* report) {
    for (const auto& w : reader.warnings()) LogPrintf("The old table %s: %s (read as empty)\n", table.c_str(), w.c_str());
    if (reader.damaged_fields() > reader.warnings().size()) {
        LogPrintf("The old table %s: %u damaged fields in all were read as empty\n", table.c_str(),
                  reader.damaged_fields());
    }
    if (reader.unreadable_records() > 0) {
        LogPrintf("The old table %s: %u records could not be read\n", table.c_str(), reader.unreadable_records());
        report->unread.push_back({table, reader.unreadable_records()});
    }
}

// Takes one old table over into the new database. False (with `problem`) when its file
// could not be read at all; every record that could be read is taken over.
bool ConvertTable(const std::string& old_folder, const std::string& table, ConvertReport* report,
                  std::string* problem) {
    const CDBTable* proto = RegisteredRow(table);
    if (!proto) return true;
    if (g_LiveDB.CountRows(proto, nullptr, "") > 0) return true;  // taken over by an earlier run
    const std::string file = TableFile(old_folder, table);
    if (file.empty()) return true;
    DbfReader reader;
    std::string err;
    if (!reader.Open(file, &err)) {
        *problem = err;
        return false;
    }
    std::vector<DbfValue> values;
    while (reader.Next(&values, &err)) {
        std::unique_ptr<CDBTable> row = proto->Clone();
        if (!row) continue;
        FillRow(row.get(), reader, values);
        g_LiveDB.InsertRow(row.get());
    }
    NoteDamage(table, reader, report);
    if (!err.empty()) {
        *problem = err;
        return false;
    }
    return true;
}

// The current contact row made from an old one.
void MapContact(const CT_ContactBaseInfo_10& old, CT_ContactBaseInfo* row) {
    row->CB_UserGUI.SetValue(old.CB_UserGUI.GetValue());
    row->CB_Machine.SetValue(old.CB_Machine.GetValue());
    row->CB_Usernam.SetValue(old.CB_Contact.GetValue());
    row->CB_Alias.SetValue(old.CB_Alias.GetValue());
    row->CB_AllowsA.value = old.CB_AllowsA.value;
    row->CB_Bio.SetValue(old.CB_Bio.GetValue());
    row->CB_Birthda.SetValue(old.CB_Birthda.GetValue());
    row->CB_GenderF.SetValue(old.CB_GenderF.GetValue());
    row->CB_TypeMap.SetValue(old.CB_TypeMap.GetValue());
    row->CB_Categor.SetValue(old.CB_Categor.GetValue());
    row->CB_DateAdd.SetValue(old.CB_DateAdd.GetValue());
    row->CB_IntHost.SetValue(old.CB_IntHost.GetValue());
    row->CB_ExtHost.SetValue(old.CB_ExtHost.GetValue());
    row->CB_RouHost.SetValue("");
    row->CB_PublicK.SetValue(old.CB_PublicK.GetValue());
    row->CB_IntPort.value = old.CB_IntPort.value;
    row->CB_ExtPort.value = old.CB_ExtPort.value;
    row->CB_RouPort.value = 0;
    row->CB_ThemToM.SetValue(old.CB_ThemToM.GetValue());
    row->CB_MeToThe.SetValue(old.CB_MeToThe.GetValue());
    row->CB_StatusF.SetValue(old.CB_StatusF.GetValue());
    row->CB_AvatarF.SetValue(old.CB_AvatarF.GetValue());
    row->CB_IsFireW.value = old.CB_IsFireW.value;
    // The old layout knew nothing of the local network; a firewalled contact is not thereby
    // on this network, so nobody starts out as local.
    row->CB_IsLocal.value = 0;
    row->CE_FullNam.SetValue(old.CE_FullNam.GetValue());
    row->CE_City.SetValue(old.CE_City.GetValue());
    row->CE_Country.SetValue(old.CE_Country.GetValue());
    row->CE_Website.SetValue(old.CE_Website.GetValue());
    row->CB_Email.SetValue(old.CB_Email.GetValue());
    row->CB_LocalA.SetValue("");
}

bool ConvertContacts(const std::string& old_folder, ConvertReport* report, std::string* problem) {
    CT_ContactBaseInfo probe;
    if (g_LiveDB.CountRows(&probe, nullptr, "") > 0) return true;  // taken over by an earlier run
    const std::string file = FindEntry(old_folder, "CONTCTBAS.DBF");
    DbfReader reader;
    std::string err;
    if (file.empty() || !reader.Open(file, &err)) {
        *problem = file.empty() ? "the old contact table is missing" : err;
        return false;
    }
    std::vector<DbfValue> values;
    int read = 0;
    while (reader.Next(&values, &err)) {
        ++read;
        CT_ContactBaseInfo_10 old;
        FillRow(&old, reader, values);
        if (old.CB_UserGUI.GetValue().empty() || old.CB_Machine.GetValue().empty() ||
            old.CB_Contact.GetValue().empty()) {
            continue;
        }
        CT_ContactBaseInfo row;
        MapContact(old, &row);
        g_LiveDB.InsertRow(&row);  // a row that cannot be inserted is missing afterwards
    }
    NoteDamage("CONTCTBAS", reader, report);
    if (!err.empty()) {
        *problem = err;
        return false;
    }
    if (read == 0) {
        *problem = "the old contact table holds no contacts";
        return false;
    }
    return true;
}

}  // namespace

bool IsOldDataFolderComplete(const std::string& folder) {
    for (int i = 0; i < g_DataFileCount; ++i) {
        if (FindEntry(folder, g_DataFileTable[i].name).empty()) return false;
    }
    return !FindEntry(folder, "CONTCTBAS.CDX").empty() && !FindEntry(folder, "CONTCTBAS.DBF").empty();
}

bool IsDataFolderComplete(const std::string& folder) {
    return platform::IsRegularFile(folder + "/" + CLiveDB::kDatabaseFileName);
}

std::string DescribeUnreadRecords(const ConvertReport& report) {
    if (report.unread.empty()) return "";
    std::string text = "Some records of the old database could not be read and were not taken over:";
    for (const auto& u : report.unread) {
        text += "\n" + std::to_string(u.records) + (u.records == 1 ? " record" : " records") + " of the table " +
                u.table;
    }
    return text;
}

bool ConvertOldDatabase(const std::string& old_folder, const std::string& new_folder, ConvertReport* report) {
    auto say = [&](int id) {
        if (report->progress) report->progress(LoadTarvoString(id));
    };
    if (OpenDatabase(new_folder, false) != 1) {
        g_LiveDB.Disconnect();
        report->problems.push_back("the new database cannot be made in " + new_folder);
        return false;
    }
    bool all = true;
    std::string last_text_table;
    for (int i = 0; i < g_DataFileCount; ++i) {
        const std::string name = g_DataFileTable[i].name;
        if (Lower(name.substr(name.size() - 4)) != ".dbf") continue;  // indexes are rebuilt, not copied
        say(g_DataFileTable[i].text_id);
        std::string problem;
        if (!ConvertTable(old_folder, name.substr(0, name.size() - 4), report, &problem)) {
            LogPrintf("The old table %s was skipped: %s\n", name.c_str(), problem.c_str());
            report->problems.push_back(problem);
            all = false;
        }
    }
    say(8269);
    std::string problem;
    bool contacts = ConvertContacts(old_folder, report, &problem);
    if (!contacts) {
        LogPrintf("The old contacts were not taken over: %s\n", problem.c_str());
        report->problems.push_back(problem);
    }
    g_LiveDB.Disconnect();
    return all && contacts;
}

}  // namespace database
