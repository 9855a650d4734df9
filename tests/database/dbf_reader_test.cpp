#include "database/dbf_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/dbf_test_writer.h"
#include "support/test_support.h"

using database::DbfReader;
using database::DbfValue;

using dbftest::DbfWriter;
using dbftest::FptWriter;

namespace {

std::string Text(const DbfValue& v) { return v.text; }

}  // namespace

TEST(DbfReader, FoxProTableWithMemoDeletedRowAndCodePageText) {
    testsupport::TempDir dir;
    FptWriter memo;
    const std::string blob("\x00\x01\xFF\x1A\x1A binary", 12);
    const uint32_t b1 = memo.Add(blob, 0);
    const uint32_t b2 = memo.Add("second memo");
    DbfWriter t(0xF5, {{"CB_UserGUI", 'C', 32}, {"CB_Alias", 'C', 40}, {"CB_IntPort", 'N', 11},
                       {"CB_IsFireW", 'L', 1}, {"CB_Bio", 'M', 10}});
    t.Add({"AAAABBBBCCCCDDDDEEEEFFFF00001111", "Caf\xE9 \x80 \xFC", "5272", "T", std::to_string(b1)});
    t.Add({"DELETEDDELETEDDELETEDDELETED0000", "gone", "1", "F", ""}, true);
    t.Add({"22223333444455556666777788889999", "Plain", "", "F", std::to_string(b2)});
    testsupport::WriteFile(dir.File("CONTCTBAS.DBF"), t.Bytes());
    testsupport::WriteFile(dir.File("CONTCTBAS.FPT"), memo.Bytes());

    DbfReader r;
    std::string err;
    ASSERT_TRUE(r.Open(dir.File("CONTCTBAS.DBF"), &err)) << err;
    EXPECT_EQ(r.record_count(), 3u);
    EXPECT_EQ(r.FieldIndex("cb_alias"), 1);
    EXPECT_EQ(r.FieldIndex("CB_Missing"), -1);

    std::vector<DbfValue> row;
    ASSERT_TRUE(r.Next(&row, &err)) << err;
    EXPECT_EQ(Text(row[0]), "AAAABBBBCCCCDDDDEEEEFFFF00001111");
    EXPECT_EQ(Text(row[1]), "Café € ü");
    EXPECT_EQ(row[2].integer, 5272);
    EXPECT_EQ(row[3].integer, 1);
    EXPECT_EQ(row[4].text, blob) << "memo bytes come back unchanged";

    ASSERT_TRUE(r.Next(&row, &err)) << "the deleted record is skipped: " << err;
    EXPECT_EQ(Text(row[0]), "22223333444455556666777788889999");
    EXPECT_TRUE(row[2].is_null);
    EXPECT_EQ(row[3].integer, 0);
    EXPECT_EQ(row[4].text, "second memo");
    EXPECT_FALSE(r.Next(&row, &err));
    EXPECT_TRUE(err.empty()) << err;
}

TEST(DbfReader, VisualFoxProIntegersAndBinaryMemoPointers) {
    testsupport::TempDir dir;
    FptWriter memo;
    const uint32_t b = memo.Add("sig");
    DbfWriter t(0x30, {{"FA_Sig", 'M', 4}, {"FA_Count", 'I', 4}});
    std::string ptr(4, '\0'), num(4, '\0');
    DbfWriter::Put32(&ptr, 0, b);
    DbfWriter::Put32(&num, 0, static_cast<uint32_t>(-7));
    t.Add({ptr, num});
    testsupport::WriteFile(dir.File("findalike.dbf"), t.Bytes());
    testsupport::WriteFile(dir.File("findalike.fpt"), memo.Bytes());
    DbfReader r;
    std::string err;
    ASSERT_TRUE(r.Open(dir.File("findalike.dbf"), &err)) << err;
    std::vector<DbfValue> row;
    ASSERT_TRUE(r.Next(&row, &err)) << err;
    EXPECT_EQ(row[0].text, "sig");
    EXPECT_EQ(row[1].integer, -7);
}

TEST(DbfReader, DamagedFilesFailCleanly) {
    testsupport::TempDir dir;
    FptWriter memo;
    const uint32_t b = memo.Add("memo");
    DbfWriter t(0xF5, {{"AI_Name", 'C', 20}, {"AI_Memo", 'M', 10}});
    for (int i = 0; i < 5; ++i) t.Add({"album " + std::to_string(i), std::to_string(b)});
    const std::string good = t.Bytes();

    struct Case {
        const char* what;
        std::string dbf;
        std::string fpt;
    } cases[] = {
        {"empty file", "", memo.Bytes()},
        {"truncated records", good.substr(0, good.size() - 40), memo.Bytes()},
        {"cut inside the header", good.substr(0, 50), memo.Bytes()},
        {"memo file missing", good, ""},
        {"memo file cut", good, memo.Bytes().substr(0, 518)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        testsupport::WriteFile(d.File("ALBUMINFO.dbf"), c.dbf);
        if (!c.fpt.empty()) testsupport::WriteFile(d.File("ALBUMINFO.FPT"), c.fpt);
        DbfReader r;
        std::string err;
        bool ok = r.Open(d.File("ALBUMINFO.dbf"), &err);
        if (ok) {
            std::vector<DbfValue> row;
            while (r.Next(&row, &err)) {
            }
        }
        EXPECT_FALSE(err.empty()) << "damage must be reported";
    }

    // A memo reference past the end of the memo file.
    DbfWriter bad(0xF5, {{"AI_Name", 'C', 20}, {"AI_Memo", 'M', 10}});
    bad.Add({"x", "999999"});
    testsupport::WriteFile(dir.File("BAD.dbf"), bad.Bytes());
    testsupport::WriteFile(dir.File("BAD.fpt"), memo.Bytes());
    DbfReader r;
    std::string err;
    ASSERT_TRUE(r.Open(dir.File("BAD.dbf"), &err)) << err;
    std::vector<DbfValue> row;
    EXPECT_FALSE(r.Next(&row, &err));
    EXPECT_NE(err.find("memo"), std::string::npos) << err;
}
