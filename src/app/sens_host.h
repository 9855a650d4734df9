// The program side of the connectivity reactions: the online state in the user settings and
// the named event that asks the main window to sign in. Until the network core is part of
// the program, dropping the routing-server connection has nothing to drop.
//
// Threading: any thread (the settings store and the event registry take their own locks).
#pragma once

#include "core/connectivity.h"

class AppSensHost : public ISensNetworkHost {
public:
    bool IsOnline() override;
    bool IsAutoLoginOn() override;
    void SetMyOnlineStatus(const std::string& status) override;
    void DisconnectFromRouter() override {}
    void FireGoOnline() override;
};
