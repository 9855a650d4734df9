// Registration of the program with the desktop, in place of a COM server's registration:
// the RegServer switch writes the program's desktop entry and the MIME types of its package
// documents (".tro") and packages (".trv") into the user's XDG data folder; UnregServer
// removes them. The desktop's caches are refreshed with update-desktop-database and
// update-mime-database when those tools are installed; their absence or failure is no
// error. Both switches end the program afterwards (the application object decides that).
//
// Files: <data>/applications/tarvo.desktop and <data>/mime/packages/tarvo.xml, each
// replaced atomically, and the program's icons (the application icon "tarvo" and its tray
// states "tarvo-online", "tarvo-offline", "tarvo-busy", scalable and at fixed sizes) copied
// from the hicolor tree beside the program into <data>/icons/hicolor/, where the entry's
// Icon=tarvo finds them; the icon cache is refreshed with gtk-update-icon-cache. Nothing else
// is touched.
//
// Threading: call from one thread at a time (the start-up thread).
#pragma once

#include <string>
#include <vector>

namespace core {

inline constexpr char kTarvoDocumentMimeType[] = "application/x-tarvo-document";
inline constexpr char kTarvoPackageMimeType[] = "application/x-tarvo-package";

// Runs the desktop's cache tools; a fake in tests.
class IDesktopTools {
  public:
    virtual ~IDesktopTools() = default;
    // Runs `argv` (argv[0] looked up on PATH) and waits for it; false when it is missing,
    // fails or takes too long. Never runs a shell.
    virtual bool Run(const std::vector<std::string>& argv) = 0;
};

// The real tools: posix_spawnp with the standard streams on /dev/null, at most 30 s each.
IDesktopTools* RealDesktopTools();

struct DesktopRegistration {
    std::string data_home;     // the XDG data folder
    std::string program_path;  // the program the entry starts
    IDesktopTools* tools = nullptr;
    std::string icon_source;  // the hicolor tree of the program's icons; empty for none
};

// The desktop entry and the MIME description, as written.
std::string DesktopEntryText(const std::string& program_path);
std::string MimeTypesText();

// Writes (on) or removes (off) the two files and refreshes the desktop's caches. False with
// `err` when a file could not be written or removed; missing files are no error.
bool UpdateDesktopRegistration(bool on, const DesktopRegistration& where, std::string* err);

// The hicolor tree the build renders beside the program: <program folder>/../share/icons/hicolor.
std::string ProgramIconTheme();

// The same for this user and this program ($XDG_DATA_HOME, /proc/self/exe, the real tools,
// ProgramIconTheme()).
bool RegisterWithDesktop(std::string* err);
bool UnregisterFromDesktop(std::string* err);

}  // namespace core
