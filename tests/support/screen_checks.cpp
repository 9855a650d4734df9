#include "support/screen_checks.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace screen {

namespace {

// The test's own connection to $DISPLAY, for reading windows' places and the screen's pixels
// (a program per look, as xwininfo and import were, cost a walk a good part of its processor
// time). Opened again when $DISPLAY changes; a window gone meanwhile is an error that is only
// noted, never the end of the test.
int NoteXError(Display*, XErrorEvent*) { return 0; }

Display* Dpy() {
    static Display* display = nullptr;
    static std::string opened_for;
    const char* name = std::getenv("DISPLAY");
    const std::string wanted = name ? name : "";
    if (display && wanted != opened_for) {
        XCloseDisplay(display);
        display = nullptr;
    }
    if (!display && !wanted.empty()) {
        display = XOpenDisplay(wanted.c_str());
        if (display) {
            XSetErrorHandler(NoteXError);
            opened_for = wanted;
        }
    }
    return display;
}

bool WindowId(const std::string& window, Window* id) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(window.c_str(), &end, 0);
    if (window.empty() || !end || *end != '\0' || value == 0) return false;
    *id = static_cast<Window>(value);
    return true;
}

// A channel of a pixel, by its mask, scaled to 8 bits.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

Geometry GeometryOf(const std::string& window) {
    Geometry g;
    Display* display = Dpy();
    Window id = 0;
    if (!display || !WindowId(window, &id)) return g;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, id, &attributes)) return g;
    // Where its outer edge (the border included) lies on the screen, as xwininfo says it.
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, id, attributes.root, -attributes.border_width, -attributes.border_width, &x,
                               &y, &child))
        return g;
    g.x = x;
    g.y = y;
    g.width = attributes.width;
    g.height = attributes.height;
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

std::string TitleOf(const std::string& window) {
    return Trimmed(Shell("xdotool getwindowname " + window + " 2>/dev/null"));
}

std::string FocusedWindow() { return Trimmed(Shell("xdotool getwindowfocus 2>/dev/null")); }

namespace {

// Tesseract on one thread: with its default thread pool it spins for every core, and on a busy
// machine one small read then took minutes instead of about a second.
constexpr const char* kTesseract = "OMP_THREAD_LIMIT=1 tesseract";

std::string Ocr(const std::string& window, const Rect& r, const char* mode,
                const char* prepare = "-resize 300% -colorspace gray") {
    const Shot shot = Shot::Of(window, r);
    if (!shot.ok()) return "";
    // The pixels go to ImageMagick as a file of the test's own (it enlarges them for tesseract).
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::string path = (folder / "tarvo-ocr-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return "";
    const std::string header = "P6\n" + std::to_string(shot.width()) + " " + std::to_string(shot.height()) + "\n255\n";
    bool written = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    for (int y = 0; written && y < shot.height(); ++y) {
        const std::size_t row = static_cast<std::size_t>(shot.width()) * 3;
        written = ::write(fd, shot.At(0, y), row) == static_cast<ssize_t>(row);
    }
    ::close(fd);
    std::string text;
    if (written)
        text = Shell("convert ppm:" + Quote(path) + " " + prepare + " png:- 2>/dev/null | " + kTesseract +
                     " stdin stdout " + mode + " 2>/dev/null");
    std::filesystem::remove(path);
    return text;
}

// A pixel drawn on the view's white: any channel clearly below white. (The lightest rings of a
// cell's shadow are not; its darker rings join the picture they frame; text is drawn too, but
// in strokes too thin to make a cell.)
bool Drawn(const std::uint8_t* p) {
    return p[0] < 200 || p[1] < 200 || p[2] < 200;
}

}  // namespace

Shot Shot::Of(const std::string& window, const Rect& rect) {
    Shot shot;
    if (rect.width <= 0 || rect.height <= 0) return shot;
    Display* display = Dpy();
    if (!display) return shot;
    const Geometry g = GeometryOf(window);
    if (g.width <= 0 || g.height <= 0) return shot;
    // The screen below the rectangle, cut to the screen's edges.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    if (!XGetWindowAttributes(display, root, &screen)) return shot;
    const int left = std::max(0, g.x + rect.x), top = std::max(0, g.y + rect.y);
    const int right = std::min(screen.width, g.x + rect.x + rect.width);
    const int bottom = std::min(screen.height, g.y + rect.y + rect.height);
    if (right <= left || bottom <= top) return shot;
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width_ = right - left;
    shot.height_ = bottom - top;
    shot.rgb_.resize(static_cast<std::size_t>(shot.width_) * shot.height_ * 3);
    std::uint8_t* out = shot.rgb_.data();
    for (int y = 0; y < shot.height_; ++y) {
        for (int x = 0; x < shot.width_; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = Channel(pixel, image->red_mask);
            *out++ = Channel(pixel, image->green_mask);
            *out++ = Channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return shot;
}

Shot Shot::FromRgb(int width, int height, const std::uint8_t* rgb) {
    Shot shot;
    if (width <= 0 || height <= 0 || !rgb) return shot;
    shot.width_ = width;
    shot.height_ = height;
    shot.rgb_.assign(rgb, rgb + static_cast<std::size_t>(width) * height * 3);
    return shot;
}

double Shot::Spread() const {
    if (!ok()) return -1;
    double sum = 0, squares = 0;
    const double n = static_cast<double>(width_) * height_;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const std::uint8_t* p = At(x, y);
            const double grey = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
            sum += grey;
            squares += grey * grey;
        }
    }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

double Spread(const std::string& window, const Rect& rect) { return Shot::Of(window, rect).Spread(); }

std::string ReadText(const std::string& window, const Rect& rect) { return Ocr(window, rect, ""); }

std::string ReadLine(const std::string& window, const Rect& rect) { return Ocr(window, rect, "--psm 7"); }

std::string ReadLinkLine(const std::string& window, const Rect& rect) {
    return Ocr(window, rect, "--psm 7", "-resize 400% -colorspace gray -threshold 60%");
}

std::vector<Rect> PictureBoxes(const Shot& shot, int min_side) {
    std::vector<Rect> boxes;
    if (!shot.ok()) return boxes;
    const int w = shot.width(), h = shot.height();
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<int> stack;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            const std::size_t start = static_cast<std::size_t>(y0) * w + x0;
            if (seen[start] || !Drawn(shot.At(x0, y0))) continue;
            // One blob of touching colourful pixels (8 neighbours).
            int left = x0, right = x0, top = y0, bottom = y0;
            seen[start] = 1;
            stack.assign(1, static_cast<int>(start));
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % w, y = i / w;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const std::size_t j = static_cast<std::size_t>(ny) * w + nx;
                        if (seen[j] || !Drawn(shot.At(nx, ny))) continue;
                        seen[j] = 1;
                        stack.push_back(static_cast<int>(j));
                    }
                }
            }
            if (right - left + 1 >= min_side && bottom - top + 1 >= min_side)
                boxes.push_back(Rect{left, top, right - left + 1, bottom - top + 1});
        }
    }
    // Reading order: rows of boxes whose tops lie within half a box of each other.
    std::sort(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) {
        if (std::abs(a.y - b.y) > std::min(a.height, b.height) / 2) return a.y < b.y;
        return a.x < b.x;
    });
    return boxes;
}

bool ShowsPlaceholder(const Shot& shot) {
    if (!shot.ok()) return false;
    // The placeholder's flat fill (243, 246, 251), which nothing else in a view has; a cell of
    // the smallest style holds a few thousand of its pixels.
    int fill = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const std::uint8_t* p = shot.At(x, y);
            if (std::abs(p[0] - 243) <= 3 && std::abs(p[1] - 246) <= 3 && std::abs(p[2] - 251) <= 3 &&
                ++fill >= 300)
                return true;
        }
    return false;
}

std::vector<int> NumbersAfter(const std::string& text, const std::string& prefix, int digits) {
    std::vector<int> numbers;
    const std::string lower = Lower(text);
    const std::string key = Lower(prefix);
    for (std::size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        std::size_t i = at + key.size();
        // A separator OCR may read as "_", " ", "-" or drop.
        while (i < lower.size() && (lower[i] == '_' || lower[i] == ' ' || lower[i] == '-')) ++i;
        int value = 0, read = 0;
        for (; i < lower.size() && read < digits; ++i, ++read) {
            const char c = lower[i];
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
            } else if (c == 'o') {
                value *= 10;
            } else {
                break;
            }
        }
        if (read == digits) numbers.push_back(value);
    }
    return numbers;
}

bool Focus(const std::string& window) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const Geometry g = GeometryOf(window);
        Shell("xdotool windowraise " + window + " mousemove --window " + window + " " + std::to_string(g.width / 2) +
              " " + std::to_string(std::min(g.height / 2, 20)) + " 2>/dev/null");
        if (Shell("xdotool windowactivate --sync " + window + " 2>&1").find("fail") != std::string::npos ||
            Shell("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null").find("#") == std::string::npos) {
            Shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
        }
        if (FocusedWindow() == window) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Keys(const std::string& keys) { Shell("xdotool key --delay 40 " + keys + " 2>/dev/null"); }

void Type(const std::string& text) { Shell("xdotool type --delay 30 " + Quote(text) + " 2>/dev/null"); }

void Click(const std::string& window, int x, int y, int count, int button) {
    Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat " + std::to_string(count) + " --delay 120 " + std::to_string(button) + " 2>/dev/null");
}

void SaveScreen(const std::string& path) { Shell("import -window root " + Quote(path) + " 2>/dev/null"); }

}  // namespace screen
