// The network core's start and stop with its settings, the router port mappings made for
// the sign-in, and one-line wrappers around the core's peer server, router and discovery.
//
// Threading: StartNetCore, PushUserNetConfig, SaveUserNetConfig and StopNetCore run on the UI
// thread; the rest may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "services/port_mappings.h"

class CLiveOption;
class IPortMapper;

// Core start and stop (UI thread). The core-running flag is set by StartNetCore and cleared by
// StopNetCore; the peer-server and router wrappers do nothing while it is clear.
std::string GetCABundlePath();
bool StartNetCore(CLiveOption& global);
// Hands the user's network settings to the core, and the networks where a router answered
// (UPNPRouterNetworks) to the port mappings, which learn more from the sign-ins' mappings.
void PushUserNetConfig(CLiveOption& user);
// The networks where a router answered, into the user's settings (before they close).
void SaveUserNetConfig(CLiveOption& user);
// Copies the core's ServerURL and ClientGUID into `user` when it is given and open, removes
// the port mappings still held, then shuts the core down.
void StopNetCore(CLiveOption* user);
bool IsNetCoreRunning();

// The router's port forwarding as the sign-in uses it (services/port_mappings.h): every mapping
// made through it is remembered, renewed while held, and removed again when the peer server
// stops (sign-out) or the core stops; the removals are handed to a thread of their own, so
// neither returns later for a router that is slow to answer. StartNetCore puts the UPnP gateway
// behind it (MakeUpnpPortMapper) and StopNetCore takes it out again. SetPortMapper puts another
// in its place (tests): `mapper` is not owned and must outlive the removals it is handed; null
// forgets it (after removing what it mapped).
void SetPortMapper(IPortMapper* mapper);
services::PortMappings* GetRememberingPortMapper();
void RemovePortMappings();
// Gives the removals still to be made up to `bound` (the program's end, once no window is
// left); true when none is left.
bool FinishRouterWork(std::chrono::milliseconds bound);
// How often a held mapping is renewed (tests; half the lease by default).
void TEST_SetPortMappingRenewal(std::chrono::milliseconds every);

// The user's peer transports: the peer server, the routing-server link and local discovery,
// whose threads answer peers from his collections. StopPeerTransports (the user's stop, UI
// thread) stops all three and waits for their threads, the requests they were answering
// answered; from then on none of them starts (the wrappers below refuse) until
// OpenPeerTransports (the next user's start). A start under way when the stop begins is
// waited for, then stopped with the rest. They may start from the program's start on.
void StopPeerTransports();
void OpenPeerTransports();

// Wrappers: true when the core answered TNC_OK.
bool StartPeerServer(int port);
bool StopPeerServer();
bool ConnectToRouter(const std::string& host, int port);
bool DisconnectFromRouter();
bool StartLocalDiscovery();
bool StopLocalDiscovery();
bool BroadcastLocalQuery();
bool BroadcastLocalAnnounce();
bool AbortNetConnections();

// Whether a sign-in runs: asked of the main frame through this probe (false without one).
void SetSigningInProbe(std::function<bool()> probe);
bool IsSigningIn();
