#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Paths, SkipToFileNameGivesAPlainFileName) {
    struct Case {
        std::string text;
        const char* name;
    } cases[] = {
        {"C:\\Pictures\\cat.jpg", "cat.jpg"},
        {"http://example.com/dl/setup.exe", "setup.exe"},
        {"a\\b/c.jpg", "c.jpg"},  // whichever separator comes last ends the path
        {"a\\../../x", "x"},       // a name from outside never climbs out
        {"..\\..", ""},
        {".", ""},
        {std::string("evil\0.jpg", 9), ""},
        {"/home/ann/cat.jpg", "cat.jpg"},
        {"cat.jpg", "cat.jpg"},
        {"folder\\", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SkipToFileName(c.text), c.name) << c.text;
}

TEST(Paths, ComponentsOfLocalPaths) {
    struct Case {
        const char* path;
        bool has_name;
        const char* name;  // GetFileNamePart
        bool has_last;
        const char* last;  // GetLastPathComponent
        bool has_parent;
        const char* parent;  // GetParentFolder
    } cases[] = {
        {"/home/ann/cat.jpg", true, "cat.jpg", true, "cat.jpg", true, "/home/ann/"},
        {"/home/ann/", false, "", true, "ann", true, "/home/ann/"},
        {"/home/ann//", false, "", true, "ann", true, "/home/ann/"},
        {"/cat.jpg", true, "cat.jpg", true, "cat.jpg", true, "/"},
        {"/", false, "", false, "", false, ""},
        {"cat.jpg", true, "cat.jpg", true, "cat.jpg", false, ""},
        {"", false, "", false, "", false, ""},
    };
    for (const Case& c : cases) {
        std::string name = "?", last = "?", parent = "?";
        EXPECT_EQ(GetFileNamePart(c.path, &name), c.has_name) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(GetLastPathComponent(c.path, &last), c.has_last) << c.path;
        EXPECT_EQ(last, c.last) << c.path;
        EXPECT_EQ(GetParentFolder(c.path, &parent), c.has_parent) << c.path;
        if (c.has_parent) {
            EXPECT_EQ(parent, c.parent) << c.path;
        }
    }
}

TEST(Paths, AppendBackslashAddsOneSeparator) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", "/"}, {"/home/ann", "/home/ann/"}, {"/home/ann/", "/home/ann/"}, {"/", "/"}};
    for (const Case& c : cases) {
        std::string p = c.in;
        AppendBackslash(&p);
        EXPECT_EQ(p, c.out) << c.in;
    }
}

TEST(Paths, MakeUniqueFileNameCountsUpBeforeTheExtension) {
    TempDir dir;
    std::string path = dir.File("cat.jpg");
    ASSERT_TRUE(MakeUniqueFileName(&path));
    EXPECT_EQ(path, dir.File("cat.jpg"));  // free: unchanged

    WriteFile(dir.File("cat.jpg"), "x");
    WriteFile(dir.File("cat (2).jpg"), "x");
    path = dir.File("cat.jpg");
    MakeUniqueFileName(&path);
    EXPECT_EQ(path, dir.File("cat (3).jpg"));

    // A folder of that name is taken too; a dot only in a folder name is no extension.
    std::filesystem::create_directories(dir.File("v1.2/notes"));
    path = dir.File("v1.2/notes");
    MakeUniqueFileName(&path);
    EXPECT_EQ(path, dir.File("v1.2/notes (2)"));

    // A dangling link is taken as well, and nothing is made at its target.
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link.txt").c_str()), 0);
    path = dir.File("link.txt");
    MakeUniqueFileName(&path);
    EXPECT_EQ(path, dir.File("link (2).txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));

    // The chosen name is taken at once: a second caller gets the next one.
    path = dir.File("race.jpg");
    std::string other = path;
    ASSERT_TRUE(MakeUniqueFileName(&path));
    ASSERT_TRUE(MakeUniqueFileName(&other));
    EXPECT_EQ(path, dir.File("race.jpg"));
    EXPECT_EQ(other, dir.File("race (2).jpg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    path = dir.File("no/such/folder/x.jpg");
    EXPECT_FALSE(MakeUniqueFileName(&path));
}

TEST(Paths, TempFileNamesAreFreshAndInAPrivateFolder) {
    TempDir base;
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", base.path().c_str(), 1);

    std::string a, b;
    ASSERT_TRUE(MakeTempFileName(&a, "tavern"));
    ASSERT_TRUE(MakeTempFileName(&b, "tav"));
    EXPECT_NE(a, b);
    std::string folder = base.path() + "/tarvo-" + std::to_string(geteuid());
    EXPECT_EQ(a.rfind(folder + "/tav", 0), 0u) << a;  // prefix cut to three characters
    EXPECT_EQ(a.size(), folder.size() + 1 + 3 + 6);
    struct stat st {};
    EXPECT_NE(lstat(a.c_str(), &st), 0);  // the name only, no file left behind
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of that name that others may enter is not used.
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(MakeTempFileName(&a, "tav"));

    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(Paths, FileSizes) {
    TempDir dir;
    WriteFile(dir.File("five"), "12345");
    WriteFile(dir.File("empty"), "");
    EXPECT_EQ(GetFileSizeOf(dir.File("five")), 5u);
    EXPECT_EQ(GetFileSizeOf(dir.File("empty")), 0u);
    EXPECT_EQ(GetFileSizeOf(dir.File("missing")), kInvalidFileSize);
    EXPECT_EQ(GetFileSizeOf(dir.path()), kInvalidFileSize);  // a folder is no file
    // Sizes beyond 32 bits are kept whole (a sparse file takes no space).
    ASSERT_EQ(truncate(dir.File("empty").c_str(), 5LL << 30), 0);
    EXPECT_EQ(GetFileSizeOf(dir.File("empty")), 5ULL << 30);
}

TEST(Paths, FolderWritability) {
    TempDir dir;
    EXPECT_TRUE(IsFolderWritable(dir.path()));
    // A sub-folder named "temp" that exists already does not make the folder read-only.
    std::filesystem::create_directories(dir.File("temp"));
    EXPECT_TRUE(IsFolderWritable(dir.path()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // nothing left
    EXPECT_FALSE(IsFolderWritable(dir.File("missing")));
    WriteFile(dir.File("file"), "x");
    EXPECT_FALSE(IsFolderWritable(dir.File("file")));
}

TEST(Paths, SpecialFoldersAreTheXdgOnes) {
    testsupport::ScopedHome home;
    std::string p;
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_APPDATA, &p));
    EXPECT_EQ(p, home.data());
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_PERSONAL, &p));
    EXPECT_EQ(p, home.home() + "/Documents");
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_MYPICTURES, &p));
    EXPECT_EQ(p, home.home() + "/Pictures");
    EXPECT_FALSE(GetSpecialFolderPath(0x7fff, &p));
    std::string dir;
    ASSERT_TRUE(GetModuleDirectory(&dir));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_NE(dir.back(), '/');
}

}  // namespace
