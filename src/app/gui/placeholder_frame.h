// The main window until the real one is part of the program: a plain frame titled "Tarvo"
// with the two commands the application object needs (switch user, exit). Closing it saves
// its position in WindowPosition.
#pragma once

#include <functional>

#include <wx/frame.h>

class PlaceholderFrame : public wxFrame {
public:
    struct Callbacks {
        std::function<void()> switch_user;      // the switch-user request
        std::function<void()> maintenance;      // the database maintenance command
        std::function<void(bool)> closed;       // after it is destroyed; true when ending the program
    };
    explicit PlaceholderFrame(Callbacks callbacks);

    // Closes for a switch of user (the program goes on) or for good.
    void CloseFor(bool switching);

private:
    void OnClose(wxCloseEvent& event);
    Callbacks callbacks_;
    bool switching_ = false;
};
