// Ports the environment gives the program instead of the usual ones: the first port its peer
// server tries when the user chose none (TARVO_PEER_PORT, else 5272; ChooseListenPort) and the
// local-discovery port it listens and broadcasts on (TARVO_DISCOVERY_PORT, else 5271; set on
// the core at its start). Tests give each program ports of their own this way, so that the
// programs of other tests on the same machine neither take nor hear them.
#pragma once

// The port named by the environment variable `name` (1-65535); 0 when it is unset or not a
// port (which is logged).
int PortFromEnvironment(const char* name);
