// Where Tarvo keeps things on a Linux desktop: the XDG base and user folders and the
// program's own folder. Every path uses '/' and never ends with one (except "/").
// Reads the environment on each call; thread-safe as long as nobody changes it.
#pragma once

#include <string>

namespace platform {

std::string HomeDir();          // $HOME, else the password database
std::string XdgDataHome();      // $XDG_DATA_HOME, else ~/.local/share
std::string XdgConfigHome();    // $XDG_CONFIG_HOME, else ~/.config
std::string XdgDocumentsDir();  // XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents
std::string XdgPicturesDir();   // XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures
// $XDG_RUNTIME_DIR when it is a folder of ours with mode 0700; else a private folder
// /tmp/tarvo-<uid> made with mode 0700. Empty when neither can be had safely.
std::string XdgRuntimeDir();
// The folder of the running executable (from /proc/self/exe).
std::string ProgramDir();
std::string ProgramPath();

// Creates the folder and its missing parents with `mode`. True when it exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0755);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

}  // namespace platform
