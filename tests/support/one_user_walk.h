// One member's program walked through his own pictures, from outside, on the driver of the
// two-users walk (walk::Person, tests/support/screen_checks.h): carol makes her account and signs
// in, files a folder of twelve pictures through a second start and the folder scan, and looks
// at them: the album after the scan, the View menu's sizes and details, the order by name and
// by date (the Settings button's menu), a picture in the browser and back, the album after a
// restart, Help's links where no browser opens, and File > Exit. Every step that shows
// something is checked on the screen (cells counted by their pixels, names and texts read by
// OCR, the title strip, which box is in front) as well as in the records (the database, the
// service's records, the exit status); a screen that contradicts the records fails the step.
//
// The programs this walk starts find a failing "xdg-open" first on their PATH: the desktop has
// no browser, and opening a web page must say so.
//
// Threading: one thread. The display is $DISPLAY; nothing else may type on it meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/two_users_walk.h"

namespace one_user {

class Walk {
  public:
    // The setup of the two-users walk (hold_actions is not used).
    explicit Walk(two_users::WalkSetup setup);
    ~Walk();  // kills the program if it still runs
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    static std::vector<std::string> StepNames();
    // The steps in order; stops at the first that fails (its outcome is the last).
    std::vector<two_users::StepOutcome> Run();

  private:
    bool Account(std::string* why);
    bool Scan(std::string* why);
    bool Sizes(std::string* why);
    bool Order(std::string* why);
    bool Picture(std::string* why);
    bool Restart(std::string* why);
    bool Help(std::string* why);
    bool Exit(std::string* why);

    // Waits for `cond` (each wait has the whole step deadline).
    bool Wait(const std::function<bool()>& cond);
    int Count(const std::string& record);
    void Shoot(const std::string& name);
    // The album's picture boxes drawn in the content area (and whether a placeholder is there).
    int CellsDrawn(bool* placeholder = nullptr);
    // The numbers of the "IMG_00nn" names OCR reads in the content area, in reading order.
    std::vector<int> NamesShown();
    std::string TitleStrip();

    two_users::WalkSetup setup_;
    walk::StepDriver driver_;
    std::unique_ptr<walk::Person> carol_;
    std::string main_;  // the main window
};

}  // namespace one_user
