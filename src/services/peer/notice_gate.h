// What a contact's notices make the program do, done once however often they come. A notice is
// cheap to send and each one would cost a request to the contact or a look-up at the service,
// so a burst of them must not become a burst of calls:
//  - an album list asked of a contact (AlbumUpdate, PermissionUpdate, a changed relationship)
//    is outstanding until its answer or failure arrives; notices meanwhile only mark that the
//    list is wanted once more, and the answer sends that one request;
//  - a look-up a contact's notice asks for (its identity, its profile, how it holds the user)
//    is made at most once in kNoticeLookupSeconds per contact and kind. A notice within that
//    time is not lost: it asks for one look-up more at the time's end, so the last notice of
//    a burst is always answered (a contact that signs off and on again within the time is
//    seen online) and a burst costs two look-ups however long it is.
// An album list outstanding for longer than kAlbumListOutstandingSeconds counts as lost (work
// the core drops when it goes offline reports nothing): a notice then asks again, so a burst
// costs at most one list per contact in that time.
//
// Threading: any thread; one lock inside, never held while calling out. The look-ups put off
// to a time's end are made on a thread of the gate's own, started when first needed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

inline constexpr int kNoticeLookupSeconds = 10;
inline constexpr int kAlbumListOutstandingSeconds = 15;

// True when an album list may be asked of the contact now (the caller sends it); false when
// one is outstanding, which is then marked as wanted once more.
bool BeginAlbumListRequest(const std::string& contact);
// The contact's album list was answered (or failed). True when another was wanted meanwhile:
// the caller sends it, and it is outstanding from now on.
bool EndAlbumListRequest(const std::string& contact);

// What a notice may ask: the service who the contact is, the service for his profile, or the
// contact how he holds the user (PermissionUpdate is answered by telling him how he is held).
enum class NoticeLookup { kIdentity, kProfile, kRelationship };
// Makes the look-up now when none was made for the contact in the time; otherwise it is made
// once at the time's end, however many notices ask meanwhile. `look_up` runs on the caller's
// thread or on the gate's, never under the gate's lock; one put off is dropped by
// StopNoticeLookups. While the gate is stopped, nothing is looked up or put off.
void GateNoticeLookup(NoticeLookup kind, const std::string& contact, std::function<void()> look_up);

// The user's services start: the gate takes look-ups (it does from the program's start on),
// with nothing remembered of an earlier user's contacts.
void StartNoticeLookups();
// The user's services stop: the look-ups put off are dropped, the gate's thread has ended when
// this returns, and the gate takes no look-up until StartNoticeLookups (the services' workers
// may still serve a request they had queued: no look-up of it runs in the next user's
// session). What the gate remembers of this user's contacts is forgotten.
void StopNoticeLookups();

// Tests: everything forgotten (and nothing put off), the gate taking look-ups; the time between
// look-ups; the look-ups put off now.

void TEST_ClearNoticeGate();
void TEST_SetNoticeLookupTime(std::chrono::milliseconds time);
int TEST_NoticeLookupsPutOff();
