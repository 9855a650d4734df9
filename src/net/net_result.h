// The result codes every network operation returns, and their names for log lines.
//
// Plain values; callable from any thread.
#pragma once

enum TncResult {
    TNC_Error = -1,
    TNC_OK = 0,
    TNC_LibInitFail = 1,
    TNC_InvalidUrl = 2,
    TNC_CommFailure = 3,
    TNC_ServerError = 4,
    TNC_SerializationError = 5,
    TNC_StackFailure = 6,
    TNC_SecurityError = 7,
    TNC_Aborted = 8,
    TNC_ConnectError = 9,
    TNC_NegotiateError = 10,
    TNC_NoRecord = 11,
    TNC_Declined = 12,
    TNC_CannotTransport = 13,
    TNC_RelayFailed = 14,
    TNC_CannotResolvePeer = 15,
    TNC_NotOnline = 16,
    TNC_RemoteFault = 17,
    TNC_CannotBind = 18,
    TNC_InvalidParameter = 19,
    TNC_NotImplemented = 20,
    TNC_CleanDisconnect = 21,
    TNC_UncleanDisconnect = 22,
    TNC_NotRunning = 23,
    TNC_DNSFail = 24,
    TNC_RemoteError = 25,
    TNC_AlreadyRunning = 26,
    TNC_RemoteDelayedDecline = 27,
    TNC_NotConnectedToRouter = 28,
    TNC_WrongDestination = 29,
    TNC_Pending = 30,
    TNC_SizeTooLarge = 31,
};

// "TNC_OK" ... "TNC_SizeTooLarge", "TNC_Error"; "Unknown" for any other value.
const char* GetResultName(int code);

// Whether a peer call failed because the peer could not be reached at any of its addresses
// (it is not online), rather than refusing or failing on its side.
bool IsUnreachableResult(int code);
