// Fetching a program update, without windows: the installer package goes into the user's
// private temporary folder (MakeTempFileName, prefix "tav", then "." and the last segment of
// the URL), its detached signature (URL + ".sig", the Base64 text of an RSA signature over
// the package's bytes) is fetched into memory, and the package is kept only when the
// signature verifies under the publisher's key. The program never runs the package itself:
// the desktop's installer is handed the verified file.
//
// A download that failed, was cancelled or did not verify is deleted at once; a verified
// package stays for the installer and goes with the leftovers at the next offer
// (RemoveUpdateLeftovers).
//
// Threading: DownloadVerifiedUpdate runs on a worker thread (it blocks on the network);
// the key functions on any thread. Ownership: nothing kept.
#pragma once

#include <string>

class IDownloadProgressCallback;

namespace dialogs {

// No temporary name could be made.
inline constexpr int kUpdateNoTempName = -1;
inline constexpr char kUpdateFilePrefix[] = "tav";

// The public key the packages are checked with: the Base64 text of an X.509
// SubjectPublicKeyInfo, compiled in from the build setting TARVO_UPDATE_SIGNING_KEY_FILE
// (BuiltInUpdateSigningKey is defined in the source the build makes from it). Empty when the
// build set none: then no package verifies, and none is downloaded.
std::string GetUpdateSigningKey();
std::string BuiltInUpdateSigningKey();

// "<temp name>.<last segment of url>"; the segment is the text after the last '\' or '/'
// (the whole URL without either), reduced to a plain file name.
std::string UpdateFileName(const std::string& temp_name, const std::string& url);

// TNC_OK with the verified package's path in *path; otherwise kUpdateNoTempName, the
// package download's result code (TNC_Aborted when cancelled through `progress`), or
// TNC_SecurityError when the signature could not be fetched or does not verify. The
// signature download is not cancellable: once the package is in, its check decides.
int DownloadVerifiedUpdate(const std::string& url, const std::string& public_key,
                           IDownloadProgressCallback* progress, std::string* path);

// Deletes the packages earlier offers left in the private temporary folder; how many.
int RemoveUpdateLeftovers();

}  // namespace dialogs
