// Row classes, column classes and the schema texts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "database/db_tables.h"
#include "database/guid_cache.h"
#include "database/live_db.h"
#include "support/test_support.h"

namespace {

// Both members come from one fixture line. The text is compared character by character, so spaces
// count too, such as the one left before the closing bracket in "MEMO LONGVARBINARY )".
struct Golden {
    int columns = 0;
    std::string create_sql;
};

// class name -> expected column count and CREATE TABLE text, written from the schema
// tables independently of the row classes.
std::map<std::string, Golden> LoadGolden() {
    std::map<std::string, Golden> golden;
    std::istringstream in(testsupport::ReadFile(testsupport::FixturePath("database/create_tables.tsv")));
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped. Any other line needs two tabs:
        // without them the count is cut from the wrong place, and std::stoi throws when that text
        // is no number.
        if (line.empty() || line[0] == '#') continue;
        auto tab1 = line.find('\t');
        auto tab2 = line.find('\t', tab1 + 1);
        // For "Widths<tab>5<tab>CREATE ..." tab1 is 6 and tab2 is 8, so the count is the one
        // character at 7 and the SQL is all that follows position 8. A repeated class name
        // replaces the earlier entry, which then shows as a wrong golden.size().
        golden[line.substr(0, tab1)] = {std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)), line.substr(tab2 + 1)};
    }
    return golden;
}

// Every row class: the 22 registered ones and the old contact layout.
std::vector<std::unique_ptr<CDBTable>> AllRows() {
    std::vector<std::unique_ptr<CDBTable>> rows;
    std::set<std::string> seen;
    for (int i = 0; i < g_LiveDB.GetTableCount(); ++i) {
        CDBTable* row = g_LiveDB.GetTable(i);
        // insert().second is true only the first time a class name turns up, so a class registered
        // under several positions gives one row. The clone belongs to the caller, while the
        // registered row stays with g_LiveDB and is not touched.
        if (seen.insert(row->GetRuntimeClass()->class_name).second) rows.push_back(row->Clone());
    }
    rows.push_back(std::make_unique<CT_ContactBaseInfo_10>());
    return rows;
}

TEST(DBSchemaTest, EveryRowClassMatchesTheSchema) {
    auto golden = LoadGolden();
    ASSERT_EQ(23u, golden.size());
    auto rows = AllRows();
    // Equal totals close the gap the loop leaves: it looks up each row in the golden map, but
    // would not notice a golden entry that has no row class.
    ASSERT_EQ(23u, rows.size());
    for (const auto& row : rows) {
        const std::string name = row->GetRuntimeClass()->class_name;
        SCOPED_TRACE(name);
        // Must come before golden[name], because operator[] on a missing key would insert an empty
        // Golden and hide the real cause behind mismatched values.
        ASSERT_TRUE(golden.count(name));
        EXPECT_EQ(golden[name].columns, row->GetColumnCount());
        EXPECT_EQ(golden[name].create_sql, row->GetCreateSQL());
        // A new row is empty: texts "", integers 0, memos without data.
        for (int i = 0; i < row->GetColumnCount(); ++i) {
            const CDBField* column = row->GetColumn(i);
            // TextSlot and IntSlot give null for a column that does not hold that kind of value,
            // so each column is checked only through the slots it has.
            if (const std::string* text = column->TextSlot()) {
                EXPECT_EQ("", *text) << column->Name();
            }
            if (const std::int32_t* number = column->IntSlot()) {
                EXPECT_EQ(0, *number) << column->Name();
            }
            if (auto* memo = dynamic_cast<const CMemoField*>(column)) {
                EXPECT_EQ(nullptr, memo->data);
                EXPECT_EQ(0u, memo->length);
            }
        }
    }
}

TEST(DBSchemaTest, ColumnAccessByPosition) {
    CT_InBox inbox;
    // Positions run from 0 to GetColumnCount() - 1. The count itself and -1 lie just outside on
    // either side and must give null, not a read past the list.
    EXPECT_EQ(nullptr, inbox.GetColumn(inbox.GetColumnCount()));
    EXPECT_EQ(nullptr, inbox.GetColumn(-1));
    EXPECT_EQ(&inbox.INText, inbox.GetColumn(17));  // the memo is the 18th column
    EXPECT_EQ(kDBFieldMemo, inbox.GetColumn(17)->GetType());
    EXPECT_EQ(&inbox.INDate, inbox.GetColumn(0));
    EXPECT_EQ("InBox", inbox.GetTableName());
    EXPECT_EQ("", inbox.GetIndexSQL());
}

TEST(DBSchemaTest, SqlTypeNames) {
    // Codes 1 to 5 have names, with 1 and 4 sharing VARCHAR. Codes 0 and 6 are the nearest ones
    // outside that range and fall back to "Unknown!".
    const std::pair<int, const char*> cases[] = {{0, "Unknown!"}, {1, "VARCHAR"}, {2, "INTEGER"}, {3, "LOGICAL"},
                                                  {4, "VARCHAR"},  {5, "LONGVARBINARY"}, {6, "Unknown!"}};
    for (const auto& [code, name] : cases) EXPECT_STREQ(name, GetSQLTypeName(code)) << code;
}

// A row whose columns have no width or a zero width, and the unused codes 3 and 4.
class TestWidthRow : public CDBTable {
public:
    // The table lists columns in the order they are added here, and that order is the one in the
    // CREATE TABLE text. It refers to the member fields themselves, so they have to live as long
    // as the row.
    TestWidthRow() {
        SetTableName("Widths");
        logical.SetType(kDBFieldLogical);
        plain.SetType(kDBFieldPlainText);
        AddText(zero, "ZERO", 0);
        Add(number, "NUM");
        Add(logical, "LOG");
        AddText(plain, "PLAIN", 12);
        Add(memo, "MEMO");
    }
    CTextField zero;
    CIntField number;
    CIntField logical;
    CTextField plain;
    CMemoField memo;
};

TEST(DBSchemaTest, CreateTextWithoutWidths) {
    TestWidthRow row;
    // A width is written only when it is above zero: PLAIN with 12 becomes "VARCHAR (12)", while
    // ZERO with 0 keeps just the type and its trailing space, "VARCHAR ,".
    EXPECT_EQ("CREATE TABLE Widths (ZERO VARCHAR ,NUM INTEGER ,LOG LOGICAL ,PLAIN VARCHAR (12),MEMO LONGVARBINARY )",
              row.GetCreateSQL());
}

TEST(DBSchemaTest, AddColumnStopsAtTheLimitAndResetsValues) {
    CDBTable table;
    // Held by pointer because the table keeps the address of each field; fields stored directly in
    // the vector would move when it grows.
    std::vector<std::unique_ptr<CIntField>> columns;
    for (int i = 0; i < CDBTable::kMaxColumns; ++i) {
        columns.push_back(std::make_unique<CIntField>());
        // A value set beforehand shows that AddColumn itself resets the field: 7 goes in and 0
        // must be there afterwards.
        columns.back()->value = 7;
        EXPECT_EQ(1, table.AddColumn(columns.back().get()));
        EXPECT_EQ(0, columns.back()->value);
    }
    CIntField one_too_many;
    EXPECT_EQ(0, table.AddColumn(&one_too_many));
    EXPECT_EQ(0, table.AddColumn(nullptr));
    EXPECT_EQ(CDBTable::kMaxColumns, table.GetColumnCount());
}

TEST(DBSchemaTest, CopyToCopiesValuesButNoMemoData) {
    CT_InBox from;
    from.INUni.SetValue("0123456789ABCDEF0123456789ABCDEF");
    from.INAlias.SetValue("It's here");
    from.INLinkOk.value = 1;
    static const char bytes[] = "memo";
    // The memo is a bare pointer and a length, with no copy of the bytes. Copying it would leave
    // two rows pointing at one buffer, so CopyTo has to leave the target's memo empty.
    from.INText.data = bytes;
    from.INText.length = 4;
    CT_InBox to;
    ASSERT_EQ(1, from.CopyTo(&to));
    EXPECT_EQ(from.INUni.GetValue(), to.INUni.GetValue());
    EXPECT_EQ("It's here", to.INAlias.GetValue());
    EXPECT_EQ(1, to.INLinkOk.value);
    EXPECT_EQ(nullptr, to.INText.data);
    EXPECT_EQ(0u, to.INText.length);

    // CopyTo returns 0 unless both rows are of the same class. A plain CDBTable is refused as
    // well, although CT_InBox derives from it.
    CT_Msg other_class;
    EXPECT_EQ(0, from.CopyTo(&other_class));
    CDBTable empty;
    EXPECT_EQ(0, empty.CopyTo(&to));
}

TEST(DBSchemaTest, CloneMakesAnEmptyRowOfTheSameClass) {
    CT_FileInfo file;
    file.FI_FileGUI.SetValue("ABCDEF");
    file.FI_Size.value = 42;
    // Clone takes the class from the object and not its values, unlike CopyTo. It returns a base
    // pointer, so the dynamic_cast below proves that the real type was made.
    std::unique_ptr<CDBTable> clone = file.Clone();
    ASSERT_NE(nullptr, clone);
    auto* copy = dynamic_cast<CT_FileInfo*>(clone.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("CT_FileInfo", copy->GetRuntimeClass()->class_name);
    EXPECT_EQ("", copy->FI_FileGUI.GetValue());
    EXPECT_EQ(0, copy->FI_Size.value);
    EXPECT_EQ(25, copy->GetColumnCount());
}

TEST(DBSchemaTest, IndexStatementsAreTheFixedSet) {
    std::set<std::string> names;
    int unique = 0;
    for (const char* sql : kIndexStatements) {
        std::string text = sql;
        if (text.rfind("CREATE UNIQUE INDEX ", 0) == 0) ++unique;
        std::istringstream words(text);
        std::string create, kind, name;
        // Three words are enough for "CREATE INDEX AC2_Date", where the third is the name. In
        // "CREATE UNIQUE INDEX AFT_AlFiGU" the third word is INDEX, so one more is read.
        words >> create >> kind >> name;
        if (name == "INDEX") words >> name;  // after "CREATE UNIQUE"
        names.insert(name);
    }
    EXPECT_EQ(1, unique);
    EXPECT_EQ(48u, names.size());  // no two statements share an index name
    // These two pin the order of the list at positions 7 and 38, and the exact text, including the
    // double space after AC2_Date.
    EXPECT_STREQ("CREATE UNIQUE INDEX AFT_AlFiGU ON AlbToFile (AF_AlbumGU,AF_FileGUI)", kIndexStatements[7]);
    EXPECT_STREQ("CREATE INDEX AC2_Date  ON ShrActive (ACDate)", kIndexStatements[38]);
}

TEST(GuidCacheTest, WithoutMapEverythingFails) {
    CGuidCache cache;
    // A failed Lookup must leave the caller's string alone, which the last check of this test
    // confirms.
    std::string value = "untouched";
    EXPECT_FALSE(cache.Lookup("A", &value));
    EXPECT_FALSE(cache.Set("A", "1"));
    EXPECT_FALSE(cache.Remove("A"));
    EXPECT_EQ(0, cache.GetCount());
    EXPECT_EQ("untouched", value);
}

TEST(GuidCacheTest, SetReplacesAndKeysAreCaseSensitive) {
    CGuidCache cache;
    ASSERT_TRUE(cache.Init());
    EXPECT_TRUE(cache.Set("abc", "1"));
    EXPECT_TRUE(cache.Set("abc", "2"));
    EXPECT_TRUE(cache.Set("ABC", "3"));
    EXPECT_EQ(2, cache.GetCount());
    std::string value;
    EXPECT_TRUE(cache.Lookup("abc", &value));
    EXPECT_EQ("2", value);
    EXPECT_TRUE(cache.Remove("ABC"));
    EXPECT_FALSE(cache.Remove("ABC"));
    cache.RemoveAll();
    EXPECT_EQ(0, cache.GetCount());
    // Free drops the map itself, unlike RemoveAll, which only empties it. The cache is then back
    // in the state before Init, where Set fails.
    cache.Free();
    EXPECT_FALSE(cache.Set("abc", "1"));
}

TEST(ImageTypeMapTest, FlagsAndCategoryMatch) {
    CImageTypeMap map;
    EXPECT_EQ(4, map.categories);
    EXPECT_EQ(std::string(30, '0'), map.GetMap());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(map.IsFlagSet(i));

    // Only the first four characters count, so this sets flags 1 and 3. The text is shorter than
    // the 30 characters of a new map, and positions outside it, such as 40 or -1, read as not set.
    map.map = "01010000000000000000";  // as read back from a 20-character column
    EXPECT_FALSE(map.IsFlagSet(0));
    EXPECT_TRUE(map.IsFlagSet(1));
    EXPECT_TRUE(map.IsFlagSet(3));
    EXPECT_FALSE(map.IsFlagSet(40));
    EXPECT_FALSE(map.IsFlagSet(-1));

    CImageTypeMap other;
    // "1010" sets flags 0 and 2 and so has nothing in common with 1 and 3; "0001" below meets the
    // map at flag 3.
    other.map = "1010";
    EXPECT_FALSE(map.SharesCategory(other));
    other.map = "0001";
    EXPECT_TRUE(map.SharesCategory(other));
    other.map = "00001";  // beyond the categories in use
    // Both maps now have position 4 set, but with four categories only 0 to 3 are compared, so
    // nothing is shared.
    map.map = "00001";
    EXPECT_FALSE(map.SharesCategory(other));
    EXPECT_EQ(1027, CImageTypeMap::CategoryNameId(3));
    EXPECT_EQ(0, CImageTypeMap::CategoryNameId(4));
}

}  // namespace
