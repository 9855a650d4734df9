// Every limit of the peer edge, with its reason: what anyone who can reach the peer port, or a
// contact we call, may make this program read, hold, wait for, compute or ask the service. A
// new bound is added here, beside the ones it works with, and the code that applies it names it
// from here. The defaults of the limits structures (SoapServerLimits, CPeerBudget::Limits,
// CSenderLookups::Limits) are these constants; tests make them small.
//
// The prices are what work costs here, in the units of the budgets (peer_budget.h); every
// sender pays them, a verified contact from his own share, anyone else from the strangers'.
//
// No state; include it anywhere in net and above.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "messages/xml_binding.h"

// ---- Reading a request (the peer server's framer, peer_request_reader.h) ----------------------
// A read that brings nothing for this long ends the connection, an idle kept-alive one too.
inline constexpr int kPeerReadIdleSeconds = 30;
// A request's head and SOAP envelope must have arrived this long after its first byte.
inline constexpr int kPeerMessageSeconds = 60;
// The whole request, pictures included; also the time an answer may take to go out.
inline constexpr int kPeerRequestSeconds = 600;
// The request line and header lines together (and the trailer lines of a chunked body).
inline constexpr std::size_t kMaxPeerHeadBytes = 16 * 1024;
// The SOAP envelope with the peer document in it. Pictures do not count: they travel as DIME
// records after the envelope and are streamed to their sinks.
inline constexpr std::uint64_t kMaxPeerMessageBytes = 4 * 1024 * 1024;
// One picture record (also when sent as DIME chunks): a descriptor states its Size as a 32-bit
// number, so nothing larger is a picture.
inline constexpr std::uint64_t kMaxPeerAttachmentBytes = 0x7fffffff;
// One chunk of a chunked body; our peers send chunks of 64 KiB.
inline constexpr std::uint64_t kMaxPeerChunkBytes = 16 * 1024 * 1024;
// A DIME body's Content-Length: a few pictures of the largest size.
inline constexpr std::uint64_t kMaxPeerDimeBodyBytes = 16ull * 1024 * 1024 * 1024;

// ---- Parsing a peer document (messages/xml_binding.h) ------------------------------------------
// Each node of the parser's tree costs a few hundred bytes, so the node bound is what keeps one
// parse's memory in check (200,000 nodes stay near 50 MB).
//  - Peer messages whose signature verified, and answers of peers we called: an album listing
//    of some thousands of pictures is the largest read whole (longer ones are streamed).
inline constexpr XmlBudget kPeerXmlBudget{8u * 1024u * 1024u, 200000u, kMaxXmlAttributes};
//  - Peer requests whose signature did not verify or whose sender has no key here: a stranger
//    only asks (a chat line, a list of pictures), never sends listings.
inline constexpr XmlBudget kStrangerXmlBudget{256u * 1024u, 20000u, kMaxXmlAttributes};
// A listing read while it is parsed keeps only its entries' records; what stands outside them
// (other elements, comments, processing instructions, CDATA, text between the entries) stays in
// the parser's tree, at a few hundred bytes a node, so it has a small bound of its own: an
// answer's envelope and acknowledgement take a few dozen nodes.
inline constexpr std::size_t kMaxListingFillerNodes = 4096;
// Request bodies parsed at once (their text, by its length), for one sender (a contact's id, or
// a stranger's address) and for one address: a parse holds several times its text, and a
// sender's further large bodies wait in his line for his earlier ones to be done. One body of
// the largest size always fits, so a sender is never refused for his own body's size.
inline constexpr std::size_t kMaxParsedBytesPerSender = 2 * kMaxPeerMessageBytes;
// How long a body waits in its sender's line for the bytes it needs, before it is answered
// "busy" unread.
inline constexpr int kParseWaitSeconds = 30;

// ---- The peer server's workers and room (soap_server.h) -----------------------------------------
// Workers serving one remote address (an IPv6 caller counts by its /64 network) at once; its
// further requests wait in the room until one of them is done (kMaxWorkerWaitSeconds at most).
// Enough for a peer's parallel picture transfers and for many quick requests from one host (the
// loopback included). When workers are scarce, the address serving the fewest goes first.
inline constexpr int kMaxBusyConnectionsPerAddress = 32;
// Request text handed to the workers of one address at once: a further large request of that
// address waits in the room (its text read, nothing parsed) until the earlier ones are done.
// One request of the largest size always goes.
inline constexpr std::size_t kMaxServedBytesPerAddress = 2 * kMaxPeerMessageBytes;
// Connections of one address that wait past the grace below without a whole request (idle
// kept-alive ones, or slow ones); a new connection from it closes the oldest beyond this.
// A peer keeps at most 4 idle connections per endpoint.
inline constexpr int kMaxSlowConnectionsPerAddress = 16;
inline constexpr int kSlowConnectionGraceSeconds = 2;
// Waiting connections in all; beyond it the address holding most of them gives up its oldest
// (a slow one before one whose request has come whole), so one address filling the room never
// keeps another out: a newcomer from an address holding the most closes its own oldest.
inline constexpr int kMaxWaitingConnections = 2048;
// A request that has come whole waits this long for a worker at most; then it is closed.
inline constexpr int kMaxWorkerWaitSeconds = 30;
// The bytes the waiting connections may hold in all (their heads and envelopes); beyond it the
// unfinished one holding most is closed.
inline constexpr std::size_t kMaxWaitingBytes = 128u << 20;
// Workers serving requests whose pictures are still coming (a DIME body after its envelope):
// these may drip for long, so some workers are always left for requests read whole.
inline constexpr int kMaxStreamingWorkers = 384;
// Workers in all; requests beyond them wait in the room, never in the pool.
inline constexpr int kMaxWorkers = 500;
// An answer still going out this long after its first byte is slow: its caller reads it slowly.
// Slow answers may take this many workers in all (each holds its thread, its toolkit context
// and a picture's read-ahead); beyond it, and whenever a request waits for a worker while all
// are busy, the address holding most slow answers loses its longest-running one, so the
// callers who read their answers always find workers.
inline constexpr int kSlowAnswerGraceSeconds = 2;
inline constexpr int kMaxSlowAnswerWorkers = 128;
// An address with this many slow answers going out gets no further worker until one is done:
// its requests wait in the room (and may time out there), so a caller that sends the same slow
// requests again and again holds no more workers than this.
inline constexpr int kMaxSlowAnswersPerAddress = 8;
// A worker beyond the first two ends after waiting this long for a job.
inline constexpr int kWorkerIdleSeconds = 30;

// ---- What one request may ask (peer_budget.h) --------------------------------------------------
// Distinct pictures one request may ask for (our own program asks for 6 thumbnails or one
// picture at a time).
inline constexpr std::size_t kMaxPicturesPerRequest = 64;
// Distinct records one request of a verified contact may ask to have looked at.
inline constexpr std::size_t kMaxRecordsPerRequest = 1000;
// The same for a sender no key vouches for.
inline constexpr int kStrangerRecordsAtOnce = 64;

// ---- Prices, in units of the budgets -----------------------------------------------------------
inline constexpr int kCostRequest = 1;  // each request, and one more per kCostRequestBytes of its body
inline constexpr std::size_t kCostRequestBytes = 4096;
inline constexpr int kCostRow = 20;      // each row written that the user will read
inline constexpr int kCostLookup = 30;   // each question to the service on its behalf
inline constexpr int kCostRecord = 2;    // each record answered (a picture's, about 1 KB)
inline constexpr int kCostPicture = 10;  // each picture sent at full size (a thumbnail: 1)
inline constexpr int kCostLine = 1;      // each line of text shown on the user's screen
// A size of a picture that is not kept is made by decoding the original: its price is the
// original's pixels, one unit per kCostDecodePixels of them (a 12-megapixel photograph about
// 46 units, 40 ms of a core), whatever size is asked. A size the program keeps costs only the
// picture sent.
inline constexpr long long kCostDecodePixels = 256 * 1024;

// ---- Shares (peer_budget.h): each refills whole over kShareRefill ------------------------------
inline constexpr std::chrono::seconds kShareRefill{60};
// What a verified contact may spend in a minute: a listing of 100,000 pictures costs about
// 6,300, a picture pushed through the router 1 to 10.
inline constexpr int kContactShare = 30000;
// Contacts tracked; full shares are forgotten first.
inline constexpr std::size_t kContactsRemembered = 4096;
// What a sender no key vouches for may spend in a minute: by the address it calls from, by the
// id it claims, and all such senders of one lane together (unsigned, signed, contacts whose key
// has not arrived); the discovery answers' lane (a neighbour pays about 31 units).
inline constexpr int kStrangerSharePerAddress = 600;
inline constexpr int kStrangerSharePerId = 300;
inline constexpr int kStrangerShareInAll = 2000;
inline constexpr int kStrangerShareDiscovery = 400;
// Of the discovery answers' lane, what one address may spend: a few neighbours' look-ups, so
// announcements from one host (made-up ids, say) never spend a real neighbour's.
inline constexpr int kStrangerShareDiscoveryPerAddress = 100;
// Addresses (and ids) tracked; full ones are forgotten first.
inline constexpr std::size_t kStrangersRemembered = 8192;
// Lines about strangers' requests refused or dropped written to the program log in a minute.
inline constexpr int kStrangerLogLines = 20;

// ---- Look-ups at the service on a sender's behalf (sender_lookups.h) ---------------------------
// How long an id's look-up stands (found or not), and how many ids a table keeps.
inline constexpr std::chrono::seconds kLookupKept{600};
inline constexpr std::size_t kLookupsRemembered = 256;
// New look-ups a minute for each purpose: the addresses of a stranger to send him what he asked,
// the name and key of a stranger whose signed request waits, a neighbour announced on the local
// network; a caller's address may spend only a few of a minute's.
inline constexpr int kLookupsPerMinute = 20;
inline constexpr int kLookupsPerAddressPerMinute = 3;
// Ids the service knew (its look-up found a member), or whose signature verified here, are
// looked up again from a table of their own, which no made-up id can enter: as many as a large
// contact list asks about at sign-in.
inline constexpr int kKnownLookupsPerMinute = 120;
inline constexpr std::size_t kKnownMembersRemembered = 4096;
// Keys of contacts whose key has not arrived: an attacker can only name the contacts the user has.
inline constexpr int kContactLookupsPerMinute = 120;
inline constexpr std::size_t kContactLookupsRemembered = 1024;

// ---- Decodes made for peers --------------------------------------------------------------------
// Fresh renditions made at once for one sender: a sender's further sizes wait in his line, so
// a flood of new sizes holds one core, never all of them.
inline constexpr int kDecodesAtOncePerSender = 1;

// ---- Calls to peers (peer_connection.h, net_core.h) ---------------------------------------------
// Every call to a peer ends: a wait for the peer (connect, each send, each read) lasts at most
// the caller's time-out, kPeerCallIdleSeconds when it gives none, and the whole call, all its
// endpoints and attempts together, at most kPeerCallSeconds (the time the peer server gives a
// whole request).
inline constexpr int kPeerCallIdleSeconds = kPeerReadIdleSeconds;
inline constexpr int kPeerCallSeconds = kPeerRequestSeconds;
// The most calls to one peer that run at once on the client workers, and the most pushes of
// pictures that peer asked for that wait in its line (our own program asks for a few at once).
// The user's own calls wait as long as they must: none is refused for the calls before it.
inline constexpr int kPeerCallsAtOnce = 4;
inline constexpr int kMaxWaitingPushesPerPeer = 16;
// The most actions one notice of what the user did (NotifyUserAction, NotifyContactAction)
// carries: the receiver acts on that many of a notice.
inline constexpr std::size_t kMaxActionsPerNotice = 8;
// What a peer's answer may hold, from what it was asked. A listing of an album may hold
// kMaxListedPictures pictures (the most a library is built to hold), each its 23 elements and
// on average a kilobyte of text (a picture with short texts takes about 660 bytes); a listing of
// given pictures as many as were asked; a list of albums kMaxListedAlbums (a contact with more
// albums than the merge keeps still has the first ones shown, not his whole list refused and
// himself taken for unreachable); any other answer what kPeerXmlBudget allows. A listing's
// records are read while its text is parsed, so reading one costs a small multiple of its text
// (about three times: the text, its copy on the wire and the records read), and one listing of
// a peer is read at a time (net_core.h).
inline constexpr std::size_t kMaxListedPictures = 100000;
inline constexpr std::size_t kListedPictureNodes = 24;
inline constexpr std::size_t kListedPictureBytes = 1024;
inline constexpr std::size_t kMaxListedAlbums = 10000;
inline constexpr std::size_t kListedAlbumNodes = 12;
inline constexpr std::size_t kListedAlbumBytes = 4096;
inline constexpr std::size_t kListedGuidBytes = 64;
inline constexpr std::size_t kListAnswerBytes = 64 * 1024;  // a listing's acknowledgement and errors
inline constexpr std::size_t kListAnswerNodes = 1000;
// What reading a listing may hold at its height, in multiples of its text.
inline constexpr std::size_t kListingReadCost = 4;
