/*
 * Maps the account, sign-in and pending-action messages to their XML elements, and formats the
 * speed code that ClientLogin carries. Actions arrive with the login answer or through
 * GetPendingActions; their IDs go back in PurgeActions once handled.
 */
#include "messages/srvmsg_account.h"

#include <cstdio>

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(CreateAccount) {
    v(u"Username", Username);
    v(u"Password", Password);
    v(u"Email", Email);
    v(u"Alias", Alias);
}

TARVO_XML_FIELDS(CreateAccountResponse) {
    v(u"ClientGUID", ClientGUID);
    // Repeats once per suggestion, so it can hold several names or none.
    v(u"SuggestedName", SuggestedName);
}

TARVO_XML_FIELDS(ValidateAccount) {
    v(u"Username", Username);
    v(u"Password", Password);
}

TARVO_XML_FIELDS(ValidateAccountResponse) {
    v(u"ClientGUID", ClientGUID);
}

TARVO_XML_FIELDS(ComponentValue) {
    v(u"Field", Field);
    v(u"Value", Value);
}

TARVO_XML_FIELDS(ComponentStats) {
    v(u"ComponentValue", ComponentValue);
}

TARVO_XML_FIELDS(ClientLogin) {
    v(u"ClientGUID", ClientGUID);
    v(u"MachineGUID", MachineGUID);
    v(u"Version", Version);
    v(u"Username", Username);
    v(u"Password", Password);
    v(u"InternalIPAddress", InternalIPAddress);
    v(u"InternalPort", InternalPort);
    v(u"PublicKey", PublicKey);
    v(u"Speed", Speed);
    v(u"ISOLanguage", ISOLanguage);
    v(u"ISOCountry", ISOCountry);
    v(u"SubNetworkID", SubNetworkID);
    v(u"ProductCodeORGUID", ProductCodeORGUID);
    v(u"ComponentStats", ComponentStats);
}

// Shared by ClientLoginResponse and GetPendingActionsResponse, so a change here alters both
// answers.
TARVO_XML_FIELDS(Action) {
    v(u"ID", ID);
    v(u"PeerGUID", PeerGUID);
    v(u"ActionType", ActionType);
    v(u"Length", Length);
    v(u"Data", Data);
}

TARVO_XML_FIELDS(ClientLoginResponse) {
    v(u"ClientGUID", ClientGUID);
    v(u"RouterHostname", RouterHostname);
    v(u"RouterPort", RouterPort);
    v(u"IsFirewalled", IsFirewalled);
    v(u"Action", Action);
}

TARVO_XML_FIELDS(ClientLogoff) {}
TARVO_XML_FIELDS(ClientLogoffResponse) {}
TARVO_XML_FIELDS(GetPendingActions) {}

TARVO_XML_FIELDS(GetPendingActionsResponse) {
    v(u"Action", Action);
}

TARVO_XML_FIELDS(PurgeActions) {
    v(u"ActionID", ActionID);
}

TARVO_XML_FIELDS(PurgeActionsResponse) {}

std::string FormatSpeedCode(int connectionSpeed) {
    // The longest 32-bit int, -2147483648, takes 11 characters plus the terminator, so 16 bytes
    // suffice.
    char buffer[16];
    // Four is a minimum width that counts a minus sign: 7 gives 0007, 12345 stays 12345, and -5
    // gives -005.
    std::snprintf(buffer, sizeof buffer, "%04d", connectionSpeed);
    return buffer;
}

}  // namespace srvmsg
