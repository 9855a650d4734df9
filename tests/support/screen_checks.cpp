#include "support/screen_checks.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace screen {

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
    const std::string info = Shell("xwininfo -id " + window + " 2>/dev/null");
    auto number = [&info](const char* label) {
        const std::size_t at = info.find(label);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(label));
    };
    Geometry g;
    g.x = number("Absolute upper-left X:");
    g.y = number("Absolute upper-left Y:");
    g.width = number("Width:");
    g.height = number("Height:");
    g.viewable = info.find("Map State: IsViewable") != std::string::npos;
    return g;
}

std::string TitleOf(const std::string& window) {
    return Trimmed(Shell("xdotool getwindowname " + window + " 2>/dev/null"));
}

std::string FocusedWindow() { return Trimmed(Shell("xdotool getwindowfocus 2>/dev/null")); }

namespace {

// The import command that writes the screen below a rectangle of a window to standard output.
std::string CropCommand(const std::string& window, const Rect& r, const char* format) {
    const Geometry g = GeometryOf(window);
    return "import -window root -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
           std::to_string(g.x + r.x) + "+" + std::to_string(g.y + r.y) + " +repage -depth 8 " + format +
           ":- 2>/dev/null";
}

// Tesseract on one thread: with its default thread pool it spins for every core, and on a busy
// machine one small read then took minutes instead of about a second.
constexpr const char* kTesseract = "OMP_THREAD_LIMIT=1 tesseract";

std::string Ocr(const std::string& window, const Rect& r, const char* mode,
                const char* prepare = "-resize 300% -colorspace gray") {
    return Shell(CropCommand(window, r, "png") + " | convert png:- " + prepare + " png:- 2>/dev/null | " +
                 kTesseract + " stdin stdout " + mode + " 2>/dev/null");
}

// The next number of a PNM header.
bool HeaderNumber(const std::string& data, std::size_t* at, int* value) {
    while (*at < data.size()) {
        const char c = data[*at];
        if (c == '#') {
            while (*at < data.size() && data[*at] != '\n') ++*at;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++*at;
        } else {
            break;
        }
    }
    if (*at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[*at]))) return false;
    *value = 0;
    while (*at < data.size() && std::isdigit(static_cast<unsigned char>(data[*at])))
        *value = *value * 10 + (data[(*at)++] - '0');
    return true;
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
    std::string data;
    if (FILE* p = popen(CropCommand(window, rect, "ppm").c_str(), "r")) {
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) data.append(buf, n);
        pclose(p);
    }
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return shot;
    std::size_t at = 2;
    int width = 0, height = 0, max = 0;
    if (!HeaderNumber(data, &at, &width) || !HeaderNumber(data, &at, &height) || !HeaderNumber(data, &at, &max) ||
        max != 255)
        return shot;
    ++at;  // the one whitespace after the header
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    if (data.size() < at + bytes) return shot;
    shot.width_ = width;
    shot.height_ = height;
    shot.rgb_.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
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
