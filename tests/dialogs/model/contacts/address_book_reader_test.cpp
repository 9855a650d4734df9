/*
 * Checks that address books in vCard, LDIF and CSV form are read into one map keyed by address,
 * whatever their encoding. A table of small books runs both straight through the byte reader and
 * through the registered import, and both ways must give the same entries. Further tests hold the
 * reader to its limits on file size, memory, fields per row and lookups per row. The last ones
 * cover how the format is detected and how the list of files is stored as text. The import test
 * sets a process-wide reader and has to clear it again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "core/log_window.h"
#include "dialogs/model/contacts/address_book_files.h"
#include "dialogs/model/contacts/address_book_formats.h"
#include "dialogs/model/contacts/address_book_text.h"
#include "services/album_records.h"
#include "test_support.h"

namespace address_book_reader_test {

using Entries = std::vector<std::tuple<std::string, std::string, std::string>>;  // address, name, nickname

// Turns the map into a list that compares with ==, in the map's own order, and checks on the way
// that each key equals its entry's address.
Entries Flatten(const services::AddressBookMap& map) {
    Entries out;
    for (const auto& [key, e] : map) {
        EXPECT_EQ(key, e.email);
        out.emplace_back(e.email, e.display_name, e.nickname);
    }
    return out;
}

// One book and what must come out of it. The file name counts as input too, since its extension
// can decide the format when the content does not.
struct Fixture {
    const char* label;
    const char* file_name;
    std::string bytes;
    Entries expected;  // in address order
};

const std::string kLongName(300, 'n');

// Expected names are UTF-8: the Latin-1 byte FC comes out as C3 BC, and byte 80, read as
// Windows-1252, as the euro sign E2 82 AC. In the CSV with a byte-order mark the literal is split
// after \xBF, because the F of "First" would otherwise be taken as one more hex digit of the
// escape. Its second row has no display name, so first and last name are joined to "Bo Ek".
std::vector<Fixture> Fixtures() {
    return {
        {"vCard 2.1: quoted-printable in Latin-1 with a soft break, folded line, bare TYPE", "old.vcf",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\r\n"
         "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=\r\n=FCller\r\n"
         "NICKNAME:J\r\n  \xC3\xBC\r\nEMAIL;INTERNET;PREF:juergen@example.com\r\nEND:VCARD\r\n",
         {{"juergen@example.com", "J\xC3\xBCrgen M\xC3\xBCller", "J \xC3\xBC"}}},
        {"vCard 3.0: escapes, a nickname list, two addresses (one grouped)", "book.vcf",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Smith\\, John\nN:Smith;John;;;\nNICKNAME:Johnny,JJ\n"
         "EMAIL;TYPE=INTERNET,HOME:john@home.example\nitem1.EMAIL;type=INTERNET:john@work.example\nEND:VCARD\n",
         {{"john@home.example", "Smith, John", "Johnny"}, {"john@work.example", "Smith, John", "Johnny"}}},
        {"vCard 4.0: N names a card without FN; quoted TYPE list", "four.vcf",
         "BEGIN:VCARD\nVERSION:4.0\nN:Doe;Jane;Q.;;\nEMAIL;PREF=1;TYPE=\"work,home\":jane@doe.example\nEND:VCARD\n",
         {{"jane@doe.example", "Jane Q. Doe", ""}}},
        {"LDIF: base64 name, continued address, comment, two records", "book.ldif",
         "version: 1\n# exported\ndn: cn=Ola,mail=ola@example.no\nobjectclass: person\ncn:: T2xhIE7DuHJkbWFubg==\n"
         "mail: ola@exa\n mple.no\nmozillaNickName: ola\n\ndn: cn=Kari\ngivenName: Kari\nsn: Nordmann\n"
         "mail: kari@example.no\n",
         {{"kari@example.no", "Kari Nordmann", ""}, {"ola@example.no", "Ola N\xC3\xB8rdmann", "ola"}}},
        {"CSV of a mail client: BOM, quoted comma, a second address column", "mail.csv",
         "\xEF\xBB\xBF" "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email\r\n"
         "Anna,Berg,\"Berg, Anna\",annie,anna@berg.example,\r\nBo,Ek,,,bo@ek.example,bo2@ek.example\r\n",
         {{"anna@berg.example", "Berg, Anna", "annie"}, {"bo2@ek.example", "Bo Ek", ""}, {"bo@ek.example", "Bo Ek", ""}}},
        {"CSV of a web mail: type columns ignored, ':::' lists, quoted line break", "contacts.csv",
         "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value\n"
         "\"Cy \"\"C\"\" Dee\",Cy,Dee,* Home,c@dee.example ::: cy@dee.example\n\"Two\nLines\",,,,two@lines.example\n",
         {{"c@dee.example", "Cy \"C\" Dee", ""}, {"cy@dee.example", "Cy \"C\" Dee", ""},
          {"two@lines.example", "Two\nLines", ""}}},
        {"semicolon separated, Latin-1 bytes read as Windows-1252", "latin.csv",
         "Name;E-mail Address\nJos\xE9 P\xE9rez \x80;jose@example.es\n",
         {{"jose@example.es", "Jos\xC3\xA9 P\xC3\xA9rez \xE2\x82\xAC", ""}}},
        {"addresses without '@' are left out", "none.vcf",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Nobody\nEMAIL:nobody.example\nEND:VCARD\n", {}},
        {"the same address twice: the later entry wins", "twice.vcf",
         "BEGIN:VCARD\nFN:First\nEMAIL:same@example.com\nEND:VCARD\n"
         "BEGIN:VCARD\nFN:Second\nEMAIL:same@example.com\nEND:VCARD\n",
         {{"same@example.com", "Second", ""}}},
        {"a 300-character name is kept whole", "long.csv", "Display Name,Email\n" + kLongName + ",long@example.com\n",
         {{"long@example.com", kLongName, ""}}},
        {"an empty file", "empty.vcf", "", {}},
    };
}

TEST(AddressBookReaders, FixturesReadAlikeDirectlyAndThroughTheImport) {
    testsupport::TempDir dir;
    // Must come before the import below, which reaches the reader through this registration and
    // not by a direct call.
    dialogs::contacts::RegisterAddressBookReader();
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.label);
        services::AddressBookMap direct;
        dialogs::contacts::ReadAddressBookBytes(f.file_name, f.bytes, &direct);
        EXPECT_EQ(Flatten(direct), f.expected);

        const std::string path = dir.File(f.file_name);
        ASSERT_TRUE(testsupport::WriteFile(path, f.bytes));
        services::AddressBookMap imported;
        // The import reports whether it got entries, so the book without a usable address and the
        // empty one must return false.
        EXPECT_EQ(services::ImportAddressBook({path}, &imported), !f.expected.empty());
        EXPECT_EQ(Flatten(imported), f.expected);
    }
    // The registration outlives the test, so it is taken back to keep later tests in this process
    // independent of it.
    services::SetAddressBookReader(nullptr);
}

// Several files fill one map; a missing file and an oversized one are skipped and logged
// while the others are still read.
TEST(AddressBookReaders, OversizedAndMissingFilesAreSkippedAndLogged) {
    testsupport::TempDir dir;
    const std::string big = dir.File("big.vcf");
    ASSERT_TRUE(testsupport::WriteFile(big, "BEGIN:VCARD\nFN:Big\nEMAIL:big@example.com\nEND:VCARD\n"));
    // Stretches the file to one byte over the limit. The valid card at its start would be found if
    // the file were read, so its absence shows that size alone ruled it out.
    std::filesystem::resize_file(big, dialogs::contacts::kMaxAddressBookBytes + 1);
    const std::string good = dir.File("good.ldif");
    ASSERT_TRUE(testsupport::WriteFile(good, "dn: cn=G\ncn: G\nmail: g@example.com\n"));

    services::AddressBookMap map;
    // The good file stands last, so its entry proves that neither failure before it ended the
    // loop; one file read is enough for true.
    EXPECT_TRUE(dialogs::contacts::ReadAddressBookFiles({big, dir.File("missing.csv"), good}, &map));
    EXPECT_EQ(Flatten(map), (Entries{{"g@example.com", "G", ""}}));
    const std::string log = GetLogWnd()->Text();
    EXPECT_NE(log.find("big.vcf was not read"), std::string::npos);
    EXPECT_NE(log.find("missing.csv could not be read"), std::string::npos);
}

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:").
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    // rfind with position 0 matches only at the start of the line. stol then skips the blanks
    // after the colon and stops before "kB".
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    // Also the result where /proc is not there; the caller's check that the first reading is above
    // 0 catches it.
    return -1;
}

TEST(AddressBookReaders, ACsvRowOfMillionsOfFieldsCostsNoMoreThanItsBytes) {
    // 16 << 20 is 16,777,216 commas, about 16 MB of empty fields. The wide row has a name but no
    // address, so only Ann counts.
    const std::string wide = "Name,E-mail Address\nWide Row," + std::string(16 << 20, ',') + "\nAnn,ann@x.org\n";
    services::AddressBookMap map;
    // Resets the kernel's peak, which could otherwise stem from an earlier test. The temporary
    // stream closes at the end of the statement, so the value is written before memory is
    // measured.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
    const long before = StatusKb("VmRSS:");
    EXPECT_EQ(dialogs::contacts::ReadCsvBook(wide, &map), 1);
    const long peak = StatusKb("VmHWM:");
    ASSERT_GT(before, 0);
    // The text itself is read twice over (as given and as UTF-8); each field a string was 32
    // times its byte.
    EXPECT_LT(peak - before, 128 * 1024) << "kB";
    EXPECT_EQ(Flatten(map), (Entries{{"ann@x.org", "Ann", ""}}));

    // Past the fields kept, a row's fields are dropped; those before are read as ever.
    constexpr std::size_t kKept = dialogs::contacts::kMaxCsvFields;
    std::string header = "Name", row = "Bob";
    // The name is field 0, so "Email" at kKept - 1 is the last field kept and "Email 2" at kKept +
    // 1 lies beyond the limit. Bob's first address must be found and the late one dropped.
    for (std::size_t i = 1; i < kKept + 5; ++i) {
        header += i == kKept - 1 ? ",Email" : i == kKept + 1 ? ",Email 2" : ",x";
        row += i == kKept - 1 ? ",bob@x.org" : i == kKept + 1 ? ",late@x.org" : ",";
    }
    map.clear();
    EXPECT_EQ(dialogs::contacts::ReadCsvBook(header + "\n" + row + "\n", &map), 1);
    EXPECT_EQ(Flatten(map), (Entries{{"bob@x.org", "Bob", ""}}));
}

// The shape of an export with a thousand address columns over millions of one-field rows: a
// row is looked at for the fields it has, not for every column the header names. Reading it
// asked each short row for every address column (some thousand looks a row).
TEST(AddressBookReaders, AWideHeaderOverShortRowsCostsWhatTheBytesCost) {
    constexpr std::size_t kColumns = dialogs::contacts::kMaxCsvFields;
    std::string book;
    for (std::size_t i = 1; i <= kColumns; ++i) book += (i > 1 ? ",E-mail " : "E-mail ") + std::to_string(i);
    book += "\r\n";
    constexpr std::size_t kRows = 50000;
    for (std::size_t i = 0; i < kRows; ++i) book += "x\r\n";
    book += "a@x.org,b@x.org\r\n";  // the addresses of a full row are still all read

    services::AddressBookMap map;
    dialogs::contacts::CsvReadCost cost;
    EXPECT_EQ(dialogs::contacts::ReadCsvBook(book, &map, &cost), 2);
    EXPECT_EQ(cost.rows, kRows + 1);
    // A short row is 3 bytes long and so allows 12 lookups, while asking it for every column would
    // take kColumns of them.
    EXPECT_LE(cost.field_lookups, 4 * book.size()) << "fields looked at for " << book.size() << " bytes";
    EXPECT_EQ(Flatten(map), (Entries{{"a@x.org", "", ""}, {"b@x.org", "", ""}}));
}

// In the first two cases the content contradicts the extension and wins, past leading blanks, a
// comment line and lower case. "FN:a" alone settles nothing, so there the extension decides, in
// any case.
TEST(AddressBookReaders, FormatIsTakenFromContentBeforeTheName) {
    using dialogs::contacts::AddressBookFormat;
    using dialogs::contacts::DetectAddressBookFormat;
    EXPECT_EQ(DetectAddressBookFormat("x.csv", "\n  begin:vcard\n"), AddressBookFormat::kVCard);
    EXPECT_EQ(DetectAddressBookFormat("x.vcf", "# c\ndn: cn=a\n"), AddressBookFormat::kLdif);
    EXPECT_EQ(DetectAddressBookFormat("x.VCF", "FN:a\n"), AddressBookFormat::kVCard);
    EXPECT_EQ(DetectAddressBookFormat("x.txt", "Name,Email\n"), AddressBookFormat::kCsv);
    // A UTF-16 export (with its byte-order mark) is recognised and read.
    std::string utf16 = "\xFF\xFE";
    // A zero byte after each ASCII character gives little-endian UTF-16, matching the mark FF FE.
    // The card has no END:VCARD and must still be read.
    for (const char c : std::string("BEGIN:VCARD\nEMAIL:a@b\n")) utf16 += std::string{c, '\0'};
    EXPECT_EQ(DetectAddressBookFormat("x", utf16), AddressBookFormat::kVCard);
    services::AddressBookMap map;
    EXPECT_EQ(dialogs::contacts::ReadAddressBookBytes("x", utf16, &map), 1);
    EXPECT_EQ(map.count("a@b"), 1u);
}

TEST(AddressBookReaders, SettingKeepsOnePathALine) {
    using dialogs::contacts::JoinAddressBookFiles;
    using dialogs::contacts::SplitAddressBookFiles;
    const std::vector<std::string> files = {"/home/u/a b.vcf", "/home/u/c.csv"};
    EXPECT_EQ(SplitAddressBookFiles(JoinAddressBookFiles(files)), files);
    EXPECT_EQ(SplitAddressBookFiles("a\r\n\nb\n"), (std::vector<std::string>{"a", "b"}));
    // A path with a line break would come back as two, so it is left out, as is an empty one.
    EXPECT_EQ(JoinAddressBookFiles({"x", "bad\nname", ""}), "x");
}

}  // namespace address_book_reader_test
