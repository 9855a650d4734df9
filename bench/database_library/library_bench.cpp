// The picture library's database paths beside the same work done with direct prepared ODBC
// statements, in one run. The library: 10,000 local pictures (real, tiny files in one
// folder) in 100 shared albums; album 0 holds 1,000 of them, the other 99 share the rest.
//  - adding every file record (LocalFile and FileInfo rows) and album membership (and the
//    100 album rows) through the DB functions (posted, one wait per 1,000 pictures) and
//    directly in one transaction;
//  - listing album 0 into a collection (reading each picture's record, checking its file
//    on disk, one thumbnail object per picture, notices held back);
//  - a text search that finds 1,000 pictures.
// The direct baselines connect with the program's own settings (WAL, synchronous=NORMAL, its
// checkpoint interval); on the driver's defaults (synchronous=FULL, a checkpoint every 1,000
// pages) the direct add took about 40 % longer and came out slower than the path it bounds. The
// ratio lines at the end read "DB functions / direct": how many times the direct work the
// program's path costs (at least 1 when the baseline is a true bound).
//
//   build/release/bench/database_library/bench_database_library --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/live_collection.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_connection.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/db_search.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"
#include "../direct_odbc.h"
#include "../ratio_lines.h"

namespace {

// Measures adding, listing and searching a generated picture library, each once through the DB
// functions and once with hand-written ODBC statements that end in the same rows or collection.
// Rows, GUIDs and names are computed from a picture or album number, so both sides store equal
// data and can derive a key again at need. The picture files and the library for listing and
// searching are built on first use and kept until exit, while each add iteration gets a fresh
// database. Runs through the DB functions share g_LiveDB and g_DBDispatch: open, start
// dispatchers, work, wait, stop, disconnect. Counts are checked with the clock paused.
constexpr int kPictures = 10000;
constexpr int kAlbums = 100;
// The other 9,000 pictures do not divide evenly by 99: albums 1 to 90 get 91 each and albums 91 to
// 99 get 90.
constexpr int kBigAlbum = 1000;
// Must divide kPictures, because the add loop fills a whole burst each time and would otherwise
// run past the last picture.
constexpr int kBurst = 1000;
constexpr std::int64_t kFileTime = 1100000000;
constexpr char kUser[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kMachine[] = "FEDCBA9876543210FEDCBA9876543210";
constexpr char kPathGuid[] = "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A";
// Lower case on purpose of the match: the stored names are upper case, so the search has to ignore
// case to find anything.
constexpr char kSearchText[] = "img_01";  // IMG_01000 ... IMG_01999

// Four groups of eight hex digits make the 32 characters. The unsigned product wraps and scatters
// the leading digits, so successive pictures do not get neighbouring keys, and the second group is
// n itself, which keeps the GUIDs distinct. FileGuid(1) is 9E3779B1 00000001 0000F11F 00000008
// without the spaces.
std::string FileGuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", n * 2654435761u, n, 0xF11Eu ^ n, 7u * n + 1);
    return text;
}
// Four fixed characters and 28 padded hex digits again give 32. Numbers from kAlbums up belong to
// no album row, which is why the runs can use 998 and 999 for their own collections.
std::string AlbumGuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "A1B0%028X", n);
    return text;
}
std::string FileName(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "IMG_%05d.JPG", n);
    return text;
}
// Deals the pictures after the big album out in turn: 999 is still in album 0, 1000 goes to album
// 1, 1098 to album 99, and 1099 starts again at album 1. Each picture is in exactly one album.
int AlbumOf(int n) {
    return n < kBigAlbum ? 0 : 1 + (n - kBigAlbum) % (kAlbums - 1);
}

void FillAlbumRow(CT_AlbumInfo* row, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Album %03d", n);
    row->AI_UserGUI.SetValue(kUser);
    row->AI_Machine.SetValue(kMachine);
    // Both types are among those the direct search asks for, so its type condition drops no album.
    row->AI_AlbumTy.SetValue(n % 2 ? "0003" : "0002");
    row->AI_AlbumGU.SetValue(AlbumGuid(n));
    row->AI_AlbumNa.SetValue(name);
    row->AI_AlbumDe.SetValue("Pictures of the year");
    row->AI_AlbumIm.SetValue("10000000000000000000");
    row->AI_AlbumLa.SetValue("20040315 23:30:00");
}

// Sets the same columns for any n, so a row object can be filled again and again without keeping
// values of the picture before.
void FillFileRow(CT_FileInfo* row, int n) {
    row->FI_FileGUI.SetValue(FileGuid(n));
    row->FI_PathGUI.SetValue(kPathGuid);
    row->FI_OwnCGui.SetValue(kUser);
    row->FI_OwnMGui.SetValue(kMachine);
    row->FI_Name.SetValue(FileName(n));
    row->FI_Type.SetValue("JPG");
    row->FI_Size.value = 5;
    // Has to agree with the time PictureFolder gives the file. The direct listing formats the
    // file's time with the same function and leaves out a picture whose text differs.
    row->FI_Date.SetValue(FormatTimestamp(kFileTime));
    row->FI_ResX.value = 2048;
    row->FI_ResY.value = 1536;
    row->FI_ColorDe.value = 24;
    row->FI_MD5.SetValue("D41D8CD98F00B204E9800998ECF8427E");
    row->FI_Content.SetValue("0001");
    row->FI_TypeMap.SetValue("10000000000000000000");
    row->FI_IsLocal.value = 1;
}

// Owns a folder on disk for as long as the object lives. Whoever uses the path must finish, and
// close databases in it, before the object goes.
struct TempFolder {
    TempFolder() {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char tmpl[] = "/tmp/tarvo-libbench-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempFolder() {
        // The overload with an error code reports a failed removal here instead of throwing out of
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// The picture files, made once: every one with the time its record holds.
const std::string& PictureFolder() {
    // Declared before made, whose initializer writes into this folder. Both are initialized on the
    // first call, and later calls just return the path.
    static TempFolder folder;
    static bool made = [] {
        for (int n = 0; n < kPictures; ++n) {
            std::string path = folder.path + "/" + FileName(n);
            FILE* f = std::fopen(path.c_str(), "w");
            if (!f) return false;
            std::fputs("PIC\n", f);
            std::fclose(f);
            // The first entry is the access time and the second the modification time; the listing
            // compares the second.
            struct timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return true;
    }();
    if (!made) std::fprintf(stderr, "cannot make the picture files\n");
    return folder.path;
}

// ---------------------------------------------------------------------------------------
// Direct ODBC

using bench::Ok;
using bench::Statement;

// A direct connection with the program's own connection settings (WAL, synchronous=NORMAL, its
// checkpoint interval): a baseline on the driver's defaults measures other work than the path
// it bounds. TARVO_BENCH_DRIVER_DEFAULTS=1 keeps the driver's defaults, to see the difference.
struct ProgramConnection : bench::DirectConnection {
    explicit ProgramConnection(const std::string& file) : bench::DirectConnection(file) {
        // Any value switches the settings off, even an empty one or 0, since the test is just
        // whether the variable exists.
        if (std::getenv("TARVO_BENCH_DRIVER_DEFAULTS")) return;
        ok = ok && Exec("PRAGMA journal_mode=WAL");
        for (const char* pragma : database::kJournalSettings) ok = ok && Exec(pragma);
    }
};

// A prepared INSERT of every column of a row's table; Run binds a row's values and runs it.
class DirectInsert {
  public:
    // The shape supplies the table name and the column order, not values. Rows given to Run later
    // must be of the same table type, or the values would meet the wrong marks.
    DirectInsert(SQLHDBC dbc, const CDBTable& shape) : statement_(dbc, Text(shape)) {}
    bool Run(const CDBTable& row) {
        // Sized before the loop because each binding keeps the address of its element; growing the
        // vector between the binds and the execute would leave those addresses dangling.
        lengths_.assign(row.GetColumnCount(), 0);
        // i counts columns and p counts parameter marks. They drift apart after a memo column,
        // which Text leaves out of the statement as well; the two skips must stay alike.
        for (int i = 0, p = 1; i < row.GetColumnCount(); ++i) {
            const CDBField* column = row.GetColumn(i);
            if (column->GetType() == kDBFieldMemo) continue;
            if (const std::int32_t* number = column->IntSlot()) {
                // The driver reads the bound memory at execute time, not here. The row therefore
                // has to stay unchanged until SQLExecute returns, which it does within this call.
                SQLBindParameter(statement_.stmt, p++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                 const_cast<std::int32_t*>(number), 0, nullptr);
            } else {
                const std::string* text = column->TextSlot();
                lengths_[i] = static_cast<SQLLEN>(text->size());
                // Empty text is declared with column size 1 instead of 0, while its length stays
                // 0, so an empty string is stored and not NULL.
                SQLBindParameter(statement_.stmt, p++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 text->empty() ? 1 : text->size(), 0, const_cast<char*>(text->data()), 0,
                                 &lengths_[i]);
            }
        }
        return statement_.ok && Ok(SQLExecute(statement_.stmt));
    }

  private:
    // Static because it runs in the constructor's initializer list, before any member exists. For
    // columns A and B of table T it gives INSERT INTO T (A,B) VALUES (?,?).
    static std::string Text(const CDBTable& shape) {
        std::string names, marks;
        for (int i = 0; i < shape.GetColumnCount(); ++i) {
            if (shape.GetColumn(i)->GetType() == kDBFieldMemo) continue;
            names += (names.empty() ? "" : ",") + shape.GetColumn(i)->Name();
            marks += marks.empty() ? "?" : ",?";
        }
        return "INSERT INTO " + shape.TableName() + " (" + names + ") VALUES (" + marks + ")";
    }
    Statement statement_;
    std::vector<SQLLEN> lengths_;
};

// Reads the current result row into rows, column by column, as the row operations do.
void ReadRows(SQLHSTMT stmt, CDBTable* const* rows, int count) {
    // Runs on across all the rows, so a joined SELECT * must name its tables in the order of the
    // rows array. If the first row has 20 columns, the second starts at result column 21.
    SQLUSMALLINT n = 1;
    char text[512];
    for (int k = 0; k < count; ++k) {
        // A column with neither an integer nor a text slot is not read but still counted, which
        // keeps the later columns in step.
        for (int i = 0; i < rows[k]->GetColumnCount(); ++i, ++n) {
            CDBField* column = rows[k]->GetColumn(i);
            SQLLEN indicator = 0;
            if (std::int32_t* number = column->IntSlot()) {
                SQLGetData(stmt, n, SQL_C_SLONG, number, 0, &indicator);
            } else if (std::string* value = column->TextSlot()) {
                // NULL becomes empty text. A value longer than 511 characters comes back as
                // success with info, which Ok accepts, so its cut form is stored.
                if (Ok(SQLGetData(stmt, n, SQL_C_CHAR, text, sizeof text, &indicator)))
                    value->assign(indicator == SQL_NULL_DATA ? "" : text);
            }
        }
    }
}

// Adds the whole library on a direct connection in one transaction.
bool AddLibraryDirect(const std::string& file, const std::string& pictures) {
    // Declared first and so destroyed last: the prepared statements below are freed before the
    // connection closes.
    ProgramConnection c(file);
    if (!c.ok) return false;
    // From here the inserts gather in one transaction until SQLEndTran. Left on, autocommit would
    // make each insert a transaction of its own.
    SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    CT_LocalPaths folder;
    CT_AlbumInfo album;
    CT_LocalFiles local;
    CT_FileInfo file_row;
    CT_AlbumToFiles link;
    // Preparing needs just the column names, so the rows can still be empty here; each statement
    // is then reused for all rows of its table.
    DirectInsert add_folder(c.dbc, folder), add_album(c.dbc, album), add_local(c.dbc, local),
        add_file(c.dbc, file_row), add_link(c.dbc, link);
    // The stored folder ends in a slash because the listing builds a file's path by joining folder
    // and name with nothing between.
    folder.LP_PathNam.SetValue(pictures + "/");
    folder.LP_PathGUI.SetValue(kPathGuid);
    bool ok = add_folder.Run(folder);
    for (int a = 0; ok && a < kAlbums; ++a) {
        FillAlbumRow(&album, a);
        ok = add_album.Run(album);
    }
    for (int n = 0; ok && n < kPictures; ++n) {
        FillFileRow(&file_row, n);
        local.LF_PathGUI.SetValue(kPathGuid);
        local.LF_Filenam.SetValue(file_row.FI_Name.Value());
        local.LF_FileGUI.SetValue(file_row.FI_FileGUI.Value());
        link.AF_AlbumGU.SetValue(AlbumGuid(AlbumOf(n)));
        link.AF_FileGUI.SetValue(file_row.FI_FileGUI.Value());
        // Three rows per picture, stopping at the first failure. The loop conditions then end the
        // work, and the commit below is skipped.
        ok = add_local.Run(local) && add_file.Run(file_row) && add_link.Run(link);
    }
    return ok && Ok(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT));
}

// Adds the whole library through the DB functions: posted, one wait per 1,000 pictures.
bool AddLibraryThroughDBFunctions(const std::string& pictures) {
    CT_LocalPaths folder;
    folder.LP_PathNam.SetValue(pictures + "/");
    folder.LP_PathGUI.SetValue(kPathGuid);
    if (DBSimpleAdd(&folder) != 1) return false;
    // One object per album, kept until the function returns. The album adds get no wait of their
    // own; the wait after the first burst covers them.
    std::vector<CT_AlbumInfo> albums(kAlbums);
    for (int a = 0; a < kAlbums; ++a) {
        FillAlbumRow(&albums[a], a);
        if (!DBAddAlbumInfo(&albums[a])) return false;
    }
    // These rows are filled again for the next burst, which happens after DBWaitForQueue has
    // returned, not while the adds that were given them may still be queued.
    std::vector<CT_FileInfo> rows(kBurst);
    for (int n = 0; n < kPictures; n += kBurst) {
        for (int k = 0; k < kBurst; ++k) {
            FillFileRow(&rows[k], n + k);
            if (!DBAddFile(&rows[k], 1) || !DBAddFileToAlbum(AlbumGuid(AlbumOf(n + k)), FileGuid(n + k)))
                return false;
        }
        // This also waits after the last burst, so a timed run includes the work still queued and
        // not just the posting.
        if (!DBWaitForQueue()) return false;
    }
    return true;
}

// Counts over a connection of its own, so it sees what was committed to the file. The expected sum
// is 3 * 10,000 + 100 = 30,100; the single folder row is not part of it.
bool LibraryComplete(const std::string& file) {
    ProgramConnection c(file);
    Statement count(c.dbc,
                    "SELECT (SELECT COUNT(*) FROM FileInfo) + (SELECT COUNT(*) FROM LocalFile) + "
                    "(SELECT COUNT(*) FROM AlbToFile) + (SELECT COUNT(*) FROM AlbumInfo)");
    SQLINTEGER total = 0;
    SQLLEN indicator = 0;
    bool ok = Ok(SQLExecute(count.stmt)) && Ok(SQLFetch(count.stmt)) &&
              Ok(SQLGetData(count.stmt, 1, SQL_C_SLONG, &total, 0, &indicator));
    return ok && total == 3 * kPictures + kAlbums;
}

// One library database, made once (directly) for the listing and search runs.
const std::string& LibraryFolder() {
    static TempFolder db;
    static bool made = [] {
        // Opening through the program creates the database with the tables that the direct inserts
        // need. It is disconnected again before the second connection starts to write.
        if (OpenDatabase(db.path, false) != 1) return false;
        g_LiveDB.Disconnect();
        return AddLibraryDirect(db.path + "/tarvo.db", PictureFolder());
    }();
    if (!made) std::fprintf(stderr, "cannot make the library database\n");
    return db.path;
}

// ---------------------------------------------------------------------------------------
// Adding

void BM_AddLibraryThroughDBFunctions(benchmark::State& state) {
    const std::string& pictures = PictureFolder();
    for (auto _ : state) {
        state.PauseTiming();
        TempFolder db;
        OpenDatabase(db.path, false);
        StartDBDispatchers();
        state.ResumeTiming();
        // The clock runs for this call alone; opening the database and starting the dispatchers
        // come before it, and stopping and counting come after.
        if (!AddLibraryThroughDBFunctions(pictures)) state.SkipWithError("adding failed");
        state.PauseTiming();
        // The dispatchers are stopped before the connection is closed, and both before the rows
        // are counted from outside.
        g_DBDispatch.Stop();
        g_LiveDB.Disconnect();
        if (!LibraryComplete(db.path + "/tarvo.db")) state.SkipWithError("rows missing");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
// The count is fixed at 3 because each iteration builds a full library. Real time is used because
// the work is posted, and the calling thread's CPU time would miss what is done elsewhere while it
// waits.
BENCHMARK(BM_AddLibraryThroughDBFunctions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AddLibraryDirectPrepared(benchmark::State& state) {
    const std::string& pictures = PictureFolder();
    for (auto _ : state) {
        state.PauseTiming();
        TempFolder db;
        OpenDatabase(db.path, false);
        g_LiveDB.Disconnect();
        state.ResumeTiming();
        // Connecting, preparing, committing and disconnecting all happen inside this call, so they
        // count towards the direct time.
        if (!AddLibraryDirect(db.path + "/tarvo.db", pictures)) state.SkipWithError("adding failed");
        state.PauseTiming();
        if (!LibraryComplete(db.path + "/tarvo.db")) state.SkipWithError("rows missing");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_AddLibraryDirectPrepared)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---------------------------------------------------------------------------------------
// Listing album 0 (1,000 pictures) into a collection

void BM_ListAlbumThroughDBFunctions(benchmark::State& state) {
    // The argument is evaluated first, which matters: on its first call LibraryFolder opens and
    // disconnects g_LiveDB itself, and must be done before the connection for this run is opened.
    OpenDatabase(LibraryFolder(), false);
    StartDBDispatchers();
    for (auto _ : state) {
        std::unique_ptr<CSelfManagedCollection> pictures(CSelfManagedCollection::Create(AlbumGuid(999)));
        int changed = 0;
        // The wait belongs to the timed work, since the listing is complete when the queue is.
        // Both the collection and changed must outlive it.
        if (!DBFetchFilesInAlbum(AlbumGuid(0), pictures.get(), &changed) || !DBWaitForQueue())
            state.SkipWithError("listing failed");
        state.PauseTiming();
        if (pictures->GetCount() != kBigAlbum || changed) state.SkipWithError("wrong listing");
        // Freed while the clock is paused, so destroying 1,000 thumbnail objects is not measured.
        pictures.reset();
        state.ResumeTiming();
    }
    g_DBDispatch.Stop();
    g_LiveDB.Disconnect();
    state.SetItemsProcessed(state.iterations() * kBigAlbum);
}
BENCHMARK(BM_ListAlbumThroughDBFunctions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListAlbumDirectPrepared(benchmark::State& state) {
    ProgramConnection c(LibraryFolder() + "/tarvo.db");
    Statement links(c.dbc, "SELECT * FROM AlbToFile WHERE AF_AlbumGU = ?");
    Statement files(c.dbc, "SELECT * FROM FileInfo WHERE FI_FileGUI = ?");
    Statement folders(c.dbc, "SELECT * FROM LocalPath WHERE LP_PathGUI = ?");
    std::string album = AlbumGuid(0);
    char key[64] = {};
    SQLLEN album_length = static_cast<SQLLEN>(album.size());
    // SQL_NTS makes the driver look for the terminator at each execute, so a new key needs just a
    // new text in the buffer and no new binding.
    SQLLEN key_length = SQL_NTS;
    SQLBindParameter(links.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, album.data(), 0,
                     &album_length);
    SQLBindParameter(files.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, key, 0, &key_length);
    // Shares the key buffer with the files statement. That works because a buffer is read at
    // execute time and the two statements run one after the other.
    SQLBindParameter(folders.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, key, 0, &key_length);
    // Lives outside the loop, so with the library's single folder the query for it runs in the
    // first iteration and later ones take it from the map.
    std::unordered_map<std::string, std::string> folder_of;  // path GUID -> folder, as the program caches it
    for (auto _ : state) {
        std::unique_ptr<CSelfManagedCollection> pictures(CSelfManagedCollection::Create(AlbumGuid(999)));
        std::vector<std::string> guids;
        CT_AlbumToFiles link;
        CDBTable* link_rows[1] = {&link};
        if (!Ok(SQLExecute(links.stmt))) state.SkipWithError("links failed");
        // Collects all the GUIDs and closes the cursor before the per-picture queries begin.
        while (Ok(SQLFetch(links.stmt))) {
            ReadRows(links.stmt, link_rows, 1);
            guids.push_back(link.AF_FileGUI.Value());
        }
        SQLCloseCursor(links.stmt);
        // Held back until SetLive(true) after the loop, where one NotifyReset stands for all the
        // additions.
        pictures->SetLive(false);
        for (const std::string& guid : guids) {
            auto row = std::make_unique<CT_FileInfo>();
            CDBTable* rows[1] = {row.get()};
            std::snprintf(key, sizeof key, "%s", guid.c_str());
            bool found = Ok(SQLExecute(files.stmt)) && Ok(SQLFetch(files.stmt));
            if (found) ReadRows(files.stmt, rows, 1);
            // Closed before either way out of this step; executing the statement for the next
            // picture with its cursor still open would fail.
            SQLCloseCursor(files.stmt);
            if (!found) continue;
            if (row->FI_IsLocal.value) {
                auto it = folder_of.find(row->FI_PathGUI.Value());
                if (it == folder_of.end()) {
                    CT_LocalPaths folder;
                    CDBTable* folder_rows[1] = {&folder};
                    std::snprintf(key, sizeof key, "%s", row->FI_PathGUI.Value().c_str());
                    if (Ok(SQLExecute(folders.stmt)) && Ok(SQLFetch(folders.stmt)))
                        ReadRows(folders.stmt, folder_rows, 1);
                    SQLCloseCursor(folders.stmt);
                    it = folder_of.emplace(row->FI_PathGUI.Value(), folder.LP_PathNam.Value()).first;
                }
                struct stat st {};
                const std::string path = it->second + row->FI_Name.Value();
                // A picture whose file is gone or has another modification time is left out, and
                // its row is freed by the unique_ptr.
                if (::stat(path.c_str(), &st) != 0 || FormatTimestamp(st.st_mtime) != row->FI_Date.Value())
                    continue;
            }
            const GuidKey item_key = GuidKey::FromText(row->FI_FileGUI.Value());
            // FindIndex gives 0 for a key that is not in the collection, so any other result means
            // the picture is already listed.
            if (pictures->FindIndex(item_key) != 0) continue;
            auto* item = new CLiveThumbObject(item_key);
            // The release hands the row to the item, and the item then goes to the collection;
            // nothing here deletes either of them.
            item->SetFileInfo(row.release());
            pictures->AddObject(item);
        }
        pictures->SetLive(true);
        pictures->NotifyReset();
        state.PauseTiming();
        if (pictures->GetCount() != kBigAlbum) state.SkipWithError("wrong listing");
        pictures.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBigAlbum);
}
BENCHMARK(BM_ListAlbumDirectPrepared)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// Text search

void BM_SearchThroughDBFunctions(benchmark::State& state) {
    OpenDatabase(LibraryFolder(), false);
    StartDBDispatchers();
    for (auto _ : state) {
        std::unique_ptr<CSelfManagedCollection> found(CSelfManagedCollection::Create(AlbumGuid(998)));
        // As with the listing, the time runs until the queue is done, and the collection has to
        // live that long.
        if (!DBSearchLocalDatabase(kSearchText, "", found.get()) || !DBWaitForQueue())
            state.SkipWithError("search failed");
        state.PauseTiming();
        if (found->GetCount() != 1000) state.SkipWithError("wrong results");
        found.reset();
        state.ResumeTiming();
    }
    g_DBDispatch.Stop();
    g_LiveDB.Disconnect();
}
BENCHMARK(BM_SearchThroughDBFunctions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchDirectPrepared(benchmark::State& state) {
    ProgramConnection c(LibraryFolder() + "/tarvo.db");
    // The table order in FROM decides the column order of SELECT * and has to match the rows array
    // below. The ORDER BY puts repeated rows of one picture next to each other, which the
    // duplicate check relies on.
    Statement query(
        c.dbc,
        "SELECT * FROM FileInfo, AlbToFile, AlbumInfo WHERE FileInfo.FI_FileGUI = AlbToFile.AF_FileGUI "
        "AND AlbToFile.AF_AlbumGU = AlbumInfo.AI_AlbumGU AND (AlbumInfo.AI_AlbumTy = ? OR "
        "AlbumInfo.AI_AlbumTy = ?) AND (UPPER(FileInfo.FI_Name) LIKE ? OR UPPER(AlbumInfo.AI_AlbumNa) "
        "LIKE ? OR UPPER(AlbumInfo.AI_AlbumDe) LIKE ?) ORDER BY FileInfo.FI_FileGUI");
    // In the order of the marks: two album types, then the same pattern for file name, album name
    // and album description. The driver keeps pointers into these strings, so they must not change
    // once bound.
    std::string values[5] = {"0002", "0003", "", "", ""};
    SQLLEN lengths[5];
    for (int i = 0; i < 5; ++i) {
        if (i >= 2) {
            // Becomes %IMG_01% after the upper-casing, to match the UPPER() columns. In LIKE the
            // underscore stands for any one character, but with these names it still matches just
            // the 1,000 pictures from 01000 to 01999.
            values[i] = "%" + std::string(kSearchText) + "%";
            for (char& ch : values[i]) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        lengths[i] = static_cast<SQLLEN>(values[i].size());
        SQLBindParameter(query.stmt, i + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, values[i].size(), 0,
                         values[i].data(), 0, &lengths[i]);
    }
    for (auto _ : state) {
        std::unique_ptr<CSelfManagedCollection> found(CSelfManagedCollection::Create(AlbumGuid(998)));
        if (!Ok(SQLExecute(query.stmt))) state.SkipWithError("search failed");
        std::string listed;
        CT_AlbumToFiles link;
        CT_AlbumInfo album;
        for (;;) {
            // A new row for each fetch, because a listed picture keeps its row. The one made
            // before the final, empty fetch is freed on the break.
            auto row = std::make_unique<CT_FileInfo>();
            CDBTable* rows[3] = {row.get(), &link, &album};
            if (!Ok(SQLFetch(query.stmt))) break;
            ReadRows(query.stmt, rows, 3);
            // Comparing with the last GUID is enough because the result is sorted by it. A picture
            // in two matching albums would come twice in a row and be listed once.
            if (row->FI_FileGUI.Value() == listed) continue;
            listed = row->FI_FileGUI.Value();
            const GuidKey key = GuidKey::FromText(listed);
            if (found->FindIndex(key) != 0) continue;
            auto* item = new CLiveThumbObject(key);
            item->SetFileInfo(row.release());
            found->AddObject(item);
        }
        // Needed before the next iteration can execute the same statement again.
        SQLCloseCursor(query.stmt);
        state.PauseTiming();
        if (found->GetCount() != 1000) state.SkipWithError("wrong results");
        found.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchDirectPrepared)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Passed to the run as its reporter, so it has received the results by the time Print is
    // called.
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    // The benchmarks are named by text here, so renaming one of the functions means changing its
    // name in these calls too.
    ratios.Print("add library, DB functions / direct", "BM_AddLibraryThroughDBFunctions",
                 "BM_AddLibraryDirectPrepared", "times the direct work; below 1 the baseline is no bound");
    ratios.Print("list album, DB functions / direct", "BM_ListAlbumThroughDBFunctions", "BM_ListAlbumDirectPrepared",
                 "times the direct work; below 1 the baseline is no bound");
    ratios.Print("search, DB functions / direct", "BM_SearchThroughDBFunctions", "BM_SearchDirectPrepared",
                 "times the direct work; below 1 the baseline is no bound");
    return 0;
}
