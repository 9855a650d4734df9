// The program side of the connectivity reactions: the user's online state (going offline
// raises NS_STATUS_CHANGE, so the main window shows it), the network core's routing-server
// connection, and the named event that asks the main window to sign in.
//
// Threading: any thread (the settings store, the event registry and the network core take their
// own locks).
#pragma once

#include "core/connectivity.h"

class AppSensHost : public ISensNetworkHost {
public:
    bool IsOnline() override;
    bool IsAutoLoginOn() override;
    void SetMyOnlineStatus(const std::string& status) override;
    void DisconnectFromRouter() override;
    void FireGoOnline() override;
};
