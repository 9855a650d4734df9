// File, path and folder helpers. Local paths use '/' (kPathSeparator); SkipToFileName also
// understands '\', since it reads names and URLs that come from peers and the service.
// Names of the system's helpers are kept even where they speak of backslashes: on this
// platform "backslash" means the path separator.
//
// Threading: callable from any thread; the file-system calls see whatever other threads
// and processes do meanwhile (a "unique" name is unique only when it is made).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kPathSeparator = '/';

// Folders that the program asks for by their old shell numbers.
inline constexpr int CSIDL_PERSONAL = 0x0005;    // the documents folder
inline constexpr int CSIDL_APPDATA = 0x001a;     // per-user application data ($XDG_DATA_HOME)
inline constexpr int CSIDL_MYPICTURES = 0x0027;  // the pictures folder

// The folder's path (not created); false for a folder number that has no place here.
bool GetSpecialFolderPath(int csidl, std::string* path);

inline constexpr std::uint64_t kInvalidFileSize = ~std::uint64_t{0};
// The size of a regular file that can be opened for reading; kInvalidFileSize otherwise.
std::uint64_t GetFileSizeOf(const std::string& path);

// The part after the last separator; "" and false when there is none.
bool GetFileNamePart(std::string_view path, std::string* name);
// The last non-empty component ("/a/b/" -> "b"); false when there is none.
bool GetLastPathComponent(std::string_view path, std::string* component);
// A plain file name from a name or path that came from outside: the text after the last '\'
// or '/', whichever comes last; "" when that is empty, "." or "..", or holds a NUL.
std::string SkipToFileName(std::string_view text);

// The user's private temporary folder ("$TMPDIR/tarvo-<uid>", made with mode 0700 and checked
// to be ours); "" when it cannot be made or is not ours.
std::string PrivateTempFolder();
// A fresh name "<folder>/<prefix>XXXXXX" in the user's private temporary folder (made with
// mode 0700 and checked to be ours); the file made while choosing the name is removed
// again. The prefix is cut to three characters. False when no name can be made.
bool MakeTempFileName(std::string* path, std::string_view prefix);
// Replaces `path` with the first of "stem.ext", "stem (2).ext", "stem (3).ext" ... that
// names nothing on disk, and takes that name by making an empty file there exclusively, so
// nobody else can take it before the caller writes it; the extension starts at the last '.'
// of the last component. False (path unchanged) when no file can be made (a missing folder).
bool MakeUniqueFileName(std::string* path);
// The running program's folder, without a trailing separator.
bool GetModuleDirectory(std::string* path);
// Appends the separator unless the path ends with one ("" becomes "/").
void AppendBackslash(std::string* path);
// The path without its last component, with a trailing separator ("/a/b.jpg" -> "/a/");
// false when there is no separator or nothing above the root.
bool GetParentFolder(std::string_view path, std::string* folder);
// True when a sub-folder can be made in `folder` (one of a fresh name is made and removed).
bool IsFolderWritable(const std::string& folder);
