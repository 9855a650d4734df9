// What a program shows on the test display, checked from outside it: a window's place, title
// and state (read over the test's own connection to the display, and xdotool), a rectangle of
// it as pixels (the screen's, read the same way), the text read in it (tesseract), how flat it
// is, the picture cells it holds and where a placeholder stands instead of a picture; and a
// user's keys and clicks (xdotool). The walks of tests/support/two_users_walk.h and
// one_user_walk.h check every step that shows something with these, beside the records, so
// that a screen that contradicts the database fails.
//
// The display is $DISPLAY. Rectangles are in the window's own coordinates; what is read is the
// screen below them (a window in front of another is what counts, as for a user).
//
// Threading: one thread; nothing else may type on the display meanwhile. The reads of windows
// and pixels keep a connection of their own and set the process's X error handler (a window
// gone meanwhile is not fatal), so they are for test processes that do not run the toolkit
// themselves; a GUI test checks its own window's pixels with Shot::FromRgb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace screen {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Window geometry (on the screen) and whether it is mapped and viewable.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};
Geometry GeometryOf(const std::string& window);
// The window's title ("" when it is gone).
std::string TitleOf(const std::string& window);
// The window that has the keyboard focus ("" for none).
std::string FocusedWindow();

// What a shell command prints; a text quoted for the shell.
std::string Shell(const std::string& command);
std::string Quote(const std::string& text);

// The screen below a rectangle of a window, as 8-bit RGB pixels.
class Shot {
  public:
    // Empty (ok() false) when the window is gone or the screen cannot be read.
    static Shot Of(const std::string& window, const Rect& rect);
    // A shot of pixels taken otherwise (a test's capture of a window), rows of 8-bit RGB.
    static Shot FromRgb(int width, int height, const std::uint8_t* rgb);
    bool ok() const { return width_ > 0 && height_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t* At(int x, int y) const { return &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3]; }
    // The spread of grey levels, 0 to 1: near 0 for a flat (blank) area.
    double Spread() const;

  private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

// The spread of grey levels in a rectangle of a window (-1 when it cannot be read).
double Spread(const std::string& window, const Rect& rect);
// The text tesseract reads in a rectangle (enlarged first, the toolkit's font being small);
// ReadLine for a rectangle that holds one line of text.
std::string ReadText(const std::string& window, const Rect& rect);
std::string ReadLine(const std::string& window, const Rect& rect);
// ReadLine for a line of thin coloured text (a link): enlarged more and made black on white
// first, which tesseract reads where it reads nothing of the coloured strokes.
std::string ReadLinkLine(const std::string& window, const Rect& rect);
// Lower case, and the spaces at the ends gone.
std::string Lower(std::string text);
std::string Trimmed(std::string text);

// The cells drawn in a shot of a white view (thumbnails, placeholders, detail rows): each a box
// of touching pixels that stand out from white, at least `min_side` pixels wide and high
// (labels and text are thinner; a picture's frame and shadow are part of its box). In reading
// order: top to bottom, then left to right.
std::vector<Rect> PictureBoxes(const Shot& shot, int min_side = 24);
// Whether a thumbnail placeholder (the picture icon on its flat pale blue box) is drawn
// anywhere in the shot: a cell still waiting for its picture.
bool ShowsPlaceholder(const Shot& shot);
// The numbers that follow `prefix` in a text OCR read (letters O and o among the digits read
// as 0), in reading order: NumbersAfter("IMG_0009.JPG IMG_0005.JPG", "img") is {9, 5}.
std::vector<int> NumbersAfter(const std::string& text, const std::string& prefix, int digits = 4);

// A user at the display. With no window manager the keyboard follows the pointer: Focus moves
// the pointer into the window, raises it and gives it the focus, again until the window holds
// the keyboard (another window coming up may take it meanwhile); false when it never did
// within a second.
bool Focus(const std::string& window);
void Keys(const std::string& keys);
void Type(const std::string& text);
void Click(const std::string& window, int x, int y, int count = 1, int button = 1);
// The whole display as a PNG file.
void SaveScreen(const std::string& path);

}  // namespace screen
