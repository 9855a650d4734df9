// Members announced on the local network, checked with the central service before the
// program offers to add them.
//
// A discovery call is unsigned and unchecked: anyone who reaches the peer server can claim any
// id under any name. So an announced id that is not an active contact is asked of the service
// (GetPeerNetworkIdentity) and LOCAL_PEER_DISCOVERY [id, user name, alias] is fired only when
// the service knows that id, with the names the service holds (the announced ones only where
// its answer leaves a name empty). Each id is asked at most once per sign-in: the confirmed and
// the refused ids are remembered until ForgetLocalPeerChecks, a few questions at most are on
// their way at once, and an answer that arrives after ForgetLocalPeerChecks is dropped.
//
// Threading: any thread (the peer server's worker calls CheckLocalPeer; the answer arrives on
// the core's server-request thread, which fires the event). Nothing blocks on the service.
#pragma once

#include <cstddef>
#include <string>

// Asks about (or, when confirmed already, offers again) one announced member. Does nothing
// while the user is offline, while SearchLocalNetwork is 0, or for a malformed or own id.
void CheckLocalPeer(const std::string& client_guid, const std::string& username, const std::string& alias);

// Forgets every answer and drops the questions still on their way (sign-in and sign-out).
void ForgetLocalPeerChecks();

// The limits on what one sign-in asks.
inline constexpr std::size_t kLocalPeerQuestionsAtOnce = 4;
inline constexpr std::size_t kLocalPeerIdsRemembered = 1024;
