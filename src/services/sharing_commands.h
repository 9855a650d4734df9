// The sharing commands' shared decisions: being signed in before an online-only action, the
// share command (which first makes sure something is shared), queueing the download of a
// contact's picture, and turning a finished download into a picture of the user's library.
//
// A downloaded picture's name comes from the peer: it is cut to a plain file name (no folder
// separator, no ".." and no control character) inside the user's DownloadDirectory and made
// unique there, so nothing a peer sends can name a path outside that folder.
//
// Threading: EnsureOnline, ShareSelection and the dialog helpers run on the user-interface
// thread (they ask through services::ServiceDialogs()). DownloadRemoteFile and
// CompleteFileDownload may run on any thread but the database thread: they wait for it.
// Ownership: collections stay the caller's.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CBaseCollection;
class CT_FileInfo;

namespace services {

bool ConfirmSignIn();
// True when online. Otherwise asks to sign in and starts the sign-in when the user agrees;
// false either way, so the command is not carried out now.
bool EnsureOnline();
// Some album of `albums` (by default the user's albums) is shared, public or private.
bool HasOnlineSharedAlbum(const CBaseCollection* albums);
bool HasOnlineSharedAlbum();
void AddAlbumIndividually();
void RunInstantAlbumBuilder();
// Offers to add an album; true when something is shared afterwards.
bool SuggestSharedAlbum();
// The share command: waits for a running sign-in (error 6290), opens the quick-share dialog
// when something is or becomes shared, and offers to sign in while offline.
void ShareSelection();

// The names of the collections of the remote albums that are open now. The main container
// pane registers the provider; without one no album is open.
void SetOpenRemoteAlbumsProvider(std::function<std::vector<std::string>()> provider);
// A copy of the picture's row from the first open remote album holding it.
bool FindFileInOpenAlbums(const std::string& file_guid, CT_FileInfo* row);

// Queues the download of a contact's picture (its owner is told once it has landed). False for
// a picture of the user's own library, an unknown picture or contact, or a download that was
// refused.
bool DownloadRemoteFile(const std::string& file_guid);
// No album holding the picture is private (types "0007", "0003", "0009").
bool IsInNoPrivateAlbum(const std::string& file_guid);
// Moves a finished download into DownloadDirectory as a picture of the user's own library
// and puts it into the built-in public album (or the private one, when it came from a
// private album). The file must hold a picture of a type the program reads, and its name ends
// in that type's extension (one is added when the listed name has another). True when
// nothing was to be done or it worked; false, leaving no downloaded file behind, when it is no
// such picture, its size differs from the size listed before the download began or the move
// failed.
bool CompleteFileDownload(const std::string& file_guid, const std::string& downloaded_path);

// The plain file name kept of a name a peer sent: the text after its last "/" or "\", with
// control characters dropped, each direction control and each byte of invalid UTF-8 shown as
// U+FFFD, leading dots, dashes and blanks taken off and at most 255 bytes (the extension kept);
// "" when nothing usable is left ("", "." or "..").
std::string SafeDownloadName(const std::string& peer_name);
// Renames `from` to `to`; across file systems copies and then removes the source. False with
// the reason in `err` (the target is removed again when the copy failed).
bool MoveFileReplacing(const std::string& from, const std::string& to, std::string* err);

}  // namespace services
