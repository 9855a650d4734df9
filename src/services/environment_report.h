// The environment report sent with the sign-in: what the client runs on, as three
// (Field, Value) pairs under the names the service knows ("Windows", "ScreenResolution",
// "InternetExplorer"). On Linux the first is the kernel release and the system's name from
// os-release, the screen size is what the GUI registered, and the browser is "Unknown".
// Nothing else about the machine or the user is sent.
//
// Threading: the screen size source is set once by the GUI at start-up and read from the
// sign-in worker; both take the module's lock. Ownership: the report is the caller's.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace srvmsg {
struct ComponentStats;
}

namespace services {

// "<kernel release>.Linux (<os-release PRETTY_NAME>)"; "Unknown" when neither is known.
std::string GetWindowsVersionText();
// "%d, %d" of the registered screen size; "0, 0" before the GUI registers one.
std::string GetScreenResolutionText();
std::string GetInternetExplorerVersionText();

// The GUI registers how to read the primary screen's size in pixels.
using ScreenSizeSource = std::function<bool(int* width, int* height)>;
void SetScreenSizeSource(ScreenSizeSource source);

// The pieces, for tests: the version text from a kernel release and an os-release text.
std::string FormatSystemVersionText(const std::string& kernel_release, const std::string& os_release_text);

std::unique_ptr<srvmsg::ComponentStats> BuildClientEnvironmentReport();

}  // namespace services
