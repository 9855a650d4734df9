#include "app/gui/deferred_gl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace deferred_gl {
namespace {

// The connection DeferToolkitGl opened, kept until its record is removed; null when nothing
// was recorded.
Display* g_display = nullptr;

// The toolkit reads the record as two 32-bit integers: the system visual's id and the 32-bit
// visual's. An id that names no visual leaves the toolkit's own pick, as 0 does for the
// 32-bit visual here.
bool ReadRecord(Display* display, Window window, long* system, long* rgba) {
    const Atom atom = XInternAtom(display, "GDK_VISUALS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, atom, 0, 2, False, XA_INTEGER, &type, &format, &count,
                                         &after, &data) == Success;
    const bool found = read && type == XA_INTEGER && format == 32 && count == 2 && data;
    if (found) {
        const long* values = reinterpret_cast<const long*>(data);
        *system = values[0];
        *rgba = values[1];
    }
    if (data) XFree(data);
    return found;
}

long OwnSystemVisual(Display* display) {
    return static_cast<long>(XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display))));
}

// Another program starting on the display at the same moment (a GTK program writing its own
// choice) must not come between the read and the write: the server serves this connection
// alone for that while.
class ServerGrab {
  public:
    explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
    ~ServerGrab() {
        XUngrabServer(display_);
        XSync(display_, False);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    Display* display_;
};

bool RecordWhenAbsent(Display* display, Window window) {
    const Atom atom = XInternAtom(display, "GDK_VISUALS", False);
    ServerGrab grab(display);
    long system = 0, rgba = 0;
    const bool present = ReadRecord(display, window, &system, &rgba);
    if (!present) {
        const long values[2] = {OwnSystemVisual(display), 0};
        XChangeProperty(display, window, atom, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 2);
    }
    return !present;
}

void RemoveWhenOurs(Display* display, Window window) {
    const Atom atom = XInternAtom(display, "GDK_VISUALS", False);
    ServerGrab grab(display);
    long system = 0, rgba = 0;
    if (ReadRecord(display, window, &system, &rgba) && system == OwnSystemVisual(display) && rgba == 0)
        XDeleteProperty(display, window, atom);
}

}  // namespace

std::string DisplayForToolkit(const std::vector<std::string>& arguments) {
    if (std::getenv("GDK_GL")) return {};
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend && *backend && std::strncmp(backend, "x11", 3) != 0) return {};
    if (!backend && std::getenv("WAYLAND_DISPLAY")) return {};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.rfind("--display=", 0) == 0) return a.substr(10);
        if (a == "--display") return i + 1 < arguments.size() ? arguments[i + 1] : std::string();
    }
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

bool DeferToolkitGl(const std::string& display_name) {
    if (g_display || display_name.empty()) return false;
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    if (!RecordWhenAbsent(display, DefaultRootWindow(display))) {
        XCloseDisplay(display);
        return false;
    }
    g_display = display;
    return true;
}

void EndToolkitGlDeferral() {
    if (!g_display) return;
    RemoveWhenOurs(g_display, DefaultRootWindow(g_display));
    XCloseDisplay(g_display);
    g_display = nullptr;
}

bool TEST_RecordWhenAbsent(void* display, unsigned long window) {
    return RecordWhenAbsent(static_cast<Display*>(display), window);
}

void TEST_RemoveWhenOurs(void* display, unsigned long window) {
    RemoveWhenOurs(static_cast<Display*>(display), window);
}

}  // namespace deferred_gl
